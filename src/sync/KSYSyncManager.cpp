/*
 * Keeps followed topics in step with the server and gets local changes to it. Once a group and a
 * user are set, startSyncProtocl sends the initialise and sequence requests; the sequence answer
 * fills the topic manager, triggerSync asks for the topics that are behind, and each business
 * answer is stored, shown to observers and may start another round. Local changes go into the
 * outbox first, then out in batches, and are settled by the uplink result. What is sent and
 * accepted depends on the user bound in the context, so the order of binding, sending and clearing
 * matters.
 */
#include "sync/KSYSyncManager.h"

#include <map>

#include "base/QZXLog.h"
#include "sync/KSYCache.h"

namespace {

// Ids and sequences may arrive as strings or numbers; both come back as text. Any other type gives
// an empty string, which the callers treat as absent.
std::string text(const os::Value& v, const char* key) {
  const os::Value& x = os::valueForKey(v, key);
  return x.is_string() ? x.get<std::string>() : (x.is_number() ? os::stringValue(x) : std::string());
}

}  // namespace

KSYSyncManager::KSYSyncManager(std::shared_ptr<KSYContext> context)
    : context_(std::move(context)),
      crementalManager_(std::make_unique<KSYCrementalManager>(context_)),
      topicManager_(std::make_unique<KSYTopicManager>(context_)),
      uploadPersistenceManager_(std::make_unique<KSYUplinkPersistenceManager>()) {
  uploadPersistenceManager_->deleteUploadedData();
}

// The timer's block holds only a weak pointer, so it never keeps the manager alive; the timer
// itself still has to be stopped.
KSYSyncManager::~KSYSyncManager() {
  if (retryTimer_) retryTimer_->invalidate();
}

// The outcome is ignored: an initialise or sequence request that fails is not retried from here,
// unlike a sync request, and waits for the next startSyncProtocl.
void KSYSyncManager::send(const std::string& bytes) {
  context_->sendDataToRemote(bytes, [](const os::ErrorRef&, const os::Value&) {});
}

void KSYSyncManager::initializedWithGroup(const std::string& group, KSYLongConnectionProviderProtocol* provider) {
  context_->setGroup(group);
  context_->setLongConnectionProvider(provider);
}

void KSYSyncManager::initTopics(const std::vector<std::string>& topics) {
  addTopics(topics);
  startSyncProtocl();
}

void KSYSyncManager::addTopics(const std::vector<std::string>& topics) { topicManager_->addFirstInitialTopics(topics); }

// A topic already listed sends nothing. For a new one the request names every listed topic that
// still lacks both sequences, not just this one.
void KSYSyncManager::followTopic(const std::string& topic) {
  if (topicManager_->addFirstInitialTopics({topic})) sendInitialzedMessageToServer();
}

void KSYSyncManager::uninitTopics(const std::vector<std::string>& topics) {
  topicManager_->clearTopics(topics);
  sendUninitTopicToServer(topics);
}

// Does nothing until both group and user are set, so topics may be registered before login: they
// are only stored, and bindUserWithUserId comes back here to send them.
void KSYSyncManager::startSyncProtocl() {
  auto group = context_->group();
  auto user = context_->userId();
  if (!group || group->empty() || !user || user->empty()) return;
  sendInitialzedMessageToServer();
  requestSequenceFromServer();
}

void KSYSyncManager::sendInitialzedMessageToServer() {
  os::Value topics = topicManager_->topicsNeedInitialized();
  if (topics.empty()) return;
  send(KSYRequestBuilder::buildRequestData(*context_, KSYRequestTypeInitTopics, topics));
}

// Unlike the initialise request this one goes out even with an empty array, as when no topic has a
// local sequence yet.
void KSYSyncManager::requestSequenceFromServer() {
  send(KSYRequestBuilder::buildRequestData(*context_, KSYRequestTypeRequestSequence, topicManager_->topicSequences()));
}

void KSYSyncManager::sendUninitTopicToServer(const std::vector<std::string>& topics) {
  if (topics.empty()) return;
  os::Value data = os::Value::array();
  for (const auto& t : topics) data.push_back({{"topic", t}});
  send(KSYRequestBuilder::buildRequestData(*context_, KSYRequestTypeUninitTopics, data));
}

