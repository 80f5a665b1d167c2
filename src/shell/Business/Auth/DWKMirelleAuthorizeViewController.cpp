/*
 * Runs sign-in as a chain of asynchronous steps, each started from the answer to the one before.
 * mirelleBind() gets the request signed, mirelleAuth() passes it to the payment app,
 * bindMirelleWithAuthCode() trades the returned code for an account, and accountSignedIn()
 * branches on its status. The service calls go through xqAuthService_, made in viewDidLoad(), so
 * the view must have loaded before the first of them. Each callback holds the page weakly and does
 * nothing once it is gone. The service's callbacks take the loading view down first, except the
 * session login's success.
 */
#include "shell/Business/Auth/DWKMirelleAuthorizeViewController.h"

#include "QZCUser/Skein/QZSkein.h"
#include "os/foundation/Bundle.h"
#include "os/foundation/ClassRegistry.h"
#include "os/pay/PaymentService.h"
#include "os/ui/Color.h"
#include "os/ui/Font.h"
#include "os/ui/Image.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"
#include "os/ui/Window.h"
#include "shell/Business/Auth/DWKAuthHandOver.h"
#include "shell/Business/Auth/DWKAuthIdentificationViewController.h"
#include "shell/Business/Auth/DWKBindMobileViewController.h"
#include "shell/Business/Auth/DWKError.h"
#include "shell/DWKEntry/DWKUIEntry.h"
#include "shell/Utils/Category/DWKDeviceCategory.h"
#include "shell/Utils/Category/DWKHUD.h"
#include "base/QZLocalizedText.h"

OS_REGISTER_CLASS(DWKMirelleAuthorizeViewController);

namespace {
constexpr const char* kLoginPageName = "Page_Crowdsource_Login";
constexpr const char* kSignFailed = "加签失败";
// A payment user id that is no positive number would make every such courier share one profile file.
constexpr const char* kBadPaymentUser = "支付账号信息异常，无法登录，请重新授权";
// Taken off the screen height when the button is placed. On a screen 667 high the button's y is
// 667 - 17 - 52 - 64 = 534, so it ends at 586, 17 above the 603 that remain.
constexpr double kAuthorizeNavigationHeight = 64;
using qz::text;
}  // namespace

DWKMirelleAuthorizeViewController::DWKMirelleAuthorizeViewController() {
  setTitle(text("auth.mirelle.authorize.title"));
}

// Relies on shared ownership of the page, so it can't be called from the constructor, when no
// shared_ptr holds the object yet.
std::weak_ptr<DWKMirelleAuthorizeViewController> DWKMirelleAuthorizeViewController::weakSelf() {
  return shared_from_this_as<DWKMirelleAuthorizeViewController>();
}

std::optional<long long> DWKMirelleAuthorizeViewController::paymentUserId(const std::optional<std::string>& value) {
  // The limit of 19 characters keeps the sum below from overflowing: the largest such number,
  // 9999999999999999999, still fits an unsigned 64-bit value. It counts leading zeros too, so a
  // small number padded to 20 digits is refused.
  if (!value || value->empty() || value->size() > 19) return std::nullopt;
  unsigned long long n = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  // Nineteen digits can still exceed the signed range, whose top is 9223372036854775807, hence the
  // second test. "000" passes the digit loop and is refused here as 0, while "007" is accepted as
  // 7.
  if (n == 0 || n > static_cast<unsigned long long>(INT64_MAX)) return std::nullopt;
  return static_cast<long long>(n);
}

std::shared_ptr<os::ui::ImageView> DWKMirelleAuthorizeViewController::backgroundImageView() {
  if (!backgroundImageView_) {
    backgroundImageView_ = std::make_shared<os::ui::ImageView>(os::ui::Rect{0, 0, 198, 310});
    backgroundImageView_->setImage(os::ui::Image::named("auth_mirelle_bind"));
  }
  return backgroundImageView_;
}

