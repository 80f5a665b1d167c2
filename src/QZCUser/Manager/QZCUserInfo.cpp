#include "QZCUser/Manager/QZCUserInfo.h"

OS_RECORD_REGISTER(QZCUserInfo)
OS_RECORD_REGISTER(QZCAuthResultUserInfoModel)

std::shared_ptr<QZCUserInfo> QZCUserInfo::copyUserInfo() const {
  auto c = std::make_shared<QZCUserInfo>(*this);
  c->deviceId.reset();
  c->loginId.reset();
  c->tag1.reset();
  return c;
}

std::shared_ptr<QZXJSONModel> QZCUserInfo::copy() const { return copyUserInfo(); }

std::shared_ptr<QZCAuthResultUserInfoModel> QZCUserInfo::toUserInfoTrellisModel() const {
  auto m = std::make_shared<QZCAuthResultUserInfoModel>();
  m->cpCode = cpCode;
  m->cpUserId = cpUserId;
  m->name = name;
  m->mobile = mobile;
  m->avatarUrl = avatarUrl;
  m->company = company;
  m->companyType = companyType;
  m->employeeNo = employeeNo;
  m->duty = duty;
  m->workStation = workStation;
  m->city = city;
  m->mirelleAccount = mirelleAccount;
  m->qzUserId = qzUserId;
  m->deviceId = deviceId;
  m->loginId = loginId;
  m->userAgent = userAgent;
  return m;
}

std::shared_ptr<QZCUserInfo> QZCAuthResultUserInfoModel::toUserInfo() const {
  auto u = std::make_shared<QZCUserInfo>();
  u->cpCode = cpCode;
  u->cpUserId = cpUserId;
  u->name = name;
  u->mobile = mobile;
  u->avatarUrl = avatarUrl;
  u->company = company;
  u->companyType = companyType;
  u->employeeNo = employeeNo;
  u->duty = duty;
  u->workStation = workStation;
  u->city = city;
  u->mirelleAccount = mirelleAccount;
  u->qzUserId = qzUserId;
  u->deviceId = deviceId;
  u->loginId = loginId;
  u->identityCard = identityCard;
  u->userAgent = userAgent;
  return u;
}
