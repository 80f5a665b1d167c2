#pragma once
// The device screen: bounds in points and the scale (pixels per point), read from the device
// description (os::device()), which tests and the desktop run may replace.
#include "os/ui/Geometry.h"

namespace os::ui {

struct Screen {
  Rect bounds{0, 0, 375, 667};
  double scale = 2;

  static Screen main();
  // Changes the screen of the device description.
  static void setMain(const Screen& s);
};

}  // namespace os::ui
