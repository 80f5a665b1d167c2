/*
 * Derives small numbers and flags from the device description, for choosing by screen, system
 * version or phone model. The screen-height flag and the major version are kept from their first
 * call, while the other functions ask the system each time.
 */
#include "base/QZXDeviceCategory.h"

#include <algorithm>
#include <string>

#include "os/foundation/AppHome.h"
#include "os/foundation/Device.h"
#include "os/foundation/Value.h"

bool qz_is4InchScreen() {
  static const bool is4Inch = os::deviceDescription().screenHeight >= 568;
  return is4Inch;
}

unsigned long qz_systemMajorVersion() {
  static const unsigned long major = [] {
    const std::string version = os::deviceDescription().systemVersion;
    // Without a dot, find() gives npos and substr() keeps the whole text: "10.3.1" and "10" both
    // yield 10.
    const std::string first = version.substr(0, version.find('.'));
    return static_cast<unsigned long>(os::longLongValue(first));
  }();
  return major;
}

unsigned long qz_devicePixelType() {
  const os::DeviceInfo d = os::deviceDescription();
  // The cast drops any fraction before the exact match; 320 x 568 and 568 x 320 both select 568.
  switch (static_cast<long>(std::max(d.screenWidth, d.screenHeight))) {
    case 480:
      return QZDevicePixelType480;
    case 568:
      return QZDevicePixelType568;
    case 667:
      return QZDevicePixelType667;
    case 736:
      return QZDevicePixelType736;
    default:
      return QZDevicePixelTypeUnknown;
  }
}

int64_t qz_currentFreeDiskCapacity(os::ErrorRef* error) {
  return os::AppHome::freeCapacity(os::AppHome::documentsDirectory(), error);
}

long qz_currentDeviceVersion() {
  const std::string m = os::deviceDescription().machine;
  if (m == "iPhone3,1" || m == "iPhone3,2") return 0;
  if (m == "iPhone4,1") return 1;
  if (m == "iPhone5,1" || m == "iPhone5,2") return 2;
  if (m == "iPhone5,3" || m == "iPhone5,4") return 3;
  if (m == "iPhone6,1" || m == "iPhone6,2") return 4;
  if (m == "iPhone7,1") return 5;
  if (m == "iPhone7,2") return 6;
  if (m == "iPhone8,1") return 7;
  if (m == "iPhone8,2") return 8;
  // Shares its value with the first row, so 0 does not prove an iPhone3 model.
  return 0;
}
