/*
 * Converts between packed integers, text and colours with components from 0 to 1. The byte helper
 * cuts one channel out and component turns it back; the public functions differ only in the shifts
 * they use and in where alpha comes from.
 */
#include "shell/Utils/Category/DWKColorCategory.h"

#include <cstdlib>

namespace {
// For example, byte(0xFF8000, 8) takes 0x80 and gives 128 / 255, about 0.502.
double byte(uint64_t v, int shift) { return static_cast<double>((v >> shift) & 0xFF) / 255.0; }
// Truncates, so 0.5 becomes 127. Components are expected within 0 to 1: the mask keeps
// neighbouring channels intact but wraps instead of clamping, so 1.01 gives 257 and then 1.
uint32_t component(double c) { return static_cast<uint32_t>(c * 255) & 0xFF; }
}  // namespace

os::ui::Color dwk_colorWithRGB(uint32_t rgb) { return dwk_colorWithRGB(rgb, 1); }

os::ui::Color dwk_colorWithRGB(uint32_t rgb, double alpha) {
  return os::ui::Color{byte(rgb, 16), byte(rgb, 8), byte(rgb, 0), alpha};
}

os::ui::Color dwk_colorWithRGBA(uint32_t rgba) {
  return os::ui::Color{byte(rgba, 24), byte(rgba, 16), byte(rgba, 8), byte(rgba, 0)};
}

// Alpha is the top byte, so a plain 0xRRGGBB value passed here comes out fully transparent.
os::ui::Color dwk_colorWithARGB(uint32_t argb) {
  return os::ui::Color{byte(argb, 16), byte(argb, 8), byte(argb, 0), byte(argb, 24)};
}

os::ui::Color dwk_colorWithHexValue(uint64_t value, double alpha) {
  return os::ui::Color{byte(value, 16), byte(value, 8), byte(value, 0), alpha};
}

os::ui::Color dwk_colorWithHexValue(uint64_t value) { return dwk_colorWithHexValue(value, 1); }

os::ui::Color dwk_colorWithHexString(const std::optional<std::string>& text, double alpha) {
  std::string t = text.value_or("0xFF000000");
  // Base 0 lets the prefix decide: "0x336699" is hexadecimal, but "336699" is decimal, which is
  // 0x05233B. The one-argument overload reads that same text as hexadecimal.
  uint64_t value = std::strtoull(t.c_str(), nullptr, 0);
  return dwk_colorWithHexValue(value, alpha);
}

os::ui::Color dwk_colorWithHexString(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  // With empty or blank text i equals the size, which compare accepts; the value then stays 0,
  // giving black.
  if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) i += 2;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) break;
    // Each digit moves the earlier ones up four bits, so the last eight digits win.
    value = (value << 4) | static_cast<uint64_t>(d);
    value &= 0xFFFFFFFFull;  // read as a 32-bit unsigned number
  }
  return dwk_colorWithHexValue(value);
}

uint32_t dwk_rgbValue(const os::ui::Color& c) { return component(c.r) << 16 | component(c.g) << 8 | component(c.b); }

uint32_t dwk_rgbaValue(const os::ui::Color& c) {
  return component(c.r) << 24 | component(c.g) << 16 | component(c.b) << 8 | component(c.a);
}

uint32_t dwk_argbValue(const os::ui::Color& c) {
  return component(c.a) << 24 | component(c.r) << 16 | component(c.g) << 8 | component(c.b);
}
