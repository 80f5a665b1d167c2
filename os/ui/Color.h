#pragma once
// Colours: red, green, blue and alpha components from 0 to 1 (not premultiplied), sRGB.
#include <cstdint>
#include <string>

namespace os::ui {

struct Color {
  double r = 0, g = 0, b = 0, a = 1;

  // From 0xRRGGBB (the app's usual form), with an alpha from 0 to 1.
  static Color rgb(uint32_t hex, double alpha = 1);
  // From components 0..255 and alpha 0..1 (the other usual form, "RGB (239, 243, 246)").
  static Color rgb255(double red, double green, double blue, double alpha = 1);
  static Color white(double w, double alpha = 1) { return {w, w, w, alpha}; }

  static Color clear() { return {0, 0, 0, 0}; }
  static Color black() { return {0, 0, 0, 1}; }
  static Color white() { return {1, 1, 1, 1}; }
  static Color gray() { return {0.5, 0.5, 0.5, 1}; }
  static Color lightGray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
  static Color darkGray() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
  static Color red() { return {1, 0, 0, 1}; }
  static Color green() { return {0, 1, 0, 1}; }
  static Color blue() { return {0, 0, 1, 1}; }
  static Color orange() { return {1, 0.5, 0, 1}; }
  // The default tint of controls.
  static Color systemBlue() { return rgb(0x007AFF); }

  Color withAlpha(double alpha) const { return {r, g, b, alpha}; }
  // 0xRRGGBB of the rounded components (alpha left out).
  uint32_t hex() const;
  // "#RRGGBB" or "#RRGGBBAA" when alpha is below 1.
  std::string hexString() const;

  bool operator==(const Color&) const = default;
};

}  // namespace os::ui
