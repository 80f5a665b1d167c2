/*
 * Forwards the device's push token to the courier module's push service, and its removal likewise,
 * through the shared courier manager; a failure is printed to stderr and does not reach the
 * caller.
 */
#include "shell/Business/Auth/Manager/DWKAPNService.h"

#include <cstdio>

#include "QZCUser/Manager/QZCCourierManager.h"
#include "QZCUser/Push/QZCPushService.h"

void DWKAPNService::registerDeviceToken(const std::string& token, std::function<void()>,
                                        std::function<void(const os::ErrorRef&)>) {
  QZCCourierManager::sharedInstance().apnService().registerDeviceToken(token, [](const os::ErrorRef& error) {
    if (error) std::fprintf(stderr, "设备注册失败. error = %s\n", error->description().c_str());
  });
}

// The token argument is ignored: the push service is asked without one, so a caller cannot choose
// which token is unbound.
void DWKAPNService::unregistDevice(const std::string&, std::function<void()>,
                                   std::function<void(const os::ErrorRef&)>) {
  QZCCourierManager::sharedInstance().apnService().unregisterDeviceTokenWithCompletion([](const os::ErrorRef& error) {
    if (error) std::fprintf(stderr, "解绑失败. error = %s\n", error->description().c_str());
  });
}

void DWKAPNService::syncBadge(long, std::function<void()>, std::function<void(const os::ErrorRef&)>) {}
