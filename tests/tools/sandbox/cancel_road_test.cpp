// Cancelling a grabbed order against the sandbox: the reasons come from the sandbox, the chosen one is
// stored with the cancellation, and an order the server no longer lets go shows the server's message.
#include <gtest/gtest.h>

#include "QZCTakingOrder/CancelOrder/QZCCancelOrderViewController.h"
#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewController.h"
#include "QZCTakingOrder/Order/QZCOrderActionKinds.h"
#include "QZCTakingOrder/OrderDetail/QZOrderDetailViewController.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "base/QZCConfirmRetry.h"
#include "os/net/Reachability.h"
#include "os/net/TransportError.h"
#include "tests/tools/sandbox/GrabRoadFixture.h"
#include "tools/sandbox/OrderLife.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "tests/support/ui/Screens.h"

using grabroad::GrabRoadTest;

namespace {

constexpr const char* kCancel = "vendrel.pardo.order.validateandcancel";
using sandboxtest::kDetail;

class CancelRoadTest : public GrabRoadTest {
 protected:
  // A one-order group grabbed in the list; the cancellation screen opened over the pick-up page.
  std::string openCancellation() {
    std::string group = createGroup(1, 120);
    showScreen(4);  // the sandbox's three fixture groups and this one
    pressGrab(group);
    EXPECT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<QZSenderOrderViewController>(navigation_->topViewController()) != nullptr; }));
    auto page = std::dynamic_pointer_cast<QZSenderOrderViewController>(navigation_->topViewController());
    orderId_ = page ? page->orderId().value_or("") : "";
    return orderId_;
  }
  void show(const std::shared_ptr<QZOrder>& order) {
    cancel_ = std::make_shared<QZCCancelOrderViewController>();
    cancel_->setOrder(order);
    navigation_->pushViewController(cancel_, false);
    os::RunLoop::main().advance(0.5);
  }
  std::shared_ptr<QZOrder> order() {
    auto life = *sandbox::orderLife(sandbox_->state(), orderId_);
    auto order = std::make_shared<QZOrder>();
    order->orderId = orderId_;
    order->senderId = os::stringValue(life.task["sender_user_id"]);
    order->sourceAddress = "浙江省杭州市西湖区文三路90号";
    QZCustom sender;
    sender.name = "陈先生";
    order->sender = sender;
    return order;
  }
  bool shows(const std::string& text) const { return os::ui::driver::findByText(delegate_->window_, text) != nullptr; }
  // The cancellation screen of a newly grabbed order with its form, once the server's reasons are in.
  std::shared_ptr<QZCOrderCanCancelView> openForm() {
    openCancellation();
    show(order());
    return shownForm();
  }

  int status() const { return sandbox::orderLife(sandbox_->state(), orderId_)->status; }
  // Nothing on its way from the screen or any other client.
  bool settled() const { return !cancel_->isBusy() && QZCTrellisSessionManager::requestsInFlight() == 0; }
  // The cancellation kept by the keeper, and its last read showed it not made yet.
  bool keptNotMadeYet() const {
    auto kept = QZCActionKeeper::shared().held(kQZCCancelKind, orderId_);
    return kept && kept->notMadeYet;
  }
  std::string submitTitle() const {
    return cancel_->orderCanCancelView()->submitButton->titleForState(os::ui::ControlState::normal).value_or("");
  }
  // A new cancellation screen of the same order in place of the one shown, its form in.
  std::shared_ptr<QZCOrderCanCancelView> reopen() {
    navigation_->popViewControllerAnimated(false);
    show(order());
    return shownForm();
  }

  // The shown screen's form, once the server's reasons are in.
  std::shared_ptr<QZCOrderCanCancelView> shownForm() {
    bool shown = waitFor([&] {
      for (const auto& v : cancel_->view()->subviews()) {
        if (std::dynamic_pointer_cast<QZCOrderCanCancelView>(v)) return true;
      }
      return false;
    });
    return shown ? cancel_->orderCanCancelView() : nullptr;
  }

  std::string orderId_;
  std::shared_ptr<QZCCancelOrderViewController> cancel_;
};

