#include "QZCUser/Auth/QZCSecurityService.h"

#include "QZCUser/Auth/QZCAuthService.h"
#include "os/foundation/UserDefaults.h"

QZCSecurityService& QZCSecurityService::sharedIntance() {
  static QZCSecurityService instance;
  return instance;
}

std::optional<std::string> QZCSecurityService::currentLoginId() {
  auto profile = QZCAuthService::sharedInstance().userInfo();
  return profile ? profile->loginId : std::nullopt;
}

void QZCSecurityService::setIdentifier(const std::optional<std::string>& loginId, const std::string& value) {
  // Without a login id there is no key to keep a flag under.
  if (!loginId || loginId->empty()) return;
  auto& defaults = os::UserDefaults::standardUserDefaults();
  defaults.setObject(value, *loginId);
  defaults.synchronize();
}

void QZCSecurityService::clearIdentifier(const std::optional<std::string>& loginId) {
  if (!loginId || loginId->empty()) return;
  auto& defaults = os::UserDefaults::standardUserDefaults();
  defaults.removeObjectForKey(*loginId);
  defaults.synchronize();
}

std::optional<std::string> QZCSecurityService::identifier(const std::optional<std::string>& loginId) {
  if (!loginId || loginId->empty()) return std::nullopt;
  os::Value v = os::UserDefaults::standardUserDefaults().objectForKey(*loginId);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

void QZCSecurityService::setBindMobileIdentifier() { setIdentifier(currentLoginId(), QZCLoginNeedToBeBindMobileKey); }
void QZCSecurityService::setVerifyMobileIdentifier() {
  setIdentifier(currentLoginId(), QZCLoginNeedToBeVerifyMobileKey);
}
void QZCSecurityService::clearBindOrVerifyMobileIdentifier() { clearIdentifier(currentLoginId()); }
bool QZCSecurityService::ifNeedBindMobile() const {
  return identifier(currentLoginId()) == std::optional<std::string>(QZCLoginNeedToBeBindMobileKey);
}
bool QZCSecurityService::ifNeedVerifyMobile() const {
  return identifier(currentLoginId()) == std::optional<std::string>(QZCLoginNeedToBeVerifyMobileKey);
}
