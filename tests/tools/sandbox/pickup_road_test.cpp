// The pick-up road end to end: a grab of the sandbox's order opens the pick-up page, which loads the
// order from the sandbox, calls the sender through the privacy number, takes the package with the
// code the sandbox gave the sender and follows the sandbox's pushes; on the manual clock.
#include <gtest/gtest.h>
#include <map>

#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewController.h"
#include "QZCTakingOrder/Order/QZCOrderActionKinds.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "base/QZCConfirmRetry.h"
#include "scan/QZZBarScanController.h"
#include "QZCTakingOrder/OrderDetail/QZOrderDetailViewController.h"
#include "os/foundation/UserDefaults.h"
#include "os/net/Reachability.h"
#include "os/net/TransportError.h"
#include "os/ui/AlertController.h"
#include "os/ui/Keyboard.h"
#include "tests/tools/sandbox/GrabRoadFixture.h"
#include "tools/sandbox/OrderLife.h"
#include "QZCUser/Push/QZCPushService.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "tests/support/ui/Screens.h"

using grabroad::GrabRoadTest;
using os::Value;

namespace {

class PickUpRoadTest : public GrabRoadTest {
 protected:
  void SetUp() override {
    GrabRoadTest::SetUp();
    os::UserDefaults::standardUserDefaults().removeObjectForKey(QZSenderOrderViewController::kCalledShortNumberKey);
  }
  // Grabs a new one-order group with a 60-minute window; the pick-up page it opens, loaded.
  std::shared_ptr<QZSenderOrderViewController> grabAndOpen() {
    std::string group = createGroup(1, 60);
    showScreen(4);
    pressGrab(group);
    EXPECT_TRUE(waitFor([&] { return navigation_->viewControllers().size() == 2; }));
    auto page = std::dynamic_pointer_cast<QZSenderOrderViewController>(navigation_->topViewController());
    EXPECT_TRUE(page);
    if (!page) return nullptr;
    EXPECT_TRUE(waitFor([&] { return page->data() != nullptr; }));
    orderId_ = page->orderId().value_or("");
    return page;
  }
  sandbox::OrderLife life() { return *sandbox::orderLife(sandbox_->state(), orderId_); }
  // Presses the confirm button of the alert the page shows now, once it is up.
  void confirmAlert(const std::shared_ptr<QZSenderOrderViewController>& page, const std::string& title) {
    ASSERT_TRUE(page->shownAlert());
    os::RunLoop::main().advance(0.3);
    ASSERT_EQ(page->shownAlert()->titleLabel()->text(), title);
    ASSERT_TRUE(os::ui::driver::tap(page->shownAlert()->confirmButton()));
    os::RunLoop::main().advance(0.3);
  }
  std::string orderId_;
};

}  // namespace