TEST_F(CancelRoadTest, TheServersReasonsAndTheChosenOneCancelTheOrder) {
  openCancellation();
  show(order());
  // The form is made once the reasons are in (asking for it earlier would make it without them).
  ASSERT_TRUE(waitFor([&] {
    for (const auto& v : cancel_->view()->subviews()) {
      if (std::dynamic_pointer_cast<QZCOrderCanCancelView>(v)) return true;
    }
    return false;
  }));
  auto form = cancel_->orderCanCancelView();
  const auto& reasons = sandbox::cancelReasons();
  ASSERT_EQ(form->reasonButtons.size(), reasons.size());
  EXPECT_EQ(form->reasonButtons[0]->frame().y(), 54);
  EXPECT_EQ(form->reasonButtons[1]->frame().y(), 96);
  EXPECT_EQ(form->cancelReasonView->frame().height(), 52 + 41.0 * static_cast<double>(reasons.size()) + 60);
  EXPECT_FALSE(form->submitButton->isEnabled());
  cancel_->view()->layoutIfNeeded();
  testsupport::saveScreen(*navigation_->view(), "cancel_order_form");
  // Choosing A and then B leaves B alone selected; B's text is sent.
  ASSERT_TRUE(os::ui::driver::tap(form->reasonButtons[0]));
  ASSERT_TRUE(os::ui::driver::tap(form->reasonButtons[1]));
  EXPECT_FALSE(form->reasonButtons[0]->isSelected());
  EXPECT_TRUE(form->reasonButtons[1]->isSelected());
  EXPECT_TRUE(form->submitButton->isEnabled());
  testsupport::saveScreen(*navigation_->view(), "cancel_order_form_chosen");
  auto reloads = countListReloads({kQZCCancelKind});
  ASSERT_TRUE(os::ui::driver::tap(form->submitButton));
  ASSERT_TRUE(waitFor([&] { return sandbox::orderLife(sandbox_->state(), orderId_)->status == -1; }));
  EXPECT_EQ(sandbox::orderLife(sandbox_->state(), orderId_)->cancelReason, reasons[1]);
  ASSERT_TRUE(waitFor([&] { return shows("订单取消成功"); }));
  // The pages listing his orders read them again; without a home screen in the stack the screen stays.
  os::RunLoop::main().advance(1.6);
  EXPECT_EQ(*reloads, 1);
  EXPECT_EQ(navigation_->topViewController(), cancel_);
}

TEST_F(CancelRoadTest, AnOrderTheServerKeepsShowsItsMessage) {
  openCancellation();
  sandbox::OrderChange change;
  change.status = 30;
  std::vector<int> pushes;
  sandbox::OrderLife after;
  std::string error;
  ASSERT_TRUE(sandbox::applyOrderChange(sandbox_->state(), orderId_, change, &pushes, &after, &error)) << error;
  show(order());
  ASSERT_TRUE(waitFor([&] { return cancel_->orderCanNotCancelReasion().has_value(); }));
  os::RunLoop::main().drain();
  EXPECT_EQ(*cancel_->orderCanNotCancelReasion(), "订单当前状态不能取消");
  EXPECT_TRUE(shows("无法取消订单"));
  EXPECT_TRUE(shows("抢单后，要尽快处理订单。订单当前状态不能取消。有问题，请联系Pobblet人工客服。"));
  testsupport::saveScreen(*navigation_->view(), "cancel_order_refused");
  EXPECT_EQ(sandbox::orderLife(sandbox_->state(), orderId_)->status, 30);
}

// The cancellation's answer is lost: the order is read again, found cancelled, and shows as the
// success it was (the my-orders list reads its orders again); no error is left on the screen.
TEST_F(CancelRoadTest, ACancellationWhoseAnswerIsLostShowsTheCancellationTheServerMade) {
  auto form = openForm();
  ASSERT_TRUE(form);
  ASSERT_TRUE(os::ui::driver::tap(form->reasonButtons[0]));
  sandbox_->state().setSetting("fault.drop-reply", "vendrel.pardo.order.validateandcancel");
  auto reloads = countListReloads({kQZCCancelKind});
  ASSERT_TRUE(os::ui::driver::tap(form->submitButton));
  ASSERT_TRUE(waitFor([&] { return sandbox::orderLife(sandbox_->state(), orderId_)->status == -1; }));
  ASSERT_TRUE(waitFor([&] { return shows("订单取消成功"); })) << os::ui::driver::dump(*delegate_->window_);
  os::RunLoop::main().advance(1.6);
  EXPECT_EQ(*reloads, 1);
  EXPECT_FALSE(shows("网络连接中断"));
}

