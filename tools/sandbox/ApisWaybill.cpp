// The electronic waybill of a picked-up order: its number, issued at the first request and kept, the
// codes the label prints and the parties, for the courier who holds the order at status 30.
#include <cstdio>

#include "os/foundation/Format.h"
#include "os/foundation/Text.h"
#include "tools/sandbox/ApiTable.h"
#include "tools/sandbox/Gateway.h"
#include "tools/sandbox/OrderLife.h"

namespace sandbox {

namespace {

inline constexpr const char* kNoSuchWaybillOrder = "3001";
inline constexpr const char* kNotSender = "3002";

bool decimal(const std::string& s) { return os::text::matchesRegex(s, "[0-9]{1,18}"); }

os::Value issueWaybill(SandboxState& state, const std::string& orderId) {
  auto lock = state.lock();
  if (auto stored = state.setting(waybillSettingKey(orderId))) {
    bool ok = false;
    os::Value v = os::parseJSON(*stored, &ok);
    if (ok && v.is_object()) return v;
  }
  long long serial = std::max(1LL, os::longLongValue(state.setting("ids.waybill").value_or("0")) + 1);
  state.setSetting("ids.waybill", std::to_string(serial));
  // Twelve digits, unique within the state: the sandbox's prefix and the serial.
  std::string number = os::format("8890%08lld", serial);
  long long order = os::longLongValue(orderId);
  std::string firstCode = os::format("%03lldD-%03lld-%03lld", order % 1000, (order / 1000) % 1000, serial % 1000);
  os::Value waybill = {{"first_code", firstCode}, {"waybill_code", number}, {"cp_code", "HLKD"}};
  state.setSetting(waybillSettingKey(orderId), os::jsonText(waybill));
  // The number becomes the order's own and the order is returned, as with a submitted number.
  if (auto life = orderLife(state, orderId)) {
    life->mailNo = number;
    life->cpCode = "HLKD";
    life->status = 40;
    life->finished = nowMillis();
    if (saveOrderLife(state, *life)) addOrderEvent(state, orderId, 40, "courier: electronic waybill " + number);
  }
  return waybill;
}

ApiResult wayBillData(const ApiCall& call) {
  // A session that is unknown or has expired is refused as the gateway refuses one elsewhere.
  const auto& courier = call.sessionOwner;
  if (!courier) return ApiResult::invalidSession();
  std::string orderId = call.paramOr("order_id"), senderId = call.paramOr("user_id");
  if (!decimal(orderId)) return ApiResult::failure(kBadParameter, "参数错误: order_id");
  if (!decimal(senderId)) return ApiResult::failure(kBadParameter, "参数错误: user_id");
  for (const auto& group : call.state.groupsGrabbedBy(*courier)) {
    const os::Value& tasks = os::valueForKey(os::valueForKey(group.record, "task_list"), "task_dto");
    if (!tasks.is_array()) continue;
    for (const auto& task : tasks) {
      if (os::stringValue(os::valueForKey(task, "order_id")) != orderId) continue;
      auto life = orderLife(call.state, orderId);
      if ((!life || life->status != 30) && !call.state.setting(waybillSettingKey(orderId))) {
        return ApiResult::failure(kNoSuchWaybillOrder, "订单状态不支持打印电子面单");
      }
      if (os::stringValue(os::valueForKey(task, "sender_user_id")) != senderId) {
        return ApiResult::failure(kNotSender, "寄件人信息不匹配");
      }
      issueWaybill(call.state, orderId);
      auto issued = orderLife(call.state, orderId);
      if (!issued) return ApiResult::failure(kNoSuchWaybillOrder, "订单不存在");
      os::Value data = waybillDataWire(call.state, *issued);
      return ApiResult::ok(data);
    }
  }
  return ApiResult::failure(kNoSuchWaybillOrder, "订单不存在");
}

}  // namespace

void addWaybillApis(ApiTable& table) {
  // "user_id" carries the sender here, so the courier is the session's.
  table.add({"vendrel.pobble.graborder.getwaybilldata", Access::Open, wayBillData});
}

}  // namespace sandbox
