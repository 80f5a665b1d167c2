// The order-taking home screen end to end against the sandbox: the courier signed in and on duty grabs
// a group on the grab tab; the sandbox gives it to him, the home moves to his orders, where the group's
// orders show with their remaining-time badges following the clock, and the grab tab no longer offers
// it. Pictures under build/screens.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "QZCProfile/QZCProfilePages.h"
#include "QZCTakingOrder/Home/QZCTakingOrderViewController.h"
#include "QZCTakingOrder/Manager/QZCTakingOrderPages.h"
#include "QZCTakingOrder/MyOrder/QZCMyOrderCell.h"
#include "QZCTakingOrder/MyOrder/QZCMyOrderListViewController.h"
#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewController.h"
#include "QZCTakingOrder/CancelOrder/QZCCancelOrderViewController.h"
#include "QZCTakingOrder/FeedbackMailNo/QZFeedBackMailNoBaseViewController.h"
#include "QZCTakingOrder/FeedbackMailNo/QZSendBackMailNumberViewController.h"
#include "QZCTakingOrder/Order/QZCOrderActionKinds.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabActionKind.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "QZCUser/Manager/QZCUIEntryService.h"
#include "base/QZCConfirmRetry.h"
#include "QZCTakingOrder/OrderDetail/QZOrderDetailViewController.h"
#include "QZCTakingOrder/Tutorial/QZCTakingOrderTutorialViewController.h"
#include "QZCUser/Manager/QZCMessageBoxManager.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/ClassRegistry.h"
#include "os/foundation/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/src/QZCTakingOrder/HomeFixture.h"
#include "tests/tools/sandbox/GrabRoadFixture.h"
#include "os/ui/AlertController.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationController.h"
#include "os/ui/ScrollView.h"
#include "os/ui/Testing.h"
#include "tests/support/ui/Screens.h"
#include "tools/sandbox/OrderLife.h"

namespace {

using os::ui::IndexPath;

class HomeRoadTest : public grabroad::GrabRoadTest {
 protected:
  void SetUp() override {
    hometest::resetSharedScreenState();
    GrabRoadTest::SetUp();
    QZCTakingOrderRegisterPages();
    QZCProfileRegisterPages();
    QZCMessageBoxManager::shareInstance()->resetForTesting();
    os::UserDefaults::standardUserDefaults().setBool(true, kShowQZCTakingOrderTutorialViewControllerOnce);
  }
  void TearDown() override {
    // A move the test left running (an animated return to the home) holds the pages until it ends: it
    // ends here, so no page of this test reads on into the next one.
    os::RunLoop::main().advance(2);
    myOrders_.reset();
    home_.reset();
    QZCMessageBoxManager::shareInstance()->resetForTesting();
    GrabRoadTest::TearDown();
    hometest::resetSharedScreenState();
  }

  // The home screen made by name as the entry service makes it, the root of a navigation stack in the
  // app's window; waits until its grab tab has listed `expectedRows` groups and the sandbox's
  // announcement, shown once, has been confirmed there.
  void showHome(size_t expectedRows) {
    home_ = std::dynamic_pointer_cast<QZCTakingOrderViewController>(
        os::ClassRegistry::shared().make(QZCTakingOrderViewController::kClassName));
    ASSERT_TRUE(home_);
    navigation_ = std::make_shared<os::ui::NavigationController>(home_);
    delegate_ = std::make_shared<grabroad::TestAppDelegate>();
    os::ui::Application::sharedApplication().setDelegate(delegate_);
    delegate_->window_ = os::ui::driver::show(navigation_);
    screen_ = std::dynamic_pointer_cast<QZCGrabOrderViewController>(home_->grabOrderViewController());
    myOrders_ = std::dynamic_pointer_cast<QZCMyOrderListViewController>(home_->myOrderListViewController());
    ASSERT_TRUE(screen_ && myOrders_);
    ASSERT_TRUE(waitFor([&] { return os::ui::AlertView::visibleAlerts().size() == 1; }));
    EXPECT_EQ(os::ui::AlertView::visibleAlerts()[0]->title(), "平台公告");
    ASSERT_TRUE(os::ui::driver::pressAlertButton("确定"));
    ASSERT_TRUE(waitFor([&] { return sandbox_->state().setting("announce.confirmed.10001") == "1"; }));
    ASSERT_TRUE(waitFor([&] { return rows() == expectedRows && !loading(); })) << rows();
    ASSERT_TRUE(waitFor([&] { return home_->marqueeLabel()->text() != QZCTakingOrderViewController::kDefaultAwardTips; }));
    os::RunLoop::main().advance(0.5);
  }

  // Where the my-orders tab shows the order (not a group's head row); absent while it does not.
  std::optional<IndexPath> myOrderRow(const std::string& orderId) const {
    auto& table = *myOrders_->myOrderListTableView();
    for (long s = 0; s < myOrders_->numberOfSectionsInTableView(table); ++s) {
      for (long r = 0; r < myOrders_->tableViewNumberOfRowsInSection(table, s); ++r) {
        IndexPath path{s, r};
        if (!myOrders_->isGroupHeadRow(path) && myOrders_->orderAtIndexPath(path).orderId == orderId) return path;
      }
    }
    return std::nullopt;
  }
  std::shared_ptr<QZCMyOrderCell> myOrderCell(const IndexPath& path) const {
    auto table = myOrders_->myOrderListTableView();
    table->scrollToRowAtIndexPath(path, os::ui::TableViewScrollPosition::top, false);
    table->layoutIfNeeded();
    return std::dynamic_pointer_cast<QZCMyOrderCell>(table->cellForRowAtIndexPath(path));
  }

  std::shared_ptr<QZCTakingOrderViewController> home_;
  std::shared_ptr<QZCMyOrderListViewController> myOrders_;
};

TEST_F(HomeRoadTest, AGroupGrabbedOnTheGrabTabShowsUnderMyOrdersWithTickingBadges) {
  ASSERT_TRUE(sandbox_->state().duty("10001").online);
  std::string id = createGroup(2, 31);
  auto group = sandbox_->state().order(id);
  ASSERT_TRUE(group);
  std::vector<std::string> orderIds;
  for (const auto& task : (*group)["task_list"]["task_dto"]) orderIds.push_back(os::stringValue(task["order_id"]));
  ASSERT_EQ(orderIds.size(), 2u);
  int64_t deadline = (*group)["task_list"]["task_dto"][0]["carryout_end_time"].get<int64_t>();

  showHome(4);  // the three fixture groups and this one
  EXPECT_EQ(home_->selectionState(), 0);
  EXPECT_GE(indexOf(id), 0);
  EXPECT_FALSE(myOrderRow(orderIds[0]));
  testsupport::saveScreen(*delegate_->window_, "home_road_before_grab");

  // A group of two: grabbed at once (its window is long), and the home moves to the courier's orders.
  size_t grabsBefore = grabRequests();
  pressGrab(id);
  EXPECT_FALSE(maskShown());
  ASSERT_TRUE(waitFor([&] { return sandbox_->state().grabbingCourier(id).has_value(); }));
  EXPECT_EQ(sandbox_->state().grabbingCourier(id), "10001");
  ASSERT_TRUE(waitFor([&] { return home_->selectionState() == 1; }));
  EXPECT_EQ(navigation_->viewControllers().size(), 1u);  // no pick-up page for a group of two
  ASSERT_TRUE(waitFor([&] { return !myOrders_->isLoading() && myOrderRow(orderIds[0]) && myOrderRow(orderIds[1]); }));
  EXPECT_EQ(grabRequests(), grabsBefore + 1);

  // The grab tab asked again and no longer offers the group.
  ASSERT_TRUE(waitFor([&] { return rows() == 3 && !loading(); })) << rows();
  EXPECT_EQ(indexOf(id), -1);
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(myOrders_->view()->window(), delegate_->window_);
  EXPECT_EQ(screen_->view()->window(), nullptr);

  // Each order of the group carries its badge, counting down to the pick-up deadline on the clock.
  auto badge = [&](const std::string& orderId) {
    auto path = myOrderRow(orderId);
    auto cell = path ? myOrderCell(*path) : nullptr;
    return cell ? cell->timeView() : nullptr;
  };
  // What the badge may show now: the time left at this instant, or at the timer's previous tick (the
  // clock starts at the real time, so a tick can fall a hair after the moment the clock was moved to).
  auto shownNow = [&](const std::string& text) {
    double now = os::Date::now().timeIntervalSince1970();
    for (double at : {now, now - QZCMyOrderListViewController::kBadgeRefreshInterval}) {
      auto left = static_cast<int64_t>(static_cast<double>(deadline) / 1000.0 - at);
      if (text == QZCMyOrderShowTimeView::timeText(left)) return true;
    }
    return false;
  };
  ASSERT_TRUE(myOrders_->updateTimer());
  for (const auto& orderId : orderIds) {
    auto view = badge(orderId);
    ASSERT_TRUE(view) << orderId;
    EXPECT_EQ(view->showTimeStatus(), QZCShowTimeStatusNormal);
    EXPECT_TRUE(shownNow(view->timeLabel()->text())) << view->timeLabel()->text();
  }
  testsupport::saveScreen(*delegate_->window_, "home_road_after_grab");
  std::string before = badge(orderIds[0])->timeLabel()->text();
  os::RunLoop::main().advance(2.0);
  EXPECT_NE(badge(orderIds[0])->timeLabel()->text(), before);
  EXPECT_TRUE(shownNow(badge(orderIds[0])->timeLabel()->text())) << badge(orderIds[0])->timeLabel()->text();

  // Into the last half hour the badge takes its warning look.
  os::RunLoop::main().advance(static_cast<double>(QZCMyOrderShowTimeView::timeIntervalFromNowTo(deadline) - 1790));
  ASSERT_TRUE(waitFor([&] { return !myOrders_->isLoading() && myOrderRow(orderIds[0]); }));
  os::RunLoop::main().advance(0.2);
  auto view = badge(orderIds[0]);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->showTimeStatus(), QZCShowTimeStatusTimeoutSoon);
  EXPECT_TRUE(shownNow(view->timeLabel()->text())) << view->timeLabel()->text();
  testsupport::saveScreen(*delegate_->window_, "home_road_after_grab_last_half_hour");
}

// One order of a group of two finished on the service's side: the push reloads his orders, and that
// row reads "已完成" with the grab time in place of a clock and opens the order's detail, while the
// other row is still to be picked up, its clock running, and opens the pick-up page. A pull to refresh
// reads the same.
// A group of two grabbed: the home moves to his orders, and "抢单成功" is said there, over the tabs, where
// he now is (not on the grab tab, which has left the screen).
TEST_F(HomeRoadTest, AGroupOfTwoGrabbedSaysItsGrabOverHisOrders) {
  std::string id = createGroup(2, 31);
  showHome(4);
  pressGrab(id);
  ASSERT_TRUE(waitFor([&] { return home_->selectionState() == 1; }));
  ASSERT_TRUE(waitFor([&] { return os::ui::driver::findByText(delegate_->window_, "抢单成功") != nullptr; }, 5));
  EXPECT_EQ(screen_->view()->window(), nullptr);
  testsupport::saveScreen(*delegate_->window_, "home_group_of_two_grab_said");
}

