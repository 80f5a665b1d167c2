// The weekly pick-up statistics on the sandbox: the running week in the panel, past weeks paged to
// the end once each, and a pull during a load superseding it.
#include <gtest/gtest.h>

#include <set>

#include "QZCProfile/Pickup/QZPickupDetailViewController.h"
#include "ui/QZInfiniteScrolling.h"
#include "tests/tools/sandbox/GrabRoadFixture.h"
#include "os/ui/Application.h"
#include "os/ui/ImageView.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "tests/support/ui/Screens.h"

namespace {

class WeeklyRoadTest : public grabroad::GrabRoadTest {
 protected:
  void TearDown() override {
    page_.reset();
    GrabRoadTest::TearDown();
  }
  void showPage() {
    delegate_ = std::make_shared<grabroad::TestAppDelegate>();
    os::ui::Application::sharedApplication().setDelegate(delegate_);
    auto root = std::make_shared<os::ui::ViewController>();
    navigation_ = std::make_shared<os::ui::NavigationController>(root);
    delegate_->window_ = os::ui::driver::show(navigation_);
    page_ = std::make_shared<QZPickupDetailViewController>();
    navigation_->pushViewController(page_, false);
    ASSERT_TRUE(waitFor([&] { return page_->viewModel()->successTimes() >= 1; }));
    os::RunLoop::main().advance(0.2);
  }
  std::shared_ptr<QZPickupDetailViewController> page_;
};

TEST_F(WeeklyRoadTest, ThePanelShowsThisWeekAndPagingListsEveryPastWeekOnce) {
  showPage();
  auto model = page_->viewModel();
  ASSERT_TRUE(model->performanceForThisWeek());
  EXPECT_EQ(page_->thisWeekView()->takeNumLabel()->text(), model->performanceForThisWeek()->graspCount.value_or("?"));
  EXPECT_EQ(model->numberOfRows(), 10);
  EXPECT_EQ(model->pageIndex(), 11);
  EXPECT_TRUE(showsInfiniteScrolling(*page_->tableView()));  // more pages: the load-more footer
  testsupport::saveScreen(*delegate_->window_, "weekly_statistics");
  for (int i = 0; i < 10 && model->hasMore(); ++i) {
    long long before = model->successTimes();
    model->loadData();
    ASSERT_TRUE(waitFor([&] { return model->successTimes() > before; }));
  }
  EXPECT_FALSE(model->hasMore());
  EXPECT_FALSE(showsInfiniteScrolling(*page_->tableView()));  // no loading dots after the last page
  // The section ends with the wavy edge, drawn with its picture across the page.
  auto table = page_->tableView();
  auto edge = std::dynamic_pointer_cast<os::ui::ImageView>(page_->tableViewViewForFooterInSection(*table, 0));
  ASSERT_TRUE(edge && edge->image());
  auto pattern = os::ui::Image::named("波浪边1");
  ASSERT_TRUE(pattern);
  EXPECT_EQ(edge->frame().size.height, 10);
  EXPECT_EQ(edge->image()->size().width, table->bounds().size.width);
  EXPECT_EQ(edge->image()->pixelAt(pattern->pixelWidth() + 5, 10), pattern->pixelAt(5, 10));
  table->setContentOffset({0, std::max(0.0, table->contentSize().height - table->bounds().size.height)});
  os::RunLoop::main().advance(0.5);
  testsupport::saveScreen(*delegate_->window_, "weekly_statistics_end");
  EXPECT_EQ(model->numberOfRows(), 24);
  std::set<std::string> periods;
  for (long r = 0; r < model->numberOfRows(); ++r) periods.insert(model->dataAtRow(r)->weekPeriod.value_or(""));
  EXPECT_EQ(periods.size(), 24u);
  // Scrolled to the end: the last row is on screen (the first is not, and has no cell).
  auto cell = std::dynamic_pointer_cast<QZWeekPickupViewCell>(
      page_->tableView()->cellForRowAtIndexPath(os::ui::IndexPath::forRow(model->numberOfRows() - 1, 0)));
  ASSERT_TRUE(cell);
  EXPECT_TRUE(cell->tagButton()->currentTitle() == "达标" || cell->tagButton()->currentTitle() == "未达");
}

// A first page that is the last: the panel and its rows, and no load-more footer at all.
TEST_F(WeeklyRoadTest, AFirstPageThatIsTheLastShowsNoLoadMoreFooter) {
  auto db = sandbox_->state().databaseHandle();
  db->exec("DELETE FROM weeks WHERE qz_user_id = '10001' AND week_start NOT IN "
           "(SELECT week_start FROM weeks WHERE qz_user_id = '10001' ORDER BY week_start DESC LIMIT 3)");
  showPage();
  auto model = page_->viewModel();
  EXPECT_FALSE(model->hasMore());
  EXPECT_EQ(model->numberOfRows(), 3);
  EXPECT_FALSE(showsInfiniteScrolling(*page_->tableView()));
  testsupport::saveScreen(*delegate_->window_, "weekly_statistics_one_page");
}

TEST_F(WeeklyRoadTest, APullDuringALoadSupersedesIt) {
  showPage();
  auto model = page_->viewModel();
  model->loadData();   // page 2 on its way
  model->reload();     // the pull: its reply wins, page 2's is dropped
  ASSERT_TRUE(waitFor([&] { return !model->isLoading() && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_EQ(model->numberOfRows(), 10);
  EXPECT_EQ(model->pageIndex(), 11);
}

}  // namespace