// The courier leaves the cancellation screen (back to the pick-up page; the screen itself may live on)
// while its request is out, and the service carries it out afterwards: answered late, or, once the app
// has given up on it, settled by the keeper's read. The cancellation is still told, once, on the page
// that stays, the order's detail in the pick-up page's place (never on the pick-up page as it leaves),
// and nothing waits untold after it.
class CancelLeftTest : public CancelRoadTest {
 protected:
  void cancelLeaveAndCarryOut(bool appGivesUp, bool keepsScreen) {
    auto form = openForm();
    ASSERT_TRUE(form);
    ASSERT_TRUE(os::ui::driver::tap(form->reasonButtons[0]));
    sandbox_->state().setSetting("fault.slow-reply", std::string(kCancel) + ":3600");
    if (appGivesUp) cancel_->collectOrderService()->sessionManager()->transport()->setTimeoutInterval(1);
    ASSERT_TRUE(os::ui::driver::tap(form->submitButton));
    ASSERT_TRUE(waitFor([&] { return sandbox_->gateway().heldBack() == 1; }));
    navigation_->popViewControllerAnimated(false);
    ASSERT_FALSE(cancel_->isPageOnScreen());
    if (!keepsScreen) cancel_.reset();
    if (appGivesUp) {
      ASSERT_TRUE(waitFor([&] { return keptNotMadeYet() && QZCTrellisSessionManager::requestsInFlight() == 0; }, 20));
    }
    EXPECT_EQ(status(), 20);
    EXPECT_EQ(sandbox_->gateway().releaseDelayed(), 1u);
    ASSERT_TRUE(waitFor([&] { return status() == -1; }));
    auto toldOnTheDetail = [&] {
      return std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController()) && shows("订单取消成功");
    };
    ASSERT_TRUE(appGivesUp ? advanceUntil(toldOnTheDetail, QZCConfirmRetry::kLongestWait + 1) : waitFor(toldOnTheDetail))
        << os::ui::driver::dump(*delegate_->window_);
    testsupport::saveScreen(*delegate_->window_, appGivesUp ? "cancel_order_settled_after_its_screen" : "cancel_order_told_after_its_screen");
    EXPECT_FALSE(QZCActionKeeper::shared().held(kQZCCancelKind, orderId_));
    EXPECT_TRUE(QZCActionKeeper::shared().takeUntold(kQZCCancelKind).empty());
    EXPECT_EQ(requestsOf(kCancel), 1u);
  }
};

TEST_F(CancelLeftTest, ACancellationAnsweredAfterItsScreenWasLeftIsToldOnTheDetail) { cancelLeaveAndCarryOut(false, true); }

TEST_F(CancelLeftTest, ACancellationAnsweredAfterItsScreenHasGoneIsToldOnTheDetail) { cancelLeaveAndCarryOut(false, false); }

TEST_F(CancelLeftTest, ACancellationSettledByAReadAfterItsScreenHasGoneIsToldOnTheDetail) { cancelLeaveAndCarryOut(true, false); }

// It never left the phone, and the order is still the courier's: the failure shows; nothing changed, so
// no page listing his orders is told to read them again.
TEST_F(CancelRoadTest, ACancellationThatNeverReachedTheServerShowsTheFailure) {
  auto form = openForm();
  ASSERT_TRUE(form);
  ASSERT_TRUE(os::ui::driver::tap(form->reasonButtons[0]));
  auto reloads = countListReloads({kQZCCancelKind});
  os::net::Reachability::shared().setStatus(os::net::Reachability::Status::notReachable);
  ASSERT_TRUE(os::ui::driver::tap(form->submitButton));
  ASSERT_TRUE(waitFor([&] { return shows("网络未连接"); })) << os::ui::driver::dump(*delegate_->window_);
  os::net::Reachability::shared().setStatus(os::net::Reachability::Status::viaWiFi);
  os::RunLoop::main().drain();
  EXPECT_EQ(*reloads, 0);
  EXPECT_EQ(sandbox::orderLife(sandbox_->state(), orderId_)->status, 20);
  EXPECT_FALSE(shows("订单取消成功"));
}

