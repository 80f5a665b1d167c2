/*
 * Puts a file into the object store under a credential fetched while the upload runs.
 * uploadFileWithPath hands the client a request; for a credential the client calls the provider,
 * which leads to getFederationToken. That blocks the calling worker, sends the gateway request
 * from the main queue and turns the answer into store credentials. Worker and answer meet in one
 * Pending, where the first to finish decides the result.
 */
#include "QZCUser/PellonBRIM/QZBRIMManager.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "QZCUser/Manager/QZCDeploymentSettings.h"
#include "base/QZXLog.h"
#include "os/foundation/RunLoop.h"
#include "os/objectstore/ObjectStoreClient.h"

namespace {

constexpr const char* kDefaultEndpoint = "https://oss-cn-hangzhou.objects.courier.example";
constexpr const char* kDefaultRegion = "cn-hangzhou";

// Atomic because the setter and the waiting workers may be on different threads.
std::atomic<double> gCredentialWait{kQZBRIMCredentialWait};

os::Value storeSettings() { return QZCDeploymentSettings::named("objectstore"); }

std::string settingText(const os::Value& settings, const char* key, const char* fallback) {
  auto value = os::optionalString(settings, key);
  // An empty setting counts as missing, so it falls back as well.
  return value && !value->empty() ? *value : std::string(fallback);
}

// One credential request's outcome, shared by the waiting worker and the main-queue handler.
struct Pending {
  // Guards the fields below; `finished` goes from false to true once, and whoever sets it owns the
  // outcome.
  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;
  std::optional<QZBRIMFederationTokenModel> token;
  os::ErrorRef error;
};

}  // namespace

std::shared_ptr<QZBRIMManager> QZBRIMManager::create() {
  std::shared_ptr<QZBRIMManager> manager(new QZBRIMManager());
  // The manager must already be owned by a shared_ptr here, because setupBRIMClient calls
  // weak_from_this(); on an unowned object that pointer would be empty and every credential
  // request would fail.
  manager->setupBRIMClient(std::nullopt);
  manager->setupBRIMService();
  return manager;
}

std::shared_ptr<QZBRIMManager> QZBRIMManager::createWithEndPoint(const std::string& endpoint) {
  auto manager = create();
  manager->brimClient_->setEndpoint(endpoint);
  return manager;
}

void QZBRIMManager::setCredentialWaitForTesting(std::optional<double> seconds) {
  gCredentialWait = seconds.value_or(kQZBRIMCredentialWait);
}

std::string QZBRIMManager::bucketNamed(const std::string& role) {
  os::Value settings = storeSettings();  // held here: `buckets` refers into it
  const os::Value& buckets = os::valueForKey(settings, "buckets");
  auto named = os::optionalString(buckets, role);
  if (named && !named->empty()) return *named;
  // Any role other than "log", not just "verification", ends at the second name.
  return role == "log" ? "pardo-log-ios" : "pardoapp";
}

void QZBRIMManager::setupBRIMClient(const std::optional<std::string>& endpoint) {
  os::Value settings = storeSettings();
  // The provider reaches the manager weakly: the uploads under way hold it, the client does not.
  std::weak_ptr<QZBRIMManager> weak = weak_from_this();
  // A strong pointer here would form a ring of manager, client and provider that keeps all of them
  // alive.
  auto provider = std::make_shared<os::objectstore::CredentialProvider>(
      [weak]() -> std::optional<os::objectstore::Credentials> {
        auto self = weak.lock();
        return self ? self->getFederationToken() : std::nullopt;
      });
  os::objectstore::Configuration configuration;
  configuration.maxRetryCount = 2;
  configuration.requestTimeout = 30;
  configuration.resourceTimeout = 86400;
  brimClient_ = os::objectstore::ObjectStoreClient::create(
      endpoint.value_or(settingText(settings, "endpoint", kDefaultEndpoint)),
      settingText(settings, "region", kDefaultRegion), provider, configuration);
}

