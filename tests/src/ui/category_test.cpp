// Colour, image, label and bar-button helpers and the HUD window lookup.
#include "os/ui/Button.h"
#include "os/ui/Keyboard.h"
#include "os/ui/TextField.h"
#include "tests/src/ui/WidgetFixture.h"
#include "ui/QZCWindowCategory.h"
#include "ui/QZXBarButtonCategory.h"
#include "ui/QZXColorCategory.h"
#include "ui/QZXImageCategory.h"
#include "ui/QZXLabelCategory.h"

using namespace os::ui;
namespace uit = os::ui::driver;
using widgettest::WidgetTest;

namespace {
// Adds nothing to its base; window_, screen_ and delegate_ used below come from WidgetTest.
class CategoryTest : public WidgetTest {};
}  // namespace

TEST_F(CategoryTest, ColourFromHexTextInAnyAcceptedForm) {
  Color expected = qzx_colorWithRGB(0x1A87F6);
  // White space around the text, one "#" or "0x" prefix and the case of letters must make no
  // difference, so each of these gives the same colour as the number 0x1A87F6.
  for (const char* text : {"1A87F6", "1a87f6", "#1A87F6", "#1a87F6", "0X1A87F6", "0x1a87f6", "  #1A87F6\n", "\t0x1A87F6 "})
    EXPECT_EQ(qzx_colorWithRGBString(text), expected) << text;
  // Exactly six characters have to remain once a single prefix is gone: "#FFF" leaves three,
  // "1A87F6AA" has eight, and "##1A87F6" still has seven because only one "#" is dropped. The
  // answer is then the clear colour, not black.
  for (const char* text : {"#FFF", "", "#1A87F", "1A87F6AA", "##1A87F6"})
    EXPECT_EQ(qzx_colorWithRGBString(text), Color::clear()) << text;
  // A pair that does not start with a hex digit reads as 0.
  EXPECT_EQ(qzx_colorWithRGBString("G0FFFF"), qzx_colorWithRGB(0x00FFFF));
  // Each pair is read up to its first character that is not a hex digit: "FG" gives 0x0F, while
  // "G0" above gives 0 although a digit follows.
  EXPECT_EQ(qzx_colorWithRGBString("FG80FF"), qzx_colorWithRGB(0x0F80FF));
}

TEST_F(CategoryTest, PackedValuesRoundTrip) {
  EXPECT_EQ(qzx_rgbValue(qzx_colorWithRGB(0x1A87F6)), 0x1A87F6u);
  EXPECT_EQ(qzx_rgbaValue(qzx_colorWithRGBA(0x1A87F680)), 0x1A87F680u);
  EXPECT_EQ(qzx_argbValue(qzx_colorWithARGB(0x801A87F6)), 0x801A87F6u);
  // The same colour in two byte orders: 0x80 is the alpha, first in ARGB and last in RGBA. It
  // stands for 128/255, about 0.5, and must come back as exactly 0x80 from the packing helpers.
  EXPECT_EQ(qzx_colorWithARGB(0x801A87F6), qzx_colorWithRGBA(0x1A87F680));
  EXPECT_DOUBLE_EQ(qzx_colorWithRGB(0x000000, 0.15).a, 0.15);
  EXPECT_EQ(qz_separatorLineColor(), qzx_colorWithRGB(0, 0.15));
  EXPECT_EQ(qzx_rgbValue(qz_navigationColor()), 0x0080FFu);
  EXPECT_EQ(qzx_rgbValue(qz_blackeColor()), 0x333333u);
  EXPECT_EQ(qzx_rgbValue(qz_backgroundColor()), 0xF4F4F4u);
  EXPECT_EQ(qz_buttonBlueColor(), qz_blueColor());
}

TEST_F(CategoryTest, OneColourAndFadedImages) {
  auto dot = qzx_imageWithColor(qzx_colorWithRGB(0x0080FF));
  EXPECT_EQ(dot->size(), Size({1, 1}));
  auto bar = qzx_imageWithColor(Color::red(), {30, 4});
  EXPECT_EQ(bar->size(), Size({30, 4}));
  EXPECT_EQ(bar->scale(), 1);
  auto faded = qzx_imageByApplyingAlpha(*bar, 0.5);
  EXPECT_EQ(faded->size(), Size({30, 4}));
  // The source has scale 1, but the faded copy takes the screen's scale. Its size in points must
  // stay 30 by 4 all the same.
  EXPECT_EQ(faded->scale(), Screen::main().scale);
  auto p = faded->pixelAt(3, 3);
  // 255 * 0.5 is 127.5, so the tolerance of 1 admits rounding either way. A red that was not
  // premultiplied would still read 255.
  EXPECT_NEAR(p[0], 128, 1);  // premultiplied red at half alpha
  EXPECT_NEAR(p[3], 128, 1);
}

