/*
 * Turns each step of the SMS procedures into a parameter object and one gateway call through
 * post(), which also logs failures and covers the case where no request could start. The send
 * methods pick optional strings out of the reply, while the check methods ignore its body and
 * report only that the call succeeded. The rest is a small marker store in the user defaults,
 * where the login id is the key and one of two constants the value, so a login holds at most one
 * marker and setting one replaces the other. The instance methods look up the current profile's
 * login id at each call and leave the work to the static ones.
 */
#include "QZCUser/Auth/QZCSecurityService.h"

#include "QZCUser/Auth/QZCAuthService.h"
#include "base/QZXError.h"
#include "base/QZXLog.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/ThreadChecker.h"
#include "os/foundation/UserDefaults.h"

namespace {
// Flags travel as the texts "true" and "false", not as JSON booleans.
const char* flag(bool value) { return value ? "true" : "false"; }
void put(os::Value& params, const char* key, const std::optional<std::string>& value) {
  if (value) params[key] = *value;  // a nil argument leaves its key out; the request still goes
}
}  // namespace

QZCSecurityService& QZCSecurityService::sharedIntance() {
  // Created on first use and never deleted, so it stays valid for callers that still run during
  // process exit.
  static QZCSecurityService* instance = new QZCSecurityService();
  return *instance;
}

QZCSecurityService::QZCSecurityService() : sessionManager_(QZCTrellisSessionManager::manager()) {}

// The reply handlers capture the caller's blocks and the API name by value and never the service
// itself, so they don't depend on the instance that sent the request.
void QZCSecurityService::post(const std::string& api, const os::Value& parameters,
                              std::function<void(const os::Value&)> success, Failure failure) {
  OS_DCHECK_MAIN_THREAD();
  auto task = sessionManager_ ? sessionManager_->POSTWithAPI(
                                    api, parameters,
                                    [success](const os::Value& data) {
                                      if (success) success(data);
                                    },
                                    [failure, api](const os::ErrorRef& error) {
                                      QZLogError("%@ failed. error = %@", api, error);
                                      if (failure) failure(error);
                                    })
                              : nullptr;
  // The task is null either because setSessionManager() was given no client or because the client
  // returned none. Both end in the same failure.
  if (!task) {
    // Nothing could be sent (no gateway endpoint): the caller still hears of it, in a later turn.
    os::RunLoop::main().async([failure] {
      if (failure) failure(qzx_errorWithCode(-1, std::string("操作失败")));
    });
  }
}

void QZCSecurityService::sendBindMobileCode(const std::optional<std::string>& mobile, bool isChangeMobile,
                                            CodeSent success, Failure failure) {
  os::Value params = os::Value::object();
  // With no mobile and isChangeMobile true, the request carries just is_change_mobile = "true";
  // the absence isn't treated as an error on this side.
  put(params, "mobile", mobile);
  params["is_change_mobile"] = flag(isChangeMobile);
  post("vendrel.member.wireless.courier.sendbindingmobilecode", params,
       [success](const os::Value& data) {
         // The code is handed on as an optional without a check, so the caller's block has to deal
         // with an absent one before it goes on to checkBindMobileCode().
         if (success) success(os::optionalString(data, "security_code"));
       },
       failure);
}

void QZCSecurityService::checkBindMobileCode(const std::optional<std::string>& securityCode,
                                             const std::optional<std::string>& checkCode, Checked success,
                                             Failure failure) {
  os::Value params = os::Value::object();
  put(params, "security_code", securityCode);
  put(params, "check_code", checkCode);
  post("vendrel.member.wireless.courier.checkbindingmobilecode", params,
       [success](const os::Value&) {
         // Nothing in the body is looked at: a wrong code has to come back as a gateway error to
         // reach the failure block.
         if (success) success();
       },
       failure);
}

void QZCSecurityService::sendUnbindMobileCodeIsChangeMobile(bool isChangeMobile, CodeSent success, Failure failure) {
  post("vendrel.member.wireless.courier.sendunbindingmobilecode", os::Value{{"is_change_mobile", flag(isChangeMobile)}},
       [success](const os::Value& data) {
         if (success) success(os::optionalString(data, "security_code"));
       },
       failure);
}

void QZCSecurityService::checkUnbindMobileCode(const std::optional<std::string>& securityCode,
                                               const std::optional<std::string>& checkCode, Checked success,
                                               Failure failure) {
  os::Value params = os::Value::object();
  put(params, "security_code", securityCode);
  put(params, "check_code", checkCode);
  post("vendrel.member.wireless.courier.checkunbindingmobilecode", params,
       [success](const os::Value&) {
         if (success) success();
       },
       failure);
}