// The answer is lost and so is the read after it: the cancellation is being confirmed (the button
// reads "确认中"), a tap sends no second cancellation but reads the order, and once the server answers
// again the read after the wait shows the cancellation the server made.
TEST_F(CancelRoadTest, ACancellationWhoseAnswerAndReReadAreLostIsHeldUntilTheServerAnswers) {
  auto form = openForm();
  ASSERT_TRUE(form);
  ASSERT_TRUE(os::ui::driver::tap(form->reasonButtons[0]));
  sandbox_->state().setSetting("fault.drop-reply", std::string(kCancel) + "," + kDetail);
  size_t reads = requestsOf(kDetail);  // the pick-up page's own
  ASSERT_TRUE(os::ui::driver::tap(form->submitButton));
  ASSERT_TRUE(waitFor([&] { return status() == -1; }));
  ASSERT_TRUE(waitFor([&] { return settled() && requestsOf(kDetail) == reads + 1; }));
  os::RunLoop::main().drain();
  EXPECT_TRUE(QZCCancelOrderViewController::isCancellationUnconfirmed(orderId_));
  EXPECT_EQ(submitTitle(), QZCOrderActions::kCancelHeldLine);
  EXPECT_TRUE(shows(QZCOrderActions::kCancelHeldMessage)) << os::ui::driver::dump(*delegate_->window_);
  EXPECT_FALSE(shows("订单取消成功"));
  testsupport::saveScreen(*navigation_->view(), "cancel_order_being_confirmed");

  os::RunLoop::main().advance(1.9);  // the message has faded out (the next read waits 2 s)
  ASSERT_TRUE(os::ui::driver::tap(form->submitButton)) << os::ui::driver::dump(*delegate_->window_);  // a read, no cancellation
  ASSERT_TRUE(waitFor([&] { return settled() && requestsOf(kDetail) == reads + 2; }));
  EXPECT_TRUE(QZCCancelOrderViewController::isCancellationUnconfirmed(orderId_));
  EXPECT_EQ(requestsOf(kCancel), 1u);

  sandbox_->state().setSetting("fault.drop-reply", "");
  auto reloads = countListReloads({kQZCCancelKind});
  os::RunLoop::main().advance(0.2);  // the first wait (2 s) from the failed read is over
  ASSERT_TRUE(waitFor([&] { return shows("订单取消成功"); })) << os::ui::driver::dump(*delegate_->window_);
  EXPECT_FALSE(QZCCancelOrderViewController::isCancellationUnconfirmed(orderId_));
  os::RunLoop::main().advance(1.6);
  EXPECT_EQ(*reloads, 1);
  EXPECT_EQ(requestsOf(kCancel), 1u);
}