TEST_F(CategoryTest, LabelFactoriesAndSizes) {
  auto label = qz_commonLabelWithFont(14, qz_darkGreyColor());
  EXPECT_EQ(label->numberOfLines(), 0);
  EXPECT_EQ(label->lineBreakMode(), LineBreakMode::byCharWrapping);
  EXPECT_EQ(label->font().pointSize(), 14);
  EXPECT_EQ(label->textAlignment(), TextAlignment::left);
  auto one = qz_commonOneLineLabelWithFont(14, qz_darkGreyColor());
  EXPECT_EQ(one->numberOfLines(), 1);
  EXPECT_EQ(one->lineBreakMode(), LineBreakMode::byTruncatingMiddle);
  // The width of 100 is what the text has to wrap in. The height of 20 is deliberately too small
  // for it, which shows below that measuring is not limited by the label's present height.
  label->setFrame(Rect(0, 0, 100, 20));
  label->setText("杭州市西湖区文三路 477 号华星科技大厦");
  Size s = sizeWithText(*label);
  EXPECT_LE(s.width, 100);
  EXPECT_GT(s.height, 20);  // wraps within the width
  EXPECT_NEAR(contentSize(*label).height, s.height, 1);
}

TEST_F(CategoryTest, BarButtonFromImages) {
  // With no pictures there is no item at all, so callers have to expect null.
  EXPECT_EQ(customBarButtonItemWithImage(nullptr, nullptr, this, [](Control&) {}), nullptr);
  int taps = 0;
  auto image = Image::withColor(Color::black(), {22, 18});
  auto item = customBarButtonItemWithImage(image, Image::withColor(Color::gray(), {22, 18}), this,
                                           [&](Control&) { ++taps; });
  ASSERT_TRUE(item);
  auto button = std::dynamic_pointer_cast<Button>(item->customView());
  ASSERT_TRUE(button);
  EXPECT_TRUE(button->isExclusiveTouch());
  // The button takes its size from the picture; no frame is passed in.
  EXPECT_EQ(button->frame().size, Size({22, 18}));
  EXPECT_TRUE(button->imageForState(ControlState::highlighted));
  screen_->addSubview(button);
  ASSERT_TRUE(uit::tap(button));
  EXPECT_EQ(taps, 1);
}

TEST_F(CategoryTest, HudWindowSkipsHiddenWindowsAndTheKeyboardsAndFallsBackToTheDelegates) {
  EXPECT_EQ(qz_hudWindow(), window_);
  // A full-screen window in front: it is the HUD window.
  auto front = std::make_shared<Window>();
  // Raised above the normal level so that this window is in front of window_ whatever the order of
  // creation.
  front->setWindowLevel(WindowLevel::alert);
  front->setHidden(false);
  EXPECT_EQ(qz_hudWindow(), front);
  front->setHidden(true);
  EXPECT_EQ(qz_hudWindow(), window_);
  // A smaller window in front does not count.
  auto small = std::make_shared<Window>(Rect(0, 0, 375, 100));
  // As wide as the screen but only 100 points high. It stays visible until near the end of the
  // test, so the keyboard check below has to pass over this window as well.
  small->setHidden(false);
  EXPECT_EQ(qz_hudWindow(), window_);
  // The keyboard's window, full screen and front-most while typing, is skipped.
  auto field = std::make_shared<TextField>(Rect(10, 100, 200, 40));
  screen_->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  auto windows = Application::sharedApplication().windows();
  // The front-most window is last in the list. This and the frame check make sure that the
  // keyboard's window really is a full-screen candidate; otherwise the next check would prove
  // nothing.
  ASSERT_EQ(windows.back()->className(), "UIRemoteKeyboardWindow");
  EXPECT_EQ(windows.back()->frame(), Screen::main().bounds);
  EXPECT_EQ(qz_hudWindow(), window_);
  field->resignFirstResponder();
  // No window qualifies: the application delegate's window.
  window_->setHidden(true);
  small->setHidden(true);
  // window_ is hidden by now and still returned: the fallback takes the delegate's window without
  // looking at its visibility.
  EXPECT_EQ(qz_hudWindow(), window_);
  delegate_->window_ = nullptr;
  EXPECT_EQ(qz_hudWindow(), nullptr);
}
