/*
 * Turns each sign-in step of the shell into one GET to the gateway and hands the reply data back
 * as text, a model, a list or unchanged. Every request goes through one private helper that guards
 * empty handlers and converts errors. Requests about an account share the same base parameters,
 * whose proof the app login stores first, so that login has to succeed before the account calls
 * carry it. The remaining functions work locally: they record the signed-in account, make target
 * ids from a process-wide counter, check the payment result and decide on automatic login.
 */
#include "shell/Business/Auth/DWKAuthService.h"

#include <algorithm>
#include <atomic>

#include "base/QZXDictionaryCategory.h"
#include "base/QZXLog.h"
#include "os/foundation/Clock.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "shell/Business/Auth/DWKError.h"
#include "shell/Business/Auth/DWKManualVerificationKind.h"
#include "shell/Business/Auth/Manager/DWKAuthPostmanInfoStorgageManager.h"
#include "shell/Business/Auth/Manager/DWKAuthTokenStore.h"
#include "shell/Business/Auth/Manager/DWKAuthUserStorageManager.h"
#include "shell/Business/Auth/Manager/DWKUserDefaults.h"
#include "shell/Utils/Category/DWKStringCategory.h"

namespace {

// Digits, then capitals, then small letters: a character's index is its digit value, so reordering
// the text changes every id made from it.
constexpr const char* kBase62Alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// Shared by every instance of the service, so ids stay distinct however many screens make their
// own.
std::atomic<std::uint64_t> gClusterIdCounter{0};

// Strips every quote at both ends, not just one pair: "true" in quotes (six characters) gives b =
// 1, e = 5 and the four letters between. An absent key stays absent, while a value of nothing but
// quotes becomes empty text.
std::optional<std::string> dequoted(const os::Value& params, const std::string& key) {
  auto text = os::optionalString(params, key);
  if (!text) return std::nullopt;
  size_t b = 0, e = text->size();
  while (b < e && (*text)[b] == '"') ++b;
  while (e > b && (*text)[e - 1] == '"') --e;
  return text->substr(b, e - b);
}

long long nowMilliseconds() { return static_cast<long long>(os::Date::now().timeIntervalSince1970() * 1000); }

}  // namespace

DWKAuthService::DWKAuthService() : sessionManager_(QZCTrellisSessionManager::manager()) {}

// The proof is read from the store at each call, so a new login takes effect on the next request.
// When it is absent or empty the key is left out and the request still goes, with account_id
// alone.
os::Value DWKAuthService::accountParameters(long long accountId) {
  os::Value params = os::Value::object();
  params["account_id"] = std::to_string(accountId);
  if (auto proof = DWKAuthTokenStore::loginProof(); proof && !proof->empty()) params["login_token"] = *proof;
  return params;
}

// The lambdas capture the handlers and never this, so a reply touches no member of the service. An
// empty handler is simply skipped.
void DWKAuthService::get(const std::string& api, const os::Value& parameters,
                         std::function<void(const os::Value&)> success, Failure failure) {
  sessionManager_->GETWithAPI(
      api, parameters,
      [success](const os::Value& data) {
        if (success) success(data);
      },
      [failure](const os::ErrorRef& error) {
        // A null error still reaches the handler, as code 0 with no description.
        if (failure) failure(DWKError::errorWithCode(error ? error->code() : 0, error ? error->localizedDescription() : std::nullopt));
      });
}

void DWKAuthService::mirelleAuthSign(const std::optional<std::string>& targetId,
                                     std::function<void(const std::optional<std::string>&)> success,
                                     Failure failure) {
  os::Value params = os::Value::object();
  qzx_setObject(params, targetId, std::string("target_id"));
  get("vendrel.pardo.mirelle.auth.sign", params,
      [success](const os::Value& data) {
        if (!success) return;
        // Data that isn't text counts as a success with no value, so the caller has to check the
        // sign before using it.
        if (data.is_string()) {
          success(data.get<std::string>());
        } else {
          QZLogError("return value is invalid");
          success(std::nullopt);
        }
      },
      std::move(failure));
}

