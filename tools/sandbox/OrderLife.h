#pragma once
// The life of a grabbed order after the grab: 20 to pick up, 30 picked up with its waybill number due,
// 40 done (waybill number stored with its company), -1 cancelled. Each order has the pick-up code the
// sandbox gave its sender and the privacy number the courier calls the sender through; every change is
// kept in its history, and every free call is recorded.
//
// Kept in tables of their own in the state database (order_life, order_events, order_calls), made on
// first use; an order's life row is made the first time it is asked for.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Value.h"
#include "tools/sandbox/SandboxState.h"

namespace sandbox {

// The orders' life and events tables, made at the service's start so that readers of its database (the
// random days' checks) find them before any order has lived.
void ensureOrderLifeTables(SandboxState& state);

struct OrderLife {
  std::string orderId, taskGroupId;
  std::string courierId;  // who grabbed the group; empty while it is open
  std::int64_t grabbed = 0;
  os::Value task;         // the order's task record in the group
  std::string senderMobile, receiverMobile;
  std::int64_t status = 20;
  std::string pickupCode;     // the code the sender was given
  std::string privacyNumber;  // the number that reaches the sender
  std::int64_t taken = 0, finished = 0;  // ms since 1970, 0 before
  std::int64_t payState = 0;             // 1 paid, 2 paid in cash, else unpaid
  double realPrice = 12.0;               // the shipping fee, yuan
  std::string mailNo, cpCode, cancelReason;
  std::string cpName;  // the company's name, read with the life
};

struct OrderEvent {
  std::int64_t at = 0;  // ms since 1970
  std::int64_t status = 0;
  std::string what;
};

// The order's life; absent when no group has the order.
std::optional<OrderLife> orderLife(SandboxState& state, const std::string& orderId);
// Stores status, times, payment, price, company and reason, the waybill number (false when another
// order has it) and the group's status (the least advanced of its orders).
bool saveOrderLife(SandboxState& state, const OrderLife& life);
// Adds a line to the order's history; its event id (0 when it could not be stored).
std::int64_t addOrderEvent(SandboxState& state, const std::string& orderId, std::int64_t status,
                           const std::string& what);
// The data id of the push that tells of an event: "<order id>-<event id>", one of its own per message
// (docs/push-protocol.md, Deliveries).
std::string orderPushDataId(const std::string& orderId, std::int64_t eventId);
std::vector<OrderEvent> orderHistory(SandboxState& state, const std::string& orderId);
// The status of each order with a life row in the groups the courier holds, by order id. Reading makes
// no life row: an order not in the map has not been acted on since the grab, and stands where its
// group's record does.
std::map<std::string, std::int64_t> orderStatusesHeldBy(SandboxState& state, const std::string& courierId);

// Wrong pick-up codes lock the order's code, as wrong SMS codes lock theirs: the fifth wrong code and
// every later try, the right code included, are refused until the sender is given a new code.
inline constexpr std::int64_t kPickupCodeMaxWrongTries = 5;
inline constexpr const char* kWrongPickupCodeEvent = "courier: wrong pick-up code";
inline constexpr const char* kPickupCodeRenewedEvent = "server: pick-up code renewed";
// The wrong codes tried since the order's code was given (or last renewed).
std::int64_t wrongPickupCodes(SandboxState& state, const std::string& orderId);
// Gives the sender a new pick-up code (the setting "pickup.code" when set, else a random one), which
// lifts the lock; the new code, absent for an unknown order.
std::optional<std::string> renewPickupCode(SandboxState& state, const std::string& orderId);
void recordCall(SandboxState& state, const std::string& orderId, const std::string& courierId,
                const std::string& number);
std::int64_t callCount(SandboxState& state, const std::string& orderId);
// The courier whose live session this is; absent for an unknown or expired one.
std::optional<std::string> sessionCourier(SandboxState& state, const std::string& sessionId);

// "待取件", "待回单", "已完成", "已取消".
std::string orderStatusDesc(std::int64_t status);
// The order record the order-handling APIs answer under "order_info".
os::Value orderInfoWire(const OrderLife& life);
// Where the electronic waybill issued for an order is kept: {"first_code", "waybill_code", "cp_code"}.
std::string waybillSettingKey(const std::string& orderId);
// The waybill label data of an order with a waybill number, one record for every API that answers it
// (the electronic waybill page and the order detail's reprint): the issued waybill when there is one.
os::Value waybillDataWire(SandboxState& state, const OrderLife& life);
// The reasons a courier may give when cancelling.
const std::vector<std::string>& cancelReasons();

// The push of a change: 17 cancelled, 18 paid, 19 changed; other types: null.
os::Value orderPush(int messageType, const OrderLife& life);

// A change made on the server side (control command): status 20, 30, 40 or -1, and/or the payment.
struct OrderChange {
  std::optional<std::int64_t> status;
  std::optional<std::int64_t> payState;
  std::optional<double> realPrice;
};
// Applies it and says which pushes it calls for (19 for 20/30/40, 17 for -1, 18 for a payment) and, in
// the same order, the data id of each (the id of the history event it tells of); false with the reason
// for an unknown order or status.
bool applyOrderChange(SandboxState& state, const std::string& orderId, const OrderChange& change,
                      std::vector<int>* pushes, OrderLife* after, std::string* error,
                      std::vector<std::string>* pushIds = nullptr);
// The order as `courier-sandbox order` prints it: the order record, the pick-up code, the privacy
// number, the calls and the history.
os::Value orderReport(SandboxState& state, const OrderLife& life);

}  // namespace sandbox
