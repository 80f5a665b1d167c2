#pragma once
// The courier record of registration ("vendrel.pardo.app.register") and session login
// ("vendrel.pardo.sdk.login"), with the shell's access token and its expiry.
#include <memory>
#include <optional>
#include <string>

#include "QZCUser/Manager/QZCUserInfo.h"
#include "QZCUser/TRELLIS/QZCTrellisModel.h"

class DWKUserInfoTrellisModel : public QZCTrellisModel {
 public:
  std::optional<std::string> accountId;
  std::optional<std::string> mirelleAccount;  // wire key "mirelle_acount" (one "c")
  std::optional<std::string> avatarUrl;
  std::optional<std::string> city;
  std::optional<std::string> company;
  std::optional<long long> companyType;
  std::optional<std::string> cpCode;
  std::optional<std::string> cpUserId;
  std::optional<std::string> deviceId;
  std::optional<std::string> duty;
  std::optional<std::string> employeeNo;
  std::optional<std::string> loginId;
  std::optional<std::string> name;
  std::optional<std::string> phone;
  std::optional<std::string> notOpenAnnounce;
  std::optional<bool> opened;
  std::optional<std::string> workStation;
  std::optional<std::string> identityCard;
  std::optional<std::string> token;             // the shell's access token
  std::optional<long long> tokenExpireTime;     // its expiry, milliseconds since 1970

  os::Value customPropertyMapper() const override { return {{"mirelleAccount", "mirelle_acount"}}; }

  // The courier module's profile: the record's fields, "mobile" from "phone", "loginId" made of the
  // company code and the company user id; the token, its expiry and the record's own login id stay out.
  std::shared_ptr<QZCUserInfo> toUserInfo() const;

  OS_RECORD_DECLARE(DWKUserInfoTrellisModel)
};
