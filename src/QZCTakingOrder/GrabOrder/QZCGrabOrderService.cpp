/*
 * Turns each request of the grab side into one gateway GET: the parameters are gathered into an
 * object, the session manager sends it, and the reply or error goes to the caller's handlers. The
 * network handlers capture those callbacks and not the service, so they touch nothing of it when
 * an answer arrives. Replies are passed on as raw data or as records built from it. Two of them
 * also have an effect elsewhere: a good incentive tip is cached, and an applied order is announced
 * to other pages.
 */
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderService.h"

#include "QZCTakingOrder/GrabOrder/QZCGrabActionKind.h"
#include "QZCUser/Keeper/QZCActionWatch.h"

#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Manager/QZCCache.h"
#include "base/QZXDevice.h"
#include "base/QZXDictionaryCategory.h"
#include "base/QZXError.h"
#include "base/QZXLog.h"
#include "location/LYRUploadLocationManager.h"
#include "os/foundation/Format.h"
#include "os/foundation/NotificationCenter.h"

QZCGrabOrderService::QZCGrabOrderService() : sessionManager_(QZCTrellisSessionManager::manager()) {}

std::optional<std::string> QZCGrabOrderService::courierId() {
  auto profile = QZCAuthService::sharedInstance().userInfo();
  return profile ? profile->qzUserId : std::nullopt;
}

// Both coordinates are added together or not at all, so a request never carries half a position.
// "%f" writes six decimals: a longitude of 120.5 is sent as "120.500000".
os::Value QZCGrabOrderService::locationParameters() {
  os::Value params = os::Value::object();
  qzx_setObject(params, os::Value("GPS"), std::string("location_type"));
  if (auto location = LYRUploadLocationManager::sharedInstance().syncGetLocation()) {
    qzx_setObject(params, os::Value(os::format("%f", location->longitude)), std::string("longitude"));
    qzx_setObject(params, os::Value(os::format("%f", location->latitude)), std::string("latitude"));
  }
  return params;
}

os::net::HttpTaskRef QZCGrabOrderService::queryAvailableOrdersWithSuccess(TaskListSuccess success, ErrorFailure failure) {
  os::Value params = locationParameters();
  qzx_setObject(params, courierId(), std::string("receiver_id"));
  return sessionManager_->GETWithAPI(
      kQZCGrabTaskListAPI, params,
      [success](const os::Value& data) {
        if (success) success(QZXJSONModel::modelWithJSON<QZCGrabOrderResultTrellisModel>(data));
      },
      [failure](const os::ErrorRef& error) {
        if (failure) failure(error);
      });
}

// The service remembers no group it has fetched, so the caller passes the id and size anew for
// each grab.
void QZCGrabOrderService::grabOrderWithGroupId(const std::optional<std::string>& groupId,
                                    const std::optional<std::string>& groupSize,
                                    const std::optional<std::string>& cpCode, DataSuccess success,
                                    ErrorFailure failure) {
  os::Value params = os::Value::object();
  qzx_setObject(params, courierId(), std::string("courier_id"));
  qzx_setObject(params, groupId, std::string("task_group"));
  qzx_setObject(params, groupSize, std::string("group_task_size"));
  qzx_setObject(params, cpCode, std::string("cp_code"));
  // The device facts travel as one text that holds JSON, not as a nested object, and are read
  // afresh for each grab.
  qzx_setObject(params, os::Value(deviceInfoText()), std::string("device_info"));
  sessionManager_->GETWithAPI(
      kQZCGrabApplyTaskAPI, params,
      [success](const os::Value& data) {
        if (success) success(data);
      },
      [failure](const os::ErrorRef& error) {
        if (failure) failure(error);
      });
}

void QZCGrabOrderService::queryOnlineStatusCompletion(DutyCompletion completion) {
  os::Value params = os::Value::object();
  qzx_setObject(params, courierId(), std::string("courier_id"));
  sessionManager_->GETWithAPI(
      kQZCOnlineQueryAPI, params,
      [completion](const os::Value& data) {
        // The one completion serves both endings: data without a message here, a null value with
        // the message below. The flag has to be read before the data.
        if (completion) completion(true, data, std::nullopt);
      },
      [completion](const os::ErrorRef& error) {
        QZLogError("queryOnlineStatus failed. error=%@", error);
        if (completion) completion(false, os::Value(), message(error));
      });
}

