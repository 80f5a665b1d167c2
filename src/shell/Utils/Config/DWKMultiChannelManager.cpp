/*
 * Hands the tracking singleton its key, secret, app version and channel in one call. The text from
 * loginChannel takes effect only once a caller passes it to setSKNChannel.
 */
#include "shell/Utils/Config/DWKMultiChannelManager.h"

#include "QZCUser/Manager/QZCDeploymentSettings.h"
#include "QZCUser/Skein/QZSimpleSkeinImp.h"
#include "os/foundation/Format.h"
#include "shell/Utils/Config/DWKInfoPlist.h"

void DWKMultiChannelManager::setSKNChannel(const std::string& channel) {
  os::Value shell = os::valueForKey(QZCDeploymentSettings::named("tracking"), "shell");
  // Key and secret go on as optionals: a missing settings entry does not stop the call.
  QZSimpleSkeinImp::sharedInstance().setWithAppKey(os::optionalString(shell, "appKey"),
                                                   os::optionalString(shell, "appSecret"),
                                                   DWKInfoPlist::getAppVersion(), channel);
}

std::string DWKMultiChannelManager::loginChannel(const std::optional<std::string>& cpCode) {
  return os::format("Apple App Store_%@", cpCode);
}
