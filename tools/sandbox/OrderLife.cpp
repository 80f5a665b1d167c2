/*
 * Keeps the life of a sandbox order after it was assigned: status, pickup code, prices, payment,
 * calls and a history of events. orderLife joins the order's parties, its group's task and its own
 * row into one OrderLife; callers change that copy and hand it to saveOrderLife, which also
 * refreshes the group's status. applyOrderChange runs this path for a change from the server side
 * and reports which push messages it calls for. The wire builders then turn an OrderLife into the
 * replies a device reads. Database work happens under the state's lock, which has to be re-entrant
 * because these functions call one another while holding it.
 */
#include "tools/sandbox/OrderLife.h"

#include <algorithm>
#include <cstdio>

#include "os/foundation/DateFormatter.h"
#include "os/security/Random.h"
#include "tools/sandbox/Gateway.h"

namespace sandbox {

namespace {

using os::storage::Statement;

// Because of IF NOT EXISTS, an existing database keeps its old tables: a column added here does
// not reach them without a separate ALTER TABLE. The defaults matter too, as orderLife inserts
// only four columns and takes the rest, such as the price of 12, from here.
constexpr os::storage::SQL kOrderLifeSchema = R"SQL(
CREATE TABLE IF NOT EXISTS order_life (
  order_id TEXT PRIMARY KEY, status INTEGER NOT NULL, pickup_code TEXT NOT NULL, privacy_number TEXT NOT NULL,
  taken INTEGER NOT NULL DEFAULT 0, finished INTEGER NOT NULL DEFAULT 0, pay_state INTEGER NOT NULL DEFAULT 0,
  real_price REAL NOT NULL DEFAULT 12, cp_code TEXT NOT NULL DEFAULT '', cancel_reason TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS order_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT, order_id TEXT NOT NULL, at INTEGER NOT NULL, status INTEGER NOT NULL,
  what TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS order_calls (
  id INTEGER PRIMARY KEY AUTOINCREMENT, order_id TEXT NOT NULL, courier_id TEXT NOT NULL, number TEXT NOT NULL,
  at INTEGER NOT NULL);
)SQL";

// Run at the start of the functions that use these tables, so that any of them may be the first
// one called on a fresh database.
void ensureTables(SandboxState& state) { state.database().exec(kOrderLifeSchema); }

// The zone and locale are fixed, so the text does not depend on the host's settings. The formatter
// is built once, on the first call.
std::string shanghaiTime(long long millis) {
  static const os::DateFormatter formatter("yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", os::kPOSIXLocale);
  return formatter.stringFromDate(os::Date(static_cast<double>(millis) / 1000.0));
}

// Zero-padded to six digits, so a draw of 42 becomes "000042"; the code has to stay text, since a
// number would lose the leading zeros.
std::string newPickupCode() {
  auto n = os::security::randomUniform(1000000);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06u", n ? *n : 246810u);
  return buf;
}

// Derived from the order id alone, so the same order gets the same number again: id "123456789012"
// leaves 56789012 after the modulo and gives "17056789012". Ids that share their last eight digits
// share the number.
std::string privacyNumberOf(const std::string& orderId) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "170%08lld", os::longLongValue(std::string_view(orderId)) % 100000000);
  return buf;
}

// A missing or non-array list becomes a shared empty array, so callers can loop without a check.
// The result may refer into the group, which must therefore outlive it.
const os::Value& tasksOf(const os::Value& group) {
  static const os::Value none = os::Value::array();
  const os::Value& tasks = os::valueForKey(os::valueForKey(group, "task_list"), "task_dto");
  return tasks.is_array() ? tasks : none;
}

std::string taskText(const os::Value& task, const char* key) { return os::stringValue(os::valueForKey(task, key)); }

