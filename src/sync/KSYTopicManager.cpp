/*
 * Decides which topics need initialising or syncing by comparing two sequences per topic: the
 * local one, stored in the cache by topic and then user, and the server's, held in memory without
 * a user. Sequence answers fill the server side, and raisedSequences prepares the local side for
 * the caller to store. Changes to the cached list and sequences run under lock_, the server map
 * under serverLock_. The server map must be cleared when the user changes.
 */
#include "sync/KSYTopicManager.h"

#include <algorithm>

KSYTopicManager::KSYTopicManager(std::shared_ptr<KSYContext> context) : context_(std::move(context)) {}

// "(null)" is the key used when the context is gone or holds no user. An empty id, as left by
// unBindUser, is used as it is.
std::string KSYTopicManager::boundUser() const {
  auto context = context_.lock();
  auto user = context ? context->userId() : std::nullopt;
  return user.value_or("(null)");
}

std::vector<std::string> KSYTopicManager::topics() const {
  std::vector<std::string> out;
  os::Value list = cache_.objectForKey(kKSYTopicCacheKey);
  if (list.is_array()) {
    for (const auto& t : list) {
      if (t.is_string()) out.push_back(t.get<std::string>());
    }
  }
  return out;
}

// The lock covers both reading and writing the list, so two topics added at once cannot overwrite
// each other. False means already listed.
bool KSYTopicManager::addFirstInitialTopic(const std::string& topic) {
  std::lock_guard lock(lock_);
  auto list = topics();
  if (std::find(list.begin(), list.end(), topic) != list.end()) return false;
  list.push_back(topic);
  os::Value stored = os::Value::array();
  for (const auto& t : list) stored.push_back(t);
  cache_.setObject(stored, kKSYTopicCacheKey);
  return true;
}

bool KSYTopicManager::addFirstInitialTopics(const std::vector<std::string>& topics) {
  bool any = false;
  // The call stands before the ||; the other way round, the first new topic would keep the rest
  // from being added.
  for (const auto& t : topics) any = addFirstInitialTopic(t) || any;
  return any;
}

std::optional<std::string> KSYTopicManager::localSequence(const std::string& topic) const {
  os::Value all = cache_.objectForKey(kKSYTopicSequenceCacheKey);
  const os::Value& perUser = os::valueForKey(all, topic);
  const os::Value& seq = os::valueForKey(perUser, boundUser());
  if (!seq.is_string()) return std::nullopt;
  return seq.get<std::string>();
}

// A topic stays in this answer until either sequence is known, so an initialise request that got
// lost is repeated at the next start.
os::Value KSYTopicManager::topicsNeedInitialized() const {
  os::Value out = os::Value::array();
  std::lock_guard server(serverLock_);
  for (const auto& t : topics()) {
    if (!serverTopicSequence_.contains(t) && !localSequence(t)) out.push_back({{"topic", t}});
  }
  return out;
}

os::Value KSYTopicManager::topicSequences() const {
  os::Value out = os::Value::array();
  for (const auto& t : topics()) {
    if (auto s = localSequence(t)) out.push_back({{"topic", t}, {"sequence", *s}});
  }
  return out;
}

os::Value KSYTopicManager::deltaTopicSequnceJsonArray() const {
  os::Value out = os::Value::array();
  std::lock_guard server(serverLock_);
  for (const auto& t : topics()) {
    auto it = serverTopicSequence_.find(t);
    // Without a server sequence there is nothing to compare with, so the topic is left out until a
    // sequence answer names it.
    if (it == serverTopicSequence_.end()) continue;
    // Behind only when the server holds more than this phone: a topic without a local sequence holds
    // "0", so a followed topic that has no data yet ("0" on the server) asks for nothing.
    std::string local = localSequence(t).value_or("0");
    if (KSYCompareSequences(it->second, local) > 0) out.push_back({{"topic", t}, {"sequence", local}});
  }
  return out;
}

// The newest announcement replaces the old one even if it is lower, unlike a local sequence.
// Entries whose sequence is not a string are ignored.
void KSYTopicManager::updateServerTopicSequence(const os::Value& entry) {
  const os::Value& topic = os::valueForKey(entry, "topic");
  const os::Value& seq = os::valueForKey(entry, "sequence");
  if (!topic.is_string() || !seq.is_string()) return;
  std::lock_guard server(serverLock_);
  serverTopicSequence_[topic.get<std::string>()] = seq.get<std::string>();
}

// All sequences share one cache key, so the whole object is returned: {"a":{"u1":"5"}} raised to
// "8" for u1 gives {"a":{"u1":"8"}}, other topics and users unchanged. Store it before asking for
// the next topic, or the later result overwrites this one.
std::optional<os::Value> KSYTopicManager::raisedSequences(const std::string& topic, const std::string& sequence) const {
  std::lock_guard lock(lock_);
  if (sequence.empty() || sequence == "0") return std::nullopt;
  auto local = localSequence(topic);
  if (local && KSYCompareSequences(sequence, *local) <= 0) return std::nullopt;
  os::Value all = cache_.objectForKey(kKSYTopicSequenceCacheKey);
  if (!all.is_object()) all = os::Value::object();
  if (!all[topic].is_object()) all[topic] = os::Value::object();
  all[topic][boundUser()] = sequence;
  return all;
}

// The sequences go for every user, so a topic followed again later starts with an initialise
// request.
void KSYTopicManager::clearTopics(const std::vector<std::string>& names) {
  {
    std::lock_guard lock(lock_);
    auto list = topics();
    os::Value stored = os::Value::array();
    for (const auto& t : list) {
      if (std::find(names.begin(), names.end(), t) == names.end()) stored.push_back(t);
    }
    os::Value all = cache_.objectForKey(kKSYTopicSequenceCacheKey);
    if (!all.is_object()) all = os::Value::object();
    for (const auto& n : names) all.erase(n);
    cache_.setObjects({{kKSYTopicCacheKey, stored}, {kKSYTopicSequenceCacheKey, all}});
  }
  // Taken only after lock_ is released, so the two locks are never held together here.
  std::lock_guard server(serverLock_);
  for (const auto& n : names) serverTopicSequence_.erase(n);
}

// Until the next sequence answer, deltaTopicSequnceJsonArray has nothing to report.
void KSYTopicManager::clearServerTopicSequence() {
  std::lock_guard server(serverLock_);
  serverTopicSequence_.clear();
}

// For u1, {"a":{"u1":"5","u2":"7"},"b":{"u2":"3"}} becomes {"a":{"u1":"5"}}: a topic without his
// sequence disappears. An unchanged result is not written.
void KSYTopicManager::forgetSequencesOfOtherUsers(const std::optional<std::string>& userId) {
  std::lock_guard lock(lock_);
  os::Value all = cache_.objectForKey(kKSYTopicSequenceCacheKey);
  if (!all.is_object()) return;
  os::Value kept = os::Value::object();
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (userId && it.value().is_object() && it.value().contains(*userId)) kept[it.key()][*userId] = it.value()[*userId];
  }
  if (kept == all) return;
  if (kept.empty()) cache_.removeObjectForKey(kKSYTopicSequenceCacheKey);
  else cache_.setObject(kept, kKSYTopicSequenceCacheKey);
}

os::Value KSYTopicManager::getTopicSequnceDic() const { return cache_.objectForKey(kKSYTopicSequenceCacheKey); }