// Adapts switchOnline, which builds, sends and logs the request, to the three-argument completion.
// The lambda passed on is never empty, so the test for an empty completion has to sit inside it.
void QZCGrabOrderService::onlineUpdateWithStatus(const std::optional<std::string>& status, DutyCompletion complete) {
  switchOnline(status, [complete](os::Result<os::Value> answer) {
    if (!complete) return;
    if (answer) {
      complete(true, *answer, std::nullopt);
    } else {
      complete(false, os::Value(), message(answer.error()));
    }
  });
}

// Hands over the error object itself, because the text that onlineUpdateWithStatus reduces it to
// no longer carries the error's code.
void QZCGrabOrderService::switchOnline(const std::optional<std::string>& status, DutyAnswer complete) {
  os::Value params = os::Value::object();
  qzx_setObject(params, courierId(), std::string("courier_id"));
  qzx_setObject(params, status, std::string("online_state"));
  sessionManager_->GETWithAPI(
      kQZCOnlineUpdateAPI, params,
      [complete](const os::Value& data) {
        if (complete) complete(os::Result<os::Value>::success(data));
      },
      [complete](const os::ErrorRef& error) {
        QZLogError("onlineUpdateWithStatus failed. error=%@", error);
        if (complete) complete(os::Result<os::Value>::failure(error));
      });
}

void QZCGrabOrderService::queryIncentivePolicy(TipSuccess success, MessageFailure failed) {
  sessionManager_->GETWithAPI(
      kQZCRewardTipAPI, locationParameters(),
      [success, failed](const os::Value& data) {
        auto tip = QZXJSONModel::modelWithJSON<QZRewardTip>(data);
        // A delivered reply can still be a refusal: with no record, or with success absent or
        // false, control falls past this block to failed. The message given there is nullopt
        // unless the record brought an errorMsg.
        if (tip && tip->isSuccess()) {
          // Cached before success runs, so a handler that reads the cache finds this tip and not
          // the previous one.
          QZCCache::sharedCache().setObject(tip.get(), std::string(kQZCRewardTipCacheKey));
          QZLogInfo("queryIncentivePolicy succeeded.");
          if (success) success(tip);
          return;
        }
        QZLogInfo("queryIncentivePolicy succeeded.");
        if (failed) failed(tip ? tip->errorMsg : std::nullopt);
      },
      [failed](const os::ErrorRef& error) {
        QZLogError("queryIncentivePolicy failed. error=%@", error);
        if (failed) failed(message(error));
      });
}

// Sends no parameters, not even the courier id, and passes the data on without building a record.
void QZCGrabOrderService::queryPardoAnnounce(DataSuccess success, MessageFailure failed) {
  sessionManager_->GETWithAPI(
      kQZCAnnounceAPI, os::Value(),
      [success](const os::Value& data) {
        if (success) success(data);
      },
      [failed](const os::ErrorRef& error) {
        QZLogError("queryPardoAnnounce failed. error=%@", error);
        if (failed) failed(message(error));
      });
}

void QZCGrabOrderService::confirmPardoAnnounce(long long announcementId, DataSuccess success,
                                               MessageFailure failed) {
  os::Value params = os::Value::object();
  // The id goes out as decimal text, 42 as "42"; the cast gives the argument the type that "%ld"
  // expects.
  qzx_setObject(params, os::Value(os::format("%ld", static_cast<long>(announcementId))),
                std::string("announcement_id"));
  sessionManager_->GETWithAPI(
      kQZCAnnounceConfirmAPI, params,
      [success](const os::Value& data) {
        if (success) success(data);
      },
      [failed](const os::ErrorRef& error) {
        QZLogError("confirmPardoAnnounce failed. error=%@", error);
        if (failed) failed(message(error));
      });
}

