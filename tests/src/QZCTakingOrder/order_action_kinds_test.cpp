// The three actions on a grabbed order as kinds of the one keeper: the take package, the waybill number
// and the cancellation, each sent by its page against the loopback gateway and read back from the
// order's detail. One table over the kinds per condition: stored before the request goes out (as jq
// reads the defaults file when the request arrives), a lost answer and the service's "already done"
// settled by the order's state, an app killed while the request was out, the stamp window, another
// courier on the phone, and reads that keep failing.
#include <gtest/gtest.h>

#include <map>

#include "QZCUser/Keeper/QZCActionWatch.h"
#include "QZCTakingOrder/CancelOrder/QZCCancelOrderViewController.h"
#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewModel.h"
#include "QZCTakingOrder/Order/QZCOrderActionKinds.h"
#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "os/foundation/UserDefaults.h"
#include "os/net/TransportError.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "os/ui/Window.h"
#include "tests/src/QZCUser/KeptActions.h"
#include "tests/src/QZCTakingOrder/TakingOrderFixture.h"
#include "tests/support/TestSupport.h"

using os::Value;

namespace {

constexpr const char* kKindsOrderId = "9000001";
constexpr const char* kKindsCancelAPI = "vendrel.pardo.order.validateandcancel";
constexpr const char* kKindsValidateAPI = "vendrel.pardo.order.validatecancel";

// One kind: the API its page sends, the order's status before and once it is carried out, the
// service's "already done" code and the words of "not made".
struct OrderKindRow {
  const char* kind;
  const char* api;
  int before;
  int done;
  const char* alreadyDone;
  const char* notMade;
};

const OrderKindRow kKindRows[] = {
    {kQZCTakePackageKind, QZCCollectOrderService::kTakePackageAPI, 20, 30, "2303", QZCOrderActions::kTakeNotMadeMessage},
    {kQZCWaybillKind, QZCCollectOrderService::kSubmitMailNoAPI, 30, 40, "2308", QZCOrderActions::kWaybillNotStoredMessage},
    {kQZCCancelKind, kKindsCancelAPI, 20, -1, "2311", QZCOrderActions::kCancelNotMadeMessage},
};

Value kindsOrderJSON(int status) {
  return {{"order_id", kKindsOrderId}, {"order_status", status}, {"sender_id", "3000001"}, {"real_price", 10.5},
          {"carryout_start_time", 1}, {"carryout_end_time", 1800001}};
}

class OrderActionKinds : public takingordertest::GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    os::ui::driver::reset();
    keepertest::forgetKeptActions();
    signIn("10001");
    QZCTakingOrderRegisterOrderActionKinds();
    // The order's detail as the service holds it (or its refusal to show it).
    gateway_.on(QZCCollectOrderService::kOrderDetailAPI, [this](const Value&) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (detailRefused_) {
        return testsupport::net::Reply::json(os::jsonText(
            {{testsupport::TestGateway::responseKey(QZCCollectOrderService::kOrderDetailAPI),
              {{"is_success", false}, {"status_code", "2301"}, {"status_message", "订单不存在"}}}}));
      }
      return testsupport::net::Reply::json(os::jsonText(
          {{testsupport::TestGateway::responseKey(QZCCollectOrderService::kOrderDetailAPI),
            {{"is_success", true}, {"data", {{"order_info", kindsOrderJSON(status_)}}}}}}));
    });
    gateway_.succeed(kKindsValidateAPI, {{"reasons", {{"string", {"寄件人要求取消"}}}}});
    // A page listing his orders: told to read them again after each settling.
    posts_["reloads"] = 0;
    lists_ = std::make_unique<QZCActionWatch>(std::vector<std::string>{kQZCTakePackageKind, kQZCWaybillKind, kQZCCancelKind});
    lists_->setReload([this] { ++posts_["reloads"]; });
  }
  void TearDown() override {
    for (const auto& token : tokens_) os::NotificationCenter::defaultCenter().removeObserver(token);
    lists_.reset();
    window_.reset();
    vm_.reset();
    cancel_.reset();
    os::ui::driver::reset();
    keepertest::forgetKeptActions();
    QZCSessionFacts::sharedInstance().reset();
    GatewayTest::TearDown();
  }
  static QZCActionKeeper& keeper() { return QZCActionKeeper::shared(); }
  static void signIn(const std::string& courier) {
    auto profile = std::make_shared<QZCUserInfo>();
    profile->qzUserId = courier;
    QZCSessionFacts::sharedInstance().setProfile(profile);
  }
  // Another courier signs in on the phone, as the session service tells it.
  static void switchCourier(const std::string& courier) {
    signIn(courier);
    os::NotificationCenter::defaultCenter().postNotificationName(QZCUserLoginNotification);
    os::RunLoop::main().drain();
  }
  void setStatus(int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
  }
  void refuseDetail(bool refused) {
    std::lock_guard<std::mutex> lock(mutex_);
    detailRefused_ = refused;
  }
  // What the defaults file on disk holds of the kind's actions for courier 10001, as jq reads it.
  static std::string stored(const std::string& kind) {
    std::string file = os::UserDefaults::filePathForSuite(os::UserDefaults::standardSuiteName());
    return testsupport::run("jq -r '.\"" + QZCActionKeeper::defaultsKey(kind, "10001") +
                            "\" // empty | fromjson | [.actions[].subject] | join(\" \")' " + file + " | tr -d '\\n'");
  }
  // The request of `row` arrives: what the defaults hold of it then is kept, the order is carried out,
  // and the answer is lost on its way back (the connection drops mid-answer).
  void carryOutAndLoseTheAnswer(const OrderKindRow& row) {
    gateway_.on(row.api, [this, row](const Value&) {
      storedOnArrival_ = stored(row.kind);
      setStatus(row.done);
      testsupport::net::Reply r;
      r.contentType = "application/octet-stream";
      r.chunks = {"{\"partial", "\":{}}"};
      r.beforeChunk = [](std::size_t) { return false; };
      return r;
    });
  }
  // The courier sends `row`'s action on its page.
  void send(const OrderKindRow& row) {
    vm_.reset();
    setStatus(row.before);
    std::string kind = row.kind;
    if (kind == kQZCCancelKind) {
      cancel_ = std::make_shared<QZCCancelOrderViewController>();
      auto order = std::make_shared<QZOrder>();
      order->orderId = kKindsOrderId;
      order->senderId = "3000001";
      cancel_->setOrder(order);
      auto nav = std::make_shared<os::ui::NavigationController>(std::make_shared<os::ui::ViewController>());
      nav->pushViewController(cancel_, false);
      window_ = os::ui::driver::show(nav);
      ASSERT_TRUE(takingordertest::waitForGatewayReplies());
      os::RunLoop::main().drain();
      cancel_->cancelOrderWithCancelReason("寄件人要求取消");
      return;
    }
    vm_ = QZSenderOrderViewModel::create();
    auto order = QZCCollectOrderService::orderFromReply(Value{{"order_info", kindsOrderJSON(row.before)}});
    vm_->orderData.set(order);
    vm_->state.set(order->orderStatus);
    if (kind == kQZCTakePackageKind) {
      vm_->code.set("246810");
      vm_->operatingCommand()->execute();
    } else {
      vm_->maioNo.set("SF1234567890");
      vm_->alertViewClickedButtonAtIndex(1);
    }
  }
  bool held() { return QZCOrderActions::held(kKindsOrderId).has_value(); }
  bool idle() {
    auto action = QZCOrderActions::held(kKindsOrderId);
    return (!action || !action->reading) && QZCTrellisSessionManager::requestsInFlight() == 0;
  }
  size_t reads() const { return gateway_.count(QZCCollectOrderService::kOrderDetailAPI); }
  // An action of `kind` sent on the order, its request timed out; the keeper's first read of the order
  // over. Call it under ASSERT_NO_FATAL_FAILURE.
  void sentAndTimedOut(const char* kind) {
    auto begun = keeper().begin(kind, kKindsOrderId);
    ASSERT_EQ(begun, QZCActionKeeper::Begin::send);
    keeper().sent(begun.ticket, os::net::makeTransportError(os::net::TransportErrorCode::timedOut));
    ASSERT_TRUE(waitFor([&] { return idle(); }));
  }

  std::mutex mutex_;
  int status_ = 20;
  bool detailRefused_ = false;
  std::string storedOnArrival_;
  std::map<std::string, int> posts_;
  std::vector<std::shared_ptr<os::ObserverToken>> tokens_;
  std::unique_ptr<QZCActionWatch> lists_;
  std::shared_ptr<QZSenderOrderViewModel> vm_;
  std::shared_ptr<QZCCancelOrderViewController> cancel_;
  std::shared_ptr<os::ui::Window> window_;
};

