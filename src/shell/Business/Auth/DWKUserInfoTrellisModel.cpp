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
  info->loginId = os::format("%@|%@", cpCode, cpUserId);
  return info;
}
