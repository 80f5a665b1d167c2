// The host shell's sign-in APIs: payment-service authorisation, app login, automatic identification,
// mobile binding by SMS code, taking over a mobile, registration with a company, session login and the
// company list.

#include "os/security/Digest.h"
#include "os/security/Random.h"
#include "tools/sandbox/ApiTable.h"
#include "tools/sandbox/Certificates.h"
#include "tools/sandbox/Verification.h"
#include "tools/sandbox/WebPages.h"
#include "os/foundation/Text.h"

namespace sandbox {

namespace {

constexpr const char* kNoIdentity = "2001";
constexpr const char* kBadMobile = "2002";
constexpr const char* kBadCode = "2003";
constexpr const char* kUnknownShellCompany = "2004";
constexpr const char* kNotRegistered = "2005";
constexpr const char* kNoMobile = "2006";
constexpr const char* kAuthRefused = "2007";
constexpr const char* kSmsExpired = "2009";
constexpr const char* kSmsLocked = "2010";
constexpr std::int64_t kAuthCodeLifetimeMs = 10 * 60 * 1000;
constexpr std::int64_t kTokenLifetimeMs = 30LL * 86400 * 1000;

// Pairs of "k=v&k2=v2": split at "&", then at the first "=", trimmed, double quotes removed from both
// ends (the form of the payment service's result text).
std::map<std::string, std::string> resultPairs(const std::string& text) {
  auto trim = [](std::string s) {
    auto b = s.find_first_not_of(" \t\r\n\"");
    auto e = s.find_last_not_of(" \t\r\n\"");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  };
  std::map<std::string, std::string> out;
  std::size_t at = 0;
  while (at <= text.size()) {
    auto amp = text.find('&', at);
    std::string pair = text.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    auto eq = pair.find('=');
    if (eq != std::string::npos) out[trim(pair.substr(0, eq))] = trim(pair.substr(eq + 1));
    if (amp == std::string::npos) break;
    at = amp + 1;
  }
  return out;
}

std::string maskedMobile(const std::string& mobile) {
  return mobile.size() == 11 ? mobile.substr(0, 3) + "****" + mobile.substr(7) : mobile;
}

ApiResult authSign(const ApiCall& call) {
  std::string target = call.paramOr("target_id");
  if (target.empty()) return ApiResult::failure(kBadParameter, "参数错误: target_id");
  std::string info = "apiname=com.mirelle.account.auth&app_id=2021000000000001&app_name=mc&auth_type=AUTHACCOUNT"
                     "&biz_type=openservice&method=mirelle.open.auth.sdk.code.get&pid=2088000000000000"
                     "&product_id=APP_FAST_LOGIN&scope=kuaijie&target_id=" + target;
  if (!os::text::matchesRegex(target, R"([0-9A-Za-z]{1,32})")) return ApiResult::failure(kBadParameter, "参数错误: target_id");
  auto sign = signWithRsaKey(call.stateDir / "payment.key", info);
  if (!sign) return ApiResult::failure(kAuthRefused, "签名失败");
  call.state.recordAuthTarget(target);
  // Signed for a signed-in courier: only he may bind or unbind with the code issued for it.
  std::string user = call.paramOr("user_id");
  if (call.sessionOf(user)) {
    call.state.setSetting("auth.target.courier." + target, user);
  }
  std::string escaped;
  for (char c : *sign) {
    if (c == '+') escaped += "%2B";
    else if (c == '/') escaped += "%2F";
    else if (c == '=') escaped += "%3D";
    else escaped += c;
  }
  return ApiResult::ok(info + "&sign_type=RSA2&sign=" + escaped);
}

// "auth_info": the authorisation code the payment app issued, alone or inside the payment service's
// result text (its "auth_code"). The code names the signed target id and the approving payment user and
// carries their HMAC keyed with the payment service's secret; it is exchanged once, within 10 minutes of
// the signing. The payment user comes from the code: nothing else in the result text is trusted.
ApiResult appLogin(const ApiCall& call) {
  std::string info = call.paramOr("auth_info");
  std::string code = authCodeIn(info);
  auto refused = [] { return ApiResult::failure(kAuthRefused, "授权失败，请重试"); };
  auto parts = splitAuthCode(code);
  if (!parts) return refused();
  auto secret = call.state.setting("payment.app.secret");
  if (!secret || secret->empty()) return refused();
  if (parts->mac != paymentAuthCodeMac(*secret, parts->targetId, parts->userId)) return refused();
  auto signedAt = call.state.authTargetSigned(parts->targetId);
  if (!signedAt || nowMillis() - *signedAt > kAuthCodeLifetimeMs) return refused();
  if (!call.state.useAuthTarget(parts->targetId)) return ApiResult::failure(kAuthRefused, "授权码已使用，请重新授权");
  auto courier = call.state.courierByPaymentUser(parts->userId);
  if (!courier) courier = call.state.createAccount(parts->userId, "");
  os::Value answer = authUserWire(*courier);
  answer["login_token"] = call.state.issueLoginProof(courier->accountId);
  return ApiResult::ok(answer);
}

// Automatic identification follows the mobile binding (status 1 with a mobile) and makes the courier
// verified; asked again once verified it answers the same. An account under review, refused or
// registered is not identified again: that would skip or undo the review.
ApiResult postmanVerify(const ApiCall& call) {
  auto proven = provenAccount(call);
  if (!proven.courier) return proven.refusal;
  auto courier = proven.courier;
  if (courier->status != 1 && courier->status != 7) {
    return ApiResult::failure(kWrongAccountState, "当前账号状态不能自动认证");
  }
  auto company = call.state.company(courier->cpCode);
  if (!company || courier->mobile.empty() || !automaticIdentification(call.state, courier->accountId)) {
    return ApiResult::failure(kNoIdentity, "未能自动识别快递员身份");
  }
  if (courier->status == 1 || courier->postmanId.empty()) {
    if (courier->postmanId.empty()) courier->postmanId = "P" + std::to_string(courier->accountId);
    courier->status = 7;
    call.state.saveCourier(*courier);
  }
  std::string name = courier->realName.empty() ? "快递员" + std::to_string(courier->accountId) : courier->realName;
  return ApiResult::ok(os::Value{
      {"cp_code", courier->cpCode},
      {"postman_id", courier->postmanId},
      {"cp_url", servedAddress(call.state, company->logoUrl)},
      {"display_info",
       os::Value::array({{{"title", "姓名"}, {"value", name}},
                         {{"title", "手机号"}, {"value", maskedMobile(courier->mobile)}},
                         {{"title", "快递公司"}, {"value", company->name}}})}});
}

ApiResult mobileSend(const ApiCall& call) {
  auto proven = provenAccount(call);
  if (!proven.courier) return proven.refusal;
  auto courier = proven.courier;
  std::string mobile = call.paramOr("mobile");
  if (!os::text::matchesRegex(mobile, R"(1[0-9]{10})")) return ApiResult::failure(kBadMobile, "请输入正确的手机号");
  // Any signed-in account may name any number (a take-over is confirmed by the number's own code): the
  // number's binding codes are counted whoever asks, or accounts taking turns would each send one a
  // minute to a courier's phone.
  if (auto refusal = mobileAllowanceRefusal(call, mobile, kBindingPurposes, bindingSendsPerHour(call.state))) {
    return *refusal;
  }
  auto sent = sendSmsCode(call, mobile, courier->accountId, "bind");
  return sent.code ? ApiResult::ok() : sent.refusal;
}

// The last binding code sent for this account, when it is still within its lifetime.
std::optional<SmsCode> liveCode(const ApiCall& call, std::int64_t accountId) {
  auto code = call.state.lastSmsCode(accountId);
  if (!code || nowMillis() - code->created > kSmsCodeLifetimeMs) return std::nullopt;
  return code;
}

ApiResult codesVerify(const ApiCall& call) {
  auto proven = provenAccount(call);
  if (!proven.courier) return proven.refusal;
  auto courier = proven.courier;
  auto code = call.state.lastSmsCode(courier->accountId);
  if (!code) return ApiResult::failure(kBadCode, "请先获取验证码");
  std::string cpCode = call.paramOr("cp_code");
  if (!call.state.company(cpCode)) return ApiResult::failure(kUnknownShellCompany, "不支持的快递公司");
  std::string typed = call.paramOr("codes");
  auto answer = [&] {
    auto holder = call.state.courierByMobile(code->mobile);
    if (holder && holder->accountId != courier->accountId) {
      // Bound elsewhere: the courier may take it over ("vendrel.pardo.app.mobile.kick").
      return ApiResult::ok(os::Value{{"msg", "该手机号已绑定其他账号，继续绑定将解除原账号的绑定"}});
    }
    return ApiResult::ok(os::Value{{"msg", ""}});
  };
  // A check whose answer was lost is sent again with the same code: the account's own code, used by
  // that check and still within its lifetime, with the same company, is answered as the success it
  // was, and nothing changes a second time.
  if (code->used && !typed.empty() && typed == code->code && cpCode == courier->cpCode &&
      nowMillis() - code->created <= kSmsCodeLifetimeMs && code->tries < kSmsMaxWrongTries) {
    return answer();
  }
  if (auto refusal = checkSmsCode(call, *code, typed)) return *refusal;
  courier->cpCode = cpCode;
  auto holder = call.state.courierByMobile(code->mobile);
  if (!holder || holder->accountId == courier->accountId) courier->mobile = code->mobile;
  call.state.saveCourier(*courier);
  return answer();
}

ApiResult mobileKick(const ApiCall& call) {
  auto proven = provenAccount(call);
  if (!proven.courier) return proven.refusal;
  auto courier = proven.courier;
  auto code = liveCode(call, courier->accountId);
  if (!code || !code->used) return ApiResult::failure(kBadCode, "请先验证手机号");
  auto holder = call.state.courierByMobile(code->mobile);
  if (holder && holder->accountId != courier->accountId) {
    holder->mobile = "";
    call.state.saveCourier(*holder);
  }
  courier->mobile = code->mobile;
  call.state.saveCourier(*courier);
  return ApiResult::ok();
}

// Registration follows a verification (status 7) or renews a registered courier's record (10, the
// city-not-open page's refresh); a courier who is not verified, under review or refused is not.
ApiResult appRegister(const ApiCall& call) {
  auto proven = provenAccount(call);
  if (!proven.courier) return proven.refusal;
  auto courier = proven.courier;
  auto company = call.state.company(call.paramOr("cp_code"));
  if (!company) return ApiResult::failure(kUnknownShellCompany, "不支持的快递公司");
  if (courier->mobile.empty()) return ApiResult::failure(kNoMobile, "请先绑定手机号");
  if (courier->status != 7 && courier->status != 10) return ApiResult::failure(kWrongAccountState, "请先完成实名认证");
  if (courier->qzUserId.empty() || courier->cpCode != company->cpCode) {
    std::string id = std::to_string(courier->accountId);
    courier->cpCode = company->cpCode;
    courier->cpUserId = company->cpCode + id;
    courier->qzUserId = id;
    if (courier->name.empty()) courier->name = courier->realName.empty() ? "快递员" + id : courier->realName;
    courier->company = company->name;
    courier->companyType = 1;
    courier->employeeNo = "E" + id;
    courier->duty = "快递员";
    courier->city = "杭州市";
    courier->opened = true;
  }
  courier->status = 10;
  call.state.saveCourier(*courier);
  return ApiResult::ok(postmanInfoWire(*courier, call.state.issueToken(courier->accountId, kTokenLifetimeMs)));
}

ApiResult sdkLogin(const ApiCall& call) {
  auto proven = provenAccount(call);
  if (!proven.courier) return proven.refusal;
  auto courier = proven.courier;
  if (courier->status != 10 || courier->qzUserId.empty()) return ApiResult::failure(kNotRegistered, "账号未注册");
  return ApiResult::ok(postmanInfoWire(*courier, call.state.issueToken(courier->accountId, kTokenLifetimeMs)));
}

// Where the account's real-name verification stands: 5 under review, 6 refused, 7 verified (with the
// identity lines as JSON text in "remark"); other statuses are answered as they are.
ApiResult verificationStatus(const ApiCall& call) {
  auto proven = provenAccount(call);
  if (!proven.courier) return proven.refusal;
  auto courier = proven.courier;
  auto company = call.state.company(courier->cpCode);
  std::string remark;
  if (courier->status == 5) remark = "您的认证资料正在审核中，预计1个工作日内完成";
  if (courier->status == 6) remark = refusalRemark(call.state, courier->accountId).value_or("证件照片不清晰，请重新提交");
  if (courier->status == 7 || courier->status == 10) {
    std::string name = courier->realName.empty() ? "快递员" + std::to_string(courier->accountId) : courier->realName;
    remark = os::jsonText(os::Value::array({{{"title", "姓名"}, {"value", name}},
                                            {{"title", "手机号"}, {"value", maskedMobile(courier->mobile)}},
                                            {{"title", "快递公司"}, {"value", company ? company->name : courier->company}}}));
  }
  static const char* const descriptions[] = {"", "未认证", "", "", "", "审核中", "审核未通过", "已认证"};
  std::string description = courier->status >= 0 && courier->status <= 7 ? descriptions[courier->status] : "已注册";
  return ApiResult::ok(os::Value{{"account_id", courier->accountId},
                                 {"courier_name", courier->realName},
                                 {"cp_code", courier->cpCode},
                                 {"remark", remark},
                                 {"status", courier->status},
                                 {"status_desc", description},
                                 {"cp_url", company ? servedAddress(call.state, company->logoUrl) : ""}});
}

ApiResult shellCompanyList(const ApiCall& call) {
  os::Value list = os::Value::array();
  for (const auto& c : call.state.companies()) {
    list.push_back({{"partner_code", c.partnerCode}, {"cp_name", c.name}, {"cp_logo_url", servedAddress(call.state, c.logoUrl)}, {"cp_code", c.cpCode}});
  }
  return ApiResult::ok(os::Value{{"support_cp_list", {{"xqcp_info_dto", list}}}});
}

}  // namespace

ProvenAccount provenAccount(const ApiCall& call, const std::optional<std::string>& accountIdText) {
  auto proofAccount = call.state.loginProofAccount(call.paramOr("login_token"));
  if (!proofAccount) return {std::nullopt, ApiResult::failure(kNoLoginProof, "登录已失效，请重新授权登录")};
  if (!accountIdText || *accountIdText != std::to_string(*proofAccount)) {
    return {std::nullopt, ApiResult::failure(kNotYourProfile, "只能操作本人的账号")};
  }
  auto courier = call.state.courierByAccount(*proofAccount);
  if (!courier) return {std::nullopt, ApiResult::failure(kUnknownCourier, "账号不存在")};
  return {courier, ApiResult::ok()};
}

SmsSendOutcome sendSmsCode(const ApiCall& call, const std::string& mobile, std::int64_t accountId,
                           const std::string& purpose, const std::string& deviceId) {
  // One send a minute per sender: each account's procedure (a changed device's check per device) has
  // an allowance of its own on the number, so nobody else's sends use up what the number's owner may
  // ask for in his own signed-in procedures (unbinding, the payment account's check). The sends that
  // may name a number not the sender's (binding, the open changed-device send) are counted on the
  // number as well, whoever asks (mobileAllowanceRefusal), before they come here.
  if (auto last = call.state.lastSmsCodeSent(mobile, accountId, purpose, deviceId);
      last && nowMillis() - last->created < kSmsResendMs) {
    return {std::nullopt, ApiResult::failure(kSmsTooOften, "验证码发送过于频繁，请1分钟后再试")};
  }
  auto n = os::security::randomUniform(1000000);
  if (!n) return {std::nullopt, ApiResult::failure(kBadCode, "验证码发送失败")};
  std::string digits = std::to_string(*n);
  digits = std::string(6 - digits.size(), '0') + digits;
  SmsCode code{0, mobile, digits, accountId, nowMillis(), false, 0, purpose,
               purpose == "bind" ? std::string() : randomHex(16), deviceId};
  call.state.storeSmsCode(code);
  auto stored = call.state.lastSmsCodeForMobile(mobile);
  if (!stored) return {std::nullopt, ApiResult::failure(kBadCode, "验证码发送失败")};
  if (call.sms && *call.sms) (*call.sms)(mobile, smsText(digits));
  return {stored, ApiResult::ok()};
}

std::optional<ApiResult> mobileAllowanceRefusal(const ApiCall& call, const std::string& mobile,
                                                const std::vector<std::string>& purposes, std::int64_t perHour) {
  const std::int64_t now = nowMillis();
  auto sentSince = [&](std::int64_t since) {
    std::int64_t n = 0;
    for (const auto& purpose : purposes) n += call.state.countSmsCodesSent(mobile, purpose, since);
    return n;
  };
  if (sentSince(now - kSmsResendMs + 1) > 0) return ApiResult::failure(kSmsTooOften, "验证码发送过于频繁，请1分钟后再试");
  if (sentSince(now - kSmsHourMs + 1) >= perHour) return ApiResult::failure(kSmsTooOften, "验证码发送过于频繁，请稍后再试");
  return std::nullopt;
}

std::optional<ApiResult> checkSmsCode(const ApiCall& call, const SmsCode& code, const std::string& typed) {
  if (code.used) return ApiResult::failure(kBadCode, "验证码已使用，请重新获取");
  if (nowMillis() - code.created > kSmsCodeLifetimeMs) return ApiResult::failure(kSmsExpired, "验证码已过期，请重新获取");
  if (code.tries >= kSmsMaxWrongTries) return ApiResult::failure(kSmsLocked, "验证码错误次数过多，请重新获取");
  if (typed.empty() || typed != code.code) {
    if (call.state.countWrongSmsCode(code.id) >= kSmsMaxWrongTries) {
      return ApiResult::failure(kSmsLocked, "验证码错误次数过多，请重新获取");
    }
    return ApiResult::failure(kBadCode, "验证码错误");
  }
  call.state.markSmsCodeUsed(code.id);
  return std::nullopt;
}

std::string authCodeIn(const std::string& authInfo) {
  return authInfo.find("auth_code") != std::string::npos ? resultPairs(authInfo)["auth_code"] : authInfo;
}

std::optional<AuthCodeParts> splitAuthCode(const std::string& code) {
  auto first = code.find('.');
  auto second = first == std::string::npos ? std::string::npos : code.find('.', first + 1);
  if (second == std::string::npos) return std::nullopt;
  AuthCodeParts parts{code.substr(0, first), code.substr(first + 1, second - first - 1), code.substr(second + 1)};
  if (!os::text::matchesRegex(parts.targetId, R"([0-9A-Za-z]{1,32})") ||
      !os::text::matchesRegex(parts.userId, R"([1-9][0-9]{0,17})") || !os::text::matchesRegex(parts.mac, R"([0-9a-f]{64})")) {
    return std::nullopt;
  }
  return parts;
}

std::string paymentAuthCodeMac(const std::string& secret, const std::string& targetId, const std::string& userId) {
  return os::security::hexEncode(os::security::hmacSha256(secret, targetId + "|" + userId));
}

void addShellApis(ApiTable& table) {
  table.add({"vendrel.pardo.mirelle.auth.sign", Access::Open, authSign});
  // Each authorisation code is exchanged once, so a replayed app login gets no proof either way; it is
  // refused as a replay all the same, as every request that hands out a sign-in proof is.
  table.add({"vendrel.pardo.app.login", Access::Open, appLogin, Replay::Refused, Grants::SignInProof});
  table.add({"vendrel.pardo.postman.verify", Access::Open, postmanVerify});
  table.add({"vendrel.pardo.app.mobile.send", Access::Open, mobileSend});
  // A replayed binding, take-over or registration would act again: bind the mobile once more, take it
  // back from the account that took it since, issue another token.
  table.add({"vendrel.pardo.app.codes.verify", Access::Open, codesVerify, Replay::Refused});
  table.add({"vendrel.pardo.app.mobile.kick", Access::Open, mobileKick, Replay::Refused});
  table.add({"vendrel.pardo.app.register", Access::Open, appRegister, Replay::Refused, Grants::AccessToken});
  // A replayed session login would hand its sender another 30-day token, which opens a module session.
  table.add({"vendrel.pardo.sdk.login", Access::Open, sdkLogin, Replay::Refused, Grants::AccessToken});
  table.add({"vendrel.pardo.app.cplist.get", Access::Open, shellCompanyList});
  table.add({"vendrel.pardo.app.verificationstatus.query", Access::Open, verificationStatus});
}

}  // namespace sandbox
