/*
 * Prepares the analytics singleton for one app key: version and channel first, then a request
 * authentication with the secret from the settings.
 */
#include "shell/Utils/Config/DWKSkeinImp.h"

#include "QZCUser/Manager/QZCDeploymentSettings.h"
#include "os/analytics/Analytics.h"
#include "shell/Utils/Config/DWKInfoPlist.h"
#include "shell/Utils/Config/DWKMultiChannelManager.h"

DWKSkeinImp& DWKSkeinImp::sharedInstance() {
  static DWKSkeinImp instance;
  return instance;
}

void DWKSkeinImp::setAppKey(const std::string& appKey) {
  auto& analytics = os::analytics::Analytics::sharedInstance();
  analytics.setAppVersion(DWKInfoPlist::getAppVersion());
  analytics.setChannel(std::string(kDWKLaunchChannel));
  os::Value shell = os::valueForKey(QZCDeploymentSettings::named("tracking"), "shell");
  std::string secret;
  // An absent settings key equals no text, not even an empty one, so the secret then stays empty.
  if (os::optionalString(shell, "appKey") == appKey) secret = os::optionalString(shell, "appSecret").value_or("");
  analytics.setRequestAuthentication(os::analytics::RequestAuthentication(appKey, secret));
}