// The group's status follows its least advanced order: any to pick up, else any waybill due, else any
// done, else cancelled.
std::int64_t groupStatus(SandboxState& state, const std::string& groupId) {
  // The LEFT JOIN keeps orders that have no order_life row yet; they count as 20, the status
  // orderLife will give them when it creates the row.
  auto s = state.database().prepare(
      "SELECT COALESCE(l.status, 20) FROM order_parties p LEFT JOIN order_life l ON l.order_id = p.order_id "
      "WHERE p.task_group_id = ?");
  std::vector<std::int64_t> statuses;
  if (s && s->bind(1, groupId)) {
    while (s->step() == Statement::Result::Row) statuses.push_back(s->int64(0));
  }
  // Tried from least to most advanced: orders at 30, 40 and -1 give 30, while 40 and -1 give 40.
  for (std::int64_t st : {20, 30, 40}) {
    if (std::find(statuses.begin(), statuses.end(), st) != statuses.end()) return st;
  }
  // Reached with rows only when none is at 20, 30 or 40, so the group counts as cancelled. A group
  // with no rows, or a failed query, counts as 20.
  return statuses.empty() ? 20 : -1;
}

}  // namespace

// Any status other than 30, 40 and -1 gets the text for 20.
std::string orderStatusDesc(std::int64_t status) {
  switch (status) {
    case 30:
      return "待回单";
    case 40:
      return "已完成";
    case -1:
      return "已取消";
    default:
      return "待取件";
  }
}

const std::vector<std::string>& cancelReasons() {
  static const std::vector<std::string> reasons = {"寄件人联系不上", "寄件人要求取消", "物品不符合寄件要求",
                                                   "寄件人地址有误"};
  return reasons;
}

// Reading has a side effect: the first call for a known order inserts its row with status 20, a
// pickup code and a privacy number. Gives nullopt when the order's parties or group are unknown,
// or when the row can be neither read nor created.
std::optional<OrderLife> orderLife(SandboxState& state, const std::string& orderId) {
  auto lock = state.lock();
  ensureTables(state);
  auto parties = state.orderParties(orderId);
  if (!parties) return std::nullopt;
  auto group = state.order(parties->taskGroupId);
  if (!group) return std::nullopt;
  OrderLife life;
  life.orderId = orderId;
  life.taskGroupId = parties->taskGroupId;
  life.senderMobile = parties->senderMobile;
  life.receiverMobile = parties->receiverMobile;
  life.mailNo = parties->mailNo;
  // The group's document holds the tasks of all its orders, so the one with this order id is
  // picked out; without a match the task keeps its default value.
  for (const auto& task : tasksOf(*group)) {
    if (taskText(task, "order_id") == orderId) life.task = task;
  }
  // The courier belongs to the group, not to the single order. A NULL courier becomes an empty
  // string, and a failed lookup leaves the defaults without failing the call.
  if (auto g = state.database().prepare("SELECT courier_id, grabbed FROM orders WHERE task_group_id = ?");
      g && g->bind(1, life.taskGroupId) && g->step() == Statement::Result::Row) {
    life.courierId = g->optionalText(0).value_or("");
    life.grabbed = g->int64(1);
  }
  // Used twice, before and after the insert, so a new order's fields come from the stored row,
  // schema defaults included, and not from a second set of defaults here.
  auto read = [&]() -> bool {
    auto s = state.database().prepare(
        "SELECT status, pickup_code, privacy_number, taken, finished, pay_state, real_price, cp_code, cancel_reason "
        "FROM order_life WHERE order_id = ?");
    if (!s || !s->bind(1, orderId) || s->step() != Statement::Result::Row) return false;
    life.status = s->int64(0);
    life.pickupCode = s->text(1);
    life.privacyNumber = s->text(2);
    life.taken = s->int64(3);
    life.finished = s->int64(4);
    life.payState = s->int64(5);
    life.realPrice = s->float64(6);
    life.cpCode = s->text(7);
    life.cancelReason = s->text(8);
    // The company's name is looked up on each read and not stored with the order. It stays empty
    // for an unknown code, and orderInfoWire then shows the code itself.
    if (auto company = life.cpCode.empty() ? std::nullopt : state.company(life.cpCode)) life.cpName = company->name;
    return true;
  };
  if (read()) return life;
  auto insert = state.database().prepare(
      "INSERT INTO order_life (order_id, status, pickup_code, privacy_number) VALUES (?, 20, ?, ?)");
  // The setting "pickup.code" gives every new order that code (step scripts and demonstrations type it).
  std::string code = state.setting("pickup.code").value_or("");
  // Later changes of the "pickup.code" setting do not touch this row; only renewPickupCode
  // replaces the code.
  if (insert && insert->bind(1, orderId) && insert->bind(2, code.empty() ? newPickupCode() : code) &&
      insert->bind(3, privacyNumberOf(orderId))) {
    insert->execute();
  }
  if (!read()) return std::nullopt;
  return life;
}

