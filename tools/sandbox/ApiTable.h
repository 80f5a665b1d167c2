#pragma once
// The gateway's APIs: one table from API name to its handler. Each group of APIs adds itself with one
// function (addMemberApis, ...); a later feature adds its APIs the same way in its own file and one line
// in defaultApis().
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Value.h"
#include "tools/sandbox/SandboxState.h"

namespace sandbox {

class Broker;

// Who may call an API: anyone who signs correctly, or only a signed-in courier ("session_code" and
// "user_id" of a live session).
enum class Access { Open, Courier };

// The broker topic on which the phone of a mobile number receives its SMS.
inline std::string smsTopic(const std::string& mobile) { return "sandbox/sms/" + mobile; }
// The text of the SMS that carries a code.
inline std::string smsText(const std::string& code) { return "验证码 " + code + "，5分钟内有效，请勿告诉他人。"; }

// Delivers one SMS text to the phone of a mobile number.
using SmsSink = std::function<void(const std::string& mobile, const std::string& text)>;
// Issues the push broker login of a device at its courier's module login; none when it cannot.
using PushLoginIssuer =
    std::function<std::optional<BrokerLogin>(const std::string& app, const std::string& device, const std::string& userId)>;

// Ends a courier's push broker logins on every device but the one named (his device changed).
using PushLoginRevoker = std::function<void(const std::string& userId, const std::string& newDevice)>;

struct ApiCall {
  const os::Value& params;       // every request parameter, texts
  const std::string& httpMethod;  // "GET" or "POST"
  SandboxState& state;
  const std::filesystem::path& stateDir;
  const Courier* courier = nullptr;  // the session's courier for Access::Courier
  const SmsSink* sms = nullptr;      // where SMS go (none: they are only stored)
  std::string urlQuery;              // the request URL's query text (a POST body's fields are not in it)
  const PushLoginIssuer* pushLogins = nullptr;  // none: a module login answers without a broker login
  const PushLoginRevoker* revokePushLogins = nullptr;  // none: a device change leaves the logins as they are
  // The courier whose live session "session_code" named when the request came in (absent: none). A
  // request the gateway holds back is judged as it stood then: a session replaced meanwhile (a
  // relaunch) does not make a late request one without a session.
  std::optional<std::string> sessionOwner;

  // Whether the request's session was `user`'s live one when the request came in.
  bool sessionOf(const std::string& user) const { return !user.empty() && sessionOwner == user; }
  // A request parameter as text; absent when missing.
  std::optional<std::string> param(const std::string& key) const;
  std::string paramOr(const std::string& key, const std::string& fallback = "") const;
};

// What an API answers: success with data (absent: no "data"), or a business failure, or (for an API
// that checks its session itself) the gateway's own refusal of a session that is not live.
struct ApiResult {
  bool success = true;
  os::Value data;
  std::string statusCode, statusMessage;
  bool sessionNotLive = false;  // answered as the gateway answers it: 27 "Invalid session"

  static ApiResult ok(os::Value data = os::Value()) { return ApiResult{true, std::move(data), "", "", false}; }
  static ApiResult failure(std::string code, std::string message) {
    return ApiResult{false, os::Value(), std::move(code), std::move(message), false};
  }
  static ApiResult invalidSession() { return ApiResult{false, os::Value(), "", "", true}; }
};

// Whether the gateway carries out a signed request it has seen before. An API whose repetition acts
// twice (a grab, taking a package, returning a waybill number, a cancellation, a binding, a
// withdrawal) refuses an exact replay within the time stamp's window; reads and settings that only
// repeat what they did are left free, so two identical reads in one second both get their answer.
enum class Replay { Allowed, Refused };

// What a successful answer hands its caller to act as a courier with: the sign-in proof of an account
// ("login_token"), an access token ("token", which opens a module session), or a module session
// ("session"). A replay of such a request would hand whoever captured it one of his own, and end the
// courier's where there is one at a time, so each such API is also Replay::Refused (the sandbox's
// tests hold the table to that). The gateway sends none of these keys in the answer of an API not
// marked for them (grantedKeyIn), so a new API that hands one out cannot leave its mark off unseen.
enum class Grants { Nothing, SignInProof, AccessToken, Session };

// Whether a call takes an order for a courier (a grab). Every such call refuses by the same rules
// before it takes one (orderTakingRefusal); the sandbox's tests run every marked call through them.
enum class Takes { Nothing, Order };

struct Api {
  std::string name;
  Access access = Access::Open;
  std::function<ApiResult(const ApiCall&)> handle;
  Replay replay = Replay::Allowed;
  Grants grants = Grants::Nothing;
  Takes takes = Takes::Nothing;
};

// The answer keys that carry what an API grants: "login_token", "token", "session" (with the module's
// session, "push_login", the device's broker login). The first of them among the top-level keys of a
// success's data; absent when it has none.
std::optional<std::string> grantedKeyIn(const os::Value& data);

class ApiTable {
 public:
  void add(Api api) { apis_[api.name] = std::move(api); }
  const Api* find(const std::string& name) const {
    auto it = apis_.find(name);
    return it == apis_.end() ? nullptr : &it->second;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [name, api] : apis_) out.push_back(name);
    return out;
  }