void QZCSecurityService::sendDeviceChangedCheckCodeWithLoginId(const std::optional<std::string>& loginId,
                                                               const std::optional<std::string>& deviceId,
                                                               DeviceCodeSent success, Failure faiure) {
  os::Value params = os::Value::object();
  put(params, "login_id", loginId);
  put(params, "device_id", deviceId);
  post("vendrel.member.wireless.courier.senddevicechangedcheckcode", params,
       [success](const os::Value& data) {
         // The two values are read independently, so either may be absent while the other is
         // present.
         if (success) success(os::optionalString(data, "security_code"), os::optionalString(data, "mobile"));
       },
       faiure);
}

void QZCSecurityService::checkDeviceChangedCode(const std::optional<std::string>& securityCode,
                                                const std::optional<std::string>& checkCode,
                                                const std::optional<std::string>& loginId, Checked success,
                                                Failure faiure) {
  os::Value params = os::Value::object();
  put(params, "security_code", securityCode);
  put(params, "check_code", checkCode);
  put(params, "login_id", loginId);
  post("vendrel.member.wireless.courier.checkdevicechangedcode", params,
       [success](const os::Value&) {
         if (success) success();
       },
       faiure);
}

std::optional<std::string> QZCSecurityService::currentLoginId() {
  auto profile = QZCAuthService::sharedInstance().userInfo();
  // With nobody signed in this is absent, which makes the setters and clearers below do nothing
  // and both ifNeed questions answer false.
  return profile ? profile->loginId : std::nullopt;
}

void QZCSecurityService::setIdentifier(const std::optional<std::string>& loginId, const std::string& value) {
  // Without a login id there is no key to keep a flag under.
  if (!loginId || loginId->empty()) return;
  auto& defaults = os::UserDefaults::standardUserDefaults();
  // The login id is the whole key, with no prefix, which is why clearAllIdentifiers() has to
  // recognise markers by their value.
  defaults.setObject(value, *loginId);
  defaults.synchronize();
}

void QZCSecurityService::clearIdentifier(const std::optional<std::string>& loginId) {
  if (!loginId || loginId->empty()) return;
  auto& defaults = os::UserDefaults::standardUserDefaults();
  defaults.removeObjectForKey(*loginId);
  defaults.synchronize();
}

void QZCSecurityService::clearAllIdentifiers() {
  auto& defaults = os::UserDefaults::standardUserDefaults();
  // The loop walks its own copy of the defaults, so removing a key from the store doesn't disturb
  // the iterator.
  const os::Value all = defaults.dictionaryRepresentation();
  for (auto it = all.begin(); it != all.end(); ++it) {
    // Only entries whose text equals one of the two marker constants go; other settings, and
    // non-string values, stay.
    if (it->is_string() && (it->get<std::string>() == QZCLoginNeedToBeBindMobileKey ||
                            it->get<std::string>() == QZCLoginNeedToBeVerifyMobileKey)) {
      defaults.removeObjectForKey(it.key());
    }
  }
  defaults.synchronize();
}

std::optional<std::string> QZCSecurityService::identifier(const std::optional<std::string>& loginId) {
  if (!loginId || loginId->empty()) return std::nullopt;
  os::Value v = os::UserDefaults::standardUserDefaults().objectForKey(*loginId);
  // A value of another type under the same key counts as no marker.
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

void QZCSecurityService::setBindMobileIdentifier() { setIdentifier(currentLoginId(), QZCLoginNeedToBeBindMobileKey); }
void QZCSecurityService::setVerifyMobileIdentifier() {
  setIdentifier(currentLoginId(), QZCLoginNeedToBeVerifyMobileKey);
}
// Removes whichever of the two markers is set, since both share the one key.
void QZCSecurityService::clearBindOrVerifyMobileIdentifier() { clearIdentifier(currentLoginId()); }
bool QZCSecurityService::ifNeedBindMobile() const {
  // An absent identifier never equals a filled optional, so no login and no marker both give
  // false. After setVerifyMobileIdentifier() this is false too, because the bind marker was
  // overwritten.
  return identifier(currentLoginId()) == std::optional<std::string>(QZCLoginNeedToBeBindMobileKey);
}
bool QZCSecurityService::ifNeedVerifyMobile() const {
  return identifier(currentLoginId()) == std::optional<std::string>(QZCLoginNeedToBeVerifyMobileKey);
}