// Expects a life obtained from orderLife, since the UPDATE below creates no row. The pickup code
// and privacy number are not written, so changing them in the struct has no effect here.
bool saveOrderLife(SandboxState& state, const OrderLife& life) {
  auto lock = state.lock();
  ensureTables(state);
  // The waybill number lives with the order's parties, not in order_life. It is written only when
  // it differs, and an empty one means "leave it alone", so this path cannot clear a stored
  // number. A refused number stops the save before the order's row is touched.
  if (!life.mailNo.empty()) {
    auto current = state.orderParties(life.orderId);
    if (current && current->mailNo != life.mailNo && !state.setWaybillNumber(life.orderId, life.mailNo)) return false;
  }
  auto s = state.database().prepare(
      "UPDATE order_life SET status = ?, taken = ?, finished = ?, pay_state = ?, real_price = ?, cp_code = ?, "
      "cancel_reason = ? WHERE order_id = ?");
  if (!s || !s->bind(1, life.status) || !s->bind(2, life.taken) || !s->bind(3, life.finished) ||
      !s->bind(4, life.payState) || !s->bind(5, life.realPrice) || !s->bind(6, life.cpCode) ||
      !s->bind(7, life.cancelReason) || !s->bind(8, life.orderId) || !s->execute()) {
    return false;
  }
  // Must follow the update above, because groupStatus reads this order's new status back from
  // order_life.
  auto g = state.database().prepare("UPDATE orders SET status = ? WHERE task_group_id = ?");
  return g && g->bind(1, groupStatus(state, life.taskGroupId)) && g->bind(2, life.taskGroupId) && g->execute();
}

// The inner join on order_life leaves out orders whose row orderLife has not created yet, so an
// order missing from the map is not proof that the courier doesn't hold it.
std::map<std::string, std::int64_t> orderStatusesHeldBy(SandboxState& state, const std::string& courierId) {
  auto lock = state.lock();
  ensureTables(state);
  std::map<std::string, std::int64_t> statuses;
  auto s = state.database().prepare(
      "SELECT l.order_id, l.status FROM order_life l JOIN order_parties p ON p.order_id = l.order_id "
      "JOIN orders o ON o.task_group_id = p.task_group_id WHERE o.courier_id = ?");
  if (s && s->bind(1, courierId)) {
    while (s->step() == Statement::Result::Row) statuses[s->text(0)] = s->int64(1);
  }
  return statuses;
}

// Returns the new event's id, or 0 when nothing was stored.
std::int64_t addOrderEvent(SandboxState& state, const std::string& orderId, std::int64_t status,
                           const std::string& what) {
  auto lock = state.lock();
  ensureTables(state);
  auto s = state.database().prepare("INSERT INTO order_events (order_id, at, status, what) VALUES (?, ?, ?, ?)");
  if (s && s->bind(1, orderId) && s->bind(2, nowMillis()) && s->bind(3, status) && s->bind(4, what) && s->execute()) {
    // Read while the insert's lock is still held, so another insert made under the lock cannot
    // change the value in between.
    return state.database().lastInsertRowId();
  }
  return 0;
}

// Order "123" with event 45 gives "123-45". Event ids are not reused, so two events of one order
// give different push ids.
std::string orderPushDataId(const std::string& orderId, std::int64_t eventId) {
  return orderId + "-" + std::to_string(eventId);
}

// Counts the wrong codes since the last renewal: wrong entries with ids 5 and 6, a renewal with id
// 7 and a wrong one with id 9 give 1. Without a renewal COALESCE yields 0 and all of them count.
// This relies on event ids rising with time.
std::int64_t wrongPickupCodes(SandboxState& state, const std::string& orderId) {
  auto lock = state.lock();
  ensureTables(state);
  auto s = state.database().prepare(
      "SELECT COUNT(*) FROM order_events WHERE order_id = ?1 AND what = ?2 AND id > "
      "COALESCE((SELECT MAX(id) FROM order_events WHERE order_id = ?1 AND what = ?3), 0)");
  if (s && s->bind(1, orderId) && s->bind(2, std::string(kWrongPickupCodeEvent)) &&
      s->bind(3, std::string(kPickupCodeRenewedEvent)) && s->step() == Statement::Result::Row) {
    return s->int64(0);
  }
  return 0;
}

