// The grab road end to end: the grab list screen of a signed-in courier against the sandbox (its
// gateway over HTTPS, its mosquitto for the order pushes), on the manual clock.
#include <gtest/gtest.h>

#include "tests/tools/sandbox/GrabRoadFixture.h"

#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewController.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderViewController.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/media/Media.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "os/ui/Window.h"
#include "tests/support/ui/Screens.h"

using grabroad::GrabRoadTest;
using os::Value;

namespace {

TEST_F(GrabRoadTest, ListOfTheOrdersNearThePositionAndAPushedOrderReloadsItWithItsPrompt) {
  showScreen(3);  // the three fixture groups wait near the default position
  EXPECT_TRUE(screen_->emptyResultView()->isHidden());
  testsupport::saveScreen(*navigation_->view(), "grab_list");
  for (const auto& row : *screen_->viewModel()->orders()) EXPECT_NE(row->distanceDesc(), kQZCUnknownDistanceText);

  // A new order of the sandbox reaches the list by push, with its prompt while the app is in front.
  std::string pushed = createGroup(1, 60, true);
  ASSERT_TRUE(waitFor([&] { return rows() == 4 && !loading(); }));
  EXPECT_GE(indexOf(pushed), 0);
  os::media::sim::waitForMediaQueue();
  os::RunLoop::main().drain();
  EXPECT_EQ(playedPrompts(), std::vector<std::string>{"new_order"});

  // In the background a push reloads without a prompt.
  os::ui::Application::sharedApplication().setState(os::ui::ApplicationState::background);
  createGroup(1, 60, true);
  ASSERT_TRUE(waitFor([&] { return rows() == 5 && !loading(); }));
  EXPECT_EQ(playedPrompts().size(), 1u);

  // The list is asked for at the courier's position: far away, nothing is offered.
  locateAt({31.2304, 121.4737});
  pullToRefresh(0);
  EXPECT_FALSE(screen_->emptyResultView()->isHidden());
}

TEST_F(GrabRoadTest, LongWindowIsGrabbedAtOnceAndAOneOrderGroupOpensItsPickUpPage) {
  std::string id = createGroup(1, 31);
  showScreen(4);
  std::shared_ptr<QZSenderOrderViewController> page;
  pressGrab(id);
  EXPECT_FALSE(maskShown());
  ASSERT_TRUE(waitFor([&] { return sandbox_->state().grabbingCourier(id).has_value(); }));
  EXPECT_EQ(sandbox_->state().grabbingCourier(id), "10001");
  ASSERT_TRUE(waitFor([&] { return navigation_->viewControllers().size() == 2; }));
  page = std::dynamic_pointer_cast<QZSenderOrderViewController>(navigation_->topViewController());
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->isGetOrder());
  // The page loads the grabbed order, then asks the courier to call the sender.
  ASSERT_TRUE(waitFor([&] { return page->shownAlert() != nullptr; }));
  os::RunLoop::main().advance(0.3);
  EXPECT_TRUE(os::ui::driver::findByText(page->view(), QZSenderOrderViewController::kGrabbedTitle));
  auto group = sandbox_->state().order(id);
  EXPECT_EQ(page->orderId(), std::to_string((*group)["task_list"]["task_dto"][0]["order_id"].get<long long>()));
  ASSERT_TRUE(waitFor([&] { return rows() == 3 && !loading(); }));
  EXPECT_EQ(indexOf(id), -1);
  EXPECT_EQ(grabRequests(), 1u);
}

