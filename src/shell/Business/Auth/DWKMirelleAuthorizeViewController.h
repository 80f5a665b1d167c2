#pragma once
// The payment-service authorisation sign-in page, in its least form: one button that runs the whole
// sign-in of a registered courier (sign the authorisation request, let the payment app authorise,
// log in to the service, fetch the courier record, log the courier module in) and a line that says
// what happened. Couriers whose account still needs a mobile binding or a real-name verification are
// told so: those pages are not part of this build. Main thread.
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/Value.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "shell/UI/Base/DWKViewController.h"
#include "shell/Business/Auth/DWKAuthService.h"

inline constexpr const char* kDWKAppURLScheme = "pardo";

class DWKMirelleAuthorizeViewController : public DWKViewController {
 public:
  DWKMirelleAuthorizeViewController();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // Starts the sign-in (the button's action); a second press while one runs does nothing.
  void startAuthorize();
  bool isSigningIn() const { return signingIn_; }

  std::shared_ptr<os::ui::Button> loginButton() const { return loginButton_; }
  std::shared_ptr<os::ui::Label> messageLabel() const { return messageLabel_; }
  std::shared_ptr<DWKAuthService> authService() const { return authService_; }
  std::string className() const override { return "DWKMirelleAuthorizeViewController"; }

 private:
  void handleAuthResult(const os::Value& result);
  void loginWithAuthInfo(const std::optional<std::string>& authInfo);
  void fetchCourier(long long accountId);
  void loginCourier(const std::shared_ptr<class DWKUserInfoTrellisModel>& record);
  void finish(const std::string& message);
  void showMessage(const std::string& message);
  std::weak_ptr<DWKMirelleAuthorizeViewController> weakSelf();

  std::shared_ptr<DWKAuthService> authService_ = std::make_shared<DWKAuthService>();
  std::shared_ptr<os::ui::Button> loginButton_;
  std::shared_ptr<os::ui::Label> messageLabel_;
  bool signingIn_ = false;
};
