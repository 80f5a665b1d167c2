/*
 * Turns a courier record into a signed-in session in two stages. The synchronous part writes the
 * profile and, on the pages that test the city, stops at a closed one; otherwise it gives the
 * token to the courier module and starts the login. The rest runs in the login's callbacks:
 * success stores the token and swaps in the first screen, while failure puts the error on the
 * page.
 */
#include "shell/Business/Auth/DWKAuthHandOver.h"

#include "QZCUser/Auth/QZCAuthService.h"
#include "os/foundation/Bundle.h"
#include "os/ui/NavigationController.h"
#include "shell/Business/Auth/DWKCityNotOpenViewController.h"
#include "shell/Business/Auth/Manager/DWKAuthPostmanInfoStorgageManager.h"
#include "shell/Business/Auth/Manager/DWKAuthTokenStore.h"
#include "shell/DWKEntry/DWKUIEntry.h"
#include "shell/Utils/Category/DWKHUD.h"
#include "shell/Utils/Config/DWKMultiChannelManager.h"

std::string DWKAuthHandOver::noScreenText() const {
  if (page_ == Page::signIn) return "登录失败，请退出重试";
  return os::Bundle::mainBundle().localizedString("auth.login.sdk.page.error");
}

void DWKAuthHandOver::operator()(const std::shared_ptr<DWKViewController>& page,
                                 const std::shared_ptr<DWKUserInfoTrellisModel>& record) const {
  if (!page || !record) return;
  auto profile = record->toUserInfo();
  // Written before the city test, so the profile is saved for a courier whose city is still closed
  // too.
  DWKAuthPostmanInfoStorgageManager::shareInstanced().writeQZCUserInfo(*profile);

  // A record without the opened flag counts as closed.
  if (page_ != Page::password && !record->opened.value_or(false)) {
    dwk_cleanUp(*page->view(), true);
    if (page_ == Page::cityNotOpen) return;  // still closed: the page stays as it is
    auto city = std::make_shared<DWKCityNotOpenViewController>();
    city->setCityNotOpenText(record->notOpenAnnounce);
    city->setCpCode(record->cpCode);
    if (auto nav = page->navigationController()) nav->pushViewController(city, true);
    return;
  }

  // The callbacks may outlive this object, which callers can create as a temporary, so they
  // capture copies of the variant, text and token instead of this.
  std::weak_ptr<DWKViewController> weak = std::static_pointer_cast<DWKViewController>(page->shared_from_this());
  const Page variant = page_;
  const std::string noScreen = noScreenText();
  std::optional<std::string> token = record->token;
  std::optional<long long> expiry = record->tokenExpireTime;
  QZCAuthService::sharedInstance().setAccessToken(token);
  QZCAuthService::sharedInstance().loginWithUserInfo(
      profile,
      [weak, variant, noScreen, token, expiry](std::shared_ptr<QZCUserInfo> userInfo) {
        auto self = weak.lock();
        if (!self) return;
        // The access token and its expiry stay in the keychain, never in the defaults.
        DWKAuthTokenStore::setToken(token.value_or(""), expiry);
        // The module's first screen is the root of a new stack that replaces the window's: no page of
        // the sign-in stays under a signed-in courier's home for the back gesture to return to.
        auto stack = DWKUIEntry::snatchOrderNavigationController();
        // Checked before the channel is set: without a screen the channel stays as it was and the
        // page remains, showing the error, though the token is already stored.
        if (!stack) {
          dwk_cleanUp(*self->view(), true);
          dwk_postError(*self->view(), noScreen);
          return;
        }
        if (variant != Page::password) {
          // The company code comes from the profile the login returned, not from the record; with
          // no profile the channel is chosen from an absent code.
          DWKMultiChannelManager::setSKNChannel(
              DWKMultiChannelManager::loginChannel(userInfo ? userInfo->cpCode : std::nullopt));
        }
        dwk_cleanUp(*self->view(), true);
        DWKUIEntry::showUI(stack);
      },
      [weak](const os::ErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        dwk_cleanUp(*self->view(), true);
        dwk_postError(*self->view(), error ? error->localizedDescription() : std::nullopt);
      });
}
