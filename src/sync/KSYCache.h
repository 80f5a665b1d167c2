#pragma once
// The sync client's key-value store: the user-defaults suite "ksy_cache" (one JSON file, written
// atomically). Every KSYCache works on the same suite. Any thread.
#include <string>
#include <utility>
#include <vector>

#include "os/foundation/Value.h"

class KSYCache {
 public:
  static constexpr const char* kSuiteName = "ksy_cache";

  os::Value objectForKey(const std::string& key) const;
  // Stores and writes the suite.
  void setObject(const os::Value& value, const std::string& key);
  // Stores every pair and writes the suite once, so they reach the file together or not at all.
  void setObjects(const std::vector<std::pair<std::string, os::Value>>& values);
  void removeObjectForKey(const std::string& key);
  // Removes the keys and writes the suite once.
  void removeObjectsForKeys(const std::vector<std::string>& keys);
  void removeAllObjects();
  // Every key of the suite.
  std::vector<std::string> keys() const;
  // Nothing is enciphered: the "secret" forms are the plain ones.
  void setSecretObject(const os::Value& value, const std::string& key) { setObject(value, key); }
  os::Value secretObjectForKey(const std::string& key) const { return objectForKey(key); }
};
