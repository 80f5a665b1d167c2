#pragma once
// What order handling needs before anything is printed: the waybill record's fetch and the print
// support flag (settings "printing", key "supportBLEPrinter"; the bundle's answers NO).
// Completions run on the main queue.
#include <cstdint>
#include <functional>
#include <memory>

#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Result.h"
#include "printer/QZBLEPrinterWayBillDataModel.h"

class QZBLEPrinterService {
 public:
  using Completion = std::function<void(os::Result<QZBLEPrinterWayBillDataModel>)>;
  static constexpr const char* kWayBillDataFailedText = "获取电子面单信息失败";

  static QZBLEPrinterService& sharedInstance();
  // The waybill record of an order; the gateway's error, or "获取电子面单信息失败" when the data is not
  // an object.
  void getWayBillData(int64_t orderId, int64_t senderId, Completion completion);
  // Whether any printing entry is offered.
  static bool isSupportBLEPrinter();

 private:
  QZBLEPrinterService();
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};
