#pragma once
// Local and remote notifications of the app, the way the phone's system offers them.
//
// Local notifications are scheduled on the main run loop by their fire date (Date::now() of the
// installed clock), so under the manual clock they fire when the test advances past it. A fired
// notification goes to the delegate at once while the app is active; otherwise it is shown (kept
// among the delivered notifications, its badge number applied) and reaches the delegate when the
// user opens it or chooses one of its actions (see os/notify/NotificationSim.h).
//
// Remote notifications: after registerForRemoteNotifications the device token arrives through the
// delegate, as does every remote payload. On this machine the push centre is simulated: tests and
// the desktop run drive it with os::notify::sim.
//
// Every delegate call happens on the main queue, in a later turn of the run loop. Use from the main
// thread; the simulation functions may be called from any thread.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/foundation/Error.h"
#include "os/foundation/Value.h"
#include "os/notify/UserNotification.h"

namespace os::notify {

// Optional operations: each does nothing unless overridden.
class NotificationDelegate {
 public:
  virtual ~NotificationDelegate() = default;
  virtual void didRegisterUserNotificationSettings(const UserNotificationSettings&) {}
  virtual void didReceiveLocalNotification(const LocalNotification&) {}
  // The user chose an action of a notification's category.
  virtual void handleActionWithIdentifier(const std::string& /*actionIdentifier*/, const LocalNotification&) {}
  // The token is raw bytes (32 for the phone's push centre).
  virtual void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& /*deviceToken*/) {}
  virtual void didFailToRegisterForRemoteNotificationsWithError(const ErrorRef&) {}
  virtual void didReceiveRemoteNotification(const Value& /*payload*/) {}
};

class NotificationManager {
 public:
  // The process-wide manager (created on first use, thread-safe).
  static NotificationManager& shared();

  // The delegate is held weakly.
  void setDelegate(std::weak_ptr<NotificationDelegate> delegate);
  std::shared_ptr<NotificationDelegate> delegate() const;

  // Asks the user for the given types and registers the categories. The settings in force are the
  // asked types the user grants (all of them unless the simulation says otherwise) with the
  // categories; the delegate hears them.
  void registerUserNotificationSettings(const UserNotificationSettings& settings);
  UserNotificationSettings currentUserNotificationSettings() const;

  // Schedules a notification; returns it with its identifier. A notification whose fire date is
  // absent or already past fires in the next turn of the run loop.
  LocalNotification scheduleLocalNotification(LocalNotification notification);
  // Fires a notification now (in the next turn of the run loop), whatever its fire date.
  LocalNotification presentLocalNotificationNow(LocalNotification notification);
  // Cancels a scheduled notification (matched by identifier) and takes it away from the delivered
  // ones. Unknown notifications are ignored.
  void cancelLocalNotification(const LocalNotification& notification);
  // Cancels every scheduled notification and clears the delivered ones.
  void cancelAllLocalNotifications();
  // The scheduled notifications in the order they will fire (by fire date, then by the order they
  // were scheduled).
  std::vector<LocalNotification> scheduledLocalNotifications() const;

  // Asks the push centre for a device token; it comes through the delegate.
  void registerForRemoteNotifications();
  void unregisterForRemoteNotifications();
  // The older form of systems before 8: asks for a device token and for the given remote-notification
  // types at once, without user notification settings. The types in force are the asked ones the
  // user grants.
  void registerForRemoteNotificationTypes(unsigned types);
  unsigned enabledRemoteNotificationTypes() const;
  // Whether a device token was delivered since the last registration request.
  bool isRegisteredForRemoteNotifications() const;

  long applicationIconBadgeNumber() const;
  void setApplicationIconBadgeNumber(long number);

  // Whether the app is active (in the foreground, taking events). The app's application object
  // installs its own answer; without one the app counts as active.
  void setApplicationActiveProvider(std::function<bool()> provider);
  bool isApplicationActive() const;

  // Back to the state of a fresh process (tests): nothing scheduled, delivered or registered, no
  // delegate, badge 0, the simulated user grants everything.
  void reset();

 private:
  NotificationManager();
  struct Impl;
  std::shared_ptr<Impl> impl_;
  friend struct SimAccess;
};

}  // namespace os::notify
