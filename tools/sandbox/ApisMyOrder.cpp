// The courier's own orders: the groups he grabbed, grouped with paging by start id and as whole order
// records, and the phone numbers behind the waybill numbers of his orders.
#include <algorithm>
#include <map>

#include "os/foundation/DateFormatter.h"
#include "tools/sandbox/ApiTable.h"
#include "tools/sandbox/OrderLife.h"

namespace sandbox {

namespace {

std::string myOrderShanghaiTime(long long millis) {
  static const os::DateFormatter formatter("yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", os::kPOSIXLocale);
  return formatter.stringFromDate(os::Date(static_cast<double>(millis) / 1000.0));
}

// Statuses as the my-orders list shows them: status code, status text, handled or not.
struct ListStatus {
  long long code;
  const char* desc;
  bool handled;
};
ListStatus listStatusOf(long long status) {
  switch (status) {
    case 30:
      return {5, "待回单", false};
    case 40:
      return {3, "已完成", true};
    case -1:
      return {4, "已取消", true};
    default:
      return {2, "待取件", false};
  }
}

// The orders' own statuses: each order as its life has it, and an order not acted on since the grab
// where its group's record stands. A group's status (its least advanced order's) only says whether the
// group is still pending; every row carries its own order's.
class OrderStatuses {
 public:
  OrderStatuses(SandboxState& state, const std::string& courierId) : known_(orderStatusesHeldBy(state, courierId)) {}
  std::int64_t of(const os::Value& task, const GrabbedGroup& g) const {
    auto it = known_.find(os::stringValue(os::valueForKey(task, "order_id")));
    return it == known_.end() ? g.status : it->second;
  }