void DWKAuthService::bindMirelle(const std::optional<std::string>& authInfo,
                                 std::function<void(std::shared_ptr<DWKAuthUserModel>)> success, Failure failure) {
  os::Value params = os::Value::object();
  qzx_setObject(params, authInfo, std::string("auth_info"));
  params["os_type"] = "1";
  get("vendrel.pardo.app.login", params,
      [success](const os::Value& data) {
        // The proof goes to the keychain, never into the account record written to Documents.
        if (!DWKAuthTokenStore::setLoginProof(os::optionalString(data, "login_token").value_or(""))) {
          // A failed store is only logged; the sign-in goes on and the success handler still runs.
          QZLogError("the sign-in proof could not be stored");
        }
        // Runs after the proof is stored, so the handler can start account requests at once.
        if (success) success(QZXJSONModel::modelWithJSON<DWKAuthUserModel>(data));
      },
      std::move(failure));
}

void DWKAuthService::authenticateIdentificationWithAccountId(long long accountId,
                                                             std::function<void(const os::Value&)> success,
                                                             Failure failure) {
  get("vendrel.pardo.postman.verify", accountParameters(accountId), std::move(success),
      std::move(failure));
}

void DWKAuthService::requestSMSCodeWithMobile(const std::optional<std::string>& mobile, long long accountId,
                                              Done success, Failure failure) {
  os::Value params = accountParameters(accountId);
  qzx_setObject(params, mobile, std::string("mobile"));
  get("vendrel.pardo.app.mobile.send", params,
      [success](const os::Value&) {
        if (success) success();
      },
      std::move(failure));
}

void DWKAuthService::verifySMSCodeWithSMSCode(const std::optional<std::string>& code, long long accountId,
                                              const std::optional<std::string>& cpCode,
                                              const std::optional<std::string>& cpCodeStandard,
                                              std::function<void(const os::Value&)> success, Failure failure) {
  os::Value params = accountParameters(accountId);
  qzx_setObject(params, code, std::string("codes"));
  qzx_setObject(params, cpCode, std::string("cp_code"));
  qzx_setObject(params, cpCodeStandard, std::string("cp_code_standard"));
  get("vendrel.pardo.app.codes.verify", params, std::move(success), std::move(failure));
}

void DWKAuthService::kickBindedUserWithAccountId(long long accountId, Done success, Failure failure) {
  get("vendrel.pardo.app.mobile.kick", accountParameters(accountId),
      [success](const os::Value&) {
        if (success) success();
      },
      std::move(failure));
}

void DWKAuthService::getPostmanInfoWithCpCode(const std::optional<std::string>& cpCode, long long accountId,
                                              std::function<void(std::shared_ptr<DWKUserInfoTrellisModel>)> success,
                                              Failure failure) {
  os::Value params = accountParameters(accountId);
  qzx_setObject(params, cpCode, std::string("cp_code"));
  get("vendrel.pardo.app.register", params,
      [success](const os::Value& data) {
        if (success) success(QZXJSONModel::modelWithJSON<DWKUserInfoTrellisModel>(data));
      },
      std::move(failure));
}

void DWKAuthService::getPostManInfoWhenAutoLogInWitchAccountId(
    long long accountId, std::function<void(std::shared_ptr<DWKUserInfoTrellisModel>)> success, Failure failure) {
  get("vendrel.pardo.sdk.login", accountParameters(accountId),
      [success, accountId](const os::Value& data) {
        auto model = QZXJSONModel::modelWithJSON<DWKUserInfoTrellisModel>(data);
        // The id asked for replaces whatever the reply carried. A reply that gives no model is
        // still passed to success, as null.
        if (model) model->accountId = std::to_string(accountId);
        if (success) success(model);
      },
      std::move(failure));
}

void DWKAuthService::getCPList(int version,
                               std::function<void(const std::vector<std::shared_ptr<DWKSupportCPModel>>&)> success,
                               Failure faliure) {
  get("vendrel.pardo.app.cplist.get", {{"version", std::to_string(version)}},
      [success](const os::Value& data) {
        if (success) success(generateSupportCPList(data));
      },
      std::move(faliure));
}

