/*
 * Stores and picks a category's actions by context, and looks up categories in the settings.
 */
#include "os/notify/UserNotification.h"

#include <algorithm>

namespace os::notify {

void NotificationCategory::setActions(std::vector<NotificationAction> actions, ActionContext context) {
  if (context == ActionContext::Minimal) {
    minimalActions = std::move(actions);
  } else {
    defaultActions = std::move(actions);
  }
}

std::vector<NotificationAction> NotificationCategory::actions(ActionContext context) const {
  if (context == ActionContext::Default) return defaultActions;
  if (!minimalActions.empty()) return minimalActions;
  // The min keeps the range inside the vector: four default actions give two, a single one gives
  // one.
  std::vector<NotificationAction> firstTwo(defaultActions.begin(),
                                           defaultActions.begin() + std::min<size_t>(2, defaultActions.size()));
  return firstTwo;
}

// The pointer leads into this object's vector and is valid only while that stays unchanged.
const NotificationCategory* UserNotificationSettings::category(const std::string& identifier) const {
  for (const auto& c : categories) {
    if (c.identifier == identifier) return &c;
  }
  return nullptr;
}

}  // namespace os::notify
