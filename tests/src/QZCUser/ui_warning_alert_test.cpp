/*
 * Checks the geometry of a QZWarningAlertView with one and with two buttons, and how the
 * two-button alert goes on and off the screen. Each test builds an alert through
 * initAlertWithTitle, reads the frames it already has at that point, and writes a picture. The
 * second test then shows the alert in a root view and taps a button; since the clock is manual,
 * the 0.3 s waits pass only when the test advances the main run loop.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>

#include "os/foundation/RunLoop.h"
#include "os/ui/Screen.h"
#include "os/ui/Snapshot.h"
#include "os/ui/Testing.h"
#include "tests/support/TestSupport.h"
#include "ui/QZWarningAlertView.h"

using namespace os::ui;
namespace uit = os::ui::driver;

namespace {
class WarningAlertTest : public ::testing::Test {
 protected:
  void SetUp() override { os::useManualClock(); }
  // Writes the alert's picture where a person can look at it (build/screens).
  static void keepSnapshot(const View& v, const std::string& name) {
    testsupport::writeScreen(std::filesystem::path(name).replace_extension().string(), snapshot(v));
  }
};
}  // namespace

TEST_F(WarningAlertTest, OneButtonAlertGrowsDownAndCentresItsBox) {
  auto alert = QZWarningAlertView::initAlertWithTitle(std::string("发现新版本"), std::string("修复了若干问题"),
                                                      std::nullopt, std::string("立即升级"), std::nullopt, nullptr,
                                                      nullptr);
  Rect screen = Screen::main().bounds;
  EXPECT_EQ(alert->frame(), screen);
  Rect box = alert->boxView()->frame();
  // The box leaves 80 points of the screen's width and the button 30 of the box's, so a 375-point
  // screen gives a 295-point box and a 265-point button.
  EXPECT_DOUBLE_EQ(box.size.width, screen.size.width - 80);
  Rect button = alert->cancelButton()->frame();
  EXPECT_DOUBLE_EQ(button.size.width, box.size.width - 30);
  EXPECT_DOUBLE_EQ(button.origin.y, alert->contentLabel()->frame().maxY() + 15);
  EXPECT_DOUBLE_EQ(box.size.height, button.maxY() + 15);
  EXPECT_DOUBLE_EQ(box.origin.y, (screen.size.height - box.size.height) / 2);
  keepSnapshot(*alert, "warning_one_button.png");
}

TEST_F(WarningAlertTest, TwoButtonsShareARowAndOnlyThePressedBlockRuns) {
  int cancels = 0, confirms = 0;
  auto alert = QZWarningAlertView::initAlertWithTitle(std::string(""), std::string("确定要取消吗?"), std::nullopt,
                                                      std::string("暂不"), std::string("确定"), [&] { ++cancels; },
                                                      [&] { ++confirms; });
  EXPECT_EQ(alert->titleLabel(), nullptr);  // "" is no title
  EXPECT_DOUBLE_EQ(alert->contentLabel()->frame().origin.y, 15);
  // The 45 is three 15-point gaps: before, between and after the buttons. A 295-point box leaves
  // 250, so 125 for each.
  double half = (alert->boxView()->frame().size.width - 45) / 2;
  EXPECT_DOUBLE_EQ(alert->cancelButton()->frame().size.width, half);
  EXPECT_DOUBLE_EQ(alert->confirmButton()->frame().size.width, half);
  EXPECT_DOUBLE_EQ(alert->confirmButton()->frame().origin.x, alert->cancelButton()->frame().maxX() + 15);
  EXPECT_EQ(alert->cancelButton()->layer().borderWidth(), 1);

  auto root = std::make_shared<View>(Screen::main().bounds);
  alert->showInView(root);
  EXPECT_EQ(alert->superview(), nullptr);  // nothing for 0.3 s
  os::RunLoop::main().advance(0.3);
  EXPECT_EQ(alert->superview(), root);
  keepSnapshot(*root, "warning_two_buttons.png");
  ASSERT_TRUE(uit::tap(alert->confirmButton()));
  EXPECT_EQ(confirms, 1);
  EXPECT_EQ(cancels, 0);
  // The pressed block has run by the time tap returns, but the alert's removal is checked only
  // after another 0.3 s.
  os::RunLoop::main().advance(0.3);
  EXPECT_EQ(alert->superview(), nullptr);
}