TEST_F(PickUpRoadTest, TheGrabbedOrderIsCalledThroughThePrivacyNumberAndTakenWithTheSendersCode) {
  auto page = grabAndOpen();
  ASSERT_TRUE(page);
  auto order = page->data();
  ASSERT_TRUE(order->bookingOrder);  // the window is attached
  EXPECT_EQ(order->bookingOrder->carryOutTimeInterval(), 60LL * 60 * 1000);
  EXPECT_TRUE(page->viewMode()->freightRuleAttributedText.get());
  EXPECT_TRUE(page->timerView()->circleCounter()->isRunning.get());
  EXPECT_EQ(page->stepsView()->step(), 2);

  // The grab prompt's call goes through the privacy-number notice, once per installation.
  confirmAlert(page, QZSenderOrderViewController::kGrabbedTitle);
  confirmAlert(page, "沟通须知");
  auto& app = os::ui::Application::sharedApplication();
  std::string tel = "tel://" + life().privacyNumber;
  ASSERT_EQ(app.openedURLs(), std::vector<std::string>{tel});
  os::RunLoop::main().drain();
  testsupport::saveScreen(*navigation_->view(), "pickup_page_waiting");
  page->callFreePhone();
  EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{tel, tel}));  // no notice the second time

  os::RunLoop::main().advance(2.5);  // the grab's "抢单成功" hint has gone (one hint at a time)

  // Three characters: the commit stays disabled and nothing is sent.
  auto bar = page->operView();
  ASSERT_TRUE(os::ui::driver::typeText(bar->codeField, "123"));
  EXPECT_FALSE(bar->commitButton->isEnabled());
  EXPECT_EQ(page->viewMode()->keyboardHeight.get(), os::ui::Keyboard::kHeight);  // the bar rises above the keys
  bar->hideKeyBoard();
  os::RunLoop::main().advance(0.3);
  EXPECT_FALSE(os::ui::driver::tap(bar->commitButton) && requestsOf("vendrel.pobble.graborder.takepackage") > 0);

  // A wrong code: the server's refusal.
  std::string code = life().pickupCode;
  bar->codeField->setText("");
  ASSERT_TRUE(os::ui::driver::typeText(bar->codeField, code == "000000" ? "111111" : "000000"));
  ASSERT_TRUE(bar->commitButton->isEnabled());
  bar->hideKeyBoard();
  os::RunLoop::main().advance(0.3);
  ASSERT_TRUE(os::ui::driver::tap(bar->commitButton));
  ASSERT_TRUE(waitFor([&] { return os::ui::driver::findByText(navigation_->view()->window(), "取件码错误，请向寄件人核对") != nullptr; }));
  EXPECT_EQ(life().status, 20);
  os::RunLoop::main().advance(2.5);

  // The sender's code: picked up.
  bar->codeField->setText("");
  ASSERT_TRUE(os::ui::driver::typeText(bar->codeField, code));
  bar->hideKeyBoard();
  os::RunLoop::main().advance(0.3);
  ASSERT_TRUE(os::ui::driver::tap(bar->commitButton));
  ASSERT_TRUE(waitFor([&] { return page->viewMode()->state.get() == 30; }));
  EXPECT_EQ(life().status, 30);
  EXPECT_EQ(bar->commitButton->titleForState(os::ui::ControlState::normal), "回传运单号");
  EXPECT_TRUE(bar->takeView->isHidden());
  EXPECT_EQ(page->stepsView()->step(), 3);
  EXPECT_EQ(page->tipsView()->tipsLabe->text(), "• 回传运单号后以获取得时效奖励资格\n• 虚假回传我们将给予处罚");
  auto ring = page->timerView()->circleCounter();
  EXPECT_FALSE(ring->isRunning.get());
  EXPECT_EQ(page->timerView()->needTimeText()->text(), "取件耗时[按时]");
  std::string fixed = ring->timerLabel()->attributedText().string();
  os::RunLoop::main().advance(2);
  EXPECT_EQ(ring->timerLabel()->attributedText().string(), fixed);  // fixed at the pick-up's duration

  // The sender pays: push 18 from the sandbox reaches the page; a push for another order changes nothing.
  std::string other = createGroup(1, 60);
  std::string error;
  auto otherOrder = os::stringValue((*sandbox_->state().order(other))["task_list"]["task_dto"][0]["order_id"]);
  ASSERT_TRUE(sandbox_->state().grabOrder(other, "10001") == sandbox::GrabOutcome::Grabbed);
  ASSERT_TRUE(sandbox_->changeOrder(otherOrder, {std::nullopt, 1, 30.0}, &error)) << error;
  ASSERT_TRUE(sandbox_->changeOrder(orderId_, {std::nullopt, 1, 12.5}, &error)) << error;
  ASSERT_TRUE(waitFor([&] { return page->timerView()->payState() == 1; }));
  EXPECT_EQ(page->timerView()->progressText()->text(), "用户已支付");
  EXPECT_EQ(page->timerView()->payMoneyText()->text(), "￥14.50");  // 12.5 and the 2 the sender added
  os::RunLoop::main().drain();
  testsupport::saveScreen(*navigation_->view(), "pickup_page_picked_up_paid");

  // The commit now leads to the waybill step, which returns to this page.
  ASSERT_TRUE(os::ui::driver::tap(bar->commitButton));
  ASSERT_TRUE(waitFor([&] { return navigation_->viewControllers().size() == 3; }));
  auto step = std::dynamic_pointer_cast<QZZBarScanController>(navigation_->topViewController());
  ASSERT_TRUE(step);
  EXPECT_EQ(step->backMailNumberPagePopToViewController(), page);
  EXPECT_EQ(requestsOf("vendrel.pobble.graborder.takepackage"), 2u);
}

// The service cancels the order: its push opens the order's detail, which takes the pick-up page's
// place. Back from the detail is the grab list, never the cancelled order's countdown.
TEST_F(PickUpRoadTest, ACancellationPushedByTheSandboxOpensTheOrdersDetailInPlaceOfThePickUpPage) {
  auto page = grabAndOpen();
  ASSERT_TRUE(page);
  os::RunLoop::main().advance(0.5);  // the page is in: the detail opens once the courier sees it
  auto list = navigation_->viewControllers().front();
  std::weak_ptr<QZSenderOrderViewController> gone = page;
  page.reset();
  std::string error;
  ASSERT_TRUE(sandbox_->changeOrder(orderId_, {-1, std::nullopt, std::nullopt}, &error)) << error;
  ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController()) != nullptr; }));
  auto detail = std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController());
  EXPECT_EQ(detail->orderId(), orderId_);
  ASSERT_EQ(navigation_->viewControllers().size(), 2u);
  EXPECT_EQ(navigation_->viewControllers().front(), list);
  ASSERT_TRUE(waitFor([&] { return detail->cancelView() != nullptr; }));
  os::RunLoop::main().advance(1);
  testsupport::saveScreen(*navigation_->view(), "pickup_page_cancelled_by_the_service_detail");
  detail->back();
  os::RunLoop::main().advance(1);
  EXPECT_EQ(navigation_->topViewController(), list);
  EXPECT_TRUE(gone.expired()) << "the cancelled order's pick-up page is still alive";
}

TEST_F(PickUpRoadTest, ATakePackageWhoseAnswerIsLostShowsWhatTheServerTookAndIsNotSentAgain) {
  auto page = grabAndOpen();
  ASSERT_TRUE(page);
  os::RunLoop::main().advance(2.5);  // the grab's alert and hint are gone
  sandbox_->state().setSetting("fault.drop-reply", "vendrel.pobble.graborder.takepackage");
  auto bar = page->operView();
  ASSERT_TRUE(os::ui::driver::typeText(bar->codeField, life().pickupCode));
  bar->hideKeyBoard();
  os::RunLoop::main().advance(0.3);
  ASSERT_TRUE(os::ui::driver::tap(bar->commitButton));
  // A second tap while the first is on its way does nothing: the button is disabled until it ends.
  EXPECT_FALSE(bar->commitButton->isEnabled());
  os::ui::driver::tap(bar->commitButton);
  ASSERT_TRUE(waitFor([&] { return page->viewMode()->state.get() == 30; }));
  EXPECT_TRUE(os::ui::driver::findByText(navigation_->view()->window(), QZSenderOrderViewModel::kNoAnswerMessage))
      << os::ui::driver::dump(*navigation_->view()->window());
  EXPECT_EQ(life().status, 30);
  EXPECT_EQ(requestsOf("vendrel.pobble.graborder.takepackage"), 1u);
  EXPECT_GE(requestsOf("vendrel.pobble.graborder.queryorderdetailinfo"), 2u) << testing::PrintToString(logLines());  // the reload
  EXPECT_EQ(bar->commitButton->titleForState(os::ui::ControlState::normal), "回传运单号");
  EXPECT_FALSE(page->viewMode()->isSubmitting());
}