// A missing or non-array list gives an empty result, not a failure. Entries that yield no model
// are dropped, so the result can be shorter than the reply; the order is kept.
std::vector<std::shared_ptr<DWKSupportCPModel>> DWKAuthService::generateSupportCPList(const os::Value& data) {
  std::vector<std::shared_ptr<DWKSupportCPModel>> list;
  const os::Value& items = os::valueForKey(os::valueForKey(data, "support_cp_list"), "xqcp_info_dto");
  if (!items.is_array()) return list;
  for (const auto& item : items) {
    if (auto model = QZXJSONModel::modelWithJSON<DWKSupportCPModel>(item)) list.push_back(model);
  }
  return list;
}

// Digits come out lowest first and are reversed at the end: 125 gives 1 (125 % 62), then 2, and so
// "21".
std::string DWKAuthService::base62(std::uint64_t value) {
  // The loop below would produce empty text for zero.
  if (value == 0) return "0";
  std::string digits;
  while (value > 0) {
    digits.push_back(kBase62Alphabet[value % 62]);
    value /= 62;
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

// Two different ids are recorded: the payment user's uid and the account id that requests carry.
// The keeper is told last, once the id, the status and the action kinds are in place, because it
// then turns to the actions of the new account.
void DWKAuthService::accountSignedIn(long long paymentUid, const DWKAuthUserModel& account) {
  auto& accounts = DWKAuthUserStorageManager::sharedInstance();
  accounts.setCurrentUidToNSUserDefault(paymentUid);
  accounts.writeAuthUserInfo(account);
  DWKUserDefaults::setUserDefaulstWithKey(kDWKAccountIDKey, account.accountId);
  DWKManualVerificationKind::noteStatus(account.accountId, static_cast<long long>(account.status));
  DWKAuthRegisterActionKinds();
  QZCActionKeeper::shared().ownersChanged();
}

// The counter sits above bit 44 and the time below it, since current milliseconds need only 41
// bits; two ids of one process made in the same millisecond therefore differ. With n = 1 and
// 1700000000000 ms the sum is 19292186044416. From n = 2^20 on, the shift drops the counter's high
// bits.
std::string DWKAuthService::generatedClusterId() {
  std::uint64_t n = ++gClusterIdCounter;
  auto ms = static_cast<std::uint64_t>(os::Date::now().timeIntervalSince1970() * 1000);
  return base62(ms + (n << 44));
}

// All the checks must pass before either output is written, so on false the caller's values are
// untouched. Both output pointers may be null.
bool DWKAuthService::verifyMirelleAuthResult(const os::Value& result, std::optional<std::string>* openId,
                                             std::optional<std::string>* authCode) {
  auto r = os::optionalString(result, "result");
  if (!r || r->empty()) return false;
  // Text that can't be parsed becomes an empty object, which then fails at the success check.
  os::Value params = dwk_getParams(*r).value_or(os::Value::object());
  if (r->find("&sign_type=") == std::string::npos) return false;
  auto success = dequoted(params, "success");
  std::string folded;
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  for (char c : success.value_or("")) folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (folded != "true") return false;
  // The status comes from the outer dictionary, not from the parsed result text.
  if (os::intValue(os::valueForKey(result, "resultStatus")) != 9000) return false;
  // Either value can be absent even though the function returns true, so callers check them
  // separately.
  if (openId) *openId = dequoted(params, "mirelle_open_id");
  if (authCode) *authCode = dequoted(params, "auth_code");
  return true;
}

// Decides from local storage alone and sends no request. The handler runs inside the call, unlike
// those of the gateway operations, so the caller must be ready for it before calling. A missing
// profile and a missing or expired token give the same failure.
void DWKAuthService::autoLoginWithSuccessBlock(Done success, Failure failure) {
  auto profile = DWKAuthPostmanInfoStorgageManager::shareInstanced().readUserInfo();
  if (profile && DWKAuthTokenStore::hasValidToken(nowMilliseconds())) {
    if (success) success();
    return;
  }
  if (failure) failure(DWKError::errorWithCode(-1, std::string(kDWKNoLocalTokenMessage)));
}

// A caller that waits for either handler here would wait forever.
void DWKAuthService::unbindMirelleSuccessBlock(Done, Failure) {}
void DWKAuthService::getCurrentBindMirelleSuccessBlock(Done, Failure) {}

void DWKAuthService::resetForTesting() { gClusterIdCounter = 0; }