 private:
  std::map<std::string, Api> apis_;
};

// Business failure codes shared by the APIs.
inline constexpr const char* kBadParameter = "1001";
inline constexpr const char* kUnknownCourier = "1002";
inline constexpr const char* kNotYourProfile = "1003";
inline constexpr const char* kDeviceChanged = "203";  // the module then asks for the SMS check
inline constexpr const char* kNoLoginProof = "2020";    // no live sign-in proof: sign in again
inline constexpr const char* kWrongAccountState = "2021";

// The account a request about an account ("account_id") may act for: the one whose sign-in proof
// ("login_token", issued by the app login or the partner sign-in) it carries. Refused: no proof, or
// an unknown or expired one (`2020`); an "account_id" other than the proof's account (`1003`, the same
// answer whether that account exists or not).
struct ProvenAccount {
  std::optional<Courier> courier;
  ApiResult refusal;
};
ProvenAccount provenAccount(const ApiCall& call, const std::optional<std::string>& accountIdText);
inline ProvenAccount provenAccount(const ApiCall& call) { return provenAccount(call, call.param("account_id")); }

// Session login and profile of the courier module ("vendrel.member.wireless.courier.*").
void addMemberApis(ApiTable& table);
// The host shell's sign-in APIs (payment authorisation, mobile binding, registration, company list).
void addShellApis(ApiTable& table);
// Version check and configuration centre.
void addAppApis(ApiTable& table);
// The grab list: task groups near the courier, grabbing, duty state, standing after penalties.
void addGrabApis(ApiTable& table);
// The rules every call that takes an order applies for the courier it acts for, before it looks at the
// order: "cp_code" his company's (`1001`), "device_info" a JSON object (`1001`), on duty (`2004`
// "请先上班再抢单"), not frozen (`2005` "账户已冻结，无法抢单"). Absent when he may take one.
std::optional<ApiResult> orderTakingRefusal(const ApiCall& call, const Courier& courier);
// What the order-taking home screen asks: incentive tip, announcement, message box, tutorial reward.
void addHomeApis(ApiTable& table);
// The module's mobile security POSTs (binding, unbinding, changed device) and the partner company's
// password sign-in.
void addSecurityApis(ApiTable& table);
// Sends a new SMS code for a procedure to a mobile, at most one a minute per mobile and sender (the
// account's procedure, and for a changed device the device); the stored code, or a failure to answer.
// The binding and changed-device sends check the number's own allowance first (mobileAllowanceRefusal).
struct SmsSendOutcome {
  std::optional<SmsCode> code;
  ApiResult refusal;
};
SmsSendOutcome sendSmsCode(const ApiCall& call, const std::string& mobile, std::int64_t accountId,
                           const std::string& purpose, const std::string& deviceId = "");
// Checks a typed code against a stored one: expired (5 minutes), used, locked after five wrong codes,
// or wrong (counted). Absent when it matches (the code is then used up).
std::optional<ApiResult> checkSmsCode(const ApiCall& call, const SmsCode& code, const std::string& typed);
inline constexpr std::int64_t kSmsCodeLifetimeMs = 5 * 60 * 1000;
inline constexpr std::int64_t kSmsResendMs = 60 * 1000;
inline constexpr std::int64_t kSmsHourMs = 60 * 60 * 1000;
inline constexpr const char* kSmsTooOften = "2008";  // a send within the allowance
// A mobile's allowance for the codes of some procedures, whoever asks: one a minute ("验证码发送过于频繁，
// 请1分钟后再试") and `perHour` in any hour ("验证码发送过于频繁，请稍后再试"), from every account and
// device together. For the sends a stranger can aim at any number; absent when a code may go, else
// the `2008` refusal.
std::optional<ApiResult> mobileAllowanceRefusal(const ApiCall& call, const std::string& mobile,
                                                const std::vector<std::string>& purposes, std::int64_t perHour);