// Calling orderLife first also creates the row if needed, so the UPDATE has something to change.
// With "pickup.code" set, the renewed code is that same fixed value.
std::optional<std::string> renewPickupCode(SandboxState& state, const std::string& orderId) {
  auto lock = state.lock();
  auto life = orderLife(state, orderId);
  if (!life) return std::nullopt;
  std::string code = state.setting("pickup.code").value_or("");
  if (code.empty()) code = newPickupCode();
  auto s = state.database().prepare("UPDATE order_life SET pickup_code = ? WHERE order_id = ?");
  if (!s || !s->bind(1, code) || !s->bind(2, orderId) || !s->execute()) return std::nullopt;
  // This event is what restarts the count in wrongPickupCodes; without it, wrong tries against the
  // old code would count against the new one.
  addOrderEvent(state, orderId, life->status, kPickupCodeRenewedEvent);
  return code;
}

std::vector<OrderEvent> orderHistory(SandboxState& state, const std::string& orderId) {
  auto lock = state.lock();
  ensureTables(state);
  std::vector<OrderEvent> out;
  // Ordered by id and not by time, so events stored within the same millisecond keep their order.
  auto s = state.database().prepare("SELECT at, status, what FROM order_events WHERE order_id = ? ORDER BY id");
  if (s && s->bind(1, orderId)) {
    while (s->step() == Statement::Result::Row) out.push_back({s->int64(0), s->int64(1), s->text(2)});
  }
  return out;
}

// Reports nothing back: a call that cannot be stored simply doesn't show up in callCount.
void recordCall(SandboxState& state, const std::string& orderId, const std::string& courierId,
                const std::string& number) {
  auto lock = state.lock();
  ensureTables(state);
  auto s = state.database().prepare("INSERT INTO order_calls (order_id, courier_id, number, at) VALUES (?, ?, ?, ?)");
  if (s && s->bind(1, orderId) && s->bind(2, courierId) && s->bind(3, number) && s->bind(4, nowMillis())) s->execute();
}

std::int64_t callCount(SandboxState& state, const std::string& orderId) {
  auto lock = state.lock();
  ensureTables(state);
  auto s = state.database().prepare("SELECT COUNT(*) FROM order_calls WHERE order_id = ?");
  if (s && s->bind(1, orderId) && s->step() == Statement::Result::Row) return s->int64(0);
  return 0;
}

// Finding the session's row is not enough; sessionValid must also accept it for the courier named
// in that row. An empty id is turned away before any query.
std::optional<std::string> sessionCourier(SandboxState& state, const std::string& sessionId) {
  if (sessionId.empty()) return std::nullopt;
  auto lock = state.lock();
  auto s = state.database().prepare("SELECT qz_user_id FROM sessions WHERE session_id = ?");
  if (!s || !s->bind(1, sessionId) || s->step() != Statement::Result::Row) return std::nullopt;
  std::string courier = s->text(0);
  if (!state.sessionValid(sessionId, courier)) return std::nullopt;
  return courier;
}

