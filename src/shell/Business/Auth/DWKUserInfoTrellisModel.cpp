/*
 * Registers the courier record and copies it into a new profile object for the courier module.
 * Fields are copied as they are, absent ones included, apart from the login id, which is built
 * anew.
 */
#include "shell/Business/Auth/DWKUserInfoTrellisModel.h"

#include "os/foundation/Format.h"

OS_RECORD_REGISTER(DWKUserInfoTrellisModel)

std::shared_ptr<QZCUserInfo> DWKUserInfoTrellisModel::toUserInfo() const {
  auto info = std::make_shared<QZCUserInfo>();
  info->qzUserId = accountId;
  info->mirelleAccount = mirelleAccount;
  info->avatarUrl = avatarUrl;
  info->company = company;
  info->companyType = companyType;
  info->cpCode = cpCode;
  info->cpUserId = cpUserId;
  info->deviceId = deviceId;
  info->duty = duty;
  info->employeeNo = employeeNo;
  info->name = name;
  info->workStation = workStation;
  info->city = city;
  info->notOpenAnnounce = notOpenAnnounce;
  info->opened = opened;
  info->identityCard = identityCard;
  info->mobile = phone;
  // Company code "AB" and user id "1234" give "AB|1234"; the record's own loginId is not
  // consulted.
  info->loginId = os::format("%@|%@", cpCode, cpUserId);
  return info;
}

// A new field has to be listed here as well as declared in the class.
OS_RECORD_DEFINE(DWKUserInfoTrellisModel, QZCTrellisModel, OS_FIELD(accountId), OS_FIELD(mirelleAccount), OS_FIELD(avatarUrl), OS_FIELD(city), OS_FIELD(company), OS_FIELD(companyType), OS_FIELD(cpCode), OS_FIELD(cpUserId), OS_FIELD(deviceId), OS_FIELD(duty), OS_FIELD(employeeNo), OS_FIELD(loginId), OS_FIELD(name), OS_FIELD(phone), OS_FIELD(notOpenAnnounce), OS_FIELD(opened), OS_FIELD(workStation), OS_FIELD(identityCard), OS_FIELD(token), OS_FIELD(tokenExpireTime))