 private:
  std::map<std::string, std::int64_t> known_;
};

// One row of a grabbed group in the my-orders list's record form, with its own order's status.
os::Value myOrderRow(const os::Value& task, const GrabbedGroup& g, std::int64_t orderStatus) {
  auto status = listStatusOf(orderStatus);
  long long deadline = os::longLongValue(os::valueForKey(task, "carryout_end_time"));
  os::Value row = {{"order_id", os::valueForKey(task, "order_id")},
                   {"order_code", os::valueForKey(task, "order_id")},
                   {"task_id", os::valueForKey(task, "task_id")},
                   {"status", orderStatus},
                   {"status_code", status.code},
                   {"status_desc", status.desc},
                   {"expect_got_date_long", deadline},
                   {"expect_got_date", myOrderShanghaiTime(deadline)},
                   {"grasp_date", myOrderShanghaiTime(g.grabbed)},
                   {"end_time", myOrderShanghaiTime(deadline)},
                   {"expire", deadline < nowMillis()},
                   {"task_label_id", 0},
                   {"validate_status_int", status.code == 4 ? 0 : 2},
                   {"validate_status_desc", status.code == 4 ? "无效订单" : "有效订单"},
                   {"sender_address", os::valueForKey(task, "sender_address")},
                   {"sender_name", os::valueForKey(task, "sender_user_name")}};
  for (const char* key : {"booking_type", "taking_immediately_desc", "reservation_start_time", "reservation_end_time",
                          "carryout_start_time", "carryout_end_time", "timeout_warning_interval", "time_type_desc",
                          "time_type_tag_desc"}) {
    row[key] = os::valueForKey(task, key);
  }
  return row;
}

const os::Value& myOrderTasksOf(const os::Value& group) {
  static const os::Value none = os::Value::array();
  const os::Value& tasks = os::valueForKey(os::valueForKey(group, "task_list"), "task_dto");
  return tasks.is_array() ? tasks : none;
}

os::Value myGroup(const GrabbedGroup& g, const OrderStatuses& statuses) {
  os::Value rows = os::Value::array();
  for (const auto& task : myOrderTasksOf(g.record)) rows.push_back(myOrderRow(task, g, statuses.of(task, g)));
  const os::Value& first = rows.empty() ? os::Value::object() : myOrderTasksOf(g.record)[0];
  return {{"group_addr", os::valueForKey(first, "sender_address")},
          {"group_sender_name", os::valueForKey(first, "sender_user_name")},
          {"task_list", {{"task_dto", rows}}}};
}

long long pageNumber(const ApiCall& call, const char* key, long long fallback, long long low, long long high) {
  auto v = call.param(key);
  long long n = v ? os::longLongValue(*v) : fallback;
  return std::clamp(n, low, high);
}

// Pending groups (any order to pick up or its waybill due) first, then handled ones, the latest grab
// first in each; a page is `pagesize` groups from the start id (1 = the first group), and the next start
// id follows it.
ApiResult myGroupOrders(const ApiCall& call) {
  long long start = pageNumber(call, "pageindex", 1, 1, 1LL << 40);
  long long size = pageNumber(call, "pagesize", 10, 1, 50);
  std::vector<GrabbedGroup> pending, handled;
  for (auto& g : call.state.groupsGrabbedBy(call.courier->qzUserId)) {
    (listStatusOf(g.status).handled ? handled : pending).push_back(std::move(g));
  }
  OrderStatuses statuses(call.state, call.courier->qzUserId);
  long long total = static_cast<long long>(pending.size() + handled.size());
  os::Value pendingOut = os::Value::array(), handledOut = os::Value::array();
  long long end = std::min(total, start - 1 + size);
  for (long long i = start - 1; i < end; ++i) {
    auto p = static_cast<size_t>(i);
    if (p < pending.size()) pendingOut.push_back(myGroup(pending[p], statuses));
    else handledOut.push_back(myGroup(handled[p - pending.size()], statuses));
  }
  bool isEnd = end >= total;
  return ApiResult::ok(os::Value{{"is_end", isEnd},
                                 {"next_start_id", isEnd ? 0 : end + 1},
                                 {"un_complete_task_group_list", {{"task_group_dto", pendingOut}}},
                                 {"complete_task_list", {{"task_group_dto", handledOut}}}});
}

// Whole order records, `pagesize` orders a page, pages counted from 1.
ApiResult myOrders(const ApiCall& call) {
  long long page = pageNumber(call, "pageindex", 1, 1, 1LL << 30);
  long long size = pageNumber(call, "pagesize", 20, 1, 100);
  os::Value all = os::Value::array();
  OrderStatuses statuses(call.state, call.courier->qzUserId);
  for (const auto& g : call.state.groupsGrabbedBy(call.courier->qzUserId)) {
    for (const auto& task : myOrderTasksOf(g.record)) {
      std::int64_t status = statuses.of(task, g);
      bool finished = status == 40 || status == -1;
      auto parties = call.state.orderParties(os::stringValue(os::valueForKey(task, "order_id"))).value_or(OrderParties{});
      all.push_back({{"order_id", os::valueForKey(task, "order_id")},
                     {"order_type", 1},
                     {"order_status", status},
                     {"order_status_desc", listStatusOf(status).desc},
                     {"has_finished", finished},
                     {"create_time", myOrderShanghaiTime(g.grabbed)},
                     {"apply_order_time", myOrderShanghaiTime(g.grabbed)},
                     {"source_address", os::valueForKey(task, "sender_address")},
                     {"receiver_address", os::valueForKey(task, "receiver_address")},
                     {"package_type", os::valueForKey(task, "package_type")},
                     {"validate_status_code", status == -1 ? "0" : "1"},
                     {"validate_status_desc", status == -1 ? "无效订单" : "判定中"},
                     {"package_mail_no", parties.mailNo},
                     {"sender", {{"name", os::valueForKey(task, "sender_user_name")},
                                 {"phone", parties.senderMobile},
                                 {"address", os::valueForKey(task, "sender_address")},
                                 {"latitude", os::valueForKey(task, "sender_latitude")},
                                 {"longitude", os::valueForKey(task, "sender_longitude")}}},
                     {"receiver", {{"phone", parties.receiverMobile},
                                   {"prov_name", os::valueForKey(task, "receiver_province")},
                                   {"address", os::valueForKey(task, "receiver_address")}}}});
    }
  }
  long long from = (page - 1) * size;
  os::Value list = os::Value::array();
  for (long long i = from; i < std::min<long long>(from + size, static_cast<long long>(all.size())); ++i) {
    list.push_back(all[static_cast<size_t>(i)]);
  }
  bool isEnd = from + size >= static_cast<long long>(all.size());
  return ApiResult::ok(os::Value{{"list_result", {{"is_end", isEnd}, {"list", {{"order_info", list}}}}}});
}

constexpr const char* kNotYourWaybill = "2101";
constexpr std::size_t kMostWaybillsAsked = 50;

// The sender's and receiver's phone numbers behind each asked waybill number, as JSON text under
// "mobile_map": {"<waybill>": {"sender_mobile", "receiver_mobile"}}. Only the courier who holds the
// order may see them: one number that is unknown or of another courier's order refuses the whole
// request, with the same answer either way so nobody learns which numbers exist.
ApiResult mobilesOfWaybills(const ApiCall& call) {
  auto list = call.param("mailno_list");
  if (!list) return ApiResult::failure(kBadParameter, "参数错误: mailno_list");
  std::vector<std::string> numbers;
  if (!list->empty()) {
    std::size_t at = 0;
    while (true) {
      auto comma = list->find(',', at);
      numbers.push_back(list->substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  }
  if (numbers.size() > kMostWaybillsAsked) return ApiResult::failure(kBadParameter, "参数错误: mailno_list");
  os::Value map = os::Value::object();
  for (const auto& number : numbers) {
    if (number.empty()) return ApiResult::failure(kBadParameter, "参数错误: mailno_list");
    auto parties = call.state.orderPartiesByWaybill(number);
    if (!parties || call.state.grabbingCourier(parties->taskGroupId) != call.courier->qzUserId) {
      return ApiResult::failure(kNotYourWaybill, "运单号不存在或不属于当前快递员");
    }
    map[number] = {{"sender_mobile", parties->senderMobile}, {"receiver_mobile", parties->receiverMobile}};
  }
  return ApiResult::ok(os::Value{{"mobile_map", os::jsonText(map)}});
}

}  // namespace

void addMyOrderApis(ApiTable& table) {
  table.add({"vendrel.pobble.graborder.querymygrouporders", Access::Courier, myGroupOrders});
  table.add({"vendrel.pobble.graborder.querymyorders", Access::Courier, myOrders});
  table.add({"vendrel.ordercenter.dispatch.mobiles.get", Access::Courier, mobilesOfWaybills});
}

}  // namespace sandbox
