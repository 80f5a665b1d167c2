#pragma once
// Changing the courier's mobile in two pages. The first proves he still holds the old number (a code
// sent to it at once); the second takes the new number and the code sent to that. On success the
// profile's mobile changes (in memory), "QZCChangeMobileSuccess" is posted and the flow returns to the
// profile details page 1.5 s later. A courier who cannot receive the code may call customer service.
//
// The change is an action of the keeper (QZCMobileChangeActionKind), stored for the courier before it is
// sent. One whose answer never came (it may have been made, or be made later; after a relaunch too) is
// held below the pages: the number the service holds is read with no page open until it is the new one
// (then the change went through, as if answered) or the request is older than the gateway accepts (not
// made). Meanwhile "提交" reads the kind's title ("确认中", through the page's QZCActionWatch) and sends
// nothing (a tap reads the number again and says the kind's words). The new page says the outcome of
// a change that settles while it is there once the courier sees it ("验证成功" and the return to the
// profile page, or kQZCMobileChangeNotDoneText), and its return moves only the change's own pages:
// covered by another page then, they are taken out from beneath it and the page on top stays.
// Main thread only; service results arrive on it.
#include <memory>
#include <optional>
#include <string>

#include "QZCProfile/Common/QZCAccountActionKinds.h"
#include "QZCUser/Keeper/QZCActionWatch.h"
#include "os/foundation/NotificationCenter.h"

#include "ui/QZCInternalBaseNavigationViewController.h"

class QZCMobileVerifyView;
class QZCSecurityService;

inline constexpr const char* kQZCMobileChangeNotDoneText = "手机号未更换，请重新获取验证码";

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
  // "提交" reads the kind's title while the change is held, "提交" otherwise.
  void showHold();
  std::optional<std::string> securityCode_;
  std::shared_ptr<QZCMobileVerifyView> mobileVerifyView_;
  std::unique_ptr<QZCSecurityService> securityService_;
  QZCActionWatch watch_{{kQZCMobileChangeActionKind}};
};
