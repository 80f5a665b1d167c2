/*
 * Drives the base table page through a small subclass that records requests instead of sending
 * them, and checks which overlay is up and which cursor goes out. Nothing answers a request by
 * itself: the test plays the server by passing an outcome to showSepecialView, which swaps or
 * removes the overlays. The clock is manual, so refresh controls move on just when the run loop is
 * advanced.
 */
#include <gtest/gtest.h>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/Snapshot.h"
#include "os/ui/Testing.h"
#include "tests/support/TestSupport.h"
#include "ui/QZBaseTableViewController.h"

using namespace os::ui;

namespace {

class OrdersPage : public QZBaseTableViewController {
 public:
  struct Sent {
    int64_t cursor, size;
  };
  std::vector<Sent> sent;
  // Zero leaves the table empty; a test that wants rows sets this and then reloads.
  long rows = 0;
  // Copies cursor and size at the moment of the call, so later changes to the page do not alter
  // what was recorded.
  void sendRequest() override { sent.push_back({cursor, size}); }
  long tableViewNumberOfRowsInSection(TableView&, long) override { return rows; }
  TableViewCellRef tableViewCellForRowAtIndexPath(TableView&, const IndexPath& p) override {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::defaultStyle, "row");
    cell->textLabel()->setText("订单 " + std::to_string(p.row + 1));
    return cell;
  }
};

class BaseTablePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    driver::reset();
  }
  void TearDown() override { driver::reset(); }
  // Looks at the direct parent, so a null view, or one nested deeper in the page, counts as off
  // screen.
  bool onScreen(const ViewRef& v) { return v && v->superview() == page->view(); }
  std::shared_ptr<OrdersPage> page = std::make_shared<OrdersPage>();
};

TEST_F(BaseTablePageTest, FirstRequestGoesOutBehindTheLoadingOverlayAndOverlaysSwitchAfterEachAnswer) {
  auto window = driver::show(page);
  // Showing the page is enough to send the first request; no test calls sendRequest itself.
  ASSERT_EQ(page->sent.size(), 1u);
  EXPECT_EQ(page->sent[0].cursor, 0);
  EXPECT_EQ(page->sent[0].size, 20);
  EXPECT_TRUE(onScreen(page->loadingView()));
  // The last subview is drawn on top, so nothing covers the loading overlay.
  EXPECT_EQ(page->view()->subviews().back(), page->loadingView());
  // The loading overlay carries the progress HUD, shown at once.
  auto hud = ProgressHUD::HUDForView(*page->loadingView());
  ASSERT_NE(hud, nullptr);
  EXPECT_FALSE(hud->isHidden());
  EXPECT_GT(hud->alpha(), 0.99);
  // It stands on the module's screen base: white page with the module's back button.
  EXPECT_NE(std::dynamic_pointer_cast<QZInternalBaseViewController>(page), nullptr);
  ASSERT_NE(page->backButton(), nullptr);
  EXPECT_EQ(page->view()->backgroundColor(), Color::white());
  EXPECT_NE(refreshHeader(*page->tableView()), nullptr);
  EXPECT_NE(refreshFooter(*page->tableView()), nullptr);
  testsupport::writeScreen("QZBaseTableViewController_loading", snapshot(*window));

  page->showSepecialView(QZSpecialViewTypeEmptyView);
  EXPECT_FALSE(onScreen(page->loadingView()));
  ASSERT_TRUE(onScreen(page->emptyView()));
  auto& subs = page->view()->subviews();
  auto tableAt = std::find(subs.begin(), subs.end(), page->tableView());
  ASSERT_NE(tableAt, subs.end());
  EXPECT_EQ(*(tableAt + 1), page->emptyView());  // just above the table
  EXPECT_NE(driver::findByText(window, "此页面无任何内容！"), nullptr);
  testsupport::writeScreen("QZBaseTableViewController_empty", snapshot(*window));

  // A pull on the empty overlay's own header starts over.
  page->cursor = 40;
  // Neither 40 nor 7 is a starting value, so the 0 and 20 checked below prove that the pull reset
  // both fields.
  page->size = 7;
  {
    driver::ScrollDrag pull(page->emptyView());
    pull.moveTo({0, 120});
    pull.release();
  }
  os::RunLoop::main().advance(0.5);
  ASSERT_EQ(page->sent.size(), 2u);
  EXPECT_EQ(page->sent[1].cursor, 0);
  EXPECT_EQ(page->sent[1].size, 20);
  os::RunLoop::main().advance(0.5);
  // Nothing has answered the second request, yet the overlay's header has stopped refreshing by
  // itself within the second advanced here.
  EXPECT_FALSE(refreshHeader(*page->emptyView())->isRefreshing());

  page->showSepecialView(QZSpecialViewTypeEndRefresh);
  EXPECT_FALSE(onScreen(page->emptyView()));

  page->showSepecialView(QZSpecialViewTypeErrorView);
  ASSERT_TRUE(onScreen(page->errorView()));
  EXPECT_NE(driver::findByText(window, "加载相关信息失败！"), nullptr);
  testsupport::writeScreen("QZBaseTableViewController_error", snapshot(*window));
  // A retry repeats the failed page: 60 must go out again, where the pull above went back to 0.
  page->cursor = 60;
  page->size = 20;
  EXPECT_NE(driver::tap(window, {30, 500}), nullptr);  // anywhere on the overlay
  EXPECT_FALSE(onScreen(page->errorView()));
  ASSERT_EQ(page->sent.size(), 3u);
  EXPECT_EQ(page->sent[2].cursor, 60);

  // The tap took the error overlay away, so it is put up again to try its button, which must send
  // exactly one request (3 to 4).
  page->showSepecialView(QZSpecialViewTypeErrorView);
  ASSERT_TRUE(driver::tap(driver::findByText(window, "加载刷新")));
  EXPECT_EQ(page->sent.size(), 4u);

  page->showSepecialView(4);  // only removes the overlays
  EXPECT_FALSE(onScreen(page->errorView()));
  EXPECT_FALSE(onScreen(page->emptyView()));
}

