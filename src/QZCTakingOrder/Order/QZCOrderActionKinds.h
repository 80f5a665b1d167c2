#pragma once
// The courier's actions on one grabbed order whose answer may be lost, as kinds of the one keeper
// (QZCActionKeeper): taking the package, returning the waybill number, cancelling. Each moves the
// order one step, so the three hold each other on one order (group "order", subject the order's id):
// while one is kept for an order nothing else is sent for it, and a tap only reads.
//
// Each kind reads the order's detail and judges its status:
//   take package  30 or 40: done; -1: "cancelled" (the order was cancelled meanwhile); 20: not made yet.
//   waybill       40 holding the number asked: done; 40 holding another number: "otherNumber" (the
//                 order was finished with another waybill, an electronic one say: this number is
//                 recorded nowhere, and the words name the number the order holds); -1: "cancelled";
//                 30: not made yet. The waybill asks {"mail_no": the number sent} (a parcel's number,
//                 no personal data); a record without one, or an order read without its number, is
//                 judged by the status alone.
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
// A settling carries the order read (the keeper's notification, followed by the pages' watches); every
// page listing the order reads it again after any settling (QZCActionWatch), with no page asking.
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
  static constexpr const char* kOtherNumberOutcome = "otherNumber";

  // The outcomes' words.
  static constexpr const char* kOrderCancelledMessage = "订单已取消";
  static constexpr const char* kTakeNotMadeMessage = "取件未成功，请重新提交取件码";
  static constexpr const char* kWaybillNotStoredMessage = "运单号未回传成功，请重新提交";
  // The number the order holds follows.
  static constexpr const char* kWaybillOtherNumberMessage = "运单号未回传，订单已回传运单号 ";
  static constexpr const char* kWaybillDoneMessage = "订单完成";
  static constexpr const char* kCancelDoneMessage = "订单取消成功";
  static constexpr const char* kCancelKeptMessage = "订单未取消，订单当前状态不能取消";
  static constexpr const char* kCancelNotMadeMessage = "订单未取消，请重试";

  // What a page showing the order shows while the action is kept (the pick-up page's commit, a row's
  // status, the detail's line), and what a tap or a read after a lost answer says: each kind's words
  // (QZCActionKind::holdWords).
  static constexpr const char* kTakeHeldLine = "取件结果确认中";
  static constexpr const char* kWaybillHeldLine = "回传结果确认中";
  static constexpr const char* kCancelHeldLine = "取消结果确认中";
  static constexpr const char* kTakeHeldMessage = "取件结果确认中，请稍候";
  static constexpr const char* kWaybillHeldMessage = "回传结果确认中，请稍候";
  static constexpr const char* kCancelHeldMessage = "取消结果确认中，请稍候";
  // Said on the pick-up page (which waits on the take package's group) when one of the order's actions
  // is still kept after a read that could not tell the order's state (the network): the order is read
  // again once the network is back.
  static constexpr const char* kTakeUnreadMessage = "订单状态确认中，网络恢复后将自动刷新";
  // Said on the pick-up page whose own take package's answer was lost, once the read after it has told
  // the order's state and nothing else was said of it (QZCActionKind::lostAnswerMessage).
  static constexpr const char* kTakeLostAnswerMessage = "网络异常，正在刷新订单状态";

  static bool isOrderKind(const std::string& kind);
  // What a waybill number asks, as kept.
  static os::Value waybillAsked(const std::optional<std::string>& number);
  // The action kept for the order (any of the three), if any.
  static std::optional<QZCKeptAction> held(const std::string& orderId);
};