void QZBRIMManager::setupBRIMService() { brimService_ = std::make_shared<QZBRIMService>(); }

std::optional<os::objectstore::Credentials> QZBRIMManager::getFederationToken() {
  // The answer comes on the main queue: waiting for it there could never end.
  if (os::RunLoop::isMainThread()) return std::nullopt;
  // Held by both sides: after a timeout the worker returns, and a late answer still finds a live
  // object to write to.
  auto pending = std::make_shared<Pending>();
  auto service = brimService_;
  auto finish = [pending](std::optional<QZBRIMFederationTokenModel> token, const os::ErrorRef& error) {
    std::lock_guard lock(pending->mutex);
    if (pending->finished) return;
    pending->finished = true;
    pending->token = std::move(token);
    pending->error = error;
    pending->changed.notify_all();
  };
  // Only the sending happens on the main queue; the worker goes on to wait below. A request that
  // could not be sent finishes at once with an error, so the worker does not sit out the full
  // wait.
  os::RunLoop::main().async([service, finish] {
    bool sent = service->requestBRIMFederationTokenWithCompletionHandler(finish);
    if (!sent) {
      finish(std::nullopt, os::makeError("QZDovovezIVEErrorDomain", -1, "The credential request could not be sent."));
    }
  });
  std::unique_lock lock(pending->mutex);
  // The wait releases the lock so that `finish` can take it. The predicate covers an answer that
  // arrived before the wait began, as well as spurious wake-ups.
  bool answered = pending->changed.wait_for(lock, std::chrono::duration<double>(gCredentialWait.load()),
                                            [&] { return pending->finished; });
  if (!answered) {
    pending->finished = true;  // a late answer is dropped
    pending->error = os::makeError("QZDovovezIVEErrorDomain", -1, "The credential request got no answer in time.");
  }
  // An answer with neither error nor token is a failure too.
  if (pending->error || !pending->token) {
    QZLogError("getFederationToken failed: error=%@", pending->error);
    return std::nullopt;
  }
  const QZBRIMFederationTokenModel& token = *pending->token;
  // Parts missing from the token become empty strings; they do not make the call fail.
  return os::objectstore::Credentials{token.accessKeyId.value_or(""), token.accessKeySecret.value_or(""),
                                      token.securityToken.value_or(""), token.expirationDateString.value_or("")};
}

void QZBRIMManager::uploadFileWithPath(const std::string& path, const std::string& bucketName, ProgressBlock progress,
                                       CompletionBlock completionBlock) {
  // For example, "/tmp/a/photo.jpg" is stored as "photo.jpg". Files of the same name from
  // different folders share one key within a bucket, so callers must keep names distinct.
  std::string objectKey = std::filesystem::path(path).filename().string();
  auto md5 = os::objectstore::base64MD5OfFile(path);
  os::objectstore::PutObjectRequest request;
  request.bucket = bucketName;
  request.key = objectKey;
  request.file = path;
  request.contentMD5 = md5.value_or("");
  auto counts = uploadProgress_;
  // Captures the shared counts, not the manager. The first argument is ignored because totalSent
  // is already the running total.
  request.progress = [counts, progress](std::int64_t, std::int64_t totalSent, std::int64_t expected) {
    counts->totalUnitCount = expected;
    counts->completedUnitCount = totalSent;
    if (progress) progress(*counts);
  };
  // Holding `self` until completion keeps the manager alive, so the provider's weak pointer still
  // resolves when the client asks for a credential, even if the caller has let the manager go.
  brimClient_->putObject(std::move(request), [self = shared_from_this(), objectKey, completionBlock](os::ErrorRef error) {
    if (error) {
      QZLogError("Upload object(%@) failed. error=%@", objectKey, error);
    } else {
      QZLogInfo("Upload object succeeded. objectKey=%@", objectKey);
    }
    if (completionBlock) completionBlock(error);
  });
}