void QZCGrabOrderService::getAvaliableOrders(OrdersCompletion completion) {
  sessionManager_->GETWithAPI(
      kQZCAvailableOrderListAPI, os::Value(),
      [completion](const os::Value& data) {
        Orders orders;
        // Each lookup works on the result of the one inside it. When a level is absent the outcome
        // is not an array, so the caller gets an empty list, which differs from the nullopt of a
        // failed request.
        const os::Value& list =
            os::valueForKey(os::valueForKey(os::valueForKey(data, "list_result"), "list"), "order_info");
        if (list.is_array()) {
          for (const auto& item : list) {
            // An element that yields no record is dropped, so three elements with one unusable
            // give two orders.
            if (auto order = QZXJSONModel::modelWithJSON<QZOrder>(item)) orders.push_back(std::move(order));
          }
        }
        QZLogInfo("getAvaliableOrders succeeded.");
        if (completion) completion(orders, std::nullopt);
      },
      [completion](const os::ErrorRef& error) {
        QZLogError("getAvaliableOrders failed. error=%@", error);
        if (completion) completion(std::nullopt, message(error));
      });
}

void QZCGrabOrderService::applyOrder(const std::optional<std::string>& orderId,
                                     const std::optional<std::string>& senderId, OrderComplete complete,
                                     CodeFailed failed) {
  os::Value params = os::Value::object();
  qzx_setObject(params, orderId, std::string("order_id"));
  qzx_setObject(params, courierId(), std::string("courier_session"));
  qzx_setObject(params, senderId, std::string("user_id"));
  sessionManager_->GETWithAPI(
      kQZCApplyOrderAPI, params,
      [complete](const os::Value& data) {
        auto order = QZXJSONModel::modelWithJSON<QZOrder>(os::valueForKey(data, "order_info"));
        // The order is his now: the pages following his orders learn it before the caller does.
        if (order && order->orderId) QZCActionWatch::changedElsewhere(kQZCGrabActionKind, *order->orderId, order);
        // Runs for a reply without an order too; in that case nothing was announced to the other
        // pages.
        if (complete) complete(order);
      },
      [failed](const os::ErrorRef& error) {
        QZLogError("applyOrder failed. error=%@", error);
        // The error reference can be null, and its code is then reported as 0.
        if (failed) failed(error ? error->code() : 0, message(error));
      });
}

std::optional<os::Value> QZCGrabOrderService::deviceSSIDInfo() { return QZXDevice::sharedInstance().deviceSSIDInfo(); }
std::optional<std::string> QZCGrabOrderService::deviceWiFiIPAdress() {
  return QZXDevice::sharedInstance().deviceWiFiIPAdress();
}
std::optional<std::string> QZCGrabOrderService::deviceCellularIPAdress() {
  return QZXDevice::sharedInstance().deviceCellularIPAdress();
}
std::optional<std::string> QZCGrabOrderService::deviceIPAdress() { return QZXDevice::sharedInstance().deviceIPAdress(); }

std::string QZCGrabOrderService::deviceInfoText() {
  auto info = deviceSSIDInfo();
  // Missing network info, a missing key and a null value all end as the empty text, so the keys
  // are present whatever the phone can tell.
  auto entry = [&](const char* key) -> std::string {
    if (!info) return "";
    const os::Value& v = os::valueForKey(*info, key);
    return v.is_null() ? "" : os::stringValue(v);
  };
  // jsonText adds the surrounding quotes as well as the escapes, which is why the text below puts
  // none around the values. A network named a"b becomes "a\"b".
  auto quoted = [](const std::optional<std::string>& text) { return os::jsonText(os::Value(text.value_or(""))); };
  return "{\"BSSID\":" + quoted(entry("BSSID")) + ", \"SSID\":" + quoted(entry("SSID")) +
         ", \"wifiIP\":" + quoted(deviceWiFiIPAdress()) + ", \"cellularIP\":" + quoted(deviceCellularIPAdress()) +
         "}";
}
