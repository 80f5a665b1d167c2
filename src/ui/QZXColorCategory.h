#pragma once
// Colours from packed integers and hex text, and back. Each byte of a packed integer divided by 255
// gives a component; reading a component back multiplies by 255 and truncates toward zero.
#include <cstdint>
#include <string>

#include "os/ui/Color.h"

// 0xRRGGBB, alpha 1 (or the given alpha).
os::ui::Color qzx_colorWithRGB(uint32_t rgb);
os::ui::Color qzx_colorWithRGB(uint32_t rgb, double alpha);
// "1A87F6", "#1a87f6", "0X1A87F6" with any surrounding white space: that colour; any other length
// of hex text (after trimming and dropping the prefix) gives the clear colour.
os::ui::Color qzx_colorWithRGBString(const std::string& text);
os::ui::Color qzx_colorWithRGBA(uint32_t rgba);  // 0xRRGGBBAA
os::ui::Color qzx_colorWithARGB(uint32_t argb);  // 0xAARRGGBB
uint32_t qzx_rgbValue(const os::ui::Color& color);
uint32_t qzx_rgbaValue(const os::ui::Color& color);
uint32_t qzx_argbValue(const os::ui::Color& color);

// The module's fixed business colours.
os::ui::Color qz_separatorLineColor();  // 0x000000 at alpha 0.15
os::ui::Color qz_buttonBlueColor();     // 0x1A87F6
os::ui::Color qz_whiteColor();          // 0xFFFFFF
os::ui::Color qz_blueColor();           // 0x1A87F6
os::ui::Color qz_backgroundColor();     // 0xF4F4F4
os::ui::Color qz_greyColor();           // 0xA5A5A5
os::ui::Color qz_navigationColor();     // 0x0080FF
os::ui::Color qz_blackeColor();         // 0x333333
os::ui::Color qz_darkGreyColor();       // 0x666666