std::shared_ptr<os::ui::Button> DWKMirelleAuthorizeViewController::mirelleBindButton() {
  if (!mirelleBindButton_) {
    auto window = DWKUIEntry::window();
    // The view's own size stands in when the shell has no window. The button is made once, so its
    // frame keeps the size found at the first call.
    os::ui::Size screen = window ? window->bounds().size : view()->bounds().size;
    mirelleBindButton_ = std::make_shared<os::ui::Button>(
        os::ui::Rect{18, screen.height - 17 - 52 - kAuthorizeNavigationHeight, screen.width - 36, 52});
    auto& b = *mirelleBindButton_;
    b.setTitle(text("auth.mirelle.authorize.btn.login.title"), os::ui::ControlState::normal);
    b.setTitleColor(os::ui::Color::white(), os::ui::ControlState::normal);
    b.setTitleColor(os::ui::Color::white(), os::ui::ControlState::highlighted);
    b.setBackgroundImage(os::ui::Image::withColor(os::ui::Color::rgb(0x0587FF)), os::ui::ControlState::normal);
    b.setBackgroundImage(os::ui::Image::withColor(os::ui::Color::rgb(0x1E70C3)), os::ui::ControlState::highlighted);
    b.layer().setCornerRadius(4);
    b.setClipsToBounds(true);
    // The page owns the button and the button keeps this closure, so a strong capture would be a
    // cycle that keeps the page alive.
    auto weak = weakSelf();
    b.addTarget(
        this,
        [weak](os::ui::Control&) {
          if (auto self = weak.lock()) self->mirelleBind();
        },
        os::ui::ControlEvent::touchUpInside);
  }
  return mirelleBindButton_;
}

void DWKMirelleAuthorizeViewController::viewDidLoad() {
  DWKViewController::viewDidLoad();
  xqAuthService_ = std::make_shared<DWKAuthService>();
  auto root = view();
  root->setBackgroundColor(os::ui::Color::white());
  auto image = backgroundImageView();
  // On a 4-inch screen the picture's top scales with the view, about 111 for a height of 568;
  // elsewhere it is fixed at 10. This frame replaces the one set when the image view was made.
  double y = dwk_is4InchScreen() ? 0.195 * root->bounds().size.height : 10;
  image->setFrame({(root->bounds().size.width - 198) / 2, y, 198, 310});
  root->addSubview(image);
  root->addSubview(mirelleBindButton());
}

void DWKMirelleAuthorizeViewController::viewWillAppear(bool animated) {
  DWKViewController::viewWillAppear(animated);
  if (auto nav = navigationController()) nav->setNavigationBarHidden(false, animated);
  // Repeated on each appearance, so a return from a pushed page also ends with the bar visible and
  // no left item.
  navigationItem()->setLeftBarButtonItem(nullptr);
  QZSkein::updatePage(this, kLoginPageName);
}

void DWKMirelleAuthorizeViewController::mirelleBind() {
  QZSkein::eventHit(std::string(kLoginPageName), std::string("login"));
  dwk_postLoading(*view(), text("common.loading"));
  auto weak = weakSelf();
  xqAuthService_->mirelleAuthSign(
      DWKAuthService::generatedClusterId(),
      [weak](const std::optional<std::string>& sign) {
        auto self = weak.lock();
        if (!self) return;
        dwk_cleanUp(*self->view(), true);
        // A successful answer can still lack the signed text. It is reported as a failure here, so
        // the payment app is never handed an empty request.
        if (!sign || sign->empty()) {
          dwk_postError(*self->view(), std::string(kSignFailed));
          return;
        }
        self->mirelleAuth(*sign);
      },
      [weak](const os::ErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        dwk_cleanUp(*self->view(), true);
        dwk_postError(*self->view(), DWKError::message(error));
      });
}

void DWKMirelleAuthorizeViewController::mirelleAuth(const std::string& sign) {
  auto weak = weakSelf();
  os::pay::PaymentService::defaultService().authWithInfo(sign, kDWKAppURLScheme, [weak](const os::Value& result) {
    if (auto self = weak.lock()) self->handleAuthResult(result);
  });
}

