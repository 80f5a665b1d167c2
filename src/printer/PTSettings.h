#pragma once
// Two operations over the standard user defaults for the printer link.
#include <string>

#include "os/foundation/Value.h"

class PTSettings {
 public:
  static os::Value getUserDefaultObjectByKey(const std::string& key);
  // Stores and synchronises at once.
  static void saveUserDefaultObject(const os::Value& object, const std::string& key);
};