TEST_F(BaseTablePageTest, PagingWithTheControlsAndNoMoreData) {
  auto window = driver::show(page);
  page->rows = 30;
  // The new row count takes effect through the reload, which also gives the list something to
  // scroll.
  page->tableView()->reloadData();
  page->showSepecialView(QZSpecialViewTypeEndRefresh);
  // Stands for an answered first page of 20; the test moves the cursor on by hand.
  page->cursor = 20;
  driver::drag(page->tableView(), {0, -2000});
  ASSERT_EQ(page->sent.size(), 2u);
  EXPECT_EQ(page->sent[1].cursor, 20);  // the next page with the page's cursor
  os::RunLoop::main().advance(0.5);
  page->showSepecialView(QZSpecialViewTypeNoMoreData);
  EXPECT_EQ(refreshFooter(*page->tableView())->state(), RefreshState::noMoreData);
  testsupport::writeScreen("QZBaseTableViewController_rows", snapshot(*window));
  driver::drag(page->tableView(), {0, -300});
  // With no more data, a further drag at the bottom leaves the count at 2.
  EXPECT_EQ(page->sent.size(), 2u);
  // A pull on the header starts over at cursor 0.
  driver::drag(page->tableView(), {0, 5000});
  os::RunLoop::main().advance(0.6);
  {
    driver::ScrollDrag pull(page->tableView());
    pull.moveTo({0, 100});
  }
  os::RunLoop::main().advance(0.6);
  // The long drag and the short pull together send one request, with cursor 0 although the field
  // was last set to 20.
  ASSERT_EQ(page->sent.size(), 3u);
  EXPECT_EQ(page->sent[2].cursor, 0);
}

TEST_F(BaseTablePageTest, PagesWithoutControlsStillShowLoading) {
  // Set before the page is shown, because showing it is what attaches the controls, as the first
  // test sees.
  page->notNeedRefreshHeader = true;
  page->notNeedRefreshFooter = true;
  auto window = driver::show(page);
  EXPECT_EQ(refreshHeader(*page->tableView()), nullptr);
  EXPECT_EQ(refreshFooter(*page->tableView()), nullptr);
  EXPECT_TRUE(onScreen(page->loadingView()));
  // Ending a refresh must cope with both controls missing and still remove the overlay.
  page->showSepecialView(QZSpecialViewTypeEndRefresh);
  EXPECT_FALSE(onScreen(page->loadingView()));
}

}  // namespace