// Returns false when no topic is behind, otherwise what the context's send returns. The answer
// does not come through this block, which only looks at the error; it arrives in
// parseResultFromServer.
bool KSYSyncManager::triggerSync() {
  os::Value delta = topicManager_->deltaTopicSequnceJsonArray();
  if (delta.empty()) {
    // Nothing to ask for: a waiting retry has nothing left to do.
    if (retryTimer_) retryTimer_->invalidate();
    retryTimer_ = nullptr;
    retryDelay_ = kKSYFirstRetryDelay;
    return false;
  }
  std::weak_ptr<KSYSyncManager> weak = weak_from_this();
  return context_->sendDataToRemote(KSYRequestBuilder::buildRequestData(*context_, KSYRequestTypeSync, delta),
                                    [weak](const os::ErrorRef& error, const os::Value&) {
                                      auto self = weak.lock();
                                      if (!self) return;
                                      if (error) {
                                        self->scheduleRetry();
                                      } else if (!self->retryTimer_) {
                                        // With a retry still waiting, the grown delay is left
                                        // alone; that retry calls triggerSync, which asks again or
                                        // ends the chain.
                                        self->retryDelay_ = kKSYFirstRetryDelay;
                                      }
                                    });
}

void KSYSyncManager::scheduleRetry() {
  if (retryTimer_) return;  // one chain
  // The delay is read before it is doubled: the first wait is 5 and leaves 10 for the next; after
  // 40 the doubled 80 is cut to 60.
  double delay = retryDelay_;
  retryDelay_ = std::min(retryDelay_ * 2, kKSYLongestRetryDelay);
  std::weak_ptr<KSYSyncManager> weak = weak_from_this();
  retryTimer_ = os::RunLoop::main().scheduleTimer(delay, false, [weak](os::Timer&) {
    auto self = weak.lock();
    if (!self) return;
    // Cleared before the new attempt, because scheduleRetry returns at once while a timer is set
    // and a second failure would then end the chain.
    self->retryTimer_ = nullptr;
    self->triggerSync();
  });
}

// Answers are handled and return here; commands other than a reset, and content of neither kind,
// fall through to the sync at the end.
void KSYSyncManager::parseResultFromServer(const os::Value& envelope) {
  const os::Value& content = os::valueForKey(envelope, "content");
  if (content.is_object() && content.contains("response_type")) {
    auto user = context_->userId();
    if (!user || user->empty()) return;
    const os::Value& response = os::valueForKey(content, "response_content");
    // A late answer for an earlier user is dropped: sequences are stored under whoever is bound
    // now, so his would be recorded as the new user's.
    if (text(response, "user_id") != *user) return;
    const os::Value& data = os::valueForKey(response, "data");
    switch (os::longLongValue(content["response_type"])) {
      case KSYResponseTypeSequence:
        // New sequences may leave a topic behind: ask for what it lacks.
        parseSequence(data);
        triggerSync();
        break;
      case KSYResponseTypeUplinkResult:
        // Records acknowledged change no topic's sequence: nothing to ask for.
        parseUplinkDataFromServer(text(response, "topic"), data);
        break;
      case KSYResponseTypeBusinessData:
        // A round goes on only while its answers move a sequence: one that moves nothing ends it, so a
        // server that announces more than it hands over is not asked again and again.
        if (parseBusinessData(data)) triggerSync();
        break;
      default:
        break;
    }
    return;
  }
  if (content.is_object() && content.contains("command_type")) {
    switch (os::longLongValue(content["command_type"])) {
      case KSYCommandTypeReset:
        resetCacheAndTriggerSync();
        return;
      case KSYCommandTypeRestart:
        startSyncProtocl();
        break;
      default:
        break;
    }
  }
  triggerSync();
}

// Emptying the cache takes the topic list and local sequences with it, so the observed topics must
// be listed again afterwards, before startSyncProtocl builds its requests. Listed topics without
// an observer are not followed again. The outbox is not touched.
void KSYSyncManager::resetCacheAndTriggerSync() {
  // The stored app version goes too, as every key does; it is written again so that the next launch
  // does not take the reset for an update.
  KSYCache cache;
  cache.removeAllObjects();
  cache.setObject(KSYUtils::appVersion(), kKSYLastAppVersionKey);
  topicManager_->clearServerTopicSequence();
  context_->performAllDelegates([](KSYDelegate& d) { d.marloReseted(); });
  // Topics someone observes are followed again: their observers still wait for data.
  for (const auto& topic : context_->observedTopics()) topicManager_->addFirstInitialTopic(topic);
  startSyncProtocl();
  // The server sequences were just cleared, so unless new ones are already in, this finds nothing
  // to ask for and stops a waiting retry.
  triggerSync();
}

