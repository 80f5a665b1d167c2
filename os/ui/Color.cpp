/*
 * Converts colours between components from 0 to 1 and packed or printed hex, clamping and rounding
 * only on output.
 */
#include "os/ui/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace os::ui {

namespace {
// Clamping keeps a component above 1 from spilling into its neighbour's bits in hex(); 0.5 gives
// 127.5, rounded to 128.
unsigned byte(double v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }
}  // namespace

Color Color::rgb(uint32_t hex, double alpha) {
  return {((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0, alpha};
}

Color Color::rgb255(double red, double green, double blue, double alpha) {
  return {red / 255.0, green / 255.0, blue / 255.0, alpha};
}

uint32_t Color::hex() const { return (byte(r) << 16) | (byte(g) << 8) | byte(b); }

std::string Color::hexString() const {
  char buf[16];
  if (a < 1)
    std::snprintf(buf, sizeof buf, "#%06X%02X", hex(), byte(a));
  else
    std::snprintf(buf, sizeof buf, "#%06X", hex());
  return buf;
}

}  // namespace os::ui