TEST_F(HomeRoadTest, AFinishedOrderOfAGroupOfTwoShowsFinishedWhileTheOtherStillCountsDown) {
  std::string id = createGroup(2, 31);
  auto group = sandbox_->state().order(id);
  ASSERT_TRUE(group);
  std::vector<std::string> orderIds;
  for (const auto& task : (*group)["task_list"]["task_dto"]) orderIds.push_back(os::stringValue(task["order_id"]));
  ASSERT_EQ(orderIds.size(), 2u);
  showHome(4);
  pressGrab(id);
  ASSERT_TRUE(waitFor([&] { return home_->selectionState() == 1; }));
  ASSERT_TRUE(waitFor([&] { return !myOrders_->isLoading() && myOrderRow(orderIds[0]) && myOrderRow(orderIds[1]); }));
  os::RunLoop::main().advance(0.5);

  sandbox::OrderChange finish;
  finish.status = 40;
  std::string error;
  ASSERT_TRUE(sandbox_->changeOrder(orderIds[0], finish, &error)) << error;
  ASSERT_TRUE(waitFor([&] {
    auto path = myOrderRow(orderIds[0]);
    return !myOrders_->isLoading() && path && myOrders_->orderAtIndexPath(*path).statusDesc == "已完成";
  }));
  os::RunLoop::main().advance(0.5);

  auto check = [&](const std::string& when) {
    auto finished = myOrderRow(orderIds[0]);
    auto pending = myOrderRow(orderIds[1]);
    ASSERT_TRUE(finished && pending) << when;
    EXPECT_EQ(finished->section, pending->section) << when;  // still one pending group of two
    EXPECT_TRUE(myOrders_->isGroupHeadRow({finished->section, 0})) << when;
    auto done = myOrderCell(*finished);
    ASSERT_TRUE(done) << when;
    EXPECT_EQ(done->statusLabel()->text(), "已完成") << when;
    EXPECT_EQ(done->timeView()->showTimeStatus(), QZCShowTimeStatusGraspTime) << when;
    EXPECT_TRUE(done->timeView()->timeImageView()->isHidden()) << when;
    std::string grabTime = done->timeView()->timeLabel()->text();
    EXPECT_EQ(grabTime, QZCMyOrderShowTimeView::dateWithGraspTime(myOrders_->orderAtIndexPath(*finished).graspDate));
    EXPECT_EQ(grabTime.size(), 11u) << grabTime;  // MM-dd HH:mm
    auto waiting = myOrderCell(*pending);
    ASSERT_TRUE(waiting) << when;
    EXPECT_EQ(waiting->statusLabel()->text(), "待取件") << when;
    EXPECT_EQ(waiting->timeView()->showTimeStatus(), QZCShowTimeStatusNormal) << when;
    std::string left = waiting->timeView()->timeLabel()->text();
    os::RunLoop::main().advance(2.0);
    EXPECT_NE(myOrderCell(*pending)->timeView()->timeLabel()->text(), left) << when;  // its clock runs
    EXPECT_EQ(myOrderCell(*finished)->timeView()->timeLabel()->text(), grabTime) << when;  // no clock here
    EXPECT_EQ(myOrderCell(*finished)->timeView()->showTimeStatus(), QZCShowTimeStatusGraspTime) << when;
  };
  check("after the push");
  testsupport::saveScreen(*delegate_->window_, "home_road_one_of_two_finished");

  // A pull to refresh reads both orders again as they stand.
  myOrders_->pullDownRefreshOrderListData();
  ASSERT_TRUE(waitFor([&] { return !myOrders_->isLoading() && myOrderRow(orderIds[0]) && myOrderRow(orderIds[1]); }));
  os::RunLoop::main().advance(0.5);
  check("after a refresh");

  // The finished row opens the order's detail; the other the pick-up page.
  ASSERT_TRUE(os::ui::driver::tap(myOrderCell(*myOrderRow(orderIds[0]))));
  os::RunLoop::main().advance(0.5);
  ASSERT_EQ(navigation_->viewControllers().size(), 2u);
  auto detail = std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController());
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->orderId(), orderIds[0]);
  ASSERT_TRUE(waitFor([&] { return detail->order() && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(detail->order()->orderStatus, 40);
  testsupport::saveScreen(*delegate_->window_, "home_road_one_of_two_finished_detail");
  navigation_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.5);
  ASSERT_TRUE(os::ui::driver::tap(myOrderCell(*myOrderRow(orderIds[1]))));
  os::RunLoop::main().advance(0.5);
  ASSERT_EQ(navigation_->viewControllers().size(), 2u);
  auto pickUp = std::dynamic_pointer_cast<QZSenderOrderViewController>(navigation_->topViewController());
  ASSERT_TRUE(pickUp);
  EXPECT_EQ(pickUp->orderId(), orderIds[1]);
  EXPECT_EQ(sandbox::orderLife(sandbox_->state(), orderIds[1])->status, 20);
}

}  // namespace

namespace {

// A grab whose answer is lost: the server gave him the group, so both tabs read their lists again and
// show it under his orders, without the courier pulling either list.
TEST_F(HomeRoadTest, AGrabWhoseAnswerIsLostShowsTheGroupUnderMyOrdersWithoutAPull) {
  std::string id = createGroup(2, 31);
  auto group = sandbox_->state().order(id);
  ASSERT_TRUE(group);
  std::string orderId = os::stringValue((*group)["task_list"]["task_dto"][0]["order_id"]);
  showHome(4);
  EXPECT_FALSE(myOrderRow(orderId));
  sandbox_->state().setSetting("fault.drop-reply", "vendrel.pobble.graborder.applytask");
  pressGrab(id);
  ASSERT_TRUE(waitFor([&] { return sandbox_->state().grabbingCourier(id).has_value(); }));
  ASSERT_TRUE(waitFor([&] { return !screen_->operationInProgress(); }));
  ASSERT_TRUE(waitFor([&] { return rows() == 3 && !loading(); })) << rows();
  EXPECT_EQ(indexOf(id), -1);
  ASSERT_TRUE(waitFor([&] { return !myOrders_->isLoading() && myOrderRow(orderId); }));
}

}  // namespace

namespace {

// "下班" whose answer is lost and whose re-read is lost too leaves the duty state unconfirmed; once the
// server answers again, a switch to the courier's orders and back reads it and shows him off duty.
TEST_F(HomeRoadTest, AnUnconfirmedDutyStateIsReadAgainOnATabSwitch) {
  showHome(3);
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  ASSERT_TRUE(screen_->isOnDuty());
  sandbox_->state().setSetting("fault.drop-reply",
                               "vendrel.pobble.courier.online.update,vendrel.pobble.courier.online.query");
  ASSERT_TRUE(os::ui::driver::tap(screen_->onDutyButton()));
  ASSERT_TRUE(waitFor([&] { return !sandbox_->state().duty("10001").online; }));
  ASSERT_TRUE(waitFor([&] { return !screen_->isSwitchingDuty() && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  ASSERT_TRUE(screen_->isOnDuty());
  ASSERT_TRUE(screen_->isDutyUnconfirmed());
  sandbox_->state().setSetting("fault.drop-reply", "");
  auto tab = [&](long tag) {
    return std::dynamic_pointer_cast<os::ui::Button>(home_->selectionView()->viewWithTag(tag));
  };
  ASSERT_TRUE(os::ui::driver::tap(tab(QZCTakingOrderViewController::kMyOrderTabTag)));
  os::RunLoop::main().advance(0.5);
  ASSERT_TRUE(os::ui::driver::tap(tab(QZCTakingOrderViewController::kGrabTabTag)));
  ASSERT_TRUE(waitFor([&] { return !screen_->isOnDuty(); }));
  EXPECT_FALSE(screen_->isDutyUnconfirmed());
  os::RunLoop::main().advance(1);
  EXPECT_EQ(screen_->onDutyButton()->titleForState(os::ui::ControlState::normal), "上班");
  testsupport::saveScreen(*delegate_->window_, "home_road_duty_read_on_tab_switch");
}

}  // namespace

// The service's announcement of 1,080 characters (docs/examples/long-announcement.txt) is longer than
// the screen: its alert stays on the screen with the title and "确定" on it, the message scrolls inside
// it under a finger, and a tap on "确定" confirms it to the service and leaves the home screen usable.
TEST_F(HomeRoadTest, ALongAnnouncementKeepsItsButtonOnTheScreenAndATapConfirmsIt) {
  std::string text = testsupport::readFile(testsupport::sourceDir() / "docs" / "examples" / "long-announcement.txt");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  sandbox_->state().setSetting("announce.message", text);
  home_ = std::dynamic_pointer_cast<QZCTakingOrderViewController>(
      os::ClassRegistry::shared().make(QZCTakingOrderViewController::kClassName));
  ASSERT_TRUE(home_);
  navigation_ = std::make_shared<os::ui::NavigationController>(home_);
  delegate_ = std::make_shared<grabroad::TestAppDelegate>();
  os::ui::Application::sharedApplication().setDelegate(delegate_);
  delegate_->window_ = os::ui::driver::show(navigation_);
  auto window = delegate_->window_;
  ASSERT_TRUE(waitFor([&] { return os::ui::AlertView::visibleAlerts().size() == 1; }));
  auto alert = os::ui::AlertView::visibleAlerts()[0];
  EXPECT_EQ(alert->message(), text);
  window->layoutIfNeeded();
  auto button = os::ui::driver::findByText(window, "确定");
  ASSERT_TRUE(button);
  for (const auto& view : {button, os::ui::driver::findByText(window, "平台公告")}) {
    ASSERT_TRUE(view);
    os::ui::Rect r = view->convertRectToView(view->bounds(), nullptr);
    EXPECT_GE(r.y(), 0);
    EXPECT_LE(r.y() + r.height(), window->bounds().height()) << "the button is below the screen";
  }
  auto scroll = os::ui::driver::find<os::ui::ScrollView>(alert);
  ASSERT_TRUE(scroll);
  testsupport::saveScreen(*window, "home_road_long_announcement");
  os::ui::driver::drag(scroll, {0, -300});
  os::RunLoop::main().advance(os::ui::ScrollView::kDecelerationTime + 0.1);
  EXPECT_NEAR(scroll->contentOffset().y, 300, 1);
  testsupport::saveScreen(*window, "home_road_long_announcement_scrolled");

  ASSERT_TRUE(os::ui::driver::tap(button));
  EXPECT_TRUE(os::ui::AlertView::visibleAlerts().empty());
  ASSERT_TRUE(waitFor([&] { return sandbox_->state().setting("announce.confirmed.10001") == "1"; }));
  // Nothing covers the home screen any more: a tap on "我的订单" switches the tab.
  ASSERT_TRUE(os::ui::driver::tap(os::ui::driver::findByText(window, "我的订单")));
  EXPECT_TRUE(waitFor([&] { return home_->selectionState() == 1; }));
}

namespace {

// A one-order group grabbed on the home's grab tab: its pick-up page, loaded, over the home.
class HomeCancelRoadTest : public HomeRoadTest {
 protected:
  std::shared_ptr<QZSenderOrderViewController> grabOne() {
    std::string id = createGroup(1, 60);
    showHome(4);
    pressGrab(id);
    EXPECT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<QZSenderOrderViewController>(navigation_->topViewController()) != nullptr; }));
    auto page = std::dynamic_pointer_cast<QZSenderOrderViewController>(navigation_->topViewController());
    if (!page) return nullptr;
    EXPECT_TRUE(waitFor([&] { return page->data() != nullptr; }));
    orderId_ = page->orderId().value_or("");
    os::RunLoop::main().advance(2.5);  // the grab's alert and hint are gone
    return page;
  }
  // The cancellation screen of the order over the pick-up page, its form in and the first reason chosen.
  std::shared_ptr<QZCCancelOrderViewController> openCancellation(const std::shared_ptr<QZSenderOrderViewController>& page) {
    auto cancel = std::make_shared<QZCCancelOrderViewController>();
    cancel->setOrder(page->data());
    navigation_->pushViewController(cancel, false);
    os::RunLoop::main().advance(0.5);
    std::shared_ptr<QZCOrderCanCancelView> form;
    EXPECT_TRUE(waitFor([&] {
      for (const auto& v : cancel->view()->subviews()) {
        if (std::dynamic_pointer_cast<QZCOrderCanCancelView>(v)) return true;
      }
      return false;
    }));
    EXPECT_TRUE(os::ui::driver::tap(cancel->orderCanCancelView()->reasonButtons[0]));
    return cancel;
  }
  int status() const { return sandbox::orderLife(sandbox_->state(), orderId_)->status; }
  // The order's action kept by the keeper, its answer not awaited any more and no read on its way.
  bool keptAndRead() const {
    auto action = QZCOrderActions::held(orderId_);
    return action && !action->inFlight && !action->reading && QZCTrellisSessionManager::requestsInFlight() == 0;
  }
  // Kept, and its last read showed it not made yet: the pages show it ready again.
  bool keptNotMadeYet() const {
    auto action = QZCOrderActions::held(orderId_);
    return keptAndRead() && action->notMadeYet;
  }
  std::string myOrderStatus() const {
    auto path = myOrderRow(orderId_);
    return path ? myOrders_->orderAtIndexPath(*path).statusDesc.value_or("") : std::string();
  }
  std::string orderId_;
};

// The cancellation answered in time ("订单取消成功"), and the courier goes back at once, before the screen
// returns by itself: the pick-up page under it read its order again once the cancellation settled, and
// never offers "确认取件" for a cancelled order: its detail takes its place.
TEST_F(HomeCancelRoadTest, BackFromACancellationAnsweredInTimeTheDetailTakesThePickUpPagesPlace) {
  auto page = grabOne();
  ASSERT_TRUE(page);
  auto cancel = openCancellation(page);
  ASSERT_TRUE(os::ui::driver::tap(cancel->orderCanCancelView()->submitButton));
  ASSERT_TRUE(waitFor([&] { return status() == -1 && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  os::RunLoop::main().advance(0.5);
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_EQ(navigation_->topViewController(), cancel);
  navigation_->popViewControllerAnimated(false);  // back, before the screen's own return
  cancel.reset();
  std::weak_ptr<QZSenderOrderViewController> gone = page;
  page.reset();
  ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController()) != nullptr; }))
      << os::ui::driver::dump(*delegate_->window_);
  os::RunLoop::main().advance(2);
  EXPECT_TRUE(gone.expired());
  for (const auto& c : navigation_->viewControllers()) EXPECT_FALSE(std::dynamic_pointer_cast<QZSenderOrderViewController>(c));
  EXPECT_EQ(requestsOf("vendrel.pardo.order.validateandcancel"), 1u);
}

