/*
 * Runs three gateway GET requests for orders through one shared session manager. Each request
 * fills a parameter object, turns the reply into what its success block takes, and on an error
 * logs first and then passes the same error to the failure block. The debug switch and the auth
 * service are forwarded to other shared objects, so the session manager is the one thing held
 * here.
 */
#include "QZCTakingOrder/Manager/QZCTakingOrderManager.h"

#include "QZCTakingOrder/CollectOrder/Service/QZCCollectOrderService.h"
#include "printer/QZBLEPrinterService.h"
#include "QZCUser/Auth/QZCAuthService.h"
#include "base/QZXDictionaryCategory.h"
#include "base/QZXJSONModel.h"
#include "base/QZXLog.h"
#include "base/QZXLogManager.h"

// The object is never deleted, so the reference stays valid even while static objects are being
// destroyed at exit.
QZCTakingOrderManager& QZCTakingOrderManager::sharedInstance() {
  static QZCTakingOrderManager* shared = new QZCTakingOrderManager();  // made once, thread-safe
  return *shared;
}

QZCTakingOrderManager::QZCTakingOrderManager() : sessionManager_(QZCTrellisSessionManager::manager()) {}

bool QZCTakingOrderManager::isDebugEnabled() const { return QZXLogManager::sharedInstance().isDebugEnabled(); }

void QZCTakingOrderManager::setDebugEnabled(bool enabled) { QZXLogManager::sharedInstance().setDebugEnabled(enabled); }

QZCAuthService& QZCTakingOrderManager::authService() const { return QZCAuthService::sharedInstance(); }

void QZCTakingOrderManager::orderDetailInfoWithOrderId(const std::optional<std::string>& orderId,
                                                       std::function<void(std::shared_ptr<QZOrder>)> success,
                                                       Failure failure) {
  os::Value params = os::Value::object();
  qzx_setObject(params, orderId, std::string("order_id"));
  // The lambdas capture copies of the caller's blocks and nothing of this object; what the blocks
  // capture lives as long as the request keeps them.
  sessionManager_->GETWithAPI(
      QZCCollectOrderService::kOrderDetailAPI, params,
      [success](const os::Value& data) {
        // The pointer goes on exactly as modelWithJSON returns it. waybillDataWithOrderId allows
        // for null from the same call, so a success block here should test it too.
        if (success) success(QZXJSONModel::modelWithJSON<QZOrder>(os::valueForKey(data, "order_info")));
      },
      [failure](const os::ErrorRef& error) {
        QZLogError("queryOrderDetailInfoByOrderId failed. error=%@", error);
        if (failure) failure(error);
      });
}

void QZCTakingOrderManager::freePhoneWithOrderId(const std::optional<std::string>& orderId,
                                                 std::function<void()> success, Failure failure) {
  os::Value params = os::Value::object();
  qzx_setObject(params, orderId, std::string("order_id"));
  sessionManager_->GETWithAPI(
      QZCCollectOrderService::kFreeCallAPI, params,
      [success](const os::Value&) {
        // The reply's content is ignored: success means no more than that the request ended
        // without an error.
        if (success) success();
      },
      [failure](const os::ErrorRef& error) {
        QZLogError("call free phone failed. error=%@", error);
        if (failure) failure(error);
      });
}

void QZCTakingOrderManager::waybillDataWithOrderId(const std::optional<std::string>& orderId, int64_t senderId,
                                                   std::function<void(const QZBLEPrinterWayBillDataModel&)> success,
                                                   Failure failure) {
  os::Value params = {{"user_id", std::to_string(senderId)}};
  qzx_setObject(params, orderId, std::string("order_id"));
  sessionManager_->GETWithAPI(
      "vendrel.pobble.graborder.getwaybilldata", params,
      [success](const os::Value& data) {
        auto model = QZXJSONModel::modelWithJSON<QZBLEPrinterWayBillDataModel>(data);
        // Success takes a reference, so a null model is replaced by a default-constructed one; the
        // receiver gets empty data then, not a failure.
        if (success) success(model ? *model : QZBLEPrinterWayBillDataModel());
      },
      [failure](const os::ErrorRef& error) {
        QZLogError("get wayBill data failed. error=%@", error);
        if (failure) failure(error);
      });
}
