#pragma once
// The signed-in courier's profile, and its wire form exchanged with the gateway.
#include <memory>
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisModel.h"
#include "base/QZXJSONModel.h"

class QZCAuthResultUserInfoModel;

class QZCUserInfo : public QZXJSONModel {
 public:
  std::optional<std::string> cpCode;          // company code
  std::optional<std::string> cpUserId;        // the courier's id within the company
  std::optional<std::string> name;
  std::optional<std::string> mobile;          // empty: not bound yet
  std::optional<std::string> avatarUrl;
  std::optional<std::string> company;
  std::optional<long long> companyType;
  std::optional<std::string> employeeNo;
  std::optional<std::string> duty;
  std::optional<std::string> workStation;
  std::optional<std::string> city;
  std::optional<std::string> mirelleAccount;  // payment-service account
  std::optional<std::string> mirelleId;       // payment-service account id
  std::optional<std::string> qzUserId;        // the gateway's user_id
  std::optional<std::string> deviceId;        // set at login
  std::optional<std::string> loginId;         // set at login: "<cpCode>|<cpUserId>"
  std::optional<std::string> tag1;            // spare
  std::optional<std::string> sessionId;       // spare
  std::optional<std::string> identityCard;
  std::optional<std::string> notOpenAnnounce;
  std::optional<bool> opened;                 // whether the courier's city is open for service
  std::optional<std::string> userAgent;

  // A new profile with every field copied except deviceId, loginId and tag1, which stay empty.
  std::shared_ptr<QZXJSONModel> copy() const override;
  std::shared_ptr<QZCUserInfo> copyUserInfo() const;
  // The wire form with the sixteen wire fields other than identityCard (never sent).
  std::shared_ptr<QZCAuthResultUserInfoModel> toUserInfoTrellisModel() const;

  OS_RECORD_DECLARE(QZCUserInfo)
};

class QZCAuthResultUserInfoModel : public QZCTrellisModel {
 public:
  std::optional<std::string> cpCode;
  std::optional<std::string> cpUserId;
  std::optional<std::string> name;
  std::optional<std::string> mobile;
  std::optional<std::string> avatarUrl;
  std::optional<std::string> company;
  std::optional<long long> companyType;
  std::optional<std::string> employeeNo;
  std::optional<std::string> duty;
  std::optional<std::string> workStation;
  std::optional<std::string> city;
  std::optional<std::string> mirelleAccount;
  std::optional<std::string> qzUserId;
  std::optional<std::string> deviceId;
  std::optional<std::string> loginId;
  std::optional<std::string> identityCard;
  std::optional<std::string> userAgent;

  // A new profile with all seventeen wire fields copied.
  std::shared_ptr<QZCUserInfo> toUserInfo() const;

  OS_RECORD_DECLARE(QZCAuthResultUserInfoModel)
};
