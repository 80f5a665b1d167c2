/*
 * Drives the pull-to-refresh header and the infinite-scrolling footer with simulated drags on a
 * 375 by 667 list holding 1000 points of content. A drag past the limit moves a control from
 * stopped to triggered, and letting go moves it to loading and runs the handler. The handlers here
 * just count, so the test must call stopAnimating to end a load. Insets change over 0.3 s on a
 * manual clock, so the run loop has to be advanced before they are read.
 */
#include <gtest/gtest.h>

#include "os/foundation/Clock.h"
#include "os/foundation/Device.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Snapshot.h"
#include "os/ui/TableView.h"
#include "os/ui/Testing.h"
#include "tests/support/TestSupport.h"
#include "ui/QZAnimationView.h"
#include "ui/QZInfiniteScrolling.h"
#include "ui/QZPullToRefresh.h"

using namespace os::ui;
namespace drv = os::ui::driver;

namespace {

class PullToRefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    os::resetDevice();
    drv::reset();
    root->setBackgroundColor(Color::white());
    list->setContentSize({375, 1000});
    list->setBackgroundColor(Color::rgb(0xF2F2F2));
    root->addSubview(list);
  }
  // Runs off a second so that animations still pending end while the fixture's views exist, not
  // during the next test.
  void TearDown() override { os::RunLoop::main().advance(1); }
  void settle() { os::RunLoop::main().advance(ScrollView::kDecelerationTime); }
  // A positive distance pulls the list down and lowers the offset by the same amount; a negative
  // one scrolls towards the end.
  void pull(double distance) {
    drv::ScrollDrag d(list);
    d.moveTo({0, distance});
    d.release();
  }
  std::shared_ptr<View> root = std::make_shared<View>(Rect(0, 0, 375, 667));
  std::shared_ptr<ScrollView> list = std::make_shared<ScrollView>(Rect(0, 0, 375, 667));
};

TEST_F(PullToRefreshTest, APullMustGoBeyondTheFullHeaderAndThirtyPointsToLoadOnRelease) {
  int runs = 0;
  // The handler refers to a local, while the list outlives the test body; no load may start once
  // the body has ended.
  addQZPullToRefreshWithActionHandler(list, [&] { ++runs; });
  auto header = pullToRefreshView(*list);
  ASSERT_NE(header, nullptr);
  // Sits just above the content, out of sight until the list is pulled down.
  EXPECT_EQ(header->frame(), Rect(0, -70, 375, 70));
  EXPECT_TRUE(header->isObserving());

  // The limit is 70 + 30 = 100 and must be exceeded, so 100 does nothing and the 101 below
  // triggers.
  pull(100);  // exactly the header plus 30: nothing
  settle();
  EXPECT_EQ(header->state(), QZPullToRefreshStateStopped);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(list->contentOffset().y, 0);

  drv::ScrollDrag d(list);
  d.moveTo({0, 101});
  EXPECT_EQ(header->state(), QZPullToRefreshStateTriggered);
  // The label is brought up to date by layout, so one is forced before the text is read.
  header->layoutIfNeeded();
  EXPECT_EQ(header->titleLabel()->text(), "松手刷新");
  d.release();
  EXPECT_EQ(runs, 0);  // loading starts at the next scroll report
  os::RunLoop::main().advance(ScrollView::kFrameInterval);
  EXPECT_EQ(header->state(), QZPullToRefreshStateLoading);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(header->animationView()->isAnimatingImages());
  settle();
  // The list stays open by the header's height while loading.
  EXPECT_EQ(list->contentOffset().y, -70);
  // The inset holds the list open: without it the list would spring back to 0 and hide the header.
  EXPECT_EQ(list->contentInset().top, 70);
  header->layoutIfNeeded();
  EXPECT_EQ(header->titleLabel()->text(), "正在刷新");
  testsupport::writeScreen("QZPullToRefreshView_loading", snapshot(*root));
  EXPECT_EQ(runs, 1);

  // The handler returned long ago; loading lasts until this call.
  header->stopAnimating();
  EXPECT_EQ(header->state(), QZPullToRefreshStateStopped);
  os::RunLoop::main().advance(0.15);
  EXPECT_GT(list->contentInset().top, 0);  // closing over 0.3 s
  // Halfway through the 0.3 s the inset must lie strictly between its two ends, which shows that
  // it is animated.
  EXPECT_LT(list->contentInset().top, 70);
  os::RunLoop::main().advance(0.15);
  EXPECT_EQ(list->contentInset().top, 0);
  EXPECT_EQ(list->contentOffset().y, 0);
  EXPECT_FALSE(header->animationView()->isAnimatingImages());
  EXPECT_EQ(runs, 1);
}