// The cancellation never reached the server: the order is still to be picked up, not made yet (a late
// request could still cancel it, so the keeper keeps it and reads on), and the form is ready again
// ("取消订单": a tap would send it again); when the courier takes the package meanwhile, the next read
// tells the server kept the order.
TEST_F(CancelRoadTest, ACancellationThatNeverArrivedIsReadyAgainAndToldKeptWhenTheServerKeepsTheOrder) {
  auto form = openForm();
  ASSERT_TRUE(form);
  ASSERT_TRUE(os::ui::driver::tap(form->reasonButtons[0]));
  sandbox_->state().setSetting("fault.drop-request", kCancel);
  size_t reads = requestsOf(kDetail);  // the pick-up page's own
  ASSERT_TRUE(os::ui::driver::tap(form->submitButton));
  ASSERT_TRUE(waitFor([&] { return settled() && requestsOf(kDetail) == reads + 1; }));
  os::RunLoop::main().drain();
  EXPECT_TRUE(keptNotMadeYet());
  EXPECT_FALSE(QZCCancelOrderViewController::isCancellationUnconfirmed(orderId_));
  EXPECT_EQ(submitTitle(), QZCCancelOrderViewController::kSubmitTitle);
  EXPECT_EQ(status(), 20);

  sandbox_->state().setSetting("fault.drop-request", "");
  sandbox::OrderChange change;
  change.status = 30;
  std::vector<int> pushes;
  sandbox::OrderLife after;
  std::string error;
  ASSERT_TRUE(sandbox::applyOrderChange(sandbox_->state(), orderId_, change, &pushes, &after, &error)) << error;
  ASSERT_TRUE(advanceUntil([&] { return !QZCActionKeeper::shared().held(kQZCCancelKind, orderId_) && settled(); },
                           QZCConfirmRetry::kLongestWait + 1));
  os::RunLoop::main().drain();
  EXPECT_TRUE(shows(QZCCancelOrderViewController::kKeptMessage)) << os::ui::driver::dump(*delegate_->window_);
  testsupport::saveScreen(*navigation_->view(), "cancel_order_kept_by_the_server");
  EXPECT_EQ(submitTitle(), QZCCancelOrderViewController::kSubmitTitle);
  EXPECT_EQ(status(), 30);
  // Settled: nothing is read again.
  reads = requestsOf(kDetail);
  os::RunLoop::main().advance(120);
  os::RunLoop::main().drain();
  EXPECT_EQ(requestsOf(kDetail), reads);
}

// The sandbox carries the cancellation out, and answers it, when the test lets it go, after the app gave
// up (its request time-out lowered to 1 s here): the read finds the order still to be picked up, not
// made yet, and the form is ready again. A new cancellation screen of the order offers it too, and its
// tap sends the cancellation again (given up on as well). Once the sandbox has cancelled the order, a
// read shows the success: carried out once, with the first reason.
TEST_F(CancelRoadTest, ACancellationCarriedOutAfterTheAppGaveUpIsReadyAgainAndARepeatIsCarriedOutOnce) {
  auto form = openForm();
  ASSERT_TRUE(form);
  ASSERT_TRUE(os::ui::driver::tap(form->reasonButtons[0]));
  cancel_->collectOrderService()->sessionManager()->transport()->setTimeoutInterval(1);
  sandbox_->state().setSetting("fault.slow-reply", std::string(kCancel) + ":3600");
  ASSERT_TRUE(os::ui::driver::tap(form->submitButton));
  ASSERT_TRUE(waitFor([&] { return keptNotMadeYet() && settled(); }, 20));
  EXPECT_EQ(status(), 20);
  EXPECT_FALSE(QZCCancelOrderViewController::isCancellationUnconfirmed(orderId_));
  EXPECT_EQ(submitTitle(), QZCCancelOrderViewController::kSubmitTitle);
  EXPECT_FALSE(shows("请求超时"));

  form = reopen();
  ASSERT_TRUE(form);
  EXPECT_EQ(submitTitle(), QZCCancelOrderViewController::kSubmitTitle);
  ASSERT_TRUE(os::ui::driver::tap(form->reasonButtons[1]));
  ASSERT_TRUE(waitFor([&] { return !cancel_->isBusy(); }));
  cancel_->collectOrderService()->sessionManager()->transport()->setTimeoutInterval(1);
  ASSERT_TRUE(os::ui::driver::tap(form->submitButton));  // sent again
  ASSERT_TRUE(waitFor([&] { return sandbox_->gateway().heldBack(kCancel) == 2 && settled(); }, 20));  // given up on too
  ASSERT_EQ(sandbox_->gateway().releaseDelayed(kCancel, true), 1u);  // the first carried out
  ASSERT_TRUE(waitFor([&] { return status() == -1; }, 20));
  ASSERT_EQ(sandbox_->gateway().releaseDelayed(kCancel), 1u);  // then the repeat
  ASSERT_TRUE(waitFor([&] { return requestsOf(kCancel) == 2; }, 20));
  ASSERT_TRUE(advanceUntil([&] { return shows("订单取消成功"); }, QZCConfirmRetry::kLongestWait + 1))
      << os::ui::driver::dump(*delegate_->window_);
  EXPECT_FALSE(QZCCancelOrderViewController::isCancellationUnconfirmed(orderId_));
  testsupport::saveScreen(*navigation_->view(), "cancel_order_made_late");
  EXPECT_EQ(sandbox::orderLife(sandbox_->state(), orderId_)->cancelReason, sandbox::cancelReasons()[0]);
  EXPECT_EQ(requestsOf(kCancel), 2u);
}