// The cancellation's answer comes late, after the app has given up (its time-out lowered to 1 s
// here; the sandbox carries the request out when the test releases it), and the courier goes back to
// his orders at once. The keeper keeps the cancellation beyond its screen (read, not made yet: the row
// shows the service's "待取件"); once the sandbox has cancelled the order, its next read tells every
// list: my orders shows the order "已取消". The cancellation was sent once.
TEST_F(HomeCancelRoadTest, ACancellationAnsweredLateAfterTheCourierWentBackShowsCancelledUnderMyOrders) {
  auto page = grabOne();
  ASSERT_TRUE(page);
  auto cancel = openCancellation(page);
  cancel->collectOrderService()->sessionManager()->transport()->setTimeoutInterval(1);
  sandbox_->state().setSetting("fault.slow-reply", "vendrel.pardo.order.validateandcancel:3600");
  ASSERT_TRUE(os::ui::driver::tap(cancel->orderCanCancelView()->submitButton));
  // Back at once, to his orders.
  navigation_->popToViewController(home_, false);
  home_->setSelectionState(1);
  cancel.reset();
  page.reset();
  ASSERT_TRUE(waitFor([&] { return keptNotMadeYet(); }, 20));
  EXPECT_EQ(status(), 20);
  ASSERT_TRUE(waitFor([&] { return !myOrders_->isLoading() && myOrderRow(orderId_); }));
  EXPECT_EQ(myOrderStatus(), "待取件");
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(myOrderCell(*myOrderRow(orderId_))->statusLabel()->text(), "待取件");  // ready again

  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return status() == -1; }));
  os::RunLoop::main().advance(QZCConfirmRetry::kLongestWait + 0.1);
  ASSERT_TRUE(waitFor([&] { return !QZCOrderActions::held(orderId_); }));
  ASSERT_TRUE(waitFor([&] { return !myOrders_->isLoading() && myOrderStatus() == "已取消"; })) << myOrderStatus();
  // Its words were told by the list, the page that shows the order now that the asking one is gone.
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCCancelKind, orderId_));
  os::RunLoop::main().advance(0.5);
  auto path = myOrderRow(orderId_);
  ASSERT_TRUE(path);
  auto cell = myOrderCell(*path);
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->statusLabel()->text(), "已取消");
  testsupport::saveScreen(*delegate_->window_, "home_road_cancelled_late_after_going_back");
  EXPECT_EQ(requestsOf("vendrel.pardo.order.validateandcancel"), 1u);
}

// The cancellation's answer is lost and so is the read after it; the courier opens the cancellation
// rules over the screen. The keeper's next read, once the server answers again, finds the order
// cancelled while the rules cover the screen: they stay, with the pick-up page under them. Back on the
// screen, "订单取消成功", and 1.5 s later the return to his orders.
TEST_F(HomeCancelRoadTest, ACancellationSettledUnderTheRulesPageIsToldBackOnTheScreenAndLeavesTheRulesAlone) {
  auto page = grabOne();
  ASSERT_TRUE(page);
  auto cancel = openCancellation(page);
  sandbox_->state().setSetting("fault.drop-reply",
                               "vendrel.pardo.order.validateandcancel,vendrel.pobble.graborder.queryorderdetailinfo");
  ASSERT_TRUE(os::ui::driver::tap(cancel->orderCanCancelView()->submitButton));
  ASSERT_TRUE(waitFor([&] { return status() == -1; }));
  ASSERT_TRUE(waitFor([&] { return QZCCancelOrderViewController::isCancellationUnconfirmed(orderId_) && !cancel->isBusy(); }));
  os::RunLoop::main().advance(0.5);
  auto rules = std::make_shared<os::ui::ViewController>();  // what "取消规则" opens, without its web page
  navigation_->pushViewController(rules, false);
  os::RunLoop::main().advance(0.5);

  sandbox_->state().setSetting("fault.drop-reply", "");
  os::RunLoop::main().advance(QZCConfirmRetry::kFirstWait);
  ASSERT_TRUE(waitFor([&] { return !QZCCancelOrderViewController::isCancellationUnconfirmed(orderId_); }));
  os::RunLoop::main().advance(3);
  EXPECT_EQ(navigation_->topViewController(), rules);
  EXPECT_EQ(navigation_->viewControllers().size(), 4u);

  navigation_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.1);
  ASSERT_TRUE(waitFor([&] { return os::ui::driver::findByText(delegate_->window_, "订单取消成功") != nullptr; }))
      << os::ui::driver::dump(*delegate_->window_);
  EXPECT_EQ(navigation_->topViewController(), cancel);
  os::RunLoop::main().advance(1.6);
  EXPECT_EQ(navigation_->topViewController(), home_);
  EXPECT_EQ(home_->selectionState(), 1);
  EXPECT_EQ(requestsOf("vendrel.pardo.order.validateandcancel"), 1u);
}

}  // namespace

namespace {

constexpr const char* kHomeHoldTakePackage = "vendrel.pobble.graborder.takepackage";
constexpr const char* kHomeHoldCancel = "vendrel.pardo.order.validateandcancel";
constexpr const char* kHomeHoldDetail = "vendrel.pobble.graborder.queryorderdetailinfo";
constexpr const char* kHomeMyOrders = "vendrel.pobble.graborder.querymygrouporders";

// Actions held below the pages across a relaunch, and the order's pages that show them: the pick-up
// page opened from my orders, the order's detail, and the pick-up page of an order that ended.
class HomeHoldRoadTest : public HomeCancelRoadTest {
 protected:
  // The app quits and starts again: the pages are gone, the keeper's memory too (what it stored stays),
  // and the courier's sign-in loads and reads what it kept; the home screen comes up on his orders.
  void relaunch() {
    delegate_->window_->setRootViewController(nullptr);  // every page of the old process is gone from view
    myOrders_.reset();
    home_.reset();
    screen_.reset();
    navigation_.reset();
    delegate_->window_.reset();
    os::RunLoop::main().drain();
    QZCActionKeeper::shared().resetForRelaunch();
    QZCActionKeeper::shared().ownersChanged();  // as the sign-in of the new start tells it
    home_ = std::dynamic_pointer_cast<QZCTakingOrderViewController>(
        os::ClassRegistry::shared().make(QZCTakingOrderViewController::kClassName));
    ASSERT_TRUE(home_);
    navigation_ = std::make_shared<os::ui::NavigationController>(home_);
    delegate_->window_ = os::ui::driver::show(navigation_);
    screen_ = std::dynamic_pointer_cast<QZCGrabOrderViewController>(home_->grabOrderViewController());
    myOrders_ = std::dynamic_pointer_cast<QZCMyOrderListViewController>(home_->myOrderListViewController());
    ASSERT_TRUE(screen_ && myOrders_);
    home_->setSelectionState(1);
    ASSERT_TRUE(waitFor([&] { return !myOrders_->isLoading() && myOrderRow(orderId_); }));
    os::RunLoop::main().advance(0.5);
  }
  // The order's row in my orders tapped: its pick-up page, loaded.
  std::shared_ptr<QZSenderOrderViewController> openFromMyOrders() {
    auto path = myOrderRow(orderId_);
    EXPECT_TRUE(path);
    if (!path) return nullptr;
    EXPECT_TRUE(os::ui::driver::tap(myOrderCell(*path)));
    os::RunLoop::main().advance(0.5);
    auto page = std::dynamic_pointer_cast<QZSenderOrderViewController>(navigation_->topViewController());
    EXPECT_TRUE(page);
    if (!page) return nullptr;
    EXPECT_TRUE(waitFor([&] { return page->data() != nullptr && QZCTrellisSessionManager::requestsInFlight() == 0; }));
    os::RunLoop::main().advance(0.5);
    return page;
  }
  std::string commitTitle(const std::shared_ptr<QZSenderOrderViewController>& page) const {
    return page->operView()->commitButton->titleForState(os::ui::ControlState::normal).value_or("");
  }
  // What the defaults file holds of the courier's actions of a kind, as jq reads it.
  std::string stored(const std::string& kind) const {
    std::string file = os::UserDefaults::filePathForSuite(os::UserDefaults::standardSuiteName());
    return testsupport::run("jq -r '.\"" + QZCActionKeeper::defaultsKey(kind, "10001") +
                            "\" // empty | fromjson | [.actions[].subject] | join(\" \")' " + file + " | tr -d '\\n'");
  }
  bool shows(const std::string& text) const { return os::ui::driver::findByText(delegate_->window_, text) != nullptr; }
  bool detailOnTop() const { return std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController()) != nullptr; }
  // The cancelled order's detail, on top of a stack of two pages, says the cancellation is done.
  // Call it under ASSERT_NO_FATAL_FAILURE: `detail` is set to the page on top.
  void theDetailSaysCancelled(std::shared_ptr<QZOrderDetailViewController>& detail) {
    detail = std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController());
    EXPECT_EQ(detail->orderId(), orderId_);
    os::RunLoop::main().advance(0.5);  // the words fade in
    ASSERT_TRUE(waitFor([&] { return shows(QZCOrderActions::kCancelDoneMessage); })) << os::ui::driver::dump(*delegate_->window_);
    ASSERT_EQ(navigation_->viewControllers().size(), 2u);
  }
  // Back from the detail: the home screen, never the cancelled order's pick-up page (`gone`).
  void backFromTheDetailToHome(QZOrderDetailViewController& detail, const std::weak_ptr<QZSenderOrderViewController>& gone) {
    detail.back();
    os::RunLoop::main().advance(1);
    EXPECT_EQ(navigation_->topViewController(), home_);
    EXPECT_TRUE(gone.expired());
  }
};