void KSYSyncManager::parseSequence(const os::Value& data) {
  if (!data.is_array()) return;
  for (const auto& entry : data) topicManager_->updateServerTopicSequence(entry);
}

// With "7" held, an item at "9" is applied and counts as movement, while one at "7" is skipped
// without telling observers. Each item is stored before the next is looked at, so a topic repeated
// in one answer is compared with the sequence just raised.
bool KSYSyncManager::parseBusinessData(const os::Value& data) {
  if (!data.is_array()) return false;
  bool moved = false;
  KSYCache cache;
  for (const auto& item : data) {
    const os::Value& topicValue = os::valueForKey(item, "topic");
    if (!topicValue.is_string() || topicValue.get<std::string>().empty()) continue;
    std::string topic = topicValue.get<std::string>();
    std::string sequence = text(item, "sequence");
    std::vector<std::pair<std::string, os::Value>> writes;
    if (sequence.empty() || sequence == "0") {
      // An item without a sequence changes the data only.
      writes.emplace_back(crementalManager_->cacheKeyWithTopic(topic), crementalManager_->appliedData(item));
    } else {
      auto sequences = topicManager_->raisedSequences(topic, sequence);
      if (!sequences) continue;  // not above what this phone holds: applied before
      writes.emplace_back(crementalManager_->cacheKeyWithTopic(topic), crementalManager_->appliedData(item));
      // Stored without its data, the sequence would make raisedSequences refuse the same item next
      // time, and the change would be lost.
      writes.emplace_back(kKSYTopicSequenceCacheKey, *sequences);
      moved = true;
    }
    // The topic's data and its sequence reach the file in one write.
    cache.setObjects(writes);
    // Observers run in a later turn, so the block owns a copy. They get the item as received, not
    // the result of appliedData.
    os::Value copy = item;
    context_->performDelegatesOfTopic(topic, [copy](KSYDelegate& d) { d.marloDataChanged(copy); });
  }
  return moved;
}

// The local_id is the outbox row id that uplinkWithItems sent, which is how the answer finds its
// record. A refused item leaves the outbox as it is and is only reported.
void KSYSyncManager::parseUplinkDataFromServer(const std::string& topic, const os::Value& data) {
  if (!data.is_array()) return;
  for (const auto& item : data) {
    bool success = os::boolValue(os::valueForKey(os::valueForKey(item, "result"), "is_success"));
    os::Value copy = item;
    if (success) {
      uploadPersistenceManager_->uploadSuccessWithTopic(topic, os::longLongValue(os::valueForKey(item, "local_id")),
                                                        os::longLongValue(os::valueForKey(item, "uuid")));
      context_->performDelegatesOfTopic(topic, [copy](KSYDelegate& d) { d.marloUplinkSuccess(copy); });
    } else {
      context_->performDelegatesOfTopic(topic, [copy](KSYDelegate& d) { d.marloUplinkFailed(copy); });
    }
  }
}

void KSYSyncManager::bindUserWithUserId(const std::string& userId) {
  auto before = context_->userId();
  context_->setUserId(userId);
  // Server sequences carry no user, so those of the previous one must go; binding the same user
  // again keeps them.
  if (!before || *before != userId) topicManager_->clearServerTopicSequence();
  // What another courier left (one who never signed out on this phone) is never sent or shown for him.
  forgetOtherUsers(userId);
  startSyncProtocl();
  uplinkAllData();
}

// The user becomes an empty string, not absent; the checks in this class treat both as nobody
// bound.
void KSYSyncManager::unBindUser() {
  topicManager_->clearServerTopicSequence();
  context_->setUserId(std::string());
}

// The order matters: the uplink needs both the bound user and the outbox rows, so unbinding and
// removal come after it.
void KSYSyncManager::signOutUser() {
  uplinkAllData();
  unBindUser();
  uploadPersistenceManager_->removeAll();
  forgetOtherUsers(std::nullopt);
}

