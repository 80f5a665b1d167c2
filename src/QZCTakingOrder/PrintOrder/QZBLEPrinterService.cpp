/*
 * Defines the waybill label record and fetches it for one order through the session manager. The
 * order detail service parses the same record out of its own reply, so a change to the field list
 * affects both.
 */
#include "QZCTakingOrder/PrintOrder/QZBLEPrinterService.h"

#include "base/QZXJSONModel.h"
#include "base/QZXLog.h"

OS_RECORD_DEFINE(QZBLEPrinterWayBillDataModel, QZCTrellisModel, OS_FIELD(firstCode), OS_FIELD(waybillCode),
                 OS_FIELD(cpCode), OS_FIELD(appDownloadUrl), OS_FIELD(senderName), OS_FIELD(senderPhone),
                 OS_FIELD(senderAddress), OS_FIELD(receiverName), OS_FIELD(receiverPhone), OS_FIELD(receiverAddress))
OS_RECORD_REGISTER(QZBLEPrinterWayBillDataModel)

QZBLEPrinterService& QZBLEPrinterService::sharedInstance() {
  // Created on the first call and held through a plain pointer, so no destructor runs at exit.
  static QZBLEPrinterService* service = new QZBLEPrinterService();
  return *service;
}

QZBLEPrinterService::QZBLEPrinterService() : sessionManager_(QZCTrellisSessionManager::manager()) {}

void QZBLEPrinterService::getWayBillDataWithOrderId(int64_t orderId, int64_t senderId, Success success,
                                                   Failure failure) {
  // Both ids travel as decimal strings, so 42 is sent as "42".
  os::Value params = {{"order_id", std::to_string(orderId)}, {"user_id", std::to_string(senderId)}};
  sessionManager_->GETWithAPI(
      kWayBillDataAPI, params,
      [success](const os::Value& data) {
        auto model = QZXJSONModel::modelWithJSON<QZBLEPrinterWayBillDataModel>(data);
        // A reply that gives no model still counts as success and delivers a default record, so
        // callers check its fields, whereas the order detail service passes a null pointer.
        if (success) success(model ? *model : QZBLEPrinterWayBillDataModel());
      },
      [failure](const os::ErrorRef& error) {
        QZLogError("get wayBill data failed. error = %@", error);
        if (failure) failure(error);
      });
}
