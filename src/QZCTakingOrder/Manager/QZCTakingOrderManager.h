#pragma once
// The order-taking module's facade: the order detail and the free call in a success/failure form, the
// electronic waybill's data, and the module's debug-logging switch. One shared instance for the life of
// the process. Blocks run on the main queue in a later turn than the call; empty blocks are not called.
// Requests: main thread only; sharedInstance: any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QZCTakingOrder/Order/QZOrder.h"
#include "printer/QZBLEPrinterWayBillDataModel.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"

class QZCAuthService;

class QZCTakingOrderManager {
 public:
  using Failure = std::function<void(const os::ErrorRef& error)>;

  static QZCTakingOrderManager& sharedInstance();

  bool isDebugEnabled() const;
  void setDebugEnabled(bool enabled);
  QZCAuthService& authService() const;

  // The order of "order_info" only: no pick-up window, penalties or waybill data.
  void orderDetailInfoWithOrderId(const std::optional<std::string>& orderId,
                                  std::function<void(std::shared_ptr<QZOrder> order)> success, Failure failure);
  void freePhoneWithOrderId(const std::optional<std::string>& orderId, std::function<void()> success,
                            Failure failure);
  // "user_id" is the sender id as decimal text.
  void waybillDataWithOrderId(const std::optional<std::string>& orderId, int64_t senderId,
                              std::function<void(const QZBLEPrinterWayBillDataModel& data)> success, Failure failure);

  std::shared_ptr<QZCTrellisSessionManager> sessionManager() const { return sessionManager_; }

 private:
  QZCTakingOrderManager();
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};
