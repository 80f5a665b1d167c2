#include "shell/Business/Auth/DWKMirelleAuthorizeViewController.h"

#include "QZCUser/Auth/QZCAuthService.h"
#include "base/QZXLog.h"
#include "os/foundation/ClassRegistry.h"
#include "os/pay/PaymentService.h"
#include "os/ui/Color.h"
#include "os/ui/Font.h"
#include "os/ui/Image.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"
#include "shell/Business/Auth/DWKError.h"
#include "shell/Business/Auth/DWKUserInfoTrellisModel.h"
#include "shell/Business/Auth/Manager/DWKAuthPostmanInfoStorgageManager.h"
#include "shell/Business/Auth/Manager/DWKAuthTokenStore.h"
#include "shell/Business/Auth/Manager/DWKAuthUserStorageManager.h"
#include "shell/Business/Auth/Manager/DWKUserDefaults.h"
#include "shell/DWKEntry/DWKUIEntry.h"
#include "shell/Utils/Config/DWKMultiChannelManager.h"

OS_REGISTER_CLASS(DWKMirelleAuthorizeViewController);

namespace {
constexpr const char* kSignFailed = "授权签名失败，请稍后重试";
constexpr const char* kAuthFailed = "授权未完成，请重新授权";
constexpr const char* kNotAvailable = "该账号需先完成手机绑定和实名认证，请在正式版中完成";
constexpr const char* kCityNotOpen = "你所在的城市暂未开通服务";
constexpr const char* kSigningIn = "正在登录…";
}  // namespace

DWKMirelleAuthorizeViewController::DWKMirelleAuthorizeViewController() { setTitle(std::string("登录")); }

std::weak_ptr<DWKMirelleAuthorizeViewController> DWKMirelleAuthorizeViewController::weakSelf() {
  return std::static_pointer_cast<DWKMirelleAuthorizeViewController>(shared_from_this());
}

void DWKMirelleAuthorizeViewController::viewDidLoad() {
  DWKViewController::viewDidLoad();
  auto root = view();
  root->setBackgroundColor(os::ui::Color::white());
  double width = root->bounds().size.width;

  auto heading = std::make_shared<os::ui::Label>(os::ui::Rect{0, 150, width, 36});
  heading->setText("快递员登录");
  heading->setFont(os::ui::Font::boldSystemFont(26));
  heading->setTextAlignment(os::ui::TextAlignment::center);
  root->addSubview(heading);

  auto hint = std::make_shared<os::ui::Label>(os::ui::Rect{30, 196, width - 60, 40});
  hint->setText("使用支付账户授权登录，登录后即可接单");
  hint->setFont(os::ui::Font::systemFont(14));
  hint->setTextColor(os::ui::Color::rgb(0x999999));
  hint->setTextAlignment(os::ui::TextAlignment::center);
  hint->setNumberOfLines(0);
  root->addSubview(hint);

  loginButton_ = std::make_shared<os::ui::Button>(os::ui::Rect{30, 300, width - 60, 46});
  loginButton_->setTitle(std::string("授权登录"), os::ui::ControlState::normal);
  loginButton_->setTitleColor(os::ui::Color::white(), os::ui::ControlState::normal);
  loginButton_->setBackgroundImage(os::ui::Image::withColor(os::ui::Color::rgb(0x38ADFF)), os::ui::ControlState::normal);
  loginButton_->layer().setCornerRadius(4);
  loginButton_->setClipsToBounds(true);
  auto weak = weakSelf();
  loginButton_->addTarget(
      this,
      [weak](os::ui::Control&) {
        if (auto self = weak.lock()) self->startAuthorize();
      },
      os::ui::ControlEvent::touchUpInside);
  root->addSubview(loginButton_);

  messageLabel_ = std::make_shared<os::ui::Label>(os::ui::Rect{30, 360, width - 60, 60});
  messageLabel_->setFont(os::ui::Font::systemFont(14));
  messageLabel_->setTextColor(os::ui::Color::rgb(0xFF3B30));
  messageLabel_->setTextAlignment(os::ui::TextAlignment::center);
  messageLabel_->setNumberOfLines(0);
  root->addSubview(messageLabel_);
}

void DWKMirelleAuthorizeViewController::viewWillAppear(bool animated) {
  DWKViewController::viewWillAppear(animated);
  auto nav = navigationController();
  if (nav) nav->setNavigationBarHidden(false, animated);
  // The sign-in page is the root of its stack after a launch or a log-out: there is nothing to go back
  // to, so it shows no back arrow (pushed on a stack, it keeps the base's).
  bool root = !nav || nav->viewControllers().empty() || nav->viewControllers().front().get() == this;
  if (root) navigationItem()->setLeftBarButtonItem(nullptr);
}

