/*
 * Reads and writes single values in the standard user defaults; the printer adaptor keeps the uuid
 * of its default printer here.
 */
#include "printer/PTSettings.h"

#include "os/foundation/UserDefaults.h"

os::Value PTSettings::getUserDefaultObjectByKey(const std::string& key) {
  return os::UserDefaults::standardUserDefaults().objectForKey(key);
}

void PTSettings::saveUserDefaultObject(const os::Value& object, const std::string& key) {
  auto& defaults = os::UserDefaults::standardUserDefaults();
  defaults.setObject(object, key);
  defaults.synchronize();
}
