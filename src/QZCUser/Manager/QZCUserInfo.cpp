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
  // The wire form has the same field names; the identity card is never sent.
  auto m = std::make_shared<QZCAuthResultUserInfoModel>();
  os::model::assignSameNamedFields(*m, *this, {"identityCard"});
  return m;
}

std::shared_ptr<QZCUserInfo> QZCAuthResultUserInfoModel::toUserInfo() const {
  auto u = std::make_shared<QZCUserInfo>();
  os::model::assignSameNamedFields(*u, *this);
  return u;
}
