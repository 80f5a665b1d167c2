#pragma once
// Runs the "ksy" topic-sync protocol: what to send and when (initialise, sequences, sync, uplink,
// uninitialise, direct uploads), and what every inbound envelope means. It keeps no protocol state of
// its own: everything it sends is recomputed from the topic store, the local data and the outbox.
//
// Main thread, except uploadData and uploadDataForUser, which may come from the location upload's queue. A failed sync
// request is sent again after 5 s, then 10, 20, 40 and at most 60 s between tries, in one chain: a
// sync that fails while a retry waits schedules no second one; a sync that gets through, or finds
// nothing to ask for, ends the chain. A topic is behind only when the server's sequence is above the
// one this phone holds, and a round of sync requests goes on only while its answers raise a sequence:
// an answer that moves nothing ends it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/RunLoop.h"
#include "os/foundation/Value.h"
#include "sync/KSYContext.h"
#include "sync/KSYCrementalManager.h"
#include "sync/KSYTopicManager.h"
#include "sync/KSYUplinkPersistenceManager.h"

inline constexpr double kKSYFirstRetryDelay = 5;
inline constexpr double kKSYLongestRetryDelay = 60;
// The most pending records one uplink of every topic takes (at a bind, a reconnect, a sign-out).
inline constexpr int kKSYUplinkBatchLimit = 100;

class KSYSyncManager : public std::enable_shared_from_this<KSYSyncManager> {
 public:
  explicit KSYSyncManager(std::shared_ptr<KSYContext> context);
  ~KSYSyncManager();

  std::shared_ptr<KSYContext> context() const { return context_; }
  KSYTopicManager& topicManager() { return *topicManager_; }
  KSYCrementalManager& crementalManager() { return *crementalManager_; }
  KSYUplinkPersistenceManager& uploadPersistenceManager() { return *uploadPersistenceManager_; }

  void initializedWithGroup(const std::string& group, KSYLongConnectionProviderProtocol* provider);
  void initTopics(const std::vector<std::string>& topics);
  void addTopics(const std::vector<std::string>& topics);
  void followTopic(const std::string& topic);
  void uninitTopics(const std::vector<std::string>& topics);
  // Binds the courier; what the outbox and the sync cache hold of anyone else goes.
  void bindUserWithUserId(const std::string& userId);
  void unBindUser();
  // The courier signs out, while his session still holds: his pending records go out once more (one
  // batch of at most kKSYSignOutUplinkLimit, handed to the transport ahead of the sign-out and not
  // waited for), then he is unbound and nothing of his stays: the outbox file goes, and the sync
  // cache keeps only the app's entries (the followed topics and the app version).
  void signOutUser();
  void uploadData(const os::Value& data, const std::string& topic);
  // A direct upload of the user's own record: sent only while he is the bound user (any thread).
  bool uploadDataForUser(const os::Value& data, const std::string& topic, const std::string& userId);
  void uplinkBussinesssDataByTopic(const std::string& topic, int method, const os::Value& businessParameter);
  void parseResultFromServer(const os::Value& envelope);
  void resetCacheAndTriggerSync();

  void startSyncProtocl();
  void sendInitialzedMessageToServer();
  void requestSequenceFromServer();
  bool triggerSync();
  void uplinkAllData();
  bool uplinkWithItems(const std::vector<os::Value>& rows, const std::string& topic);

  // Whether a sync retry is waiting.
  bool isRetryPending() const { return retryTimer_ != nullptr; }

 private:
  void sendUninitTopicToServer(const std::vector<std::string>& topics);
  void parseSequence(const os::Value& data);
  // Applies the items; true when a topic's local sequence went up.
  bool parseBusinessData(const os::Value& data);
  void parseUplinkDataFromServer(const std::string& topic, const os::Value& data);
  void triggerUplinkBusinessDataToServerWithTopic(const std::string& topic);
  void send(const std::string& bytes);
  void scheduleRetry();
  // The outbox's records and the cache's topic data and sequences of every user but `userId` (of
  // everyone when absent) go.
  void forgetOtherUsers(const std::optional<std::string>& userId);

  std::shared_ptr<KSYContext> context_;
  std::unique_ptr<KSYCrementalManager> crementalManager_;
  std::unique_ptr<KSYTopicManager> topicManager_;
  std::unique_ptr<KSYUplinkPersistenceManager> uploadPersistenceManager_;
  os::TimerRef retryTimer_;
  double retryDelay_ = kKSYFirstRetryDelay;
};
