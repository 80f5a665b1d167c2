#pragma once
// Colours from packed integers and hexadecimal text, and back (UIColor(HexString)). Any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "os/ui/Color.h"

os::ui::Color dwk_colorWithRGB(uint32_t rgb);                      // 0xRRGGBB, alpha 1
os::ui::Color dwk_colorWithRGB(uint32_t rgb, double alpha);        // 0xRRGGBB
os::ui::Color dwk_colorWithRGBA(uint32_t rgba);                    // 0xRRGGBBAA
os::ui::Color dwk_colorWithARGB(uint32_t argb);                    // 0xAARRGGBB
os::ui::Color dwk_colorWithHexValue(uint64_t value, double alpha); // low 24 bits 0xRRGGBB
os::ui::Color dwk_colorWithHexValue(uint64_t value);
// The text read as an unsigned number in C notation ("0x" hexadecimal, leading "0" octal, else
// decimal; reading stops at the first character that does not fit); absent text reads as
// "0xFF000000" (black).
os::ui::Color dwk_colorWithHexString(const std::optional<std::string>& text, double alpha);
// The text read as hexadecimal (optional "0x"; reading stops at the first non-hex character, so a
// leading "#" gives black).
os::ui::Color dwk_colorWithHexString(const std::string& text);
// Components times 255, truncated, packed.
uint32_t dwk_rgbValue(const os::ui::Color& color);
uint32_t dwk_rgbaValue(const os::ui::Color& color);
uint32_t dwk_argbValue(const os::ui::Color& color);
