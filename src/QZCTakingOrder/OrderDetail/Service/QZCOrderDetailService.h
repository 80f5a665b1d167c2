#pragma once
// The order detail page's gateway client: one order with its pick-up window, waybill label data and
// penalty records, and the free call to the sender. Completions run on the main queue in a later turn
// than the call; an empty block is not called. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QZCTakingOrder/Order/QZOrder.h"
#include "printer/QZBLEPrinterWayBillDataModel.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Object.h"

class QZCOrderDetailService : public os::Object {
 public:
  using DetailCompletion = std::function<void(std::shared_ptr<QZOrder> order,
                                              std::shared_ptr<QZBLEPrinterWayBillDataModel> waybill)>;
  using FreeCallCompletion =
      std::function<void(bool success, const os::Value& data, std::optional<std::string> message)>;

  QZCOrderDetailService();
  std::shared_ptr<QZCTrellisSessionManager> sessionManager() const { return sessionManager_; }

  // The order (window attached, penalties as "punish_list"."punish_action_dto", an empty list when
  // none) and the waybill data; nil and nil on failure.
  void queryOrderDetailInfoByOrderId(const std::optional<std::string>& orderId, DetailCompletion complete);
  void callFreePhone(const std::optional<std::string>& orderId, FreeCallCompletion complete);

  // The detail reply's order with its window and penalties; absent without "order_info".
  static std::shared_ptr<QZOrder> orderWithPenalties(const os::Value& data);

 private:
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};