void KSYSyncManager::forgetOtherUsers(const std::optional<std::string>& userId) {
  if (userId) uploadPersistenceManager_->deleteDataOfOtherUsers(*userId);
  KSYCache cache;
  const std::string anyone = KSYCrementalManager::kCacheKeyPrefix;
  // An empty prefix stands for nobody, and then every key of topic data goes. Without a user the
  // outbox is left to the caller, as signOutUser does with removeAll.
  const std::string his = userId ? KSYCrementalManager::cacheKeyPrefixOfUser(*userId) : std::string();
  std::vector<std::string> gone;
  for (const auto& key : cache.keys()) {
    if (key.rfind(anyone, 0) == 0 && (his.empty() || key.rfind(his, 0) != 0)) gone.push_back(key);
  }
  cache.removeObjectsForKeys(gone);
  topicManager_->forgetSequencesOfOtherUsers(userId);
}

bool KSYSyncManager::uploadDataForUser(const os::Value& data, const std::string& topic, const std::string& userId) {
  // The envelope is built in a block, so the user can be checked first. It captures by reference
  // and must not be kept beyond this call.
  return context_->sendDataToRemoteForUser(
      userId, [&] { return KSYRequestBuilder::buildRequestData(*context_, topic, KSYRequestTypeDirectUpload, data); },
      [](const os::ErrorRef&, const os::Value&) {});
}

// Bypasses the outbox: nothing is stored, and a failed send is not repeated here.
void KSYSyncManager::uploadData(const os::Value& data, const std::string& topic) {
  context_->sendDataToRemote(KSYRequestBuilder::buildRequestData(*context_, topic, KSYRequestTypeDirectUpload, data),
                             [](const os::ErrorRef&, const os::Value&) {});
}

void KSYSyncManager::uplinkBussinesssDataByTopic(const std::string& topic, int method, const os::Value& businessParameter) {
  if (topic.empty() || !KSYConstant::validDataChangeType(method) || !businessParameter.is_object() ||
      businessParameter.empty()) {
    return;
  }
  // Saved before sending, so a record whose send fails can go out with a later uplink; if saving
  // fails, nothing is sent.
  if (!uploadPersistenceManager_->saveUplinkDataWithTopic(topic, method, context_->userId().value_or(""), 0,
                                                          businessParameter)) {
    return;
  }
  triggerUplinkBusinessDataToServerWithTopic(topic);
}

// Takes up to 20 pending records of the topic, so earlier ones still waiting go along with the new
// one.
void KSYSyncManager::triggerUplinkBusinessDataToServerWithTopic(const std::string& topic) {
  auto rows = uploadPersistenceManager_->getDataNeededUploadWithTopic(topic, context_->userId().value_or(""), 20);
  if (!rows.empty()) uplinkWithItems(rows, topic);
}

// The limit counts records across topics before grouping: 70 of one topic and 30 of another make a
// full batch and two requests. Rows beyond it wait for a later call.
void KSYSyncManager::uplinkAllData() {
  auto rows = uploadPersistenceManager_->getDataNeededUpload(context_->userId().value_or(""), kKSYUplinkBatchLimit);
  std::map<std::string, std::vector<os::Value>> byTopic;
  for (const auto& row : rows) {
    std::string topic = text(row, "topic");
    if (!topic.empty()) byTopic[topic].push_back(row);
  }
  for (const auto& [topic, items] : byTopic) uplinkWithItems(items, topic);
}

// Returns false, sending nothing, without a topic or a bound user. No row is marked as sent here;
// that waits for the uplink result.
bool KSYSyncManager::uplinkWithItems(const std::vector<os::Value>& rows, const std::string& topic) {
  auto user = context_->userId();
  if (topic.empty() || !user || user->empty()) return false;
  os::Value items = os::Value::array();
  for (const auto& row : rows) {
    items.push_back({{"uuid", text(row, "uuid")},
                     {"data", text(row, "data")},
                     {"method", os::longLongValue(os::valueForKey(row, "method"))},
                     {"local_id", os::longLongValue(os::valueForKey(row, "id"))}});
  }
  return context_->sendDataToRemote(KSYRequestBuilder::buildRequestData(*context_, topic, KSYRequestTypeUplink, items),
                                    [](const os::ErrorRef&, const os::Value&) {});
}
