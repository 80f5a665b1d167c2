// The host shell's sign-in APIs: payment-service authorisation, app login, automatic identification,
// mobile binding by SMS code, taking over a mobile, registration with a company, session login and the
// company list.
#include <regex>

#include "os/security/Random.h"
#include "tools/sandbox/ApiTable.h"
#include "tools/sandbox/Certificates.h"

namespace sandbox {

namespace {

constexpr const char* kNoIdentity = "2001";
constexpr const char* kBadMobile = "2002";
constexpr const char* kBadCode = "2003";
constexpr const char* kUnknownCompany = "2004";
constexpr const char* kNotRegistered = "2005";
constexpr const char* kNoMobile = "2006";
constexpr const char* kAuthRefused = "2007";
constexpr std::int64_t kSmsCodeLifetimeMs = 10 * 60 * 1000;
constexpr std::int64_t kTokenLifetimeMs = 30LL * 86400 * 1000;

std::optional<Courier> accountParam(const ApiCall& call) {
  auto text = call.param("account_id");
  static const std::regex digits(R"(\d{1,18})");
  if (!text || !std::regex_match(*text, digits)) return std::nullopt;
  return call.state.courierByAccount(std::stoll(*text));
}

ApiResult noAccount() { return ApiResult::failure(kUnknownCourier, "账号不存在"); }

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
  auto sign = signWithRsaKey(call.stateDir / "payment.key", info);
  if (!sign) return ApiResult::failure(kAuthRefused, "签名失败");
  std::string escaped;
  for (char c : *sign) {
    if (c == '+') escaped += "%2B";
    else if (c == '/') escaped += "%2F";
    else if (c == '=') escaped += "%3D";
    else escaped += c;
  }
  return ApiResult::ok(info + "&sign_type=RSA2&sign=" + escaped);
}

// The payment service's result text: "success", "auth_code", "user_id" and/or "mirelle_open_id".
ApiResult appLogin(const ApiCall& call) {
  auto pairs = resultPairs(call.paramOr("auth_info"));
  std::string success = pairs["success"];
  for (char& c : success) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (success != "true" || pairs["auth_code"].empty()) return ApiResult::failure(kAuthRefused, "授权失败，请重试");
  std::string user = pairs["user_id"], openId = pairs["mirelle_open_id"];
  if (user.empty() && openId.empty()) return ApiResult::failure(kAuthRefused, "授权失败，请重试");
  auto courier = call.state.courierByPaymentUser(!user.empty() ? user : openId);
  if (!courier && !openId.empty() && !user.empty()) courier = call.state.courierByPaymentUser(openId);
  if (!courier) courier = call.state.createAccount(user.empty() ? openId : user, openId);
  return ApiResult::ok(authUserWire(*courier));
}

ApiResult postmanVerify(const ApiCall& call) {
  auto courier = accountParam(call);
  if (!courier) return noAccount();
  auto company = call.state.company(courier->cpCode);
  if (!company || courier->mobile.empty()) return ApiResult::failure(kNoIdentity, "未能自动识别快递员身份");
  if (courier->postmanId.empty()) courier->postmanId = "P" + std::to_string(courier->accountId);
  if (courier->status < 7) courier->status = 7;
  call.state.saveCourier(*courier);
  std::string name = courier->realName.empty() ? "快递员" + std::to_string(courier->accountId) : courier->realName;
  return ApiResult::ok(os::Value{
      {"cp_code", courier->cpCode},
      {"postman_id", courier->postmanId},
      {"cp_url", company->logoUrl},
      {"display_info",
       os::Value::array({{{"title", "姓名"}, {"value", name}},
                         {{"title", "手机号"}, {"value", maskedMobile(courier->mobile)}},
                         {{"title", "快递公司"}, {"value", company->name}}})}});
}

ApiResult mobileSend(const ApiCall& call) {
  auto courier = accountParam(call);
  if (!courier) return noAccount();
  std::string mobile = call.paramOr("mobile");
  static const std::regex mobiles(R"(1\d{10})");
  if (!std::regex_match(mobile, mobiles)) return ApiResult::failure(kBadMobile, "请输入正确的手机号");
  auto n = os::security::randomUniform(1000000);
  if (!n) return ApiResult::failure(kBadCode, "验证码发送失败");
  std::string code = std::to_string(*n);
  code = std::string(6 - code.size(), '0') + code;
  call.state.storeSmsCode(SmsCode{0, mobile, code, courier->accountId, nowMillis(), false});
  return ApiResult::ok();
}

// A code sent to this account within its lifetime, matching `typed` when given.
std::optional<SmsCode> liveCode(const ApiCall& call, std::int64_t accountId, const std::optional<std::string>& typed) {
  auto code = call.state.lastSmsCode(accountId);
  if (!code || nowMillis() - code->created > kSmsCodeLifetimeMs) return std::nullopt;
  if (typed && (code->used || code->code != *typed)) return std::nullopt;
  return code;
}

ApiResult codesVerify(const ApiCall& call) {
  auto courier = accountParam(call);
  if (!courier) return noAccount();
  auto code = liveCode(call, courier->accountId, call.paramOr("codes"));
  if (!code) return ApiResult::failure(kBadCode, "验证码错误或已过期");
  std::string cpCode = call.paramOr("cp_code");
  if (!call.state.company(cpCode)) return ApiResult::failure(kUnknownCompany, "不支持的快递公司");
  call.state.markSmsCodeUsed(code->id);
  courier->cpCode = cpCode;
  auto holder = call.state.courierByMobile(code->mobile);
  if (holder && holder->accountId != courier->accountId) {
    // Bound elsewhere: the courier may take it over ("vendrel.pardo.app.mobile.kick").
    call.state.saveCourier(*courier);
    return ApiResult::ok(os::Value{{"msg", "该手机号已绑定其他账号，继续绑定将解除原账号的绑定"}});
  }
  courier->mobile = code->mobile;
  call.state.saveCourier(*courier);
  return ApiResult::ok(os::Value{{"msg", ""}});
}

ApiResult mobileKick(const ApiCall& call) {
  auto courier = accountParam(call);
  if (!courier) return noAccount();
  auto code = liveCode(call, courier->accountId, std::nullopt);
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

ApiResult appRegister(const ApiCall& call) {
  auto courier = accountParam(call);
  if (!courier) return noAccount();
  auto company = call.state.company(call.paramOr("cp_code"));
  if (!company) return ApiResult::failure(kUnknownCompany, "不支持的快递公司");
  if (courier->mobile.empty()) return ApiResult::failure(kNoMobile, "请先绑定手机号");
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
  auto courier = accountParam(call);
  if (!courier) return noAccount();
  if (courier->status != 10 || courier->qzUserId.empty()) return ApiResult::failure(kNotRegistered, "账号未注册");
  return ApiResult::ok(postmanInfoWire(*courier, call.state.issueToken(courier->accountId, kTokenLifetimeMs)));
}

ApiResult companyList(const ApiCall& call) {
  os::Value list = os::Value::array();
  for (const auto& c : call.state.companies()) {
    list.push_back({{"partner_code", c.partnerCode}, {"cp_name", c.name}, {"cp_logo_url", c.logoUrl}, {"cp_code", c.cpCode}});
  }
  return ApiResult::ok(os::Value{{"support_cp_list", {{"xqcp_info_dto", list}}}});
}

}  // namespace

void addShellApis(ApiTable& table) {
  table.add({"vendrel.pardo.mirelle.auth.sign", Access::Open, authSign});
  table.add({"vendrel.pardo.app.login", Access::Open, appLogin});
  table.add({"vendrel.pardo.postman.verify", Access::Open, postmanVerify});
  table.add({"vendrel.pardo.app.mobile.send", Access::Open, mobileSend});
  table.add({"vendrel.pardo.app.codes.verify", Access::Open, codesVerify});
  table.add({"vendrel.pardo.app.mobile.kick", Access::Open, mobileKick});
  table.add({"vendrel.pardo.app.register", Access::Open, appRegister});
  table.add({"vendrel.pardo.sdk.login", Access::Open, sdkLogin});
  table.add({"vendrel.pardo.app.cplist.get", Access::Open, companyList});
}

}  // namespace sandbox
