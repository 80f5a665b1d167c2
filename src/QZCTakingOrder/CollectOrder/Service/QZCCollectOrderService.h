#pragma once
// The gateway client of order handling: everything the pick-up page, the paper waybill page and the
// cancellation page ask about one grabbed order. The order detail, taking the package with the pick-up
// code, returning the waybill number (with or without the courier company), the courier-company list,
// the free call to the sender, and the three cancellation calls. Keeps no state between calls other
// than its own gateway client and, for the company list, the copy kept in the user defaults.
//
// Every order it hands out carries its pick-up window (reworkOrder). Completions always run on the main
// queue in a later turn than the call, local refusals included; an empty block is not called. Several
// requests may be in flight on one service; none is ever sent again by the service on its own.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZCTakingOrder/CollectOrder/Service/QZCOrderCancelReasonModel.h"
#include "QZCTakingOrder/CollectOrder/Service/QZXCPListInfo.h"
#include "QZCTakingOrder/Order/QZOrder.h"
#include "printer/QZBLEPrinterWayBillDataModel.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Object.h"

using QZOrderRef = std::shared_ptr<QZOrder>;
using QZOrderText = std::optional<std::string>;

class QZCCollectOrderService : public os::Object {
 public:
  static constexpr const char* kOrderDetailAPI = "vendrel.pobble.graborder.queryorderdetailinfo";
  static constexpr const char* kTakePackageAPI = "vendrel.pobble.graborder.takepackage";
  static constexpr const char* kSubmitMailNoAPI = "vendrel.pobble.graborder.submitmailno";
  static constexpr const char* kSubmitMailNoWithCPCodeAPI = "vendrel.pobble.graborder.submitmailnowithcpcode";
  static constexpr const char* kCPListAPI = "vendrel.pobble.graborder.getcplist";
  static constexpr const char* kFreeCallAPI = "vendrel.pardo.grasp.order.call";
  static constexpr const char* kValidateCancelAPI = "vendrel.pardo.order.validatecancel";
  static constexpr const char* kValidateAndCancelAPI = "vendrel.pardo.order.validateandcancel";
  static constexpr const char* kCancelAPI = "vendrel.pardo.order.cancel";
  static constexpr const char* kInvalidParameter = "Invalid parameter.";
  // What the courier sees when the server answered a take package with neither an order nor a message.
  static constexpr const char* kOperationFailed = "操作失败";

  // The order (absent when the reply had none) and the waybill label data (absent likewise).
  using DetailCompletion = std::function<void(QZOrderRef order, std::shared_ptr<QZBLEPrinterWayBillDataModel> waybill)>;
  // The order, the message, and whether the outcome is known: true when the server answered, or when
  // the request provably never left the phone (no network, refused, host not found, TLS not
  // established: nothing was done, a plain failure); false when it ended without an answer after it may
  // have reached the server (time-out, connection lost), so the caller cannot know whether the server
  // acted on it (QZCTrellisSessionManager::mayHaveBeenCarriedOut).
  using OrderCompletion = std::function<void(QZOrderRef order, QZOrderText message, bool settled)>;
  // An action on the order (taking the package, its waybill number): the order and the message the
  // service answered with (error null: an answer), or why it failed and its message. Whether a failure
  // may have been carried out is the keeper's to judge (QZCActionKeeper::sent): a refusal of the
  // service, a request that provably never left the phone (a refusal made here among them), a request
  // left without an answer.
  using ActionCompletion = std::function<void(QZOrderRef order, QZOrderText message, os::ErrorRef error)>;
  using CPListCompletion =
      std::function<void(std::shared_ptr<QZXCPListInfo> list, int64_t code, QZOrderText message)>;
  using FreeCallCompletion = std::function<void(bool success, const os::Value& data, QZOrderText message)>;
  using ReasonsSuccess = std::function<void(std::vector<QZCOrderCancelReasonModel> reasons)>;
  using VoidSuccess = std::function<void()>;
  using ObjectSuccess = std::function<void(const os::Value& object)>;
  using Failure = std::function<void(const os::ErrorRef& error)>;

  QZCCollectOrderService();

  std::shared_ptr<QZCTrellisSessionManager> sessionManager() const { return sessionManager_; }

  void queryOrderDetailInfoByOrderId(const QZOrderText& orderId, DetailCompletion complete);
  // The same read for a caller that tells a refusal of the service from a failure of the network: the
  // order, or nil and the error (nil too for a reply without an order).
  // The task sent; none (and `complete` is not called) without a gateway context.
  os::net::HttpTaskRef readOrderDetail(const QZOrderText& orderId,
                                       std::function<void(QZOrderRef order, os::ErrorRef error)> complete);
  // Takes the package with the pick-up code. A reply with "order_info" gives the order and any
  // "error_msg"; one with only "error_msg" gives that text; one with neither gives "操作失败".
  void takePackageByCode(const QZOrderText& code, const QZOrderText& orderId, const QZOrderText& senderId,
                         ActionCompletion complete);
  // The three texts are required: without one nothing is sent and the completion gets a local error
  // "Invalid parameter." (never left the phone).
  void submitMailNo(const QZOrderText& mailNo, const QZOrderText& orderId, const QZOrderText& senderId,
                    ActionCompletion complete);
  // The four texts are required: without one nothing is sent, as above.
  void submitMailNumber(const QZOrderText& mailNo, const QZOrderText& cpCode, const QZOrderText& orderId,
                        const QZOrderText& senderId, ActionCompletion complete);
  // The company list; a newer one than the kept list is kept and reported, otherwise the kept one.
  void queryCPListComplete(CPListCompletion complete);
  void callFreePhone(const QZOrderText& orderId, FreeCallCompletion complete);
  // The three cancellation calls send their ids as numbers: an id that is missing or not a decimal
  // number is refused here with -1 "Invalid parameter." and nothing is sent (never order 0).
  void validateOrderCanBeCancelled(const QZOrderText& orderId, ReasonsSuccess success, Failure failure);
  void cancelOrderWithOrderId(const QZOrderText& orderId, const QZOrderText& senderId,
                              const QZOrderText& cancelReason, VoidSuccess success, Failure failure);
  void cancelOrderWithOrderId(const QZOrderText& orderId, int64_t courierId, const QZOrderText& cancelReason,
                              const QZOrderText& senderId, ObjectSuccess success, Failure failure);

  // An id sent as a number: decimal digits with an optional sign, at most 18 of them; absent otherwise
  // (never 0 for a missing or malformed id).
  static std::optional<int64_t> numericId(const QZOrderText& text);
  // Attaches the order's pick-up window, made from its window fields.
  static void reworkOrder(QZOrder& order);
  // The order of a reply's "order_info" with its parties and window; absent when the key is missing.
  static QZOrderRef orderFromReply(const os::Value& data);

 private:
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};