TEST_F(PickUpRoadTest, TheCallSheetOffersTheFreeCallAndThePhonesOwnDialler) {
  auto page = grabAndOpen();
  ASSERT_TRUE(page);
  os::RunLoop::main().advance(2.5);
  page->showCallPhoneSheet();
  os::RunLoop::main().advance(0.5);
  auto sheets = os::ui::AlertController::alertsOnScreen();
  ASSERT_EQ(sheets.size(), 1u);
  ASSERT_TRUE(sheets[0]->pressActionWithTitle("免费电话(推荐)"));
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_EQ(sandbox::callCount(sandbox_->state(), orderId_), 1);
  os::RunLoop::main().advance(0.5);  // the prompt comes in
  ASSERT_TRUE(page->freePhoneView());
  EXPECT_TRUE(page->freePhoneView()->superview());
  page->freeCallViewDidCancelCall(page->freePhoneView().get(), nullptr);
  os::RunLoop::main().advance(1);

  page->showCallPhoneSheet();
  os::RunLoop::main().advance(0.5);
  sheets = os::ui::AlertController::alertsOnScreen();
  ASSERT_EQ(sheets.size(), 1u);
  std::string own = "自带拨号拨打" + life().senderMobile;
  ASSERT_TRUE(sheets[0]->pressActionWithTitle(own));
  EXPECT_EQ(os::ui::Application::sharedApplication().openedURLs().back(), "tel://" + life().senderMobile);
}

namespace {

// Counts the order-topic messages of one type that reach the push service's observers.
class CountingObserver : public QZCMessageHandler, public os::Object {
 public:
  void onReceiveMessage(const os::Value&, long long type) override { ++seen[type]; }
  std::map<long long, int> seen;
};

}  // namespace

TEST_F(PickUpRoadTest, APaymentThenACancellationOfOneOrderBothArriveAndACopyOfOneMessageIsDroppedOnce) {
  auto page = grabAndOpen();
  ASSERT_TRUE(page);
  os::RunLoop::main().advance(2.5);
  auto counter = std::make_shared<CountingObserver>();
  QZCPushService::sharedInstance().addMessageObserver(counter);

  std::string error;
  auto paid = sandbox_->changeOrder(orderId_, {std::nullopt, 1, 12.5}, &error);
  ASSERT_TRUE(paid) << error;
  // The payment reaches the page (its words stay under the running ring until the package is taken).
  ASSERT_TRUE(waitFor([&] { return page->timerView()->payState() == 1; }));

  // The second message about the same order: the cancellation opens the order's detail.
  auto cancelled = sandbox_->changeOrder(orderId_, {-1, std::nullopt, std::nullopt}, &error);
  ASSERT_TRUE(cancelled) << error;
  // (The detail takes the cancelled order's pick-up page's place.)
  ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController()) != nullptr; }))
      << "the cancellation never arrived; topics " << (*paid)["push"]["topics"] << " then "
      << (*cancelled)["push"]["topics"];
  auto detail = std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController());
  ASSERT_TRUE(detail);
  EXPECT_EQ(navigation_->viewControllers().size(), 2u);
  EXPECT_EQ(detail->orderId(), orderId_);
  EXPECT_NE((*paid)["push"]["dataIds"], (*cancelled)["push"]["dataIds"]);

  // A copy of the cancellation (a publisher that lost its acknowledgement sends it again) is one delivery.
  ASSERT_FALSE((*cancelled)["push"]["topics"].empty());
  std::string topic = (*cancelled)["push"]["topics"][0].get<std::string>();
  std::string payload = os::jsonText(sandbox::orderPush(17, life()));
  ASSERT_TRUE(sandbox_->broker().publish(topic, payload, &error)) << error;
  // A marker published after the copy: once it is seen, the copy would have been seen too.
  ASSERT_TRUE(sandbox_->changeOrder(orderId_, {std::nullopt, 2, std::nullopt}, &error)) << error;
  ASSERT_TRUE(waitFor([&] { return counter->seen[18] == 2; }));
  EXPECT_EQ(counter->seen[17], 1);
  QZCPushService::sharedInstance().removeMessageObserver(counter);
}

