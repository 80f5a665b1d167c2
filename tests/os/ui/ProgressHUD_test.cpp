// The progress HUD: modes and layout, show and hide on the clock, grace and minimum show times, the
// spinner, key-frame animations, the keyboard's window and objects kept with views.
#include <gtest/gtest.h>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/ActivityIndicatorView.h"
#include "os/ui/Application.h"
#include "os/ui/ImageView.h"
#include "os/ui/Keyboard.h"
#include "os/ui/Label.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/Screen.h"
#include "os/ui/Testing.h"
#include "os/ui/TextField.h"
#include "tests/support/ui/Screens.h"

using namespace os::ui;
namespace uit = os::ui::driver;

namespace {
// Time stands still here until a test moves it: the manual clock takes the place of the real one,
// so delays, fades and grace times are checked to a hundredth of a second without waiting. The
// host is 320 by 480, which puts its centre at (160, 240).
class ProgressHUDTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    uit::reset();
    host = std::make_shared<View>(Rect(0, 0, 320, 480));
    host->setBackgroundColor(Color::rgb(0xF4F4F4));
  }
  // The driver and the main run loop outlive a test, so both are reset; a delayed hide still
  // waiting would otherwise carry over into the next test.
  void TearDown() override {
    uit::reset();
    os::RunLoop::main().reset();
  }
  static void advance(double s) { os::RunLoop::main().advance(s); }
  ViewRef host;
};
}  // namespace

TEST_F(ProgressHUDTest, ShowsAtOnceAndHidesAfterItsDelayWithCompletion) {
  int completions = 0;
  auto hud = ProgressHUD::showHUDAddedTo(host, true);
  hud->setLabelText("加载中");
  hud->setCompletionBlock([&] { ++completions; });
  EXPECT_EQ(ProgressHUD::HUDForView(*host), hud);
  // An animated show sets the final alpha at once and leaves the fade to the animation, so 1 is
  // read before time has moved.
  EXPECT_EQ(hud->alpha(), 1);
  EXPECT_EQ(hud->frame(), host->bounds());
  auto spinner = std::dynamic_pointer_cast<ActivityIndicatorView>(hud->indicator());
  ASSERT_TRUE(spinner);
  EXPECT_TRUE(spinner->isAnimating());
  EXPECT_EQ(spinner->style(), ActivityIndicatorViewStyle::whiteLarge);
  hud->layoutIfNeeded();
  testsupport::saveScreen(*host, "progress_hud_spinner");
  hud->hide(true, 2);
  // 1.9 s is short of the 2 s delay, so nothing has changed. The next 0.1 s starts the fade, and
  // completion and removal wait for kAnimationDuration more.
  advance(1.9);
  EXPECT_EQ(hud->superview(), host);
  EXPECT_EQ(completions, 0);
  advance(0.1);
  EXPECT_TRUE(hud->isAnimating());  // fading
  advance(ProgressHUD::kAnimationDuration);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(hud->alpha(), 0);
  EXPECT_EQ(hud->superview(), nullptr);  // showHUDAddedTo removes on hide
  EXPECT_EQ(ProgressHUD::HUDForView(*host), nullptr);
}

TEST_F(ProgressHUDTest, ShowingAgainCancelsTheEarlierDelayedHide) {
  auto hud = ProgressHUD::withView(*host);
  host->addSubview(hud);
  hud->show(false);
  hud->hide(true, 1);
  // The second show comes at 0.5 s, ahead of the hide due at 1 s. At 5.5 s that hide would long
  // have run, so alpha 1 means show() dropped it.
  advance(0.5);
  hud->show(true);
  advance(5);
  EXPECT_EQ(hud->alpha(), 1);
  // RunLoop::cancelPerforms with the HUD as target drops a pending hide too.
  hud->hide(true, 1);
  os::RunLoop::main().cancelPerforms(hud.get());
  advance(5);
  EXPECT_EQ(hud->alpha(), 1);
  EXPECT_EQ(hud->superview(), host);  // not removed: removeFromSuperViewOnHide is off
  hud->hide(false);
  EXPECT_EQ(hud->alpha(), 0);
  EXPECT_EQ(hud->superview(), host);
}

