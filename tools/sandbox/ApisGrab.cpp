// The grab side: the task groups offered near a courier, grabbing a group and the courier's duty
// state. Every call names the courier it acts for; it must be the session's own.
#include "os/location/Location.h"
#include "tools/sandbox/Account.h"
#include "tools/sandbox/ApiTable.h"
#include "tools/sandbox/Orders.h"

namespace sandbox {

namespace {

// Groups farther than this from the position the app sends are not offered.
constexpr double kOfferRadiusMeters = 20000;

// Failure codes of the two grab calls. 2001 comes from grabOrder's AlreadyTaken; 2002 covers both
// a group that is not found and an order id that no group holds; 2003 is answered when the size
// the app names differs from the stored one. 2004 and 2005 come from orderTakingRefusal, so both
// ways of grabbing can answer them.
inline constexpr const char* kGroupTaken = "2001";
inline constexpr const char* kNoSuchGroup = "2002";
inline constexpr const char* kGroupChanged = "2003";
inline constexpr const char* kOffDuty = "2004";
inline constexpr const char* kFrozen = "2005";

// The courier a call names must be the one whose session it carries.
std::optional<ApiResult> refuseOtherCourier(const ApiCall& call, const char* key) {
  // An empty optional means the call may go on. It also guarantees that call.courier is set, so
  // callers dereference it without a check of their own; keep this the first step of each handler
  // that uses it.
  auto named = call.param(key);
  if (!named || named->empty()) return ApiResult::failure(kBadParameter, std::string("参数错误: ") + key);
  if (!call.courier || *named != call.courier->qzUserId) return ApiResult::failure(kNotYourProfile, "无权操作其他快递员的数据");
  return std::nullopt;
}

// The result is a reference, so the group must outlive it and must not be moved from while the
// tasks are still being read.
const os::Value& grabTasksOf(const os::Value& group) { return os::valueForKey(os::valueForKey(group, "task_list"), "task_dto"); }

// Answers all matching groups as one page: the page index is fixed at 1 and has_next at false, so
// total_count equals the number of groups sent.
ApiResult availableTaskList(const ApiCall& call) {
  if (auto refused = refuseOtherCourier(call, "receiver_id")) return *refused;
  auto lat = call.param("latitude"), lon = call.param("longitude");
  // Set only when both coordinates were sent. With one or none of them the distance check is
  // skipped and no open group is left out.
  std::optional<os::location::Coordinate> here;
  if (lat && lon) here = os::location::Coordinate{os::doubleValue(*lat), os::doubleValue(*lon)};
  os::Value groups = os::Value::array();
  for (auto& group : call.state.openOrders()) {
    const os::Value& tasks = grabTasksOf(group);
    // A group without tasks has no sender position to measure, so it is offered whatever the
    // distance. Otherwise the first task's sender stands for the whole group.
    if (here && !tasks.empty()) {
      os::location::Coordinate sender{os::doubleValue(os::valueForKey(tasks[0], "sender_latitude")),
                                      os::doubleValue(os::valueForKey(tasks[0], "sender_longitude"))};
      // The limit itself is still offered: a sender at exactly 20000 m stays in the list, one at
      // 20001 m is dropped.
      if (os::location::distanceBetween(*here, sender) > kOfferRadiusMeters) continue;
    }
    groups.push_back(std::move(group));
  }
  // Counted before the array is moved into the answer.
  long long count = static_cast<long long>(groups.size());
  return ApiResult::ok(os::Value{{"current_page_index", 1},
                                 {"has_next", false},
                                 {"total_count", count},
                                 {"task_group_list", {{"task_group_dispatch_record_dto", std::move(groups)}}}});
}

ApiResult applyTask(const ApiCall& call) {
  if (auto refused = refuseOtherCourier(call, "courier_id")) return *refused;
  std::string groupId = call.paramOr("task_group");
  if (groupId.empty()) return ApiResult::failure(kBadParameter, "参数错误: task_group");
  if (auto refused = orderTakingRefusal(call, *call.courier)) return *refused;

  // Held until the return, so the group whose size is compared is the same one that grabOrder then
  // takes.
  auto lock = call.state.lock();
  auto group = call.state.order(groupId);
  if (!group) return ApiResult::failure(kNoSuchGroup, "订单不存在或已取消");
  // Optional: a call without it skips the comparison. If the app saw 3 tasks and the group now
  // holds 2, the grab is refused with 2003 and nothing is taken.
  auto size = call.param("group_task_size");
  if (size && os::longLongValue(*size) != static_cast<long long>(grabTasksOf(*group).size())) {
    return ApiResult::failure(kGroupChanged, "订单信息已变化，请刷新后重试");
  }
  switch (call.state.grabOrder(groupId, call.courier->qzUserId)) {
    case GrabOutcome::Grabbed:
      return ApiResult::ok(os::Value{{"task_group_id", groupId}, {"courier_id", call.courier->qzUserId}});
    case GrabOutcome::AlreadyTaken:
      return ApiResult::failure(kGroupTaken, "手慢了，订单已被抢走");
    // Leaves the switch for the shared answer below, the same one a failed lookup gives.
    case GrabOutcome::NoSuchGroup:
      break;
  }
  return ApiResult::failure(kNoSuchGroup, "订单不存在或已取消");
}

}  // namespace

// The conditions both grab calls share, checked in order: company code, device record, duty,
// standing; the first that fails is the answer. applyOrder calls it with the state lock held,
// applyTask without it, so it has to work either way.
std::optional<ApiResult> orderTakingRefusal(const ApiCall& call, const Courier& courier) {
  if (call.paramOr("cp_code") != courier.cpCode) return ApiResult::failure(kBadParameter, "参数错误: cp_code");
  bool ok = false;
  os::Value device = os::parseJSON(call.paramOr("device_info"), &ok);
  // Only the shape is checked: device_info must parse as a JSON object, but its fields are not
  // read here.
  if (!ok || !device.is_object()) return ApiResult::failure(kBadParameter, "参数错误: device_info");
  if (!call.state.duty(courier.qzUserId).online) return ApiResult::failure(kOffDuty, "请先上班再抢单");
  // The app tells a frozen courier he cannot grab ("无法抢单"); the service holds him to it.
  if (standingFrozen(handleStatus(call.state, courier.qzUserId))) return ApiResult::failure(kFrozen, "账户已冻结，无法抢单");
  return std::nullopt;
}

namespace {

ApiResult onlineQuery(const ApiCall& call) {
  if (auto refused = refuseOtherCourier(call, "courier_id")) return *refused;
  DutyState duty = call.state.duty(call.courier->qzUserId);
  return ApiResult::ok(os::Value{{"online", duty.online}, {"auto_online", duty.autoOnline}});
}

ApiResult onlineUpdate(const ApiCall& call) {
  if (auto refused = refuseOtherCourier(call, "courier_id")) return *refused;
  std::string state = call.paramOr("online_state");
  if (state != "0" && state != "1") return ApiResult::failure(kBadParameter, "参数错误: online_state");
  // The duty record is read, changed and written back under one lock. Only online changes, so
  // autoOnline keeps its stored value. The new value is what orderTakingRefusal looks at on the
  // next grab.
  auto lock = call.state.lock();
  DutyState duty = call.state.duty(call.courier->qzUserId);
  duty.online = state == "1";
  call.state.setDuty(call.courier->qzUserId, duty);
  return ApiResult::ok(os::Value{{"online", duty.online}});
}

// An order of a group in the order record's form (the single-order list and its apply answer).
os::Value orderInfo(const os::Value& task, const std::string& status) {
  auto text = [&](const char* key) { return os::stringValue(os::valueForKey(task, key)); };
  return os::Value{{"order_id", text("order_id")},
                   {"status", status},
                   {"sender_id", text("sender_user_id")},
                   {"sender_name", text("sender_user_name")},
                   {"sender",
                    {{"name", text("sender_user_name")},
                     {"address", text("sender_address")},
                     {"prov_name", text("sender_province")},
                     {"latitude", text("sender_latitude")},
                     {"longitude", text("sender_longitude")}}},
                   {"source_address", text("sender_address")},
                   {"receiver_address", text("receiver_address")},
                   {"receive_area", text("receiver_province")},
                   {"package_type", text("package_type")},
                   {"order_source_name", text("order_source_desc")},
                   {"time_type_tag_desc", text("time_type_tag_desc")},
                   {"added_price", os::doubleValue(os::valueForKey(task, "added_price"))},
                   {"reward", 1.0}};
}

// Flattens the open groups into single orders: groups of 2 and 3 tasks give 5 entries. Unlike
// availableTaskList it reads no courier id and no position.
ApiResult availableOrderList(const ApiCall& call) {
  os::Value orders = os::Value::array();
  for (const auto& group : call.state.openOrders()) {
    for (const auto& task : grabTasksOf(group)) orders.push_back(orderInfo(task, "10"));
  }
  return ApiResult::ok(os::Value{{"list_result", {{"list", {{"order_info", std::move(orders)}}}}}});
}

// "user_id" carries the sender here (it replaces the session's user id), so the courier is named by
// "courier_session" and must own the request's session.
ApiResult applyOrder(const ApiCall& call) {
  std::string courier = call.paramOr("courier_session");
  if (courier.empty() || !call.sessionOf(courier)) {
    return ApiResult::failure(kNotYourProfile, "无权操作其他快递员的数据");
  }
  std::string orderId = call.paramOr("order_id");
  if (orderId.empty()) return ApiResult::failure(kBadParameter, "参数错误: order_id");
  // Taken before the courier is looked up and kept through the grab, so the checks and the taking
  // see the same state.
  auto lock = call.state.lock();
  auto taker = call.state.courierByUserId(courier);
  if (!taker) return ApiResult::failure(kNotYourProfile, "无权操作其他快递员的数据");
  if (auto refused = orderTakingRefusal(call, *taker)) return *refused;
  // Searches orders() rather than openOrders() and leaves it to grabOrder to decide whether the
  // group can still be taken.
  for (const auto& group : call.state.orders()) {
    for (const auto& task : grabTasksOf(group)) {
      if (os::stringValue(os::valueForKey(task, "order_id")) != orderId) continue;
      // The sender named in the call must be the one stored with the order; a mismatch ends the
      // call before anything is grabbed.
      if (call.paramOr("user_id") != os::stringValue(os::valueForKey(task, "sender_user_id"))) {
        return ApiResult::failure(kBadParameter, "参数错误: user_id");
      }
      // The sandbox keeps whole groups: applying for an order takes its group.
      switch (call.state.grabOrder(group.value("task_group_id", ""), courier)) {
        case GrabOutcome::Grabbed:
          return ApiResult::ok(os::Value{{"order_info", orderInfo(task, "20")}});
        case GrabOutcome::AlreadyTaken:
          return ApiResult::failure(kGroupTaken, "手慢了，订单已被抢走");
        case GrabOutcome::NoSuchGroup:
          // Leaves only the switch: the search goes on with the next task, and 2002 is answered if
          // nothing else matches.
          break;
      }
    }
  }
  return ApiResult::failure(kNoSuchGroup, "订单不存在或已取消");
}

}  // namespace

void addGrabApis(ApiTable& table) {
  table.add({"vendrel.pobble.graborder.getavailableorderlist", Access::Courier, availableOrderList});
  // Registered as Open because applyOrder finds its courier itself through "courier_session"; it
  // must therefore not rely on call.courier. Both calls that take a group carry Replay::Refused
  // and Takes::Order, and a further grab call needs the same.
  table.add({"vendrel.pobble.graborder.applyorder", Access::Open, applyOrder, Replay::Refused, Grants::Nothing, Takes::Order});
  table.add({"vendrel.pobble.graborder.getavailabletasklist", Access::Courier, availableTaskList});
  table.add({"vendrel.pobble.graborder.applytask", Access::Courier, applyTask, Replay::Refused, Grants::Nothing, Takes::Order});
  table.add({"vendrel.pobble.courier.online.query", Access::Courier, onlineQuery});
  table.add({"vendrel.pobble.courier.online.update", Access::Courier, onlineUpdate});
}

}  // namespace sandbox