// A take package answered late (the app's time-out lowered to 1 s; the sandbox carries it out when
// the test releases it). The courier quits while it is kept and starts the app again, the reads of the
// order lost at first (no answer): held, the order's row in his orders and its pick-up page, opened from
// there, say "取件结果确认中" (never a "确认取件" that seems ready), and the detail says so too. The next
// read answers: the order still to be picked up, not made yet, and the pages are ready again
// ("确认取件"); once the service took the package the keeper's next read moves the page to "回传运单号"
// by itself. The take package was stored before it went out and sent once.
TEST_F(HomeHoldRoadTest, ATakePackageHeldAtARelaunchShowsOnTheOrdersPagesUntilAReadTellsTheState) {
  auto page = grabOne();
  ASSERT_TRUE(page);
  page->viewMode()->collectOrderService->sessionManager()->transport()->setTimeoutInterval(1);
  sandbox_->state().setSetting("fault.slow-reply", std::string(kHomeHoldTakePackage) + ":3600");
  auto bar = page->operView();
  ASSERT_TRUE(os::ui::driver::typeText(bar->codeField, sandbox::orderLife(sandbox_->state(), orderId_)->pickupCode));
  bar->hideKeyBoard();
  os::RunLoop::main().advance(0.3);
  ASSERT_TRUE(os::ui::driver::tap(bar->commitButton));
  EXPECT_EQ(stored(kQZCTakePackageKind), orderId_);  // kept before it went out
  ASSERT_TRUE(waitFor([&] { return keptNotMadeYet() && !page->viewMode()->isSubmitting(); }, 20));
  EXPECT_EQ(commitTitle(page), "确认取件");
  page.reset();

  sandbox_->state().setSetting("fault.drop-reply", kHomeHoldDetail);  // the reads at the start: no answer
  relaunch();
  ASSERT_TRUE(waitFor([&] { return keptAndRead(); }));
  EXPECT_FALSE(QZCOrderActions::held(orderId_)->notMadeYet);
  EXPECT_EQ(myOrderCell(*myOrderRow(orderId_))->statusLabel()->text(), QZCOrderActions::kTakeHeldLine);  // its row says so
  sandbox_->state().setSetting("fault.drop-reply", "");
  page = openFromMyOrders();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->viewMode()->state.get(), 20);
  EXPECT_EQ(commitTitle(page), QZCOrderActions::kTakeHeldLine);
  testsupport::saveScreen(*delegate_->window_, "home_road_take_package_held_after_relaunch");

  // The detail says so too, at its foot (before the keeper's next read, 2 s after the failed one).
  page->viewMode()->detailButtonCommand()->execute();
  os::RunLoop::main().advance(0.3);
  auto detail = std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController());
  ASSERT_TRUE(detail);
  ASSERT_TRUE(waitFor([&] { return detail->order() && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  ASSERT_TRUE(QZCOrderActions::held(orderId_));
  ASSERT_FALSE(QZCOrderActions::held(orderId_)->notMadeYet);
  ASSERT_TRUE(detail->holdLine());
  EXPECT_FALSE(detail->holdLine()->isHidden());
  EXPECT_EQ(detail->holdLine()->text(), std::string(QZCOrderActions::kTakeHeldLine) + QZOrderDetailViewController::kHoldLineSuffix);
  testsupport::saveScreen(*delegate_->window_, "home_road_take_package_held_detail");

  // The keeper's next read answers: still to be picked up, not made yet. The detail's line goes, and the
  // pick-up page beneath is ready again.
  ASSERT_TRUE(advanceUntil([&] { return keptNotMadeYet(); }, QZCConfirmRetry::kFirstWait + 1));
  os::RunLoop::main().advance(0.5);
  EXPECT_TRUE(detail->holdLine()->isHidden());
  navigation_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(commitTitle(page), "确认取件");
  EXPECT_EQ(navigation_->topViewController(), page);

  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return status() == 30; }));
  os::RunLoop::main().advance(QZCConfirmRetry::kLongestWait + 0.1);
  ASSERT_TRUE(waitFor([&] { return page->viewMode()->state.get() == 30; }));
  os::RunLoop::main().advance(0.5);
  EXPECT_FALSE(page->viewMode()->isStateUnconfirmed());
  EXPECT_EQ(commitTitle(page), "回传运单号");
  EXPECT_EQ(page->stepsView()->step(), 3);
  EXPECT_EQ(stored(kQZCTakePackageKind), "");
  testsupport::saveScreen(*delegate_->window_, "home_road_take_package_settled_after_relaunch");
  EXPECT_EQ(requestsOf(kHomeHoldTakePackage), 1u);
}

// A cancellation answered late, the app started again while it is kept: read at the start, the
// order still to be picked up (not made yet), its row and its pick-up page opened from my orders show
// the order as the service holds it ("待取件", "确认取件"). Once the service has cancelled the order the
// page leaves and the order's detail stands in its place with "订单取消成功"; back from the detail is
// his orders, not a countdown.
TEST_F(HomeHoldRoadTest, ACancellationKeptAtARelaunchLeavesTheDetailInThePickUpPagesPlaceOnceMade) {
  auto page = grabOne();
  ASSERT_TRUE(page);
  auto cancel = openCancellation(page);
  cancel->collectOrderService()->sessionManager()->transport()->setTimeoutInterval(1);
  sandbox_->state().setSetting("fault.slow-reply", std::string(kHomeHoldCancel) + ":3600");
  ASSERT_TRUE(os::ui::driver::tap(cancel->orderCanCancelView()->submitButton));
  EXPECT_EQ(stored(kQZCCancelKind), orderId_);  // kept before it went out
  ASSERT_TRUE(waitFor([&] { return keptNotMadeYet() && !cancel->isBusy(); }, 20));
  cancel.reset();
  page.reset();

  relaunch();
  ASSERT_TRUE(waitFor([&] { return keptNotMadeYet(); }));
  EXPECT_EQ(myOrderCell(*myOrderRow(orderId_))->statusLabel()->text(), "待取件");
  page = openFromMyOrders();
  ASSERT_TRUE(page);
  EXPECT_EQ(commitTitle(page), "确认取件");
  std::weak_ptr<QZSenderOrderViewController> gone = page;
  page.reset();
  testsupport::saveScreen(*delegate_->window_, "home_road_cancellation_not_made_yet_after_relaunch");

  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return status() == -1; }));
  ASSERT_TRUE(advanceUntil([&] { return detailOnTop(); }, QZCConfirmRetry::kLongestWait + 1));
  std::shared_ptr<QZOrderDetailViewController> detail;
  ASSERT_NO_FATAL_FAILURE(theDetailSaysCancelled(detail));
  EXPECT_EQ(navigation_->viewControllers().front(), home_);
  ASSERT_TRUE(waitFor([&] { return detail->cancelView() != nullptr && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  os::RunLoop::main().advance(0.5);
  testsupport::saveScreen(*delegate_->window_, "home_road_cancellation_settled_after_relaunch");
  backFromTheDetailToHome(*detail, gone);
  EXPECT_EQ(requestsOf(kHomeHoldCancel), 1u);
}

// A cancellation answered late; the courier goes back to the pick-up page meanwhile, which shows
// the order as the service holds it once a read found it not cancelled yet ("确认取件"). When the
// cancellation settles the pick-up page leaves, moving only itself: the order's detail stands in its
// place, and back from it is the home screen, never the cancelled order's countdown.
TEST_F(HomeHoldRoadTest, ALateCancellationSettledAfterGoingBackToThePickUpPageLeavesTheDetailInItsPlace) {
  auto page = grabOne();
  ASSERT_TRUE(page);
  ASSERT_TRUE(os::ui::driver::tap(os::ui::driver::findByText(delegate_->window_, "暂不呼叫")));  // the grab's prompt
  auto cancel = openCancellation(page);
  cancel->collectOrderService()->sessionManager()->transport()->setTimeoutInterval(1);
  sandbox_->state().setSetting("fault.slow-reply", std::string(kHomeHoldCancel) + ":3600");
  ASSERT_TRUE(os::ui::driver::tap(cancel->orderCanCancelView()->submitButton));
  ASSERT_TRUE(waitFor([&] { return keptNotMadeYet() && !cancel->isBusy(); }, 20));
  navigation_->popViewControllerAnimated(false);  // back to the pick-up page
  cancel.reset();
  os::RunLoop::main().advance(2.5);
  ASSERT_EQ(navigation_->topViewController(), page);
  EXPECT_EQ(commitTitle(page), "确认取件");
  testsupport::saveScreen(*delegate_->window_, "home_road_pickup_page_cancellation_not_made_yet");
  std::weak_ptr<QZSenderOrderViewController> gone = page;
  page.reset();

  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return status() == -1; }));
  ASSERT_TRUE(advanceUntil([&] { return detailOnTop(); }, QZCConfirmRetry::kLongestWait + 1));
  std::shared_ptr<QZOrderDetailViewController> detail;
  ASSERT_NO_FATAL_FAILURE(theDetailSaysCancelled(detail));
  backFromTheDetailToHome(*detail, gone);
  ASSERT_TRUE(waitFor([&] { return !myOrders_->isLoading() && myOrderStatus() == "已取消"; })) << myOrderStatus();
  EXPECT_EQ(requestsOf(kHomeHoldCancel), 1u);
}

