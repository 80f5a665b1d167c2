/*
 * Exercises the sandbox's calls for listing and taking orders, checking both what a call answers
 * and what the sandbox state then holds. Groups are mostly created straight in the state, then
 * listed and taken through API calls made as a chosen courier. The acting courier is the user id
 * and session id set on the shared context, so a test has to switch courier before it calls as
 * him. A taken group drops out of the open lists and stays with its first taker. The last test
 * works on a database file built by hand and needs no courier session.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>

#include "tests/tools/sandbox/SandboxFixture.h"
#include "tools/sandbox/Account.h"
#include "tools/sandbox/ApiTable.h"
#include "tools/sandbox/Orders.h"

using os::Value;
using sandboxtest::Outcome;

namespace {

constexpr const char* kList = "vendrel.pobble.graborder.getavailabletasklist";
using sandboxtest::kGrab;
using sandboxtest::kDutyQuery;
using sandboxtest::kDutyUpdate;
constexpr const char* kStanding = "vendrel.pobble.delivery.userinfo";
using sandboxtest::kDevice;

// Sets nothing but the receiver count, leaving the rest of the request at its defaults. Each
// receiver becomes one order: groupOf(3) gives a group that a later grab must describe with size
// "3".
sandbox::OrderRequest groupOf(int receivers) {
  sandbox::OrderRequest request;
  request.receivers = receivers;
  return request;
}

class SandboxGrabTest : public sandboxtest::SandboxTest {
 protected:
  // Acts as the courier `userId` with a live session of his own.
  void actAs(const std::string& userId) {
    // The context outlives this call, so the switch holds until the next actAs. The session is
    // written straight into the state, without a login call, and each actAs opens a new one.
    context()->setUserId(userId);
    context()->setSessionId(sandbox_->state().createSession(userId, "DEV-" + userId));
  }
  // Lists as `userId`, who must be the courier now acting, since asking for someone else's list is
  // refused. `position` may carry latitude and longitude; left empty, the list isn't narrowed by
  // place. The ids come back in the order of the answer, so comparing two results also compares
  // their order.
  std::vector<std::string> listedGroups(const std::string& userId, const Value& position = Value::object()) {
    Value params = position;
    params["receiver_id"] = userId;
    params["location_type"] = "GPS";
    Outcome out = call("GET", kList, params);
    EXPECT_TRUE(out.ok) << (out.error ? out.error->description() : "");
    std::vector<std::string> ids;
    for (const auto& g : os::valueForKey(os::valueForKey(out.data, "task_group_list"), "task_group_dispatch_record_dto")) {
      ids.push_back(g.value("task_group_id", ""));
    }
    // A missing total_count reads as -1, which no list size can equal, so its absence fails the
    // check too.
    EXPECT_EQ(out.data.value("total_count", -1), static_cast<long long>(ids.size()));
    return ids;
  }
  // An empty `size` leaves group_task_size out of the request, and the grab then goes ahead
  // without a count to compare. A given size has to match the group's number of orders.
  Outcome grab(const std::string& userId, const std::string& group, const std::string& size = "") {
    Value params = {{"courier_id", userId}, {"task_group", group}, {"cp_code", "SBX"}, {"device_info", kDevice}};
    if (!size.empty()) params["group_task_size"] = size;
    return call("GET", kGrab, params);
  }
  static std::string size(const Value& group) {
    return std::to_string(group["task_list"]["task_dto"].size());
  }
};

TEST_F(SandboxGrabTest, FixtureGroupsWaitNearTheDefaultPositionForEveryCourier) {
  actAs("10001");
  auto near = listedGroups("10001", {{"latitude", "30.274085"}, {"longitude", "120.155070"}});
  EXPECT_EQ(near.size(), 3u);
  EXPECT_EQ(listedGroups("10001").size(), 3u);  // without a position every open group
  EXPECT_TRUE(listedGroups("10001", {{"latitude", "31.230400"}, {"longitude", "121.473700"}}).empty());  // Shanghai
  actAs("10002");
  // Equal vectors mean the second courier, sending no position, sees the same groups in the same
  // order as the first one did near the default position.
  EXPECT_EQ(listedGroups("10002"), near);
  // Asking for another courier's list is refused.
  Outcome other = call("GET", kList, {{"receiver_id", "10001"}, {"location_type", "GPS"}});
  ASSERT_FALSE(other.ok);
  EXPECT_EQ(statusCode(*other.error), "1003");
}

TEST_F(SandboxGrabTest, AGrabTakesTheGroupFromEveryListAndASecondGrabIsRefused) {
  auto group = sandbox::createTaskGroup(sandbox_->state(), groupOf(2));
  std::string id = group["task_group_id"];
  actAs("10001");
  // Three fixture groups plus the one just created.
  ASSERT_EQ(listedGroups("10001").size(), 4u);
  Outcome won = grab("10001", id, "2");
  ASSERT_TRUE(won.ok) << won.error->description();
  EXPECT_EQ(sandbox_->state().grabbingCourier(id), "10001");
  ASSERT_EQ(sandbox_->state().ordersGrabbedBy("10001").size(), 1u);
  EXPECT_EQ(sandbox_->state().ordersGrabbedBy("10001")[0]["task_group_id"], id);
  auto after = listedGroups("10001");
  EXPECT_EQ(std::count(after.begin(), after.end(), id), 0);

  actAs("10002");
  auto others = listedGroups("10002");
  EXPECT_EQ(std::count(others.begin(), others.end(), id), 0);
  // The size is again the right one, so the refusal comes from the group being taken and not from
  // a mismatched count.
  Outcome late = grab("10002", id, "2");
  ASSERT_FALSE(late.ok);
  EXPECT_EQ(message(*late.error), "手慢了，订单已被抢走");
  // The late grab must neither replace the first courier nor leave an order with the second, which
  // the next line checks.
  EXPECT_EQ(sandbox_->state().grabbingCourier(id), "10001");
  EXPECT_TRUE(sandbox_->state().ordersGrabbedBy("10002").empty());
}

// One courier on two phones, each with a session of his own: the sandbox keeps both. A group he grabbed
// from one phone is answered "taken" (2001) to the other, as to anyone, and his orders, read from either
// phone, hold it: the app tells his own grab from another's by them.
TEST_F(SandboxGrabTest, ACourierOnTwoPhonesGrabsFromEitherAndHisOrdersShowTheGrabToBoth) {
  auto group = sandbox::createTaskGroup(sandbox_->state(), groupOf(1));
  std::string id = group["task_group_id"];
  // Both sessions are opened before any call is made. The older one is used after the newer, so
  // the test also shows that opening a second session doesn't end the first.
  std::string firstPhone = sandbox_->state().createSession("10001", "PHONE-1");
  std::string secondPhone = sandbox_->state().createSession("10001", "PHONE-2");
  context()->setUserId("10001");
  context()->setSessionId(secondPhone);
  Outcome won = grab("10001", id);
  ASSERT_TRUE(won.ok) << won.error->description();
  context()->setSessionId(firstPhone);
  Outcome again = grab("10001", id);
  ASSERT_FALSE(again.ok);
  EXPECT_EQ(statusCode(*again.error), "2001");
  EXPECT_EQ(message(*again.error), "手慢了，订单已被抢走");
  for (const auto& phone : {firstPhone, secondPhone}) {
    context()->setSessionId(phone);
    Outcome mine = call("GET", "vendrel.pobble.graborder.querymygrouporders", {{"pageindex", "1"}, {"pagesize", "50"}});
    ASSERT_TRUE(mine.ok) << mine.error->description();
    const Value& groups = os::valueForKey(os::valueForKey(mine.data, "un_complete_task_group_list"), "task_group_dto");
    // One group, not two: the refused second grab added nothing to his orders.
    ASSERT_EQ(groups.size(), 1u);
    // Both ids are turned into text first, so the comparison doesn't depend on whether the id is
    // held as a number or a string.
    EXPECT_EQ(os::stringValue(groups[0]["task_list"]["task_dto"][0]["order_id"]),
              os::stringValue(group["task_list"]["task_dto"][0]["order_id"]));
  }
}

// Each case is a request that would succeed but for one fault: another courier's id, no group, a
// different company code, a device record broken by a stray quote, an unknown group, or size "2"
// for a group of three. All run against the same group, so none of them may take it.
TEST_F(SandboxGrabTest, GrabsThatDoNotFitAreRefusedWithTheReason) {
  auto group = sandbox::createTaskGroup(sandbox_->state(), groupOf(3));
  std::string id = group["task_group_id"];
  actAs("10001");
  struct Case {
    Value params;
    const char* message;
  } cases[] = {
      {{{"courier_id", "10002"}, {"task_group", id}, {"cp_code", "SBX"}, {"device_info", kDevice}},
       "无权操作其他快递员的数据"},
      {{{"courier_id", "10001"}, {"cp_code", "SBX"}, {"device_info", kDevice}}, "参数错误: task_group"},
      {{{"courier_id", "10001"}, {"task_group", id}, {"cp_code", "LQX"}, {"device_info", kDevice}}, "参数错误: cp_code"},
      {{{"courier_id", "10001"}, {"task_group", id}, {"cp_code", "SBX"}, {"device_info", "{\"SSID\":\"a\"\", \"x\":1}"}},
       "参数错误: device_info"},
      {{{"courier_id", "10001"}, {"task_group", "TG-none"}, {"cp_code", "SBX"}, {"device_info", kDevice}},
       "订单不存在或已取消"},
      {{{"courier_id", "10001"}, {"task_group", id}, {"group_task_size", "2"}, {"cp_code", "SBX"}, {"device_info", kDevice}},
       "订单信息已变化，请刷新后重试"},
  };
  for (const auto& c : cases) {
    Outcome out = call("GET", kGrab, c.params);
    // Stops the test here, because the next line reads the error, which a successful call doesn't
    // have.
    ASSERT_FALSE(out.ok) << c.params;
    EXPECT_EQ(message(*out.error), c.message) << c.params;
  }
  EXPECT_FALSE(sandbox_->state().grabbingCourier(id).has_value());
  // The same courier and group succeed once the size is "3", so the refusals above came from the
  // faults and not from the courier or the group.
  EXPECT_TRUE(grab("10001", id, "3").ok);
}

TEST_F(SandboxGrabTest, DutyIsKeptPerCourierAndGrabbingNeedsIt) {
  actAs("10001");
  Outcome first = call("GET", kDutyQuery, {{"courier_id", "10001"}});
  ASSERT_TRUE(first.ok);
  // No duty has been set yet, so this is the default: on duty, with auto_online off.
  EXPECT_EQ(first.data, (Value{{"online", true}, {"auto_online", false}}));
  Outcome off = call("GET", kDutyUpdate, {{"courier_id", "10001"}, {"online_state", "0"}});
  ASSERT_TRUE(off.ok);
  EXPECT_EQ(off.data, (Value{{"online", false}}));
  // Asks again instead of relying on the update's own answer, to show that the switch was stored.
  EXPECT_EQ(call("GET", kDutyQuery, {{"courier_id", "10001"}}).data["online"], false);
  EXPECT_FALSE(call("GET", kDutyUpdate, {{"courier_id", "10001"}, {"online_state", "yes"}}).ok);
  auto id = sandbox::createTaskGroup(sandbox_->state(), {})["task_group_id"].get<std::string>();
  Outcome refused = grab("10001", id);
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(message(*refused.error), "请先上班再抢单");

  actAs("10002");  // the other courier's switch is his own
  EXPECT_EQ(call("GET", kDutyQuery, {{"courier_id", "10002"}}).data["online"], true);
  // The group refused to the off-duty courier is still open, so the other one can take it.
  EXPECT_TRUE(grab("10002", id).ok);
  // Refused although the value differs from "yes" above: the acting courier is 10002 and the
  // request names 10001.
  EXPECT_FALSE(call("GET", kDutyUpdate, {{"courier_id", "10001"}, {"online_state", "1"}}).ok);
}

TEST_F(SandboxGrabTest, SingleOrdersAreListedAndAppliedForByTheSessionsCourier) {
  auto group = sandbox::createTaskGroup(sandbox_->state(), groupOf(1));
  // Refers into `group`, which therefore has to stay alive and unchanged while `task` is used.
  const Value& task = group["task_list"]["task_dto"][0];
  // The created group holds its ids as numbers, while the list answers with strings, so they are
  // converted before being compared or sent.
  std::string orderId = std::to_string(task["order_id"].get<long long>());
  std::string sender = std::to_string(task["sender_user_id"].get<long long>());
  actAs("10001");
  Outcome list = call("GET", "vendrel.pobble.graborder.getavailableorderlist");
  ASSERT_TRUE(list.ok);
  const Value& orders = list.data["list_result"]["list"]["order_info"];
  EXPECT_EQ(orders.size(), 5u);  // the fixture's four orders in three groups, and the new one
  // The new order is expected at the end of the list, after the fixture's orders.
  EXPECT_EQ(orders.back()["order_id"], orderId);
  EXPECT_EQ(orders.back()["sender"]["latitude"], task["sender_latitude"]);

  // The sender id travels as "user_id", so the courier is the session's owner named by courier_session.
  Value apply = {{"order_id", orderId}, {"courier_session", "10002"}, {"user_id", sender}, {"cp_code", "SBX"},
                 {"device_info", kDevice}};
  // The acting courier is 10001 but the request names 10002. This refusal must leave the order
  // free, because the same order is applied for again below.
  EXPECT_FALSE(call("GET", "vendrel.pobble.graborder.applyorder", apply).ok);
  apply["courier_session"] = "10001";
  apply["session_code"] = context()->sessionId().value_or("");
  Outcome applied = call("GET", "vendrel.pobble.graborder.applyorder", apply);
  ASSERT_TRUE(applied.ok) << applied.error->description();
  EXPECT_EQ(applied.data["order_info"]["order_id"], orderId);
  // The call names a single order, yet the courier is recorded on the group that holds it.
  EXPECT_EQ(sandbox_->state().grabbingCourier(group["task_group_id"]), "10001");
  aSecondLater();  // the courier's second tap
  Outcome again = call("GET", "vendrel.pobble.graborder.applyorder", apply);
  ASSERT_FALSE(again.ok);
  EXPECT_EQ(message(*again.error), "手慢了，订单已被抢走");
}

// Every call that takes an order refuses by the same rules, whichever call it is: a courier off duty, a
// company code other than his, a device record that is not a JSON object, a frozen courier. Each case
// is tried on every call the API table marks as taking an order (a marked call without a request here
// fails), and nothing is taken; the same request without the fault then takes the order.
TEST_F(SandboxGrabTest, EveryCallThatTakesAnOrderRefusesByTheSameRules) {
  // A request of each marked call for `userId` (acting with his session) and a new group of one order.
  using Request = std::function<Value(const std::string& userId, const Value& group)>;
  // Keyed by API name. The applyorder builder reads the session id from the context when it runs,
  // not when the map is made, so actAs has to come before it.
  const std::map<std::string, Request> requests = {
      {kGrab,
       [](const std::string& userId, const Value& group) {
         return Value{{"courier_id", userId}, {"task_group", group["task_group_id"]}, {"cp_code", "SBX"},
                      {"device_info", kDevice}};
       }},
      {"vendrel.pobble.graborder.applyorder", [&](const std::string& userId, const Value& group) {
         const Value& task = group["task_list"]["task_dto"][0];
         return Value{{"order_id", os::stringValue(task["order_id"])},
                      {"courier_session", userId},
                      {"session_code", context()->sessionId().value_or("")},
                      {"user_id", os::stringValue(task["sender_user_id"])},
                      {"cp_code", "SBX"},
                      {"device_info", kDevice}}; }}};
  // `fault` runs after the request is built and just before the call, and may spoil either the
  // request or the stored state.
  struct Case {
    const char* name;
    const char* courier;
    std::function<void(Value&)> fault;
    const char* code;
    const char* message;
  };
  // The off-duty case changes the stored duty and not the request, so its effect outlasts the
  // case. The frozen case has an empty fault because courier 10008 is himself the reason for the
  // refusal.
  const Case cases[] = {
      {"off duty", "10001", [&](Value&) { sandbox_->state().setDuty("10001", {false, false}); }, "2004", "请先上班再抢单"},
      {"another company's code", "10001", [](Value& p) { p["cp_code"] = "LQX"; }, "1001", "参数错误: cp_code"},
      {"a broken device record", "10001", [](Value& p) { p["device_info"] = R"({"SSID":"a"", "x":1})"; }, "1001",
       "参数错误: device_info"},
      {"a device record that is no object", "10001", [](Value& p) { p["device_info"] = "[1]"; }, "1001",
       "参数错误: device_info"},
      {"frozen", "10008", [](Value&) {}, "2005", "账户已冻结，无法抢单"},
  };
  sandbox::ApiTable table = sandbox::defaultApis();
  size_t marked = 0;
  for (const auto& name : table.names()) {
    if (table.find(name)->takes != sandbox::Takes::Order) continue;
    ++marked;
    auto request = requests.find(name);
    ASSERT_NE(request, requests.end()) << name << " takes orders: give it a request here";
    for (const auto& c : cases) {
      // Undoes the off-duty case, which would otherwise leave 10001 off duty for the cases after
      // it. The reset comes at the start of a case, so the off-duty case can't be the last one:
      // the faultless request after the loop needs 10001 on duty.
      sandbox_->state().setDuty("10001", {true, false});
      actAs(c.courier);
      // A new group for each case, so that one case's result can't affect the next.
      Value group = sandbox::createTaskGroup(sandbox_->state(), groupOf(1));
      Value params = request->second(c.courier, group);
      c.fault(params);
      aSecondLater();
      Outcome out = call("GET", name, params);
      ASSERT_FALSE(out.ok) << name << ", " << c.name;
      EXPECT_EQ(statusCode(*out.error), c.code) << name << ", " << c.name;
      EXPECT_EQ(message(*out.error), c.message) << name << ", " << c.name;
      EXPECT_FALSE(sandbox_->state().grabbingCourier(group["task_group_id"])) << name << ", " << c.name;
    }
    actAs("10001");
    Value group = sandbox::createTaskGroup(sandbox_->state(), groupOf(1));
    aSecondLater();
    Outcome taken = call("GET", name, request->second("10001", group));
    ASSERT_TRUE(taken.ok) << name << ": " << taken.error->description();
    EXPECT_EQ(sandbox_->state().grabbingCourier(group["task_group_id"]), "10001") << name;
  }
  // The loop has shown that each marked call has a request; equal counts show the reverse. If
  // applyorder lost its mark, `marked` would be 1 against 2 requests.
  EXPECT_EQ(marked, requests.size());
}

// The calls known to take an order are marked so in the API table, so a mark taken off shows.
TEST(ApiTableTest, TheCallsThatTakeAnOrderAreMarked) {
  sandbox::ApiTable table = sandbox::defaultApis();
  for (const char* name : {kGrab, "vendrel.pobble.graborder.applyorder"}) {
    // Has to stop the test when the name is unknown, since the next line dereferences the result.
    ASSERT_TRUE(table.find(name)) << name;
    EXPECT_EQ(table.find(name)->takes, sandbox::Takes::Order) << name;
  }
}

TEST_F(SandboxGrabTest, StandingAfterPenaltiesIsGoodUnlessStored) {
  actAs("10001");
  // Makes a new call each time it is used and keeps three fields, so other fields in the answer
  // don't affect the comparison.
  auto standing = [&] {
    Value data = call("GET", kStanding).data;
    return Value{{"handle_status", data["handle_status"]}, {"score", data["score"]}, {"frezee_date", data["frezee_date"]}};
  };
  EXPECT_EQ(standing(), (Value{{"handle_status", 0}, {"score", 0}, {"frezee_date", ""}}));
  // The state is stored; the score is the sum of the courier's current penalty points.
  sandbox_->state().setSetting("standing.10001", R"({"handle_status":2,"frezee_date":"2026-12-20"})");
  // The stored setting has no score, so the 12 expected below can come only from this penalty's
  // points.
  sandbox::addPenalty(sandbox_->state(), "10001", {0, "SBXORDER9", "超时未上门取件", 12, sandbox::nowMillis(), true});
  EXPECT_EQ(standing(), (Value{{"handle_status", 2}, {"score", 12}, {"frezee_date", "2026-12-20"}}));
}

}  // namespace

namespace {

// A state folder kept from before orders could be grabbed: its orders table gains the courier's columns.
TEST(SandboxGrabState, OlderStateGainsTheGrabbingCourierColumns) {
  auto dir = testsupport::freshDir("old-state");
  auto file = dir / "sandbox.db";
  int status = 0;
  // Builds the table with the sqlite3 command-line tool before the state is opened, with five
  // columns and none for a courier. The JSON quotes are escaped twice, once for C++ and once for
  // the shell's double quotes.
  testsupport::run("sqlite3 -cmd '.timeout 10000' " + file.string() +
                       " \"CREATE TABLE orders (task_group_id TEXT PRIMARY KEY, to_user TEXT NOT NULL, created INTEGER "
                       "NOT NULL, status INTEGER NOT NULL, record TEXT NOT NULL); INSERT INTO orders VALUES ('TG-OLD', "
                       "'10001', 1, 20, '{\\\"task_group_id\\\":\\\"TG-OLD\\\"}');\"",
                   &status);
  // Without this check, a failed sqlite3 command would show up later as a misleading error about
  // the state.
  ASSERT_EQ(status, 0);
  std::string error;
  auto state = sandbox::SandboxState::open(file, &error);
  ASSERT_TRUE(state) << error;
  // The old row has no courier, so it has to count as open after the upgrade.
  EXPECT_EQ(state->openOrders().size(), 1u);
  EXPECT_EQ(state->grabOrder("TG-OLD", "10001"), sandbox::GrabOutcome::Grabbed);
  EXPECT_EQ(state->grabOrder("TG-OLD", "10002"), sandbox::GrabOutcome::AlreadyTaken);
  EXPECT_EQ(state->grabOrder("TG-NONE", "10002"), sandbox::GrabOutcome::NoSuchGroup);
  EXPECT_TRUE(state->openOrders().empty());
  // Reads the file through a separate process while `state` is still open, which shows that the
  // courier reached the database and isn't just held in memory. The tool ends each row with a
  // newline, hence the "\n".
  EXPECT_EQ(testsupport::run("sqlite3 -cmd '.timeout 10000' " + file.string() + " \"SELECT courier_id FROM orders\""), "10001\n");
}

}  // namespace