TEST_F(PullToRefreshTest, MovingBackWhileHoldingReturnsToStopped) {
  int runs = 0;
  addQZPullToRefreshWithActionHandler(list, [&] { ++runs; });
  auto header = pullToRefreshView(*list);
  drv::ScrollDrag d(list);
  d.moveTo({0, 150});
  EXPECT_EQ(header->state(), QZPullToRefreshStateTriggered);
  // Back at exactly 100 the pull no longer exceeds the limit, so letting go from here loads
  // nothing.
  d.moveTo({0, 100});
  EXPECT_EQ(header->state(), QZPullToRefreshStateStopped);
  header->layoutIfNeeded();
  EXPECT_EQ(header->titleLabel()->text(), "下拉刷新");
  EXPECT_FALSE(header->titleLabel()->isHidden());
  d.release();
  settle();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(list->contentOffset().y, 0);
}

TEST_F(PullToRefreshTest, RefreshStartedInCodeScrollsTheHeaderIntoViewAndBack) {
  int runs = 0;
  addQZPullToRefreshWithActionHandler(list, [&] { ++runs; });
  auto header = pullToRefreshView(*list);
  triggerPullToRefresh(*list);
  // Started in code, the handler runs within the call, before the clock moves.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(header->state(), QZPullToRefreshStateLoading);
  EXPECT_FALSE(header->wasTriggeredByUser);
  os::RunLoop::main().advance(0.3);
  EXPECT_EQ(list->contentOffset().y, -70);
  EXPECT_EQ(list->contentInset().top, 70);
  header->stopAnimating();
  os::RunLoop::main().advance(0.3);
  // The control scrolled the list open itself, so stopping also scrolls it back to the top.
  EXPECT_EQ(list->contentOffset().y, 0);
  EXPECT_EQ(list->contentInset().top, 0);

  // Begun in code while the list is scrolled: loading shows without the handler (not triggered
  // first) and the list is not scrolled back by the stop.
  list->setContentOffset({0, 200});
  header->startAnimating();
  // True although nobody pulled: here the flag goes with the list standing at 200 when loading
  // began. It is why the stop leaves the offset alone.
  EXPECT_TRUE(header->wasTriggeredByUser);
  EXPECT_EQ(runs, 1);
  header->stopAnimating();
  os::RunLoop::main().advance(0.3);
  EXPECT_EQ(list->contentOffset().y, 200);
}

TEST_F(PullToRefreshTest, ScrollingUpHidesTheTitleAndStopsClipping) {
  addQZPullToRefreshWithActionHandler(list, nullptr);
  auto header = pullToRefreshView(*list);
  list->setContentOffset({0, 50});
  EXPECT_TRUE(header->titleLabel()->isHidden());
  // Clipping is switched off while the list is scrolled up and comes back at offset 0.
  EXPECT_FALSE(list->clipsToBounds());
  list->setContentOffset({0, 0});
  EXPECT_FALSE(header->titleLabel()->isHidden());
  EXPECT_TRUE(list->clipsToBounds());
  // A null handler: loading shows and ends without calling anything.
  triggerPullToRefresh(*list);
  EXPECT_EQ(header->state(), QZPullToRefreshStateLoading);
  header->stopAnimating();
}

