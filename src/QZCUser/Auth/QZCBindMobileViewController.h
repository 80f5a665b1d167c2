#pragma once
// The page that holds a signed-in courier before the order-taking screen: he binds a work mobile
// (verify style 0) or confirms a login from a changed device (verify style 1) with an SMS code. Made by
// the module's entry service while a marker of QZCSecurityService is set; after success the next page
// (the order-taking screen) is pushed and returns to the navigation root on back. A changed device's
// code refused for want of a bound mobile (the courier's number went to another account) opens the
// host's binding page (QZCUIEntryService's handler); once bound, the code is asked for again.
// Main thread only; answers hold the page weakly and change nothing once it has gone.
#include <memory>
#include <optional>
#include <string>

#include "QZCUser/Auth/QZCMobileVerifyView.h"
#include "QZCUser/Manager/QZCUserInfo.h"
#include "ui/QZCInternalBaseNavigationViewController.h"

enum QZCBindMobilePushPageType : long { QZCBindMobilePushPageTakingOrder = 0, QZCBindMobilePushPageDelivery = 1 };

class QZCBindMobileViewController : public QZCInternalBaseNavigationViewController {
 public:
  QZCBindMobileViewController();

  // Set by the creator before the page loads.
  void setVerifyStyle(long style) { verifyStyle_ = style; }
  long verifyStyle() const { return verifyStyle_; }
  // 0: order taking next, 1: delivery next.
  void setPushPageType(long type) { pushPageType_ = type; }
  long pushPageType() const { return pushPageType_; }

  void viewDidLoad() override;

  void requestSMSCode(const std::optional<std::string>& mobile);
  void bindMobile(const std::string& code);
  static os::ui::AttributedString generateDescriptionString(long style, const std::optional<std::string>& oldMobile);
  static std::string mobileDesensitization(const std::string& mobile);

  std::shared_ptr<QZCMobileVerifyView> mobileVerifyView();
  std::shared_ptr<QZCUserInfo> userInfo() const;
  const std::optional<std::string>& securityCode() const { return securityCode_; }
  const std::optional<std::string>& oldMobile() const { return oldMobile_; }
  const std::optional<std::string>& bindMobileText() const { return bindMobile_; }
  std::string className() const override { return "QZCBindMobileViewController"; }

 private:
  void installForm(std::shared_ptr<QZCMobileVerifyView> form);
  // A send that failed: the words said, and unless the code may still come, the countdown stopped.
  void codeNotSent(const os::ErrorRef& error);
  void pushNextPage();
  std::weak_ptr<QZCBindMobileViewController> weakSelf();

  long verifyStyle_ = 0;
  long pushPageType_ = 0;
  std::shared_ptr<QZCMobileVerifyView> mobileVerifyView_;
  std::optional<std::string> securityCode_, oldMobile_, bindMobile_;
};
