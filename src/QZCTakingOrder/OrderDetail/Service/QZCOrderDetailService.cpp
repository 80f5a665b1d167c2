/*
 * Fetches one order's details and places the free call, turning gateway replies into what the
 * caller's completion takes. Both requests put the order id into a parameter object, send a GET
 * through the session manager and answer from one of two callbacks. The detail reply is read
 * twice, for the order with its penalties and for the waybill data, while the free call reply is
 * passed on unparsed.
 */
#include "QZCTakingOrder/OrderDetail/Service/QZCOrderDetailService.h"

#include "QZCTakingOrder/CollectOrder/Service/QZCCollectOrderService.h"
#include "base/QZXDictionaryCategory.h"
#include "base/QZXError.h"
#include "base/QZXJSONModel.h"
#include "base/QZXLog.h"

QZCOrderDetailService::QZCOrderDetailService() : sessionManager_(QZCTrellisSessionManager::manager()) {}

std::shared_ptr<QZOrder> QZCOrderDetailService::orderWithPenalties(const os::Value& data) {
  auto order = QZCCollectOrderService::orderFromReply(data);
  if (!order) return nullptr;
  std::vector<QZCOrderPunishInfo> penalties;
  const os::Value& list = os::valueForKey(os::valueForKey(data, "punish_list"), "punish_action_dto");
  // If either key is missing or holds something other than an array, the loop is skipped and an
  // empty list is still assigned below.
  if (list.is_array()) {
    for (const auto& element : list) {
      // An element that gives no model is dropped, so the list may be shorter than the reply's.
      if (auto info = QZXJSONModel::modelWithJSON<QZCOrderPunishInfo>(element)) penalties.push_back(*info);
    }
  }
  order->punishList = std::move(penalties);
  return order;
}

void QZCOrderDetailService::queryOrderDetailInfoByOrderId(const std::optional<std::string>& orderId,
                                                          DetailCompletion complete) {
  os::Value params = os::Value::object();
  qzx_setObject(params, orderId, std::string("order_id"));
  // Captured by both callbacks, so a service owned by a shared_ptr stays alive until they are
  // released, even if the page lets go of it first.
  auto keep = weak_from_this().lock();
  sessionManager_->GETWithAPI(
      QZCCollectOrderService::kOrderDetailAPI, params,
      [keep, complete](const os::Value& data) {
        // The two results are independent: a reply without an order still reaches this success
        // branch and may carry waybill data, so callers check each pointer separately.
        auto order = orderWithPenalties(data);
        auto waybill = QZXJSONModel::modelWithJSON<QZBLEPrinterWayBillDataModel>(os::valueForKey(data, "waybill_data"));
        if (complete) complete(order, waybill);
      },
      [keep, complete](const os::ErrorRef& error) {
        QZLogError("queryOrderDetailInfoByOrderId failed. error=%@", error);
        if (complete) complete(nullptr, nullptr);
      });
}

void QZCOrderDetailService::callFreePhone(const std::optional<std::string>& orderId, FreeCallCompletion complete) {
  os::Value params = os::Value::object();
  qzx_setObject(params, orderId, std::string("order_id"));
  auto keep = weak_from_this().lock();
  sessionManager_->GETWithAPI(
      QZCCollectOrderService::kFreeCallAPI, params,
      [keep, complete](const os::Value& data) {
        if (complete) complete(true, data, std::nullopt);
      },
      [keep, complete](const os::ErrorRef& error) {
        QZLogError("callFreePhone failed. error=%@", error);
        if (complete) complete(false, os::Value(), error ? message(error) : std::nullopt);
      });
}
