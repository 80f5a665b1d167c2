#pragma once
// The courier's actions on one grabbed order whose answer may be lost, as kinds of the one keeper
// (QZCActionKeeper): taking the package, returning the waybill number, cancelling. Each moves the
// order one step, so the three hold each other on one order (group "order", subject the order's id):
// while one is kept for an order nothing else is sent for it, and a tap only reads.
//
// Each kind reads the order's detail and judges its status:
//   take package  30 or 40: done; -1: "cancelled" (the order was cancelled meanwhile); 20: not made yet.
//   waybill       40: done; -1: "cancelled"; 30: not made yet.
//   cancellation  -1: done; 30 or 40: "kept" (the service kept the order); 20: not made yet.
// Not made yet: the order is still at the step the action moves it from, so a tap sends the action again
// at once (the keeper's begin() answers send); should the first be carried out after all, the service
// answers the repeat with its "already done" below. A reply without an order tells nothing (unknown); a
// read that cannot be sent fails for the network.
// The keeper ends a still unknown one "notMade" once the request can no longer be carried out (the stamp
// window), and one whose order the service refuses to show any more (a removed order) too. The service's
// "already done" answers (2303 the package is taken, 2308 the number is back, 2311 the order can no
// longer be cancelled) are held and settled the same way, by reading the order.
//
// A settling by the order's state or by the window also tells the lists ("orderListChange" with the
// order read, "RequestMyOrderListData"), so every list showing the order shows it as the service holds
// it, with no page open.
//
// Main thread only, as the keeper.
#include <memory>
#include <optional>
#include <string>

#include "QZCTakingOrder/Order/QZOrder.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "os/foundation/NotificationCenter.h"

inline constexpr const char* kQZCTakePackageKind = "takePackage";
inline constexpr const char* kQZCWaybillKind = "waybill";
inline constexpr const char* kQZCCancelKind = "cancel";
inline constexpr const char* kQZCOrderActionGroup = "order";

// Registers the three kinds with the keeper and the lists' relay of their settlings; idempotent. The
// program calls it at start, before any sign-in; the pages that begin or show the actions call it too.
void QZCTakingOrderRegisterOrderActionKinds();

// What the order's pages share about the order's actions.
struct QZCOrderActions {
  // The service's own "already done" answers.
  static constexpr long long kAlreadyTakenCode = 2303;
  static constexpr long long kWaybillDoneCode = 2308;
  static constexpr long long kCannotCancelCode = 2311;

  // The outcomes (beside the keeper's "done" and "notMade").
  static constexpr const char* kCancelledOutcome = "cancelled";
  static constexpr const char* kKeptOutcome = "kept";

  // The outcomes' words.
  static constexpr const char* kOrderCancelledMessage = "订单已取消";
  static constexpr const char* kTakeNotMadeMessage = "取件未成功，请重新提交取件码";
  static constexpr const char* kWaybillNotStoredMessage = "运单号未回传成功，请重新提交";
  static constexpr const char* kCancelDoneMessage = "订单取消成功";
  static constexpr const char* kCancelKeptMessage = "订单未取消，订单当前状态不能取消";
  static constexpr const char* kCancelNotMadeMessage = "订单未取消，请重试";

  // What a page showing the order says while the action is kept (a button's title, a line).
  static constexpr const char* kTakeHeldTitle = "取件结果确认中";
  static constexpr const char* kWaybillHeldTitle = "回传结果确认中";
  static constexpr const char* kCancelHeldTitle = "取消结果确认中";

  // What the keeper reported of an action of one order (kQZCActionKeeperNotification).
  struct Report {
    std::string kind, state, outcome;
    bool reading = false;
    bool told = false;               // settled with words, kept untold until a page tells them
    std::shared_ptr<QZOrder> order;  // the order read with it, if any

    bool settled() const { return state == "settled"; }
    // A read that was on its way has ended (or the action is no longer kept).
    bool endsRead() const { return settled() || state == "forgotten" || (state == "held" && !reading); }
  };
  // The report when the notification is about an action of the order `orderId`; absent otherwise.
  static std::optional<Report> reportOf(const os::Notification& notification, const std::string& orderId);

  static bool isOrderKind(const std::string& kind);
  // The action kept for the order (any of the three), if any.
  static std::optional<QZCKeptAction> held(const std::string& orderId);
  // The hold's words for the kind kept for the order; absent when none is kept.
  static std::optional<std::string> heldTitle(const std::string& orderId);
  static std::string heldTitleOf(const std::string& kind);

  // How a take package or waybill request begun with the keeper went, from the service's completion
  // (QZCCollectOrderService::CodeOrderCompletion): answered with the order or a refusal (forgotten),
  // no answer although it may have reached the service, or the kind's "already done" (held, and read).
  static QZCActionKeeper::Fate sent(const QZCActionTicket& ticket, const std::shared_ptr<QZOrder>& order, long long code,
                                    bool settled);
};
