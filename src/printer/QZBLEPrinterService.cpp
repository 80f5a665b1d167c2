/*
 * Fetches an order's waybill record through the shared Trellis session manager and turns the reply
 * into one Result for the caller; it also reads the printing switch from the deployment settings.
 * A reply ends in one of two callbacks: data is parsed into the model, while an error is logged
 * and passed on as it came.
 */
#include "printer/QZBLEPrinterService.h"

#include "QZCUser/Manager/QZCDeploymentSettings.h"
#include "base/QZXJSONModel.h"
#include "base/QZXLog.h"
#include "os/foundation/Format.h"

QZBLEPrinterService& QZBLEPrinterService::sharedInstance() {
  static QZBLEPrinterService service;
  return service;
}

QZBLEPrinterService::QZBLEPrinterService() : sessionManager_(QZCTrellisSessionManager::manager()) {}

bool QZBLEPrinterService::isSupportBLEPrinter() {
  return os::boolValue(QZCDeploymentSettings::named("printing").value("supportBLEPrinter", os::Value(false)));
}

void QZBLEPrinterService::getWayBillData(int64_t orderId, int64_t senderId, Completion completion) {
  os::Value parameters = {{"order_id", os::format("%lld", static_cast<long long>(orderId))},
                          {"user_id", os::format("%lld", static_cast<long long>(senderId))}};
  sessionManager_->GETWithAPI(
      "vendrel.pobble.graborder.getwaybilldata", parameters,
      [completion](const os::Value& data) {
        // Data that is not an object leaves model null and ends as error -1 with
        // kWayBillDataFailedText. Without a completion the result is simply dropped.
        auto model = data.is_object() ? QZXJSONModel::modelWithJSON<QZBLEPrinterWayBillDataModel>(data) : nullptr;
        if (!completion) return;
        if (!model) return completion(os::makeError("QZBLEPrinterService", -1, kWayBillDataFailedText));
        completion(*model);
      },
      [completion](const os::ErrorRef& error) {
        QZLogError("get wayBill data failed. error = %@", error);
        if (completion) completion(error);
      });
}
