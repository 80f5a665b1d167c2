/*
 * Exercises the order collecting service, the detail service and the order-taking facade against
 * the loopback gateway. A test scripts an answer for an API, calls the service, runs the main
 * queue until the callback has stored its reply, then checks both the reply and the parameters the
 * gateway last received. The signed-in profile supplies the courier session sent along. The
 * company list outlives a call in the standard defaults, so the fixture clears its key before and
 * after each test.
 */
#include <gtest/gtest.h>

#include "QZCTakingOrder/CollectOrder/Service/QZCCollectOrderService.h"
#include "QZCTakingOrder/Manager/QZCTakingOrderManager.h"
#include "QZCTakingOrder/OrderDetail/Service/QZCOrderDetailService.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "base/QZXError.h"
#include "os/foundation/UserDefaults.h"
#include "tests/src/QZCTakingOrder/TakingOrderFixture.h"

using os::Value;

namespace {

// What one callback delivered. The answered flag means only that no error came; an answer without
// an order still counts as answered.
struct ServiceReply {
  bool done = false;
  QZOrderRef order;
  std::optional<std::string> message;
  bool answered = false;
  int64_t code = 0;
  os::ErrorRef error;

  // Code 0 stands for no error, so it is meaningful only together with the error itself.
  static ServiceReply of(QZOrderRef order, std::optional<std::string> message, os::ErrorRef error) {
    return {true, std::move(order), std::move(message), error == nullptr, error ? error->code() : 0, error};
  }
};

class CollectOrderService : public takingordertest::GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    auto profile = std::make_shared<QZCUserInfo>();
    // Expected back as courier_session in the requests.
    profile->qzUserId = "10001";
    QZCSessionFacts::sharedInstance().setProfile(profile);
    os::UserDefaults::standardUserDefaults().removeObjectForKey(QZXCPListInfo::kUserDefaultsKey);
  }
  void TearDown() override {
    QZCSessionFacts::sharedInstance().setProfile(nullptr);
    os::UserDefaults::standardUserDefaults().removeObjectForKey(QZXCPListInfo::kUserDefaultsKey);
    GatewayTest::TearDown();
  }
  // Sends fixed arguments (code 1234, order 9, sender 3), so that only the scripted answer varies
  // between calls.
  ServiceReply take(const Value& data) {
    gateway_.succeed(QZCCollectOrderService::kTakePackageAPI, data);
    // Shared with the callback by value, so a reply that comes after the wait has given up still
    // writes to live memory.
    auto r = std::make_shared<ServiceReply>();
    service_->takePackageByCode(std::string("1234"), std::string("9"), std::string("3"),
                                [r](QZOrderRef o, std::optional<std::string> m, os::ErrorRef e) { *r = ServiceReply::of(o, m, e); });
    // EXPECT, because ASSERT can't be used in a function that returns a value. After a timeout the
    // caller gets a reply whose done is false.
    EXPECT_TRUE(waitFor([&] { return r->done; }));
    return *r;
  }
  std::shared_ptr<QZXCPListInfo> companies(const Value& data) {
    gateway_.succeed(QZCCollectOrderService::kCPListAPI, data);
    // A null list is a valid outcome, so the flag beside it tells that the callback has run.
    auto r = std::make_shared<std::pair<bool, std::shared_ptr<QZXCPListInfo>>>();
    service_->queryCPListComplete([r](std::shared_ptr<QZXCPListInfo> l, int64_t, auto) { *r = {true, l}; });
    EXPECT_TRUE(waitFor([&] { return r->first; }));
    return r->second;
  }
  std::shared_ptr<QZCCollectOrderService> service_ = std::make_shared<QZCCollectOrderService>();
};

// Each code also makes its provider code, so B gives B-P, which lets a test see that the two
// fields aren't mixed up. The list sits one level deeper here than in the form kept in the
// defaults.
Value cpList(int version, std::initializer_list<const char*> codes) {
  Value list = Value::array();
  for (const char* c : codes) list.push_back({{"cp_code", c}, {"provider_code", std::string(c) + "-P"}, {"cp_name", c}});
  return {{"version", version}, {"cp_list", {{"logistics_company_dto", list}}}};
}

}  // namespace