inline constexpr std::int64_t kSmsMaxWrongTries = 5;
// The partner password sign-in locks a login account after as many wrong passwords (`2023`), for the
// setting "password.lock.lifetime" (whole seconds above 0), else half an hour.
inline constexpr std::int64_t kPasswordMaxWrongTries = 5;
inline constexpr std::int64_t kDefaultPasswordLockSeconds = 30 * 60;
std::int64_t passwordLockSeconds(SandboxState& state);
// The open changed-device send reaches one mobile at most once a minute and, from every device
// together, the setting "sms.device-changed.hourly" times an hour (whole numbers above 0), else 5.
inline constexpr std::int64_t kDefaultDeviceChangedSendsPerHour = 5;
std::int64_t deviceChangedSendsPerHour(SandboxState& state);
// The binding sends (the shell's "vendrel.pardo.app.mobile.send", purpose "bind", and the module's
// "…sendbindingmobilecode", "member.bind") name any number: together they reach one mobile at most
// once a minute and the setting "sms.binding.hourly" times an hour (whole numbers above 0), else 5,
// whatever account asks.
inline constexpr std::int64_t kDefaultBindingSendsPerHour = 5;
std::int64_t bindingSendsPerHour(SandboxState& state);
inline const std::vector<std::string> kBindingPurposes = {"bind", "member.bind"};

// The payment app's authorisation code: "<target id>.<payment user id>.<hex HMAC-SHA256>", the HMAC
// keyed with the payment service's secret over "<target id>|<payment user id>".
struct AuthCodeParts {
  std::string targetId, userId, mac;
};
std::optional<AuthCodeParts> splitAuthCode(const std::string& code);
// "auth_info" as the apps send it: the authorisation code alone, or the payment service's result text
// ("k=v&k2=\"v2\"") holding it as "auth_code".
std::string authCodeIn(const std::string& authInfo);
std::string paymentAuthCodeMac(const std::string& secret, const std::string& targetId, const std::string& userId);

// The courier's grabbed orders (grouped with paging by start id, and as whole records) and the phone
// numbers behind their waybill numbers.
void addMyOrderApis(ApiTable& table);
// Order handling after the grab: detail, take package, waybill return, companies, free call, cancellation.
void addPickUpApis(ApiTable& table);

// The electronic waybill of a picked-up order.
void addWaybillApis(ApiTable& table);

// The courier's own side: extended info, on-duty switch, wallet and withdrawal, penalties, weekly
// records, message box, payment-account state.
void addAccountApis(ApiTable& table);

// Temporary credentials of the object store ("vendrel.pardo.sdklog.getbrimstsinfo").
void addObjectStoreApis(ApiTable& table);

// The division query of the area file ("vendrel.pardo.app.division.query"), and the file itself: its
// version (setting "area.version", default "1"), its path beside the gateway, and its body made from the
// table `areas` (absent for another version than the current one). Hold the state's lock.
void addAreaApis(ApiTable& table);
std::string areaFileVersion(SandboxState& state);
std::string areaFilePath(const std::string& version);
std::optional<std::string> areaFileBody(SandboxState& state, const std::string& version);

// Manual verification: its company list, outlets per district, the submission (Verification.h).
void addVerificationApis(ApiTable& table);

// Every API the sandbox serves.
ApiTable defaultApis();

// Characters of a UTF-8 text (continuation bytes not counted): the lengths fields are limited to.
inline std::size_t characterCount(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Dotted version texts compared number by number: negative, 0 or positive.
int compareVersions(const std::string& a, const std::string& b);

// Wire forms shared by several APIs.
// The module's profile record (17 snake_case keys).
os::Value userInfoWire(const Courier& c);
// The shell's courier record of registration and session login, with a token.
os::Value postmanInfoWire(const Courier& c, const Token& token);
// The shell's app-login record.
os::Value authUserWire(const Courier& c);

}  // namespace sandbox