TEST_F(PickUpRoadTest, FiveWrongPickUpCodesLockTheCodeUntilTheSenderIsGivenANewOne) {
  auto page = grabAndOpen();
  ASSERT_TRUE(page);
  os::RunLoop::main().advance(2.5);
  auto bar = page->operView();
  auto window = navigation_->view()->window();
  auto tryCode = [&](const std::string& typed, const std::string& answer) {
    bar->codeField->setText("");
    ASSERT_TRUE(os::ui::driver::typeText(bar->codeField, typed));
    bar->hideKeyBoard();
    os::RunLoop::main().advance(0.3);
    ASSERT_TRUE(os::ui::driver::tap(bar->commitButton));
    ASSERT_TRUE(waitFor([&] { return os::ui::driver::findByText(window, answer) != nullptr; })) << typed;
    ASSERT_TRUE(waitFor([&] { return bar->commitButton->isEnabled(); }));
    os::RunLoop::main().advance(2.5);  // the toast goes
  };
  std::string code = life().pickupCode;
  std::string wrong = code == "000000" ? "111111" : "000000";
  const std::string locked = "取件码错误次数过多，请联系寄件人获取新的取件码";
  for (int i = 0; i < 4; ++i) tryCode(wrong, "取件码错误，请向寄件人核对");
  tryCode(wrong, locked);
  testsupport::saveScreen(*navigation_->view(), "pickup_page_code_locked");
  tryCode(code, locked);  // the right code no longer helps
  EXPECT_EQ(life().status, 20);

  // The sender is given a new code: it takes the package.
  auto renewed = sandbox::renewPickupCode(sandbox_->state(), orderId_);
  ASSERT_TRUE(renewed);
  bar->codeField->setText("");
  ASSERT_TRUE(os::ui::driver::typeText(bar->codeField, *renewed));
  bar->hideKeyBoard();
  os::RunLoop::main().advance(0.3);
  ASSERT_TRUE(os::ui::driver::tap(bar->commitButton));
  ASSERT_TRUE(waitFor([&] { return page->viewMode()->state.get() == 30; }));
  EXPECT_EQ(life().status, 30);
}

namespace {

constexpr const char* kTakePackage = "vendrel.pobble.graborder.takepackage";
using sandboxtest::kDetail;

}  // namespace

// A wrong code answered in time but after the courier went back (a second after the tap): the refusal
// is kept for him and said, once, on the next page showing the order that he sees.
TEST_F(PickUpRoadTest, AWrongCodeAnsweredAfterTheCourierWentBackIsSaidOnTheNextPageShowingTheOrder) {
  auto page = grabAndOpen();
  ASSERT_TRUE(page);
  os::RunLoop::main().advance(2.5);
  std::string code = life().pickupCode;
  std::string wrong = code == "000000" ? "111111" : "000000";
  const std::string refusal = "取件码错误，请向寄件人核对";
  sandbox_->state().setSetting("fault.slow-reply", std::string(kTakePackage) + ":3600");
  {
    auto bar = page->operView();
    ASSERT_TRUE(os::ui::driver::typeText(bar->codeField, wrong));
    bar->hideKeyBoard();
    os::RunLoop::main().advance(0.3);
    ASSERT_TRUE(os::ui::driver::tap(bar->commitButton));
  }
  ASSERT_TRUE(waitFor([&] { return sandbox_->gateway().heldBack(kTakePackage) == 1; }));
  os::RunLoop::main().advance(1);
  navigation_->popViewControllerAnimated(false);  // back, a second after the tap
  page.reset();
  os::RunLoop::main().advance(0.5);
  sandbox_->state().setSetting("fault.slow-reply", "");
  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return !QZCActionKeeper::shared().held(kQZCTakePackageKind, orderId_); }));
  ASSERT_TRUE(waitFor([] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  auto window = navigation_->view()->window();
  EXPECT_FALSE(os::ui::driver::findByText(window, refusal));  // not on the list, which does not show the order
  EXPECT_TRUE(QZCActionKeeper::shared().hasUntold(kQZCTakePackageKind, orderId_));
  // He opens the order again: the refusal is said there, once.
  auto again = std::make_shared<QZSenderOrderViewController>();
  again->setOrderId(orderId_);
  navigation_->pushViewController(again, false);
  ASSERT_TRUE(waitFor([&] { return again->data() != nullptr; }));
  ASSERT_TRUE(waitFor([&] {
    os::RunLoop::main().advance(0.1);
    return os::ui::driver::findByText(window, refusal) != nullptr;
  }));
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCTakePackageKind, orderId_));
  EXPECT_EQ(life().status, 20);
  testsupport::saveScreen(*navigation_->view(), "pickup_wrong_code_said_after_going_back");
}