// Kept in the defaults file before the request leaves; its answer lost, the keeper reads the order at
// once and the order's new state settles it: the record is gone, the lists are told, nothing is sent
// twice.
TEST_F(OrderActionKinds, EachIsStoredBeforeItIsSentAndALostAnswerIsSettledByTheOrdersState) {
  for (const auto& row : kKindRows) {
    SCOPED_TRACE(row.kind);
    keepertest::forgetKeptActions();
    QZCTakingOrderRegisterOrderActionKinds();
    carryOutAndLoseTheAnswer(row);
    size_t before = gateway_.count(row.api);
    int reloads = posts_["reloads"];
    send(row);
    ASSERT_TRUE(waitFor([&] { return gateway_.count(row.api) == before + 1 && !held() && idle(); }));
    EXPECT_EQ(storedOnArrival_, std::string(kKindsOrderId));
    EXPECT_EQ(stored(row.kind), "");
    EXPECT_EQ(posts_["reloads"], reloads + 1);
    if (vm_) {
      EXPECT_EQ(vm_->state.get(), row.done);
    }
    os::RunLoop::main().advance(120);
    os::RunLoop::main().drain();
    EXPECT_EQ(gateway_.count(row.api), before + 1);
  }
}

// A number taken on the pick-up page's own submission leaves "订单完成" with the keeper, as the paper page's
// does, whatever became of the page: the page showing the order that the courier sees next tells it, once.
TEST_F(OrderActionKinds, ANumberTakenFromThePickUpPageLeavesItsWordsWithTheKeeperWhateverBecameOfThePage) {
  const OrderKindRow& row = kKindRows[1];
  ASSERT_STREQ(row.kind, kQZCWaybillKind);
  keepertest::forgetKeptActions();
  QZCTakingOrderRegisterOrderActionKinds();
  gateway_.succeed(row.api, {{"order_info", kindsOrderJSON(row.done)}});
  size_t before = gateway_.count(row.api);
  send(row);
  vm_.reset();  // he went back as the number went out
  ASSERT_TRUE(waitFor([&] { return gateway_.count(row.api) == before + 1 && !held() && idle(); }));
  auto told = keeper().takeUntold(row.kind, kKindsOrderId);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->message, QZCOrderActions::kWaybillDoneMessage);
  EXPECT_FALSE(keeper().takeUntold(row.kind, kKindsOrderId));
}

