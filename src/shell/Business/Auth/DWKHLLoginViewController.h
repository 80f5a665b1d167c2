#pragma once
// The partner company's sign-in page: account and password of the company's own system, then
// registration (status 1) or the session login (status 10) and the hand-over. Built in full; nothing in
// the app opens it. Main thread only; answers are dropped once the page has gone.
#include <memory>
#include <string>

#include "QZCUser/Manager/QZCUserInfo.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/TextField.h"
#include "shell/Business/Auth/DWKAuthService.h"
#include "shell/UI/Base/DWKViewController.h"

class DWKHLLoginViewController : public DWKViewController, public os::ui::TextFieldDelegate {
 public:
  DWKHLLoginViewController();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void touchesEnded(const os::ui::TouchSet& touches) override;

  void loginQuery();
  void registerAccount();
  void oldUserLogInWithAccountId();
  void initSDKWithPostmanInfo(const std::shared_ptr<DWKUserInfoTrellisModel>& record);
  bool checkTextField(os::ui::TextField& field, bool isAccount);
  void showHUDWithText(const std::string& text);

  bool textFieldShouldReturn(os::ui::TextField& field) override;

  std::shared_ptr<os::ui::TextField> nameTextField() const { return nameTextField_; }
  std::shared_ptr<os::ui::TextField> passwordTextField() const { return passwordTextField_; }
  std::shared_ptr<os::ui::Button> commitButton() const { return commitButton_; }
  std::shared_ptr<QZCUserInfo> userInfo() const { return userInfo_; }
  std::string className() const override { return "DWKHLLoginViewController"; }

 private:
  std::weak_ptr<DWKHLLoginViewController> weakSelf();
  std::shared_ptr<os::ui::Label> titleLabel_, accountLabel_, passwordLabel_;
  std::shared_ptr<os::ui::TextField> nameTextField_, passwordTextField_;
  std::shared_ptr<os::ui::Button> commitButton_;
  std::shared_ptr<QZCUserInfo> userInfo_;
  std::shared_ptr<DWKAuthService> xqAuthService_;
};