// The take package's answer is lost and the reload after it fails too: the page keeps its order (a
// payment push still reaches it), says the state is being confirmed, and the next tap reads the order
// instead of sending anything.
TEST_F(PickUpRoadTest, ALostTakePackageWhoseReloadFailsTooIsConfirmedAtTheNextTapBeforeAnythingIsSent) {
  auto page = grabAndOpen();
  ASSERT_TRUE(page);
  os::RunLoop::main().advance(2.5);
  sandbox_->state().setSetting("fault.drop-reply", std::string(kTakePackage) + "," + kDetail);
  auto bar = page->operView();
  auto window = navigation_->view()->window();
  ASSERT_TRUE(os::ui::driver::typeText(bar->codeField, life().pickupCode));
  bar->hideKeyBoard();
  os::RunLoop::main().advance(0.3);
  ASSERT_TRUE(os::ui::driver::tap(bar->commitButton));
  ASSERT_TRUE(waitFor([&] { return page->viewMode()->isStateUnconfirmed() && !page->viewMode()->isSubmitting(); }));
  ASSERT_TRUE(waitFor([&] {
    return os::ui::driver::findByText(window, QZSenderOrderViewModel::kUnconfirmedMessage) != nullptr;
  })) << os::ui::driver::dump(*window);
  EXPECT_EQ(life().status, 30);  // the server took it
  ASSERT_TRUE(page->viewMode()->orderData.get());  // the page kept its order
  EXPECT_EQ(page->viewMode()->state.get(), 20);
  os::RunLoop::main().drain();
  testsupport::saveScreen(*navigation_->view(), "pickup_page_state_unconfirmed");

  // A push about the order still reaches the page.
  std::string error;
  ASSERT_TRUE(sandbox_->changeOrder(orderId_, {std::nullopt, 1, 12.5}, &error)) << error;
  ASSERT_TRUE(waitFor([&] { return page->timerView()->payState() == 1; }));

  // The next tap, the network still failing: nothing is sent, the state is still being confirmed.
  os::RunLoop::main().advance(2.5);
  ASSERT_TRUE(bar->commitButton->isEnabled());
  ASSERT_TRUE(os::ui::driver::tap(bar->commitButton));
  ASSERT_TRUE(waitFor([&] { return !page->viewMode()->isSubmitting() && requestsOf(kDetail) >= 3; }));
  EXPECT_TRUE(page->viewMode()->isStateUnconfirmed());
  EXPECT_EQ(requestsOf(kTakePackage), 1u);

  // The network is back: the next tap reads the order and shows what the server holds.
  sandbox_->state().setSetting("fault.drop-reply", "");
  os::RunLoop::main().advance(2.5);
  ASSERT_TRUE(os::ui::driver::tap(bar->commitButton));
  ASSERT_TRUE(waitFor([&] { return page->viewMode()->state.get() == 30; }));
  EXPECT_FALSE(page->viewMode()->isStateUnconfirmed());
  EXPECT_EQ(bar->commitButton->titleForState(os::ui::ControlState::normal), "回传运单号");
  EXPECT_EQ(requestsOf(kTakePackage), 1u);
  EXPECT_EQ(navigation_->viewControllers().size(), 2u);  // the tap did not go on to the waybill step
}

TEST_F(PickUpRoadTest, AStateLeftUnconfirmedIsReadAgainWhenTheNetworkComesBack) {
  auto page = grabAndOpen();
  ASSERT_TRUE(page);
  os::RunLoop::main().advance(2.5);
  sandbox_->state().setSetting("fault.drop-reply", std::string(kTakePackage) + "," + kDetail);
  auto bar = page->operView();
  ASSERT_TRUE(os::ui::driver::typeText(bar->codeField, life().pickupCode));
  bar->hideKeyBoard();
  os::RunLoop::main().advance(0.3);
  ASSERT_TRUE(os::ui::driver::tap(bar->commitButton));
  ASSERT_TRUE(waitFor([&] { return page->viewMode()->isStateUnconfirmed() && !page->viewMode()->isSubmitting(); }));
  sandbox_->state().setSetting("fault.drop-reply", "");
  auto& reachability = os::net::Reachability::shared();
  reachability.setStatus(os::net::Reachability::Status::notReachable);
  reachability.setStatus(os::net::Reachability::Status::viaWiFi);
  ASSERT_TRUE(waitFor([&] { return page->viewMode()->state.get() == 30; }));
  EXPECT_FALSE(page->viewMode()->isStateUnconfirmed());
  EXPECT_EQ(requestsOf(kTakePackage), 1u);
}

// The server simply answers again, the phone's network status never changed: the page reads the order
// by itself, after waits of 2 s, 4 s, 8 s (doubling), and shows what the server holds; once it knows
// the state it reads nothing more.
TEST_F(PickUpRoadTest, AStateLeftUnconfirmedIsReadAgainWithAGrowingWaitUntilTheServerAnswers) {
  auto page = grabAndOpen();
  ASSERT_TRUE(page);
  os::RunLoop::main().advance(2.5);
  sandbox_->state().setSetting("fault.drop-reply", std::string(kTakePackage) + "," + kDetail);
  auto bar = page->operView();
  ASSERT_TRUE(os::ui::driver::typeText(bar->codeField, life().pickupCode));
  bar->hideKeyBoard();
  os::RunLoop::main().advance(0.3);
  ASSERT_TRUE(os::ui::driver::tap(bar->commitButton));
  // The order is read by the keeper that holds the action: a wait is over once its read has come back,
  // so the next wait is counted from where the test's clock stands.
  std::string orderId = page->orderId().value_or("");
  auto settledRead = [&] {
    return !page->viewMode()->isSubmitting() && !(QZCOrderActions::held(orderId) && QZCOrderActions::held(orderId)->reading);
  };
  ASSERT_TRUE(waitFor([&] { return page->viewMode()->isStateUnconfirmed() && settledRead(); }));
  size_t reads = requestsOf(kDetail);
  // Each wait, one read, lost again; nothing before the wait is over. (A wait counts from the end of
  // the read before it, which comes within the tenth of a second the clock moves past its start.)
  for (double wait : {2.0, 4.0, 8.0}) {
    SCOPED_TRACE(wait);
    os::RunLoop::main().advance(wait - 0.2);
    os::RunLoop::main().drain();
    EXPECT_EQ(requestsOf(kDetail), reads);
    os::RunLoop::main().advance(0.3);
    ASSERT_TRUE(waitFor([&] { return requestsOf(kDetail) == reads + 1 && settledRead(); }));
    reads = requestsOf(kDetail);
    EXPECT_TRUE(page->viewMode()->isStateUnconfirmed());
  }
  // The server answers again; the next read (16 s on) shows the package taken.
  sandbox_->state().setSetting("fault.drop-reply", "");
  os::RunLoop::main().advance(16.1);
  ASSERT_TRUE(waitFor([&] { return page->viewMode()->state.get() == 30; }));
  EXPECT_FALSE(page->viewMode()->isStateUnconfirmed());
  EXPECT_EQ(bar->commitButton->titleForState(os::ui::ControlState::normal), "回传运单号");
  // The settling's own reading again (posted for the turn after it) is let come back before counting.
  ASSERT_TRUE(waitFor([] {
    return QZCTrellisSessionManager::requestsInFlight() == 0 && os::RunLoop::main().postedTaskCount() == 0;
  }));
  reads = requestsOf(kDetail);
  os::RunLoop::main().advance(120);
  os::RunLoop::main().drain();
  EXPECT_EQ(requestsOf(kDetail), reads);
  EXPECT_EQ(requestsOf(kTakePackage), 1u);
}