os::Value orderInfoWire(const OrderLife& life) {
  const os::Value& t = life.task;
  double added = os::doubleValue(os::valueForKey(t, "added_price"));
  std::string area = "西湖区";
  os::Value info = {
      {"order_id", life.orderId},
      {"order_type", 1},
      {"order_status", life.status},
      {"order_status_desc", orderStatusDesc(life.status)},
      {"has_finished", life.status == 40 || life.status == -1},
      {"create_time", shanghaiTime(life.grabbed)},
      {"apply_order_time", shanghaiTime(life.grabbed)},
      {"sender_id", taskText(t, "sender_user_id")},
      {"sender_name", taskText(t, "sender_user_name")},
      {"sender",
       {{"name", taskText(t, "sender_user_name")},
        {"phone", life.senderMobile},
        {"korvcom_tiny_phone_no", life.privacyNumber},
        {"tiny_phone_no_valid", life.status == 20 || life.status == 30},
        {"prov_name", taskText(t, "sender_province")},
        {"city_name", "杭州市"},
        {"area_name", area},
        {"address", taskText(t, "sender_address")},
        {"latitude", taskText(t, "sender_latitude")},
        {"longitude", taskText(t, "sender_longitude")}}},
      {"receiver",
       {{"phone", life.receiverMobile},
        {"prov_name", taskText(t, "receiver_province")},
        {"city_name", ""},
        {"area_name", ""},
        {"address", taskText(t, "receiver_address")}}},
      {"source_address", taskText(t, "sender_address")},
      {"receiver_address", taskText(t, "receiver_address")},
      {"receive_area", taskText(t, "receiver_province")},
      {"package_type", taskText(t, "package_type")},
      {"order_source_name", taskText(t, "order_source_desc")},
      {"source_tag", "寄件费参考"},
      {"view_start_weight", true},
      {"start_weight", 1.0},
      {"start_price", life.realPrice},
      {"continued_heavy", 1.0},
      {"continued_heavy_price", 2.0},
      {"real_price", life.realPrice},
      {"added_price", added},
      {"pay_state", life.payState},
      {"courier_can_cancel", life.status == 20},
      {"reward", 1.0}};
  // Copied with their JSON types unchanged, unlike the fields above that taskText turns into
  // strings.
  for (const char* key : {"booking_type", "taking_immediately_desc", "carryout_start_time", "carryout_end_time",
                          "timeout_warning_interval", "time_type_desc", "time_type_tag_desc"}) {
    info[key] = os::valueForKey(t, key);
  }
  if (life.taken) info["take_package_time"] = shanghaiTime(life.taken);
  // The status is checked as well because finished keeps its time when an order is moved back from
  // 40 to an earlier status.
  if (life.finished && life.status == 40) info["submit_mailno_time"] = shanghaiTime(life.finished);
  if (!life.mailNo.empty()) info["package_mail_no"] = life.mailNo;
  if (!life.cpCode.empty()) info["package_cp_name"] = life.cpName.empty() ? life.cpCode : life.cpName;
  return info;
}

// The key under which waybillDataWire looks up the JSON of the order's issued waybill; code that
// stores one has to use the same key.
std::string waybillSettingKey(const std::string& orderId) { return "waybill." + orderId; }

os::Value waybillDataWire(SandboxState& state, const OrderLife& life) {
  const os::Value& t = life.task;
  // The electronic waybill issued for the order, when there is one, is the record: a reprint from the
  // order's detail prints exactly the label the waybill page printed.
  os::Value issued;
  if (auto stored = state.setting(waybillSettingKey(life.orderId))) {
    bool ok = false;
    issued = os::parseJSON(*stored, &ok);
    // A stored value that isn't a JSON object is treated as a waybill without fields, so the label
    // is built from the order instead.
    if (!ok || !issued.is_object()) issued = os::Value::object();
  }
  // Decides field by field: an issued waybill that lacks only "cp_code" still supplies its other
  // codes.
  auto issuedOr = [&](const char* key, const std::string& fallback) {
    std::string value = taskText(issued, key);
    return value.empty() ? fallback : value;
  };
  // Takes the last four characters, or the whole number when it is shorter; the size check keeps
  // substr's start from wrapping below zero. A number ending in 1234 gives the name "收件人1234".
  std::string receiverTail = life.receiverMobile.substr(life.receiverMobile.size() >= 4 ? life.receiverMobile.size() - 4 : 0);
  std::string port = state.setting("port.gateway").value_or("443");
  // Without an issued code, the first code is "571-" and the last three characters of the order
  // id, so order "123456" gives "571-456".
  return {{"first_code", issuedOr("first_code", "571-" + life.orderId.substr(life.orderId.size() > 3 ? life.orderId.size() - 3 : 0))},
          {"waybill_code", issuedOr("waybill_code", life.mailNo)},
          {"cp_code", issuedOr("cp_code", life.cpCode)},
          {"pobble_app_download_url", "https://localhost:" + port + kAppDownloadPath},
          {"shipping_user",
           {{"name", taskText(t, "sender_user_name")}, {"phone", life.senderMobile}, {"area_name", taskText(t, "sender_province")},
            {"address_detail", taskText(t, "sender_address")}}},
          {"consignee_user",
           {{"name", "收件人" + receiverTail}, {"phone", life.receiverMobile}, {"area_name", taskText(t, "receiver_province")},
            {"address_detail", taskText(t, "receiver_address")}}}};
}

