/*
 * Fronts the sync client with static calls that forward to one shared instance. Uploads, topics
 * and user binding go to the sync manager, local reads and edits to its cremental manager, and
 * observers and the transport to the context that both use. Inbound text enters through
 * receiveDataFromRemote, which passes on just parsed "ksy" envelopes. sharedInstance makes the
 * instance on first use, after the cache's version check, and reset replaces it.
 */
#include "sync/KSYInterface.h"

#include <atomic>
#include <mutex>

#include "sync/KSYClearCacheUtils.h"
#include "sync/KSYSyncManager.h"

namespace {
// Kept outside the instance and atomic, so isDebugMode can be asked from any thread without
// creating the client.
std::atomic<bool> gDebug{false};
std::mutex gInstanceMutex;
// Guarded by gInstanceMutex. An instance that is replaced passes into the retired list in reset.
KSYInterface* gInstance = nullptr;
}  // namespace

KSYInterface::KSYInterface() {
  // The manager gets the same context, so observers and a transport registered through this class
  // are the ones it works with.
  context_ = std::make_shared<KSYContext>();
  syncManager_ = std::make_shared<KSYSyncManager>(context_);
}

KSYInterface& KSYInterface::sharedInstance() {
  std::lock_guard lock(gInstanceMutex);
  if (!gInstance) {
    static std::once_flag versionChecked;
    // Runs before the manager exists, so the manager cannot read entries that the wipe is about to
    // remove. gInstanceMutex is held and not recursive: nothing called from here may use
    // sharedInstance.
    std::call_once(versionChecked, [] { KSYClearCacheUtils::clearAllCacheIfNeeded(); });
    gInstance = new KSYInterface();
  }
  // The reference is used after the lock is gone. It stays valid across a reset because the old
  // instance is retired, not deleted.
  return *gInstance;
}

void KSYInterface::initializedWithGroup(const std::string& group, KSYLongConnectionProviderProtocol* provider) {
  sharedInstance().syncManager_->initializedWithGroup(group, provider);
}

void KSYInterface::initTopics(const std::vector<std::string>& topics) { sharedInstance().syncManager_->initTopics(topics); }

void KSYInterface::bindUserWithUserId(const std::string& userId) {
  sharedInstance().syncManager_->bindUserWithUserId(userId);
}

void KSYInterface::observeTopic(const std::string& topic, const std::shared_ptr<KSYDelegate>& delegate) {
  if (topic.empty()) return;
  auto& self = sharedInstance();
  self.syncManager_->followTopic(topic);
  // A null delegate still follows the topic and just adds no observer. The context holds the
  // delegate weakly, so the caller must keep it alive.
  if (delegate) self.context_->addDelegate(topic, delegate);
}

void KSYInterface::uploadData(const os::Value& data, const std::string& topic, std::function<void(const os::ErrorRef&)>) {
  sharedInstance().syncManager_->uploadData(data, topic);
}

bool KSYInterface::uploadDataForUser(const os::Value& data, const std::string& topic, const std::string& userId) {
  return sharedInstance().syncManager_->uploadDataForUser(data, topic, userId);
}

void KSYInterface::queryLocalTopicDataWithTopic(
    const std::string& topic, std::function<void(const os::ErrorRef&, const std::optional<os::Value>&)> block) {
  // An empty topic ends here without calling the block, so a caller must not wait for an answer in
  // that case.
  if (topic.empty() || !block) return;
  sharedInstance().syncManager_->crementalManager().requestTopicDataWithTopic(topic, std::move(block));
}

void KSYInterface::uplinkBussinesssDataByTopic(const std::string& topic, int method, const os::Value& businessParameter) {
  sharedInstance().syncManager_->uplinkBussinesssDataByTopic(topic, method, businessParameter);
}

// Like modifyData and deleteDataWithUuid, changes the local dictionary and nothing else: no
// message is sent and no observer is called.
void KSYInterface::insertData(const os::Value& data, const std::string& uuid, const std::string& topic) {
  sharedInstance().syncManager_->crementalManager().insertData(data, uuid, topic);
}
void KSYInterface::modifyData(const os::Value& data, const std::string& uuid, const std::string& topic) {
  sharedInstance().syncManager_->crementalManager().modifyData(data, uuid, topic);
}
void KSYInterface::deleteDataWithUuid(const std::string& uuid, const std::string& topic) {
  sharedInstance().syncManager_->crementalManager().deleteDataWithUuid(uuid, topic);
}

void KSYInterface::uninitTopics(const std::vector<std::string>& topics) {
  sharedInstance().syncManager_->uninitTopics(topics);
}

void KSYInterface::unBindUser() { sharedInstance().syncManager_->unBindUser(); }
void KSYInterface::signOutUser() { sharedInstance().syncManager_->signOutUser(); }

void KSYInterface::unObserve(const KSYDelegate* delegate) { sharedInstance().context_->removeDelegate(delegate); }

void KSYInterface::registerLongConnectionProvider(KSYLongConnectionProviderProtocol* provider) {
  sharedInstance().context_->setLongConnectionProvider(provider);
}

bool KSYInterface::isKSYProtocol(const os::Value& object) {
  const os::Value& protocol = os::valueForKey(object, "protocol");
  // The type is tested first, so get runs on a text only; a missing protocol gives false.
  return protocol.is_string() && protocol.get<std::string>() == "ksy";
}

void KSYInterface::receiveDataFromRemote(const std::optional<std::string>& data) {
  if (!data) return;
  bool ok = false;
  os::Value envelope = os::parseJSON(*data, &ok);
  // Text that is not JSON or belongs to another protocol is dropped without a log line or an error
  // to the caller.
  if (!ok || !isKSYProtocol(envelope)) return;
  sharedInstance().syncManager_->parseResultFromServer(envelope);
}

void KSYInterface::restartAfterReconnect() {
  // Taking the manager once keeps both steps on the same one, even if reset replaces the instance
  // in between. The sync protocol is started before the pending data is sent.
  auto manager = sharedInstance().syncManager_;
  manager->startSyncProtocl();
  manager->uplinkAllData();
}

void KSYInterface::debugMode(bool enabled) {
  gDebug = enabled;
  KSYUtils::setEnableLog(enabled);
}

void KSYInterface::setAppMonitorDelegate(std::shared_ptr<KSYAppMonitorProtocol> delegate) {
  KSYUtils::sharedInstance().setAppMonitorDelegate(std::move(delegate));
}

bool KSYInterface::isDebugMode() { return gDebug; }
std::optional<std::string> KSYInterface::group() { return sharedInstance().context_->group(); }
KSYLongConnectionProviderProtocol* KSYInterface::longConnectionProvider() {
  return sharedInstance().context_->longConnectionProvider();
}
std::vector<std::string> KSYInterface::topics() { return sharedInstance().syncManager_->topicManager().topics(); }
std::optional<std::string> KSYInterface::userId() { return sharedInstance().context_->userId(); }

void KSYInterface::reset() {
  // Locks the mutex itself and must not call sharedInstance, which takes the same one. The new
  // instance has a fresh context without group, user, transport or observers, and no version check
  // runs for it; the app monitor delegate lives in KSYUtils and stays.
  std::lock_guard lock(gInstanceMutex);
  gDebug = false;
  // The old instance may still be named by blocks queued on the main queue: it is kept, unused.
  static std::vector<std::unique_ptr<KSYInterface>> retired;
  if (gInstance) retired.emplace_back(gInstance);
  gInstance = new KSYInterface();
}
