#pragma once
// Local notifications for order events: one shown at once, one scheduled with an action that opens
// the app and one that closes the notification, and cancelling by order. Also the host's on/off flag
// (which none of these operations consults).
#include <optional>
#include <string>

#include "os/foundation/Clock.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"
#include "os/notify/Notifications.h"

// User-information key of an order notification: the order id it is cancelled by.
inline constexpr const char* QZOrderNotificationKey = "QZOrderNotificationKey";
// User-information key under which the sender puts the push message type.
inline constexpr const char* QZOrderStatusChangeType = "QZOrderStatusChangeType";

class QZLocalNotification : public os::Object {
 public:
  // Created once on first use (thread-safe); enabled at creation.
  static QZLocalNotification& sharedInstance();

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

  // Shows a notification at once with the body, the action title "打开应用" and the user information.
  void sendLocalNotification(const std::optional<std::string>& body, const os::Value& userInfo);
  // Schedules a notification for `fireDate` with the actions of the category "alert" (system 8.0
  // and later) and the title (system 8.2 and later).
  void createCommonLocalNotification(std::optional<os::Date> fireDate, const std::optional<std::string>& title,
                                     const std::optional<std::string>& content, const os::Value& userInfo);
  // Cancels the notification when the application is not active; leaves it while it is active.
  void handleNotification(const os::notify::LocalNotification& notification);
  // Cancels the first scheduled notification whose QZOrderNotificationKey entry equals `orderId`.
  void cancelNotification(const os::Value& orderId);
  void cancelAllNotification();
  // Does nothing.
  void sentOrderStatusDidChangeNotification(const os::Value& message, long msgType);

  QZLocalNotification() = default;

 private:
  bool enabled_ = true;
};
