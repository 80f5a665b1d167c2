// Session login and profile of the courier module.
#include "tools/sandbox/ApiTable.h"

namespace sandbox {

namespace {

constexpr const char* kBadToken = "2022";

// The "user_info" parameter: JSON text of the module's profile record.
std::optional<os::Value> userInfoParam(const ApiCall& call) {
  auto text = call.param("user_info");
  if (!text) return std::nullopt;
  bool ok = false;
  os::Value v = os::parseJSON(*text, &ok);
  if (!ok || !v.is_object()) return std::nullopt;
  return v;
}

std::string infoText(const os::Value& info, const char* key) { return os::stringValue(os::valueForKey(info, key)); }

ApiResult registerLogin(const ApiCall& call) {
  auto info = userInfoParam(call);
  if (!info) return ApiResult::failure(kBadParameter, "参数错误: user_info");
  std::string cpCode = infoText(*info, "cp_code"), cpUserId = infoText(*info, "cp_user_id");
  if (cpCode.empty() || cpUserId.empty()) return ApiResult::failure(kBadParameter, "参数错误: cp_code, cp_user_id");
  auto courier = call.state.courierByLogin(cpCode, cpUserId);
  if (!courier) return ApiResult::failure(kUnknownCourier, "快递员不存在");
  // Naming a courier opens no session: the request carries the access token his registration or
  // session login issued to him (checked before the device, so a stranger learns nothing of it).
  if (!call.state.tokenValid(courier->accountId, call.paramOr("token"))) {
    return ApiResult::failure(kBadToken, "登录已过期，请重新登录");
  }
  // The first device a courier logs in from is bound to him; another device must verify the mobile
  // first (code 203). A login that names no device is not the bound device either: leaving the id out
  // must not pass the check.
  std::string device = infoText(*info, "device_id");
  if (!courier->deviceId.empty() && device != courier->deviceId) {
    return ApiResult::failure(kDeviceChanged, "检测到设备变更，请验证手机号");
  }
  if (courier->deviceId.empty() && !device.empty()) {
    courier->deviceId = device;
    call.state.saveCourier(*courier);
  }
  // A new login replaces the courier's session on this device.
  std::string session = call.state.createSession(courier->qzUserId, device);
  std::string now = std::to_string(nowMillis());
  os::Value data = {
      {"session", {{"session_id", session}, {"refresh_token", randomHex(16)}}},
      {"signature",
       {{"app_token", randomHex(8)}, {"domain", "courier"}, {"nonce", randomHex(8)}, {"org", courier->cpCode},
        {"signature", randomHex(16)}, {"timestamp", now}}},
      {"user_info", userInfoWire(*courier)}};
  // The device's login on the push broker: it reaches only this device's and this courier's topics,
  // and replaces what the device and the courier's other devices held.
  if (call.pushLogins && *call.pushLogins) {
    if (auto login = (*call.pushLogins)(call.paramOr("app_key"), device, courier->qzUserId)) {
      data["push_login"] = {{"username", login->username}, {"password", login->password}};
    }
  }
  return ApiResult::ok(data);
}

// Takes the profile fields the courier may change; the company, ids, mobile and payment account are the
// server's.
ApiResult updateUserInfo(const ApiCall& call) {
  auto info = userInfoParam(call);
  if (!info) return ApiResult::failure(kBadParameter, "参数错误: user_info");
  Courier c = *call.courier;
  if (infoText(*info, "cp_code") != c.cpCode || infoText(*info, "cp_user_id") != c.cpUserId) {
    return ApiResult::failure(kNotYourProfile, "只能修改自己的资料");
  }
  // Each field has the length the service keeps (characters, not bytes); a longer one refuses the
  // whole update before anything is kept.
  struct Field {
    const char* key;
    std::string* value;
    std::size_t maxChars;
  };
  const Field fields[] = {{"name", &c.name, 20},           {"avatar_url", &c.avatarUrl, 512},
                          {"company", &c.company, 50},     {"employee_no", &c.employeeNo, 32},
                          {"duty", &c.duty, 20},           {"work_station", &c.workStation, 50},
                          {"city", &c.city, 20},           {"user_agent", &c.userAgent, 512}};
  for (const auto& f : fields) {
    if (info->contains(f.key) && characterCount(infoText(*info, f.key)) > f.maxChars) {
      return ApiResult::failure(kBadParameter, std::string("参数过长: ") + f.key);
    }
  }
  for (const auto& f : fields) {
    if (info->contains(f.key)) *f.value = infoText(*info, f.key);
  }
  if (info->contains("company_type")) c.companyType = os::longLongValue((*info)["company_type"]);
  call.state.saveCourier(c);
  return ApiResult::ok();
}

}  // namespace

void addMemberApis(ApiTable& table) {
  // A replayed login would hand its sender a session and the device's broker login.
  table.add({"vendrel.member.wireless.courier.registerlogin", Access::Open, registerLogin, Replay::Refused,
             Grants::Session});
  table.add({"vendrel.member.wireless.courier.updateuserinfo", Access::Courier, updateUserInfo});
}

}  // namespace sandbox
