#pragma once
// Changing the courier's mobile in two pages. The first proves he still holds the old number (a code
// sent to it at once); the second takes the new number and the code sent to that. On success the
// profile's mobile changes (in memory), "QZCChangeMobileSuccess" is posted and the flow returns to the
// profile details page 1.5 s later. A courier who cannot receive the code may call customer service.
//
// A change whose answer never came (it may have been made, or be made later) belongs to
// QZCUnconfirmedMobileChange, not to the page: the number the service holds is read until it is the
// new one (then the change went through, as if answered) or the request is older than the gateway
// accepts; meanwhile "提交" sends nothing. The new page says the outcome once the courier sees it, and
// its return to the profile page moves only the change's own pages: covered by another page then, they
// are taken out from beneath it and the page on top stays.
// Main thread only; service results arrive on it.
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/NotificationCenter.h"

#include "base/QZCConfirmRetry.h"
#include "ui/QZCInternalBaseNavigationViewController.h"

class QZCMobileVerifyView;
class QZCTrellisSessionManager;
class QZCSecurityService;

// Posted on the default centre when a change left unconfirmed is settled; user info {"mobile": the
// number asked for, "changed": true when the service now holds it}.
inline constexpr const char* kQZCMobileChangeSettledNotification = "QZCMobileChangeSettledNotification";
inline constexpr const char* kQZCMobileChangeUnconfirmedText = "手机号更换结果确认中，请稍候";
inline constexpr const char* kQZCMobileChangeNotDoneText = "手机号未更换，请重新获取验证码";

// The courier's mobile change whose answer never came. Confirmed by reading the number the service
// holds ("vendrel.pobble.delivery.userinfo", "mobile") at once and again after a growing wait
// (QZCConfirmRetry) until it is the number asked for (the profile takes it in memory and
// "QZCChangeMobileSuccess" is posted, as for an answer in time) or the request is older than the
// gateway accepts a stamp (it did not go through). Main thread only.
class QZCUnconfirmedMobileChange {
 public:
  static QZCUnconfirmedMobileChange& shared();
  // The number of the change being confirmed.
  const std::optional<std::string>& mobile() const { return mobile_; }
  // Starts confirming a change to `mobile` sent at `sentAt` (seconds since 1970).
  void start(const std::string& mobile, double sentAt);
  // Reads now unless a reading is on its way.
  void readNow();
  // Forgets the change (done at a log-out; tests).
  void reset();

 private:
  QZCUnconfirmedMobileChange();
  void settle(bool changed);
  std::shared_ptr<QZCTrellisSessionManager> session_;
  std::optional<std::string> mobile_;
  double sentAt_ = 0;
  bool reading_ = false;
  unsigned long long generation_ = 0;
  QZCConfirmRetry retry_;
  std::shared_ptr<os::ObserverToken> logoutToken_;
};

// The customer-service number when the configuration centre has none.
inline constexpr const char* kQZCServiceHotline = "400-000-0000";

class QZCChangeMobileVerifyOldPhoneViewController : public QZCInternalBaseNavigationViewController {
 public:
  QZCChangeMobileVerifyOldPhoneViewController();
  ~QZCChangeMobileVerifyOldPhoneViewController() override;
  void viewDidLoad() override;

  const std::optional<std::string>& oldMobile() const { return oldMobile_; }
  void setOldMobile(std::optional<std::string> mobile) { oldMobile_ = std::move(mobile); }
  std::shared_ptr<QZCMobileVerifyView> mobileVerifyView();
  const std::optional<std::string>& securityCode() const { return securityCode_; }

  // First 3 and last 4 of an 11-character number beginning with "1"; anything else unchanged.
  static std::string mobileDesensitization(const std::string& mobile);
  void requestSMSCode();
  void checkUnbindMobileCode(const std::string& code);
  // The call offer: "确定要拨打电话\n<number>" with the configured number (none when it is empty).
  void contactCustomer();

 private:
  std::optional<std::string> oldMobile_, securityCode_;
  std::shared_ptr<QZCMobileVerifyView> mobileVerifyView_;
  std::unique_ptr<QZCSecurityService> securityService_;
};

class QZCChangeMobileVerifyNewPhoneViewController : public QZCInternalBaseNavigationViewController {
 public:
  QZCChangeMobileVerifyNewPhoneViewController();
  ~QZCChangeMobileVerifyNewPhoneViewController() override;
  void viewDidLoad() override;

  std::shared_ptr<QZCMobileVerifyView> mobileVerifyView();
  const std::optional<std::string>& securityCode() const { return securityCode_; }
  void requestSMSCode(const std::string& mobile);
  void bindNewMobile(const std::string& mobile, const std::string& code);

 private:
  // The change went through: the profile holds `mobile`; "验证成功" once the courier sees the page,
  // and 1.5 s later back to the profile page.
  void changed(const std::string& mobile);
  void returnToProfile();
  void mobileChangeSettled(const os::Notification& note);
  std::optional<std::string> securityCode_;
  std::shared_ptr<QZCMobileVerifyView> mobileVerifyView_;
  std::unique_ptr<QZCSecurityService> securityService_;
};
