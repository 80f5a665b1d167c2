/*
 * Converts between packed integers, hex text and colours whose components run from 0 to 1. The
 * integer forms share two helpers, one that cuts a byte out and one that turns a component back
 * into a byte; hex text is normalised first and then read pair by pair. The fixed colours are
 * built by the same packed-integer functions.
 */
#include "ui/QZXColorCategory.h"

#include <algorithm>
#include <cctype>

using os::ui::Color;

namespace {
// For 0x1A87F6 and shift 16 this takes 0x1A, which is 26, and gives 26 / 255, about 0.102.
double byte(uint32_t v, int shift) { return double((v >> shift) & 0xFF) / 255.0; }
// Clamping keeps an out-of-range component from spilling into its neighbour's bits when the values
// are packed; 0.5 becomes 127, not 128.
uint32_t component(double c) { return uint32_t(std::clamp(c, 0.0, 1.0) * 255.0); }  // truncated

// Knows upper-case digits only, so text must be upper-cased before it is scanned.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A hexadecimal scan of two characters: the digits up to the first that is not one; none gives 0.
unsigned scanHexPair(const std::string& s, size_t at) {
  unsigned v = 0;
  for (size_t i = at; i < at + 2; ++i) {
    int d = hexDigit(s[i]);
    if (d < 0) break;
    v = v * 16 + unsigned(d);
  }
  return v;
}
}  // namespace

Color qzx_colorWithRGB(uint32_t rgb) { return qzx_colorWithRGB(rgb, 1.0); }

Color qzx_colorWithRGB(uint32_t rgb, double alpha) { return {byte(rgb, 16), byte(rgb, 8), byte(rgb, 0), alpha}; }

Color qzx_colorWithRGBString(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  std::string s = text.substr(b, e - b);
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  // Tested after upper-casing, so "0x" matches too; one prefix at most is dropped.
  if (s.rfind("0X", 0) == 0) s = s.substr(2);
  else if (s.rfind("#", 0) == 0) s = s.substr(1);
  // Length is the one check: a character that is no hex digit merely ends its own pair, so
  // "1G0000" gives red 1 / 255 and not the clear colour.
  if (s.size() != 6) return Color::clear();
  return {scanHexPair(s, 0) / 255.0, scanHexPair(s, 2) / 255.0, scanHexPair(s, 4) / 255.0, 1.0};
}

Color qzx_colorWithRGBA(uint32_t rgba) { return {byte(rgba, 24), byte(rgba, 16), byte(rgba, 8), byte(rgba, 0)}; }

Color qzx_colorWithARGB(uint32_t argb) { return {byte(argb, 16), byte(argb, 8), byte(argb, 0), byte(argb, 24)}; }

uint32_t qzx_rgbValue(const Color& c) { return component(c.r) << 16 | component(c.g) << 8 | component(c.b); }

uint32_t qzx_rgbaValue(const Color& c) {
  return component(c.r) << 24 | component(c.g) << 16 | component(c.b) << 8 | component(c.a);
}

uint32_t qzx_argbValue(const Color& c) {
  return component(c.a) << 24 | component(c.r) << 16 | component(c.g) << 8 | component(c.b);
}

Color qz_separatorLineColor() { return qzx_colorWithRGB(0x000000, 0.15); }
Color qz_buttonBlueColor() { return qzx_colorWithRGB(0x1A87F6); }
Color qz_whiteColor() { return qzx_colorWithRGB(0xFFFFFF); }
Color qz_blueColor() { return qzx_colorWithRGB(0x1A87F6); }
Color qz_backgroundColor() { return qzx_colorWithRGB(0xF4F4F4); }
Color qz_greyColor() { return qzx_colorWithRGB(0xA5A5A5); }
Color qz_navigationColor() { return qzx_colorWithRGB(0x0080FF); }
Color qz_blackeColor() { return qzx_colorWithRGB(0x333333); }
Color qz_darkGreyColor() { return qzx_colorWithRGB(0x666666); }
