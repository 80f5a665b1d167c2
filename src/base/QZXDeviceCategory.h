#pragma once
// Screen class, system version, free disk space and phone-model index of the device.
#include <cstdint>

#include "os/foundation/Error.h"

// Screen classes by the longer side of the main screen in points.
enum QZDevicePixelType : unsigned long {
  QZDevicePixelType480 = 0,
  QZDevicePixelType568 = 1,
  QZDevicePixelType667 = 2,
  QZDevicePixelType736 = 3,
  QZDevicePixelTypeUnknown = 99999,
};

// Whether the main screen is at least 568 points high; computed once per process.
bool qz_is4InchScreen();
// The first "."-separated part of the system version as an unsigned number; computed once per process.
unsigned long qz_systemMajorVersion();
// The screen class of the longer side of the main screen (the same in either orientation):
// 480 -> 0, 568 -> 1, 667 -> 2, 736 -> 3, any other length -> 99999.
unsigned long qz_devicePixelType();
// Free bytes of the file system holding the Documents directory; 0 on failure, with the system's
// error in `error` when given.
int64_t qz_currentFreeDiskCapacity(os::ErrorRef* error = nullptr);
// Phone-model index of the hardware identifier: iPhone3,1/3,2 -> 0, 4,1 -> 1, 5,1/5,2 -> 2,
// 5,3/5,4 -> 3, 6,1/6,2 -> 4, 7,1 -> 5, 7,2 -> 6, 8,1 -> 7, 8,2 -> 8, anything else 0.
long qz_currentDeviceVersion();
