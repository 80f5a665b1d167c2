#pragma once
// The module's service for the work mobile: the SMS codes of three server procedures (binding a mobile,
// unbinding the current one, confirming a login from a changed device) over six POSTs of the gateway,
// and the two markers that hold a signed-in courier at the bind or verify page (binding pending,
// device verification pending), kept in the standard user defaults under the profile's login id.
//
// The service keeps no state of a procedure: a send answers with a security code that the caller
// passes to the matching check. Main thread only; every handler runs on the main queue in a later turn,
// and a nil handler is skipped.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Error.h"

class QZCSecurityService {
 public:
  using CodeSent = std::function<void(const std::optional<std::string>& securityCode)>;
  using DeviceCodeSent =
      std::function<void(const std::optional<std::string>& securityCode, const std::optional<std::string>& mobile)>;
  using Checked = std::function<void()>;
  using Failure = std::function<void(const os::ErrorRef& error)>;

  static QZCSecurityService& sharedIntance();  // (the name is spelled so)
  // A private instance with its own gateway client (the account centre's pages make one each).
  QZCSecurityService();

  std::shared_ptr<QZCTrellisSessionManager> sessionManager() const { return sessionManager_; }
  void setSessionManager(std::shared_ptr<QZCTrellisSessionManager> manager) { sessionManager_ = std::move(manager); }

  // "vendrel.member.wireless.courier.sendbindingmobilecode": "mobile", "is_change_mobile".
  void sendBindMobileCode(const std::optional<std::string>& mobile, bool isChangeMobile, CodeSent success,
                          Failure failure);
  // "vendrel.member.wireless.courier.checkbindingmobilecode": "security_code", "check_code".
  void checkBindMobileCode(const std::optional<std::string>& securityCode, const std::optional<std::string>& checkCode,
                           Checked success, Failure failure);
  // "vendrel.member.wireless.courier.sendunbindingmobilecode": "is_change_mobile".
  void sendUnbindMobileCodeIsChangeMobile(bool isChangeMobile, CodeSent success, Failure failure);
  // "vendrel.member.wireless.courier.checkunbindingmobilecode": "security_code", "check_code".
  void checkUnbindMobileCode(const std::optional<std::string>& securityCode,
                             const std::optional<std::string>& checkCode, Checked success, Failure failure);
  // "vendrel.member.wireless.courier.senddevicechangedcheckcode": "login_id", "device_id"; the success
  // gets the security code and the mobile the code went to.
  void sendDeviceChangedCheckCodeWithLoginId(const std::optional<std::string>& loginId,
                                             const std::optional<std::string>& deviceId, DeviceCodeSent success,
                                             Failure faiure);
  // "vendrel.member.wireless.courier.checkdevicechangedcode": "security_code", "check_code", "login_id".
  void checkDeviceChangedCode(const std::optional<std::string>& securityCode,
                              const std::optional<std::string>& checkCode, const std::optional<std::string>& loginId,
                              Checked success, Failure faiure);

  void setBindMobileIdentifier();
  void setVerifyMobileIdentifier();
  void clearBindOrVerifyMobileIdentifier();
  bool ifNeedBindMobile() const;
  bool ifNeedVerifyMobile() const;

  // The same under an explicit login id (absent or empty: nothing is stored or found).
  static void setIdentifier(const std::optional<std::string>& loginId, const std::string& value);
  static void clearIdentifier(const std::optional<std::string>& loginId);
  static std::optional<std::string> identifier(const std::optional<std::string>& loginId);
  // Removes every pending marker, whoever's login id it is kept under (a sign-out whose courier is no
  // longer known).
  static void clearAllIdentifiers();

 private:
  static std::optional<std::string> currentLoginId();
  void post(const std::string& api, const os::Value& parameters, std::function<void(const os::Value&)> success,
            Failure failure);
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};

inline constexpr const char* QZCLoginNeedToBeBindMobileKey = "QZCLoginNeedToBeBindMobileKey";
inline constexpr const char* QZCLoginNeedToBeVerifyMobileKey = "QZCLoginNeedToBeVerifyMobileKey";
