/*
 * Reads request parameters as text, assembles the table of API handlers and turns a Courier into
 * the three wire records that several APIs share. Handlers reach their input through ApiCall,
 * where a missing parameter and a null one look the same. grantedKeyIn looks through an answer's
 * data for a key that lets its holder act as a courier. The wire functions only copy fields, so
 * they need no lock and change no state.
 */
#include "tools/sandbox/ApiTable.h"

namespace sandbox {

// An empty text still counts as present, so a handler that needs a value tests for empty itself.
std::optional<std::string> ApiCall::param(const std::string& key) const {
  auto it = params.find(key);
  if (it == params.end() || it->is_null()) return std::nullopt;
  return os::stringValue(*it);
}

// The fallback stands in for a missing or null parameter only; a parameter sent empty stays empty.
std::string ApiCall::paramOr(const std::string& key, const std::string& fallback) const {
  return param(key).value_or(fallback);
}

// The order of the list decides, not that of the data: with both "session" and "push_login"
// present the answer is "session". Presence is enough, even with a null value, and nested objects
// are not searched.
std::optional<std::string> grantedKeyIn(const os::Value& data) {
  if (!data.is_object()) return std::nullopt;
  for (const char* key : {"login_token", "token", "session", "session_id", "refresh_token", "push_login"}) {
    if (data.contains(key)) return std::string(key);
  }
  return std::nullopt;
}

// ApiTable::add stores by name, so a group added later would replace an earlier handler of the
// same name.
ApiTable defaultApis() {
  ApiTable table;
  addMemberApis(table);
  addShellApis(table);
  addAppApis(table);
  addGrabApis(table);
  addHomeApis(table);
  addMyOrderApis(table);
  addPickUpApis(table);
  addWaybillApis(table);
  addSecurityApis(table);
  addAccountApis(table);
  addObjectStoreApis(table);
  addAreaApis(table);
  addVerificationApis(table);
  return table;
}

os::Value userInfoWire(const Courier& c) {
  return os::Value{{"cp_code", c.cpCode},
                   {"cp_user_id", c.cpUserId},
                   {"name", c.name},
                   {"mobile", c.mobile},
                   {"avatar_url", c.avatarUrl},
                   {"company", c.company},
                   {"company_type", c.companyType},
                   {"employee_no", c.employeeNo},
                   {"duty", c.duty},
                   {"work_station", c.workStation},
                   {"city", c.city},
                   {"mirelle_account", c.mirelleLoginAccount},
                   {"qz_user_id", c.qzUserId},
                   {"device_id", c.deviceId},
                   {"login_id", c.cpCode + "|" + c.cpUserId},
                   {"identity_card", c.identityCard},
                   {"user_agent", c.userAgent}};
}

// Only what the app makes its profile and session from: the ID-card number and the bound device stay
// with the service (the module's session login hands the signed-in courier his own).
os::Value postmanInfoWire(const Courier& c, const Token& token) {
  // "account_id" is a text here but a number in authUserWire, and "opened" goes out as 1 or 0
  // rather than a boolean.
  return os::Value{{"account_id", std::to_string(c.accountId)},
                   {"mirelle_acount", c.mirelleLoginAccount},
                   {"avatar_url", c.avatarUrl},
                   {"city", c.city},
                   {"company", c.company},
                   {"company_type", c.companyType},
                   {"cp_code", c.cpCode},
                   {"cp_user_id", c.cpUserId},
                   {"duty", c.duty},
                   {"employee_no", c.employeeNo},
                   {"login_id", c.cpCode + "|" + c.cpUserId},
                   {"name", c.name},
                   {"phone", c.mobile},
                   {"not_open_announce", c.notOpenAnnounce},
                   {"opened", c.opened ? 1 : 0},
                   {"work_station", c.workStation},
                   {"token", token.token},
                   {"token_expire_time", token.expireTime}};
}

os::Value authUserWire(const Courier& c) {
  return os::Value{{"account_id", c.accountId},
                   {"mirelle_login_account", c.mirelleLoginAccount},
                   {"mirelle_user_id", c.mirelleUserId},
                   {"real_name", c.realName},
                   {"biz_uid", c.bizUid},
                   {"open_id", c.openId},
                   {"status", c.status},
                   {"mobile", c.mobile},
                   {"cp_code", c.cpCode},
                   {"postman_id", c.postmanId}};
}

}  // namespace sandbox