TEST_F(ProgressHUDTest, GraceTimeShowsOnlyWhenStillWanted) {
  auto hud = ProgressHUD::withView(*host);
  host->addSubview(hud);
  hud->setGraceTime(0.5);
  int completions = 0;
  hud->setCompletionBlock([&] { ++completions; });
  hud->show(true);
  EXPECT_EQ(hud->alpha(), 0);
  // At 0.3 s the 0.5 s of grace are not over, so the hide also calls off the pending appearance.
  // The completion block still runs once, since the work did end.
  advance(0.3);
  hud->hide(true);  // quick work: it never appears
  advance(1);
  EXPECT_EQ(hud->alpha(), 0);
  EXPECT_EQ(completions, 1);
  hud->show(true);
  advance(0.5);
  EXPECT_EQ(hud->alpha(), 1);
}

TEST_F(ProgressHUDTest, MinimumShowTimeHoldsAnEarlyHide) {
  auto hud = ProgressHUD::withView(*host);
  host->addSubview(hud);
  hud->setMinShowTime(1);
  hud->show(false);
  // The hide is asked for at 0.2 s, which leaves 0.8 s of the minimum. At 0.99 s the HUD is still
  // up and at 1.01 s it is gone; checking on both sides of the full second keeps rounding in the
  // added times from deciding the result.
  advance(0.2);
  hud->hide(false);
  EXPECT_EQ(hud->alpha(), 1);
  advance(0.79);
  EXPECT_EQ(hud->alpha(), 1);
  advance(0.02);
  EXPECT_EQ(hud->alpha(), 0);
  // Shown long enough already: hides at once.
  hud->show(false);
  advance(2);
  hud->hide(false);
  EXPECT_EQ(hud->alpha(), 0);
}

TEST_F(ProgressHUDTest, BoxLayoutFollowsModeMarginOffsetSquareAndMinimumSize) {
  auto hud = ProgressHUD::withView(*host);
  host->addSubview(hud);
  hud->setMode(ProgressHUDMode::text);
  hud->setLabelText("已提交");
  hud->show(false);
  hud->layoutIfNeeded();
  // The label's own size is the base of the sums below, so they hold whatever font is used: with
  // the default margin of 20 on both sides the box is 40 larger each way.
  Size label = hud->label()->frame().size;
  EXPECT_EQ(hud->indicator(), nullptr);
  EXPECT_DOUBLE_EQ(hud->boxFrame().width(), label.width + 40);
  EXPECT_DOUBLE_EQ(hud->boxFrame().height(), label.height + 40);
  EXPECT_NEAR(hud->boxFrame().center().x, 160, 0.5);
  EXPECT_NEAR(hud->boxFrame().center().y, 240, 0.5);

  hud->setMargin(10);
  // Offsets count from the host's centre: 240 - 100 gives 140 and 160 + 20 gives 180. The smaller
  // margin now adds 2 * 10 to the height.
  hud->setYOffset(-100);
  hud->setXOffset(20);
  hud->layoutIfNeeded();
  EXPECT_DOUBLE_EQ(hud->boxFrame().height(), label.height + 20);
  EXPECT_NEAR(hud->boxFrame().center().y, 140, 0.5);
  EXPECT_NEAR(hud->boxFrame().center().x, 180, 0.5);

  hud->setSquare(true);
  hud->layoutIfNeeded();
  EXPECT_DOUBLE_EQ(hud->boxFrame().width(), hud->boxFrame().height());
  hud->setMinSize({150, 150});
  hud->layoutIfNeeded();
  EXPECT_EQ(hud->boxFrame().size, Size({150, 150}));

  // Custom view mode with a detail text: view, title, detail stacked with 4 points between.
  hud->setMinSize({});
  // Square and minimum size would stretch the box beyond its content, so they are undone before
  // the stacked layout is measured.
  hud->setSquare(false);
  hud->setXOffset(0);
  hud->setYOffset(0);
  hud->setMargin(20);
  auto icon = std::make_shared<ImageView>(Image::withColor(Color::white(), {30, 30}));
  hud->setCustomView(icon);
  hud->setMode(ProgressHUDMode::customView);
  hud->setDetailsLabelText("网络不给力，请稍后再试一次，或者检查网络设置");
  hud->setDimBackground(true);
  hud->layoutIfNeeded();
  EXPECT_EQ(hud->indicator(), icon);
  EXPECT_DOUBLE_EQ(hud->label()->frame().y(), icon->frame().maxY() + ProgressHUD::kPadding);
  EXPECT_DOUBLE_EQ(hud->detailsLabel()->frame().y(), hud->label()->frame().maxY() + ProgressHUD::kPadding);
  // The 80 points are four margins of 20; the long detail text has to wrap within the remaining
  // 240.
  EXPECT_LE(hud->detailsLabel()->frame().width(), 320 - 80);
  EXPECT_DOUBLE_EQ(hud->boxFrame().y() + 20, icon->frame().y());
  testsupport::saveScreen(*host, "progress_hud_custom_dimmed");
}

