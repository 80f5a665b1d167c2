#pragma once
// The welcome screen: a white page with the loading picture and a spinner. It decides at once whether
// the courier can be logged in without input: with a stored profile and an unexpired access token it
// hands the profile to the courier module's session service and, on success, makes the module's
// first screen the window's root; otherwise the sign-in screen becomes the root. A failed login
// offers a retry. Main thread.
#include <memory>

#include "os/ui/ImageView.h"
#include "os/ui/View.h"
#include "shell/UI/Base/DWKViewController.h"
#include "shell/Business/Auth/DWKAuthService.h"

class DWKWelcomeViewController : public DWKViewController {
 public:
  DWKWelcomeViewController();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void setupContentView();
  void autoLogin();
  void loginVeverurEDI();
  void showAlertView();

  std::shared_ptr<os::ui::View> contentView() const { return contentView_; }
  std::shared_ptr<os::ui::ImageView> backgroundImageView() const { return backgroundImageView_; }
  std::shared_ptr<DWKAuthService> xqAuthService() const { return xqAuthService_; }
  std::shared_ptr<os::ui::View> spinner() const { return spinner_; }
  std::string className() const override { return "DWKWelcomeViewController"; }

 private:
  std::shared_ptr<os::ui::View> contentView_;
  std::shared_ptr<os::ui::ImageView> backgroundImageView_;
  std::shared_ptr<os::ui::View> spinner_;
  std::shared_ptr<DWKAuthService> xqAuthService_;
};
