/*
 * Drives the collect-order service against the sandbox server and checks both what the completion
 * hands the app and what the sandbox then keeps about the order. A usual test signs a courier in
 * with actAs, makes and grabs an order with grabbedOrder, and calls take, submit or detail, which
 * turn an asynchronous completion into a returned Reply. It then reads the order back through
 * life. The order of calls matters: the grab runs under the session actAs set, and it leaves in
 * senderId_ the sender that take and submit send along. Some tests also run the sandbox command on
 * the same state directory.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "QZCTakingOrder/CollectOrder/Service/QZCCollectOrderService.h"
#include "QZCTakingOrder/OrderDetail/Service/QZCOrderDetailService.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "base/QZXError.h"
#include "os/foundation/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tools/sandbox/OrderLife.h"
#include "tools/sandbox/Orders.h"
#include "tests/support/net/WorkWait.h"

using os::Value;

namespace {

using sandboxtest::kGrab;
using sandboxtest::kDevice;
using sandboxtest::kBinary;

// What one service call handed its completion.
struct Reply {
  // Set by the completion and polled by the helpers. If it is still false in a returned Reply, the
  // wait ran out and the other fields hold their defaults.
  bool done = false;
  QZOrderRef order;
  std::optional<std::string> message;
  // True when there was no error, or when mayHaveBeenCarriedOut rules out that the failed request
  // took effect. False after take or submit means the outcome is open. The detail helper doesn't
  // fill it.
  bool answered = false;
  // The error's code, or 0 when take or submit came back without an error.
  int64_t code = 0;
  os::ErrorRef error;
};

// gtest builds a new fixture object for each test, so service_ and senderId_ start fresh. The user
// defaults and QZCSessionFacts are shared by the whole process and have to be reset by hand.
class SandboxPickUpTest : public sandboxtest::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    // A company list stored by an earlier test would otherwise still be there, and the check that
    // the list gets stored could pass on that old copy.
    os::UserDefaults::standardUserDefaults().removeObjectForKey(QZXCPListInfo::kUserDefaultsKey);
  }
  void TearDown() override {
    // Undoes actAs: the profile sits in a shared instance and would still name this test's courier
    // in the next one.
    QZCSessionFacts::sharedInstance().setProfile(nullptr);
    SandboxTest::TearDown();
  }
  // Signs the courier in on his own device as the module would: session and profile.
  void actAs(const std::string& userId) {
    context()->setUserId(userId);
    // The device id follows from the user id, "10001" giving "DEV-10001". Calling actAs again
    // switches user, session and profile together, which is how a test changes courier halfway.
    context()->setSessionId(sandbox_->state().createSession(userId, "DEV-" + userId));
    auto profile = std::make_shared<QZCUserInfo>();
    profile->qzUserId = userId;
    QZCSessionFacts::sharedInstance().setProfile(profile);
  }
  // A new one-order group grabbed by the courier; its order id.
  std::string grabbedOrder(const std::string& courier = "10001") {
    auto group = sandbox::createTaskGroup(sandbox_->state(), {});
    // The grab is sent directly and not through service_. It names the courier as a parameter but
    // runs under the current session, so actAs must have signed in the same courier first.
    auto out = call("GET", kGrab, {{"courier_id", courier}, {"task_group", group["task_group_id"]}, {"cp_code", "SBX"},
                                   {"device_info", kDevice}, {"group_task_size", "1"}});
    // An ASSERT can't be used in a function that returns a value, so after a failed grab the
    // helper carries on and returns the id of an order nobody holds.
    EXPECT_TRUE(out.ok) << (out.error ? out.error->description() : "");
    // The ids come from the group as it was created, not from the grab's answer. The group has a
    // single order, so the first task is the one wanted.
    const Value& task = group["task_list"]["task_dto"][0];
    // Each grab overwrites this. With two orders in one test, take and submit send the sender of
    // the one grabbed last.
    senderId_ = os::stringValue(task["sender_user_id"]);
    return os::stringValue(task["order_id"]);
  }
  // Returns a copy of the order's state at this moment, so call it again after each action to see
  // the effect. The order must exist, because the result is dereferenced unchecked.
  sandbox::OrderLife life(const std::string& orderId) { return *sandbox::orderLife(sandbox_->state(), orderId); }

  Reply take(const std::string& orderId, const std::string& code) {
    // The completion shares ownership of the Reply, so one that arrives after the wait has given
    // up still writes to live memory.
    auto r = std::make_shared<Reply>();
    service_->takePackageByCode(code, orderId, senderId_, [r](QZOrderRef o, std::optional<std::string> m, os::ErrorRef e) {
      *r = Reply{true, o, m, !e || !QZCTrellisSessionManager::mayHaveBeenCarriedOut(e), e ? e->code() : 0, nullptr};
    });
    EXPECT_TRUE(testsupport::waitForWork([&] { return r->done; }));
    return *r;
  }
  Reply detail(const std::string& orderId) {
    auto r = std::make_shared<Reply>();
    // Only done and order are filled here; the completion's second argument is dropped, so a
    // failed query shows just as a missing order.
    service_->queryOrderDetailInfoByOrderId(orderId, [r](QZOrderRef o, auto) {
      r->done = true;
      r->order = o;
    });
    EXPECT_TRUE(testsupport::waitForWork([&] { return r->done; }));
    return *r;
  }
  // Maps the completion to a Reply as take does. The code is kept so that tests can tell refusals
  // apart by number, such as 2307 for a package not yet taken and 2305 for a number already used.
  Reply submit(const std::string& orderId, const std::string& mailNo, const std::optional<std::string>& cp) {
    auto r = std::make_shared<Reply>();
    service_->submitMailNumber(mailNo, cp, orderId, senderId_,
                               [r](QZOrderRef o, std::optional<std::string> m, os::ErrorRef e) {
                                 *r = Reply{true, o, m, !e || !QZCTrellisSessionManager::mayHaveBeenCarriedOut(e),
                                            e ? e->code() : 0, nullptr};
                               });
    EXPECT_TRUE(testsupport::waitForWork([&] { return r->done; }));
    return *r;
  }


  std::shared_ptr<QZCCollectOrderService> service_ = std::make_shared<QZCCollectOrderService>();
  std::string senderId_;
};

}  // namespace

TEST_F(SandboxPickUpTest, TheDetailOfAGrabbedOrderCarriesItsWindowAndTheSendersPrivacyNumber) {
  actAs("10001");
  std::string id = grabbedOrder();
  auto out = detail(id);
  ASSERT_TRUE(out.order);
  EXPECT_EQ(out.order->orderId, id);
  EXPECT_EQ(out.order->orderStatus, 20);
  EXPECT_EQ(out.order->orderStatusDesc, "待取件");
  ASSERT_TRUE(out.order->bookingOrder);
  // 120 * 60 * 1000 is 7,200,000: a window of 120 minutes, counted in milliseconds.
  EXPECT_EQ(out.order->bookingOrder->carryOutTimeInterval(), 120LL * 60 * 1000);
  ASSERT_TRUE(out.order->sender);
  EXPECT_TRUE(out.order->sender->tinyPhoneNoValid);
  EXPECT_EQ(out.order->sender->korvcomTinyPhoneNo, life(id).privacyNumber);
  // Without this, the check above would also pass if one number had been put in both fields.
  EXPECT_NE(out.order->sender->phone, out.order->sender->korvcomTinyPhoneNo);
  EXPECT_TRUE(out.order->applyOrderTimeDate());
}

TEST_F(SandboxPickUpTest, AnotherCouriersOrderGetsTheAnswerOfAnUnknownOne) {
  actAs("10001");
  std::string id = grabbedOrder();
  actAs("10002");
  // Every call about the order, for the other courier and for an id nobody has: the same refusal.
  for (const std::string& asked : {id, std::string("404")}) {
    for (const auto& [api, params] : std::vector<std::pair<std::string, Value>>{
             {QZCCollectOrderService::kOrderDetailAPI, {{"order_id", asked}}},
             {QZCCollectOrderService::kFreeCallAPI, {{"order_id", asked}}},
             {QZCCollectOrderService::kValidateCancelAPI, {{"order_id", asked}}}}) {
      auto out = call("GET", api, params);
      ASSERT_FALSE(out.ok) << api;
      EXPECT_EQ(statusCode(out.error), "2301") << api << " " << asked;
      EXPECT_EQ(message(out.error), "订单不存在") << api;
    }
    // The real order's correct code goes with both ids, so the refusal can't be put down to a
    // wrong code.
    auto taken = take(asked, life(id).pickupCode);
    EXPECT_FALSE(taken.order);
    EXPECT_EQ(taken.message, "订单不存在");
  }
  // The right code sent by the wrong courier must not have moved the order on from 20.
  EXPECT_EQ(life(id).status, 20);
}

TEST_F(SandboxPickUpTest, TheSendersCodeTakesThePackageOnceAndAWrongOneIsRefusedWithTheServersMessage) {
  actAs("10001");
  std::string id = grabbedOrder();
  std::string code = life(id).pickupCode;
  ASSERT_EQ(code.size(), 6u);
  // The wrong code has to differ from the real one whatever that is: "111111" if the real code is
  // "000000", otherwise "000000".
  auto wrong = take(id, code == "000000" ? "111111" : "000000");
  EXPECT_FALSE(wrong.order);
  EXPECT_TRUE(wrong.answered);
  EXPECT_EQ(wrong.message, "取件码错误，请向寄件人核对");
  EXPECT_EQ(life(id).status, 20);

  auto right = take(id, code);
  ASSERT_TRUE(right.order);
  EXPECT_EQ(right.order->orderStatus, 30);
  EXPECT_TRUE(right.order->takePackageTimeDate());
  ASSERT_TRUE(right.order->bookingOrder);  // the order reply passes through the window's rework
  EXPECT_EQ(life(id).status, 30);
  // The group moves on in the courier's own list too.
  EXPECT_EQ(sandbox_->state().groupsGrabbedBy("10001")[0].status, 30);

  aSecondLater();  // the courier types the code again
  auto again = take(id, code);
  EXPECT_FALSE(again.order);
  EXPECT_EQ(again.message, "包裹已取件，请勿重复操作");
  auto history = sandbox::orderHistory(sandbox_->state(), id);
  // Three attempts leave two entries, the wrong code and the taking. The repeat after the package
  // was taken is refused without being recorded.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].what, "courier: wrong pick-up code");
  EXPECT_EQ(history[1].status, 30);
}

TEST_F(SandboxPickUpTest, TheWaybillNumberEndsTheOrderWithItsCompanyAndBelongsToOneOrder) {
  actAs("10001");
  std::string first = grabbedOrder();
  std::string firstSender = senderId_;
  // The number and the company are both acceptable here, so the refusal comes from the order still
  // being at 20.
  auto early = submit(first, "SF1234567890", "SBX");
  EXPECT_EQ(early.code, 2307);
  EXPECT_EQ(early.message, "请先确认取件");
  ASSERT_TRUE(take(first, life(first).pickupCode).order);
  // Neither of these two refusals may use up the number or move the order, since the submission
  // below succeeds with that same number.
  EXPECT_EQ(submit(first, "SF12", "SBX").message, "运单号格式不正确");
  EXPECT_EQ(submit(first, "SF1234567890", "NOPE").message, "快递公司不存在");
  aSecondLater();  // the number refused before the package was taken, sent again
  auto done = submit(first, "SF1234567890", "SBX");
  ASSERT_TRUE(done.order) << done.message.value_or("");
  EXPECT_EQ(done.order->orderStatus, 40);
  EXPECT_EQ(done.order->packageMailNo, "SF1234567890");
  EXPECT_EQ(life(first).cpCode, "SBX");

  // This grab also replaces senderId_, so the calls from here on go with the second order's
  // sender.
  std::string second = grabbedOrder();
  ASSERT_TRUE(take(second, life(second).pickupCode).order);
  // The same number and company were accepted for the first order, and this package has been
  // taken, so what is left to refuse is the number's second use. The order stays at 30 and can
  // still get another number.
  auto used = submit(second, "SF1234567890", "SBX");
  EXPECT_EQ(used.code, 2305);
  EXPECT_EQ(life(second).status, 30);
  (void)firstSender;
}

TEST_F(SandboxPickUpTest, CancellingNeedsOneOfTheServersReasonsAndOnlyBeforeThePackageIsTaken) {
  actAs("10001");
  std::string id = grabbedOrder();
  // The optional keeps "no answer yet" apart from an empty list of reasons. The failure handler
  // does nothing, so a refusal would show as the wait running out.
  auto reasons = std::make_shared<std::optional<std::vector<QZCOrderCancelReasonModel>>>();
  service_->validateOrderCanBeCancelled(id, [reasons](auto r) { *reasons = r; }, [](auto) {});
  ASSERT_TRUE(testsupport::waitForWork([&] { return reasons->has_value(); }));
  ASSERT_EQ((*reasons)->size(), sandbox::cancelReasons().size());
  EXPECT_EQ((**reasons)[0].cancelReason, sandbox::cancelReasons()[0]);

  auto failed = std::make_shared<os::ErrorRef>();
  bool cancelled = false;
  // This reason is not one of the server's, so the cancellation must be refused with 2312 and the
  // order must stay open for the second attempt.
  service_->cancelOrderWithOrderId(id, senderId_, std::string("不想取了"), [&] { cancelled = true; },
                                   [failed](const os::ErrorRef& e) { *failed = e; });
  // Waits for either outcome, so an unexpected success ends the wait at once instead of running it
  // out.
  ASSERT_TRUE(testsupport::waitForWork([&] { return *failed || cancelled; }));
  EXPECT_EQ(statusCode(*failed), "2312");
  service_->cancelOrderWithOrderId(id, senderId_, sandbox::cancelReasons()[1], [&] { cancelled = true; },
                                   [failed](const os::ErrorRef& e) { *failed = e; });
  // Waits on cancelled alone: failed still holds the first refusal, and testing it here would end
  // the wait before the second answer came.
  ASSERT_TRUE(testsupport::waitForWork([&] { return cancelled; }));
  EXPECT_EQ(life(id).status, -1);
  EXPECT_EQ(life(id).cancelReason, sandbox::cancelReasons()[1]);
  // A cancelled order can't be cancelled again; asking now gives 2311.
  auto after = call("GET", QZCCollectOrderService::kValidateCancelAPI, {{"order_id", id}});
  EXPECT_EQ(statusCode(after.error), "2311");
}

TEST_F(SandboxPickUpTest, ACancellationIdThatIsNotANumberIsRefusedWithoutARequest) {
  actAs("10001");
  std::vector<os::ErrorRef> errors;
  // No id, letters, digits with a trailing letter, and an empty string. "12x" is there because a
  // parser that stops at the first non-digit would read it as 12.
  for (const std::optional<std::string>& bad : {std::optional<std::string>(), std::optional<std::string>("abc"),
                                                std::optional<std::string>("12x"), std::optional<std::string>("")}) {
    service_->validateOrderCanBeCancelled(bad, [](auto) { ADD_FAILURE() << "no request may succeed"; },
                                          [&](const os::ErrorRef& e) { errors.push_back(e); });
    service_->cancelOrderWithOrderId(bad, std::string("42"), std::string("r"), [] { ADD_FAILURE(); },
                                     [&](const os::ErrorRef& e) { errors.push_back(e); });
    // In this overload the order id is a valid "42" and the bad value goes in the last place, so
    // that argument has to be checked as well.
    service_->cancelOrderWithOrderId(std::string("42"), 10001, std::string("r"), bad, [](auto) { ADD_FAILURE(); },
                                     [&](const os::ErrorRef& e) { errors.push_back(e); });
  }
  EXPECT_TRUE(errors.empty());  // never inside the call
  // Four bad values times three calls make 12 errors. The handlers write to the local vector, so
  // the test must not end before they have all run.
  ASSERT_TRUE(testsupport::waitForWork([&] { return errors.size() == 12; }));
  for (const auto& e : errors) {
    EXPECT_EQ(e->code(), -1);
    EXPECT_EQ(message(e), "Invalid parameter.");
  }
  EXPECT_EQ(requestsOf(QZCCollectOrderService::kValidateCancelAPI), 0u);
  EXPECT_EQ(requestsOf(QZCCollectOrderService::kValidateAndCancelAPI), 0u);
  EXPECT_EQ(requestsOf(QZCCollectOrderService::kCancelAPI), 0u);
}

TEST_F(SandboxPickUpTest, TheFreeCallGivesThePrivacyNumberAndIsRecorded) {
  actAs("10001");
  std::string id = grabbedOrder();
  bool done = false, ok = false;
  Value data;
  service_->callFreePhone(id, [&](bool success, const Value& d, auto) {
    done = true;
    ok = success;
    data = d;
  });
  ASSERT_TRUE(testsupport::waitForWork([&] { return done; }));
  ASSERT_TRUE(ok);
  EXPECT_EQ(data["virtual_number"], life(id).privacyNumber);
  // The order is new, so a count of 1 means this one request was recorded exactly once.
  EXPECT_EQ(sandbox::callCount(sandbox_->state(), id), 1);
}

TEST_F(SandboxPickUpTest, TheCompanyListIsKeptByVersion) {
  actAs("10001");
  auto ask = [&] {
    // The pair holds the "completed" flag and the list. The flag is needed because a null list
    // could not be told from an answer that hasn't come.
    auto r = std::make_shared<std::pair<bool, std::shared_ptr<QZXCPListInfo>>>();
    service_->queryCPListComplete([r](std::shared_ptr<QZXCPListInfo> list, int64_t, auto) { *r = {true, list}; });
    EXPECT_TRUE(testsupport::waitForWork([&] { return r->first; }));
    return r->second;
  };
  auto first = ask();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->version, 1);
  ASSERT_FALSE(first->cpList.empty());
  auto sbx = std::find_if(first->cpList.begin(), first->cpList.end(), [](const QZXCPInfo& c) { return c.cpCode == "SBX"; });
  // An ASSERT, because the lines below dereference the iterator.
  ASSERT_NE(sbx, first->cpList.end());
  EXPECT_EQ(sbx->cpName, "沙盒速递");
  EXPECT_EQ(sbx->providerCode, "SBX");  // the company code the courier's profile carries
  auto kept = QZXCPListInfo::stored();
  ASSERT_TRUE(kept);
  // Compares the contents, so the stored copy must have come through saving and reading back
  // unchanged.
  EXPECT_EQ(*kept, *first);
  EXPECT_NE(logLines().back().find("getcplist ok"), std::string::npos);
  // Same version again: the kept list is reported and the defaults stay.
  auto second = ask();
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
}

TEST_F(SandboxPickUpTest, ServerSideChangesArePushedToTheHoldingCourierAndTheCommandPrintsTheCode) {
  actAs("10001");
  std::string id = grabbedOrder();
  std::string error;
  // The first value of a change is the status and the second the pay state. This one names no
  // status, and it is pushed as type 18, while the cancellation below is pushed as type 17.
  auto paid = sandbox_->changeOrder(id, {std::nullopt, 1, 12.5}, &error);
  ASSERT_TRUE(paid) << error;
  EXPECT_EQ((*paid)["push"]["types"], Value::array({18}));
  ASSERT_FALSE((*paid)["push"]["topics"].empty());
  // Each message has its own data id: the order's id and the id of the event it tells of.
  EXPECT_NE((*paid)["push"]["topics"][0].get<std::string>().find("/down/user/10001/pardo/" + id + "-"), std::string::npos);
  auto cancelled = sandbox_->changeOrder(id, {-1, std::nullopt, std::nullopt}, &error);
  ASSERT_TRUE(cancelled) << error;
  EXPECT_EQ((*cancelled)["push"]["types"], Value::array({17}));
  ASSERT_EQ((*cancelled)["push"]["dataIds"].size(), 1u);
  EXPECT_NE((*cancelled)["push"]["dataIds"], (*paid)["push"]["dataIds"]);
  EXPECT_NE((*cancelled)["push"]["topics"][0].get<std::string>().find(
                "/pardo/" + (*cancelled)["push"]["dataIds"][0].get<std::string>()),
            std::string::npos);
  // 7 is not a status an order can be set to, so the call gives no result and puts the reason in
  // error.
  EXPECT_FALSE(sandbox_->changeOrder(id, {7, std::nullopt, std::nullopt}, &error));
  EXPECT_EQ(error, "status must be 20, 30, 40 or -1");

  // Starts at -1 so that the check for 0 can't pass unless run has set it.
  int status = -1;
  // The command is a separate program pointed at the same state directory, so it finds the order
  // made through sandbox_. It must print the code and a newline and nothing else, which lets a
  // script use the output as it is.
  std::string code = testsupport::run(kBinary + " order --state " + dir_.string() + " --id " + id + " --pickup-code", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(code, life(id).pickupCode + "\n");
  std::string history = testsupport::run(kBinary + " order --state " + dir_.string() + " --id " + id + " --history", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(history.find("server: pay state 1"), std::string::npos) << history;
  EXPECT_NE(history.find("server: status -1"), std::string::npos) << history;
}

TEST_F(SandboxPickUpTest, FiveWrongCodesLockThePickUpCodeUntilTheCommandGivesTheSenderANewOne) {
  actAs("10001");
  std::string id = grabbedOrder();
  std::string code = life(id).pickupCode;
  std::string wrong = code == "000000" ? "111111" : "000000";
  const std::string locked = "取件码错误次数过多，请联系寄件人获取新的取件码";
  for (int i = 1; i <= 5; ++i) {
    aSecondLater();  // each attempt typed anew
    auto out = take(id, wrong);
    EXPECT_FALSE(out.order);
    // Attempts 1 to 4 get the ordinary message; the fifth is already answered with the lock, not
    // just the one after it.
    EXPECT_EQ(out.message, i < 5 ? "取件码错误，请向寄件人核对" : locked) << i;
  }
  EXPECT_EQ(take(id, code).message, locked);  // the right code is refused too
  EXPECT_EQ(life(id).status, 20);

  int status = -1;
  std::string renewed = testsupport::run(kBinary + " order --state " + dir_.string() + " --id " + id + " --renew-pickup-code", &status);
  ASSERT_EQ(status, 0) << renewed;
  // Six characters of code and the newline make 7. The newline is removed before the code is
  // compared and sent.
  ASSERT_EQ(renewed.size(), 7u) << renewed;
  renewed.pop_back();
  // The command changed the order from outside, and sandbox_ must see the new code without being
  // reopened.
  EXPECT_EQ(life(id).pickupCode, renewed);
  aSecondLater();
  // Success here shows that the new code also lifts the lock, so the five earlier failures no
  // longer count.
  auto taken = take(id, renewed);
  ASSERT_TRUE(taken.order) << taken.message.value_or("");
  EXPECT_EQ(life(id).status, 30);
}

// The APIs that check their session themselves answer a session that is not live as the gateway
// does (27 "Invalid session"); a live session of another courier is still refused with 1003.
TEST_F(SandboxPickUpTest, AnExpiredSessionIsRefusedAsTheGatewayRefusesItAndAnotherCouriersWith1003) {
  actAs("10001");
  std::string id = grabbedOrder();
  // 7 * 86400 + 60 is 604,860 seconds, one minute more than seven days, which puts the session
  // just past its life.
  ageSessions("10001", 7 * 86400 + 60);
  auto expired = take(id, life(id).pickupCode);
  EXPECT_FALSE(expired.order);
  EXPECT_TRUE(expired.answered);  // the gateway answered
  EXPECT_EQ(expired.message, "Invalid session");
  EXPECT_NE(logLines().back().find("takepackage refused 27 Invalid session"), std::string::npos) << logLines().back();

  // Another courier's live session naming this courier.
  context()->setSessionId(sandbox_->state().createSession("10002", "DEV-10002"));
  // Only the session was exchanged; the context and the profile still name 10001. The request
  // therefore names one courier under another's live session, and even the right code must not
  // take the package.
  auto other = take(id, life(id).pickupCode);
  EXPECT_EQ(other.message, "无权操作其他快递员的数据");
  EXPECT_EQ(life(id).status, 20);
}
