/*
 * Holds the push client's process-wide settings behind one mutex and builds its errors; a setter
 * replaces a whole group and a getter returns a copy, so a caller works on a consistent snapshot
 * while another thread changes the settings.
 */
#include "os/push/PushConfiguration.h"

#include <mutex>

#include "os/push/PushError.h"

namespace os::push {

namespace {
// Function-local statics are built on first use, so settings can be given even while other files'
// statics are still being initialised.
std::mutex& settingsMutex() {
  static std::mutex m;
  return m;
}
NetworkConfiguration& storedConfiguration() {
  static NetworkConfiguration c;
  return c;
}
Timing& storedTiming() {
  static Timing t;
  return t;
}
Limits& storedLimits() {
  static Limits l;
  return l;
}
}  // namespace

void configure(NetworkConfiguration configuration) {
  std::lock_guard lock(settingsMutex());
  storedConfiguration() = std::move(configuration);
}

NetworkConfiguration configuration() {
  std::lock_guard lock(settingsMutex());
  return storedConfiguration();
}

void setTiming(Timing timing) {
  std::lock_guard lock(settingsMutex());
  storedTiming() = timing;
}

Timing timing() {
  std::lock_guard lock(settingsMutex());
  return storedTiming();
}

void setLimits(Limits limits) {
  std::lock_guard lock(settingsMutex());
  storedLimits() = limits;
}

Limits limits() {
  std::lock_guard lock(settingsMutex());
  return storedLimits();
}

ErrorRef makePushError(ErrorCode code, const std::string& message, const std::string& reason) {
  Value info = Value::object();
  info[kLocalizedDescriptionKey] = message;
  // Without a reason the key is left out, not stored empty.
  if (!reason.empty()) info[kErrorReasonKey] = reason;
  return makeError(kErrorDomain, code, std::move(info));
}

}  // namespace os::push
