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

TEST_F(HUDTest, CleanUpWithoutAHUDDoesNothingAndTakesALoadingDownAtOnce) {
  qz_cleanUp(*screen_, true);
  EXPECT_EQ(qz_getExistHUD(*screen_), nullptr);
  qz_postLoading(*screen_, "加载中");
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

// An outcome told while a page loads is seen whole: words replace a loading indicator at once, and the
// end of that load (cleanUp) leaves them their time; a loading posted while words are up waits behind
// them, and the end of its load drops it.
TEST_F(HUDTest, WordsReplaceALoadingIndicatorAndTheEndOfTheLoadLeavesThemTheirTime) {
  qz_postLoading(*screen_, "加载中");
  auto hud = qz_getExistHUD(*screen_);
  qz_postSuccess(*screen_, "提现成功");  // an outcome settled during the load
  EXPECT_EQ(hud->mode(), ProgressHUDMode::customView);
  EXPECT_EQ(hud->labelText(), "提现成功");
  EXPECT_EQ(qz_HUDFeedback().waitingWords(*screen_), 0u);
  qz_cleanUp(*screen_, true);  // the load ends
  EXPECT_EQ(hud->superview(), screen_);
  EXPECT_EQ(hud->labelText(), "提现成功");
  advance(1);
  qz_postLoading(*screen_, "刷新中");  // a reload while the words are up: after them
  EXPECT_EQ(hud->labelText(), "提现成功");
  advance(0.6 + ProgressHUD::kAnimationDuration);
  EXPECT_EQ(hud->mode(), ProgressHUDMode::indeterminate);
  EXPECT_EQ(hud->labelText(), "刷新中");
  qz_postError(*screen_, "网络不给力");  // over that loading indicator too
  qz_postLoading(*screen_, "刷新中");
  qz_cleanUp(*screen_, true);  // the waiting load ended before its turn: never shown
  EXPECT_EQ(hud->detailsLabelText(), "网络不给力");
  advance(1.5 + 2 * ProgressHUD::kAnimationDuration);
  EXPECT_EQ(hud->alpha(), 0);
  EXPECT_EQ(hud->detailsLabelText(), "网络不给力");
  advance(20);
  EXPECT_EQ(hud->alpha(), 0);

  // Only that load's end leaves them: the end of a later load takes them down.
  qz_postLoading(*screen_, "加载中");
  qz_postSuccess(*screen_, "绑定成功");
  qz_cleanUp(*screen_, true);
  EXPECT_EQ(hud->labelText(), "绑定成功");
  qz_postLoading(*screen_, "解绑中");  // waits behind the words
  qz_cleanUp(*screen_, true);
  EXPECT_EQ(hud->superview(), nullptr);
  EXPECT_EQ(hud->labelText(), "");
}

// A page's own words that are no longer true ("…确认中" once the action has settled) are taken down by
// cleanUp, and the outcome waiting behind them is shown at once.
TEST_F(HUDTest, CleanUpTakesDownThePagesOwnWordsAndTheNextWaitingComesAtOnce) {
  qz_postMessage(*screen_, "网络异常，取消结果确认中");
  qz_postSuccess(*screen_, "订单取消成功");
  auto hud = qz_getExistHUD(*screen_);
  EXPECT_EQ(hud->labelText(), "网络异常，取消结果确认中");
  EXPECT_EQ(qz_HUDFeedback().waitingWords(*screen_), 1u);
  qz_cleanUp(*screen_, true);
  EXPECT_EQ(hud->labelText(), "订单取消成功");
  EXPECT_EQ(hud->superview(), screen_);
  EXPECT_EQ(qz_HUDFeedback().waitingWords(*screen_), 0u);
  advance(1.5 + ProgressHUD::kAnimationDuration);
  EXPECT_EQ(hud->alpha(), 0);
}

// Two outcomes told together ("个人资料" taking a bind's and a mobile change's from the keeper): the
// second waits behind the first, and each is shown for its own time, one after the other.
TEST_F(HUDTest, TwoOutcomesPostedTogetherAreShownInTurnEachForItsOwnTime) {
  qz_setHUDIcon(Image::named("qz_common_hud_success"), QZHUDIconType::success);
  qz_postSuccess(*screen_, "绑定成功");
  qz_postError(*screen_, "手机号更换失败", 3);
  auto hud = qz_getExistHUD(*screen_);
  EXPECT_EQ(hud->labelText(), "绑定成功");
  EXPECT_EQ(qz_HUDFeedback().waitingWords(*screen_), 1u);
  advance(ProgressHUD::kAnimationDuration);
  testsupport::saveScreen(*window_, "hud_queue_first");
  advance(1.5 - ProgressHUD::kAnimationDuration);
  EXPECT_EQ(hud->labelText(), "绑定成功");  // its own 1.5 s, then it fades
  advance(ProgressHUD::kAnimationDuration);
  EXPECT_EQ(hud->detailsLabelText(), "手机号更换失败");
  EXPECT_EQ(hud->labelText(), "");
  EXPECT_EQ(qz_HUDFeedback().waitingWords(*screen_), 0u);
  advance(ProgressHUD::kAnimationDuration);
  EXPECT_EQ(hud->alpha(), 1);
  testsupport::saveScreen(*window_, "hud_queue_second");
  advance(3 - ProgressHUD::kAnimationDuration - 0.01);
  EXPECT_EQ(hud->alpha(), 1);  // the error's own 3 s
  advance(0.01 + ProgressHUD::kAnimationDuration);
  EXPECT_EQ(hud->alpha(), 0);
}

// Words equal to those up start their time again (a tap that says it again); equal to the last waiting
// ones they are not queued twice. A message with no title takes down what is up; the next words come.
TEST_F(HUDTest, TheSameWordsAreNotQueuedTwiceAndAnEmptyMessageTakesDownOnlyWhatIsUp) {
  qz_postError(*screen_, "确认中，请稍候");
  auto hud = qz_getExistHUD(*screen_);
  advance(1);
  qz_postError(*screen_, "确认中，请稍候");
  EXPECT_EQ(qz_HUDFeedback().waitingWords(*screen_), 0u);
  advance(1);
  EXPECT_EQ(hud->alpha(), 1);  // its time started again
  qz_postSuccess(*screen_, "取件成功");
  qz_postSuccess(*screen_, "取件成功");
  qz_postError(*screen_, "确认中，请稍候");  // waiting behind another, it is told again
  EXPECT_EQ(qz_HUDFeedback().waitingWords(*screen_), 2u);
  qz_postMessage(*screen_, "");
  EXPECT_EQ(hud->labelText(), "取件成功");
  EXPECT_EQ(hud->superview(), screen_);
  EXPECT_EQ(qz_HUDFeedback().waitingWords(*screen_), 1u);
}

// Waiting words start only while their view is in a window: a page covered by another one shows them
// when it is shown again.
TEST_F(HUDTest, WaitingWordsWaitForTheirViewToBeInAWindow) {
  auto page = std::make_shared<View>(screen_->bounds());
  page->setBackgroundColor(Color::white());
  screen_->addSubview(page);
  qz_postSuccess(*page, "绑定成功");
  qz_postSuccess(*page, "手机号更换成功");
  auto hud = qz_getExistHUD(*page);
  page->removeFromSuperview();  // covered: out of the window while the first is up
  advance(5);
  EXPECT_EQ(hud->labelText(), "绑定成功");
  EXPECT_EQ(hud->alpha(), 0);
  EXPECT_EQ(qz_HUDFeedback().waitingWords(*page), 1u);
  screen_->addSubview(page);  // shown again
  advance(0);
  EXPECT_EQ(hud->labelText(), "手机号更换成功");
  advance(ProgressHUD::kAnimationDuration);
  EXPECT_EQ(hud->alpha(), 1);

  // Words posted to a view in no window wait for one too.
  auto later = std::make_shared<View>(screen_->bounds());
  qz_postError(*later, "网络不给力");
  EXPECT_EQ(qz_HUDFeedback().waitingWords(*later), 1u);
  advance(3);
  screen_->addSubview(later);
  advance(0);
  EXPECT_EQ(qz_getExistHUD(*later)->detailsLabelText(), "网络不给力");
  EXPECT_EQ(qz_getExistHUD(*later)->superview(), later);
}

// A view that goes away with words it never showed hands them to the window it was last in, where they
// are shown in turn; without a window they are dropped (with a log line).
TEST_F(HUDTest, WordsOfAViewThatGoesAwayAreShownOnItsWindow) {
  {
    auto page = std::make_shared<View>(screen_->bounds());
    screen_->addSubview(page);
    qz_postSuccess(*page, "绑定成功");
    qz_postSuccess(*page, "手机号更换成功");
    qz_postSuccess(*page, "解绑成功");
    advance(0.5);
    page->removeFromSuperview();  // the page goes
  }
  advance(0);
  auto onWindow = qz_getExistHUD(*window_);
  ASSERT_TRUE(onWindow);
  EXPECT_EQ(onWindow->labelText(), "手机号更换成功");
  EXPECT_EQ(qz_HUDFeedback().waitingWords(*window_), 1u);
  advance(1.5 + 2 * ProgressHUD::kAnimationDuration);
  EXPECT_EQ(onWindow->labelText(), "解绑成功");
  EXPECT_EQ(onWindow->alpha(), 1);
  {
    auto never = std::make_shared<View>(screen_->bounds());
    qz_postSuccess(*never, "提交成功");
  }
  advance(0);
  EXPECT_EQ(qz_HUDFeedback().waitingWords(*window_), 0u);
  EXPECT_EQ(onWindow->labelText(), "解绑成功");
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