// The courier grabbed a group of two from his other phone (a session of his own on another device,
// which the sandbox keeps beside this one), and this phone's grab tab still offers it. His tap here is
// answered 2001 "手慢了，订单已被抢走", which may be his own grab: his orders are read and hold it, so it is
// told as his ("抢单成功"), the home moves to his orders and they show it.
TEST_F(HomeRoadTest, HisOwnGroupGrabbedFromHisOtherPhoneShowsUnderMyOrders) {
  std::string id = createGroup(2, 120);
  auto group = sandbox_->state().order(id);
  ASSERT_TRUE(group);
  std::string orderId = os::stringValue((*group)["task_list"]["task_dto"][0]["order_id"]);
  showHome(4);
  auto ownSession = context()->sessionId();
  context()->setSessionId(sandbox_->state().createSession("10001", "PHONE-2"));
  sandboxtest::Outcome other = call("GET", sandboxtest::kGrab, {{"courier_id", "10001"}, {"task_group", id},
                                                                {"cp_code", "SBX"}, {"device_info", sandboxtest::kDevice}});
  context()->setSessionId(ownSession);
  ASSERT_TRUE(other.ok) << (other.error ? other.error->description() : "");
  ASSERT_GE(indexOf(id), 0);

  pressGrab(id);
  ASSERT_TRUE(waitFor([&] { return home_->selectionState() == 1; }));
  // Said over the tabs, where he now is, as a prompt grab of a group is (not on the grab tab, which the
  // home has just left).
  EXPECT_TRUE(os::ui::driver::findByText(delegate_->window_, "抢单成功"));
  EXPECT_FALSE(os::ui::driver::findByText(delegate_->window_, "手慢了，订单已被抢走"));
  ASSERT_TRUE(waitFor([&] { return !myOrders_->isLoading() && myOrderRow(orderId); }));
  EXPECT_FALSE(screen_->isGrabUnconfirmed(id));
  os::RunLoop::main().advance(0.5);
  testsupport::saveScreen(*delegate_->window_, "home_road_own_group_from_other_phone");
}

}  // namespace

namespace {

// The order's actions held while the courier is elsewhere: back on his orders, or with an alert or
// sheet over the order's page. The app gives up on the held request after grabroad::kSlowRoadTimeLimit
// seconds (tapGivingUpSooner), and the sandbox holds it back until the test releases it.
class HomeSlowRoadTest : public HomeHoldRoadTest {
 protected:
  // The cancellation of the grabbed order sent from its screen over `page`, its answer held back by the
  // sandbox until the app gives up: the screen, once the keeper holds it.
  std::shared_ptr<QZCCancelOrderViewController> cancelAndGiveUp(const std::shared_ptr<QZSenderOrderViewController>& page) {
    auto cancel = openCancellation(page);
    sandbox_->state().setSetting("fault.slow-reply", std::string(kHomeHoldCancel) + ":3600");
    EXPECT_TRUE(tapGivingUpSooner(cancel->orderCanCancelView()->submitButton));
    EXPECT_TRUE(waitFor([&] { return keptNotMadeYet() && !cancel->isBusy(); }, 20));
    return cancel;
  }
  // The pick-up page of a grabbed order, its grab prompt closed, back on it (on top) after a cancellation
  // from its screen that the keeper keeps (read, not made yet); what the screen said has gone.
  std::shared_ptr<QZSenderOrderViewController> backOnThePickUpPageWhileTheCancellationIsHeld() {
    auto page = grabOne();
    if (!page) return nullptr;
    EXPECT_TRUE(os::ui::driver::tap(os::ui::driver::findByText(delegate_->window_, "暂不呼叫")));  // the grab's prompt
    if (!cancelAndGiveUp(page)) return nullptr;
    navigation_->popViewControllerAnimated(false);
    os::RunLoop::main().advance(2.5);
    EXPECT_EQ(navigation_->topViewController(), page);
    EXPECT_EQ(commitTitle(page), "确认取件");
    return page;
  }
  // The hold of the order is over (the keeper settled it), every request answered.
  bool settledWithin(double seconds) {
    return advanceUntil([&] { return !QZCOrderActions::held(orderId_); }, seconds);
  }
  std::string rowStatusText() {
    auto path = myOrderRow(orderId_);
    auto cell = path ? myOrderCell(*path) : nullptr;
    return cell ? cell->statusLabel()->text() : std::string();
  }
  // What the simulated phone shows for an opened "tel:" address: a system sheet over the screen in
  // front, presented by the window's root (os/simulator), closed with "取消".
  std::shared_ptr<os::ui::AlertController> showSystemCallSheet() {
    auto sheet = os::ui::AlertController::alertControllerWithTitle(
        "呼叫 " + sandbox::orderLife(sandbox_->state(), orderId_)->privacyNumber, std::nullopt,
        os::ui::AlertControllerStyle::actionSheet);
    sheet->addAction(os::ui::AlertAction::actionWithTitle(std::string("取消"), os::ui::AlertActionStyle::cancel, nullptr));
    navigation_->presentViewController(sheet, true);
    os::RunLoop::main().advance(0.5);
    return sheet;
  }
  // A group grabbed and, from his orders, its order opened and taken in time: its pick-up page, waiting
  // for its number, over the home; his orders say "待回单".
  std::shared_ptr<QZSenderOrderViewController> takenFromMyOrders() {
    auto grabbed = grabOne();
    if (!grabbed) return nullptr;
    navigation_->popToViewController(home_, false);
    grabbed.reset();
    home_->setSelectionState(1);
    EXPECT_TRUE(waitFor([&] { return !myOrders_->isLoading() && myOrderStatus() == "待取件"; })) << myOrderStatus();
    auto page = openFromMyOrders();
    if (!page) return nullptr;
    auto bar = page->operView();
    EXPECT_TRUE(os::ui::driver::typeText(bar->codeField, sandbox::orderLife(sandbox_->state(), orderId_)->pickupCode));
    bar->hideKeyBoard();
    os::RunLoop::main().advance(0.3);
    EXPECT_TRUE(os::ui::driver::tap(bar->commitButton));
    EXPECT_TRUE(waitFor([&] {
      return status() == 30 && page->viewMode()->state.get() == 30 && !myOrders_->isLoading() &&
             QZCTrellisSessionManager::requestsInFlight() == 0;
    }));
    os::RunLoop::main().advance(0.5);
    EXPECT_EQ(myOrderStatus(), "待回单");
    return page;
  }
  // A tap whose request the sandbox holds: the app gives up on the requests it starts (that one) after
  // grabroad::kSlowRoadTimeLimit seconds. Every other request keeps the app's own time-out, which a loaded
  // machine never reaches before its answer.
  static bool tapGivingUpSooner(const os::ui::ViewRef& button) {
    grabroad::SlowRoadTimeLimit giveUpSooner;
    return os::ui::driver::tap(button);
  }
};

// A take package answered after the app gave up, and the courier goes back to his orders at once; the
// reads of the order get no answer either. The order's row says "取件结果确认中" in its status place for
// as long as the hold lasts, beside its countdown, through the keeper's reads and a reload of the list.
// Once the service has taken the package and answers again, the keeper's next read settles it, the list
// reads again, and the row reads the service's "待回单". The take package was sent once.
TEST_F(HomeSlowRoadTest, ATakePackageHeldWhileTheCourierIsBackOnHisOrdersIsSaidInItsRowUntilTheServiceTookIt) {
  auto page = grabOne();
  ASSERT_TRUE(page);
  sandbox_->state().setSetting("fault.slow-reply", std::string(kHomeHoldTakePackage) + ":3600");
  sandbox_->state().setSetting("fault.drop-reply", kHomeHoldDetail);
  auto bar = page->operView();
  ASSERT_TRUE(os::ui::driver::typeText(bar->codeField, sandbox::orderLife(sandbox_->state(), orderId_)->pickupCode));
  bar->hideKeyBoard();
  os::RunLoop::main().advance(0.3);
  ASSERT_TRUE(tapGivingUpSooner(bar->commitButton));
  // Back to his orders at once.
  navigation_->popToViewController(home_, false);
  home_->setSelectionState(1);
  page.reset();
  ASSERT_TRUE(waitFor([&] {
    auto action = QZCOrderActions::held(orderId_);
    return action && !action->inFlight && !action->reading && QZCTrellisSessionManager::requestsInFlight() == 0;
  }, 20));
  ASSERT_TRUE(waitFor([&] { return !myOrders_->isLoading() && myOrderRow(orderId_); }));
  os::RunLoop::main().advance(2.5);  // what the page said has gone
  EXPECT_EQ(myOrderStatus(), "待取件");  // the service's word, which may no longer be true
  EXPECT_EQ(rowStatusText(), QZCOrderActions::kTakeHeldLine);
  EXPECT_EQ(myOrderCell(*myOrderRow(orderId_))->timeView()->showTimeStatus(), QZCShowTimeStatusNormal);
  testsupport::saveScreen(*delegate_->window_, "home_road_my_orders_take_package_held");

  // It lasts through the keeper's reads and a reload of the list.
  for (double wait : {QZCConfirmRetry::kFirstWait, QZCConfirmRetry::kFirstWait * 2}) {
    os::RunLoop::main().advance(wait + 0.1);
    ASSERT_TRUE(waitFor([] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
    os::RunLoop::main().drain();
    EXPECT_EQ(rowStatusText(), QZCOrderActions::kTakeHeldLine);
  }
  myOrders_->pullDownRefreshOrderListData();
  ASSERT_TRUE(waitFor([&] { return !myOrders_->isLoading() && myOrderRow(orderId_); }));
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(rowStatusText(), QZCOrderActions::kTakeHeldLine);
  EXPECT_EQ(status(), 20);

  sandbox_->state().setSetting("fault.drop-reply", "");
  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return status() == 30; }));
  ASSERT_TRUE(settledWithin(QZCConfirmRetry::kLongestWait + 1));
  ASSERT_TRUE(waitFor([&] { return !myOrders_->isLoading() && myOrderStatus() == "待回单"; })) << myOrderStatus();
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(rowStatusText(), "待回单");
  testsupport::saveScreen(*delegate_->window_, "home_road_my_orders_take_package_settled");
  EXPECT_EQ(requestsOf(kHomeHoldTakePackage), 1u);
}

// From his orders the courier opens an order and takes the package, answered in time ("回传运单号"),
// then goes back: his orders read again by themselves (the rule of every page listing them after an
// action of theirs settles), and the row says "待回单", with no pull and no tab switch.
TEST_F(HomeSlowRoadTest, ATakePackageAnsweredInTimeMovesItsRowUnderMyOrders) {
  auto grabbed = grabOne();
  ASSERT_TRUE(grabbed);
  navigation_->popToViewController(home_, false);
  grabbed.reset();
  home_->setSelectionState(1);
  ASSERT_TRUE(waitFor([&] { return !myOrders_->isLoading() && myOrderStatus() == "待取件"; })) << myOrderStatus();
  auto page = openFromMyOrders();
  ASSERT_TRUE(page);
  auto bar = page->operView();
  ASSERT_TRUE(os::ui::driver::typeText(bar->codeField, sandbox::orderLife(sandbox_->state(), orderId_)->pickupCode));
  bar->hideKeyBoard();
  os::RunLoop::main().advance(0.3);
  ASSERT_TRUE(os::ui::driver::tap(bar->commitButton));
  ASSERT_TRUE(waitFor([&] {
    return status() == 30 && page->viewMode()->state.get() == 30 && QZCTrellisSessionManager::requestsInFlight() == 0;
  }));
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(commitTitle(page), "回传运单号");
  navigation_->popToViewController(home_, false);
  page.reset();
  ASSERT_TRUE(waitFor([&] { return !myOrders_->isLoading() && myOrderStatus() == "待回单"; })) << myOrderStatus();
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(rowStatusText(), "待回单");
  EXPECT_EQ(home_->selectionState(), 1);
  testsupport::saveScreen(*delegate_->window_, "home_road_my_orders_after_take_package");
  EXPECT_EQ(requestsOf(kHomeHoldTakePackage), 1u);
}

