#pragma once
// The topic data-sync client's face: class methods over one process-wide instance (its context and
// sync manager). The session service sets it up after login and hands it what the push channel
// receives for service "marlo"; the location reporter follows its configuration topic through it and
// sends its records with direct uploads.
//
// Threads: main thread, except uploadData and uploadDataForUser (any thread: each builds an envelope
// and hands it to the transport). Blocks and observers are called on the main queue in a later turn.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Error.h"
#include "os/foundation/Value.h"
#include "sync/KSYContext.h"

class KSYSyncManager;

class KSYInterface {
 public:
  static KSYInterface& sharedInstance();
  std::shared_ptr<KSYContext> context() const { return context_; }
  std::shared_ptr<KSYSyncManager> syncManager() const { return syncManager_; }

  static void initializedWithGroup(const std::string& group, KSYLongConnectionProviderProtocol* longConnectionProvider);
  static void initTopics(const std::vector<std::string>& topics);
  static void bindUserWithUserId(const std::string& userId);
  // Follows the topic (an initialise request when it is new) and keeps the observer weakly.
  static void observeTopic(const std::string& topic, const std::shared_ptr<KSYDelegate>& delegate);
  // A type 5 envelope with the value as it is; the block is never called.
  static void uploadData(const os::Value& data, const std::string& topic,
                         std::function<void(const os::ErrorRef&)> callBack = nullptr);
  // The same for a record of the user's own, sent only while he is the bound user: false, and nothing
  // sent, once he is not (any thread).
  static bool uploadDataForUser(const os::Value& data, const std::string& topic, const std::string& userId);
  // Later on the main queue: (nil, the topic's values), or (nil, nil) when it has none. An empty topic:
  // the block is never called.
  static void queryLocalTopicDataWithTopic(const std::string& topic,
                                           std::function<void(const os::ErrorRef&, const std::optional<os::Value>&)> block);
  static void uplinkBussinesssDataByTopic(const std::string& topic, int method, const os::Value& businessParameter);
  static void insertData(const os::Value& data, const std::string& uuid, const std::string& topic);
  static void modifyData(const os::Value& data, const std::string& uuid, const std::string& topic);
  static void deleteDataWithUuid(const std::string& uuid, const std::string& topic);
  static void uninitTopics(const std::vector<std::string>& topics);
  static void unBindUser();
  // The bound courier signs out (KSYSyncManager::signOutUser): his pending records go out once more,
  // then nothing of his stays in the outbox or the sync cache.
  static void signOutUser();
  static void unObserve(const KSYDelegate* delegate);
  static void registerLongConnectionProvider(KSYLongConnectionProviderProtocol* provider);
  // The only inbound entry: bytes of a "ksy" envelope; anything else is dropped.
  static void receiveDataFromRemote(const std::optional<std::string>& data);
  static bool isKSYProtocol(const os::Value& object);
  // The push channel is back: the protocol starts again and pending records go out, as at a bind.
  static void restartAfterReconnect();
  static void debugMode(bool enabled);
  static void setAppMonitorDelegate(std::shared_ptr<KSYAppMonitorProtocol> delegate);

  // What the client holds.
  static bool isDebugMode();
  static std::optional<std::string> group();
  static KSYLongConnectionProviderProtocol* longConnectionProvider();
  static std::vector<std::string> topics();
  static std::optional<std::string> userId();
  // Tests: a new client over what is stored (the sync cache and outbox stay, as across a relaunch).
  static void reset();

 private:
  KSYInterface();
  std::shared_ptr<KSYContext> context_;
  std::shared_ptr<KSYSyncManager> syncManager_;
};