// Types 17, 18 and 19 are the ones applyOrderChange asks for: cancellation, payment and any other
// status change. Another type gives a default-constructed value. In type 18 the price goes out as
// text with six decimals, 12 as "12.000000".
os::Value orderPush(int messageType, const OrderLife& life) {
  switch (messageType) {
    case 17:
      return {{"messageType", 17}, {"order_id", life.orderId}, {"cancel_reason", life.cancelReason}};
    case 18:
      return {{"messageType", 18},
              {"task_info",
               {{"order_id", life.orderId},
                {"real_price", std::to_string(life.realPrice)},
                {"added_price", taskText(life.task, "added_price")},
                {"pay_state", life.payState}}}};
    case 19:
      return {{"messageType", 19}, {"order_id", life.orderId}, {"order_status", life.status}};
    default:
      return os::Value();
  }
}

// The output pointers may be null. Types in pushes are added before the save and ids in pushIds
// after it, both status first and payment second, so entries pair up by position only when the
// call returns true.
bool applyOrderChange(SandboxState& state, const std::string& orderId, const OrderChange& change,
                      std::vector<int>* pushes, OrderLife* after, std::string* error,
                      std::vector<std::string>* pushIds) {
  auto lock = state.lock();
  auto life = orderLife(state, orderId);
  if (!life) {
    if (error) *error = "no order " + orderId;
    return false;
  }
  // Any of the four statuses may follow any other, including a step backwards; only the value is
  // checked.
  if (change.status) {
    std::int64_t s = *change.status;
    if (s != 20 && s != 30 && s != 40 && s != -1) {
      if (error) *error = "status must be 20, 30, 40 or -1";
      return false;
    }
    life->status = s;
    // The times are set once, so repeating a status keeps the first time. Going straight from 20
    // to 40 sets only the finish time and leaves taken at 0.
    if (s == 30 && !life->taken) life->taken = nowMillis();
    if (s == 40 && !life->finished) life->finished = nowMillis();
    // A reason already stored is kept; the fallback is one of the entries of cancelReasons().
    if (s == -1 && life->cancelReason.empty()) life->cancelReason = "寄件人要求取消";
    if (pushes) pushes->push_back(s == -1 ? 17 : 19);
  }
  // A change of price alone is saved without a push or a history event.
  if (change.realPrice) life->realPrice = *change.realPrice;
  if (change.payState) {
    life->payState = *change.payState;
    if (pushes) pushes->push_back(18);
  }
  if (!saveOrderLife(state, *life)) {
    if (error) *error = "cannot store the order's change";
    return false;
  }
  // Each push is the message of one event of the order's history and carries that event's own id, so
  // the device tells a second message about the order from a copy of the first.
  if (change.status) {
    // Added after the save, so a change that could not be stored leaves no event in the history.
    auto event = addOrderEvent(state, orderId, life->status, "server: status " + std::to_string(life->status));
    if (pushIds) pushIds->push_back(orderPushDataId(orderId, event));
  }
  if (change.payState) {
    auto event = addOrderEvent(state, orderId, life->status, "server: pay state " + std::to_string(life->payState));
    if (pushIds) pushIds->push_back(orderPushDataId(orderId, event));
  }
  if (after) *after = *life;
  return true;
}

os::Value orderReport(SandboxState& state, const OrderLife& life) {
  os::Value history = os::Value::array();
  for (const auto& e : orderHistory(state, life.orderId)) {
    history.push_back({{"at", shanghaiTime(e.at)}, {"status", e.status}, {"what", e.what}});
  }
  return {{"order_id", life.orderId},
          {"task_group_id", life.taskGroupId},
          {"courier_id", life.courierId},
          {"status", life.status},
          {"status_desc", orderStatusDesc(life.status)},
          {"pickup_code", life.pickupCode},
          {"privacy_number", life.privacyNumber},
          {"sender_mobile", life.senderMobile},
          {"mail_no", life.mailNo},
          {"cp_code", life.cpCode},
          {"pay_state", life.payState},
          {"calls", callCount(state, life.orderId)},
          {"history", history}};
}

// Makes the helper above available outside this unit's unnamed namespace. It doesn't take the
// state's lock itself, unlike the other functions here that touch the tables.
void ensureOrderLifeTables(SandboxState& state) { ensureTables(state); }

}  // namespace sandbox