TEST_F(PullToRefreshTest, AddingTwiceKeepsTheFirstHeaderAndHidingStopsObserving) {
  int first = 0, second = 0;
  // Set before the header is added, because the header notes the inset it finds and later returns
  // to it instead of to 0.
  list->setContentInset({20, 0, 0, 0});
  addQZPullToRefreshWithActionHandler(list, [&] { ++first; });
  auto header = pullToRefreshView(*list);
  addQZPullToRefreshWithActionHandler(list, [&] { ++second; });
  EXPECT_EQ(pullToRefreshView(*list), header);
  EXPECT_EQ(header->originalTopInset, 20);
  triggerPullToRefresh(*list);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  // Hidden in the middle of a load, the header must also give back the 70 points it added.
  setShowsPullToRefresh(*list, false);
  EXPECT_FALSE(header->isObserving());
  EXPECT_TRUE(header->isHidden());
  os::RunLoop::main().advance(0.3);
  EXPECT_EQ(list->contentInset().top, 20);
  setShowsPullToRefresh(*list, true);
  // The repeated call finds the header already observing and must leave it that way.
  setShowsPullToRefresh(*list, true);
  EXPECT_TRUE(header->isObserving());
  // Leaving the scroll view ends the observation; a header that is gone is no longer found.
  header->removeFromSuperview();
  EXPECT_FALSE(header->isObserving());
  // The list does not keep a removed header alive; this was the last reference, so the lookup now
  // returns null.
  header.reset();
  EXPECT_EQ(pullToRefreshView(*list), nullptr);
}

TEST_F(PullToRefreshTest, TitlesSubtitlesAndCustomViewsPerState) {
  addQZPullToRefreshWithActionHandler(list, nullptr);
  auto header = pullToRefreshView(*list);
  header->layoutIfNeeded();
  // With the 70-point header and no subtitle the title sits 5 points right of the centre line and
  // 15 points below the middle.
  Rect t = header->titleLabel()->frame();
  // That is 187.5 + 5 = 192.5 across and 50 down, with a point of tolerance for rounding.
  EXPECT_NEAR(t.midX(), 375.0 / 2 + 5, 1);
  EXPECT_NEAR(t.midY(), 35 + 15, 1);
  header->setSubtitle("刚刚", QZPullToRefreshStateAll);
  header->layoutIfNeeded();
  EXPECT_EQ(header->subtitleLabel()->text(), "刚刚");
  EXPECT_GT(header->subtitleLabel()->frame().minY(), header->titleLabel()->frame().minY());
  // A missing subtitle empties the label for all states; the title set next applies to the stopped
  // state, the one now showing.
  header->setSubtitle(std::nullopt, QZPullToRefreshStateAll);
  header->setTitle("拉", QZPullToRefreshStateStopped);
  header->layoutIfNeeded();
  EXPECT_EQ(header->titleLabel()->text(), "拉");
  EXPECT_EQ(header->subtitleLabel()->text(), "");
  auto custom = std::make_shared<View>(Rect(0, 0, 41, 21));
  header->setCustomView(custom, QZPullToRefreshStateStopped);
  header->layoutIfNeeded();
  EXPECT_EQ(custom->superview(), header);
  // The view is centred on whole points: (375 - 41) / 2 = 167, and (70 - 21) / 2 = 24.5 rounds to
  // 25.
  EXPECT_EQ(custom->frame(), Rect(std::round((375 - 41) / 2.0), std::round((70 - 21) / 2.0), 41, 21));
  EXPECT_TRUE(header->titleLabel()->isHidden());
  header->setLastUpdatedDate(std::nullopt);
  EXPECT_EQ(header->dateLabel()->text(), "Never");
}

// Reuses the list and drag helpers under a suite name of its own.
class InfiniteScrollingTest : public PullToRefreshTest {};