TEST_F(PickUpRoadTest, TheReturnKeyOfTheActionBarGivesUpTheKeyboard) {
  auto page = grabAndOpen();
  ASSERT_TRUE(page);
  os::RunLoop::main().advance(2.5);
  auto bar = page->operView();
  ASSERT_TRUE(os::ui::driver::typeText(bar->codeField, "12"));
  ASSERT_TRUE(bar->codeField->isFirstResponder());
  os::RunLoop::main().advance(0.3);
  ASSERT_EQ(page->viewMode()->keyboardHeight.get(), os::ui::Keyboard::kHeight);
  os::ui::driver::pressReturn(bar->codeField);
  os::RunLoop::main().advance(0.3);
  EXPECT_FALSE(bar->codeField->isFirstResponder());
  EXPECT_EQ(page->viewMode()->keyboardHeight.get(), 0);
  EXPECT_EQ(bar->codeField->text(), "12");
}

// The service unreachable at the tap (refused at the connection): the take package never left the
// phone, so nothing was taken. A plain failure with the network's message; nothing is held (no
// "确认中", no reads on their own), and once the service is back the next tap takes the package.
TEST_F(PickUpRoadTest, ATakePackageThatNeverLeftThePhoneIsAPlainFailureAndTheNextTapTakesIt) {
  auto page = grabAndOpen();
  ASSERT_TRUE(page);
  os::RunLoop::main().advance(2.5);
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  auto bar = page->operView();
  auto window = navigation_->view()->window();
  ASSERT_TRUE(os::ui::driver::typeText(bar->codeField, life().pickupCode));
  bar->hideKeyBoard();
  os::RunLoop::main().advance(0.3);
  stopService();
  ASSERT_TRUE(os::ui::driver::tap(bar->commitButton));
  ASSERT_TRUE(waitFor([&] { return !page->viewMode()->isSubmitting() && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_FALSE(page->viewMode()->isStateUnconfirmed());
  EXPECT_TRUE(os::ui::driver::findByText(window, os::net::transportErrorMessage(os::net::TransportErrorCode::cannotConnect)))
      << os::ui::driver::dump(*window);
  EXPECT_FALSE(os::ui::driver::findByText(window, QZSenderOrderViewModel::kUnconfirmedMessage));

  os::RunLoop::main().advance(12);
  startServiceAgain();
  os::RunLoop::main().advance(60);  // nothing is sent again on its own
  os::RunLoop::main().drain();
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_FALSE(page->viewMode()->isStateUnconfirmed());
  EXPECT_EQ(requestsOf(kTakePackage), 0u);
  EXPECT_EQ(life().status, 20);
  ASSERT_TRUE(bar->commitButton->isEnabled());
  ASSERT_TRUE(os::ui::driver::tap(bar->commitButton));
  ASSERT_TRUE(waitFor([&] { return page->viewMode()->state.get() == 30; }));
  EXPECT_EQ(life().status, 30);
  EXPECT_EQ(requestsOf(kTakePackage), 1u);
}

// The take package's answer comes late, after the app has given up (its time-out lowered to 1 s
// here, so the test waits on no real-time limit; the sandbox carries the request out when the test
// releases it). At the time-out the order is still to be picked up: not made yet, while the request may
// still be carried out. The keeper keeps it and reads on; the page is ready again ("确认取件": a tap
// would send it again, answered "already taken" should the first be carried out). Once the sandbox has
// taken the package, the next read moves the page on to "回传运单号" without a tap; the take package was
// sent once.
TEST_F(PickUpRoadTest, ATakePackageAnsweredAfterTheAppGaveUpGoesOnToTheWaybillOnceTheServerHasMadeIt) {
  auto page = grabAndOpen();
  ASSERT_TRUE(page);
  os::RunLoop::main().advance(2.5);
  page->viewMode()->collectOrderService->sessionManager()->transport()->setTimeoutInterval(1);
  sandbox_->state().setSetting("fault.slow-reply", std::string(kTakePackage) + ":3600");
  auto bar = page->operView();
  ASSERT_TRUE(os::ui::driver::typeText(bar->codeField, life().pickupCode));
  bar->hideKeyBoard();
  os::RunLoop::main().advance(0.3);
  ASSERT_TRUE(os::ui::driver::tap(bar->commitButton));
  ASSERT_TRUE(waitFor([&] {
    auto kept = QZCActionKeeper::shared().held(kQZCTakePackageKind, orderId_);
    return kept && kept->notMadeYet && !page->viewMode()->isSubmitting();
  }, 20));
  EXPECT_EQ(life().status, 20);  // not carried out yet
  EXPECT_EQ(page->viewMode()->state.get(), 20);
  EXPECT_FALSE(page->viewMode()->isStateUnconfirmed());
  EXPECT_FALSE(os::ui::driver::findByText(navigation_->view()->window(), QZCOrderActions::kTakeHeldMessage));
  EXPECT_EQ(bar->commitButton->titleForState(os::ui::ControlState::normal), "确认取件");
  os::RunLoop::main().advance(2.5);  // the message has gone
  testsupport::saveScreen(*navigation_->view(), "pickup_page_take_package_answered_late_not_made_yet");

  // The sandbox takes the package when the test lets it go; the next read (within the longest wait)
  // moves the page on.
  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return life().status == 30; }));
  os::RunLoop::main().advance(QZCConfirmRetry::kLongestWait + 0.1);
  ASSERT_TRUE(waitFor([&] { return page->viewMode()->state.get() == 30; }));
  EXPECT_FALSE(page->viewMode()->isStateUnconfirmed());
  EXPECT_EQ(bar->commitButton->titleForState(os::ui::ControlState::normal), "回传运单号");
  EXPECT_EQ(requestsOf(kTakePackage), 1u);
  EXPECT_EQ(navigation_->topViewController(), page);
}

