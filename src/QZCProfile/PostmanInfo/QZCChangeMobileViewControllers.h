#pragma once
// Changing the courier's mobile in two pages. The first proves he still holds the old number (a code
// sent to it at once); the second takes the new number and the code sent to that. On success the
// profile's mobile changes (in memory), "QZCChangeMobileSuccess" is posted and the flow returns to the
// profile details page 1.5 s later. A courier who cannot receive the code may call customer service.
// Main thread only; service results arrive on it.
#include <memory>
#include <optional>
#include <string>

#include "ui/QZCInternalBaseNavigationViewController.h"

class QZCMobileVerifyView;
class QZCSecurityService;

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
  std::optional<std::string> securityCode_;
  std::shared_ptr<QZCMobileVerifyView> mobileVerifyView_;
  std::unique_ptr<QZCSecurityService> securityService_;
};
