/*
 * Reads the screen's size and scale from the device description and writes them back into it.
 */
#include "os/ui/Screen.h"

#include "os/foundation/Device.h"

namespace os::ui {

Screen Screen::main() {
  os::DeviceInfo d = os::deviceDescription();
  return Screen{Rect(0, 0, d.screenWidth, d.screenHeight), d.scale};
}

void Screen::setMain(const Screen& s) {
  // Starting from the current description keeps its other fields unchanged.
  os::DeviceInfo d = os::deviceDescription();
  d.screenWidth = s.bounds.width();
  d.screenHeight = s.bounds.height();
  d.scale = s.scale;
  os::setDevice(d);
}

}  // namespace os::ui
