#pragma once
// The topics the sync client follows, the local sequence of each topic per user (kept in the sync
// cache) and the server sequences (memory only), and the questions that drive the protocol.
// Main thread, except where a method says otherwise.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Value.h"
#include "sync/KSYCache.h"
#include "sync/KSYContext.h"

inline constexpr const char* kKSYTopicCacheKey = "TOPIC_CACHE";
inline constexpr const char* kKSYTopicSequenceCacheKey = "TOPIC_SEQUENCE_CACHE_KEY";
inline constexpr const char* kKSYLastAppVersionKey = "KSY_LAST_APP_VERSION_KEY";

class KSYTopicManager {
 public:
  explicit KSYTopicManager(std::shared_ptr<KSYContext> context);

  bool addFirstInitialTopics(const std::vector<std::string>& topics);
  bool addFirstInitialTopic(const std::string& topic);
  std::vector<std::string> topics() const;
  // [{"topic"}] of listed topics with neither a server nor a local sequence for the bound user.
  os::Value topicsNeedInitialized() const;
  // [{"topic","sequence"}] of listed topics with a local sequence for the bound user.
  os::Value topicSequences() const;
  // [{"topic","sequence": local or "0"}] of listed topics whose server sequence is above the local one
  // (a missing local sequence counts as "0").
  os::Value deltaTopicSequnceJsonArray() const;
  void updateServerTopicSequence(const os::Value& entry);
  // The local sequence of the topic for the bound user.
  std::optional<std::string> localSequence(const std::string& topic) const;
  // The stored sequences with the topic's sequence raised to `sequence` for the bound user, or absent
  // when that would not raise it ("0", missing, or not above the present one): a local sequence never
  // goes down. Nothing is stored; the caller stores it together with the topic's data.
  std::optional<os::Value> raisedSequences(const std::string& topic, const std::string& sequence) const;
  void clearTopics(const std::vector<std::string>& topics);
  void clearServerTopicSequence();
  // The stored local sequences keep only the user's (nobody's when absent).
  void forgetSequencesOfOtherUsers(const std::optional<std::string>& userId);
  os::Value getTopicSequnceDic() const;

 private:
  std::weak_ptr<KSYContext> context_;
  KSYCache cache_;
  mutable std::recursive_mutex lock_;
  mutable std::mutex serverLock_;
  std::map<std::string, std::string> serverTopicSequence_;
  std::string boundUser() const;
};
