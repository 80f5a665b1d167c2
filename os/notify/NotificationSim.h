#pragma once
// Control of the simulated notification world: the push centre (device token, registration
// failure, remote payloads) and the user (which types he grants, opening a shown notification,
// choosing one of its actions).
#include <string>
#include <vector>

#include "os/foundation/Error.h"
#include "os/foundation/Value.h"
#include "os/notify/UserNotification.h"

namespace os::notify::sim {

// The push centre gives the device this token (raw bytes). While a registration is asked for, the
// delegate hears it; otherwise it is kept and delivered at the next registerForRemoteNotifications.
void deliverDeviceToken(const std::string& deviceToken);
// The push centre refuses the pending registration: the delegate hears the error.
void failToRegister(const ErrorRef& error);
// A remote notification arrives: the delegate hears the payload. When the payload's "aps" holds a
// "badge" number, the app's badge takes it.
void deliverRemoteNotification(const Value& payload);

// The types the user grants when asked (all by default).
void setGrantedTypes(unsigned types);

// Notifications fired while the app was not active and shown to the user, oldest first.
std::vector<LocalNotification> deliveredNotifications();
// Every notification that fired, in firing order, however it was handled (for tests).
std::vector<LocalNotification> firedNotifications();
// The user opens a shown notification: it leaves the shown list and the delegate hears it as
// received. False when it is not among the shown ones.
bool openNotification(const LocalNotification& notification);
// The user chooses an action of a shown notification's category: it leaves the shown list and the
// delegate hears the action. False when the notification is not shown or its category (as
// registered) has no such action.
bool performAction(const LocalNotification& notification, const std::string& actionIdentifier);

}  // namespace os::notify::sim