TEST_F(InfiniteScrollingTest, DraggingPastTheEndLoadsOnReleaseAndTheInsetStays) {
  int runs = 0;
  addQZInfiniteScrollingWithActionHandler(list, [&] { ++runs; });
  auto footer = infiniteScrollingView(*list);
  ASSERT_NE(footer, nullptr);
  EXPECT_EQ(footer->frame(), Rect(0, 1000, 375, 36));
  // The room for the footer is added over 0.3 s, so the inset is read after that time.
  os::RunLoop::main().advance(0.3);
  EXPECT_EQ(list->contentInset().bottom, 36);
  EXPECT_TRUE(footer->animationView()->imageView()->isHidden());

  drv::ScrollDrag d(list);
  d.moveTo({0, -300});  // offset 300: not beyond 1000 - 667
  EXPECT_EQ(footer->state(), QZInfiniteScrollingStateStopped);
  // The end is reached at 1000 - 667 = 333, so 300 stays stopped and 400 triggers.
  d.moveTo({0, -400});
  EXPECT_EQ(footer->state(), QZInfiniteScrollingStateTriggered);
  EXPECT_FALSE(footer->animationView()->imageView()->isHidden());
  d.release();
  settle();
  EXPECT_EQ(footer->state(), QZInfiniteScrollingStateLoading);
  EXPECT_EQ(runs, 1);
  // Comes to 369, the offset at which the whole footer is in view.
  EXPECT_EQ(list->contentOffset().y, 1000 + 36 - 667);
  testsupport::writeScreen("QZInfiniteScrollingView_loading", snapshot(*root));
  footer->stopAnimating();
  EXPECT_EQ(footer->state(), QZInfiniteScrollingStateStopped);
  EXPECT_TRUE(footer->animationView()->imageView()->isHidden());
  // Unlike the header, the footer keeps its room after a load.
  EXPECT_EQ(list->contentInset().bottom, 36);

  // The footer follows the content's end.
  list->setContentSize({375, 1500});
  // The footer follows the new content size at once, without a layout or a clock step.
  EXPECT_EQ(footer->frame(), Rect(0, 1500, 375, 36));
  // Hiding takes the 36 points away; showing adds them back.
  setShowsInfiniteScrolling(*list, false);
  os::RunLoop::main().advance(0.3);
  EXPECT_EQ(list->contentInset().bottom, 0);
  EXPECT_FALSE(footer->isObserving());
  setShowsInfiniteScrolling(*list, true);
  os::RunLoop::main().advance(0.3);
  EXPECT_EQ(list->contentInset().bottom, 36);
  // Resizing, hiding and showing must not count as reaching the end.
  EXPECT_EQ(runs, 1);
}

TEST_F(InfiniteScrollingTest, ADisabledFooterNeverChangesStateAndAShortListTriggersOnlyAboveZero) {
  int runs = 0;
  addQZInfiniteScrollingWithActionHandler(list, [&] { ++runs; });
  auto footer = infiniteScrollingView(*list);
  footer->enabled = false;
  // The same drag triggered the footer in the test above, so the disabled flag alone holds it
  // back.
  pull(-400);
  settle();
  EXPECT_EQ(footer->state(), QZInfiniteScrollingStateStopped);
  triggerInfiniteScrolling(*list);  // in code: shows loading, but a disabled footer runs nothing
  EXPECT_EQ(runs, 0);
  footer->enabled = true;
  // Enabling does not end the loading state entered in code, so it is stopped explicitly.
  footer->stopAnimating();

  // With 300 points of content the end would lie at 300 - 667 = -367, and even a resting list
  // would be past it; for short lists the limit is therefore 0.
  list->setContentSize({375, 300});
  list->setContentOffset({0, 0});
  // Content shorter than the frame can be dragged because vertical bouncing is on.
  list->setAlwaysBounceVertical(true);
  pull(80);  // pulling down on a short list: the offset stays below 0
  settle();
  EXPECT_EQ(footer->state(), QZInfiniteScrollingStateStopped);
  // Puts the offset at 20, just above 0, which is enough on a short list.
  pull(-20);
  settle();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(footer->state(), QZInfiniteScrollingStateLoading);
  // Called while the last load is still running; no stop is needed in between.
  footer->triggerRefresh();  // steps through triggered into loading: the handler runs again
  EXPECT_EQ(runs, 2);
}

}  // namespace