// From his orders the courier takes the package and chooses the label: the label's page fetches the
// electronic waybill, which the service issues as the order's number, finishing the order (the printer
// is not connected: no label comes out). He goes back to his orders: they read again by themselves, as
// after any action on the order, and the row says "已完成".
TEST_F(HomeSlowRoadTest, AnElectronicWaybillIssuedForALabelMovesItsRowUnderMyOrders) {
  auto page = takenFromMyOrders();
  ASSERT_TRUE(page);
  auto label = std::make_shared<QZFeedBackMailNoWithBillwayViewController>();
  label->setOrderInfo(page->data());
  navigation_->pushViewController(label, false);
  os::RunLoop::main().advance(0.5);
  size_t reads = requestsOf(kHomeMyOrders);
  label->printBillway();
  ASSERT_TRUE(waitFor([&] { return status() == 40 && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  os::RunLoop::main().advance(0.5);
  ASSERT_TRUE(waitFor([&] { return !myOrders_->isLoading() && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_EQ(requestsOf(kHomeMyOrders), reads + 1);  // read once, by itself
  navigation_->popToViewController(home_, false);
  label.reset();
  page.reset();
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(myOrderStatus(), "已完成");
  EXPECT_EQ(rowStatusText(), "已完成");
  testsupport::saveScreen(*delegate_->window_, "home_road_my_orders_after_electronic_waybill");
}

// The order is finished above its pick-up page with a number the keeper did not settle (an answer that
// went astray, a label's waybill issued). Back on the pick-up page, its own read finds the order done:
// its detail takes the page's place, and his orders, which listed it "待回单", read again by themselves:
// back from the detail the row says "已完成".
TEST_F(HomeSlowRoadTest, APickUpPagesReadFindingItsOrderDoneMovesItsRowUnderMyOrders) {
  auto page = takenFromMyOrders();
  ASSERT_TRUE(page);
  auto above = std::make_shared<QZInternalBaseViewController>();
  navigation_->pushViewController(above, false);
  os::RunLoop::main().advance(0.5);
  sandbox::OrderChange change;
  change.status = 40;
  std::vector<int> pushes;
  sandbox::OrderLife after;
  std::string error;
  ASSERT_TRUE(sandbox::applyOrderChange(sandbox_->state(), orderId_, change, &pushes, &after, &error)) << error;
  size_t reads = requestsOf(kHomeMyOrders);
  navigation_->popViewControllerAnimated(false);
  above.reset();
  ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController()) != nullptr; }))
      << os::ui::driver::dump(*delegate_->window_);
  ASSERT_TRUE(waitFor([&] { return !myOrders_->isLoading() && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  os::RunLoop::main().advance(1);
  EXPECT_EQ(requestsOf(kHomeMyOrders), reads + 1);
  page.reset();
  navigation_->popToViewController(home_, false);
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(myOrderStatus(), "已完成");
  EXPECT_EQ(rowStatusText(), "已完成");
}

// A take package answered after the app gave up, read not made yet (the pick-up page offers "确认取件"
// again); the service then takes the package, and nobody hears of it. From his orders (the row still
// "待取件") the courier opens the order: the page's read finds it taken, the keeper reads its kept take
// package at once and settles it, and his orders read again: back on them the row says "待回单". One
// take package carried out.
TEST_F(HomeSlowRoadTest, AnOrderPageReadWhileItsTakePackageIsKeptSettlesItAndMovesItsRowUnderMyOrders) {
  auto page = grabOne();
  ASSERT_TRUE(page);
  sandbox_->state().setSetting("fault.slow-reply", std::string(kHomeHoldTakePackage) + ":3600");
  auto bar = page->operView();
  ASSERT_TRUE(os::ui::driver::typeText(bar->codeField, sandbox::orderLife(sandbox_->state(), orderId_)->pickupCode));
  bar->hideKeyBoard();
  os::RunLoop::main().advance(0.3);
  ASSERT_TRUE(tapGivingUpSooner(bar->commitButton));
  ASSERT_TRUE(waitFor([&] { return keptNotMadeYet(); }, 20));
  navigation_->popToViewController(home_, false);
  page.reset();
  home_->setSelectionState(1);
  ASSERT_TRUE(waitFor([&] { return !myOrders_->isLoading() && myOrderStatus() == "待取件"; })) << myOrderStatus();
  sandbox_->state().setSetting("fault.slow-reply", "");
  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return status() == 30 && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_TRUE(QZCOrderActions::held(orderId_));  // the app heard nothing
  EXPECT_EQ(myOrderStatus(), "待取件");

  page = openFromMyOrders();
  ASSERT_TRUE(page);
  ASSERT_TRUE(waitFor([&] {
    return !QZCOrderActions::held(orderId_) && !myOrders_->isLoading() && QZCTrellisSessionManager::requestsInFlight() == 0;
  }));
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(commitTitle(page), "回传运单号");
  navigation_->popToViewController(home_, false);
  page.reset();
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(myOrderStatus(), "待回单");
  EXPECT_EQ(rowStatusText(), "待回单");
}

// A cancellation answered after the app gave up; back on the pick-up page ("取消结果确认中") the
// courier opens the call sheet over it. The service cancels the order and the keeper's read settles it
// while the sheet is up: the page stays beneath the sheet and nothing moves or is said behind it. Once
// he closes the sheet the page leaves, moving only itself: the order's detail stands in its place with
// "订单取消成功", and back from it is the home screen.
TEST_F(HomeSlowRoadTest, ACancellationSettledUnderThePickUpPagesCallSheetLeavesThePageOnceTheSheetHasGone) {
  auto page = backOnThePickUpPageWhileTheCancellationIsHeld();
  ASSERT_TRUE(page);
  page->showCallPhoneSheet();
  os::RunLoop::main().advance(0.5);
  auto sheets = os::ui::AlertController::alertsOnScreen();
  ASSERT_EQ(sheets.size(), 1u);

  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return status() == -1; }));
  ASSERT_TRUE(settledWithin(QZCConfirmRetry::kLongestWait + 1));
  os::RunLoop::main().advance(2);
  EXPECT_EQ(navigation_->viewControllers(), (std::vector<os::ui::ViewControllerRef>{home_, page}));
  EXPECT_EQ(os::ui::AlertController::alertsOnScreen(), sheets);
  EXPECT_FALSE(shows(QZCOrderActions::kCancelDoneMessage));
  testsupport::saveScreen(*delegate_->window_, "home_road_cancellation_settled_under_the_call_sheet");

  std::weak_ptr<QZSenderOrderViewController> gone = page;
  page.reset();
  ASSERT_TRUE(sheets[0]->pressActionWithTitle("取消"));
  sheets.clear();
  os::RunLoop::main().drain();
  ASSERT_TRUE(waitFor([&] { return detailOnTop(); }));
  std::shared_ptr<QZOrderDetailViewController> detail;
  ASSERT_NO_FATAL_FAILURE(theDetailSaysCancelled(detail));
  EXPECT_EQ(navigation_->viewControllers().front(), home_);
  backFromTheDetailToHome(*detail, gone);
  EXPECT_EQ(requestsOf(kHomeHoldCancel), 1u);
}

// The same cancellation, but the service took the package meanwhile, and the sheet over the pick-up
// page is the phone's own call sheet (a "tel:" address opened; presented by the window's root). The
// keeper's read finds the order kept: under the sheet the page follows the service's state ("回传运单号")
// and says nothing; once the sheet has gone it says "订单未取消，订单当前状态不能取消" and stays.
TEST_F(HomeSlowRoadTest, ACancellationKeptUnderThePhonesCallSheetIsToldOnThePickUpPageOnceTheSheetHasGone) {
  auto page = backOnThePickUpPageWhileTheCancellationIsHeld();
  ASSERT_TRUE(page);
  auto sheet = showSystemCallSheet();
  ASSERT_EQ(os::ui::AlertController::alertsOnScreen().size(), 1u);

  sandbox::OrderChange taken;
  taken.status = 30;
  std::vector<int> pushes;  // not sent: the page hears of it through the keeper's read
  sandbox::OrderLife after;
  std::string error;
  ASSERT_TRUE(sandbox::applyOrderChange(sandbox_->state(), orderId_, taken, &pushes, &after, &error)) << error;
  sandbox_->gateway().releaseDelayed();  // refused now: the order can no longer be cancelled
  ASSERT_TRUE(settledWithin(QZCConfirmRetry::kLongestWait + 1));
  os::RunLoop::main().advance(2);
  EXPECT_EQ(page->viewMode()->state.get(), 30);
  EXPECT_EQ(commitTitle(page), "回传运单号");
  EXPECT_FALSE(shows(QZCOrderActions::kCancelKeptMessage));
  EXPECT_EQ(navigation_->topViewController(), page);
  EXPECT_EQ(os::ui::AlertController::alertsOnScreen().size(), 1u);

  ASSERT_TRUE(sheet->pressActionWithTitle("取消"));
  os::RunLoop::main().drain();
  EXPECT_TRUE(shows(QZCOrderActions::kCancelKeptMessage)) << os::ui::driver::dump(*delegate_->window_);
  testsupport::saveScreen(*delegate_->window_, "home_road_cancellation_kept_told_after_the_call_sheet");
  EXPECT_EQ(navigation_->viewControllers(), (std::vector<os::ui::ViewControllerRef>{home_, page}));
  os::RunLoop::main().advance(3);
  EXPECT_FALSE(shows(QZCOrderActions::kCancelKeptMessage));  // said once
  EXPECT_EQ(status(), 30);
  EXPECT_EQ(requestsOf(kHomeHoldCancel), 1u);
}

// A cancellation answered after the app gave up, and an alert over its screen when the service has
// cancelled the order and the keeper's read settles it: behind the alert the screen says nothing and
// stays. Once the alert has gone, "订单取消成功" on the screen, and 1.5 s later the return to his
// orders.
TEST_F(HomeSlowRoadTest, ACancellationSettledUnderAnAlertOverItsScreenIsToldOnceTheAlertHasGone) {
  auto page = grabOne();
  ASSERT_TRUE(page);
  auto cancel = cancelAndGiveUp(page);
  ASSERT_TRUE(cancel);
  os::RunLoop::main().advance(2.5);  // its message has gone
  EXPECT_EQ(cancel->orderCanCancelView()->submitButton->titleForState(os::ui::ControlState::normal), "取消订单");
  auto alert = os::ui::AlertController::alertControllerWithTitle(std::nullopt, std::string("确定要拨打电话\n4000000000"),
                                                                 os::ui::AlertControllerStyle::alert);
  alert->addAction(os::ui::AlertAction::actionWithTitle(std::string("取消"), os::ui::AlertActionStyle::cancel, nullptr));
  cancel->presentViewController(alert, true);
  os::RunLoop::main().advance(0.5);

  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return status() == -1; }));
  ASSERT_TRUE(settledWithin(QZCConfirmRetry::kLongestWait + 1));
  os::RunLoop::main().advance(2);
  EXPECT_FALSE(shows(QZCOrderActions::kCancelDoneMessage));
  EXPECT_EQ(navigation_->topViewController(), cancel);
  EXPECT_EQ(os::ui::AlertController::alertsOnScreen(), std::vector<std::shared_ptr<os::ui::AlertController>>{alert});
  testsupport::saveScreen(*delegate_->window_, "home_road_cancellation_settled_under_an_alert");

  ASSERT_TRUE(alert->pressActionWithTitle("取消"));
  os::RunLoop::main().drain();
  EXPECT_TRUE(shows(QZCOrderActions::kCancelDoneMessage)) << os::ui::driver::dump(*delegate_->window_);
  EXPECT_EQ(navigation_->topViewController(), cancel);
  testsupport::saveScreen(*delegate_->window_, "home_road_cancellation_told_after_the_alert");
  os::RunLoop::main().advance(1.6);
  EXPECT_EQ(navigation_->topViewController(), home_);
  EXPECT_EQ(home_->selectionState(), 1);
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCCancelKind, orderId_));
  EXPECT_EQ(requestsOf(kHomeHoldCancel), 1u);
}

}  // namespace

