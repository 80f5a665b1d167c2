/*
 * Writes and reads single settings in the standard user defaults, one key per call.
 */
#include "shell/Business/Auth/Manager/DWKUserDefaults.h"

#include "os/foundation/UserDefaults.h"

void DWKUserDefaults::setUserDefaulstWithKey(const std::string& key, const os::Value& value) {
  auto& defaults = os::UserDefaults::standardUserDefaults();
  // Null removes the key, so an old value cannot outlive it.
  if (value.is_null()) defaults.removeObjectForKey(key);
  else defaults.setObject(value, key);
  defaults.synchronize();
}

os::Value DWKUserDefaults::userDefaultsValueForKey(const std::string& key) {
  return os::UserDefaults::standardUserDefaults().objectForKey(key);
}
