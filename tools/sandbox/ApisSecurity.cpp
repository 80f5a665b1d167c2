// The courier module's mobile security (binding a mobile, unbinding the current one, confirming a login
// from a changed device, each by an SMS code tied to its send by a security code) and the partner
// company's password sign-in. All are POSTs: their codes and passwords never travel in a URL.

#include <algorithm>

#include "tools/sandbox/ApiTable.h"
#include "os/foundation/Text.h"

namespace sandbox {

namespace {

constexpr const char* kMobileTaken = "2011";
constexpr const char* kBadPassword = "2012";
constexpr const char* kNoSuchSend = "2013";
constexpr const char* kUnbindFirst = "2014";
constexpr const char* kPasswordLocked = "2023";
constexpr std::int64_t kUnbindValidMs = 10 * 60 * 1000;

// A count of sends an hour from a setting: whole numbers above 0, else the default.
std::int64_t sendsPerHour(SandboxState& state, const std::string& key, std::int64_t fallback) {
  auto text = state.setting(key);
  if (text && os::text::matchesRegex(*text, R"([1-9][0-9]{0,8})")) return std::stoll(*text);
  return fallback;
}

}  // namespace

std::int64_t passwordLockSeconds(SandboxState& state) {
  auto text = state.setting("password.lock.lifetime");
  if (text && os::text::matchesRegex(*text, R"([1-9][0-9]{0,8})")) return std::stoll(*text);
  return kDefaultPasswordLockSeconds;
}

std::int64_t deviceChangedSendsPerHour(SandboxState& state) {
  return sendsPerHour(state, "sms.device-changed.hourly", kDefaultDeviceChangedSendsPerHour);
}

std::int64_t bindingSendsPerHour(SandboxState& state) {
  return sendsPerHour(state, "sms.binding.hourly", kDefaultBindingSendsPerHour);
}

namespace {

ApiResult postOnly() { return ApiResult::failure(kBadParameter, "参数错误: 请使用POST请求"); }

std::string masked(const std::string& mobile) {
  return mobile.size() == 11 ? mobile.substr(0, 3) + "****" + mobile.substr(7) : mobile;
}

// The send of `purpose` that answered with the request's "security_code", for this account.
std::optional<SmsCode> sendOf(const ApiCall& call, const std::string& purpose, std::int64_t accountId) {
  auto code = call.state.smsCodeBySecurityCode(call.paramOr("security_code"));
  if (!code || code->purpose != purpose || code->accountId != accountId) return std::nullopt;
  return code;
}

std::string unbindKey(std::int64_t accountId) { return "unbind.verified." + std::to_string(accountId); }

ApiResult sendBinding(const ApiCall& call) {
  if (call.httpMethod != "POST") return postOnly();
  const Courier& courier = *call.courier;
  std::string mobile = call.paramOr("mobile");
  if (!os::text::matchesRegex(mobile, R"(1[0-9]{10})")) return ApiResult::failure("2002", "请输入正确的手机号");
  if (auto holder = call.state.courierByMobile(mobile); holder && holder->accountId != courier.accountId) {
    return ApiResult::failure(kMobileTaken, "该手机号已绑定其他账号");
  }
  // Replacing a bound mobile needs the old number's code first.
  if (!courier.mobile.empty()) {
    auto verified = os::longLongValue(call.state.setting(unbindKey(courier.accountId)).value_or("0"));
    if (nowMillis() - verified > kUnbindValidMs) return ApiResult::failure(kUnbindFirst, "请先验证原手机号");
  }
  // Any signed-in account may name any number: the number's binding codes are counted whoever asks.
  if (auto refusal = mobileAllowanceRefusal(call, mobile, kBindingPurposes, bindingSendsPerHour(call.state))) {
    return *refusal;
  }
  auto sent = sendSmsCode(call, mobile, courier.accountId, "member.bind");
  if (!sent.code) return sent.refusal;
  return ApiResult::ok(os::Value{{"security_code", sent.code->securityCode}});
}

ApiResult checkBinding(const ApiCall& call) {
  if (call.httpMethod != "POST") return postOnly();
  Courier courier = *call.courier;
  auto code = sendOf(call, "member.bind", courier.accountId);
  if (!code) return ApiResult::failure(kNoSuchSend, "请先获取验证码");
  if (auto refusal = checkSmsCode(call, *code, call.paramOr("check_code"))) return *refusal;
  if (auto holder = call.state.courierByMobile(code->mobile); holder && holder->accountId != courier.accountId) {
    return ApiResult::failure(kMobileTaken, "该手机号已绑定其他账号");
  }
  courier.mobile = code->mobile;
  call.state.saveCourier(courier);
  call.state.setSetting(unbindKey(courier.accountId), "0");
  return ApiResult::ok();
}

ApiResult sendUnbinding(const ApiCall& call) {
  if (call.httpMethod != "POST") return postOnly();
  const Courier& courier = *call.courier;
  if (courier.mobile.empty()) return ApiResult::failure("2006", "请先绑定手机号");
  auto sent = sendSmsCode(call, courier.mobile, courier.accountId, "member.unbind");
  if (!sent.code) return sent.refusal;
  return ApiResult::ok(os::Value{{"security_code", sent.code->securityCode}});
}

ApiResult checkUnbinding(const ApiCall& call) {
  if (call.httpMethod != "POST") return postOnly();
  auto code = sendOf(call, "member.unbind", call.courier->accountId);
  if (!code) return ApiResult::failure(kNoSuchSend, "请先获取验证码");
  if (auto refusal = checkSmsCode(call, *code, call.paramOr("check_code"))) return *refusal;
  call.state.setSetting(unbindKey(call.courier->accountId), std::to_string(nowMillis()));
  return ApiResult::ok();
}

// The courier of a "login_id" ("<cp_code>|<cp_user_id>").
std::optional<Courier> courierOfLogin(const ApiCall& call) {
  std::string loginId = call.paramOr("login_id");
  auto bar = loginId.find('|');
  if (bar == std::string::npos) return std::nullopt;
  return call.state.courierByLogin(loginId.substr(0, bar), loginId.substr(bar + 1));
}

// A login from a changed device is not signed in: these two are open and name the courier by login id.
ApiResult sendDeviceChanged(const ApiCall& call) {
  if (call.httpMethod != "POST") return postOnly();
  auto courier = courierOfLogin(call);
  if (!courier) return ApiResult::failure(kUnknownCourier, "快递员不存在");
  std::string device = call.paramOr("device_id");
  if (device.empty()) return ApiResult::failure(kBadParameter, "参数错误: device_id");
  if (courier->mobile.empty()) return ApiResult::failure("2006", "请先绑定手机号");
  // Anyone who knows a login id may ask, and the device id is his to make up: the number's allowance
  // for these codes is one a minute and a few an hour whatever device asks, or a stranger could fill
  // the courier's phone with codes that look alike. The courier's own signed-in sends (binding,
  // unbinding) keep allowances of their own.
  if (auto refusal = mobileAllowanceRefusal(call, courier->mobile, {"member.device"}, deviceChangedSendsPerHour(call.state))) {
    return *refusal;
  }
  auto sent = sendSmsCode(call, courier->mobile, courier->accountId, "member.device", device);
  if (!sent.code) return sent.refusal;
  // The number is shown masked: whoever knows a login id learns no more than the phone shows.
  return ApiResult::ok(os::Value{{"security_code", sent.code->securityCode}, {"mobile", masked(courier->mobile)}});
}

ApiResult checkDeviceChanged(const ApiCall& call) {
  if (call.httpMethod != "POST") return postOnly();
  auto courier = courierOfLogin(call);
  if (!courier) return ApiResult::failure(kUnknownCourier, "快递员不存在");
  auto code = sendOf(call, "member.device", courier->accountId);
  if (!code) return ApiResult::failure(kNoSuchSend, "请先获取验证码");
  if (auto refusal = checkSmsCode(call, *code, call.paramOr("check_code"))) return *refusal;
  // The device that asked for the code is the courier's from now on: the push broker logins of his
  // other devices end with it.
  courier->deviceId = code->deviceId;
  call.state.saveCourier(*courier);
  if (call.revokePushLogins && *call.revokePushLogins) (*call.revokePushLogins)(courier->qzUserId, courier->deviceId);
  return ApiResult::ok();
}

bool sameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The refusal of a locked login account, with the whole minutes left until the lock ends.
ApiResult passwordLocked(std::int64_t lockedAt, std::int64_t lockMs) {
  std::int64_t left = std::max<std::int64_t>(lockedAt + lockMs - nowMillis(), 0);
  std::int64_t minutes = std::max<std::int64_t>((left + 59999) / 60000, 1);
  return ApiResult::failure(kPasswordLocked, "密码错误次数过多，账号已锁定，请" + std::to_string(minutes) + "分钟后再试");
}

ApiResult passwordLogin(const ApiCall& call) {
  // The password goes in a POST body only; a request that carries it in its URL is refused unread.
  if (call.httpMethod != "POST" || call.urlQuery.find("password") != std::string::npos) return postOnly();
  std::string account = call.paramOr("login_account"), sent = call.paramOr("password");
  if (account.empty() || !os::text::matchesRegex(sent, R"([0-9a-f]{32})")) return ApiResult::failure(kBadParameter, "参数错误");
  // Wrong passwords lock the login account as wrong codes lock an SMS code: the fifth wrong one and
  // every later try, the right password included, are refused until the lock ends (after
  // passwordLockSeconds, or `courier-sandbox unlock-password`). An account the sandbox does not know
  // locks alike, so the answers tell nobody which accounts exist.
  const std::int64_t lockMs = passwordLockSeconds(call.state) * 1000;
  PasswordTries tries = call.state.passwordTries(account);
  if (tries.lockedAt > 0) {
    if (nowMillis() - tries.lockedAt < lockMs) return passwordLocked(tries.lockedAt, lockMs);
    call.state.clearWrongPasswords(account);
  }
  auto stored = call.state.passwordAccount(account);
  // An unknown account costs the same hash and gets the same answer as a wrong password.
  std::string hash = passwordHash(sent, stored ? stored->salt : "unknown-account", stored ? stored->iterations
                                                                                          : kPasswordIterations);
  if (!stored || hash.empty() || !sameText(hash, stored->hash) || call.paramOr("cp_code") != stored->cpCode) {
    if (call.state.countWrongPassword(account, kPasswordMaxWrongTries) >= kPasswordMaxWrongTries) {
      return passwordLocked(call.state.passwordTries(account).lockedAt, lockMs);
    }
    return ApiResult::failure(kBadPassword, "账号或密码错误");
  }
  call.state.clearWrongPasswords(account);
  auto courier = call.state.courierByAccount(stored->accountId);
  if (!courier) return ApiResult::failure(kUnknownCourier, "账号不存在");
  return ApiResult::ok(os::Value{{"account_id", std::to_string(courier->accountId)},
                                 {"cp_code", courier->cpCode},
                                 {"status", courier->status},
                                 {"login_token", call.state.issueLoginProof(courier->accountId)}});
}

}  // namespace

void addSecurityApis(ApiTable& table) {
  table.add({"vendrel.member.wireless.courier.sendbindingmobilecode", Access::Courier, sendBinding});
  table.add({"vendrel.member.wireless.courier.checkbindingmobilecode", Access::Courier, checkBinding});
  table.add({"vendrel.member.wireless.courier.sendunbindingmobilecode", Access::Courier, sendUnbinding});
  table.add({"vendrel.member.wireless.courier.checkunbindingmobilecode", Access::Courier, checkUnbinding});
  table.add({"vendrel.member.wireless.courier.senddevicechangedcheckcode", Access::Open, sendDeviceChanged});
  table.add({"vendrel.member.wireless.courier.checkdevicechangedcode", Access::Open, checkDeviceChanged});
  // A replayed sign-in would hand its sender a new sign-in proof and end the courier's own.
  table.add({"vendrel.pardo.app.password.login", Access::Open, passwordLogin, Replay::Refused, Grants::SignInProof});
}

}  // namespace sandbox