namespace {

constexpr const char* kHomeKillWaybill = "vendrel.pobble.graborder.submitmailnowithcpcode";
constexpr const char* kHomeKillDetail = "vendrel.pobble.graborder.queryorderdetailinfo";

// An action on the grabbed order, sent from its page, and the app killed while the request is out.
struct HomeKillRow {
  const char* name;
  const char* kind;
  const char* api;
  const char* heldTitle;
  int before;            // the order's status when it is sent
  int after;             // and once the service has carried it out
  const char* rowAfter;  // what my orders says of the order then

  friend void PrintTo(const HomeKillRow& row, std::ostream* out) { *out << row.name; }
};

const HomeKillRow kHomeKillRows[] = {
    {"TakePackage", kQZCTakePackageKind, kHomeHoldTakePackage, QZCOrderActions::kTakeHeldLine, 20, 30, "待回单"},
    {"Waybill", kQZCWaybillKind, kHomeKillWaybill, QZCOrderActions::kWaybillHeldLine, 30, 40, "已完成"},
    {"Cancellation", kQZCCancelKind, kHomeHoldCancel, QZCOrderActions::kCancelHeldLine, 20, -1, "已取消"},
};

class HomeKillRoadTest : public HomeHoldRoadTest, public ::testing::WithParamInterface<HomeKillRow> {
 protected:
  // Sends the row's action from its page over the grabbed order's pick-up page, as the courier does; the
  // sandbox holds the request back, and the app would give up on it only after `giveUpAfter` seconds.
  void sendFromItsPage(const HomeKillRow& row, const std::shared_ptr<QZSenderOrderViewController>& page, double giveUpAfter) {
    if (auto notNow = os::ui::driver::findByText(delegate_->window_, "暂不呼叫")) os::ui::driver::tap(notNow);  // the grab's prompt
    sandbox_->state().setSetting("fault.slow-reply", std::string(row.api) + ":3600");
    std::string kind = row.kind;
    if (kind == kQZCTakePackageKind) {
      page->viewMode()->collectOrderService->sessionManager()->transport()->setTimeoutInterval(giveUpAfter);
      auto bar = page->operView();
      ASSERT_TRUE(os::ui::driver::typeText(bar->codeField, sandbox::orderLife(sandbox_->state(), orderId_)->pickupCode));
      bar->hideKeyBoard();
      os::RunLoop::main().advance(0.3);
      ASSERT_TRUE(os::ui::driver::tap(bar->commitButton));
    } else if (kind == kQZCWaybillKind) {
      // Picked up at the sandbox; the paper page of the order, the courier's company chosen for him.
      sandbox::OrderChange change;
      change.status = row.before;
      std::vector<int> pushes;
      sandbox::OrderLife life;
      std::string error;
      ASSERT_TRUE(sandbox::applyOrderChange(sandbox_->state(), orderId_, change, &pushes, &life, &error)) << error;
      auto order = std::make_shared<QZOrder>();
      order->orderId = orderId_;
      order->senderId = os::stringValue(life.task["sender_user_id"]);
      order->orderStatus = row.before;
      auto paper = std::make_shared<QZSendBackMailNumberViewController>();
      paper->setOrderInfo(order);
      navigation_->pushViewController(paper, false);
      ASSERT_TRUE(waitFor([&] { return paper->selectedRow() >= 0 && QZCTrellisSessionManager::requestsInFlight() == 0; }));
      paper->collectOrderService()->sessionManager()->transport()->setTimeoutInterval(giveUpAfter);
      paper->mailNumberTextField()->setText("YT5000000091");
      paper->pressedSubmitButton();
      os::RunLoop::main().advance(1);
      ASSERT_TRUE(os::ui::driver::pressAlertButton("确认"));
    } else {
      auto cancel = openCancellation(page);
      cancel->collectOrderService()->sessionManager()->transport()->setTimeoutInterval(giveUpAfter);
      ASSERT_TRUE(os::ui::driver::tap(cancel->orderCanCancelView()->submitButton));
    }
  }
};

// A take package, waybill number or cancellation is sent, its answer slow, and the app is killed before
// the answer comes. The action was kept before it went out: after the relaunch the keeper reads the
// order by itself, with no page open, and finds it at the step before: not made yet (the request may
// still be carried out), kept, and the order's row in my orders and its pick-up page opened from there
// show the order as the service holds it, ready again. The service carries the killed app's request out
// late, and the pages follow its state: the pick-up page moves on to "回传运单号", or the done or
// cancelled order's detail stands in its place; my orders says the service's status. The request went
// out once.
TEST_P(HomeKillRoadTest, AnOrderActionOutWhenTheAppIsKilledIsKeptAndFollowedOnTheOrdersPagesWhenCarriedOut) {
  const HomeKillRow& row = GetParam();
  auto page = grabOne();
  ASSERT_TRUE(page);
  sendFromItsPage(row, page, 6);
  if (HasFatalFailure()) return;
  auto out = QZCOrderActions::held(orderId_);
  ASSERT_TRUE(out && out->inFlight);  // still out when the app is killed
  EXPECT_EQ(stored(row.kind), orderId_);
  size_t reads = requestsOf(kHomeKillDetail);
  page.reset();

  relaunch();
  if (HasFatalFailure()) return;
  // Read by itself, with no order page open: not made yet.
  ASSERT_TRUE(advanceUntil([&] { return requestsOf(kHomeKillDetail) > reads && keptNotMadeYet(); }, 5));
  EXPECT_EQ(myOrderCell(*myOrderRow(orderId_))->statusLabel()->text(), row.before == 30 ? "待回单" : "待取件");
  testsupport::saveScreen(*delegate_->window_, std::string("home_road_killed_") + row.name + "_my_orders");
  page = openFromMyOrders();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->viewMode()->state.get(), row.before);
  EXPECT_EQ(commitTitle(page), row.before == 30 ? "回传运单号" : "确认取件");
  EXPECT_NE(commitTitle(page), row.heldTitle);
  testsupport::saveScreen(*delegate_->window_, std::string("home_road_killed_") + row.name + "_pickup_page");
  EXPECT_EQ(status(), row.before);

  // The killed app's request is carried out late; its answer reaches nobody, the keeper's next read shows it.
  ASSERT_TRUE(waitFor([&] {
    sandbox_->gateway().releaseDelayed(row.api);
    return status() == row.after;
  }));
  std::weak_ptr<QZSenderOrderViewController> gone = page;
  if (row.after == 30) {
    ASSERT_TRUE(advanceUntil([&] { return page->viewMode()->state.get() == row.after; }, QZCConfirmRetry::kLongestWait + 1));
    os::RunLoop::main().advance(0.5);
    EXPECT_EQ(commitTitle(page), "回传运单号");
    EXPECT_EQ(page->stepsView()->step(), 3);
    testsupport::saveScreen(*delegate_->window_, std::string("home_road_killed_") + row.name + "_followed");
    navigation_->popViewControllerAnimated(false);
  } else {
    page.reset();
    ASSERT_TRUE(advanceUntil([&] { return detailOnTop(); }, QZCConfirmRetry::kLongestWait + 1));
    auto detail = std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController());
    EXPECT_EQ(detail->orderId(), std::optional<std::string>(orderId_));
    ASSERT_EQ(navigation_->viewControllers().size(), 2u);
    os::RunLoop::main().advance(0.5);
    if (row.after == -1) {
      EXPECT_TRUE(waitFor([&] { return shows(QZCOrderActions::kCancelDoneMessage); })) << os::ui::driver::dump(*delegate_->window_);
    }
    ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
    testsupport::saveScreen(*delegate_->window_, std::string("home_road_killed_") + row.name + "_followed");
    detail->back();
  }
  for (const char* hint : {QZCOrderActions::kTakeHeldMessage, QZCOrderActions::kWaybillHeldMessage,
                           QZCOrderActions::kCancelHeldMessage}) {
    EXPECT_FALSE(shows(hint)) << hint;  // the tap's hint went with the hold
  }
  os::RunLoop::main().advance(1);
  EXPECT_EQ(navigation_->topViewController(), home_);
  if (row.after != 30) {
    EXPECT_TRUE(gone.expired());
  }
  ASSERT_TRUE(waitFor([&] { return !myOrders_->isLoading() && myOrderStatus() == row.rowAfter; })) << myOrderStatus();
  EXPECT_EQ(stored(row.kind), "");
  EXPECT_EQ(requestsOf(row.api), 1u);
}

