/*
 * Drives pull-to-refresh headers and load-more footers on a scroll view with simulated drags and a
 * manual clock. Both go from idle to refreshing, run their block, and stay there until the test
 * ends the refresh. The header opens with an animation before its block runs, so its checks need
 * time to pass, while the footer runs its block as soon as the drag reaches the end. Insets and
 * offsets are compared in both states.
 */
#include <gtest/gtest.h>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Refresh.h"
#include "os/ui/Snapshot.h"
#include "os/ui/Testing.h"
#include "tests/support/TestSupport.h"

using namespace os::ui;

namespace {

// A white root holds a 375 by 667 list with 1200 points of content, so the list can scroll by
// itself. Tear-down lets one more second pass, which gives a refresh ended on a test's last line
// time to close.
class RefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    driver::reset();
    root->setBackgroundColor(Color::white());
    list->setContentSize({375, 1200});
    root->addSubview(list);
  }
  void TearDown() override { os::RunLoop::main().advance(1); }
  std::shared_ptr<View> root = std::make_shared<View>(Rect(0, 0, 375, 667));
  std::shared_ptr<ScrollView> list = std::make_shared<ScrollView>(Rect(0, 0, 375, 667));
};

TEST_F(RefreshTest, HeaderRefreshesAfterAPullPastItAndItsAlphaFollowsThePull) {
  int runs = 0;
  auto header = RefreshHeader::create([&] { ++runs; });
  header->setAutomaticallyChangeAlpha(true);
  setRefreshHeader(list, header);
  EXPECT_EQ(refreshHeader(*list), header);
  EXPECT_EQ(header->frame(), Rect(0, -54, 375, 54));
  EXPECT_EQ(header->alpha(), 0);

  driver::ScrollDrag pull(list);
  // The header is 54 high and sits just above the content, so a pull of 27 shows half of it and
  // gives alpha 0.5. 80 is past its height and arms it, 40 is not and disarms it.
  pull.moveTo({0, 27});
  EXPECT_NEAR(header->alpha(), 0.5, 1e-9);
  EXPECT_EQ(header->state(), RefreshState::idle);
  pull.moveTo({0, 80});
  EXPECT_EQ(header->state(), RefreshState::pulling);
  EXPECT_EQ(header->stateLabel()->text(), "松开立即刷新");
  pull.moveTo({0, 40});  // back while holding
  EXPECT_EQ(header->state(), RefreshState::idle);
  pull.moveTo({0, 90});
  pull.release();
  os::RunLoop::main().advance(ScrollView::kFrameInterval);
  EXPECT_TRUE(header->isRefreshing());
  EXPECT_EQ(runs, 0);  // the block runs once the header is open
  os::RunLoop::main().advance(0.3);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(list->contentInset().top, 54);
  EXPECT_EQ(list->contentOffset().y, -54);
  EXPECT_EQ(header->alpha(), 1);
  testsupport::writeScreen("RefreshHeader_refreshing", snapshot(*root));

  header->endRefreshing();
  os::RunLoop::main().advance(0.4);
  EXPECT_EQ(header->state(), RefreshState::idle);
  EXPECT_EQ(list->contentInset().top, 0);
  EXPECT_EQ(list->contentOffset().y, 0);
  EXPECT_TRUE(header->lastUpdatedTime().has_value());
  // Finding the text at position 0 checks the beginning alone, as the time after it varies.
  EXPECT_EQ(header->lastUpdatedTimeLabel()->text().rfind("最后更新：今天 ", 0), 0u);

  // Begun in code: the block runs too.
  header->beginRefreshing();
  os::RunLoop::main().advance(0.3);
  EXPECT_EQ(runs, 2);
  header->endRefreshing();
}

TEST_F(RefreshTest, FooterLoadsAtTheEndAndHasANoMoreDataState) {
  int runs = 0;
  auto footer = RefreshFooter::create([&] { ++runs; });
  setRefreshFooter(list, footer);
  EXPECT_EQ(footer->frame(), Rect(0, 1200, 375, 44));
  EXPECT_EQ(list->contentInset().bottom, 44);
  EXPECT_EQ(footer->stateLabel()->text(), "点击或上拉加载更多");

  driver::ScrollDrag drag(list);
  drag.moveTo({0, -500});  // not yet at the end (1200 + 44 - 667 = 577)
  EXPECT_EQ(runs, 0);
  // 580 is past the end at 577, so loading starts while the finger is still down.
  drag.moveTo({0, -580});
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(footer->isRefreshing());
  EXPECT_EQ(footer->stateLabel()->text(), "正在加载更多的数据...");
  drag.release();
  os::RunLoop::main().advance(0.3);
  footer->endRefreshingWithNoMoreData();
  EXPECT_EQ(footer->stateLabel()->text(), "已经全部加载完毕");
  testsupport::writeScreen("RefreshFooter_noMoreData", snapshot(*root));
  driver::drag(list, {0, -100});
  EXPECT_EQ(runs, 1);
  // Passes whether or not the tap lands; what counts is that no further run starts.
  EXPECT_FALSE(driver::tap(footer) && runs > 1);
  footer->resetNoMoreData();
  EXPECT_EQ(footer->state(), RefreshState::idle);
  // Growing the content moves the footer to its new end.
  list->setContentSize({375, 1500});
  EXPECT_EQ(footer->frame().y(), 1500);
  footer->beginRefreshing();
  EXPECT_EQ(runs, 2);
  footer->endRefreshing();
  EXPECT_EQ(footer->state(), RefreshState::idle);

  // Replacing the footer removes the old one.
  auto other = RefreshFooter::create(nullptr);
  setRefreshFooter(list, other);
  EXPECT_EQ(footer->superview(), nullptr);
  EXPECT_EQ(refreshFooter(*list), other);
  setRefreshFooter(list, nullptr);
  EXPECT_EQ(refreshFooter(*list), nullptr);
}

}  // namespace
