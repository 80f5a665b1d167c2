#pragma once
// The records of user notifications: what the user allows (types), the categories of actionable
// notifications with their actions, and a local notification.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/Value.h"

namespace os::notify {

// What a notification may do to get the user's attention; combine with |.
enum NotificationType : unsigned {
  NotificationTypeNone = 0,
  NotificationTypeBadge = 1u << 0,
  NotificationTypeSound = 1u << 1,
  NotificationTypeAlert = 1u << 2,
};

// Whether choosing an action brings the app to the foreground or lets it handle the action in the
// background.
enum class ActivationMode { Foreground, Background };

// Where a category's actions are shown: the full alert (up to four) or a banner (the first two).
enum class ActionContext { Default, Minimal };

struct NotificationAction {
  std::string identifier;
  std::string title;
  ActivationMode activationMode = ActivationMode::Background;
  bool destructive = false;
  bool authenticationRequired = false;  // the device must be unlocked first
  bool operator==(const NotificationAction&) const = default;
};

struct NotificationCategory {
  std::string identifier;
  std::vector<NotificationAction> defaultActions;
  std::vector<NotificationAction> minimalActions;

  void setActions(std::vector<NotificationAction> actions, ActionContext context);
  // The actions of a context; a minimal context without its own actions shows the first two of the
  // default ones.
  std::vector<NotificationAction> actions(ActionContext context) const;
  bool operator==(const NotificationCategory&) const = default;
};

struct UserNotificationSettings {
  unsigned types = NotificationTypeNone;
  std::vector<NotificationCategory> categories;

  const NotificationCategory* category(const std::string& identifier) const;
  bool operator==(const UserNotificationSettings&) const = default;
};

// How often a scheduled local notification comes again after its fire date.
enum class RepeatInterval { None, Minute, Hour, Day, Week, Month, Year };

// The name that asks for the system's default notification sound.
inline constexpr const char* kDefaultSoundName = "default";

struct LocalNotification {
  // When it fires; absent or past fires at once.
  std::optional<Date> fireDate;
  // The zone in which a repeating notification keeps its wall-clock time; absent keeps the elapsed
  // interval of the device's zone.
  std::optional<std::string> timeZone;
  RepeatInterval repeatInterval = RepeatInterval::None;
  std::optional<std::string> alertBody;
  std::optional<std::string> alertTitle;
  std::optional<std::string> alertAction;  // the title of the button that opens the app
  bool hasAction = true;
  std::optional<std::string> soundName;     // kDefaultSoundName or a sound resource; absent: silent
  long applicationIconBadgeNumber = 0;      // 0 leaves the badge as it is
  Value userInfo;                           // a dictionary, or absent
  std::optional<std::string> category;      // identifier of a registered category

  // Given when the notification is scheduled or presented; the same for every copy of it.
  std::uint64_t identifier = 0;

  bool operator==(const LocalNotification&) const = default;
};

}  // namespace os::notify