TEST_F(CollectOrderService, TakePackageRepliesByWhatTheyHold) {
  struct Case {
    const char* data;
    bool order;
    std::optional<std::string> message;
  } cases[] = {
      {R"({"order_info":{"order_id":"9","order_status":30},"error_msg":"已取件"})", true, "已取件"},
      {R"({"order_info":{"order_id":"9","order_status":30}})", true, std::nullopt},
      {R"({"error_msg":"取件码错误"})", false, "取件码错误"},
      {R"({})", false, "操作失败"},
  };
  // An answer without an order is no error. Its own message is passed on, and the default text
  // appears only when there is neither an order nor a message; an order without a message leaves
  // the message unset.
  for (const auto& c : cases) {
    auto r = take(os::parseJSON(c.data));
    EXPECT_EQ(r.order != nullptr, c.order) << c.data;
    EXPECT_EQ(r.message, c.message) << c.data;
    EXPECT_TRUE(r.answered);
    if (r.order) {
      // None of the answers holds booking data, yet an order always arrives with a booking object.
      EXPECT_TRUE(r.order->bookingOrder) << c.data;
    }
  }
  // The gateway keeps the latest request, here the one from the last case; ids go out as text.
  auto sent = gateway_.last(QZCCollectOrderService::kTakePackageAPI);
  EXPECT_EQ((*sent)["order_id"], "9");
  EXPECT_EQ((*sent)["package_code"], "1234");
  EXPECT_EQ((*sent)["user_id"], "3");
  EXPECT_EQ((*sent)["courier_session"], "10001");
}

TEST_F(CollectOrderService, AWaybillNumberWithoutItsSenderIsRefusedHereAndNeverSent) {
  // Both ways of submitting, with and without a company code, get no sender id and must refuse
  // alike.
  auto plain = std::make_shared<ServiceReply>();
  service_->submitMailNo(std::string("SF1"), std::string("9"), std::nullopt,
                         [plain](QZOrderRef o, std::optional<std::string> m, os::ErrorRef e) { *plain = ServiceReply::of(o, m, e); });
  auto withCompany = std::make_shared<ServiceReply>();
  service_->submitMailNumber(std::string("SF1"), std::string("SBX"), std::string("9"), std::nullopt,
                             [withCompany](QZOrderRef o, std::optional<std::string> m, os::ErrorRef e) {
                               *withCompany = ServiceReply::of(o, m, e);
                             });
  // The refusal is delivered later through the main queue, so a caller can finish its own setup
  // before the callback runs.
  EXPECT_FALSE(plain->done);  // never inside the call
  ASSERT_TRUE(waitFor([&] { return plain->done && withCompany->done; }));
  EXPECT_FALSE(plain->order);
  EXPECT_EQ(plain->message, "Invalid parameter.");
  EXPECT_EQ(withCompany->code, -1);
  // Refused here: it never left the phone, a plain failure for the keeper.
  ASSERT_TRUE(withCompany->error);
  EXPECT_NE(withCompany->error->domain(), kQZDovovezIVEErrorDomain);
  EXPECT_EQ(withCompany->message, "Invalid parameter.");
  // The counts prove that the refusal was made locally, which the message alone would not show.
  EXPECT_EQ(gateway_.count(QZCCollectOrderService::kSubmitMailNoAPI), 0u);
  EXPECT_EQ(gateway_.count(QZCCollectOrderService::kSubmitMailNoWithCPCodeAPI), 0u);
}

TEST_F(CollectOrderService, TheCompanyListIsKeptOnlyWhenNewer) {
  EXPECT_FALSE(companies(cpList(0, {"A"})));  // nothing kept, version 0: nothing to report
  // The request names the version already held, and 0 when nothing is kept.
  EXPECT_EQ((*gateway_.last(QZCCollectOrderService::kCPListAPI))["version"], "0");
  auto five = companies(cpList(5, {"A", "B"}));
  ASSERT_TRUE(five);
  EXPECT_EQ(five->version, 5);
  ASSERT_EQ(five->cpList.size(), 2u);
  EXPECT_EQ(five->cpList[1].providerCode, "B-P");
  std::string kept = os::stringValue(os::UserDefaults::standardUserDefaults().objectForKey(QZXCPListInfo::kUserDefaultsKey));
  // Compared as parsed JSON, so key order and spacing in the kept text don't matter.
  EXPECT_EQ(os::parseJSON(kept), os::parseJSON(R"({"version":5,"cp_list":[{"cp_code":"A","provider_code":"A-P","cp_name":"A"},{"cp_code":"B","provider_code":"B-P","cp_name":"B"}]})"));
  // Neither an equal version (5) nor a lower one (4) replaces the list: the callback gets the kept
  // A and B, although the answer carries C.
  for (int older : {5, 4}) {
    auto again = companies(cpList(older, {"C"}));
    EXPECT_EQ((*gateway_.last(QZCCollectOrderService::kCPListAPI))["version"], "5");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *five);
  }
  // A failed query reports no list, not the kept one, and passes the gateway's code on as a
  // number.
  gateway_.failBusiness(QZCCollectOrderService::kCPListAPI, "500", "忙");
  bool done = false;
  service_->queryCPListComplete([&](auto list, int64_t code, auto) {
    done = true;
    EXPECT_FALSE(list);
    EXPECT_EQ(code, 500);
  });
  ASSERT_TRUE(waitFor([&] { return done; }));
  // Compared as raw text this time: a failure must not touch what is kept.
  EXPECT_EQ(os::stringValue(os::UserDefaults::standardUserDefaults().objectForKey(QZXCPListInfo::kUserDefaultsKey)), kept);
}

