#pragma once
// The local data of each topic for the bound user: a dictionary from uuid to value in the sync cache,
// changed by the children of business-data items (1 insert, 2 modify, 3 delete). Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/Value.h"
#include "sync/KSYCache.h"
#include "sync/KSYContext.h"

class KSYCrementalManager {
 public:
  explicit KSYCrementalManager(std::shared_ptr<KSYContext> context);

  // "KSY_CREMENTAL_<user>_<topic>", with "%" and "_" of the user and topic percent-encoded so that no
  // two users and topics share a key.
  std::string cacheKeyWithTopic(const std::string& topic) const;
  // The start of every key of the user's topics ("KSY_CREMENTAL_<user>_"), and of anyone's.
  static std::string cacheKeyPrefixOfUser(const std::string& userId);
  static constexpr const char* kCacheKeyPrefix = "KSY_CREMENTAL_";
  // The topic's dictionary with the item's children applied (nothing is stored).
  os::Value appliedData(const os::Value& item) const;
  // Applies and stores the item's children.
  void receiveCrementalData(const os::Value& item);
  void saveCrementalData(const std::optional<os::Value>& value, const std::string& uuid, int method, const std::string& topic);
  void insertData(const os::Value& value, const std::string& uuid, const std::string& topic);
  void modifyData(const os::Value& value, const std::string& uuid, const std::string& topic);
  void deleteDataWithUuid(const std::string& uuid, const std::string& topic);
  // Later on the main queue: (nil, the topic's values) or (nil, nil) when the topic has no data.
  void requestTopicDataWithTopic(const std::string& topic,
                                 std::function<void(const os::ErrorRef&, const std::optional<os::Value>&)> block);

 private:
  std::shared_ptr<KSYContext> context_;
  KSYCache cache_;
};
