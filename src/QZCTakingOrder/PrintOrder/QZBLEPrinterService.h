#pragma once
// The waybill print data client. Label printing is switched off in this build: isSupportBLEPrinter
// answers false, so every printer entry of the order pages stays hidden; the waybill data request is
// real all the same.
//
// Blocks run on the main queue, as the gateway client delivers them. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>

#include "QZCTakingOrder/PrintOrder/QZBLEPrinterWayBillDataModel.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"

class QZBLEPrinterService {
 public:
  static constexpr const char* kWayBillDataAPI = "vendrel.pobble.graborder.getwaybilldata";
  using Success = std::function<void(const QZBLEPrinterWayBillDataModel& data)>;
  using Failure = std::function<void(const os::ErrorRef& error)>;

  static QZBLEPrinterService& sharedInstance();

  // Whether label printing is offered: never in this build.
  bool isSupportBLEPrinter() const { return false; }

  // "vendrel.pobble.graborder.getwaybilldata" with "order_id" and "user_id" (the sender) as decimal text.
  void getWayBillDataWithOrderId(int64_t orderId, int64_t senderId, Success success, Failure failure);

 private:
  QZBLEPrinterService();
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};