// The service's own "already done" answer (2303, 2308, 2311) is no refusal: held, and settled by a read
// of the order, which shows it done.
TEST_F(OrderActionKinds, TheServicesAlreadyDoneAnswerIsHeldAndSettledByARead) {
  for (const auto& row : kKindRows) {
    SCOPED_TRACE(row.kind);
    keepertest::forgetKeptActions();
    QZCTakingOrderRegisterOrderActionKinds();
    gateway_.failBusiness(row.api, row.alreadyDone, "已经处理过了");
    std::vector<std::string> states;
    auto token = os::NotificationCenter::defaultCenter().addObserverForName(
        kQZCActionKeeperNotification, {}, [&](const os::Notification& n) {
          states.push_back(n.userInfo.value("state", "") + ":" + n.userInfo.value("outcome", ""));
        });
    size_t readsBefore = reads();
    send(row);
    setStatus(row.done);  // as the service holds it: carried out before
    ASSERT_TRUE(waitFor([&] { return !held() && idle() && reads() > readsBefore; }));
    os::NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), "settled:done");
    EXPECT_NE(std::find(states.begin(), states.end(), "held:"), states.end());
    if (vm_) {
      EXPECT_EQ(vm_->state.get(), row.done);
    }
  }
}

// The app killed while the request was out: the next process finds the action kept, holds it and reads
// the order by itself at the courier's sign-in, with no page open, until the order shows it made.
TEST_F(OrderActionKinds, AnActionOutWhenTheAppIsKilledIsReadByTheNextProcessWithNoPageOpen) {
  for (const auto& row : kKindRows) {
    SCOPED_TRACE(row.kind);
    setStatus(row.before);
    size_t before = reads();
    ASSERT_EQ(keeper().begin(row.kind, kKindsOrderId), QZCActionKeeper::Begin::send);  // then killed
    os::UserDefaults::resetStandardUserDefaults();  // only the file outlives the process
    keeper().resetForRelaunch();
    switchCourier("10001");  // the sign-in of the next start
    ASSERT_TRUE(waitFor([&] { return reads() > before && idle(); }));
    // Still at the step it moves the order from: not made (yet), so a tap sends it again at once.
    ASSERT_TRUE(held());
    EXPECT_TRUE(QZCOrderActions::held(kKindsOrderId)->notMadeYet);
    auto again = keeper().begin(row.kind, kKindsOrderId);
    ASSERT_EQ(again, QZCActionKeeper::Begin::send);
    // Its answer lost too; the order read then shows it made.
    setStatus(row.done);
    keeper().sent(again.ticket, os::net::makeTransportError(os::net::TransportErrorCode::timedOut));
    ASSERT_TRUE(waitFor([&] { return !held() && idle(); }));
    EXPECT_EQ(stored(row.kind), "");
  }
}