TEST_F(ProgressHUDTest, DeterminateModesDrawTheirProgress) {
  auto hud = ProgressHUD::showHUDAddedTo(host, false);
  hud->setMode(ProgressHUDMode::determinate);
  hud->setProgress(0.4);
  hud->setLabelText("上传中");
  hud->layoutIfNeeded();
  ASSERT_TRUE(hud->indicator());
  EXPECT_EQ(hud->indicator()->frame().size, Size({37, 37}));
  testsupport::saveScreen(*host, "progress_hud_determinate");
  hud->setMode(ProgressHUDMode::determinateHorizontalBar);
  hud->setProgress(2);
  EXPECT_EQ(hud->progress(), 1);
  hud->layoutIfNeeded();
  EXPECT_EQ(hud->indicator()->frame().size, Size({120, 20}));
  // The result tells whether a HUD was found. The first call hides and removes it without
  // animation, so the second finds none.
  EXPECT_TRUE(ProgressHUD::hideHUDForView(*host, false));
  EXPECT_EQ(hud->superview(), nullptr);
  EXPECT_FALSE(ProgressHUD::hideHUDForView(*host, false));
}

TEST_F(ProgressHUDTest, ZoomScalesInAndADestroyedHUDRunsNothingLater) {
  auto hud = ProgressHUD::withView(*host);
  host->addSubview(hud);
  hud->setAnimationType(ProgressHUDAnimation::zoom);
  hud->show(true);
  EXPECT_TRUE(hud->transform().isIdentity());  // the end state
  EXPECT_TRUE(hud->isAnimating());
  int completions = 0;
  hud->setCompletionBlock([&] { ++completions; });
  hud->hide(true, 1);
  std::weak_ptr<ProgressHUD> weak = hud;
  // The host and the local variable hold the HUD, and both let go here. That it expires at once
  // shows that neither the running zoom nor the hide due in 1 s owns it, and that hide must then
  // do nothing.
  hud->removeFromSuperview();
  hud.reset();
  EXPECT_TRUE(weak.expired());
  advance(5);
  EXPECT_EQ(completions, 0);
}

TEST_F(ProgressHUDTest, ActivityIndicatorHidesWhenStopped) {
  ActivityIndicatorView spinner(ActivityIndicatorViewStyle::gray);
  EXPECT_TRUE(spinner.isHidden());
  EXPECT_EQ(spinner.frame().size, Size({20, 20}));
  spinner.startAnimating();
  EXPECT_FALSE(spinner.isHidden());
  EXPECT_TRUE(spinner.layer().animationForKey("spin"));
  spinner.stopAnimating();
  EXPECT_TRUE(spinner.isHidden());
  EXPECT_FALSE(spinner.layer().animationForKey("spin"));
  // The flag acts on a spinner that is already stopped, so it shows again without being started.
  spinner.setHidesWhenStopped(false);
  EXPECT_FALSE(spinner.isHidden());
}

