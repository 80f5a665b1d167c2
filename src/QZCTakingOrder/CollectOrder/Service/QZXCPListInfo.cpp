/*
 * Maps the keys of the company-list JSON to record fields and turns the text kept in the user
 * defaults back into a model.
 */
#include "QZCTakingOrder/CollectOrder/Service/QZXCPListInfo.h"

#include "base/QZXJSONModel.h"
#include "os/foundation/UserDefaults.h"

OS_RECORD_DEFINE(QZXCPInfo, QZCTrellisModel, OS_FIELD(cpCode), OS_FIELD(providerCode), OS_FIELD(cpName))
OS_RECORD_DEFINE(QZXCPListInfo, QZCTrellisModel, OS_FIELD(version), OS_FIELD(cpList))
OS_RECORD_REGISTER(QZXCPInfo)
OS_RECORD_REGISTER(QZXCPListInfo)

os::Value QZXCPInfo::customPropertyMapper() const {
  return {{"cpCode", "cp_code"}, {"providerCode", "provider_code"}, {"cpName", "cp_name"}};
}

// Only cpList needs an entry: version has the same name in the JSON as in the record.
os::Value QZXCPListInfo::customPropertyMapper() const { return {{"cpList", "cp_list"}}; }

// Names the element class, so that the entries of cp_list are built as QZXCPInfo records.
os::Value QZXCPListInfo::containerPropertyGenericClass() const { return {{"cpList", "QZXCPInfo"}}; }

std::shared_ptr<QZXCPListInfo> QZXCPListInfo::stored() {
  os::Value kept = os::UserDefaults::standardUserDefaults().objectForKey(kUserDefaultsKey);
  if (kept.is_null()) return nullptr;
  return QZXJSONModel::modelWithJSON<QZXCPListInfo>(kept);
}