// A second take package after a relaunch forgot the first, which the server had already carried out:
// the service's "包裹已取件，请勿重复操作" settles it as done. The page reads the order and goes on to
// "回传运单号", with no refusal shown.
TEST_F(PickUpRoadTest, TheServicesAlreadyTakenAnswerShowsTheStepTheOrderIsAt) {
  auto page = grabAndOpen();
  ASSERT_TRUE(page);
  os::RunLoop::main().advance(2.5);
  sandbox::OrderChange change;
  change.status = 30;
  std::vector<int> pushes;
  sandbox::OrderLife after;
  std::string error;
  ASSERT_TRUE(sandbox::applyOrderChange(sandbox_->state(), orderId_, change, &pushes, &after, &error)) << error;
  auto bar = page->operView();
  ASSERT_EQ(page->viewMode()->state.get(), 20);
  ASSERT_TRUE(os::ui::driver::typeText(bar->codeField, life().pickupCode));
  bar->hideKeyBoard();
  os::RunLoop::main().advance(0.3);
  ASSERT_TRUE(os::ui::driver::tap(bar->commitButton));
  ASSERT_TRUE(waitFor([&] { return page->viewMode()->state.get() == 30 && !page->viewMode()->isSubmitting(); }));
  EXPECT_FALSE(os::ui::driver::findByText(navigation_->view()->window(), "包裹已取件，请勿重复操作"));
  EXPECT_FALSE(page->viewMode()->isStateUnconfirmed());
  EXPECT_EQ(bar->commitButton->titleForState(os::ui::ControlState::normal), "回传运单号");
  EXPECT_EQ(requestsOf(kTakePackage), 1u);
}

// The take package's answer is lost and so is the read after it; the courier opens the order's detail
// over the pick-up page. The keeper's next read, once the server answers again, finds the package
// taken while the detail covers the page: the detail stays; back on the page, it reads "回传运单号".
TEST_F(PickUpRoadTest, ATakePackageSettledUnderTheDetailMovesThePageOnAndLeavesTheDetailAlone) {
  auto page = grabAndOpen();
  ASSERT_TRUE(page);
  os::RunLoop::main().advance(2.5);
  sandbox_->state().setSetting("fault.drop-reply", std::string(kTakePackage) + "," + kDetail);
  auto bar = page->operView();
  ASSERT_TRUE(os::ui::driver::typeText(bar->codeField, life().pickupCode));
  bar->hideKeyBoard();
  os::RunLoop::main().advance(0.3);
  ASSERT_TRUE(os::ui::driver::tap(bar->commitButton));
  ASSERT_TRUE(waitFor([&] { return page->viewMode()->isStateUnconfirmed() && !page->viewMode()->isSubmitting(); }));
  page->viewMode()->detailButtonCommand()->execute();
  os::RunLoop::main().advance(0.7);
  auto top = navigation_->topViewController();
  ASSERT_TRUE(std::dynamic_pointer_cast<QZOrderDetailViewController>(top));

  sandbox_->state().setSetting("fault.drop-reply", "");
  os::RunLoop::main().advance(QZCConfirmRetry::kFirstWait);
  ASSERT_TRUE(waitFor([&] { return page->viewMode()->state.get() == 30; }));
  EXPECT_FALSE(page->viewMode()->isStateUnconfirmed());
  os::RunLoop::main().advance(3);
  EXPECT_EQ(navigation_->topViewController(), top);

  navigation_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(navigation_->topViewController(), page);
  EXPECT_EQ(bar->commitButton->titleForState(os::ui::ControlState::normal), "回传运单号");
  EXPECT_EQ(requestsOf(kTakePackage), 1u);
}

