/*
 * Tests the pick-up page's view model against a scripted gateway. An order is bound to it, the
 * courier's code enables the commit command, and the command sends one take request whose outcome,
 * success, refusal or a lost answer, moves or keeps the order's state. Once the order is picked
 * up, the same command opens the waybill scanner instead. Push messages, keyboard notifications
 * and scan results come in from the side and change the model's observable values, which the tests
 * read together with the pushes and toasts recorded by a capability double.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "ui/QZInternalBaseViewController.h"

#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewModel.h"
#include "scan/QZZBarScanController.h"
#include "QZCTakingOrder/OrderDetail/QZOrderDetailViewController.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/Push/QZCPushService.h"
#include "os/ui/Keyboard.h"
#include "tests/src/QZCUser/KeptActions.h"
#include "tests/src/QZCTakingOrder/TakingOrderFixture.h"

using os::Value;

namespace {

// Records pushes and toasts of the page the view model drives, with a navigation stack.
class PageCapability : public takingordertest::RecordingCapability {
 public:
  // What is pushed here is handed back by viewControllers, so the model sees its own pushes and
  // can tell that a page is already open.
  void pushViewController(const os::ui::ViewControllerRef& c, bool) override { stack.push_back(c); }
  std::optional<std::vector<os::ui::ViewControllerRef>> viewControllers() override { return stack; }
  void showToast(const QZToastData& t) override { toasts.push_back(t.toastContent()); }
  std::vector<os::ui::ViewControllerRef> stack;
  std::vector<std::string> toasts;
};

// Builds the order part of a reply; entries in extra replace the defaults of the same key. The
// window runs from 1 to 1800001 ms, 30 minutes.
Value pickupOrderJSON(const std::string& id, int status, const Value& extra = Value::object()) {
  Value o = {{"order_id", id},           {"order_status", status}, {"sender_id", "3000001"},
             {"real_price", 10.5},       {"added_price", 2},       {"pay_state", 0},
             {"carryout_start_time", 1}, {"carryout_end_time", 1800001}};
  for (auto it = extra.begin(); it != extra.end(); ++it) o[it.key()] = it.value();
  return o;
}

class PickUpViewModel : public takingordertest::GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    // Kept actions can outlive the view model that caused them, so they are forgotten before and
    // after a test.
    keepertest::forgetKeptActions();
    auto profile = std::make_shared<QZCUserInfo>();
    // Expected again in the take request as courier_session.
    profile->qzUserId = "10001";
    QZCSessionFacts::sharedInstance().setProfile(profile);
    vm_ = QZSenderOrderViewModel::create();
    vm_->viewControllerCapability = capability_;
    bind(pickupOrderJSON("9000001", 20));
  }
  void TearDown() override {
    // The model goes before the session and gateway it works with.
    vm_.reset();
    keepertest::forgetKeptActions();
    QZCSessionFacts::sharedInstance().setProfile(nullptr);
    GatewayTest::TearDown();
  }
  // What the page does before it binds: the order and its state.
  void bind(const Value& json) {
    // Goes through the service's own reader, so the bound order has the form a reply would give
    // it.
    auto order = QZCCollectOrderService::orderFromReply(Value{{"order_info", json}});
    vm_->orderData.set(order);
    vm_->state.set(order->orderStatus);
  }
  size_t takes() const { return gateway_.count(QZCCollectOrderService::kTakePackageAPI); }

  std::shared_ptr<PageCapability> capability_ = std::make_shared<PageCapability>();
  std::shared_ptr<QZSenderOrderViewModel> vm_;
};

}  // namespace

TEST_F(PickUpViewModel, ACodeShorterThanFourCharactersKeepsTheCommitDisabledAndSendsNothing) {
  struct Case {
    std::string code;
    bool enabled;
  };
  // Length is counted in characters, not bytes: 一二三 takes nine bytes in UTF-8 and still counts as
  // three, too short.
  for (const Case& c : {Case{"", false}, Case{"123", false}, Case{"一二三", false}, Case{"1234", true},
                        Case{"123456", true}}) {
    vm_->code.set(c.code);
    EXPECT_EQ(vm_->operatingCommand()->enabled().get(), c.enabled) << c.code;
  }
  vm_->code.set("123");
  EXPECT_FALSE(vm_->operatingCommand()->execute());
  // Waiting first gives a wrongly sent request the time to be counted.
  EXPECT_TRUE(takingordertest::waitForGatewayReplies());
  EXPECT_EQ(takes(), 0u);
}

TEST_F(PickUpViewModel, TheRightCodeMovesTheOrderToPickedUpAndASecondTapWhileInFlightIsIgnored) {
  Value reply = {{"order_info", pickupOrderJSON("", 30, {{"take_package_time", "2026-12-13 10:05:00"}, {"pay_state", 1}})}};
  testsupport::net::Reply slow;
  slow.body = os::jsonText({{testsupport::TestGateway::responseKey(QZCCollectOrderService::kTakePackageAPI),
                             {{"is_success", true}, {"data", reply}}}});
  // The delay leaves 0.3 seconds in which the second execute meets a command that is still busy.
  slow.delay = 0.3;
  gateway_.answerRaw(QZCCollectOrderService::kTakePackageAPI, slow);
  // The order as answered reaches the pages following it once (the keeper's notification, "changed").
  int listChanges = 0;
  auto token = os::NotificationCenter::defaultCenter().addObserverForName(
      kQZCActionKeeperNotification, {}, [&](const os::Notification& n) {
        if (n.userInfo.value("state", std::string()) == QZCActionKeeper::kChangedState) ++listChanges;
      });
  vm_->code.set("246810");
  EXPECT_TRUE(vm_->operatingCommand()->execute());
  EXPECT_FALSE(vm_->operatingCommand()->enabled().get());  // busy until the reply is handled
  EXPECT_FALSE(vm_->heldTitle.get()) << "its own request on its way is no hold";
  EXPECT_FALSE(vm_->operatingCommand()->execute());
  ASSERT_TRUE(waitFor([&] { return vm_->state.get() == 30; }));
  EXPECT_EQ(takes(), 1u);
  auto sent = gateway_.last(QZCCollectOrderService::kTakePackageAPI);
  EXPECT_EQ((*sent)["package_code"], "246810");
  EXPECT_EQ((*sent)["courier_session"], "10001");
  EXPECT_EQ((*sent)["user_id"], "3000001");
  EXPECT_EQ(vm_->orderData.get()->orderId, "9000001");  // the reply's empty id keeps the one sent
  // 10.5 + 2 = 12.5: the real price plus the added price from the reply.
  EXPECT_DOUBLE_EQ(vm_->payMoney.get(), 12.5);
  EXPECT_EQ(vm_->payState.get(), 1);
  EXPECT_EQ(listChanges, 1);
  EXPECT_TRUE(vm_->operatingCommand()->enabled().get());
  // The observer writes to a local counter by reference and must be gone before the test returns.
  os::NotificationCenter::defaultCenter().removeObserver(token);
}

// The refusal's words go to the keeper and are said by the page's watch once the page shows its order
// again (the order read after the settling): the model is given its page, shown.
TEST_F(PickUpViewModel, AWrongCodeShowsTheServersRefusalAndKeepsTheState) {
  gateway_.failBusiness(QZCCollectOrderService::kTakePackageAPI, "2302", "取件码错误，请向寄件人核对");
  // The order is read again after a refusal, and status 20 tells the model that the package wasn't
  // taken.
  gateway_.on(QZCCollectOrderService::kOrderDetailAPI, [&](const Value&) {
    return testsupport::net::Reply::json(os::jsonText(
        {{testsupport::TestGateway::responseKey(QZCCollectOrderService::kOrderDetailAPI),
          {{"is_success", true}, {"data", {{"order_info", pickupOrderJSON("9000001", 20)}}}}}}));
  });
  auto page = std::make_shared<QZInternalBaseViewController>();
  // Held in a local variable so the window lives until the toast has been checked.
  auto window = os::ui::driver::show(std::make_shared<os::ui::NavigationController>(page));
  vm_->setPickUpPage(page);
  vm_->code.set("000000");
  vm_->operatingCommand()->execute();
  ASSERT_TRUE(waitFor([&] { return !capability_->toasts.empty(); }));
  EXPECT_EQ(capability_->toasts, std::vector<std::string>{"取件码错误，请向寄件人核对"});
  EXPECT_EQ(vm_->state.get(), 20);
  // The code still has six characters, so the command is free for another try.
  EXPECT_TRUE(vm_->operatingCommand()->enabled().get());
}

TEST_F(PickUpViewModel, AReplyThatNeverArrivesReloadsTheOrderInsteadOfSendingAgain) {
  // The server takes the package, then the connection drops before its answer is complete.
  bool taken = false;
  gateway_.on(QZCCollectOrderService::kTakePackageAPI, [&](const Value&) {
    // Set when the request arrives, before the answer breaks off, so the detail read below reports
    // 30 just as a service that finished the job would.
    taken = true;
    testsupport::net::Reply r;
    r.contentType = "application/octet-stream";
    r.chunks = {"{\"vendrel_pobble", "_graborder_takepackage_response\":{}}"};
    r.beforeChunk = [](std::size_t) { return false; };  // the connection drops mid-answer
    return r;
  });
  gateway_.on(QZCCollectOrderService::kOrderDetailAPI, [&](const Value&) {
    return testsupport::net::Reply::json(os::jsonText(
        {{testsupport::TestGateway::responseKey(QZCCollectOrderService::kOrderDetailAPI),
          {{"is_success", true}, {"data", {{"order_info", pickupOrderJSON("9000001", taken ? 30 : 20)}}}}}}));
  });
  // The lost answer's words are the page's watch's, said while the courier sees the page.
  auto page = std::make_shared<QZInternalBaseViewController>();
  auto window = os::ui::driver::show(std::make_shared<os::ui::NavigationController>(page));
  vm_->setPickUpPage(page);
  vm_->code.set("246810");
  vm_->operatingCommand()->execute();
  ASSERT_TRUE(waitFor([&] { return vm_->state.get() == 30; }, 5))
      << testing::PrintToString(capability_->toasts) << gateway_.count(QZCCollectOrderService::kOrderDetailAPI) << taken;
  EXPECT_EQ(capability_->toasts, std::vector<std::string>{QZSenderOrderViewModel::kNoAnswerMessage});
  // After a lost answer the model can't know whether the take went through, so it reads the order
  // once; sending the take again could repeat one already carried out.
  EXPECT_EQ(gateway_.count(QZCCollectOrderService::kOrderDetailAPI), 1u);
  EXPECT_EQ(takes(), 1u);
  EXPECT_FALSE(vm_->isSubmitting());
}

TEST_F(PickUpViewModel, PickedUpTheCommitOpensTheWaybillStepThatReturnsToTheOpenPage) {
  // At status 30 the command no longer depends on the code and pushes the scanner, handing it the
  // order and the page to return to after the waybill step. At 40 it pushes nothing, so the stack
  // stays at one.
  bind(pickupOrderJSON("9000001", 30));
  auto page = std::make_shared<os::ui::ViewController>();
  vm_->pickUpPage = page;
  EXPECT_TRUE(vm_->operatingCommand()->enabled().get());  // no code is needed any more
  vm_->operatingCommand()->execute();
  ASSERT_EQ(capability_->stack.size(), 1u);
  auto scanner = std::dynamic_pointer_cast<QZZBarScanController>(capability_->stack[0]);
  ASSERT_TRUE(scanner);
  EXPECT_EQ(scanner->showType(), 1);
  EXPECT_TRUE(scanner->needShowNavigationBar());
  EXPECT_EQ(scanner->backMailNumberPagePopToViewController(), page);
  auto order = std::dynamic_pointer_cast<QZOrder>(scanner->orderInfo());
  ASSERT_TRUE(order);
  EXPECT_EQ(order->orderId, "9000001");
  // Finished: the commit does nothing.
  bind(pickupOrderJSON("9000001", 40));
  vm_->operatingCommand()->execute();
  EXPECT_EQ(capability_->stack.size(), 1u);
}

TEST_F(PickUpViewModel, PushesMatchOnlyThisOrderWithBothIdsNumeric) {
  struct Case {
    long long type;
    const char* message;
    double payMoney;
    size_t detailPages;
  };
  // The rows run against one model, so money and pages carry over. Type 18 sets the amount to
  // real_price plus added_price: 3.5 + 1 = 4.5, then 5 + 0 = 5, and the ids that don't match after
  // that leave 5. Type 17 opens a detail page once for this order.
  const Case cases[] = {
      {18, R"({"task_info":{"order_id":"9000001","real_price":"3.5","added_price":"1","pay_state":1}})", 4.5, 0},
      {18, R"({"task_info":{"order_id":9000001,"real_price":5,"added_price":0,"pay_state":2}})", 5, 0},
      {18, R"({"task_info":{"order_id":"9000002","real_price":"9","pay_state":1}})", 5, 0},
      {18, R"({"task_info":{"real_price":"9","pay_state":1}})", 5, 0},
      {18, R"({"task_info":{"order_id":"abc","real_price":"9","pay_state":1}})", 5, 0},
      {17, R"({"order_id":"9000002"})", 5, 0},
      {17, R"({"order_id":""})", 5, 0},
      {17, R"({"order_id":"9000001"})", 5, 1},
      {17, R"({"order_id":9000001})", 5, 1},  // a detail page is already there: nothing more
      {19, R"({"order_id":"9000001"})", 5, 1},  // the page handles changes
  };
  for (const auto& c : cases) {
    QZCPushService::sharedInstance().addMessageObserver(vm_);  // no-op when already added
    vm_->onReceiveMessage(os::parseJSON(c.message), c.type);
    EXPECT_DOUBLE_EQ(vm_->payMoney.get(), c.payMoney) << c.message;
    size_t details = 0;
    for (const auto& p : capability_->stack) details += std::dynamic_pointer_cast<QZOrderDetailViewController>(p) != nullptr;
    EXPECT_EQ(details, c.detailPages) << c.message;
  }
  // An order without a numeric id matches nothing.
  bind(pickupOrderJSON("", 20));
  vm_->onReceiveMessage(os::parseJSON(R"({"order_id":""})"), 17);
  vm_->onReceiveMessage(os::parseJSON(R"({"task_info":{"order_id":"","real_price":"1","pay_state":1}})"), 18);
  EXPECT_DOUBLE_EQ(vm_->payMoney.get(), 5);
}

TEST_F(PickUpViewModel, KeyboardHeightStartsBelowZeroThenFollowsTheKeyboard) {
  auto fresh = QZSenderOrderViewModel::create();
  // The starting value lies below zero, which sets a keyboard not yet seen apart from a hidden one
  // at 0.
  EXPECT_DOUBLE_EQ(fresh->keyboardHeight.get(), -0.1);
  os::NotificationCenter::defaultCenter().postNotificationName(
      os::ui::kKeyboardWillShowNotification, {},
      Value::object({{os::ui::kKeyboardFrameBeginUserInfoKey, os::ui::rectValue(os::ui::Rect(0, 667, 375, 216))}}));
  // 216 is the height in the frame rectangle; 667 is its top edge.
  EXPECT_DOUBLE_EQ(fresh->keyboardHeight.get(), 216);
  os::NotificationCenter::defaultCenter().postNotificationName(os::ui::kKeyboardWillHideNotification);
  EXPECT_DOUBLE_EQ(fresh->keyboardHeight.get(), 0);
}

TEST_F(PickUpViewModel, AScanResultGoesToTheWaybillFieldOnlyWithItsKey) {
  std::vector<std::string> sent;
  auto token = vm_->mailNoSubject().subscribe([&](const std::string& s) { sent.push_back(s); });
  // A result without the expected key is dropped whole: neither the subject nor the field changes.
  vm_->didFind(Value{{"other", "x"}});
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(vm_->maioNo.get());
  vm_->didFind(Value{{"hyresultstring", "SF1234567890"}});
  EXPECT_EQ(sent, std::vector<std::string>{"SF1234567890"});
  EXPECT_EQ(vm_->maioNo.get(), "SF1234567890");
}

// Asked to read the order again while the page's first read is still out (a push about it, the page
// above it gone), the page reads it again once that answer is in: the first may have been carried out
// before the change it is asked to show, and nothing else would ever read it again.
TEST_F(PickUpViewModel, AReadAskedForWhileTheFirstReadIsOutIsSentOnceItsAnswerIsIn) {
  // Read in the gateway's handler and written by the test, hence atomic.
  std::atomic<int> serviceStatus{20};
  gateway_.on(QZCCollectOrderService::kOrderDetailAPI, [&](const Value&) {
    auto reply = testsupport::net::Reply::json(os::jsonText(
        {{testsupport::TestGateway::responseKey(QZCCollectOrderService::kOrderDetailAPI),
          {{"is_success", true}, {"data", {{"order_info", pickupOrderJSON("9000001", serviceStatus.load())}}}}}}));
    reply.delay = 1;  // carried out now, answered a second later
    return reply;
  });
  // A new model with nothing bound, so its first order has to come from loadDataById.
  auto page = QZSenderOrderViewModel::create();
  page->viewControllerCapability = capability_;
  page->loadDataById(std::string("9000001"), nullptr);
  // The status must not change until the first request has been counted; changed sooner, the first
  // answer could already say 30 and prove nothing about a second read.
  ASSERT_TRUE(waitFor([&] { return gateway_.count(QZCCollectOrderService::kOrderDetailAPI) == 1; }));
  ASSERT_FALSE(page->orderData.get());
  serviceStatus = 30;  // the service takes the package meanwhile
  page->readAgain();
  // Status 30 can't come from the first answer, which was made while the service said 20, so it
  // proves the second read. Waiting for no requests in flight also keeps a late reply from running
  // into TearDown.
  ASSERT_TRUE(waitFor([&] {
    auto order = page->orderData.get();
    return order && order->orderStatus == 30 && QZCTrellisSessionManager::requestsInFlight() == 0;
  })) << gateway_.count(QZCCollectOrderService::kOrderDetailAPI);
  EXPECT_EQ(page->state.get(), 30);
}