void DWKMirelleAuthorizeViewController::handleAuthResult(const os::Value& result) {
  std::optional<std::string> openId, authCode;
  // Only the shape is looked at here: the code is passed on, and the service alone decides whom it
  // names.
  if (!DWKAuthService::verifyMirelleAuthResult(result, &openId, &authCode)) return;
  // Both values must be present, though only the code is sent on. A result that fails either check
  // ends the attempt without a message; the loading view went down before the payment app was
  // called, so the courier can simply tap the button again.
  if (!openId || openId->empty() || !authCode || authCode->empty()) return;
  bindMirelleWithAuthCode(*authCode);
}

void DWKMirelleAuthorizeViewController::bindMirelleWithAuthCode(const std::string& authCode) {
  dwk_postLoading(*view(), text("common.loading"));
  auto weak = weakSelf();
  xqAuthService_->bindMirelle(
      authCode,
      [weak](std::shared_ptr<DWKAuthUserModel> account) {
        auto self = weak.lock();
        if (!self) return;
        dwk_cleanUp(*self->view(), true);
        self->accountSignedIn(account);
      },
      [weak](const os::ErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        dwk_cleanUp(*self->view(), true);
        dwk_postError(*self->view(), DWKError::message(error));
      });
}

void DWKMirelleAuthorizeViewController::accountSignedIn(const std::shared_ptr<DWKAuthUserModel>& account) {
  // Checked before anything is recorded, so an account with an unusable payment id never becomes
  // the phone's account. A missing account gives no id either, which is why the code past this
  // check can dereference account.
  auto uid = account ? paymentUserId(account->mirelleUserId) : std::nullopt;
  if (!uid) {
    dwk_postError(*view(), std::string(kBadPaymentUser));
    return;
  }
  // The phone's account from now on: the actions kept for it (another's stay kept for him) are read.
  DWKAuthService::accountSignedIn(*uid, *account);
  switch (account->status) {
    case DWKAuthAccountStatusMobileNotBound: {
      auto bind = std::make_shared<DWKBindMobileViewController>();
      bind->setName(account->realName);
      bind->setAccountId(account->accountId);
      if (auto nav = navigationController()) nav->pushViewController(bind, true);
      break;
    }
    case DWKAuthAccountStatusRegistered:
      autoLogInWithAccountId(account->accountId);
      break;
    // These three share one page, and it is told only the name: loadAuthIdentificationView()
    // ignores the status and the account id passed to it.
    case DWKAuthAccountStatusUnderReview:
    case DWKAuthAccountStatusReviewFailed:
    case DWKAuthAccountStatusVerified:
      loadAuthIdentificationView(account->status, account->realName, account->accountId);
      break;
    // Any other status opens nothing: the account has been recorded by now, and the courier stays
    // on this page.
    default:
      break;
  }
}

void DWKMirelleAuthorizeViewController::autoLogInWithAccountId(long long accountId) {
  dwk_postLoading(*view(), text("common.loading"));
  auto weak = weakSelf();
  xqAuthService_->getPostManInfoWhenAutoLogInWitchAccountId(
      accountId,
      [weak](std::shared_ptr<DWKUserInfoTrellisModel> record) {
        auto self = weak.lock();
        if (!self) return;
        // The loading view is still up when the hand-over starts; only the failure branch below
        // removes it here. The hand-over gets the locked pointer, so the page lives at least
        // through this call.
        DWKAuthHandOver{DWKAuthHandOver::Page::signIn}(self, record);
      },
      [weak](const os::ErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        dwk_cleanUp(*self->view(), true);
        dwk_postError(*self->view(), DWKError::message(error));
      });
}

void DWKMirelleAuthorizeViewController::loadAuthIdentificationView(long long, const std::optional<std::string>& name,
                                                                   long long) {
  auto page = std::make_shared<DWKAuthIdentificationViewController>();
  page->setName(name);
  if (auto nav = navigationController()) nav->pushViewController(page, true);
}
