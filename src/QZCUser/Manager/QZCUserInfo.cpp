/*
 * Converts a courier's profile between the app's record and the wire record by matching field
 * names, and makes the reduced copy.
 */
#include "QZCUser/Manager/QZCUserInfo.h"

OS_RECORD_REGISTER(QZCUserInfo)
OS_RECORD_REGISTER(QZCAuthResultUserInfoModel)

std::shared_ptr<QZCUserInfo> QZCUserInfo::copyUserInfo() const {
  // Copies the whole record first and then clears three fields, so a field added later is copied
  // without a change here.
  auto c = std::make_shared<QZCUserInfo>(*this);
  c->deviceId.reset();
  c->loginId.reset();
  c->tag1.reset();
  return c;
}

// Generic copies made through the base class lose the same three fields.
std::shared_ptr<QZXJSONModel> QZCUserInfo::copy() const { return copyUserInfo(); }

std::shared_ptr<QZCAuthResultUserInfoModel> QZCUserInfo::toUserInfoTrellisModel() const {
  // The wire form has the same field names; the identity card is never sent.
  auto m = std::make_shared<QZCAuthResultUserInfoModel>();
  // The wire record does have an identityCard field; this exclusion is what keeps it empty on the
  // way out.
  os::model::assignSameNamedFields(*m, *this, {"identityCard"});
  return m;
}

std::shared_ptr<QZCUserInfo> QZCAuthResultUserInfoModel::toUserInfo() const {
  auto u = std::make_shared<QZCUserInfo>();
  // Nothing is excluded here, so a received identityCard is kept. mirelleId, tag1, sessionId,
  // notOpenAnnounce and opened have no wire field and stay empty.
  os::model::assignSameNamedFields(*u, *this);
  return u;
}

OS_RECORD_DEFINE(QZCUserInfo, QZXJSONModel, OS_FIELD(cpCode), OS_FIELD(cpUserId), OS_FIELD(name), OS_FIELD(mobile), OS_FIELD(avatarUrl), OS_FIELD(company), OS_FIELD(companyType), OS_FIELD(employeeNo), OS_FIELD(duty), OS_FIELD(workStation), OS_FIELD(city), OS_FIELD(mirelleAccount), OS_FIELD(mirelleId), OS_FIELD(qzUserId), OS_FIELD(deviceId), OS_FIELD(loginId), OS_FIELD(tag1), OS_FIELD(sessionId), OS_FIELD(identityCard), OS_FIELD(notOpenAnnounce), OS_FIELD(opened), OS_FIELD(userAgent))
OS_RECORD_DEFINE(QZCAuthResultUserInfoModel, QZCTrellisModel, OS_FIELD(cpCode), OS_FIELD(cpUserId), OS_FIELD(name), OS_FIELD(mobile), OS_FIELD(avatarUrl), OS_FIELD(company), OS_FIELD(companyType), OS_FIELD(employeeNo), OS_FIELD(duty), OS_FIELD(workStation), OS_FIELD(city), OS_FIELD(mirelleAccount), OS_FIELD(qzUserId), OS_FIELD(deviceId), OS_FIELD(loginId), OS_FIELD(identityCard), OS_FIELD(userAgent))
