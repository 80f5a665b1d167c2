#pragma once
// The shell's sign-in service: one operation per sign-in API of the gateway (payment-service
// authorisation, mobile binding by SMS code, taking over a mobile, identity verification,
// registration, the company list, the courier record for automatic login), plus three local steps:
// the target id of an authorisation request, the check of the payment service's result, and the
// automatic-login decision.
//
// Not shared: each screen makes its own; each holds its own gateway client. Handlers are optional and
// run on the main queue in a later turn than the call; a failure handler gets a DWKError with the
// gateway error's code and description. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Error.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"
#include "shell/Business/Auth/DWKAuthUserModel.h"
#include "shell/Business/Auth/DWKSupportCPModel.h"
#include "shell/Business/Auth/DWKUserInfoTrellisModel.h"

// Message of the automatic-login check's failure.
inline constexpr const char* kDWKNoLocalTokenMessage = "本地没有Token";

class DWKAuthService : public os::Object {
 public:
  using Failure = std::function<void(const os::ErrorRef& error)>;
  using Done = std::function<void()>;

  DWKAuthService();

  std::shared_ptr<QZCTrellisSessionManager> sessionManager() const { return sessionManager_; }

  // ---- Gateway operations (all GET) ----
  // "vendrel.pardo.mirelle.auth.sign": the signed authorisation request, or absent when the reply data
  // is not text.
  void mirelleAuthSign(const std::optional<std::string>& targetId,
                       std::function<void(const std::optional<std::string>& sign)> success, Failure failure);
  // "vendrel.pardo.app.login" with the payment service's auth info.
  void bindMirelle(const std::optional<std::string>& authInfo,
                   std::function<void(std::shared_ptr<DWKAuthUserModel>)> success, Failure failure);
  // "vendrel.pardo.postman.verify": the reply data unchanged.
  void authenticateIdentificationWithAccountId(long long accountId, std::function<void(const os::Value&)> success,
                                               Failure failure);
  // "vendrel.pardo.app.mobile.send".
  void requestSMSCodeWithMobile(const std::optional<std::string>& mobile, long long accountId, Done success,
                                Failure failure);
  // "vendrel.pardo.app.codes.verify": the reply data unchanged.
  void verifySMSCodeWithSMSCode(const std::optional<std::string>& code, long long accountId,
                                const std::optional<std::string>& cpCode,
                                const std::optional<std::string>& cpCodeStandard,
                                std::function<void(const os::Value&)> success, Failure failure);
  // "vendrel.pardo.app.mobile.kick".
  void kickBindedUserWithAccountId(long long accountId, Done success, Failure failure);
  // "vendrel.pardo.app.register": the courier record.
  void getPostmanInfoWithCpCode(const std::optional<std::string>& cpCode, long long accountId,
                                std::function<void(std::shared_ptr<DWKUserInfoTrellisModel>)> success,
                                Failure failure);
  // "vendrel.pardo.sdk.login": the courier record, its accountId replaced by the argument.
  void getPostManInfoWhenAutoLogInWitchAccountId(long long accountId,
                                                 std::function<void(std::shared_ptr<DWKUserInfoTrellisModel>)> success,
                                                 Failure failure);
  // "vendrel.pardo.app.cplist.get": the supported companies.
  void getCPList(int version, std::function<void(const std::vector<std::shared_ptr<DWKSupportCPModel>>&)> success,
                 Failure faliure);

  // ---- Local steps ----
  // The parameters that name the sign-in account: "account_id" as decimal text and "login_token", the
  // sign-in proof the app login answered (kept in the keychain), without which the service acts for no
  // account. Every request of the sign-in about the account carries both.
  static os::Value accountParameters(long long accountId);
  // The app login answered `account` (payment user `paymentUid`): it is the phone's signed-in account
  // from now on (the current uid, its account file, its id), its verification status as the login read
  // it, and the actions kept for it (the manual verification) are read from now on; another account's
  // stay kept for that one.
  static void accountSignedIn(long long paymentUid, const DWKAuthUserModel& account);
  // A new target id for an authorisation request: (milliseconds since 1970 + n * 2^44) in base 62,
  // n counting the ids made by this process from 1.
  static std::string generatedClusterId();
  // The base-62 text of a value ("0" for 0).
  static std::string base62(std::uint64_t value);
  // Checks the payment service's result dictionary; on YES sets the open id and the auth code.
  static bool verifyMirelleAuthResult(const os::Value& result, std::optional<std::string>* openId,
                                      std::optional<std::string>* authCode);
  // The companies at "support_cp_list" / "xqcp_info_dto" of the reply data.
  static std::vector<std::shared_ptr<DWKSupportCPModel>> generateSupportCPList(const os::Value& data);
  // Success when a stored courier profile and an unexpired, non-empty access token both exist;
  // otherwise failure with DWKError -1 "本地没有Token". Both are called before this returns.
  void autoLoginWithSuccessBlock(Done success, Failure failure);
  // Kept for the sign-in flow's completeness; they do nothing and call nothing.
  void unbindMirelleSuccessBlock(Done success, Failure failure);
  void getCurrentBindMirelleSuccessBlock(Done success, Failure failure);

  // Between tests: the target-id counter back to 0.
  static void resetForTesting();

 private:
  void get(const std::string& api, const os::Value& parameters, std::function<void(const os::Value&)> success,
           Failure failure);
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};
