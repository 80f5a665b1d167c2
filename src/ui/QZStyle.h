#pragma once
// The module's named colours and fonts.
#include "os/ui/Color.h"
#include "os/ui/Font.h"

class QZStyle {
 public:
  static os::ui::Color textColorForAddress();  // 0x333333
  static os::ui::Color textColorGoodsType();   // 0x8D9599
  static os::ui::Color textColorService();     // 0x2B3B53
  static os::ui::Color textColorAddedPrice();  // 0xFFFFFF
  static os::ui::Color textColor5();           // 0x333333
  static os::ui::Color textColor6();           // 0x333333
  static os::ui::Color textColor7();           // 0x333333
  static os::ui::Color backgroundColor1();     // 0xFF9940
  static os::ui::Color backgroundColor2();     // 0xE0E0E0
  static os::ui::Color backgroundColor3();     // 0xFF7A05
  static os::ui::Color backgroundColor4();     // 0xFFFAE5
  static os::ui::Color backgroundColor5();     // 0xFF9940
  static os::ui::Color backgroundColor6();     // 0xFF9940
  static os::ui::Color backgroundColor7();     // 0xF2F2F2
  static os::ui::Font font18();
  static os::ui::Font font16();
  static os::ui::Font font15();
  static os::ui::Font font14();  // 15 points, as the screens were laid out with
  static os::ui::Font font12();  // 15 points, as the screens were laid out with
  // "PingFangSC-Light" of the size from system version 9.0 on; the system font before.
  static os::ui::Font systemLightFontOfSize(double size);
};
