#pragma once
// Uploads one file to the object store with a temporary credential fetched through the gateway.
//
// Threads: uploadFileWithPath may be called on any thread. Its progress and completion blocks run on
// the object store's worker threads, never on the main queue: a caller that touches the screen
// switches to the main queue itself. The credential getter runs on the object store's worker and
// waits there (at most kQZBRIMCredentialWait seconds) for the gateway's answer, which the main queue
// delivers; it never runs on the main thread.
//
// Where the store is and what it is called come from the settings file "objectstore"
// ({"endpoint": "https://...", "region": "...", "buckets": {"log": ..., "verification": ...}}), so a
// fleet points the same client at any S3-compatible store.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QZCUser/PellonBRIM/QZBRIMService.h"
#include "os/foundation/Error.h"
#include "os/objectstore/Credentials.h"

namespace os::objectstore {
class ObjectStoreClient;
}

// How long the credential getter waits for the gateway before the upload fails.
inline constexpr double kQZBRIMCredentialWait = 35.0;

// Total and completed byte counts of the latest progress report of any upload of one manager.
struct QZBRIMProgress {
  std::atomic<std::int64_t> totalUnitCount{0};
  std::atomic<std::int64_t> completedUnitCount{0};
};

class QZBRIMManager : public std::enable_shared_from_this<QZBRIMManager> {
 public:
  using ProgressBlock = std::function<void(const QZBRIMProgress& progress)>;
  using CompletionBlock = std::function<void(const os::ErrorRef& error)>;  // nil exactly on success

  // init: the client (settings' endpoint) and the service.
  static std::shared_ptr<QZBRIMManager> create();
  // The same, pointed at another endpoint.
  static std::shared_ptr<QZBRIMManager> createWithEndPoint(const std::string& endpoint);

  // Uploads the file as the object named by its last path component. Either block may be empty.
  void uploadFileWithPath(const std::string& path, const std::string& bucketName, ProgressBlock progress,
                          CompletionBlock completionBlock);
  // The credential getter the client calls (worker thread): the credential, or absent after an error
  // or kQZBRIMCredentialWait seconds without an answer.
  std::optional<os::objectstore::Credentials> getFederationToken();

  const QZBRIMProgress& uploadProgress() const { return *uploadProgress_; }
  std::shared_ptr<os::objectstore::ObjectStoreClient> brimClient() const { return brimClient_; }
  std::shared_ptr<QZBRIMService> brimService() const { return brimService_; }

  // The bucket names of the settings file: "log" (default "pardo-log-ios") and "verification"
  // (default "pardoapp").
  static std::string bucketNamed(const std::string& role);

  // Tests: a shorter credential wait.
  static void setCredentialWaitForTesting(std::optional<double> seconds);

 private:
  QZBRIMManager() = default;
  void setupBRIMClient(const std::optional<std::string>& endpoint);
  void setupBRIMService();

  std::shared_ptr<os::objectstore::ObjectStoreClient> brimClient_;
  std::shared_ptr<QZBRIMService> brimService_;
  std::shared_ptr<QZBRIMProgress> uploadProgress_ = std::make_shared<QZBRIMProgress>();
};