// The window: a request older than a stamp can be can no longer be carried out, so a read that still
// does not show it made ends it "not made", with the kind's words, told once; nothing is read after.
TEST_F(OrderActionKinds, AfterTheWindowAnUnchangedOrderEndsItNotMadeWithTheKindsWordsToldOnce) {
  for (const auto& row : kKindRows) {
    SCOPED_TRACE(row.kind);
    setStatus(row.before);
    ASSERT_NO_FATAL_FAILURE(sentAndTimedOut(row.kind));
    int reloads = posts_["reloads"];
    for (double waited = 0; held() && waited < QZCConfirmRetry::kStampLifetime + 120; waited += 30) {
      os::RunLoop::main().advance(30);
      ASSERT_TRUE(waitFor([&] { return idle(); }));
    }
    EXPECT_FALSE(held());
    EXPECT_EQ(posts_["reloads"], reloads + 1);
    auto told = keeper().takeUntold(row.kind, kKindsOrderId);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->outcome, QZCActionKeeper::kNotMadeOutcome);
    EXPECT_EQ(told->message, row.notMade);
    EXPECT_FALSE(keeper().takeUntold(row.kind, kKindsOrderId));
    size_t after = reads();
    os::RunLoop::main().advance(3600);
    os::RunLoop::main().drain();
    EXPECT_EQ(reads(), after);
  }
}

// Kept per courier: another courier signed in on the phone neither sees it nor reads his order; it is
// read again when its own courier is back.
TEST_F(OrderActionKinds, AnotherCourierOnThePhoneNeitherSeesNorReadsIt) {
  for (const auto& row : kKindRows) {
    SCOPED_TRACE(row.kind);
    setStatus(row.before);
    ASSERT_NO_FATAL_FAILURE(sentAndTimedOut(row.kind));
    switchCourier("10002");
    EXPECT_FALSE(held());
    size_t seen = reads();
    os::RunLoop::main().advance(QZCConfirmRetry::kLongestWait * 3);
    os::RunLoop::main().drain();
    EXPECT_EQ(reads(), seen);
    EXPECT_EQ(stored(row.kind), std::string(kKindsOrderId));
    setStatus(row.done);
    switchCourier("10001");
    ASSERT_TRUE(waitFor([&] { return reads() > seen && !held() && idle(); }));
  }
}

// Reads that keep failing end as the keeper's header says: an order the service no longer shows (a
// removed order, refused with 2301) is read on with the growing wait while the request could still be
// carried out, and ends "not made" once the window has passed; nothing is read for the rest of the
// process.
TEST_F(OrderActionKinds, ReadsOfARemovedOrderEndOnceTheWindowHasPassed) {
  for (const auto& row : kKindRows) {
    SCOPED_TRACE(row.kind);
    setStatus(row.before);
    refuseDetail(true);
    ASSERT_NO_FATAL_FAILURE(sentAndTimedOut(row.kind));
    size_t first = reads();
    os::RunLoop::main().advance(QZCConfirmRetry::kFirstWait + 0.1);
    ASSERT_TRUE(waitFor([&] { return reads() == first + 1 && idle(); }));
    EXPECT_TRUE(held());  // within the window a refusal proves nothing yet
    for (double waited = 0; held() && waited < QZCConfirmRetry::kStampLifetime + 120; waited += 30) {
      os::RunLoop::main().advance(30);
      ASSERT_TRUE(waitFor([&] { return idle(); }));
    }
    EXPECT_FALSE(held());
    auto told = keeper().takeUntold(row.kind, kKindsOrderId);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->message, row.notMade);
    size_t after = reads();
    os::RunLoop::main().advance(3600);
    os::RunLoop::main().drain();
    EXPECT_EQ(reads(), after) << "read on after the window";
    refuseDetail(false);
  }
}

}  // namespace