// The courier taps "确认取件" and its request is lost on the way in, and the reads of the order get no
// answer either: the take package is held. He opens the cancellation: the button
// names what is held ("取件结果确认中"), and a tap sends no cancellation and says the take package's own
// words ("取件结果确认中，请稍候"), never "网络异常，取消结果确认中" for a cancellation nobody sent. The
// service then has the package taken: once the keeper's read settles the take package, the open screen
// asks again whether the order can be cancelled and shows why not; no "取消订单" is offered for it.
TEST_F(CancelRoadTest, ATakePackageHeldForTheOrderIsNamedAsItIsAndItsSettlingTakesTheFormAway) {
  openCancellation();
  auto page = std::dynamic_pointer_cast<QZSenderOrderViewController>(navigation_->topViewController());
  ASSERT_TRUE(page);
  ASSERT_TRUE(waitFor([&] { return page->data() != nullptr && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  os::RunLoop::main().advance(2.5);  // the grab's prompt and hint are gone
  sandbox_->state().setSetting("fault.drop-request", "vendrel.pobble.graborder.takepackage");
  sandbox_->state().setSetting("fault.drop-reply", kDetail);
  auto bar = page->operView();
  ASSERT_TRUE(os::ui::driver::typeText(bar->codeField, sandbox::orderLife(sandbox_->state(), orderId_)->pickupCode));
  bar->hideKeyBoard();
  os::RunLoop::main().advance(0.3);
  ASSERT_TRUE(os::ui::driver::tap(bar->commitButton));
  ASSERT_TRUE(waitFor([&] {
    auto held = QZCOrderActions::held(orderId_);
    return held && held->kind == kQZCTakePackageKind && !held->inFlight && !held->reading &&
           QZCTrellisSessionManager::requestsInFlight() == 0;
  }, 20));
  sandbox_->state().setSetting("fault.drop-request", "");
  os::RunLoop::main().advance(2.5);  // the page's own words have gone
  ASSERT_EQ(status(), 20);

  show(order());
  auto form = shownForm();
  ASSERT_TRUE(form);
  EXPECT_EQ(submitTitle(), QZCOrderActions::kTakeHeldLine);
  ASSERT_TRUE(os::ui::driver::tap(form->reasonButtons[0]));
  ASSERT_TRUE(os::ui::driver::tap(form->submitButton));  // reads the order, sends nothing
  ASSERT_TRUE(waitFor([&] { return settled(); }));
  os::RunLoop::main().drain();
  EXPECT_TRUE(shows(QZCOrderActions::kTakeHeldMessage)) << os::ui::driver::dump(*delegate_->window_);
  EXPECT_FALSE(shows("网络异常，取消结果确认中"));
  EXPECT_FALSE(shows(QZCOrderActions::kCancelHeldMessage));
  EXPECT_EQ(requestsOf(kCancel), 0u);
  testsupport::saveScreen(*navigation_->view(), "cancel_order_take_package_held");
  sandbox_->state().setSetting("fault.drop-reply", "");

  // The package taken at the service: the keeper's next read settles the take package.
  sandbox::OrderChange change;
  change.status = 30;
  std::vector<int> pushes;
  sandbox::OrderLife after;
  std::string error;
  ASSERT_TRUE(sandbox::applyOrderChange(sandbox_->state(), orderId_, change, &pushes, &after, &error)) << error;
  ASSERT_TRUE(advanceUntil([&] { return !QZCOrderActions::held(orderId_); }, QZCConfirmRetry::kLongestWait + 1));
  ASSERT_TRUE(waitFor([&] { return cancel_->orderCanNotCancelReasion().has_value() && settled(); }));
  os::RunLoop::main().drain();
  EXPECT_TRUE(shows("无法取消订单")) << os::ui::driver::dump(*delegate_->window_);
  EXPECT_FALSE(form->superview());  // no "取消订单" for a taken order
  testsupport::saveScreen(*navigation_->view(), "cancel_order_taken_meanwhile");
  EXPECT_EQ(requestsOf(kCancel), 0u);
}

TEST(CancelOrderViews, TheRefusalTextWithAndWithoutTheServersMessage) {
  EXPECT_EQ(QZCOrderCanNotCancelView::refusalText("已超时"), "抢单后，要尽快处理订单。已超时。有问题，请联系Pobblet人工客服。");
  EXPECT_EQ(QZCOrderCanNotCancelView::refusalText(""), "抢单后，要尽快处理订单。有问题，请联系Pobblet人工客服。");
}

}  // namespace

namespace {

// The service unreachable at the tap (refused at the connection, not only without a network): the
// cancellation never left the phone, so the order is still his. A plain failure with the network's
// message, nothing held ("确认中"), and once the service is back the next tap cancels.
TEST_F(CancelRoadTest, ACancellationRefusedAtTheConnectionIsAPlainFailureAndTheNextTapCancels) {
  auto form = openForm();
  ASSERT_TRUE(form);
  ASSERT_TRUE(os::ui::driver::tap(form->reasonButtons[0]));
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  stopService();
  ASSERT_TRUE(os::ui::driver::tap(form->submitButton));
  ASSERT_TRUE(waitFor([&] { return settled(); }));
  os::RunLoop::main().drain();
  EXPECT_FALSE(QZCCancelOrderViewController::isCancellationUnconfirmed(orderId_));
  EXPECT_EQ(submitTitle(), QZCCancelOrderViewController::kSubmitTitle);
  EXPECT_TRUE(shows(os::net::transportErrorMessage(os::net::TransportErrorCode::cannotConnect)))
      << os::ui::driver::dump(*delegate_->window_);
  EXPECT_FALSE(shows(QZCOrderActions::kCancelHeldMessage));

  os::RunLoop::main().advance(12);
  startServiceAgain();
  EXPECT_EQ(status(), 20);
  EXPECT_EQ(requestsOf(kCancel), 0u);
  os::RunLoop::main().advance(13);
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  ASSERT_TRUE(os::ui::driver::tap(form->submitButton));
  ASSERT_TRUE(waitFor([&] { return shows("订单取消成功"); })) << os::ui::driver::dump(*delegate_->window_);
  EXPECT_EQ(status(), -1);
  EXPECT_EQ(requestsOf(kCancel), 1u);
}

}  // namespace

namespace {

// The order was cancelled meanwhile (by a cancellation of an earlier run whose answer never came): the
// service refuses the new one because of the order's state, which settles it as done. The order is read
// and shows as the cancellation it is, never as a refusal; a screen opened afterwards says "订单已取消"
// and no "无法取消订单".
TEST_F(CancelRoadTest, TheServicesRefusalOfAnOrderCancelledAlreadyShowsTheCancellation) {
  auto form = openForm();
  ASSERT_TRUE(form);
  ASSERT_TRUE(os::ui::driver::tap(form->reasonButtons[0]));
  sandbox::OrderChange change;
  change.status = -1;
  std::vector<int> pushes;
  sandbox::OrderLife after;
  std::string error;
  ASSERT_TRUE(sandbox::applyOrderChange(sandbox_->state(), orderId_, change, &pushes, &after, &error)) << error;
  ASSERT_TRUE(os::ui::driver::tap(form->submitButton));
  ASSERT_TRUE(waitFor([&] { return shows("订单取消成功"); })) << os::ui::driver::dump(*delegate_->window_);
  EXPECT_FALSE(shows("订单当前状态不能取消"));
  EXPECT_FALSE(QZCCancelOrderViewController::isCancellationUnconfirmed(orderId_));
  EXPECT_EQ(requestsOf(kCancel), 1u);
  os::RunLoop::main().advance(1.6);

  navigation_->popViewControllerAnimated(false);
  show(order());
  ASSERT_TRUE(waitFor([&] { return shows(QZCOrderActions::kOrderCancelledMessage); }))
      << os::ui::driver::dump(*delegate_->window_);
  EXPECT_FALSE(shows("无法取消订单"));
  EXPECT_FALSE(cancel_->orderCanNotCancelReasion().has_value());
  EXPECT_EQ(requestsOf(kCancel), 1u);
}

}  // namespace
