/*
 * Checks both records and the token before the first write, so a seed that lacks one of them
 * changes nothing. After that the stores are written in turn with the token last, and the first
 * failure returns its message at once, leaving the earlier writes in place.
 */
#include "app/CourierSeedLogin.h"

#include "shell/Business/Auth/DWKAuthUserModel.h"
#include "shell/Business/Auth/DWKUserInfoTrellisModel.h"
#include "shell/Business/Auth/Manager/DWKAuthPostmanInfoStorgageManager.h"
#include "shell/Business/Auth/Manager/DWKAuthTokenStore.h"
#include "shell/Business/Auth/Manager/DWKAuthUserStorageManager.h"
#include "shell/Business/Auth/Manager/DWKUserDefaults.h"

std::optional<std::string> courierSeedLogin(const os::Value& seed) {
  auto account = QZXJSONModel::modelWithJSON<DWKAuthUserModel>(os::valueForKey(seed, "authUser"));
  auto courier = QZXJSONModel::modelWithJSON<DWKUserInfoTrellisModel>(os::valueForKey(seed, "postmanInfo"));
  // Both pointers are dereferenced further down, so this test has to stay ahead of the writes.
  if (!account || !courier) return std::string("the sign-in has no \"authUser\" or \"postmanInfo\" record");
  auto token = os::optionalString(seed, "token");
  if (!token || token->empty()) return std::string("the sign-in has no \"token\"");
  const os::Value& expiry = os::valueForKey(seed, "tokenExpireTime");
  long long uid = os::longLongValue(os::valueForKey(seed, "uid"));

  auto& accounts = DWKAuthUserStorageManager::sharedInstance();
  accounts.setCurrentUidToNSUserDefault(uid);
  DWKUserDefaults::setUserDefaulstWithKey(kDWKAccountIDKey, os::longLongValue(os::valueForKey(seed, "accountId")));
  if (!accounts.writeAuthUserInfo(*account)) return std::string("the account file could not be written");
  if (!DWKAuthPostmanInfoStorgageManager::shareInstanced().writeQZCUserInfo(*courier->toUserInfo())) {
    return std::string("the profile file could not be written");
  }
  // Stays absent for a null expiry, so the token store is told that none was given rather than
  // handed a number.
  std::optional<long long> expiresAt;
  if (!expiry.is_null()) expiresAt = os::longLongValue(expiry);
  if (!DWKAuthTokenStore::setToken(*token, expiresAt)) return std::string("the keychain could not be written");
  return std::nullopt;
}
