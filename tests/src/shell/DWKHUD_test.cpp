// The shell's HUD category (dwk_) beside the module's (qz_), and the shell's HUD window lookup.
#include "os/ui/Image.h"
#include "os/ui/ImageView.h"
#include "shell/Utils/Category/DWKApplicationWindow.h"
#include "shell/Utils/Category/DWKHUD.h"
#include "tests/src/ui/WidgetFixture.h"
#include "ui/QZCWindowCategory.h"

using namespace os::ui;
using widgettest::WidgetTest;

namespace {
// Shell HUD feedback is reached through a free function and shared by the tests, so it is reset
// before and after each one; an icon or a config block set in one test must not reach the next.
class HUDTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    dwk_HUDFeedback().reset();
  }
  void TearDown() override {
    dwk_HUDFeedback().reset();
    WidgetTest::TearDown();
  }
};
}  // namespace

TEST_F(HUDTest, ModuleAndShellHUDsOnOneViewAreSeparate) {
  auto icon = Image::withColor(Color::red(), {20, 20});
  // The icon is set on the shell's side only. The nullptr expected from qz_HUDIconforType below
  // shows that the two sides keep separate icons.
  dwk_setHUDIcon(icon, QZHUDIconType::error);
  qz_postLoading(*screen_, "模块");
  dwk_postError(*screen_, "外壳");
  auto module = qz_getExistHUD(*screen_);
  auto shell = getExistHUD(*screen_);
  ASSERT_TRUE(module && shell);
  EXPECT_NE(module, shell);
  EXPECT_EQ(qz_HUDIconforType(QZHUDIconType::error), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<ImageView>(shell->customView())->image(), icon);
  dwk_postMessage(*screen_, "");  // the shell's HUD taken down on purpose
  EXPECT_EQ(shell->superview(), nullptr);
  EXPECT_EQ(module->superview(), screen_);
  EXPECT_EQ(module->alpha(), 1);
  dwk_postLoading(*screen_, "外壳");
  dwk_cleanUp(*screen_, true);  // the shell's load ended
  EXPECT_EQ(shell->superview(), nullptr);
  EXPECT_EQ(module->superview(), screen_);
}

TEST_F(HUDTest, ShellPostsBehaveLikeTheModules) {
  int runs = 0;
  dwk_setLazyConfigBlock([&] { ++runs; });
  dwk_postLoading(*screen_, "登录中");
  // The count is read after the first post only: the block has run once by then.
  EXPECT_EQ(runs, 1);
  auto hud = getExistHUD(*screen_);
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->mode(), ProgressHUDMode::indeterminate);
  dwk_postMessage(*screen_, "");
  EXPECT_EQ(hud->superview(), nullptr);
  dwk_postSuccess(*screen_, "登录成功");
  // A HUD that was taken down is used again: the new post gives the same object, not a second one.
  EXPECT_EQ(dwk_HUD(*screen_), hud);
  testsupport::saveScreen(*window_, "dwk_hud_success");
  // 1.5 seconds of showing plus one fade bring the alpha to 0.
  advance(1.5 + ProgressHUD::kAnimationDuration);
  EXPECT_EQ(hud->alpha(), 0);
  EXPECT_EQ(qz_getExistHUD(*screen_), nullptr);
}

// The shell's HUD queues words as the module's does: two outcomes told together are shown in turn.
TEST_F(HUDTest, ShellWordsToldTogetherAreShownInTurn) {
  dwk_postSuccess(*screen_, "认证资料提交成功");
  dwk_postError(*screen_, "绑定失败");
  auto hud = getExistHUD(*screen_);
  EXPECT_EQ(hud->labelText(), "认证资料提交成功");
  // The words on screen are not counted as waiting, so two posts leave one.
  EXPECT_EQ(dwk_HUDFeedback().waitingWords(*screen_), 1u);
  // The first words stay 1.5 seconds and fade out, then the second fade in, hence two animation
  // lengths.
  advance(1.5 + 2 * ProgressHUD::kAnimationDuration);
  EXPECT_EQ(hud->detailsLabelText(), "绑定失败");
  EXPECT_EQ(hud->alpha(), 1);
  testsupport::saveScreen(*window_, "dwk_hud_queue_second");
}

TEST_F(HUDTest, ShellHudWindowIsTheModulesLookup) {
  auto front = std::make_shared<Window>();
  front->setWindowLevel(WindowLevel::alert);
  front->setHidden(false);
  EXPECT_EQ(dwk_hudWindow(), front);
  // With the alert window hidden, the lookup falls back to the fixture's window.
  front->setHidden(true);
  EXPECT_EQ(dwk_hudWindow(), qz_hudWindow());
  EXPECT_EQ(dwk_hudWindow(), window_);
}