TEST_F(GrabRoadTest, ShortWindowNeedsTheMasksConfirmAndItsCountdownGrabsNothing) {
  std::string thirty = createGroup(2, 30);
  showScreen(4);
  auto myOrdersAsked = countPosts(kQZCRequestMyOrderListDataNotification);

  // Left alone for five seconds the mask goes and nothing is sent.
  pressGrab(thirty);
  ASSERT_TRUE(maskShown());
  testsupport::saveScreen(*navigation_->view(), "grab_list_confirm_mask");
  os::RunLoop::main().advance(4);
  EXPECT_TRUE(maskShown());
  os::RunLoop::main().advance(1);
  EXPECT_FALSE(maskShown());
  os::RunLoop::main().drain();
  EXPECT_EQ(grabRequests(), 0u);

  // Its confirm button grabs; a two-order group leaves the courier on the list (his orders reload).
  pressGrab(thirty);
  ASSERT_TRUE(maskShown());
  auto confirm = screen_->applyOrderConfirmView()->confirmBtn.lock();
  ASSERT_TRUE(confirm);
  ASSERT_TRUE(os::ui::driver::tap(confirm));
  EXPECT_FALSE(maskShown());
  ASSERT_TRUE(waitFor([&] { return *myOrdersAsked > 0; })) << grabRequests() << " " << screen_->operationInProgress() << "\n" << os::ui::driver::dump(*screen_->view());
  EXPECT_EQ(sandbox_->state().grabbingCourier(thirty), "10001");
  EXPECT_TRUE(toastShows("抢单成功"));
  EXPECT_EQ(navigation_->viewControllers().size(), 1u);
  ASSERT_TRUE(waitFor([&] { return rows() == 3 && !loading(); }));
}

TEST_F(GrabRoadTest, AGroupSomeoneElseTookIsRefusedWithTheServersMessage) {
  std::string id = createGroup(1, 120);
  showScreen(4);
  ASSERT_EQ(sandbox_->state().grabOrder(id, "10002"), sandbox::GrabOutcome::Grabbed);
  pressGrab(id);
  ASSERT_TRUE(waitFor([&] { return toastShows("手慢了，订单已被抢走"); }));
  EXPECT_EQ(navigation_->viewControllers().size(), 1u);
  ASSERT_TRUE(waitFor([&] { return rows() == 3 && !loading(); }));  // the list is asked again
  EXPECT_EQ(sandbox_->state().grabbingCourier(id), "10002");
  EXPECT_FALSE(screen_->operationInProgress());
}

}  // namespace

namespace {

// "下班" whose answer is lost: the server has him off duty, and the screen reads the duty state again
// and shows it (the help centre over the list, "上班"); going back on duty the same way shows the list.
TEST_F(GrabRoadTest, ADutySwitchWhoseAnswerIsLostShowsTheStateTheServerHolds) {
  showScreen(3);
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  ASSERT_TRUE(screen_->isOnDuty());
  sandbox_->state().setSetting("fault.drop-reply", "vendrel.pobble.courier.online.update");
  ASSERT_TRUE(os::ui::driver::tap(screen_->onDutyButton()));
  ASSERT_TRUE(waitFor([&] { return !sandbox_->state().duty("10001").online; }));
  ASSERT_TRUE(waitFor([&] { return !screen_->isSwitchingDuty() && !screen_->isOnDuty(); }));
  os::RunLoop::main().advance(1);
  EXPECT_EQ(screen_->onDutyButton()->titleForState(os::ui::ControlState::normal), "上班");
  EXPECT_FALSE(screen_->helpCenterWebView()->isHidden());
  EXPECT_TRUE(screen_->helpCenterWebView()->superview());
  testsupport::saveScreen(*navigation_->view(), "grab_list_duty_off_answer_lost");

  ASSERT_TRUE(os::ui::driver::tap(screen_->onDutyButton()));
  ASSERT_TRUE(waitFor([&] { return sandbox_->state().duty("10001").online; }));
  ASSERT_TRUE(waitFor([&] { return !screen_->isSwitchingDuty() && screen_->isOnDuty(); }));
  os::RunLoop::main().advance(1);
  EXPECT_EQ(screen_->onDutyButton()->titleForState(os::ui::ControlState::normal), "下班");
  EXPECT_TRUE(screen_->helpCenterWebView()->isHidden());
}

}  // namespace
