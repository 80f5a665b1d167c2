// HUD feedback on any view, both categories (module qz_ and shell dwk_).
#include <cfloat>

#include "os/ui/ActivityIndicatorView.h"
#include "os/ui/Image.h"
#include "os/ui/ImageView.h"
#include "tests/src/ui/WidgetFixture.h"

using namespace os::ui;
using widgettest::WidgetTest;

namespace {
class HUDTest : public WidgetTest {};
}  // namespace

TEST_F(HUDTest, LoadingThenErrorIsTheSameHUDAndGoesByTheErrorsDelay) {
  qz_postLoading(*screen_, "加载中");
  auto hud = qz_getExistHUD(*screen_);
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->mode(), ProgressHUDMode::indeterminate);
  EXPECT_TRUE(std::dynamic_pointer_cast<ActivityIndicatorView>(hud->indicator()));
  EXPECT_EQ(hud->labelText(), "加载中");
  EXPECT_EQ(hud->labelFont().pointSize(), 16);
  EXPECT_EQ(hud->detailsLabelFont().pointSize(), 16);
  EXPECT_EQ(screen_->subviews().back(), hud);
  testsupport::saveScreen(*window_, "hud_loading");

  advance(5);
  qz_postError(*screen_, "网络不给力，请稍后再试");
  EXPECT_EQ(qz_getExistHUD(*screen_), hud);  // reused
  EXPECT_EQ(hud->mode(), ProgressHUDMode::customView);
  EXPECT_EQ(hud->labelText(), "");  // the error goes on the detail line
  EXPECT_EQ(hud->detailsLabelText(), "网络不给力，请稍后再试");
  testsupport::saveScreen(*window_, "hud_error");
  advance(1.4);
  EXPECT_EQ(hud->alpha(), 1);
  advance(0.1 + ProgressHUD::kAnimationDuration);
  EXPECT_EQ(hud->alpha(), 0);             // faded out 1.5 s after the error, not at the loading's 20 s
  EXPECT_EQ(hud->superview(), screen_);  // still a transparent subview
  advance(20);
  EXPECT_EQ(hud->alpha(), 0);
}

TEST_F(HUDTest, EmptyOrNilMessageTakesAVisibleHUDAway) {
  for (const std::optional<std::string>& text : {std::optional<std::string>(""), std::optional<std::string>()}) {
    qz_postMessage(*screen_, "已提交");
    auto hud = qz_getExistHUD(*screen_);
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->superview(), screen_);
    qz_postMessage(*screen_, text);
    EXPECT_EQ(hud->superview(), nullptr);
    EXPECT_EQ(qz_getExistHUD(*screen_), hud);  // still attached for the next post
    advance(2);
    EXPECT_EQ(hud->superview(), nullptr);  // nothing comes back
  }
}

TEST_F(HUDTest, NilErrorShowsAnEmptyIconAndNoTextForItsDelay) {
  qz_postError(*screen_, std::nullopt);
  auto hud = qz_getExistHUD(*screen_);
  ASSERT_TRUE(hud);
  auto icon = std::dynamic_pointer_cast<ImageView>(hud->customView());
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->image(), nullptr);
  EXPECT_EQ(hud->labelText(), "");
  EXPECT_EQ(hud->detailsLabelText(), "");
  EXPECT_EQ(hud->alpha(), 1);
  advance(1.5 + ProgressHUD::kAnimationDuration);
  EXPECT_EQ(hud->alpha(), 0);
}

TEST_F(HUDTest, CleanUpWithoutAHUDDoesNothingAndRemovesAShownOneAtOnce) {
  qz_cleanUp(*screen_, true);
  EXPECT_EQ(qz_getExistHUD(*screen_), nullptr);
  qz_postSuccess(*screen_, "抢单成功");
  auto hud = qz_getExistHUD(*screen_);
  qz_cleanUp(*screen_, false);  // the flag changes nothing
  EXPECT_EQ(hud->superview(), nullptr);
  EXPECT_EQ(hud->labelText(), "");
  // The pending hide of that post was cancelled: a new post stays its own full time.
  qz_postSuccess(*screen_, "已保存", 3);
  advance(2);
  EXPECT_EQ(hud->alpha(), 1);
  advance(1 + ProgressHUD::kAnimationDuration);
  EXPECT_EQ(hud->alpha(), 0);
}

TEST_F(HUDTest, CleanUpAfterTheFadeLeavesItTransparentAndTheNextPostBringsItToTheFront) {
  qz_postMessage(*screen_, "已复制");
  auto hud = qz_getExistHUD(*screen_);
  advance(2);
  ASSERT_EQ(hud->alpha(), 0);
  qz_cleanUp(*screen_, true);
  EXPECT_EQ(hud->superview(), screen_);
  auto other = std::make_shared<View>(Rect(0, 0, 10, 10));
  screen_->addSubview(other);
  qz_postMessage(*screen_, "再来一次");
  EXPECT_EQ(screen_->subviews().back(), hud);
  EXPECT_EQ(hud->alpha(), 1);
}

TEST_F(HUDTest, LazyConfigurationRunsOnceOnlyWhileNoIconWasSet) {
  int runs = 0;
  qz_setLazyConfigBlock([&] {
    ++runs;
    qz_setHUDIcon(Image::named("qz_common_hud_success"), QZHUDIconType::success);
  });
  EXPECT_EQ(runs, 0);
  qz_postSuccess(*screen_, "抢单成功");
  EXPECT_EQ(runs, 1);
  auto icon = std::dynamic_pointer_cast<ImageView>(qz_getExistHUD(*screen_)->customView());
  ASSERT_TRUE(icon && icon->image());
  EXPECT_EQ(icon->image()->name(), "qz_common_hud_success");
  testsupport::saveScreen(*window_, "hud_success");
  qz_postSuccess(*screen_, "再次");
  EXPECT_EQ(runs, 1);

  // An empty table made by removing an icon also counts as set: a handler stored after it never runs.
  qz_HUDFeedback().reset();
  qz_setHUDIcon(nullptr, QZHUDIconType::message);
  qz_setLazyConfigBlock([&] { ++runs; });
  qz_postMessage(*screen_, "提示");
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(qz_HUDIconforType(QZHUDIconType::message), nullptr);
}

TEST_F(HUDTest, AnotherKindOfObjectUnderTheKeyIsReplaced) {
  auto stray = std::make_shared<View>(Rect(0, 0, 40, 40));
  screen_->addSubview(stray);
  qz_HUDFeedback().attach(*screen_, stray);
  EXPECT_EQ(qz_getExistHUD(*screen_), nullptr);
  qz_postMessage(*screen_, "提示");
  EXPECT_EQ(stray->superview(), nullptr);
  auto hud = qz_getExistHUD(*screen_);
  ASSERT_TRUE(hud);
  EXPECT_EQ(qz_HUDFeedback().attachedObject(*screen_), hud);
}

TEST_F(HUDTest, AHUDWhoseViewIsGoneRunsNothingLater) {
  std::weak_ptr<ProgressHUD> weak;
  {
    auto host = std::make_shared<View>(Rect(0, 0, 200, 200));
    qz_postLoading(*host, "加载中");
    weak = qz_getExistHUD(*host);
  }
  EXPECT_TRUE(weak.expired());
  advance(30);  // its pending hide was dropped with it
  EXPECT_EQ(os::RunLoop::main().pendingTaskCount(), 0u);
}
