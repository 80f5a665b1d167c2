// The grab road end to end: the grab list screen of a signed-in courier against the sandbox (its
// gateway over HTTPS, its mosquitto for the order pushes), on the manual clock.
#include <gtest/gtest.h>

#include "tests/tools/sandbox/GrabRoadFixture.h"

#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewController.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderViewController.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "QZCUser/Keeper/QZCActionWatch.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/UserDefaults.h"
#include "os/media/Media.h"
#include "os/net/TransportError.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "os/ui/Window.h"
#include "tests/support/ui/Screens.h"
#include "ui/QZInternalBaseViewController.h"
#include "ui/QZToastView.h"
#include "ui/QZWarningAlertView.h"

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
  auto myOrdersAsked = countListReloads({kQZCGrabActionKind});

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

namespace {

using sandboxtest::kGrab;
using sandboxtest::kMyGroups;
using sandboxtest::kDutyUpdate;
using sandboxtest::kDutyQuery;

class LostAnswerRoadTest : public GrabRoadTest {
 protected:
  // The grab button's text of the row showing the group.
  std::string grabTitleOf(const std::string& groupId) {
    long index = indexOf(groupId);
    if (index < 0) return "";
    auto table = screen_->tableView();
    table->scrollToRowAtIndexPath(os::ui::IndexPath::forRow(index, 0), os::ui::TableViewScrollPosition::top, false);
    table->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<QZCGrabOrderTableViewCell>(table->cellForRowAtIndexPath(os::ui::IndexPath::forRow(index, 0)));
    return cell ? cell->grabLabel->text() : "";
  }
  std::shared_ptr<QZSenderOrderViewController> pickUpPage() const {
    return std::dynamic_pointer_cast<QZSenderOrderViewController>(navigation_->topViewController());
  }
  std::string firstOrderOf(const std::string& groupId) {
    auto group = sandbox_->state().order(groupId);
    return group ? std::to_string((*group)["task_list"]["task_dto"][0]["order_id"].get<long long>()) : "";
  }
  // The app killed and started again: the page and everything in memory gone (the keeper's too: a
  // request still out is answered to nobody), the defaults read anew from their file, a new grab list
  // page for the same courier.
  void relaunch(size_t expectedRows) {
    std::weak_ptr<QZCGrabOrderViewController> old = screen_;
    screen_.reset();
    navigation_.reset();
    delegate_->window_.reset();
    ASSERT_TRUE(old.expired());
    os::UserDefaults::resetStandardUserDefaults();
    QZCActionKeeper::shared().resetForRelaunch();
    showScreen(expectedRows);
  }
  // The courier's record of kept actions of a kind in the defaults file (none once all are settled and
  // told).
  static bool keptInDefaults(const char* kind) {
    os::UserDefaults::resetStandardUserDefaults();
    return os::UserDefaults::standardUserDefaults().stringForKey(QZCActionKeeper::defaultsKey(kind, "10001")).has_value();
  }
  // Kept by the keeper, and its last read showed it not made yet: the page shows it ready again.
  static bool keptNotMadeYet(const char* kind, const std::string& subject) {
    auto kept = QZCActionKeeper::shared().held(kind, subject);
    return kept && kept->notMadeYet;
  }
  static bool kept(const char* kind, const std::string& subject) {
    return QZCActionKeeper::shared().held(kind, subject).has_value();
  }
};

// The grab's answer is lost after the server gave him the group: the app reads his orders, finds it,
// says so and opens the pick-up page as a success does; no failure is shown and nothing is sent again.
TEST_F(LostAnswerRoadTest, AGrabWhoseAnswerIsLostOpensThePickUpPageOfTheGrabTheServerMade) {
  std::string id = createGroup(1, 31);
  showScreen(4);
  auto myOrderReloads = countListReloads({kQZCGrabActionKind});
  sandbox_->state().setSetting("fault.drop-reply", kGrab);
  pressGrab(id);
  ASSERT_TRUE(waitFor([&] { return pickUpPage() != nullptr; })) << testing::PrintToString(logLines());
  EXPECT_TRUE(toastShows("抢单成功"));
  EXPECT_FALSE(toastShows("网络连接中断"));
  EXPECT_TRUE(pickUpPage()->isGetOrder());
  EXPECT_EQ(pickUpPage()->orderId(), firstOrderOf(id));
  EXPECT_EQ(sandbox_->state().grabbingCourier(id), "10001");
  EXPECT_EQ(*myOrderReloads, 1);
  EXPECT_FALSE(screen_->operationInProgress());
  EXPECT_FALSE(screen_->isGrabUnconfirmed(id));
  ASSERT_TRUE(waitFor([&] { return rows() == 3 && !loading(); }));
  EXPECT_EQ(grabRequests(), 1u);
  EXPECT_GE(requestsOf(kMyGroups), 1u);
}

// The grab's answer is lost while another toast is up on the list; the service made it, and the read
// settles it: its pick-up page opens over the list, and the list's "抢单成功" waits there behind that
// toast. The page's alert ("抢单成功！") tells the grab: once it has been in sight a moment the list's
// waiting toast is taken out of its line. Back on the list, nothing tells the grab a second time. (A page
// left as its alert comes keeps the toast: the found road of two grabs made under the wallet.)
TEST_F(LostAnswerRoadTest, AGrabsToastWaitingOnTheListGoesOnceItsPickUpPagesAlertTellsIt) {
  std::string id = createGroup(1, 31);
  showScreen(4);
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  auto window = delegate_->window_;
  QZToastView::presentToastWithin(screen_->view(), QZToastIconType::none, "先到的话", 5);
  sandbox_->state().setSetting("fault.drop-reply", kGrab);
  pressGrab(id);
  ASSERT_TRUE(waitFor([&] { return pickUpPage() != nullptr; })) << testing::PrintToString(logLines());
  EXPECT_FALSE(os::ui::driver::findByText(window, kQZCGrabMadeMessage));
  ASSERT_TRUE(advanceUntil([&] { return os::ui::driver::findByText(window, "抢单成功！") != nullptr; }, 4))
      << os::ui::driver::dump(*window);
  testsupport::saveScreen(*window, "grab_pick_up_alert_over_a_waiting_toast");
  os::RunLoop::main().advance(QZCActionWatch::kWordsSeenAfter + 0.1);  // in sight a moment: read
  for (const auto& alert : os::ui::driver::findAll<QZWarningAlertView>(window)) {
    ASSERT_TRUE(os::ui::driver::tap(alert->cancelButton()));  // 暂不呼叫
  }
  os::RunLoop::main().advance(0.5);
  navigation_->popToViewController(screen_, false);
  for (double t = 0; t < 8; t += 0.25) {
    os::RunLoop::main().advance(0.25);
    ASSERT_FALSE(os::ui::driver::findByText(window, kQZCGrabMadeMessage)) << "told again at " << t + 0.25 << " s";
  }
  EXPECT_EQ(QZToastView::waitingToasts(*screen_->view()), 0u);
  EXPECT_EQ(grabRequests(), 1u);
}

// The grab's answer is lost and so is the read of his orders: the group is being confirmed ("确认中"),
// a tap on it sends no second grab, and the read comes again by itself after a wait; once the server
// answers it tells the grab went through.
TEST_F(LostAnswerRoadTest, AGrabWhoseAnswerAndReReadAreLostIsHeldAndReadAgainUntilTheServerAnswers) {
  std::string id = createGroup(1, 31);
  showScreen(4);
  sandbox_->state().setSetting("fault.drop-reply", std::string(kGrab) + "," + kMyGroups);
  pressGrab(id);
  ASSERT_TRUE(waitFor([&] { return !screen_->operationInProgress(); }));
  EXPECT_TRUE(screen_->isGrabUnconfirmed(id));
  EXPECT_TRUE(toastShows(kQZCGrabHeldMessage));
  EXPECT_EQ(sandbox_->state().grabbingCourier(id), "10001");
  // The list read before his orders no longer offers the group (it is his): the row is gone.
  EXPECT_EQ(indexOf(id), -1);
  EXPECT_EQ(navigation_->viewControllers().size(), 1u);
  size_t reads = requestsOf(kMyGroups);
  os::RunLoop::main().advance(1.9);
  os::RunLoop::main().drain();
  EXPECT_EQ(requestsOf(kMyGroups), reads);
  sandbox_->state().setSetting("fault.drop-reply", "");
  os::RunLoop::main().advance(0.2);
  ASSERT_TRUE(waitFor([&] { return pickUpPage() != nullptr; }));
  EXPECT_EQ(pickUpPage()->orderId(), firstOrderOf(id));
  EXPECT_FALSE(screen_->isGrabUnconfirmed(id));
  EXPECT_EQ(grabRequests(), 1u);
}

// The grab never reached the server: his orders do not hold the group and it is still open: not made
// yet (a late grab could still take it, so the keeper keeps it and reads again). The row is ready again
// ("抢", no "确认中"): a tap would send the grab again, answered as his should the first be made after
// all. When someone else takes the group the next read tells the grab was not made.
TEST_F(LostAnswerRoadTest, AGrabThatNeverArrivedIsReadyAgainAndToldNotMadeWhenTheGroupGoesToSomeoneElse) {
  std::string id = createGroup(1, 31);
  showScreen(4);
  sandbox_->state().setSetting("fault.drop-request", kGrab);
  pressGrab(id);
  ASSERT_TRUE(waitFor([&] { return !screen_->operationInProgress(); }));
  ASSERT_TRUE(waitFor([&] { return keptNotMadeYet(kQZCGrabActionKind, id) && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_FALSE(screen_->isGrabUnconfirmed(id));
  EXPECT_FALSE(sandbox_->state().grabbingCourier(id));
  EXPECT_EQ(grabTitleOf(id), "抢");
  testsupport::saveScreen(*navigation_->view(), "grab_list_grab_not_made_yet");
  sandbox_->state().setSetting("fault.drop-request", "");
  EXPECT_EQ(grabRequests(), 1u);

  ASSERT_EQ(sandbox_->state().grabOrder(id, "10002"), sandbox::GrabOutcome::Grabbed);
  ASSERT_TRUE(advanceUntil([&] { return !kept(kQZCGrabActionKind, id); }, QZCConfirmRetry::kLongestWait + 1));
  EXPECT_TRUE(toastShows(kQZCGrabTakenMessage));
  EXPECT_EQ(indexOf(id), -1);
  EXPECT_EQ(navigation_->viewControllers().size(), 1u);
  EXPECT_EQ(grabRequests(), 1u);
  // Settled: nothing is read again.
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  size_t reads = requestsOf(kMyGroups);
  os::RunLoop::main().advance(120);
  os::RunLoop::main().drain();
  EXPECT_EQ(requestsOf(kMyGroups), reads);
}

// The same grab that never arrived, settled while another page covers the list (the courier went on
// to another page meanwhile): the group goes to someone else then, and "抢单未成功，订单已被抢走或已取消"
// is said when he is back on the list, once, not to the covered list where nobody reads it.
TEST_F(LostAnswerRoadTest, AGrabSettledAsNotMadeUnderAnotherPageIsToldBackOnTheList) {
  std::string id = createGroup(1, 31);
  showScreen(4);
  sandbox_->state().setSetting("fault.drop-request", kGrab);
  pressGrab(id);
  ASSERT_TRUE(waitFor([&] { return !screen_->operationInProgress(); }));
  ASSERT_TRUE(kept(kQZCGrabActionKind, id));
  sandbox_->state().setSetting("fault.drop-request", "");
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  auto over = std::make_shared<QZInternalBaseViewController>();
  navigation_->pushViewController(over, false);
  os::RunLoop::main().advance(0.1);
  auto window = delegate_->window_;

  ASSERT_EQ(sandbox_->state().grabOrder(id, "10002"), sandbox::GrabOutcome::Grabbed);
  os::RunLoop::main().advance(QZCConfirmRetry::kFirstWait + 0.1);
  ASSERT_TRUE(waitFor([&] { return !kept(kQZCGrabActionKind, id); }));
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  os::RunLoop::main().advance(2.5);  // longer than a toast stays
  EXPECT_FALSE(os::ui::driver::findByText(window, kQZCGrabTakenMessage));
  EXPECT_EQ(navigation_->topViewController(), over);

  navigation_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.1);
  EXPECT_TRUE(os::ui::driver::findByText(window, kQZCGrabTakenMessage));
  testsupport::saveScreen(*navigation_->view(), "grab_list_grab_not_made_told_back_on_the_list");
  // Said once.
  os::RunLoop::main().advance(2.5);
  navigation_->pushViewController(std::make_shared<QZInternalBaseViewController>(), false);
  os::RunLoop::main().advance(0.1);
  navigation_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.1);
  EXPECT_FALSE(os::ui::driver::findByText(window, kQZCGrabTakenMessage));
  EXPECT_EQ(grabRequests(), 1u);
}

// Two outcomes told together, each seen: the same grab settled "not made" while another page covers the
// list, then "下班" failing there too (the service unreachable for a moment: nothing was switched). Back
// on the list both are told at once; they are drawn one after the other, each for its own time, the
// second once the first's is over: neither hides the other while its time runs out.
TEST_F(LostAnswerRoadTest, AGrabNotMadeAndADutyFailureToldTogetherBackOnTheListAreEachDrawnInTurn) {
  std::string id = createGroup(1, 31);
  showScreen(4);
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  ASSERT_TRUE(screen_->isOnDuty());
  sandbox_->state().setSetting("fault.drop-request", kGrab);
  pressGrab(id);
  ASSERT_TRUE(waitFor([&] { return !screen_->operationInProgress(); }));
  ASSERT_TRUE(kept(kQZCGrabActionKind, id));
  sandbox_->state().setSetting("fault.drop-request", "");
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  os::RunLoop::main().advance(2.5);  // the hold's message has gone
  auto over = std::make_shared<QZInternalBaseViewController>();
  navigation_->pushViewController(over, false);
  os::RunLoop::main().advance(0.1);
  auto window = delegate_->window_;

  ASSERT_EQ(sandbox_->state().grabOrder(id, "10002"), sandbox::GrabOutcome::Grabbed);
  ASSERT_TRUE(advanceUntil([&] { return !kept(kQZCGrabActionKind, id); }, 30));  // the keeper's next read
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  std::string unreachable = os::net::transportErrorMessage(os::net::TransportErrorCode::cannotConnect);
  stopService();
  screen_->changeDutyStatus();  // "下班", from the list under the page
  ASSERT_TRUE(waitFor([&] { return !screen_->isSwitchingDuty() && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  os::RunLoop::main().drain();
  EXPECT_FALSE(screen_->isDutyUnconfirmed());
  EXPECT_FALSE(os::ui::driver::findByText(window, kQZCGrabTakenMessage));
  EXPECT_FALSE(os::ui::driver::findByText(window, unreachable));
  startServiceAgain();  // back before the courier is: the list's own reads on his return go through

  navigation_->popViewControllerAnimated(false);
  os::RunLoop::main().drain();
  // Both told as the list is seen again: the switch's failure (1.5 s), then the grab's (a page's failure
  // toast, 2 s), which waits its turn.
  const std::string first = unreachable, second = kQZCGrabTakenMessage;
  const double firstTime = 1.5, secondTime = 2;
  EXPECT_TRUE(os::ui::driver::findByText(window, first)) << os::ui::driver::dump(*window);
  EXPECT_FALSE(os::ui::driver::findByText(window, second));
  EXPECT_EQ(QZToastView::waitingToasts(*screen_->view()), 1u);
  testsupport::saveScreen(*window, "grab_list_two_outcomes_first");
  os::RunLoop::main().advance(firstTime - 0.1);  // the first's whole time: still drawn
  EXPECT_TRUE(os::ui::driver::findByText(window, first));
  EXPECT_FALSE(os::ui::driver::findByText(window, second));
  os::RunLoop::main().advance(0.1 + 0.01);  // its time over, the second comes as it fades out
  EXPECT_TRUE(os::ui::driver::findByText(window, second)) << os::ui::driver::dump(*window);
  EXPECT_EQ(QZToastView::waitingToasts(*screen_->view()), 0u);
  os::RunLoop::main().advance(QZToastView::kFadeDuration);
  EXPECT_FALSE(os::ui::driver::findByText(window, first));
  testsupport::saveScreen(*window, "grab_list_two_outcomes_second");
  os::RunLoop::main().advance(secondTime - QZToastView::kFadeDuration - 0.11);
  EXPECT_TRUE(os::ui::driver::findByText(window, second));
  os::RunLoop::main().advance(0.1 + QZToastView::kFadeDuration + 0.01);
  EXPECT_FALSE(os::ui::driver::findByText(window, second));
  EXPECT_TRUE(toastStack(*window).empty());
  // Each said once; nothing sent twice.
  EXPECT_EQ(grabRequests(), 1u);
  EXPECT_EQ(requestsOf(kDutyUpdate), 0u);
  EXPECT_TRUE(screen_->isOnDuty());
}

// Two grabs made, each told in the same words: both grabs' answers lost, both made by the service while
// another page covers the list. Each made opens its pick-up page and says "抢单成功" on the list, where
// the toast waits for the courier's return; he backs out of both pages at once, before their alerts
// come. Back on the list each grab's toast is drawn in turn: the second is never folded into the first
// as equal words (it was the only telling left of its grab). (On a slow build a page's alert may come
// first and tell its grab: the list then tells only what is left.)
TEST_F(LostAnswerRoadTest, TwoGrabsMadeUnderAnotherPageAreEachToldByAToastOfTheirOwnBackOnTheList) {
  std::string first = createGroup(1, 31), second = createGroup(1, 31);
  showScreen(5);
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  sandbox_->state().setSetting("fault.drop-request", kGrab);
  for (const auto& id : {first, second}) {
    pressGrab(id);
    ASSERT_TRUE(waitFor([&] { return !screen_->operationInProgress(); }));
    ASSERT_TRUE(kept(kQZCGrabActionKind, id));
  }
  sandbox_->state().setSetting("fault.drop-request", "");
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  os::RunLoop::main().advance(2.5);  // the holds' messages have gone
  auto over = std::make_shared<QZInternalBaseViewController>();
  navigation_->pushViewController(over, false);
  os::RunLoop::main().advance(0.1);
  auto window = delegate_->window_;

  ASSERT_EQ(sandbox_->state().grabOrder(first, "10001"), sandbox::GrabOutcome::Grabbed);
  ASSERT_EQ(sandbox_->state().grabOrder(second, "10001"), sandbox::GrabOutcome::Grabbed);
  ASSERT_TRUE(advanceUntil([&] { return !kept(kQZCGrabActionKind, first) && !kept(kQZCGrabActionKind, second); }, 30));
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_FALSE(os::ui::driver::findByText(window, kQZCGrabMadeMessage));  // the list is covered
  // On a slow build the clock moves on while the grabs settle: a pick-up page on top may read its order
  // and keep its alert in sight, which tells its grab (its toast waiting on the list goes). What the
  // alerts did not tell waits on the list; here, on a quick build, both.
  const size_t waiting = QZToastView::waitingToasts(*screen_->view());
  ASSERT_LE(waiting, 2u);
  // At once back to the list, through whatever the grabs opened.
  navigation_->popToViewController(screen_, false);
  os::RunLoop::main().advance(0.1);
  EXPECT_EQ(os::ui::driver::findByText(window, kQZCGrabMadeMessage) != nullptr, waiting > 0) << os::ui::driver::dump(*window);
  EXPECT_EQ(QZToastView::waitingToasts(*screen_->view()), waiting > 0 ? waiting - 1 : 0u);
  testsupport::saveScreen(*window, "grab_list_two_grabs_made_first_toast");
  os::RunLoop::main().advance(2 - 0.1 + 0.01);  // the first's time over: the second comes as it fades out
  EXPECT_EQ(QZToastView::waitingToasts(*screen_->view()), 0u);
  os::RunLoop::main().advance(QZToastView::kFadeDuration);
  EXPECT_EQ(os::ui::driver::findByText(window, kQZCGrabMadeMessage) != nullptr, waiting == 2) << os::ui::driver::dump(*window);
  if (waiting == 2) testsupport::saveScreen(*window, "grab_list_two_grabs_made_second_toast");
  os::RunLoop::main().advance(2);
  EXPECT_FALSE(os::ui::driver::findByText(window, kQZCGrabMadeMessage));
  EXPECT_TRUE(toastStack(*window).empty());
  EXPECT_FALSE(keptInDefaults(kQZCGrabActionKind));  // each grab told and seen, by a toast or an alert
  EXPECT_EQ(grabRequests(), 2u);
}

// The hold's words of a switch whose answer is lost wait their turn behind a toast already up; a read
// showing the state the service holds comes first, so when their turn comes the switch is no longer
// being confirmed: they are never drawn, and nothing waits after the toast before them.
TEST_F(LostAnswerRoadTest, TheHoldsWordsWaitingBehindAnotherToastGoWhenAReadEndsTheHold) {
  showScreen(3);
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  ASSERT_TRUE(screen_->isOnDuty());
  auto window = delegate_->window_;
  QZToastView::presentToastWithin(screen_->view(), QZToastIconType::none, "先到的话", 5);
  sandbox_->state().setSetting("fault.drop-request", kDutyUpdate);
  size_t reads = requestsOf(kDutyQuery);
  ASSERT_TRUE(os::ui::driver::tap(screen_->onDutyButton()));
  ASSERT_TRUE(waitFor([&] { return !screen_->isSwitchingDuty(); }));
  ASSERT_TRUE(waitFor([&] { return requestsOf(kDutyQuery) > reads && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  ASSERT_TRUE(keptNotMadeYet(kQZCDutyActionKind, ""));
  EXPECT_FALSE(screen_->isDutyUnconfirmed());
  for (double t = 0; t < 6; t += 0.25) {
    os::RunLoop::main().advance(0.25);
    ASSERT_FALSE(os::ui::driver::findByText(window, kQZCDutyHeldMessage)) << "at " << t + 0.25 << " s";
  }
  EXPECT_EQ(QZToastView::waitingToasts(*screen_->view()), 0u);
  EXPECT_EQ(screen_->onDutyButton()->titleForState(os::ui::ControlState::normal), "下班");
  sandbox_->state().setSetting("fault.drop-request", "");
}

// A grab that never reached the server is kept when the app is killed. Started again, the keeper keeps
// it for the same courier and reads it: the group still open and not his, not made yet, so the row is
// ready again ("抢"), the hold's message said at the start goes, and a tap sends the grab again, which
// takes the group: the pick-up page opens, and nothing is kept any more. Sent twice, carried out once.
TEST_F(LostAnswerRoadTest, AnUnconfirmedGrabReadNotMadeAfterARelaunchIsReadyAgainAndATapGrabs) {
  std::string id = createGroup(1, 31);
  showScreen(4);
  sandbox_->state().setSetting("fault.drop-request", kGrab);
  pressGrab(id);
  ASSERT_TRUE(waitFor([&] { return !screen_->operationInProgress(); }));
  ASSERT_TRUE(kept(kQZCGrabActionKind, id));
  sandbox_->state().setSetting("fault.drop-request", "");
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));

  relaunch(4);
  ASSERT_TRUE(waitFor([&] { return keptNotMadeYet(kQZCGrabActionKind, id) && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_FALSE(screen_->isGrabUnconfirmed(id));
  EXPECT_EQ(grabTitleOf(id), "抢");
  os::RunLoop::main().advance(0.5);  // the message said at the start while it was held goes with the hold
  EXPECT_FALSE(toastShows(kQZCGrabHeldMessage));
  testsupport::saveScreen(*navigation_->view(), "grab_list_grab_not_made_yet_after_relaunch");
  pressGrab(id);
  ASSERT_TRUE(waitFor([&] { return pickUpPage() != nullptr; }));
  EXPECT_TRUE(toastShows("抢单成功"));
  EXPECT_EQ(sandbox_->state().grabbingCourier(id), "10001");
  EXPECT_EQ(pickUpPage()->orderId(), firstOrderOf(id));
  EXPECT_EQ(grabRequests(), 2u);
  EXPECT_FALSE(kept(kQZCGrabActionKind, id));
  EXPECT_FALSE(keptInDefaults(kQZCGrabActionKind));
}

// The app is killed while the grab is out: the sandbox holds it, carries it out later and its answer is
// lost. Started again, the keeper keeps the grab it kept before sending and reads it: the group is still
// open, not made yet (the row ready again, "抢"); once the sandbox has made the grab, the next read tells
// so and opens the pick-up page, as a success does. The grab is sent once. (The sandbox carries it out
// when the test releases it, not after a time: a slow machine's relaunch must not outlast the hold.)
TEST_F(LostAnswerRoadTest, AGrabOutWhenTheAppIsKilledIsHeldAfterARelaunchUntilTheServerHasMadeIt) {
  std::string id = createGroup(1, 31);
  showScreen(4);
  sandbox_->state().setSetting("fault.slow-reply", std::string(kGrab) + ":3600");
  sandbox_->state().setSetting("fault.drop-reply", kGrab);
  pressGrab(id);
  ASSERT_TRUE(screen_->operationInProgress());
  ASSERT_TRUE(waitFor([&] { return sandbox_->gateway().heldBack(kGrab) == 1; }));

  relaunch(4);
  EXPECT_FALSE(sandbox_->state().grabbingCourier(id));
  ASSERT_TRUE(waitFor([&] { return keptNotMadeYet(kQZCGrabActionKind, id) && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_FALSE(screen_->isGrabUnconfirmed(id));
  EXPECT_EQ(grabTitleOf(id), "抢");
  sandbox_->state().setSetting("fault.slow-reply", "");
  EXPECT_EQ(sandbox_->gateway().releaseDelayed(std::string(kGrab)), 1u);
  ASSERT_TRUE(waitFor([&] { return sandbox_->state().grabbingCourier(id).has_value(); }, 20));
  EXPECT_EQ(sandbox_->state().grabbingCourier(id), "10001");
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));

  os::RunLoop::main().advance(QZCConfirmRetry::kFirstWait + 0.1);
  ASSERT_TRUE(waitFor([&] { return pickUpPage() != nullptr; }));
  EXPECT_TRUE(toastShows("抢单成功"));
  EXPECT_EQ(pickUpPage()->orderId(), firstOrderOf(id));
  EXPECT_FALSE(screen_->isGrabUnconfirmed(id));
  EXPECT_EQ(grabRequests(), 1u);
  EXPECT_FALSE(keptInDefaults(kQZCGrabActionKind));
}

// "下班" carried out late (the sandbox holds it), after the app gave up (its time-out lowered to 2 s
// here): the switch is kept, not made yet, when the app is killed. Started again, the keeper keeps it
// and reads it: the new screen shows the state the server holds (on duty, "下班" ready again), and a tap
// sends the same switch again; once the sandbox has carried them out (another page over the list by
// then), the next read shows him off duty, as the courier finds the list when he is back, and nothing
// is kept.
TEST_F(LostAnswerRoadTest, AnUnconfirmedDutySwitchKeptAcrossARelaunchIsReadyAgainAndFollowedWhenMade) {
  showScreen(3);
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  ASSERT_TRUE(screen_->isOnDuty());
  screen_->viewModel()->grabOrderService()->sessionManager()->transport()->setTimeoutInterval(2);
  sandbox_->state().setSetting("fault.slow-reply", std::string(kDutyUpdate) + ":3600");
  ASSERT_TRUE(os::ui::driver::tap(screen_->onDutyButton()));  // "下班"
  ASSERT_TRUE(waitFor([&] { return !screen_->isSwitchingDuty() && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  ASSERT_TRUE(kept(kQZCDutyActionKind, ""));
  ASSERT_TRUE(sandbox_->state().duty("10001").online);

  relaunch(3);
  ASSERT_TRUE(waitFor([&] { return keptNotMadeYet(kQZCDutyActionKind, "") && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  // Read at the relaunch: still on duty, not made yet, and ready again. A tap sends the same switch
  // again (held back by the sandbox too), and it is held again (said), and read: not made yet again.
  EXPECT_FALSE(screen_->isDutyUnconfirmed());
  EXPECT_TRUE(screen_->isOnDuty());
  EXPECT_EQ(screen_->onDutyButton()->titleForState(os::ui::ControlState::normal), "下班");
  screen_->viewModel()->grabOrderService()->sessionManager()->transport()->setTimeoutInterval(2);
  ASSERT_TRUE(os::ui::driver::tap(screen_->onDutyButton()));
  ASSERT_TRUE(waitFor([&] { return !screen_->isSwitchingDuty() && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_TRUE(toastShows(kQZCDutyHeldMessage));
  EXPECT_TRUE(keptNotMadeYet(kQZCDutyActionKind, ""));
  EXPECT_FALSE(screen_->isDutyUnconfirmed());

  // The sandbox carries the first switch out while another page covers the list; the next read shows
  // it on the list, which the courier finds off duty ("上班" over the help centre) when he is back.
  os::RunLoop::main().advance(1.6);  // the message has gone
  auto over = std::make_shared<QZInternalBaseViewController>();
  navigation_->pushViewController(over, false);
  ASSERT_TRUE(waitFor([&] {
    sandbox_->gateway().releaseDelayed();
    return requestsOf(kDutyUpdate) == 2;
  }));
  ASSERT_TRUE(waitFor([&] { return !sandbox_->state().duty("10001").online; }));
  os::RunLoop::main().advance(QZCConfirmRetry::kLongestWait);
  ASSERT_TRUE(waitFor([&] { return !screen_->isOnDuty(); }));
  EXPECT_FALSE(screen_->isDutyUnconfirmed());
  EXPECT_EQ(navigation_->topViewController(), over);
  navigation_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(1);
  EXPECT_EQ(screen_->onDutyButton()->titleForState(os::ui::ControlState::normal), "上班");
  EXPECT_FALSE(screen_->helpCenterWebView()->isHidden());
  testsupport::saveScreen(*navigation_->view(), "grab_list_duty_held_across_a_relaunch_settled");
  EXPECT_EQ(requestsOf(kDutyUpdate), 2u);
  EXPECT_FALSE(keptInDefaults(kQZCDutyActionKind));
}

// "下班" whose answer is lost, and the read after it lost too: the duty state is unconfirmed, a tap
// sends no second switch; the state is read again on pull-to-refresh and shows him off duty.
TEST_F(LostAnswerRoadTest, ADutySwitchWhoseAnswerAndReReadAreLostIsReadAgainOnPullToRefresh) {
  showScreen(3);
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  sandbox_->state().setSetting("fault.drop-reply", std::string(kDutyUpdate) + "," + kDutyQuery);
  ASSERT_TRUE(os::ui::driver::tap(screen_->onDutyButton()));
  ASSERT_TRUE(waitFor([&] { return !sandbox_->state().duty("10001").online; }));
  ASSERT_TRUE(waitFor([&] { return !screen_->isSwitchingDuty() && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_TRUE(screen_->isDutyUnconfirmed());
  EXPECT_TRUE(screen_->isOnDuty());
  ASSERT_TRUE(os::ui::driver::tap(screen_->onDutyButton()));
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_TRUE(toastShows(kQZCDutyHeldMessage));
  EXPECT_EQ(requestsOf(kDutyUpdate), 1u);

  sandbox_->state().setSetting("fault.drop-reply", "");
  pullToRefresh(3);
  ASSERT_TRUE(waitFor([&] { return !screen_->isOnDuty(); }));
  EXPECT_FALSE(screen_->isDutyUnconfirmed());
  EXPECT_EQ(screen_->onDutyButton()->titleForState(os::ui::ControlState::normal), "上班");
  EXPECT_FALSE(screen_->helpCenterWebView()->isHidden());
  EXPECT_EQ(requestsOf(kDutyUpdate), 1u);
}

// The same lost switch: the unconfirmed state is read again by itself after a wait (lost again here),
// and as soon as another read succeeds (an order push's reload of the list) once the server answers.
TEST_F(LostAnswerRoadTest, AnUnconfirmedDutyStateIsReadAfterAWaitAndWhenReadsSucceedAgain) {
  showScreen(3);
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  sandbox_->state().setSetting("fault.drop-reply", std::string(kDutyUpdate) + "," + kDutyQuery);
  ASSERT_TRUE(os::ui::driver::tap(screen_->onDutyButton()));
  ASSERT_TRUE(waitFor([&] { return !screen_->isSwitchingDuty() && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  ASSERT_TRUE(screen_->isDutyUnconfirmed());
  size_t reads = requestsOf(kDutyQuery);
  os::RunLoop::main().advance(2.1);
  ASSERT_TRUE(waitFor([&] { return requestsOf(kDutyQuery) == reads + 1 && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_TRUE(screen_->isDutyUnconfirmed());
  EXPECT_TRUE(screen_->isOnDuty());

  sandbox_->state().setSetting("fault.drop-reply", "");
  createGroup(1, 60, true);  // the next wait is 4 s: the clock stays, the push's reload does it
  ASSERT_TRUE(waitFor([&] { return !screen_->isOnDuty(); }));
  EXPECT_FALSE(screen_->isDutyUnconfirmed());
  EXPECT_EQ(requestsOf(kDutyUpdate), 1u);
}

}  // namespace

namespace {

// The grab's answer comes late, after the app has given up (30 s): the sandbox had not carried it out
// yet when the app read his orders, and the group was still open: not made yet, the row ready again
// ("抢": a tap would send it again, answered as his should the first be made), and the keeper reads on;
// once the sandbox has carried it out (when the test releases it, however slow the machine), the next
// read tells it went through and the pick-up page opens. Waits on the app's real-time limit.
// The app gives up after a few seconds (SlowRoadTimeLimit); the sandbox carries out what it held back
// when the test releases it.
class SlowGrabRoadTest : public LostAnswerRoadTest {
 protected:
  grabroad::SlowRoadTimeLimit timeLimit_;
};

TEST_F(SlowGrabRoadTest, AGrabAnsweredAfterTheAppGaveUpIsKeptUntilTheServerHasMadeIt) {
  std::string id = createGroup(1, 31);
  showScreen(4);
  sandbox_->state().setSetting("fault.slow-reply", std::string(kGrab) + ":3600");
  pressGrab(id);
  ASSERT_TRUE(waitFor([&] { return !screen_->operationInProgress(); }, 60));
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_TRUE(keptNotMadeYet(kQZCGrabActionKind, id));
  EXPECT_FALSE(screen_->isGrabUnconfirmed(id));
  EXPECT_FALSE(sandbox_->state().grabbingCourier(id));
  EXPECT_FALSE(toastShows("请求超时"));
  EXPECT_FALSE(toastShows(kQZCGrabHeldMessage));
  EXPECT_EQ(grabTitleOf(id), "抢");
  // The sandbox carries the grab out late; the next read finds it his.
  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return sandbox_->state().grabbingCourier(id).has_value(); }, 20));
  EXPECT_EQ(sandbox_->state().grabbingCourier(id), "10001");
  os::RunLoop::main().advance(QZCConfirmRetry::kFirstWait + 0.1);
  ASSERT_TRUE(waitFor([&] { return pickUpPage() != nullptr; }));
  EXPECT_EQ(pickUpPage()->orderId(), firstOrderOf(id));
  EXPECT_FALSE(screen_->isGrabUnconfirmed(id));
  EXPECT_EQ(grabRequests(), 1u);
}

// "下班" whose answer comes late: at the app's time-out the sandbox has not switched him off yet, and the
// reads then show him on duty: not made yet, while the switch may still be made. The keeper keeps it and
// reads again after a growing wait; the button is ready again ("下班", no "确认中"), and a tap sends the
// same switch again at once (off twice is harmless; the sandbox holds that one back too). Once the
// sandbox has carried them out (released by the test), the next read shows him off duty, the help centre
// over the list under "上班", without a tap.
TEST_F(SlowGrabRoadTest, ADutySwitchAnsweredAfterTheAppGaveUpIsReadUntilTheServerHasMadeIt) {
  showScreen(3);
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  ASSERT_TRUE(screen_->isOnDuty());
  sandbox_->state().setSetting("fault.slow-reply", std::string(kDutyUpdate) + ":3600");
  size_t reads = requestsOf(kDutyQuery);
  ASSERT_TRUE(os::ui::driver::tap(screen_->onDutyButton()));
  ASSERT_TRUE(waitFor([&] { return !screen_->isSwitchingDuty(); }, 60));
  ASSERT_TRUE(waitFor([&] { return requestsOf(kDutyQuery) == reads + 1 && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  ASSERT_TRUE(sandbox_->state().duty("10001").online);  // not carried out yet
  EXPECT_TRUE(keptNotMadeYet(kQZCDutyActionKind, ""));
  EXPECT_FALSE(screen_->isDutyUnconfirmed());
  EXPECT_TRUE(screen_->isOnDuty());  // the button of the state the service holds, ready again
  EXPECT_EQ(screen_->onDutyButton()->titleForState(os::ui::ControlState::normal), "下班");

  // Read again by itself after the first wait: still on duty on the server, still not made yet.
  os::RunLoop::main().advance(QZCConfirmRetry::kFirstWait + 0.1);
  ASSERT_TRUE(waitFor([&] { return requestsOf(kDutyQuery) == reads + 2 && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_TRUE(keptNotMadeYet(kQZCDutyActionKind, ""));
  EXPECT_FALSE(screen_->isDutyUnconfirmed());
  EXPECT_TRUE(screen_->isOnDuty());
  // A tap sends the same switch again (its time-out lowered to 1 s here); its answer late too, it is
  // held again (said) and read: not made yet again.
  EXPECT_TRUE(QZCActionKeeper::shared().held(kQZCDutyActionKind, "")->notMadeYet);
  screen_->viewModel()->grabOrderService()->sessionManager()->transport()->setTimeoutInterval(1);
  ASSERT_TRUE(os::ui::driver::tap(screen_->onDutyButton()));
  ASSERT_TRUE(waitFor([&] { return !screen_->isSwitchingDuty() && QZCTrellisSessionManager::requestsInFlight() == 0; }, 20));
  EXPECT_TRUE(toastShows(kQZCDutyHeldMessage));
  ASSERT_TRUE(waitFor([&] { return keptNotMadeYet(kQZCDutyActionKind, "") && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_FALSE(screen_->isDutyUnconfirmed());
  EXPECT_TRUE(sandbox_->state().duty("10001").online);

  // The sandbox switches him off late; the next read (within the longest wait) shows it.
  EXPECT_EQ(sandbox_->gateway().releaseDelayed(std::string(kDutyUpdate)), 2u);
  ASSERT_TRUE(waitFor([&] { return !sandbox_->state().duty("10001").online; }, 20));
  os::RunLoop::main().advance(QZCConfirmRetry::kLongestWait);
  ASSERT_TRUE(waitFor([&] { return !screen_->isOnDuty(); }));
  EXPECT_FALSE(screen_->isDutyUnconfirmed());
  os::RunLoop::main().advance(1);
  EXPECT_EQ(screen_->onDutyButton()->titleForState(os::ui::ControlState::normal), "上班");
  EXPECT_FALSE(screen_->helpCenterWebView()->isHidden());
  EXPECT_TRUE(screen_->helpCenterWebView()->superview());
  testsupport::saveScreen(*navigation_->view(), "grab_list_duty_off_answered_late");
  ASSERT_TRUE(waitFor([&] { return requestsOf(kDutyUpdate) == 2; }));
  // Settled: nothing is read again, nothing sent again.
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  reads = requestsOf(kDutyQuery);
  os::RunLoop::main().advance(120);
  os::RunLoop::main().drain();
  EXPECT_EQ(requestsOf(kDutyQuery), reads);
  EXPECT_EQ(requestsOf(kDutyUpdate), 2u);
}

}  // namespace

namespace {

// The service unreachable at the tap (the sandbox stopped: the app is refused at the connection,
// "os.net -1002") and back 12 s later on the same state. A request that never left the phone proves
// nothing was done: it is a plain failure with the network's message, nothing is held ("确认中") or
// sent again by itself, and the courier's next tap goes through.
class UnreachableServiceRoadTest : public LostAnswerRoadTest {};

TEST_F(UnreachableServiceRoadTest, ADutySwitchThatNeverLeftThePhoneIsAPlainFailureAndTheNextTapSwitches) {
  showScreen(3);
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  ASSERT_TRUE(screen_->isOnDuty());
  stopService();
  os::Date firstTap = os::Date::now();
  ASSERT_TRUE(os::ui::driver::tap(screen_->onDutyButton()));  // "下班"
  ASSERT_TRUE(waitFor([&] { return !screen_->isSwitchingDuty() && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_FALSE(screen_->isDutyUnconfirmed());
  EXPECT_TRUE(screen_->isOnDuty());
  EXPECT_TRUE(toastShows(os::net::transportErrorMessage(os::net::TransportErrorCode::cannotConnect)));
  EXPECT_FALSE(toastShows(kQZCDutyHeldMessage));

  os::RunLoop::main().advance(12);
  startServiceAgain();
  EXPECT_EQ(requestsOf(kDutyUpdate), 0u);  // nothing reached the server
  os::RunLoop::main().advance(25 - os::Date::now().timeIntervalSince(firstTap));
  os::RunLoop::main().drain();
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  ASSERT_TRUE(os::ui::driver::tap(screen_->onDutyButton()));  // "下班" again: it goes through
  ASSERT_TRUE(waitFor([&] { return !screen_->isOnDuty(); }));
  EXPECT_FALSE(toastShows(kQZCDutyHeldMessage));
  os::RunLoop::main().advance(1);
  EXPECT_EQ(screen_->onDutyButton()->titleForState(os::ui::ControlState::normal), "上班");
  EXPECT_FALSE(sandbox_->state().duty("10001").online);
  EXPECT_EQ(requestsOf(kDutyUpdate), 1u);
}

TEST_F(UnreachableServiceRoadTest, AGrabThatNeverLeftThePhoneIsAPlainFailureAndTheNextTapGrabs) {
  std::string id = createGroup(1, 31);
  showScreen(4);
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  stopService();
  os::Date firstTap = os::Date::now();
  pressGrab(id);
  ASSERT_TRUE(waitFor([&] { return !screen_->operationInProgress() && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_FALSE(screen_->isGrabUnconfirmed(id));
  EXPECT_TRUE(toastShows(os::net::transportErrorMessage(os::net::TransportErrorCode::cannotConnect)));
  EXPECT_FALSE(toastShows(kQZCGrabHeldMessage));
  os::RunLoop::main().advance(QZCActionWatch::kWordsSeenAfter + 0.1);  // its words seen: nothing kept
  EXPECT_FALSE(keptInDefaults(kQZCGrabActionKind));
  EXPECT_NE(grabTitleOf(id), "确认中");

  os::RunLoop::main().advance(12);
  startServiceAgain();
  EXPECT_EQ(grabRequests(), 0u);
  os::RunLoop::main().advance(25 - os::Date::now().timeIntervalSince(firstTap));
  os::RunLoop::main().drain();
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  pullToRefresh(4);  // the list failed to load while the service was down
  pressGrab(id);
  ASSERT_TRUE(waitFor([&] { return pickUpPage() != nullptr; }));
  EXPECT_TRUE(toastShows("抢单成功"));
  EXPECT_EQ(sandbox_->state().grabbingCourier(id), "10001");
  EXPECT_EQ(pickUpPage()->orderId(), firstOrderOf(id));
  EXPECT_EQ(grabRequests(), 1u);
}

}  // namespace

namespace {

// The duty switch and the grab as actions of the keeper, on the road: a switch out when the app is
// killed, one answered after the app gave up (its time-out lowered, the sandbox's held request
// released by the test), and a grab answered "taken" that his other phone made.
class KeeperRoadTest : public LostAnswerRoadTest {
 protected:
  std::string dutyTitle() const { return screen_->onDutyButton()->titleForState(os::ui::ControlState::normal).value_or(""); }
  // Carries out the switch the sandbox holds back (as soon as it has come in) and waits until it has.
  void releaseTheHeldSwitch(bool online) {
    ASSERT_TRUE(waitFor([&] {
      sandbox_->gateway().releaseDelayed();
      return sandbox_->state().duty("10001").online == online;
    }));
    ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  }
};

constexpr const char* kKeeperRoadDutyUpdate = "vendrel.pobble.courier.online.update";
constexpr const char* kKeeperRoadDutyQuery = "vendrel.pobble.courier.online.query";
constexpr const char* kKeeperRoadMyGroups = "vendrel.pobble.graborder.querymygrouporders";

// "下班" is tapped, its answer slow, and the app is killed before it comes. After the relaunch the switch
// kept before it was sent is read by itself and found not made yet (still on duty): the list shows the
// state the service holds, ready again ("下班"), and a tap sends the same switch again ("下班" twice is
// harmless; nothing asking "上班" goes while the killed app's switch could overtake it). The service
// carries both out late: the list follows (off duty, "上班" over the help centre). A tap then switches
// him on duty, which is where he ends.
TEST_F(KeeperRoadTest, ADutySwitchOutWhenTheAppIsKilledIsKeptAfterTheRelaunchAndFollowedWhenCarriedOut) {
  showScreen(3);
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  ASSERT_TRUE(screen_->isOnDuty());
  // Killed before the answer comes: the request, still out in this test's process, ends there 2 s later
  // with no app to hear it (the sandbox holds it back until the test releases it).
  screen_->viewModel()->grabOrderService()->sessionManager()->transport()->setTimeoutInterval(2);
  sandbox_->state().setSetting("fault.slow-reply", std::string(kKeeperRoadDutyUpdate) + ":3600");
  ASSERT_TRUE(os::ui::driver::tap(screen_->onDutyButton()));  // "下班"
  ASSERT_TRUE(screen_->isSwitchingDuty());

  relaunch(3);
  ASSERT_TRUE(waitFor([&] { return keptNotMadeYet(kQZCDutyActionKind, "") && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_TRUE(sandbox_->state().duty("10001").online);
  EXPECT_TRUE(screen_->isOnDuty());  // what the service holds so far
  EXPECT_FALSE(screen_->isDutyUnconfirmed());
  EXPECT_EQ(dutyTitle(), "下班");
  testsupport::saveScreen(*navigation_->view(), "grab_list_duty_not_made_yet_after_a_kill");
  // "上班" asked while "下班" may still be made: only read.
  EXPECT_EQ(QZCActionKeeper::shared().begin(kQZCDutyActionKind, "", QZCDutyActionKind::asked(true)),
            QZCActionKeeper::Begin::held);
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  screen_->viewModel()->grabOrderService()->sessionManager()->transport()->setTimeoutInterval(2);
  ASSERT_TRUE(os::ui::driver::tap(screen_->onDutyButton()));  // "下班" again: sent again
  ASSERT_TRUE(waitFor([&] { return !screen_->isSwitchingDuty() && QZCTrellisSessionManager::requestsInFlight() == 0; }, 20));
  EXPECT_TRUE(toastShows(kQZCDutyHeldMessage));
  EXPECT_EQ(requestsOf(kKeeperRoadDutyUpdate), 0u);  // both still held back
  EXPECT_TRUE(keptNotMadeYet(kQZCDutyActionKind, ""));

  // The switches are carried out late; the killed app's answer reaches nobody. The next read shows it.
  releaseTheHeldSwitch(false);
  ASSERT_TRUE(waitFor([&] {
    sandbox_->gateway().releaseDelayed();
    return requestsOf(kKeeperRoadDutyUpdate) == 2;
  }));
  os::RunLoop::main().advance(QZCConfirmRetry::kLongestWait);
  ASSERT_TRUE(waitFor([&] { return !screen_->isOnDuty() && !screen_->isDutyUnconfirmed(); }));
  os::RunLoop::main().advance(1.6);
  EXPECT_EQ(dutyTitle(), "上班");
  EXPECT_FALSE(screen_->helpCenterWebView()->isHidden());
  testsupport::saveScreen(*navigation_->view(), "grab_list_duty_killed_switch_followed");
  EXPECT_FALSE(keptInDefaults(kQZCDutyActionKind));

  // His next tap goes through, and nothing older comes after it.
  sandbox_->state().setSetting("fault.slow-reply", "");
  ASSERT_TRUE(os::ui::driver::tap(screen_->onDutyButton()));  // "上班"
  ASSERT_TRUE(waitFor([&] { return screen_->isOnDuty() && !screen_->isSwitchingDuty(); }));
  os::RunLoop::main().advance(1);
  EXPECT_EQ(dutyTitle(), "下班");
  EXPECT_TRUE(sandbox_->state().duty("10001").online);
  EXPECT_EQ(requestsOf(kKeeperRoadDutyUpdate), 3u);
}

// "下班" answered after the app gave up (its time-out lowered to 2 s here): the list says the switch is
// being confirmed, not "请求超时" over the old state; the read then shows him on duty (not made yet):
// the button keeps the form and the title of the state the service holds ("下班", ready again); once
// the service has carried it out the next read moves the button to "上班" by itself.
TEST_F(KeeperRoadTest, ADutySwitchAnsweredLateShowsTheStateTheServiceHoldsUntilItIsMade) {
  showScreen(3);
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  screen_->viewModel()->grabOrderService()->sessionManager()->transport()->setTimeoutInterval(2);
  sandbox_->state().setSetting("fault.slow-reply", std::string(kKeeperRoadDutyUpdate) + ":3600");
  ASSERT_TRUE(os::ui::driver::tap(screen_->onDutyButton()));  // "下班"
  ASSERT_TRUE(waitFor([&] { return !screen_->isSwitchingDuty() && QZCTrellisSessionManager::requestsInFlight() == 0; }, 20));
  EXPECT_TRUE(keptNotMadeYet(kQZCDutyActionKind, ""));
  EXPECT_FALSE(screen_->isDutyUnconfirmed());
  EXPECT_TRUE(toastShows(kQZCDutyHeldMessage));
  EXPECT_FALSE(toastShows("请求超时"));
  os::RunLoop::main().advance(1.6);  // the message has gone; the button shows the service's state
  EXPECT_FALSE(toastShows(kQZCDutyHeldMessage));
  EXPECT_TRUE(screen_->isOnDuty());
  EXPECT_EQ(dutyTitle(), "下班");
  testsupport::saveScreen(*navigation_->view(), "grab_list_duty_not_made_yet_answered_late");

  releaseTheHeldSwitch(false);
  os::RunLoop::main().advance(QZCConfirmRetry::kFirstWait + 0.1);
  ASSERT_TRUE(waitFor([&] { return !screen_->isOnDuty() && !screen_->isDutyUnconfirmed(); }));
  os::RunLoop::main().advance(1);
  EXPECT_EQ(dutyTitle(), "上班");
  EXPECT_EQ(requestsOf(kKeeperRoadDutyUpdate), 1u);
}

// The courier grabbed the group from his other phone (a session of his own on another device, which
// the sandbox keeps beside this one), and this phone's list still offers it. His tap here is answered
// 2001 "手慢了，订单已被抢走", which may be his own grab: his orders are read, hold it, and the grab is told
// as his ("抢单成功") with its pick-up page; the my-orders list is told to reload. Not "taken".
TEST_F(KeeperRoadTest, HisOwnGrabFromHisOtherPhoneIsToldAsHisWithItsPickUpPage) {
  std::string id = createGroup(1, 120);
  showScreen(4);
  auto myOrderReloads = countListReloads({kQZCGrabActionKind});
  auto ownSession = context()->sessionId();
  context()->setSessionId(sandbox_->state().createSession("10001", "PHONE-2"));
  sandboxtest::Outcome other = call("GET", sandboxtest::kGrab, {{"courier_id", "10001"}, {"task_group", id}, {"cp_code", "SBX"},
                                                  {"device_info", sandboxtest::kDevice}});
  context()->setSessionId(ownSession);
  ASSERT_TRUE(other.ok) << (other.error ? other.error->description() : "");
  ASSERT_EQ(sandbox_->state().grabbingCourier(id), "10001");
  ASSERT_GE(indexOf(id), 0);  // this phone's list still shows it

  pressGrab(id);
  ASSERT_TRUE(waitFor([&] { return pickUpPage() != nullptr; })) << testing::PrintToString(logLines());
  EXPECT_TRUE(toastShows("抢单成功"));
  EXPECT_FALSE(toastShows("手慢了，订单已被抢走"));
  EXPECT_EQ(pickUpPage()->orderId(), firstOrderOf(id));
  EXPECT_EQ(*myOrderReloads, 1);
  EXPECT_FALSE(screen_->operationInProgress());
  EXPECT_FALSE(screen_->isGrabUnconfirmed(id));
  EXPECT_GE(requestsOf(kKeeperRoadMyGroups), 1u);
  EXPECT_EQ(grabRequests(), 2u);  // his other phone's and this one's
  // Kept until its words have been seen: the pick-up page's alert a moment in sight.
  ASSERT_TRUE(waitFor([&] { return pickUpPage()->shownAlert() != nullptr; }));
  os::RunLoop::main().advance(QZCActionWatch::kWordsSeenAfter + 0.5);
  EXPECT_FALSE(keptInDefaults(kQZCGrabActionKind));
}

}  // namespace
