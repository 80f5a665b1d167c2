// Alert boxes: the growing warning alert and the fixed-proportion common alert.
#include "os/ui/Snapshot.h"
#include "tests/src/ui/WidgetFixture.h"
#include "ui/QZCommonAlertView.h"
#include "ui/QZWarningAlertView.h"
#include "ui/QZXColorCategory.h"

using namespace os::ui;
namespace uit = os::ui::driver;
using widgettest::WidgetTest;

namespace {
// Adds nothing to WidgetTest but a suite name; the shown window, the manual clock and the resets
// come from there.
class AlertTest : public WidgetTest {};
}  // namespace

TEST_F(AlertTest, WarningAlertWithEveryPartMatchesItsReferencePicture) {
  int cancels = 0, confirms = 0;
  auto alert = QZWarningAlertView::initAlertWithTitle(
      std::string("发现新版本"), std::string("修复了若干问题，优化了抢单体验。\n建议立即升级。"),
      std::string("qz_common_hud_success"), std::string("暂不升级"), std::string("立即升级"), [&] { ++cancels; },
      [&] { ++confirms; });
  // The box is measured before the alert is shown, so its size and place must be settled when it
  // is created.
  Rect box = alert->boxView()->frame();
  EXPECT_DOUBLE_EQ(box.width(), 375 - 80);
  EXPECT_DOUBLE_EQ(alert->titleLabel()->frame().y(), 15);
  ASSERT_TRUE(alert->titleImageView());
  // Each part starts 15 points below the one before it, so a change in one height moves everything
  // under it.
  EXPECT_DOUBLE_EQ(alert->titleImageView()->frame().y(), alert->titleLabel()->frame().maxY() + 15);
  EXPECT_DOUBLE_EQ(alert->contentLabel()->frame().y(), alert->titleImageView()->frame().maxY() + 15);
  EXPECT_EQ(alert->cancelButton()->layer().borderColor(), qzx_colorWithRGB(0xA5A5A5));
  EXPECT_EQ(alert->cancelButton()->titleColorForState(ControlState::normal), qzx_colorWithRGB(0x666666));
  EXPECT_EQ(alert->confirmButton()->titleColorForState(ControlState::normal), qzx_colorWithRGB(0xFFFFFF));
  EXPECT_DOUBLE_EQ(alert->confirmButton()->layer().cornerRadius(), 5);
  // The box ends 15 points below the confirm button and is then centred on the 667 point screen,
  // which is how it grows with its contents.
  EXPECT_DOUBLE_EQ(box.height(), alert->confirmButton()->frame().maxY() + 15);
  EXPECT_DOUBLE_EQ(box.y(), (667 - box.height()) / 2);

  alert->showInView(screen_);
  // Gives the appearance time to finish on the manual clock; the picture compared next must show
  // the final state.
  advance(0.3);
  testsupport::saveScreen(*window_, "warning_alert");
  auto d = testsupport::compareWithReference(*window_, "ui/warning_alert.png");
  // Allows a share of less than 0.2 percent, and prints the report when the limit is passed.
  EXPECT_LT(d.share, 0.002) << d.report;

  // The dimmed area takes touches and keeps them from the screen below.
  EXPECT_EQ(uit::tap(window_, Point{5, 5}), alert);
  ASSERT_TRUE(uit::tap(alert->cancelButton()));
  // The block has run before the clock moves, while the removal is checked only after another 0.3
  // seconds.
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(confirms, 0);
  advance(0.3);
  EXPECT_EQ(alert->superview(), nullptr);
}

TEST_F(AlertTest, WarningAlertWithoutBlocksStillGoesAway) {
  auto alert = QZWarningAlertView::initAlertWithTitle(std::nullopt, std::nullopt, std::nullopt,
                                                      std::string("知道了"), std::nullopt, nullptr, nullptr);
  // A part whose argument is absent is not created and takes no room, so the only button given
  // moves up to the top margin of 15.
  EXPECT_EQ(alert->contentLabel(), nullptr);
  EXPECT_DOUBLE_EQ(alert->cancelButton()->frame().y(), 15);
  alert->showInView(screen_);
  advance(0.3);
  // Both blocks are null here, so the tap must skip the call and still dismiss the alert.
  ASSERT_TRUE(uit::tap(alert->cancelButton()));
  advance(0.3);
  EXPECT_EQ(alert->superview(), nullptr);
}

TEST_F(AlertTest, CommonAlertKeepsItsProportionsAndShowsAtOnce) {
  int confirms = 0;
  auto alert = QZCommonAlertView::initAlertWithTitle(std::string("实名认证"),
                                                     std::string("请上传本人手持身份证照片，审核通过后即可接单。"),
                                                     std::string("qz_common_hud_success"), std::string("取消"),
                                                     std::string("去认证"), nullptr, [&] { ++confirms; });
  alert->showInView(screen_);
  EXPECT_EQ(alert->superview(), screen_);  // at once
  // The frames below are read only after a layout pass has placed the box and its parts.
  window_->layoutIfNeeded();
  Rect box = alert->boxView()->frame();
  EXPECT_DOUBLE_EQ(box.x(), 18);
  EXPECT_DOUBLE_EQ(box.width(), 375 - 36);
  // The height is 667 * 0.55 = 366.85, and the parts below are checked as fractions of it with a
  // small tolerance. Sizes fixed in points are compared exactly.
  EXPECT_NEAR(box.height(), 667 * 0.55, 0.01);
  EXPECT_NEAR(box.center().y, 667 / 2.0, 0.01);
  double h = box.height();
  EXPECT_NEAR(alert->titleBackgroundView()->frame().height(), h * 0.45, 0.01);
  EXPECT_NEAR(alert->titleImageView()->frame().y(), h * 0.11, 0.01);
  EXPECT_NEAR(alert->titleLabel()->frame().y(), h * 0.27, 0.01);
  // The text starts at 190.76 and ends 80 points lower at 270.76, clear of the buttons at 0.84 of
  // the height, which is 308.15.
  EXPECT_NEAR(alert->contentLabel()->frame().y(), h * 0.52, 0.01);
  EXPECT_DOUBLE_EQ(alert->contentLabel()->frame().height(), 80);
  Rect cancel = alert->cancelButton()->frame(), confirm = alert->confirmButton()->frame();
  EXPECT_DOUBLE_EQ(cancel.x(), 20);
  // Margins and gap take 3 * 20 of the 339 points, so each button is 139.5 wide and the confirm
  // button starts at 179.5.
  EXPECT_NEAR(confirm.x(), cancel.maxX() + 20, 0.01);
  EXPECT_NEAR(confirm.maxX(), box.width() - 20, 0.01);
  EXPECT_NEAR(cancel.width(), confirm.width(), 0.01);
  EXPECT_NEAR(cancel.y(), h * 0.84, 0.01);
  EXPECT_DOUBLE_EQ(cancel.height(), 32);
  EXPECT_EQ(alert->confirmButton()->layer().borderColor(), qzx_colorWithRGB(0x1A87F6));
  EXPECT_EQ(alert->cancelButton()->layer().borderColor(), qzx_colorWithRGB(0x8A9299));
  testsupport::saveScreen(*window_, "common_alert");
  // The cancel block is null in this alert; confirming runs its own block once and also removes
  // the alert.
  ASSERT_TRUE(uit::tap(alert->confirmButton()));
  EXPECT_EQ(confirms, 1);
  advance(0.3);
  EXPECT_EQ(alert->superview(), nullptr);
}