// A grab settled long after it was made (its answer lost with a kill, the kept grab read again later)
// opens the order's pick-up page over whatever is on top, by then for an order the courier has
// cancelled himself. The page reads the order cancelled while it still slides in: it offers no step of
// it in that time, and its detail takes its place once it is in.
TEST_F(PickUpRoadTest, APickUpPageOpenedForAnOrderCancelledSinceOffersNoStepWhileItSlidesIn) {
  auto first = grabAndOpen();
  ASSERT_TRUE(first);
  os::RunLoop::main().advance(2.5);  // the grab's alert and hint are gone
  auto list = navigation_->viewControllers().front();
  navigation_->popViewControllerAnimated(false);
  first.reset();
  os::RunLoop::main().advance(0.5);
  std::string error;
  ASSERT_TRUE(sandbox_->changeOrder(orderId_, {-1, std::nullopt, std::nullopt}, &error)) << error;
  ASSERT_TRUE(advanceUntil([&] { return life().status == -1; }, 5));
  ASSERT_EQ(navigation_->topViewController(), list);

  // As the grab's late outcome opens it: pushed with its slide, the order read by the page itself.
  auto late = std::make_shared<QZSenderOrderViewController>();
  late->setIsGetOrder(true);
  late->setOrderId(orderId_);
  navigation_->pushViewController(late, true);
  ASSERT_TRUE(waitFor([&] { return late->data() != nullptr; }));
  ASSERT_EQ(late->data()->orderStatus, -1);
  ASSERT_EQ(navigation_->topViewController(), late);  // still sliding in: the clock has not moved
  testsupport::saveScreen(*navigation_->view(), "pickup_page_opened_late_for_a_cancelled_order");
  for (const char* step : {"确认取件", "回传运单号"}) {
    EXPECT_FALSE(os::ui::driver::findByText(navigation_->view(), step)) << "the page offers " << step;
  }

  os::RunLoop::main().advance(0.5);
  ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController()) != nullptr; }));
  auto detail = std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController());
  EXPECT_EQ(detail->orderId(), orderId_);
  ASSERT_EQ(navigation_->viewControllers().size(), 2u);
  EXPECT_EQ(navigation_->viewControllers().front(), list);
}

namespace {

// The service ends the order (cancelled: push 17; done: push 19) while a sheet covers its pick-up page:
// the page stays beneath the sheet and nothing moves behind what the courier reads; once he closes it,
// the order's detail takes the page's place, and back from the detail is the grab list.
class PickUpUnderSheetRoadTest : public PickUpRoadTest {
 protected:
  void endUnderASheet(const sandbox::OrderChange& change, bool phonesOwnSheet) {
    auto page = grabAndOpen();
    ASSERT_TRUE(page);
    os::RunLoop::main().advance(2.5);  // the grab's alert and hint are gone
    auto list = navigation_->viewControllers().front();
    std::shared_ptr<os::ui::AlertController> sheet;
    if (phonesOwnSheet) {
      // What the phone shows for an opened "tel:" address (os/simulator): presented by the window's root.
      sheet = os::ui::AlertController::alertControllerWithTitle("呼叫 " + life().privacyNumber, std::nullopt,
                                                                os::ui::AlertControllerStyle::actionSheet);
      sheet->addAction(os::ui::AlertAction::actionWithTitle(std::string("取消"), os::ui::AlertActionStyle::cancel, nullptr));
      navigation_->presentViewController(sheet, true);
    } else {
      page->showCallPhoneSheet();
    }
    os::RunLoop::main().advance(0.5);
    auto sheets = os::ui::AlertController::alertsOnScreen();
    ASSERT_EQ(sheets.size(), 1u);
    auto counter = std::make_shared<CountingObserver>();
    QZCPushService::sharedInstance().addMessageObserver(counter);
    long long type = change.status == -1 ? 17 : 19;
    std::string error;
    ASSERT_TRUE(sandbox_->changeOrder(orderId_, change, &error)) << error;
    ASSERT_TRUE(waitFor([&] { return counter->seen[type] > 0; }));  // the push has reached the page
    os::RunLoop::main().advance(1);
    ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
    os::RunLoop::main().drain();
    EXPECT_TRUE(navigation_->viewControllers() == (std::vector<os::ui::ViewControllerRef>{list, page}))
        << "the page moved behind the sheet";
    EXPECT_TRUE(os::ui::AlertController::alertsOnScreen() == sheets);
    testsupport::saveScreen(*navigation_->view()->window(), phonesOwnSheet ? "pickup_page_done_under_the_phones_call_sheet"
                                                                           : "pickup_page_cancelled_under_its_call_sheet");
    std::weak_ptr<QZSenderOrderViewController> gone = page;
    page.reset();

    ASSERT_TRUE(sheets[0]->pressActionWithTitle("取消"));
    sheets.clear();
    sheet.reset();
    os::RunLoop::main().drain();
    ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController()) != nullptr; }));
    auto detail = std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController());
    EXPECT_EQ(detail->orderId(), orderId_);
    EXPECT_EQ(navigation_->viewControllers().size(), 2u);
    EXPECT_EQ(navigation_->viewControllers().front(), list);
    os::RunLoop::main().advance(1);
    EXPECT_TRUE(os::ui::AlertController::alertsOnScreen().empty());
    detail->back();
    os::RunLoop::main().advance(1);
    EXPECT_EQ(navigation_->topViewController(), list);
    EXPECT_TRUE(gone.expired()) << "the ended order's pick-up page is still alive";
  }
};

}  // namespace

TEST_F(PickUpUnderSheetRoadTest, AnOrderTheServiceCancelsUnderThePagesCallSheetLeavesThePageOnceTheSheetHasGone) {
  endUnderASheet({-1, std::nullopt, std::nullopt}, false);
}

TEST_F(PickUpUnderSheetRoadTest, AnOrderTheServiceFinishesUnderThePhonesCallSheetLeavesThePageOnceTheSheetHasGone) {
  endUnderASheet({40, std::nullopt, std::nullopt}, true);
}
