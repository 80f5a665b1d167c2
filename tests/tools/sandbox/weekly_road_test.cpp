// The weekly pick-up statistics on the sandbox: the running week in the panel, past weeks paged to
// the end once each, and a pull during a load superseding it.
#include <gtest/gtest.h>

#include <set>

#include "QZCProfile/Pickup/QZPickupDetailViewController.h"
#include "tests/tools/sandbox/GrabRoadFixture.h"
#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/ConfigCenter/QZXConfigCenterAdapter.h"
#include "QZCUser/Hotpatch/QZXHotpatchService.h"
#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Push/QZCPushService.h"
#include "QZCUser/TARN/QZCTarnManager.h"
#include "QZCUser/Voice/QZVoiceUtil.h"
#include "location/LyrinUp.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/NotificationCenter.h"
#include "os/location/Location.h"
#include "os/media/Media.h"
#include "os/push/PushClient.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Refresh.h"
#include "os/ui/Testing.h"
#include "os/ui/Window.h"
#include "sync/KSYInterface.h"
#include "tests/support/ui/Screens.h"
#include "ui/QZCHUD.h"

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
  testsupport::saveScreen(*delegate_->window_, "weekly_statistics");
  for (int i = 0; i < 10 && model->hasMore(); ++i) {
    long long before = model->successTimes();
    model->loadData();
    ASSERT_TRUE(waitFor([&] { return model->successTimes() > before; }));
  }
  EXPECT_FALSE(model->hasMore());
  EXPECT_EQ(model->numberOfRows(), 24);
  std::set<std::string> periods;
  for (long r = 0; r < model->numberOfRows(); ++r) periods.insert(model->dataAtRow(r)->weekPeriod.value_or(""));
  EXPECT_EQ(periods.size(), 24u);
  auto cell = std::dynamic_pointer_cast<QZWeekPickupViewCell>(
      page_->tableView()->cellForRowAtIndexPath(os::ui::IndexPath::forRow(0, 0)));
  ASSERT_TRUE(cell);
  EXPECT_TRUE(cell->tagButton()->currentTitle() == "达标" || cell->tagButton()->currentTitle() == "未达");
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