TEST_F(ProgressHUDTest, KeyFrameAnimationValuesOnTheClock) {
  std::vector<os::Value> values;
  // The braces hold ints; the double loop variable converts them, so that each Value holds the
  // double that get<double>() reads below.
  for (double v : {0, 4, -4, 0}) values.emplace_back(v);
  auto shake = Animation::keyframe("transform.translation.x", values, {0, 0.25, 0.75, 1}, 1.0);
  EXPECT_EQ(shake.valueAt(-0.1), nullptr);
  // 0.125 lies halfway between the keys at 0 and 0.25, so 0 to 4 gives 2; 0.5 lies halfway between
  // 0.25 and 0.75, so 4 to -4 gives 0. Both ends belong to the animation, times outside give null.
  EXPECT_DOUBLE_EQ(shake.valueAt(0.125).get<double>(), 2);
  EXPECT_DOUBLE_EQ(shake.valueAt(0.5).get<double>(), 0);
  EXPECT_DOUBLE_EQ(shake.valueAt(0.75).get<double>(), -4);
  EXPECT_DOUBLE_EQ(shake.valueAt(1.0).get<double>(), 0);
  EXPECT_EQ(shake.valueAt(1.1), nullptr);
  // Equal key times jump; evenly spread values without key times.
  auto jump = Animation::keyframe("x", {os::Value(0.0), os::Value(1.0), os::Value(5.0)}, {0, 0.5, 0.5}, 1.0);
  // Halfway to the key at 0.5 the value is 0.5. From there on the later of the two equal keys
  // wins, and its 5 holds to the end.
  EXPECT_DOUBLE_EQ(jump.valueAt(0.25).get<double>(), 0.5);
  EXPECT_DOUBLE_EQ(jump.valueAt(0.75).get<double>(), 5);
  // Three values over 2 s fall at 0, 1 and 2 s. valueAt takes seconds, not a fraction of the
  // duration: 0.5 s is halfway from 0 to 10.
  auto even = Animation::keyframe("x", {os::Value(0.0), os::Value(10.0), os::Value(0.0)}, {}, 2.0);
  EXPECT_DOUBLE_EQ(even.valueAt(0.5).get<double>(), 5);

  // On a layer: what it shows now.
  host->layer().addAnimation(shake, "shake");
  advance(0.125);
  EXPECT_DOUBLE_EQ(host->layer().presentationValue("transform.translation.x").get<double>(), 2);
  // That makes 1.125 s since the animation was added, past its 1 s.
  advance(1);
  EXPECT_EQ(host->layer().presentationValue("transform.translation.x"), nullptr);
}

TEST_F(ProgressHUDTest, TheKeyboardLivesInAWindowOfItsOwnWhileUp) {
  auto root = std::make_shared<ViewController>();
  auto window = uit::show(root);
  auto field = std::make_shared<TextField>(Rect(10, 10, 200, 40));
  root->view()->addSubview(field);
  EXPECT_EQ(Application::sharedApplication().windows().size(), 1u);
  ASSERT_TRUE(field->becomeFirstResponder());
  auto windows = Application::sharedApplication().windows();
  ASSERT_EQ(windows.size(), 2u);
  auto keyboard = std::dynamic_pointer_cast<KeyboardWindow>(windows.back());
  ASSERT_TRUE(keyboard);
  EXPECT_EQ(keyboard, Keyboard::shared().window());
  EXPECT_EQ(keyboard->className(), "UIRemoteKeyboardWindow");
  EXPECT_DOUBLE_EQ(keyboard->windowLevel(), WindowLevel::keyboard);
  EXPECT_EQ(keyboard->frame(), Screen::main().bounds);
  EXPECT_EQ(keyboard->keyArea()->frame(), Keyboard::shared().frame());
  EXPECT_EQ(Application::sharedApplication().keyWindow(), window);  // never the key window
  // Only the key area takes touches.
  EXPECT_FALSE(keyboard->pointInside({100, 100}));
  // Ten points above the bottom edge lies within the keys, while (100, 100) above is in the part
  // that lets touches through.
  EXPECT_TRUE(keyboard->pointInside({100, Screen::main().bounds.height() - 10}));
  field->resignFirstResponder();
  EXPECT_EQ(Application::sharedApplication().windows().size(), 1u);
  EXPECT_EQ(Keyboard::shared().window(), nullptr);
}

TEST_F(ProgressHUDTest, ObjectsKeptWithAViewLiveAsLongAsTheView) {
  // The address is the key, not the content: both hold 0 and still name two separate objects.
  // Being static, they keep their addresses while the view uses them.
  static const char keyA = 0, keyB = 0;
  auto kept = std::make_shared<View>();
  std::weak_ptr<View> weak = kept;
  {
    auto view = std::make_shared<View>();
    view->setAssociatedObject(&keyA, kept);
    view->setAssociatedObject(&keyB, std::make_shared<Label>());
    // From here the view is the sole owner of the kept object, which must therefore live on until
    // the inner block ends.
    kept.reset();
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(view->associatedObject(&keyA), weak.lock());
    EXPECT_TRUE(std::dynamic_pointer_cast<Label>(view->associatedObject(&keyB)));
    view->setAssociatedObject(&keyB, nullptr);
    EXPECT_EQ(view->associatedObject(&keyB), nullptr);
  }
  EXPECT_TRUE(weak.expired());
}
