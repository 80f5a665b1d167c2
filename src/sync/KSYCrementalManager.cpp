/*
 * Keeps one dictionary per user and topic in the sync cache. Server items pass through
 * appliedData, which merges their children into a copy that receiveCrementalData stores; local
 * edits read, change and write the dictionary in saveCrementalData. A change rewrites the topic's
 * whole dictionary, so two changes running in parallel could lose one of them.
 */
#include "sync/KSYCrementalManager.h"

#include "os/foundation/RunLoop.h"
#include "os/foundation/Text.h"

KSYCrementalManager::KSYCrementalManager(std::shared_ptr<KSYContext> context) : context_(std::move(context)) {}

std::string KSYCrementalManager::cacheKeyPrefixOfUser(const std::string& userId) {
  // User "a_b" with topic "c" and user "a" with topic "b_c" would both end in "a_b_c" if left
  // unencoded; encoding the inner "_" keeps them apart.
  return kCacheKeyPrefix + os::text::percentEncode(userId, "%_") + "_";
}

std::string KSYCrementalManager::cacheKeyWithTopic(const std::string& topic) const {
  // Without a bound user, the data is kept under the user text "(null)".
  return cacheKeyPrefixOfUser(context_->userId().value_or("(null)")) + os::text::percentEncode(topic, "%_");
}

os::Value KSYCrementalManager::appliedData(const os::Value& item) const {
  std::string topic = os::stringValue(os::valueForKey(item, "topic"));
  os::Value dict = cache_.objectForKey(cacheKeyWithTopic(topic));
  if (!dict.is_object()) dict = os::Value::object();
  const os::Value& children = os::valueForKey(item, "childList");
  if (!children.is_array()) return dict;
  for (const auto& child : children) {
    // A bad child is skipped alone and the others still apply. This test comes before the method
    // is read, so a delete also needs data that is not null.
    if (!child.is_object() || !child.contains("data") || child["data"].is_null()) continue;
    const os::Value& uuidValue = os::valueForKey(child, "uuid");
    if (!uuidValue.is_string() || uuidValue.get<std::string>().empty()) continue;
    std::string uuid = uuidValue.get<std::string>();
    long long method = os::longLongValue(os::valueForKey(child, "method"));
    if (method == 1 || method == 2) {
      bool ok = false;
      // The data arrives as JSON text and is stored parsed. If it does not parse, the value
      // already held for the uuid stays.
      os::Value parsed = os::parseJSON(os::stringValue(child["data"]), &ok);
      if (!ok) continue;
      dict[uuid] = parsed;
    } else if (method == 3) {
      dict.erase(uuid);
    }
  }
  return dict;
}

void KSYCrementalManager::receiveCrementalData(const os::Value& item) {
  if (item.is_null()) return;
  std::string topic = os::stringValue(os::valueForKey(item, "topic"));
  // Stored even if no child applied: a new topic then has an empty dictionary, and
  // requestTopicDataWithTopic answers with an empty array instead of nullopt.
  cache_.setObject(appliedData(item), cacheKeyWithTopic(topic));
}

void KSYCrementalManager::saveCrementalData(const std::optional<os::Value>& value, const std::string& uuid, int method,
                                            const std::string& topic) {
  if (uuid.empty() || topic.empty()) return;
  std::string key = cacheKeyWithTopic(topic);
  os::Value dict = cache_.objectForKey(key);
  if (!dict.is_object()) dict = os::Value::object();
  // Insert and modify both overwrite, so modifying an unknown uuid adds it. The value is stored as
  // given, without the parsing that server children get.
  if ((method == 1 || method == 2) && value) {
    dict[uuid] = *value;
  } else if (method == 3) {
    dict.erase(uuid);
  }
  cache_.setObject(dict, key);
}

void KSYCrementalManager::insertData(const os::Value& value, const std::string& uuid, const std::string& topic) {
  saveCrementalData(value, uuid, 1, topic);
}
void KSYCrementalManager::modifyData(const os::Value& value, const std::string& uuid, const std::string& topic) {
  saveCrementalData(value, uuid, 2, topic);
}
void KSYCrementalManager::deleteDataWithUuid(const std::string& uuid, const std::string& topic) {
  saveCrementalData(std::nullopt, uuid, 3, topic);
}

void KSYCrementalManager::requestTopicDataWithTopic(
    const std::string& topic, std::function<void(const os::ErrorRef&, const std::optional<os::Value>&)> block) {
  // Computed now, so the block reads the data of the user bound at the call, even if another is
  // bound when it runs. The block captures no this and may outlive the manager.
  std::string key = cacheKeyWithTopic(topic);
  os::RunLoop::main().async([key, block] {
    os::Value dict = KSYCache().objectForKey(key);
    if (!dict.is_object()) {
      if (block) block(nullptr, std::nullopt);
      return;
    }
    os::Value values = os::Value::array();
    for (auto it = dict.begin(); it != dict.end(); ++it) values.push_back(it.value());
    if (block) block(nullptr, values);
  });
}
