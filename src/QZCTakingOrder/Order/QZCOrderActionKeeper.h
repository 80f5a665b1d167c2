#pragma once
// The courier's order actions whose answer never came: taking the package, returning the waybill
// number, cancelling. A time-out proves nothing: the server may have carried the request out, or may
// still do so later, after the page that sent it has gone. So the action belongs to the order, not to
// a page: it is held here, by courier and order, from the moment its answer is lost (or the service
// answered "already done") until the order's state, read from the server, settles it. Meanwhile no
// page sends anything for the order (each asks heldAction first, and a tap reads instead: readNow),
// and the order is read again by itself: at once, after a growing wait (QZCConfirmRetry: 2 s, doubling
// to 60 s), and as soon as the phone's network comes back.
//
// What the order's status settles, per action:
//   take package  30 or 40: done; -1: the order was cancelled; 20: unknown, until the request is older
//                 than the gateway accepts a stamp (QZCConfirmRetry::kStampLifetime): not made.
//   waybill       40: done; -1: cancelled; 30: unknown until the stamp is too old: not made.
//   cancellation  -1: done; 30 or 40: kept by the server; 20: unknown until the stamp is too old.
// A read that fails leaves it held.
//
// Every read posts kQZCOrderActionNotification (object: the order read, a std::shared_ptr<QZOrder>,
// empty when the read failed; user info {"order_id", "action", "state": "held" | "settled", "outcome":
// "done" | "notMade" | "kept" | "cancelled" (settled only), "message": the outcome's words (absent for
// a take package or waybill done, which show as the step the order is at)}. A settling also posts the
// lists' own notifications ("orderListChange" with the order read, "RequestMyOrderListData"), so every
// page and list showing the order shows its new state; the page that asked tells the outcome once.
//
// Held per courier: while another courier is signed in, nothing is read for it (his session could not
// read the order); it is read again once its own courier's pages ask or the network comes back.
//
// Kept in memory only: a relaunch forgets what is held. Unlike a grab (first come, first served), each
// of these moves the order one step at most, so what the courier does after a relaunch cannot do it
// twice: the server refuses a second take package (2303), waybill (2308) or cancellation (2311), and
// those answers settle here by reading the order.
//
// Main thread only; the notifications are posted on it.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "QZCTakingOrder/CollectOrder/Service/QZCCollectOrderService.h"
#include "base/QZCConfirmRetry.h"
#include "os/foundation/Clock.h"

inline constexpr const char* kQZCOrderActionNotification = "QZCOrderActionNotification";

enum class QZCOrderAction { takePackage, waybill, cancel };

class QZCOrderActionKeeper {
 public:
  // The service's own "already done" answers: the package taken, the waybill returned, the order's
  // state no longer cancellable (read to tell cancelled from kept).
  static constexpr long long kAlreadyTakenCode = 2303;
  static constexpr long long kWaybillDoneCode = 2308;
  static constexpr long long kCannotCancelCode = 2311;

  // The outcomes' words.
  static constexpr const char* kOrderCancelledMessage = "订单已取消";
  static constexpr const char* kTakeNotMadeMessage = "取件未成功，请重新提交取件码";
  static constexpr const char* kWaybillNotStoredMessage = "运单号未回传成功，请重新提交";
  static constexpr const char* kCancelDoneMessage = "订单取消成功";
  static constexpr const char* kCancelKeptMessage = "订单未取消，订单当前状态不能取消";
  static constexpr const char* kCancelNotMadeMessage = "订单未取消，请重试";

  static QZCOrderActionKeeper& shared();

  // Holds the action on the signed-in courier's order (sent at `sentAt`, the phone's clock) and reads
  // the order at once. An action already held for the order keeps its own time.
  void hold(const std::string& orderId, QZCOrderAction action, os::Date sentAt);
  // The action held on the signed-in courier's order, if any.
  std::optional<QZCOrderAction> heldAction(const std::string& orderId) const;
  bool isHeld(const std::string& orderId) const { return heldAction(orderId).has_value(); }
  // Reads the held order now (a tap of the courier); nothing when none is held or a read is on its way.
  void readNow(const std::string& orderId);
  bool isReading(const std::string& orderId) const;

  // Forgets everything held, as a relaunch does (tests).
  void forgetAll();

  static const char* actionName(QZCOrderAction action);

 private:
  struct Held {
    QZCOrderAction action = QZCOrderAction::takePackage;
    os::Date sentAt;
    bool reading = false;
    std::unique_ptr<QZCConfirmRetry> retry;
  };
  QZCOrderActionKeeper();
  std::string courierId() const;
  std::string keyOf(const std::string& orderId) const { return courierId() + "/" + orderId; }
  void read(const std::string& key, const std::string& orderId);
  void readAll();
  void judge(const std::string& key, const std::string& orderId, const QZOrderRef& order);

  std::shared_ptr<QZCCollectOrderService> service_;
  std::map<std::string, Held> held_;  // by courier and order
  std::uint64_t reachabilityObserver_ = 0;
  std::uint64_t epoch_ = 0;  // forgetAll drops the answers of reads sent before it
};