TEST_F(CollectOrderService, CancellationReasonsAndTheIdSentAsANumber) {
  // An answer with no reasons still reaches the success callback, with an empty list.
  for (const auto& [data, count] : std::vector<std::pair<Value, size_t>>{
           {os::parseJSON(R"({"reasons":{"string":["a","b","c"]}})"), 3}, {Value::object(), 0}}) {
    gateway_.succeed(QZCCollectOrderService::kValidateCancelAPI, data);
    std::optional<std::vector<QZCOrderCancelReasonModel>> reasons;
    service_->validateOrderCanBeCancelled(std::string("0042"), [&](auto r) { reasons = r; }, [](auto) {});
    ASSERT_TRUE(waitFor([&] { return reasons.has_value(); }));
    // Has to stop the test on a mismatch, because the third reason is indexed next.
    ASSERT_EQ(reasons->size(), count);
    if (count) {
      EXPECT_EQ((*reasons)[2].cancelReason, "c");
    }
  }
  // The id passes through a number on its way out, so 0042 loses its leading zeros.
  EXPECT_EQ((*gateway_.last(QZCCollectOrderService::kValidateCancelAPI))["order_id"], "42");
}

TEST_F(CollectOrderService, TheDetailServiceCarriesPenaltiesAndTheFacadeItsSenderId) {
  auto detail = std::make_shared<QZCOrderDetailService>();
  // Without a punish_list in the answer the order still gets a list, an empty one, so readers
  // needn't tell missing from none.
  for (const auto& [data, penalties] : std::vector<std::pair<Value, size_t>>{
           {os::parseJSON(R"({"order_info":{"order_id":"9"},"punish_list":{"punish_action_dto":[{"action_score":"1"},{"action_score":"2"}]}})"), 2},
           {os::parseJSON(R"({"order_info":{"order_id":"9"}})"), 0}}) {
    gateway_.succeed(QZCCollectOrderService::kOrderDetailAPI, data);
    QZOrderRef order;
    bool done = false;
    detail->queryOrderDetailInfoByOrderId(std::string("9"), [&](QZOrderRef o, auto) {
      done = true;
      order = o;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(order && order->punishList);
    ASSERT_EQ(order->punishList->size(), penalties);
    if (penalties) {
      EXPECT_EQ((*order->punishList)[1].actionScore, "2");
    }
    EXPECT_TRUE(order->bookingOrder);
  }
  // A detail without the order still brings its waybill data.
  gateway_.succeed(QZCCollectOrderService::kOrderDetailAPI, os::parseJSON(R"({"waybill_data":{"waybill_code":"SF1"}})"));
  bool done = false;
  service_->queryOrderDetailInfoByOrderId(std::string("9"), [&](QZOrderRef o, auto waybill) {
    done = true;
    EXPECT_FALSE(o);
    // Inside the callback this leaves only the callback. The flag is set first, so the wait below
    // still ends.
    ASSERT_TRUE(waybill);
    EXPECT_EQ(waybill->waybillCode, "SF1");
  });
  ASSERT_TRUE(waitFor([&] { return done; }));

  gateway_.succeed("vendrel.pobble.graborder.getwaybilldata", os::parseJSON(R"({"waybill_code":"SF2"})"));
  done = false;
  // The sender id goes in as a number here and is sent as text.
  QZCTakingOrderManager::sharedInstance().waybillDataWithOrderId(std::string("9"), 42, [&](const auto& data) {
    done = true;
    EXPECT_EQ(data.waybillCode, "SF2");
  }, [](auto) {});
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_EQ((*gateway_.last("vendrel.pobble.graborder.getwaybilldata"))["user_id"], "42");
  // The facade is shared by the whole process, so its debug switch is put back afterwards. The
  // check in between is an EXPECT, which lets the restoring line run even when it fails.
  bool was = QZCTakingOrderManager::sharedInstance().isDebugEnabled();
  QZCTakingOrderManager::sharedInstance().setDebugEnabled(true);
  EXPECT_TRUE(QZCTakingOrderManager::sharedInstance().isDebugEnabled());
  QZCTakingOrderManager::sharedInstance().setDebugEnabled(was);
}
