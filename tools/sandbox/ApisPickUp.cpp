// Order handling after the grab, for the courier who holds the order: its detail, taking the package
// with the sender's pick-up code, returning the waybill number (with or without the company), the
// company list, the free call through the privacy number, cancellation with a reason, and the waybill
// label data. Another courier's order gets the same answer as an unknown one.
#include <algorithm>

#include "tools/sandbox/ApiTable.h"
#include "tools/sandbox/OrderLife.h"

namespace sandbox {

namespace {

// Refusal codes of the order-handling calls. A save that fails has no name here: takePackage and
// cancel answer it with a literal 2399, submitWaybill with kWaybillUsed.
constexpr const char* kNoSuchOrder = "2301";
constexpr const char* kWrongPickupCode = "2302";
constexpr const char* kAlreadyTaken = "2303";
constexpr const char* kCancelled = "2304";
constexpr const char* kWaybillUsed = "2305";
constexpr const char* kCallClosed = "2306";
constexpr const char* kNotTakenYet = "2307";
constexpr const char* kWaybillDone = "2308";
constexpr const char* kBadWaybill = "2309";
constexpr const char* kUnknownPickUpCompany = "2310";
constexpr const char* kCannotCancel = "2311";
constexpr const char* kNoReason = "2312";
constexpr const char* kPickupCodeLocked = "2313";

// Shared by two places in takePackage, so the try that reaches the limit and every try after it
// read the same.
ApiResult pickupCodeLocked() {
  return ApiResult::failure(kPickupCodeLocked, "取件码错误次数过多，请联系寄件人获取新的取件码");
}

ApiResult noSuchOrder() { return ApiResult::failure(kNoSuchOrder, "订单不存在"); }
// For a request that names a courier other than the session's own; an order held by someone else
// gets noSuchOrder instead.
ApiResult notYours() { return ApiResult::failure(kNotYourProfile, "无权操作其他快递员的数据"); }

std::string taskField(const os::Value& task, const char* key) { return os::stringValue(os::valueForKey(task, key)); }

// The courier an order-handling call acts for. Where "user_id" carries the sender, the courier is
// "courier_session" and must own the request's session: a session that is not live is refused as the
// gateway refuses it (27), a live one of another courier with 1003. Elsewhere the gateway checked the
// session.
struct Acting {
  // Empty means refused, and the caller returns `refusal` at once; when it is set, `refusal` is
  // only a filler ok.
  std::optional<std::string> courier;
  ApiResult refusal;
};
Acting actingCourier(const ApiCall& call) {
  const auto& owner = call.sessionOwner;
  // The dead session is tested before the name, so a request without a live session gets the
  // session answer whatever courier it claims.
  if (!owner) return {std::nullopt, ApiResult::invalidSession()};
  std::string courier = call.paramOr("courier_session");
  if (courier.empty() || courier != *owner) return {std::nullopt, notYours()};
  return {courier, ApiResult::ok()};
}

// The order of "order_id" when the courier holds it.
std::optional<OrderLife> heldOrder(const ApiCall& call, const std::string& courier) {
  std::string orderId = call.paramOr("order_id");
  if (orderId.empty()) return std::nullopt;
  auto life = orderLife(call.state, orderId);
  // An order without a courier is refused on its own test, so an empty `courier` argument could
  // not match it.
  if (!life || life->courierId.empty() || life->courierId != courier) return std::nullopt;
  return life;
}

// Called once the status is known not to be 20: -1 answers as cancelled, anything else (30 taken,
// 40 waybill returned) as already taken.
ApiResult notTakeable(const OrderLife& life) {
  if (life.status == -1) return ApiResult::failure(kCancelled, "订单已取消");
  return ApiResult::failure(kAlreadyTaken, "包裹已取件，请勿重复操作");
}

// Reads without the state lock, as it changes nothing. The waybill data is added only when the
// order has its waybill setting, so a client must expect the key to be absent.
ApiResult orderDetail(const ApiCall& call) {
  if (call.paramOr("order_id").empty()) return ApiResult::failure(kBadParameter, "参数错误: order_id");
  auto life = heldOrder(call, call.courier->qzUserId);
  if (!life) return noSuchOrder();
  os::Value data = {{"order_info", orderInfoWire(*life)}, {"punish_list", {{"punish_action_dto", os::Value::array()}}}};
  // The label data of the electronic waybill the service issued for the order. An order returned with a
  // paper waybill (a number of any company, scanned or typed) has no label of the service's to print.
  if (call.state.setting(waybillSettingKey(life->orderId))) data["waybill_data"] = waybillDataWire(call.state, *life);
  return ApiResult::ok(data);
}

// Moves an order from 20 to 30. The checks run from the session to the order, its sender, its
// status and last the code, so a wrong code is counted only against an order this courier could
// still take.
ApiResult takePackage(const ApiCall& call) {
  auto [courier, refusal] = actingCourier(call);
  if (!courier) return refusal;
  if (call.paramOr("order_id").empty()) return ApiResult::failure(kBadParameter, "参数错误: order_id");
  // Taken before the order is read, so that the status and the count of wrong codes tested below
  // are still the current ones when the order is saved.
  auto lock = call.state.lock();
  auto life = heldOrder(call, *courier);
  if (!life) return noSuchOrder();
  if (call.paramOr("user_id") != taskField(life->task, "sender_user_id")) {
    return ApiResult::failure(kBadParameter, "参数错误: user_id");
  }
  if (life->status != 20) return notTakeable(*life);
  std::string code = call.paramOr("package_code");
  if (code.empty()) return ApiResult::failure(kBadParameter, "参数错误: package_code");
  // Tested before the code is compared: once the limit is reached, even the right code is refused.
  if (wrongPickupCodes(call.state, life->orderId) >= kPickupCodeMaxWrongTries) return pickupCodeLocked();
  if (code != life->pickupCode) {
    // The wrong try is recorded first and the count read again, so the try that reaches the limit
    // is already answered as locked, not as one more wrong code.
    addOrderEvent(call.state, life->orderId, life->status, kWrongPickupCodeEvent);
    if (wrongPickupCodes(call.state, life->orderId) >= kPickupCodeMaxWrongTries) return pickupCodeLocked();
    return ApiResult::failure(kWrongPickupCode, "取件码错误，请向寄件人核对");
  }
  // Only the local copy changes here; saveOrderLife stores it, and the event follows a successful
  // save so that the history shows no taking that was not kept.
  life->status = 30;
  life->taken = nowMillis();
  if (!saveOrderLife(call.state, *life)) return ApiResult::failure("2399", "系统繁忙，请稍后重试");
  addOrderEvent(call.state, life->orderId, 30, "courier: package taken");
  return ApiResult::ok(os::Value{{"order_info", orderInfoWire(*life)}});
}

// 8 to 20 letters or digits: "AB12345" (7) is refused, "AB123456" (8) passes, "AB-123456" fails on
// the hyphen. The characters go in as unsigned char because std::isalnum is undefined for negative
// values.
bool waybillFormatOk(const std::string& mailNo) {
  return mailNo.size() >= 8 && mailNo.size() <= 20 &&
         std::all_of(mailNo.begin(), mailNo.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Moves an order from 30 to 40, for both waybill APIs. Without the company `cp_code` is not read
// at all, and the order is saved with an empty company code.
ApiResult submitWaybill(const ApiCall& call, bool withCompany) {
  auto [courier, refusal] = actingCourier(call);
  if (!courier) return refusal;
  if (call.paramOr("order_id").empty()) return ApiResult::failure(kBadParameter, "参数错误: order_id");
  auto lock = call.state.lock();
  auto life = heldOrder(call, *courier);
  if (!life) return noSuchOrder();
  if (call.paramOr("user_id") != taskField(life->task, "sender_user_id")) {
    return ApiResult::failure(kBadParameter, "参数错误: user_id");
  }
  // Each status but 30 has its own answer, so the courier learns whether the pick-up is still to
  // come, already finished or cancelled.
  if (life->status == 20) return ApiResult::failure(kNotTakenYet, "请先确认取件");
  if (life->status == 40) return ApiResult::failure(kWaybillDone, "运单号已回传");
  if (life->status == -1) return ApiResult::failure(kCancelled, "订单已取消");
  std::string mailNo = call.paramOr("mail_no");
  if (!waybillFormatOk(mailNo)) return ApiResult::failure(kBadWaybill, "运单号格式不正确");
  std::string cpCode;
  if (withCompany) {
    cpCode = call.paramOr("cp_code");
    if (cpCode.empty() || !call.state.company(cpCode)) return ApiResult::failure(kUnknownPickUpCompany, "快递公司不存在");
  }
  auto owner = call.state.orderPartiesByWaybill(mailNo);
  // Only another order's use of the number blocks it; a number found on this same order passes.
  if (owner && owner->orderId != life->orderId) return ApiResult::failure(kWaybillUsed, "运单号已被其他订单使用");
  life->mailNo = mailNo;
  life->cpCode = cpCode;
  life->status = 40;
  life->finished = nowMillis();
  if (!saveOrderLife(call.state, *life)) return ApiResult::failure(kWaybillUsed, "运单号已被其他订单使用");
  // Reads "courier: waybill AB123456 (XY)" with company XY, and ends after the number without one.
  addOrderEvent(call.state, life->orderId, 40, "courier: waybill " + mailNo + (cpCode.empty() ? "" : " (" + cpCode + ")"));
  return ApiResult::ok(os::Value{{"order_info", orderInfoWire(*life)}});
}

ApiResult pickUpCompanyList(const ApiCall& call) {
  os::Value list = os::Value::array();
  for (const auto& c : call.state.companies()) {
    // The provider code is the company code a courier's profile carries.
    list.push_back({{"cp_code", c.cpCode}, {"provider_code", c.cpCode}, {"cp_name", c.name}});
  }
  // The version comes from a setting, 1 when unset, and not from the list: a change of companies
  // does not move it here.
  long long version = os::longLongValue(call.state.setting("cplist.version").value_or("1"));
  return ApiResult::ok(os::Value{{"version", version}, {"cp_list", {{"logistics_company_dto", list}}}});
}

// Open while the order is at 20 or 30. The courier gets the privacy number, not the sender's own,
// with an expiry 30 minutes (1,800,000 ms) from this request.
ApiResult freeCall(const ApiCall& call) {
  if (call.paramOr("order_id").empty()) return ApiResult::failure(kBadParameter, "参数错误: order_id");
  auto life = heldOrder(call, call.courier->qzUserId);
  if (!life) return noSuchOrder();
  if (life->status != 20 && life->status != 30) return ApiResult::failure(kCallClosed, "订单已结束，无法呼叫寄件人");
  recordCall(call.state, life->orderId, call.courier->qzUserId, life->privacyNumber);
  addOrderEvent(call.state, life->orderId, life->status, "courier: free call");
  return ApiResult::ok(os::Value{{"virtual_number", life->privacyNumber},
                                 {"expire_time", nowMillis() + 30LL * 60 * 1000},
                                 {"sender_name", taskField(life->task, "sender_user_name")}});
}

// Tells whether a cancellation would be accepted now and offers the reasons, but reserves nothing:
// cancel tests the status again under the lock.
ApiResult validateCancel(const ApiCall& call) {
  if (call.paramOr("order_id").empty()) return ApiResult::failure(kBadParameter, "参数错误: order_id");
  auto life = heldOrder(call, call.courier->qzUserId);
  if (!life) return noSuchOrder();
  if (life->status != 20) return ApiResult::failure(kCannotCancel, "订单当前状态不能取消");
  os::Value reasons = os::Value::array();
  for (const auto& r : cancelReasons()) reasons.push_back(r);
  return ApiResult::ok(os::Value{{"reasons", {{"string", reasons}}}});
}

// Moves an order from 20 to -1; once the package is taken it can no longer be cancelled. With
// `namesCourier` the request must also carry the session's courier in `courier_id`; without it
// that parameter is not looked at.
ApiResult cancel(const ApiCall& call, bool namesCourier) {
  if (call.paramOr("order_id").empty()) return ApiResult::failure(kBadParameter, "参数错误: order_id");
  if (namesCourier && call.paramOr("courier_id") != call.courier->qzUserId) return notYours();
  auto lock = call.state.lock();
  auto life = heldOrder(call, call.courier->qzUserId);
  if (!life) return noSuchOrder();
  if (call.paramOr("sender_id") != taskField(life->task, "sender_user_id")) {
    return ApiResult::failure(kBadParameter, "参数错误: sender_id");
  }
  if (life->status != 20) return ApiResult::failure(kCannotCancel, "订单当前状态不能取消");
  std::string reason = call.paramOr("cancel_reason");
  const auto& reasons = cancelReasons();
  // The reason must equal an entry of cancelReasons exactly, the same list validateCancel hands
  // out, so a client has to send the text back unchanged.
  if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) {
    return ApiResult::failure(kNoReason, "请选择取消原因");
  }
  life->status = -1;
  life->cancelReason = reason;
  // `finished` marks the end of an order either way: submitWaybill sets it for a returned waybill
  // too.
  life->finished = nowMillis();
  if (!saveOrderLife(call.state, *life)) return ApiResult::failure("2399", "系统繁忙，请稍后重试");
  addOrderEvent(call.state, life->orderId, -1, "courier: cancelled, " + reason);
  return ApiResult::ok(os::Value{{"cancelled", true}});
}

}  // namespace

// Handlers that read `call.courier` without a test are registered with Access::Courier. Taking and
// waybill return are Open because their `user_id` is the sender, and they check the session
// through actingCourier. The calls that change an order's status refuse replays.
void addPickUpApis(ApiTable& table) {
  table.add({"vendrel.pobble.graborder.queryorderdetailinfo", Access::Courier, orderDetail});
  table.add({"vendrel.pobble.graborder.takepackage", Access::Open, takePackage, Replay::Refused});
  table.add({"vendrel.pobble.graborder.submitmailno", Access::Open,
             [](const ApiCall& call) { return submitWaybill(call, false); }, Replay::Refused});
  table.add({"vendrel.pobble.graborder.submitmailnowithcpcode", Access::Open,
             [](const ApiCall& call) { return submitWaybill(call, true); }, Replay::Refused});
  table.add({"vendrel.pobble.graborder.getcplist", Access::Courier, pickUpCompanyList});
  table.add({"vendrel.pardo.grasp.order.call", Access::Courier, freeCall});
  table.add({"vendrel.pardo.order.validatecancel", Access::Courier, validateCancel});
  table.add({"vendrel.pardo.order.validateandcancel", Access::Courier,
             [](const ApiCall& call) { return cancel(call, false); }, Replay::Refused});
  table.add({"vendrel.pardo.order.cancel", Access::Courier, [](const ApiCall& call) { return cancel(call, true); },
             Replay::Refused});
}

}  // namespace sandbox
