#pragma once
// Passes the device's remote-notification token to the courier module. Main thread.
#include <functional>
#include <optional>
#include <string>

#include "os/foundation/Error.h"

class DWKAPNService {
 public:
  // Handlers are not used; a registration error is logged.
  static void registerDeviceToken(const std::string& token, std::function<void()> success,
                                  std::function<void(const os::ErrorRef&)> failure);
  static void unregistDevice(const std::string& token, std::function<void()> success,
                             std::function<void(const os::ErrorRef&)> failure);
  // Does nothing: the icon badge is left as it is.
  static void syncBadge(long badge, std::function<void()> success, std::function<void(const os::ErrorRef&)> failure);
};
