/*
 * Clears the shell's own sign-in state when the courier module's session ends. A single instance
 * hears of it twice: as delegate before the log-out, when it wipes the token and account data, and
 * through the log-out notification, when it shows the sign-in screen and wipes again. The forced
 * sign-out handlers take another path: they filter the notice, then handleOperationWithMessage
 * removes the shell's token and puts up the sign-in screen with an alert.
 */
#include "shell/Business/Auth/Manager/DWKAuthOperateService.h"

#include "QZCUser/Auth/QZCAuthService.h"
#include "os/foundation/Bundle.h"
#include "os/ui/AlertView.h"
#include "shell/Business/Auth/Manager/DWKAuthTokenStore.h"
#include "shell/Business/Auth/Manager/DWKAuthUserStorageManager.h"
#include "shell/Business/Auth/Manager/DWKUserDefaults.h"
#include "shell/DWKEntry/DWKUIEntry.h"
#include "shell/Utils/Config/DWKMultiChannelManager.h"
#include "base/QZLocalizedText.h"

namespace {
using qz::text;
}  // namespace

namespace {
std::shared_ptr<DWKAuthOperateService> sharedOperateService() {
  static std::shared_ptr<DWKAuthOperateService> instance = [] {
    auto s = std::make_shared<DWKAuthOperateService>();
    // Registration waits until make_shared has returned, because addObserverNotification calls
    // shared_from_this, which has no owner to share while the constructor runs. The static
    // initializer runs once, so later calls do not register again.
    s->addObserverNotification();
    return s;
  }();
  return instance;
}
}  // namespace

// The function's static pointer keeps the object owned, so the reference stays valid after the
// temporary shared_ptr is gone.
DWKAuthOperateService& DWKAuthOperateService::sharedInstance() { return *sharedOperateService(); }

void DWKAuthOperateService::becomeSessionDelegate() {
  QZCAuthService::sharedInstance().setDelegate(std::shared_ptr<QZCAuthServiceDelegate>(sharedOperateService()));
}

void DWKAuthOperateService::authServiceUserWillLogout(QZCAuthService&, const std::optional<std::string>&) {
  // The token first: from here on the phone can no longer sign him in, whatever stops the rest.
  DWKAuthTokenStore::removeToken();
  dwk_forgetSignedOutCourier();
}

DWKAuthOperateService::DWKAuthOperateService() = default;

DWKAuthOperateService::~DWKAuthOperateService() { os::NotificationCenter::defaultCenter().removeObserver(this); }

void DWKAuthOperateService::addObserverNotification() {
  auto& center = os::NotificationCenter::defaultCenter();
  // Dropping an earlier registration first lets this method be called again without the log-out
  // handler running twice for one notification.
  center.removeObserver(this, QZCUserLogoutNotification);
  auto self = std::static_pointer_cast<DWKAuthOperateService>(shared_from_this());
  center.addObserver(self, &DWKAuthOperateService::receiveUserLogoutdNotification, QZCUserLogoutNotification);
}

void DWKAuthOperateService::receiveUserLogoutdNotification(const os::Notification&) {
  DWKUIEntry::showLoginUI();
  DWKAuthTokenStore::removeToken();
  // Nothing personal of the courier who signed out stays on the phone outside the keychain.
  dwk_forgetSignedOutCourier();
  // Usage records carry the launch's channel again, not his company's.
  DWKMultiChannelManager::setSKNChannel(kDWKLaunchChannel);
}

void DWKAuthOperateService::receiveTokenInvalidNotification(const os::Notification&) {
  if (QZCAuthService::sharedInstance().isLogin()) handleOperationWithMessage(text("auth.kick.off.login.title"));
}

void DWKAuthOperateService::receiveKickedNotification(const os::Notification& notification) {
  // A notice that arrives when nobody is signed in is dropped, so it cannot put an alert over the
  // sign-in screen.
  if (!QZCAuthService::sharedInstance().isLogin()) return;
  long long kickTime = os::longLongValue(os::valueForKey(notification.userInfo, "kickTime"));
  if (!needShowKickedAlert(kickTime)) return;
  std::string message = os::optionalString(notification.userInfo, "alertMsg").value_or("");
  // A missing alertMsg and an empty one end the same way, with the local kick-off text, so the
  // alert is not left blank.
  handleOperationWithMessage(message.empty() ? text("auth.kick.off.login.title") : message);
}

bool DWKAuthOperateService::needShowKickedAlert(long long kickTime) const {
  // Equal times count as a kick. With a binding stored as 1000, a kick at 1000 or 1200 shows the
  // alert, while one at 999 belongs to the time before that binding and is ignored.
  return kickTime >= os::longLongValue(DWKUserDefaults::userDefaultsValueForKey(kDWKLastBindTimeKey));
}

void DWKAuthOperateService::handleOperationWithMessage(const std::string& message) {
  // The block runs before logoutWithCompletionBlock returns, so the token is already removed when
  // the sign-in screen appears, and the alert is shown after that screen.
  logoutWithCompletionBlock([message] {
    DWKUIEntry::showLoginUI();
    auto alert = std::make_shared<os::ui::AlertView>(message, std::nullopt, std::weak_ptr<os::ui::AlertViewDelegate>(),
                                                     std::nullopt, std::vector<std::string>{text("common.confirm")});
    alert->show();
  });
}

void DWKAuthOperateService::logoutWithCompletionBlock(std::function<void()> completion) {
  DWKAuthTokenStore::removeToken();
  // Calling an empty std::function throws, so a caller that passes no completion needs this test.
  if (completion) completion();
}

void DWKAuthOperateService::unregistDeviceTokenWithSuccessBlock(std::function<void()>, std::function<void()>) {}

void dwk_userWillLogoutWithCompletion(QZCAuthService&, std::function<void()>) {
  DWKAuthTokenStore::removeToken();
  DWKUIEntry::showLoginUI();
}
