/*
 * Checks how the order service turns gateway replies into lists of orders, and what it sends to
 * get them. A test first gives gateway_ a canned reply for one API, then calls the service, waits
 * until the callback has set a done flag, and only then reads the results. Grouped lists go
 * through load, which folds the success and failure callbacks into one outcome; full records come
 * through getMyOrders, whose single callback reports both. Where the request matters,
 * gateway_.last shows the parameters that went out.
 */
#include <gtest/gtest.h>

#include "QZCTakingOrder/MyOrder/QZCMyOrderService.h"
#include "base/QZXError.h"
#include "tests/src/QZCTakingOrder/TakingOrderFixture.h"

using os::Value;

namespace {

// Keys in extra are added or replace the defaults, so task("5", {{"status_code", 40}}) has status
// 40 instead of 2. The sender fields are deliberately unlike those of any group, so a row that
// kept the task's own values would fail the address and name checks.
Value task(const std::string& orderId, const Value& extra = Value::object()) {
  Value t = {{"order_id", orderId},
             {"status_code", 2},
             {"status_desc", "待取件"},
             {"sender_address", "task's own address"},
             {"sender_name", "task's own name"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) t[it.key()] = it.value();
  return t;
}

// The tasks are taken as an initializer list: a braced list of one Value would otherwise be that Value
// itself with one compiler and an array of it with another.
Value serviceGroup(const std::string& addr, const std::string& name, std::initializer_list<Value> tasks) {
  return {{"group_addr", addr}, {"group_sender_name", name}, {"task_list", {{"task_dto", Value(std::vector<Value>(tasks))}}}};
}

// The test framework builds a new fixture object for each test, so each one starts with its own
// service_.
class MyOrderService : public takingordertest::GatewayTest {
 protected:
  struct ListOutcome {
    bool done = false, failed = false, isEnd = false;
    // Starts at -1 so that an expected 0 can only come from the callback.
    int64_t next = -1;
    std::vector<QZCMyOrderListModel> pending;
    std::vector<QZCMyOrder> handled;
    os::ErrorRef error;
  };
  ListOutcome load(int64_t page, int64_t size = 10) {
    // Both callbacks hold a share of the outcome, so one that fires after the wait has given up
    // still writes to live memory.
    auto out = std::make_shared<ListOutcome>();
    service_->getMyOrderList(
        page, size,
        [out](bool isEnd, int64_t next, std::vector<QZCMyOrderListModel> p, std::vector<QZCMyOrder> h) {
          out->done = true;
          out->isEnd = isEnd;
          out->next = next;
          out->pending = std::move(p);
          out->handled = std::move(h);
        },
        [out](const os::ErrorRef& e) {
          // Failure sets done as well; otherwise the wait below would run out on every error.
          out->done = out->failed = true;
          out->error = e;
        });
    // ASSERT_ macros return void and cannot be used in a function that returns a value. After a
    // timeout the test therefore goes on with the default outcome, where failed is false and next
    // is -1.
    EXPECT_TRUE(waitFor([&] { return out->done; }));
    return *out;
  }
  std::shared_ptr<QZCMyOrderService> service_ = std::make_shared<QZCMyOrderService>();
};

}  // namespace

// Unfinished tasks stay in their groups, while finished ones are flattened into one list of rows.
TEST_F(MyOrderService, GroupsAndFlatHandledListWithTheGroupsAddressAndWindow) {
  gateway_.succeed(QZCMyOrderService::kMyGroupOrdersAPI,
                   {{"is_end", true},
                    {"next_start_id", 31},
                    {"un_complete_task_group_list",
                     {{"task_group_dto",
                       {serviceGroup("西湖区文三路1号", "王女士", {task("1", {{"booking_type", 1}, {"carryout_start_time", 5}, {"carryout_end_time", 9},
                                                                       {"taking_immediately_desc", "预约"}, {"time_type_desc", "2小时"}, {"time_type_tag_desc", "快"}, {"timeout_warning_interval", 3}})}),
                        serviceGroup("上城区延安路2号", "陈先生", {task("2"), task("3"), task("4")})}}}},
                    {"complete_task_list",
                     {{"task_group_dto", Value::array({serviceGroup("拱墅区3号", "刘女士", {task("5", {{"status_code", 40}}), task("6")})})}}}});
  auto out = load(1);
  ASSERT_FALSE(out.failed);
  EXPECT_TRUE(out.isEnd);
  EXPECT_EQ(out.next, 31);
  ASSERT_EQ(out.pending.size(), 2u);
  EXPECT_EQ(out.pending[0].myOrders.size(), 1u);
  ASSERT_EQ(out.pending[1].myOrders.size(), 3u);
  EXPECT_EQ(out.pending[1].groupAddr, "上城区延安路2号");
  for (const auto& row : out.pending[1].myOrders) {
    // The group's address and name win over the ones task put in the row.
    EXPECT_EQ(row.senderAddress, "上城区延安路2号");
    EXPECT_EQ(row.senderName, "陈先生");
    ASSERT_TRUE(row.bookingOrder);  // no booking keys: a timed window with zero times
    EXPECT_EQ(row.bookingOrder->type, 0);
    EXPECT_EQ(row.bookingOrder->carryoutEndTime, 0);
  }
  const auto& reservation = *out.pending[0].myOrders[0].bookingOrder;
  EXPECT_EQ(reservation.type, 1);
  EXPECT_EQ(reservation.carryoutStartTime, 5);
  EXPECT_EQ(reservation.carryoutEndTime, 9);
  EXPECT_EQ(reservation.timeoutWarningInterval, 3);
  EXPECT_EQ(reservation.takingImmediatelyDesc, "预约");
  EXPECT_EQ(reservation.timeTypeDesc, "2小时");
  EXPECT_EQ(reservation.timeTypeTagDesc, "快");
  // One finished group holding tasks 5 and 6 gives two rows, in the order of the reply.
  ASSERT_EQ(out.handled.size(), 2u);
  EXPECT_EQ(out.handled[0].orderId, "5");
  EXPECT_EQ(out.handled[0].statusCode, 40);
  EXPECT_EQ(out.handled[1].senderName, "刘女士");

  auto sent = gateway_.last(QZCMyOrderService::kMyGroupOrdersAPI);
  ASSERT_TRUE(sent);
  // The page and size go in as the integers 1 and 10 but are sent as text.
  EXPECT_EQ((*sent)["pageindex"], "1");
  EXPECT_EQ((*sent)["pagesize"], "10");
}

// A group whose task_list is a string is kept with no orders, and a task_group_dto that is not a
// list gives no handled rows. The absent is_end and next_start_id read as false and 0.
TEST_F(MyOrderService, MissingOrOddlyShapedPartsGiveEmptyListsAndZero) {
  gateway_.succeed(QZCMyOrderService::kMyGroupOrdersAPI,
                   {{"un_complete_task_group_list", {{"task_group_dto", {{{"group_addr", "a"}, {"task_list", "oops"}}}}}},
                    {"complete_task_list", {{"task_group_dto", "not a list"}}}});
  auto out = load(31, 10);
  ASSERT_FALSE(out.failed);
  EXPECT_FALSE(out.isEnd);
  EXPECT_EQ(out.next, 0);
  ASSERT_EQ(out.pending.size(), 1u);
  EXPECT_TRUE(out.pending[0].myOrders.empty());
  EXPECT_TRUE(out.handled.empty());
  EXPECT_EQ((*gateway_.last(QZCMyOrderService::kMyGroupOrdersAPI))["pageindex"], "31");
}

TEST_F(MyOrderService, FailurePassesTheErrorOnUnchanged) {
  gateway_.failBusiness(QZCMyOrderService::kMyGroupOrdersAPI, "2001", "会话已过期");
  auto out = load(1);
  ASSERT_TRUE(out.failed);
  // The error is set only on the failure path, so the ASSERT above must come before this
  // dereference.
  EXPECT_EQ(message(*out.error), "会话已过期");
}

// The reply gives is_end as the string "true", which must still read as true.
TEST_F(MyOrderService, FullRecordsWithPartiesAndNoWindow) {
  gateway_.succeed(QZCMyOrderService::kMyOrdersAPI,
                   {{"list_result",
                     {{"is_end", "true"},
                      {"list",
                       {{"order_info",
                         {{{"order_id", "7"}, {"has_finished", true}, {"booking_type", 1},
                           {"sender", {{"name", "王女士"}}}, {"receiver", {{"city_name", "上海市"}}},
                           {"order_service_info", {{"remark", "r"}}}},
                          {{"order_id", "8"}}}}}}}}});
  auto out = std::make_shared<std::pair<bool, std::optional<std::vector<QZOrder>>>>();
  bool isEnd = false;
  service_->getMyOrders(Value("1"), Value("20"), [&, out](std::optional<std::vector<QZOrder>> list, bool end) {
    out->first = true;
    out->second = std::move(list);
    isEnd = end;
  });
  ASSERT_TRUE(waitFor([&] { return out->first; }));
  ASSERT_TRUE(out->second);
  ASSERT_EQ(out->second->size(), 2u);
  EXPECT_TRUE(isEnd);
  const auto& first = (*out->second)[0];
  EXPECT_EQ(first.sender->name, "王女士");
  EXPECT_EQ(first.receiver->cityName, "上海市");
  EXPECT_EQ(first.orderServiceInfo->remark, "r");
  // The record carries booking_type 1, yet no window is built here, unlike in the grouped list,
  // where even a task without booking keys gets one.
  EXPECT_FALSE(first.bookingOrder);
  // Order 8 has nothing but its id, so its sender stays empty rather than becoming a blank party.
  EXPECT_FALSE((*out->second)[1].sender);
  auto sent = gateway_.last(QZCMyOrderService::kMyOrdersAPI);
  EXPECT_EQ((*sent)["pageindex"], "1");
  EXPECT_EQ((*sent)["pagesize"], "20");
}

TEST_F(MyOrderService, FullRecordsFailureCompletesWithNothingAndNotEnd) {
  gateway_.failGateway(QZCMyOrderService::kMyOrdersAPI, 27, "Invalid session");
  bool done = false, isEnd = true;
  // The list starts filled and isEnd starts true, the opposite of what is expected, so the checks
  // pass only if the callback overwrote both.
  std::optional<std::vector<QZOrder>> list = std::vector<QZOrder>{};
  service_->getMyOrders(Value(1), Value(), [&](std::optional<std::vector<QZOrder>> l, bool end) {
    done = true;
    list = std::move(l);
    isEnd = end;
  });
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_FALSE(list);
  EXPECT_FALSE(isEnd);
  // The null page size passed above leaves the key out of the request altogether.
  EXPECT_FALSE(gateway_.last(QZCMyOrderService::kMyOrdersAPI)->contains("pagesize"));
}

// A successful reply without orders gives a list that is present but empty, which callers can tell
// from the missing list of a failure.
TEST_F(MyOrderService, EmptyFullRecordListWhenOrderInfoIsAbsent) {
  gateway_.succeed(QZCMyOrderService::kMyOrdersAPI, {{"list_result", {{"is_end", false}}}});
  bool done = false;
  std::optional<std::vector<QZOrder>> list;
  service_->getMyOrders(Value(1), Value(20), [&](std::optional<std::vector<QZOrder>> l, bool) {
    done = true;
    list = std::move(l);
  });
  ASSERT_TRUE(waitFor([&] { return done; }));
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
}