void DWKMirelleAuthorizeViewController::showMessage(const std::string& message) {
  if (messageLabel_) messageLabel_->setText(message);
}

void DWKMirelleAuthorizeViewController::finish(const std::string& message) {
  signingIn_ = false;
  showMessage(message);
}

void DWKMirelleAuthorizeViewController::startAuthorize() {
  if (signingIn_) return;
  signingIn_ = true;
  showMessage(kSigningIn);
  auto weak = weakSelf();
  authService_->mirelleAuthSign(
      DWKAuthService::generatedClusterId(),
      [weak](const std::optional<std::string>& sign) {
        auto self = weak.lock();
        if (!self) return;
        if (!sign) {
          self->finish(kSignFailed);
          return;
        }
        os::pay::PaymentService::defaultService().authWithInfo(*sign, kDWKAppURLScheme,
                                                               [weak](const os::Value& result) {
                                                                 if (auto s = weak.lock()) s->handleAuthResult(result);
                                                               });
      },
      [weak](const os::ErrorRef& error) {
        if (auto self = weak.lock()) self->finish(DWKError::message(error).value_or(kSignFailed));
      });
}

void DWKMirelleAuthorizeViewController::handleAuthResult(const os::Value& result) {
  std::optional<std::string> openId, authCode;
  // Only a first check: the service verifies the signed result text itself when it is exchanged.
  if (!DWKAuthService::verifyMirelleAuthResult(result, &openId, &authCode)) {
    finish(kAuthFailed);
    return;
  }
  loginWithAuthInfo(os::optionalString(result, "result"));
}

void DWKMirelleAuthorizeViewController::loginWithAuthInfo(const std::optional<std::string>& authInfo) {
  auto weak = weakSelf();
  authService_->bindMirelle(
      authInfo,
      [weak](std::shared_ptr<DWKAuthUserModel> account) {
        auto self = weak.lock();
        if (!self) return;
        if (!account) {
          self->finish(kAuthFailed);
          return;
        }
        auto& accounts = DWKAuthUserStorageManager::sharedInstance();
        accounts.setCurrentUidToNSUserDefault(os::longLongValue(account->mirelleUserId.value_or("")));
        accounts.writeAuthUserInfo(*account);
        DWKUserDefaults::setUserDefaulstWithKey(kDWKAccountIDKey, account->accountId);
        if (account->status == DWKAuthAccountStatusRegistered) {
          self->fetchCourier(account->accountId);
        } else {
          self->finish(kNotAvailable);
        }
      },
      [weak](const os::ErrorRef& error) {
        if (auto self = weak.lock()) self->finish(DWKError::message(error).value_or(kAuthFailed));
      });
}

void DWKMirelleAuthorizeViewController::fetchCourier(long long accountId) {
  auto weak = weakSelf();
  authService_->getPostManInfoWhenAutoLogInWitchAccountId(
      accountId,
      [weak](std::shared_ptr<DWKUserInfoTrellisModel> record) {
        auto self = weak.lock();
        if (!self) return;
        if (!record) {
          self->finish(kAuthFailed);
          return;
        }
        self->loginCourier(record);
      },
      [weak](const os::ErrorRef& error) {
        if (auto self = weak.lock()) self->finish(DWKError::message(error).value_or(kAuthFailed));
      });
}

void DWKMirelleAuthorizeViewController::loginCourier(const std::shared_ptr<DWKUserInfoTrellisModel>& record) {
  auto profile = record->toUserInfo();
  DWKAuthPostmanInfoStorgageManager::shareInstanced().writeQZCUserInfo(*profile);
  if (!record->opened.value_or(false)) {
    finish(record->notOpenAnnounce.value_or(kCityNotOpen));
    return;
  }
  auto weak = weakSelf();
  std::optional<std::string> token = record->token;
  std::optional<long long> expiry = record->tokenExpireTime;
  QZCAuthService::sharedInstance().loginWithUserInfo(
      profile,
      [weak, token, expiry](std::shared_ptr<QZCUserInfo> userInfo) {
        DWKAuthTokenStore::setToken(token.value_or(""), expiry);
        DWKMultiChannelManager::setSKNChannel(
            DWKMultiChannelManager::loginChannel(userInfo ? userInfo->cpCode : std::nullopt));
        auto self = weak.lock();
        if (!self) return;
        self->finish("");
        auto screen = DWKUIEntry::snatchOrderViewController();
        if (!screen) {
          self->showMessage("登录成功，但没有可显示的页面");
          return;
        }
        screen->navigationItem()->setHidesBackButton(true);
        if (auto nav = self->navigationController()) nav->pushViewController(screen, true);
      },
      [weak](const os::ErrorRef& error) {
        if (auto self = weak.lock()) self->finish(error && error->localizedDescription() ? *error->localizedDescription() : kAuthFailed);
      });
}
