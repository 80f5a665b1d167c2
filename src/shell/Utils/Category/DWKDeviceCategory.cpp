/*
 * Answers questions about screen and system from the device description. The first two functions
 * keep their answer in a local static, initialised once even when threads race.
 */
#include "shell/Utils/Category/DWKDeviceCategory.h"

#include <cstdlib>
#include <string>

#include "os/foundation/Device.h"

bool dwk_is4InchScreen() {
  static const bool is4Inch = os::deviceDescription().screenHeight >= 568;
  return is4Inch;
}

unsigned long dwk_systemMajorVersion() {
  static const unsigned long major = [] {
    std::string v = os::deviceDescription().systemVersion;
    // Without a dot, substr takes the whole text, so "9.3.1" and "9" both give 9.
    return std::strtoul(v.substr(0, v.find('.')).c_str(), nullptr, 10);
  }();
  return major;
}

unsigned long devicePixelType() {
  switch (static_cast<long>(os::deviceDescription().screenHeight)) {
    case 480: return 0;
    case 568: return 1;
    case 667: return 2;
    case 736: return 3;
    default: return 99999;
  }
}
