/*
 * Maps each named style to a constant passed to the colour or font factory at every call, with no
 * state kept here; only the light font also depends on the system version.
 */
#include "ui/QZStyle.h"

#include "base/QZXDeviceCategory.h"
#include "ui/QZXColorCategory.h"

using os::ui::Color;
using os::ui::Font;

Color QZStyle::textColorForAddress() { return qzx_colorWithRGB(0x333333); }
Color QZStyle::textColorGoodsType() { return qzx_colorWithRGB(0x8D9599); }
Color QZStyle::textColorService() { return qzx_colorWithRGB(0x2B3B53); }
Color QZStyle::textColorAddedPrice() { return qzx_colorWithRGB(0xFFFFFF); }
// The next three repeat the address colour as separate literals, so changing one leaves the others
// as they are.
Color QZStyle::textColor5() { return qzx_colorWithRGB(0x333333); }
Color QZStyle::textColor6() { return qzx_colorWithRGB(0x333333); }
Color QZStyle::textColor7() { return qzx_colorWithRGB(0x333333); }
Color QZStyle::backgroundColor1() { return qzx_colorWithRGB(0xFF9940); }
Color QZStyle::backgroundColor2() { return qzx_colorWithRGB(0xE0E0E0); }
Color QZStyle::backgroundColor3() { return qzx_colorWithRGB(0xFF7A05); }
Color QZStyle::backgroundColor4() { return qzx_colorWithRGB(0xFFFAE5); }
Color QZStyle::backgroundColor5() { return qzx_colorWithRGB(0xFF9940); }
Color QZStyle::backgroundColor6() { return qzx_colorWithRGB(0xFF9940); }
Color QZStyle::backgroundColor7() { return qzx_colorWithRGB(0xF2F2F2); }
Font QZStyle::font18() { return Font::systemFont(18); }
Font QZStyle::font16() { return Font::systemFont(16); }
Font QZStyle::font15() { return Font::systemFont(15); }
Font QZStyle::font14() { return Font::systemFont(15); }
Font QZStyle::font12() { return Font::systemFont(15); }

Font QZStyle::systemLightFontOfSize(double size) {
  // Version 9 itself takes this branch, while 8 goes straight to the system font. The named lookup
  // can come back empty, and value_or then gives the system font at the same size, so callers
  // needn't handle a missing font.
  if (qz_systemMajorVersion() >= 9) return Font::named("PingFangSC-Light", size).value_or(Font::systemFont(size));
  return Font::systemFont(size);
}