INSTANTIATE_TEST_SUITE_P(Killed, HomeKillRoadTest, ::testing::ValuesIn(kHomeKillRows),
                         [](const ::testing::TestParamInfo<HomeKillRow>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A grab answered after its courier went back from the home screen: what happens at the service while
// the request is held there, what it answers, and what he must be told of it.
enum class GrabBackMeanwhile {
  nothing,         // the grab is carried out for him
  takenByAnother,  // another courier has the group first: the service's "taken", a grab that may be his
                   // own from his other phone (held, and his orders read)
  withdrawn,       // the sender withdraws the order before anyone grabs it: the group is gone from the
                   // service (no control of the sandbox does it: its record is deleted), a plain refusal
  frozen,          // a penalty freezes his account: a plain refusal
};

struct GrabBackRow {
  const char* name;
  GrabBackMeanwhile meanwhile;
  const char* words;   // what the service's answer is told with
  bool made;           // the grab made: its pick-up page opens and my orders lists its order
  const char* holder;  // who has the group then (nobody: still open, or gone)
  size_t rowsBack;     // the groups his grab list offers when he is back

  friend void PrintTo(const GrabBackRow& row, std::ostream* out) { *out << row.name; }
};

const GrabBackRow kGrabBackRows[] = {
    {"Made", GrabBackMeanwhile::nothing, kQZCGrabMadeMessage, true, "10001", 3},
    {"TakenByAnother", GrabBackMeanwhile::takenByAnother, "手慢了，订单已被抢走", false, "10002", 3},
    {"RefusedTheGroupWithdrawn", GrabBackMeanwhile::withdrawn, "订单不存在或已取消", false, nullptr, 3},
    // The refusal's words are told on the grab list as he is back, before its standing read comes back;
    // the frozen-account view put up over the list then must not cover them (they count as told).
    {"RefusedHisAccountFrozen", GrabBackMeanwhile::frozen, "账户已冻结，无法抢单", false, nullptr, 4},
};

// A host that opens the order-taking home over a page of its own (the entry service's first screen,
// pushed as it comes: its back button shown), on the sandbox's road.
class GrabAnsweredAfterGoingBackRoadTest : public HomeRoadTest, public ::testing::WithParamInterface<GrabBackRow> {
 protected:
  void TearDown() override {
    host_.reset();
    HomeRoadTest::TearDown();
  }
  // The host's page, the root of the window's stack.
  void showTheHostsPage() {
    host_ = std::make_shared<os::ui::ViewController>();
    host_->setTitle(std::string("工作台"));
    host_->view()->setBackgroundColor(os::ui::Color::white());
    navigation_ = std::make_shared<os::ui::NavigationController>(host_);
    delegate_ = std::make_shared<grabroad::TestAppDelegate>();
    os::ui::Application::sharedApplication().setDelegate(delegate_);
    delegate_->window_ = os::ui::driver::show(navigation_);
  }
  // The courier opens the home from the host's page: the entry service's first screen, pushed; its grab
  // tab lists `expectedRows` groups. The sandbox's announcement comes on his first opening only: he
  // confirms it. Call it under ASSERT_NO_FATAL_FAILURE.
  void openTheHome(size_t expectedRows, bool announcement) {
    home_ = std::dynamic_pointer_cast<QZCTakingOrderViewController>(QZCUIEntryService::sharedInstance().takingOrderViewController());
    ASSERT_TRUE(home_);
    navigation_->pushViewController(home_, true);
    os::RunLoop::main().advance(0.5);
    screen_ = std::dynamic_pointer_cast<QZCGrabOrderViewController>(home_->grabOrderViewController());
    myOrders_ = std::dynamic_pointer_cast<QZCMyOrderListViewController>(home_->myOrderListViewController());
    ASSERT_TRUE(screen_ && myOrders_);
    if (announcement) {
      ASSERT_TRUE(waitFor([&] { return os::ui::AlertView::visibleAlerts().size() == 1; }));
      ASSERT_TRUE(os::ui::driver::pressAlertButton("确定"));
    }
    ASSERT_TRUE(waitFor([&] { return rows() == expectedRows && !loading(); })) << rows();
  }
  std::shared_ptr<os::ui::Button> tab(long tag) const {
    return std::dynamic_pointer_cast<os::ui::Button>(home_->selectionView()->viewWithTag(tag));
  }
  // Whether a person sees `text` on the page on top of the stack (nothing presented over it): not on a
  // page under it, nor on a page gone, nor under a view drawn in front of it.
  bool seenOnTop(const std::string& text) const {
    auto top = navigation_->topViewController();
    if (!top || navigation_->presentedViewController()) return false;
    for (const auto& view : os::ui::driver::findAllByText(top->view(), text)) {
      if (!testsupport::drawnOver(*view, *delegate_->window_)) return true;
    }
    return false;
  }
  // Whether `text` shows anywhere in the window.
  bool shownAnywhere(const std::string& text) const {
    return os::ui::driver::findByText(delegate_->window_, text) != nullptr;
  }
  std::shared_ptr<os::ui::ViewController> host_;
};

// The courier taps "抢" on a group of one order; the service holds the grab back, and he goes back from
// the home to the host's page with the home's back button: the home and its grab list are gone. The
// service carries the grab out and answers in time (before the app would give up): made; or "taken",
// another courier having grabbed the group meanwhile; or refused, the sender having withdrawn the order
// or a penalty having frozen his account meanwhile. Nothing is said on the host's page, where no page of
// the grab is; his answer is kept for him. He opens the home again: the answer is said there, once: the
// grab made opens the pick-up page of its order (the grab's only page now), which says "抢单成功！", and
// my orders lists the order; a refusal says the service's words on the grab list, and no page opens.
// Neither is said again as he goes between the tabs. The grab was sent once.
TEST_P(GrabAnsweredAfterGoingBackRoadTest, TheAnswerIsSaidOnceWhenHeIsBackAndAGrabMadeOpensItsPickUpPage) {
  const GrabBackRow& row = GetParam();
  const std::string grab = "vendrel.pobble.graborder.applytask";
  std::string id = createGroup(1, 31);
  auto group = sandbox_->state().order(id);
  ASSERT_TRUE(group);
  std::string orderId = os::stringValue((*group)["task_list"]["task_dto"][0]["order_id"]);
  showTheHostsPage();
  ASSERT_NO_FATAL_FAILURE(openTheHome(4, true));
  EXPECT_EQ(navigation_->viewControllers().size(), 2u);

  // "抢": grabbed at once (its window is long); the service holds the request back.
  sandbox_->state().setSetting("fault.slow-reply", grab + ":3600");
  ASSERT_NO_FATAL_FAILURE(grabWaitsForTheRoad(id));
  pressGrab(id);
  ASSERT_TRUE(waitFor([&] { return sandbox_->gateway().heldBack(grab) == 1; }));
  EXPECT_FALSE(sandbox_->state().grabbingCourier(id));

  // He goes back one page, to the host's page, with the home's back button.
  ASSERT_TRUE(os::ui::driver::tap(home_->backButton()));
  os::RunLoop::main().advance(1);
  ASSERT_EQ(navigation_->topViewController(), host_);
  ASSERT_EQ(navigation_->viewControllers().size(), 1u);
  std::weak_ptr<QZCTakingOrderViewController> goneHome = home_;
  std::weak_ptr<QZCGrabOrderViewController> goneList = screen_;
  home_.reset();
  screen_.reset();
  myOrders_.reset();
  os::RunLoop::main().drain();
  EXPECT_TRUE(goneHome.expired());
  EXPECT_TRUE(goneList.expired()) << "the grab list outlived its page";

  // The service carries it out and answers in time.
  if (row.meanwhile == GrabBackMeanwhile::takenByAnother) {
    ASSERT_EQ(sandbox_->state().grabOrder(id, "10002"), sandbox::GrabOutcome::Grabbed);
  } else if (row.meanwhile == GrabBackMeanwhile::withdrawn) {
    testsupport::run("sqlite3 -cmd '.timeout 10000' " + (dir_ / "sandbox.db").string() + " \"DELETE FROM order_parties WHERE task_group_id = '" +
                     id + "'; DELETE FROM orders WHERE task_group_id = '" + id + "'\"");
    ASSERT_FALSE(sandbox_->state().order(id));
  } else if (row.meanwhile == GrabBackMeanwhile::frozen) {
    sandbox_->state().setSetting("standing.10001", R"({"handle_status":2,"frezee_date":"2099-12-31"})");
  }
  sandbox_->state().setSetting("fault.slow-reply", "");
  ASSERT_EQ(sandbox_->gateway().releaseDelayed(grab), 1u);
  ASSERT_TRUE(waitFor([&] {
    return !QZCActionKeeper::shared().held(kQZCGrabActionKind, id) && QZCTrellisSessionManager::requestsInFlight() == 0;
  }));
  EXPECT_EQ(sandbox_->state().grabbingCourier(id), row.holder ? std::optional<std::string>(row.holder) : std::nullopt);

  // Where he is, the host's page: nothing of the grab is said, no page opens; his answer is kept for him.
  os::RunLoop::main().advance(2.5);
  EXPECT_EQ(navigation_->viewControllers().size(), 1u);
  EXPECT_FALSE(shownAnywhere(row.words));
  EXPECT_FALSE(shownAnywhere(QZSenderOrderViewController::kGrabbedTitle));
  auto stored = os::UserDefaults::standardUserDefaults().stringForKey(QZCActionKeeper::defaultsKey(kQZCGrabActionKind, "10001"));
  EXPECT_TRUE(stored && stored->find(row.words) != std::string::npos) << "his answer's words were not kept for him: "
                                                                     << stored.value_or("(no record)");
  testsupport::saveScreen(*delegate_->window_, std::string("home_road_grab_back_") + row.name + "_host_page");

  // He opens the home again: the answer is said there.
  ASSERT_NO_FATAL_FAILURE(openTheHome(row.rowsBack, false));
  EXPECT_EQ(indexOf(id) >= 0, row.meanwhile == GrabBackMeanwhile::frozen);  // offered still while open
  if (row.made) {
    ASSERT_TRUE(waitFor([&] { return navigation_->viewControllers().size() == 3; }));
    auto page = std::dynamic_pointer_cast<QZSenderOrderViewController>(navigation_->topViewController());
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isGetOrder());
    EXPECT_EQ(page->orderId(), std::optional<std::string>(orderId));
    // Once the page has read its order it says the grab, its prompt over the page on top.
    ASSERT_TRUE(waitFor([&] { return page->shownAlert() != nullptr; }));
    os::RunLoop::main().advance(1);
    ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
    EXPECT_TRUE(seenOnTop(QZSenderOrderViewController::kGrabbedTitle)) << os::ui::driver::dump(*delegate_->window_);
    testsupport::saveScreen(*delegate_->window_, std::string("home_road_grab_back_") + row.name + "_told");
    // "暂不呼叫", and back to the home.
    ASSERT_TRUE(os::ui::driver::tap(os::ui::driver::findByText(page->view(), "暂不呼叫")));
    os::RunLoop::main().advance(0.5);
    EXPECT_FALSE(seenOnTop(QZSenderOrderViewController::kGrabbedTitle));
    ASSERT_TRUE(os::ui::driver::tap(page->backButton()));
    os::RunLoop::main().advance(1);
  } else {
    ASSERT_TRUE(waitFor([&] { return seenOnTop(row.words); })) << os::ui::driver::dump(*delegate_->window_);
    EXPECT_EQ(navigation_->topViewController(), home_);
    testsupport::saveScreen(*delegate_->window_, std::string("home_road_grab_back_") + row.name + "_told");
    os::RunLoop::main().advance(2.5);  // longer than a toast stays
    EXPECT_FALSE(shownAnywhere(row.words));
  }
  ASSERT_EQ(navigation_->topViewController(), home_);
  EXPECT_EQ(navigation_->viewControllers().size(), 2u);

  // My orders lists the order when it is his; neither tab says the answer again, nor opens a page.
  ASSERT_TRUE(os::ui::driver::tap(tab(QZCTakingOrderViewController::kMyOrderTabTag)));
  ASSERT_TRUE(waitFor([&] { return !myOrders_->isLoading() && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(myOrderRow(orderId).has_value(), row.made);
  if (row.made) {
    auto cell = myOrderCell(*myOrderRow(orderId));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(os::ui::driver::isVisible(*cell));
  }
  testsupport::saveScreen(*delegate_->window_, std::string("home_road_grab_back_") + row.name + "_my_orders");
  for (long tag : {QZCTakingOrderViewController::kGrabTabTag, QZCTakingOrderViewController::kMyOrderTabTag}) {
    ASSERT_TRUE(os::ui::driver::tap(tab(tag)));
    ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
    os::RunLoop::main().advance(0.5);
    EXPECT_FALSE(shownAnywhere(row.words)) << tag;
    EXPECT_FALSE(shownAnywhere(QZSenderOrderViewController::kGrabbedTitle)) << tag;
    EXPECT_EQ(navigation_->topViewController(), home_) << tag;
  }
  EXPECT_TRUE(QZCActionKeeper::shared().takeUntold(kQZCGrabActionKind).empty());
  EXPECT_EQ(grabRequests(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Answered, GrabAnsweredAfterGoingBackRoadTest, ::testing::ValuesIn(kGrabBackRows),
                         [](const ::testing::TestParamInfo<GrabBackRow>& info) { return std::string(info.param.name); });

}  // namespace
