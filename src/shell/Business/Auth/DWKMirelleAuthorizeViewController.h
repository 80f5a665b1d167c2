#pragma once
// The shell's sign-in page: the root of the sign-in stack. One action, signing in with the courier's
// payment-service account: the gateway signs an authorisation request, the payment app authorises, the
// authorisation code is exchanged for the courier's account record (app login), which is stored, and
// the account's status picks the next step: mobile binding, the identification page, or the session
// login and the hand-over. Main thread only; every answer is applied only while the page exists.
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/Value.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "shell/Business/Auth/DWKAuthService.h"
#include "shell/UI/Base/DWKViewController.h"

inline constexpr const char* kDWKAppURLScheme = "pardo";

class DWKMirelleAuthorizeViewController : public DWKViewController {
 public:
  DWKMirelleAuthorizeViewController();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // The button's action: a new sign-in with a new cluster id.
  void mirelleBind();
  // Hands the signed info text to the payment app.
  void mirelleAuth(const std::string& sign);
  // Exchanges the authorisation code for the account record (app login).
  void bindMirelleWithAuthCode(const std::string& authCode);
  // Session login of a registered account, then the hand-over.
  void autoLogInWithAccountId(long long accountId);
  // Pushes the identification page in its plain mode.
  void loadAuthIdentificationView(long long status, const std::optional<std::string>& name, long long accountId);

  std::shared_ptr<os::ui::ImageView> backgroundImageView();
  std::shared_ptr<os::ui::Button> mirelleBindButton();
  std::shared_ptr<DWKAuthService> xqAuthService() const { return xqAuthService_; }
  std::string className() const override { return "DWKMirelleAuthorizeViewController"; }

  // A payment user id the page accepts: decimal digits of a number above 0 that fits 64 bits.
  static std::optional<long long> paymentUserId(const std::optional<std::string>& text);

 private:
  void handleAuthResult(const os::Value& result);
  void accountSignedIn(const std::shared_ptr<DWKAuthUserModel>& account);
  std::weak_ptr<DWKMirelleAuthorizeViewController> weakSelf();

  std::shared_ptr<DWKAuthService> xqAuthService_;
  std::shared_ptr<os::ui::ImageView> backgroundImageView_;
  std::shared_ptr<os::ui::Button> mirelleBindButton_;
};
