/*
 * Checks what a courier is shown after grabbing task groups: the grouped list, the whole order
 * records and the phone numbers looked up by waybill number. The first fixture supplies the steps
 * the tests chain: act as a courier, create a group in the sandbox's state, grab it by a call,
 * read a page. The context holds who is calling, so actAs has to come before a grab or a listing.
 * Expected values are mostly read back from the sandbox's state, which the tests also change
 * directly to play the service's side. The second fixture builds on the first and starts from a
 * grabbed group whose two orders have waybill numbers.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "QZCTakingOrder/MyOrder/QZCPhoneService.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tools/sandbox/OrderLife.h"
#include "tools/sandbox/Orders.h"
#include "tests/support/net/WorkWait.h"

using os::Value;
using sandboxtest::Outcome;

namespace {

using sandboxtest::kMyGroups;
constexpr const char* kMyOrders = "vendrel.pobble.graborder.querymyorders";
using sandboxtest::kGrab;
using sandboxtest::kDevice;

class SandboxMyOrdersTest : public sandboxtest::SandboxTest {
 protected:
  // Makes a new session in the sandbox's state and puts it into the context beside the user id, so
  // that later calls name one courier in both. "10001" gets the device id "DEV-10001".
  void actAs(const std::string& userId) {
    context()->setUserId(userId);
    context()->setSessionId(sandbox_->state().createSession(userId, "DEV-" + userId));
  }
  // Writes the group straight into the state, with no call and no courier involved, so it stays
  // open until grab takes it. It gets one order per receiver.
  std::string newGroup(int receivers) {
    sandbox::OrderRequest request;
    request.receivers = receivers;
    return sandbox::createTaskGroup(sandbox_->state(), request)["task_group_id"];
  }
  // The courier_id sent is 10001 whoever actAs chose, so a test acts as 10001 before it grabs. The
  // size passed is the number of receivers the group was made with.
  Outcome grab(const std::string& group, int size) {
    return call("GET", kGrab, {{"courier_id", "10001"}, {"task_group", group}, {"cp_code", "SBX"},
                               {"device_info", kDevice}, {"group_task_size", std::to_string(size)}});
  }
  // The start is 1 for the first page and the previous page's next_start_id after that. A refused
  // call is recorded as a failure but does not stop the test.
  Value myPage(long long start, long long size) {
    Outcome out = call("GET", kMyGroups, {{"pageindex", start}, {"pagesize", size}});
    EXPECT_TRUE(out.ok) << (out.error ? out.error->description() : "");
    return out.data;
  }
  // The reference points into the page given. A temporary page is fine inside one expression, but
  // a loop over the list needs a page held in a variable.
  static const Value& pending(const Value& page) {
    return page["un_complete_task_group_list"]["task_group_dto"];
  }
};

}  // namespace

TEST_F(SandboxMyOrdersTest, AGrabbedGroupShowsUnderMyOrdersWithItsDeadline) {
  actAs("10001");
  // The list is empty before the grab, so the one group found afterwards can only come from it.
  EXPECT_TRUE(pending(myPage(1, 10)).empty());
  std::string id = newGroup(2);
  ASSERT_TRUE(grab(id, 2).ok);
  Value page = myPage(1, 10);
  EXPECT_TRUE(page["is_end"].get<bool>());
  ASSERT_EQ(pending(page).size(), 1u);
  const Value& group = pending(page)[0];
  // The stored record supplies the expected address, name and deadline, so the test does not
  // depend on what the new group was filled with.
  auto record = sandbox_->state().order(id);
  ASSERT_TRUE(record);
  const Value& task = (*record)["task_list"]["task_dto"][0];
  EXPECT_EQ(group["group_addr"], task["sender_address"]);
  EXPECT_EQ(group["group_sender_name"], task["sender_user_name"]);
  ASSERT_EQ(group["task_list"]["task_dto"].size(), 2u);
  const Value& row = group["task_list"]["task_dto"][0];
  // The row gives a display code and not the stored status: a freshly grabbed order is stored as
  // 20 and shown as 2.
  EXPECT_EQ(row["status_code"], 2);
  EXPECT_EQ(row["status_desc"], "待取件");
  EXPECT_EQ(row["expect_got_date_long"], task["carryout_end_time"]);
  EXPECT_EQ(row["order_id"], task["order_id"]);
  // The time of the grab varies, so only the length is compared: 10 characters of date, a space
  // and 8 of time.
  EXPECT_EQ(row["grasp_date"].get<std::string>().size(), 19u);  // yyyy-MM-dd HH:mm:ss
  // Another courier does not see it.
  actAs("10002");
  EXPECT_TRUE(pending(myPage(1, 10)).empty());
}

TEST_F(SandboxMyOrdersTest, PagesFollowTheNextStartIdToTheEnd) {
  actAs("10001");
  std::vector<std::string> grabbed;
  for (int i = 0; i < 5; ++i) {
    grabbed.push_back(newGroup(1));
    ASSERT_TRUE(grab(grabbed.back(), 1).ok);
  }
  std::vector<std::string> seen;
  long long start = 1;
  int pages = 0;
  while (true) {
    Value page = myPage(start, 2);
    ++pages;
    // These groups have a single order each, so the first order's id is enough to tell the groups
    // apart.
    for (const auto& g : pending(page)) seen.push_back(os::stringValue(g["task_list"]["task_dto"][0]["order_id"]));
    if (page["is_end"].get<bool>()) {
      // The last page gives 0 as the next start, so is_end has to be looked at before
      // next_start_id is used.
      EXPECT_EQ(page["next_start_id"], 0);
      break;
    }
    start = page["next_start_id"].get<long long>();
    // Ends the test if no page ever says it is the last, where the loop would otherwise run on.
    ASSERT_LT(pages, 10);
  }
  // Five groups at two a page come as 2, 2 and 1.
  EXPECT_EQ(pages, 3);
  // The count alone would also pass if one group came twice and another not at all; the set of ids
  // below rules that out.
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 5u);  // no group twice
  // Back to the first page.
  EXPECT_EQ(pending(myPage(1, 2)).size(), 2u);
  // Whole records, twenty a page.
  Outcome whole = call("GET", kMyOrders, {{"pageindex", "1"}, {"pagesize", "20"}});
  ASSERT_TRUE(whole.ok);
  EXPECT_EQ(whole.data["list_result"]["list"]["order_info"].size(), 5u);
  EXPECT_TRUE(whole.data["list_result"]["is_end"].get<bool>());
  // The whole record keeps the stored status 20, where the grouped row shows code 2.
  EXPECT_EQ(whole.data["list_result"]["list"]["order_info"][0]["order_status"], 20);
}

// Every row carries its own order's status, in the grouped list and in the whole records alike: a
// finished order of a group of two reads "已完成" while the other is still to be picked up. The group's
// place (pending or handled) follows its least advanced order.
TEST_F(SandboxMyOrdersTest, EachRowCarriesItsOwnOrdersStatus) {
  struct Row {
    long long code;
    const char* desc;
    bool finished;
  };
  // Keyed by the stored status, with the code, text and finished flag expected for it. A cancelled
  // order, -1, counts as finished just as a completed one does.
  const std::map<long long, Row> shown = {{20, {2, "待取件", false}}, {30, {5, "待回单", false}},
                                          {40, {3, "已完成", true}}, {-1, {4, "已取消", true}}};
  struct Case {
    std::vector<long long> statuses;  // the orders' statuses, set on the service's side (20: untouched)
    // True while at least one order is unfinished by the table above: {30, 40} is pending because
    // of the 30, while {40, -1} is handled because both are finished.
    bool pending;
  } cases[] = {
      {{20, 20}, true}, {{40, 20}, true}, {{20, 40}, true}, {{30, 40}, true},
      {{-1, 20}, true}, {{40, -1}, false}, {{40, 40}, false},
  };
  actAs("10001");
  // The groups of earlier cases stay in the courier's lists. After seven cases there are 7 groups
  // and 14 orders, which still fit the pages of 50 and 100 read below, and each group is looked up
  // by its order id and not by its place.
  for (const auto& c : cases) {
    std::string id = newGroup(2);
    ASSERT_TRUE(grab(id, 2).ok);
    auto record = sandbox_->state().order(id);
    ASSERT_TRUE(record);
    std::vector<std::string> orderIds;
    // Ids are kept in the record's order, so that index i means the same order in orderIds, in the
    // case's statuses and in the listed rows.
    for (const auto& task : (*record)["task_list"]["task_dto"]) orderIds.push_back(os::stringValue(task["order_id"]));
    ASSERT_EQ(orderIds.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      // The grab has already brought the order to 20, so there is nothing to change.
      if (c.statuses[i] == 20) continue;
      sandbox::OrderChange change;
      change.status = c.statuses[i];
      std::string error;
      ASSERT_TRUE(sandbox::applyOrderChange(sandbox_->state(), orderIds[i], change, nullptr, nullptr, &error)) << error;
    }
    std::string label = ::testing::PrintToString(c.statuses);

    // The grouped list: the group under pending or handled, each row with its own order's status.
    Value page = myPage(1, 50);
    const Value* found = nullptr;
    bool inPending = false;
    // Both lists are searched, so a group in the wrong one fails on inPending with its label and
    // not as a group that was not found.
    for (const char* list : {"un_complete_task_group_list", "complete_task_list"}) {
      for (const auto& g : page[list]["task_group_dto"]) {
        if (os::stringValue(g["task_list"]["task_dto"][0]["order_id"]) == orderIds[0]) {
          found = &g;
          inPending = std::string(list) == "un_complete_task_group_list";
        }
      }
    }
    ASSERT_TRUE(found) << label;
    EXPECT_EQ(inPending, c.pending) << label;
    const Value& rows = (*found)["task_list"]["task_dto"];
    ASSERT_EQ(rows.size(), 2u) << label;
    for (size_t i = 0; i < 2; ++i) {
      const Row& want = shown.at(c.statuses[i]);
      EXPECT_EQ(os::stringValue(rows[i]["order_id"]), orderIds[i]) << label;
      EXPECT_EQ(rows[i]["status"], c.statuses[i]) << label << " row " << i;
      EXPECT_EQ(rows[i]["status_code"], want.code) << label << " row " << i;
      EXPECT_EQ(rows[i]["status_desc"], want.desc) << label << " row " << i;
      // Only the cancelled status, shown as code 4, expects 0 here; 20, 30 and 40 expect 2.
      EXPECT_EQ(rows[i]["validate_status_int"], want.code == 4 ? 0 : 2) << label << " row " << i;
    }

    // The whole records say the same of each order.
    Outcome whole = call("GET", kMyOrders, {{"pageindex", "1"}, {"pagesize", "100"}});
    ASSERT_TRUE(whole.ok);
    for (size_t i = 0; i < 2; ++i) {
      // Inside this loop the name means the listed order and hides the group's stored record
      // above.
      const Value* record = nullptr;
      for (const auto& o : whole.data["list_result"]["list"]["order_info"]) {
        if (os::stringValue(o["order_id"]) == orderIds[i]) record = &o;
      }
      ASSERT_TRUE(record) << label;
      const Row& want = shown.at(c.statuses[i]);
      EXPECT_EQ((*record)["order_status"], c.statuses[i]) << label << " order " << i;
      EXPECT_EQ((*record)["order_status_desc"], want.desc) << label << " order " << i;
      EXPECT_EQ((*record)["has_finished"], want.finished) << label << " order " << i;
    }
  }
  // Listing made no order life: an order nobody acted on has none.
  std::string untouched = newGroup(1);
  ASSERT_TRUE(grab(untouched, 1).ok);
  // The page is thrown away; the call is made for what listing might leave behind in the state.
  myPage(1, 50);
  auto order = os::stringValue((*sandbox_->state().order(untouched))["task_list"]["task_dto"][0]["order_id"]);
  EXPECT_FALSE(sandbox::orderStatusesHeldBy(sandbox_->state(), "10001").contains(order));
}

namespace {

constexpr const char* kMobiles = "vendrel.ordercenter.dispatch.mobiles.get";

// After SetUp the context acts as 10001, and orderIds_[0] belongs to kW1 and orderIds_[1] to kW2.
// Tests that switch courier have to switch back before relying on that.
class SandboxWaybillMobilesTest : public SandboxMyOrdersTest {
 protected:
  // A group of two grabbed by the fixture courier, its orders given the waybill numbers W1 and W2.
  void SetUp() override {
    SandboxMyOrdersTest::SetUp();
    actAs("10001");
    group_ = newGroup(2);
    // A fatal failure in SetUp keeps the test body from running, so the tests can take the group
    // and both numbers for granted.
    ASSERT_TRUE(grab(group_, 2).ok);
    auto record = sandbox_->state().order(group_);
    ASSERT_TRUE(record);
    for (const auto& task : (*record)["task_list"]["task_dto"]) orderIds_.push_back(os::stringValue(task["order_id"]));
    ASSERT_EQ(orderIds_.size(), 2u);
    ASSERT_TRUE(sandbox_->state().setWaybillNumber(orderIds_[0], kW1));
    ASSERT_TRUE(sandbox_->state().setWaybillNumber(orderIds_[1], kW2));
  }
  Outcome mobiles(const std::string& list) { return call("GET", kMobiles, {{"mailno_list", list}}); }
  // The reply's map, parsed from its JSON text.
  static Value mobileMap(const Outcome& out) {
    bool ok = false;
    // The reply carries the map as a string of JSON, so it needs a second parse after the reply's
    // own.
    Value map = os::parseJSON(os::stringValue(os::valueForKey(out.data, "mobile_map")), &ok);
    EXPECT_TRUE(ok) << out.data;
    return map;
  }

  static constexpr const char* kW1 = "SF1000000001";
  static constexpr const char* kW2 = "SF1000000002";
  std::string group_;
  std::vector<std::string> orderIds_;
};

}  // namespace

TEST_F(SandboxWaybillMobilesTest, WaybillsOfHisOrdersGiveTheSenderAndReceiverNumbers) {
  Outcome out = mobiles(std::string(kW1) + "," + kW2);
  ASSERT_TRUE(out.ok) << out.error->description();
  Value map = mobileMap(out);
  ASSERT_EQ(map.size(), 2u);
  for (auto [number, orderId] : {std::pair{kW1, orderIds_[0]}, std::pair{kW2, orderIds_[1]}}) {
    auto parties = sandbox_->state().orderParties(orderId);
    ASSERT_TRUE(parties);
    // The whole object is compared, so an extra or missing field fails as well as a wrong number.
    EXPECT_EQ(map[number], (Value{{"sender_mobile", parties->senderMobile}, {"receiver_mobile", parties->receiverMobile}}));
    EXPECT_EQ(parties->senderMobile.size(), 11u);
    EXPECT_EQ(parties->receiverMobile.size(), 11u);
  }
  EXPECT_EQ(map[kW1]["sender_mobile"], map[kW2]["sender_mobile"]);  // one sender per group
  // The receivers must differ, or the checks above could not notice two waybills answered with
  // each other's numbers.
  EXPECT_NE(map[kW1]["receiver_mobile"], map[kW2]["receiver_mobile"]);

  // His whole order records carry the same numbers and the waybill numbers.
  Outcome whole = call("GET", kMyOrders, {{"pageindex", "1"}, {"pagesize", "20"}});
  ASSERT_TRUE(whole.ok);
  std::map<std::string, std::string> seen;
  for (const auto& order : whole.data["list_result"]["list"]["order_info"]) {
    std::string number = order["package_mail_no"];
    ASSERT_TRUE(map.contains(number)) << order;
    EXPECT_EQ(order["sender"]["phone"], map[number]["sender_mobile"]);
    EXPECT_EQ(order["receiver"]["phone"], map[number]["receiver_mobile"]);
    seen[number] = os::stringValue(order["order_id"]);
  }
  // The loop would pass on an empty list; comparing the collected pairs shows that both orders
  // came, each with its own waybill number.
  EXPECT_EQ(seen, (std::map<std::string, std::string>{{kW1, orderIds_[0]}, {kW2, orderIds_[1]}}));

  // Nothing asked, nothing answered.
  Outcome none = mobiles("");
  ASSERT_TRUE(none.ok);
  // An empty list succeeds with an empty map, whereas leaving the parameter out is refused with
  // 1001 in the next test.
  EXPECT_EQ(mobileMap(none), Value::object());
  // A number is given once.
  std::string other = newGroup(1);
  std::string otherOrder = os::stringValue((*sandbox_->state().order(other))["task_list"]["task_dto"][0]["order_id"]);
  // kW1 already belongs to the first order of the group, so a second order cannot take it and the
  // call returns false.
  EXPECT_FALSE(sandbox_->state().setWaybillNumber(otherOrder, kW1));
  EXPECT_FALSE(sandbox_->state().setWaybillNumber("404", "SF404"));
}

TEST_F(SandboxWaybillMobilesTest, NumbersOfOrdersHeDoesNotHoldAreRefused) {
  // An open group's order with a waybill number, and a number nobody has.
  std::string open = newGroup(1);
  std::string openOrder = os::stringValue((*sandbox_->state().order(open))["task_list"]["task_dto"][0]["order_id"]);
  ASSERT_TRUE(sandbox_->state().setWaybillNumber(openOrder, "SF2000000001"));
  struct Case {
    std::string courier, list, code;
  } cases[] = {
      {"10002", kW1, "2101"},                                  // another courier's order
      {"10001", "SF9999999999", "2101"},                       // unknown
      {"10001", std::string(kW1) + ",SF9999999999", "2101"},   // one bad number refuses the whole list
      {"10001", "SF2000000001", "2101"},                       // not grabbed by anyone
      {"10001", std::string(kW1) + ",," + kW2, "1001"},        // an empty number
  };
  for (const auto& c : cases) {
    actAs(c.courier);
    Outcome out = mobiles(c.list);
    ASSERT_FALSE(out.ok) << c.list;
    EXPECT_EQ(statusCode(*out.error), c.code) << c.list;
    // A refusal has to carry a text too; a missing message becomes "" here and fails in the same
    // way as an empty one.
    EXPECT_FALSE(message(*out.error).value_or("").empty()) << c.list;
  }
  actAs("10001");
  Outcome missing = call("GET", kMobiles, Value::object());
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(statusCode(*missing.error), "1001");
  std::string many;
  // The courier holds this number, so only the count of 51 can cause the refusal. Repeats are
  // therefore counted and not merged first.
  for (int i = 0; i < 51; ++i) many += std::string(i ? "," : "") + kW1;
  Outcome tooMany = mobiles(many);
  ASSERT_FALSE(tooMany.ok);
  EXPECT_EQ(statusCode(*tooMany.error), "1001");
}

// The app's phone service against the sandbox: the map it hands on, and a refusal as a failure.
TEST_F(SandboxWaybillMobilesTest, ThePhoneServiceOfTheAppReadsTheMapOfItsOrders) {
  QZCPhoneService service;
  Value map;
  bool done = false;
  // The numbers go in reverse order; since the map is keyed by number, that must not matter. No
  // failure handler is given, so a refusal would show as the wait below not being met.
  service.requestPhoneNumberWithMailNumbers({kW2, kW1}, [&](const Value& m) { map = m; done = true; }, nullptr);
  ASSERT_TRUE(testsupport::waitForWork([&] { return done; }));
  auto parties = sandbox_->state().orderParties(orderIds_[1]);
  ASSERT_TRUE(parties);
  EXPECT_EQ(map[kW2]["receiver_mobile"], parties->receiverMobile);
  EXPECT_EQ(map.size(), 2u);

  actAs("10002");
  os::ErrorRef refused;
  // Has to be reset before the second request, or the wait would end at once on the first one's
  // result.
  done = false;
  service.requestPhoneNumberWithMailNumbers({kW1}, nullptr, [&](const os::ErrorRef& e) { refused = e; done = true; });
  ASSERT_TRUE(testsupport::waitForWork([&] { return done; }));
  ASSERT_TRUE(refused);
  EXPECT_EQ(message(*refused), "运单号不存在或不属于当前快递员");
}
