#pragma once
// The grab side's gateway client: the task groups offered near the courier, grabbing a group, reading
// and switching the courier's duty state, the incentive tip (and its cache entry), the announcement and
// its confirmation, and the two older single-order calls. Every call is a GET through the service's
// own gateway client; it shows nothing and keeps no state besides that client and the tip cache entry.
//
// Main thread. Every handler is called at most once, on the main queue, in a later turn; an empty
// handler is not called. No call checks its inputs: an absent value leaves its key out and the request
// goes all the same.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZCTakingOrder/GrabOrder/QZCGrabOrderResultTrellisModel.h"
#include "QZCTakingOrder/GrabOrder/QZRewardTip.h"
#include "QZCTakingOrder/Order/QZOrder.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Error.h"
#include "os/foundation/Object.h"
#include "os/foundation/Result.h"
#include "os/foundation/Value.h"

inline constexpr const char* kQZCGrabTaskListAPI = "vendrel.pobble.graborder.getavailabletasklist";
inline constexpr const char* kQZCGrabApplyTaskAPI = "vendrel.pobble.graborder.applytask";
inline constexpr const char* kQZCOnlineQueryAPI = "vendrel.pobble.courier.online.query";
inline constexpr const char* kQZCOnlineUpdateAPI = "vendrel.pobble.courier.online.update";
inline constexpr const char* kQZCRewardTipAPI = "vendrel.pobble.courier.getrewardtip";
inline constexpr const char* kQZCAnnounceAPI = "vendrel.pardo.sdk.announce";
inline constexpr const char* kQZCAnnounceConfirmAPI = "vendrel.pardo.announce.confirm";
inline constexpr const char* kQZCAvailableOrderListAPI = "vendrel.pobble.graborder.getavailableorderlist";
inline constexpr const char* kQZCApplyOrderAPI = "vendrel.pobble.graborder.applyorder";
// Shared-cache key of the last incentive tip whose reply said success (the home screen reads it).
inline constexpr const char* kQZCRewardTipCacheKey = "vendrel.pobble.courier.getrewardtip_cache";

class QZCGrabOrderService : public os::Object {
 public:
  using TaskListSuccess = std::function<void(std::shared_ptr<QZCGrabOrderResultTrellisModel> result)>;
  using DataSuccess = std::function<void(const os::Value& data)>;
  using ErrorFailure = std::function<void(const os::ErrorRef& error)>;
  using MessageFailure = std::function<void(const std::optional<std::string>& message)>;
  // Duty calls: (success, the reply's data, the error's message on failure).
  using DutyCompletion =
      std::function<void(bool success, const os::Value& data, const std::optional<std::string>& message)>;
  using TipSuccess = std::function<void(std::shared_ptr<QZRewardTip> tip)>;
  using Orders = std::vector<std::shared_ptr<QZOrder>>;
  using OrdersCompletion =
      std::function<void(const std::optional<Orders>& orders, const std::optional<std::string>& message)>;
  using OrderComplete = std::function<void(std::shared_ptr<QZOrder> order)>;  // nullptr: none came back
  using CodeFailed = std::function<void(long long code, const std::optional<std::string>& message)>;

  QZCGrabOrderService();
  std::shared_ptr<QZCTrellisSessionManager> sessionManager() const { return sessionManager_; }

  // Task groups near the courier: "receiver_id" courier id, "location_type" "GPS", and "longitude",
  // "latitude" ("%f") of the last known position when there is one. success gets the record (nullptr
  // when the reply has no data); failure the error object unchanged. Logs nothing.
  // Returns the task sent; none (and no handler is called) without a gateway context.
  os::net::HttpTaskRef queryAvailableOrdersWithSuccess(TaskListSuccess success, ErrorFailure failure);
  // Grabs a task group: "courier_id", "task_group", "group_task_size", "cp_code", "device_info".
  // success gets the reply's data unchanged. Logs nothing.
  void grabOrderWithGroupId(const std::optional<std::string>& groupId, const std::optional<std::string>& groupSize,
                 const std::optional<std::string>& cpCode, DataSuccess success, ErrorFailure failure);
  // The courier's duty state ("online", "auto_online" in the data).
  void queryOnlineStatusCompletion(DutyCompletion completion);
  // Switches duty: status "1" on duty, "0" off duty, sent unchanged. The caller compares the echoed
  // "online" with what it asked for.
  void onlineUpdateWithStatus(const std::optional<std::string>& status, DutyCompletion complete);
  // The same, with the answer's data or the error itself (whose fate the action keeper judges: an
  // answer, a request that never left the phone, or one that may still be carried out).
  using DutyAnswer = std::function<void(os::Result<os::Value> answer)>;
  void switchOnline(const std::optional<std::string>& status, DutyAnswer complete);
  // The incentive tip. A reply whose "success" reads true replaces the cached tip, then success gets
  // the record; any other reply calls failed with the record's errorMsg and keeps the cache.
  void queryIncentivePolicy(TipSuccess success, MessageFailure failed);
  // The announcement ("title", "message", "announcement_id" in the data) and its confirmation.
  void queryPardoAnnounce(DataSuccess success, MessageFailure failed);
  void confirmPardoAnnounce(long long announcementId, DataSuccess success, MessageFailure failed);

  // The older single-order calls. The available orders ("list_result" > "list" > "order_info", in
  // the reply's order; an empty list when the path is missing), or the failure's message.
  void getAvaliableOrders(OrdersCompletion completion);
  // Applies for one order: "order_id", "courier_session" (the courier id), "user_id" (the sender id).
  // A returned "order_info" is told to the pages following his orders (QZCActionWatch::changedElsewhere,
  // kind "grab") before complete gets it.
  void applyOrder(const std::optional<std::string>& orderId, const std::optional<std::string>& senderId,
                  OrderComplete complete, CodeFailed failed);

  // Device network facts for "device_info" (the rules of QZXDevice).
  static std::optional<os::Value> deviceSSIDInfo();
  static std::optional<std::string> deviceWiFiIPAdress();
  static std::optional<std::string> deviceCellularIPAdress();
  static std::optional<std::string> deviceIPAdress();
  // {"BSSID":"…", "SSID":"…", "wifiIP":"…", "cellularIP":"…"}: keys in this order, a blank after each
  // comma and none after a colon, absent values as empty texts. Values are written as JSON strings,
  // so a network name with quotes or backslashes cannot change the text's structure.
  static std::string deviceInfoText();

  // The courier id of the signed-in profile (its qzUserId), read at the moment of a call.
  static std::optional<std::string> courierId();

 protected:
  // Parameters of the calls that send a position: "location_type" and, when a position is known, its
  // coordinate.
  static os::Value locationParameters();

 private:
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};
