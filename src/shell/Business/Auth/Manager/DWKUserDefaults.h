#pragma once
// The shell's keys in the standard user defaults, written and flushed to disk at once.
#include <string>

#include "os/foundation/Value.h"

// Keys of the shell in the standard user defaults.
inline constexpr const char* kDWKAccountIDKey = "DWKAccountIDKey";        // account id of the app login
inline constexpr const char* kDWKLastBindTimeKey = "account_id";          // last SMS-code check, ms since 1970
inline constexpr const char* kDWKCurrentUidKey = "uid";                   // payment-account user id
inline constexpr const char* kDWKLatestCheckVersionTimeKey = "latestCheckVersionTimeKey";

class DWKUserDefaults {
 public:
  // Stores the value under the key (an absent/null value removes the key) and flushes the store.
  static void setUserDefaulstWithKey(const std::string& key, const os::Value& value);
  // The stored value; null when there is none.
  static os::Value userDefaultsValueForKey(const std::string& key);
};
