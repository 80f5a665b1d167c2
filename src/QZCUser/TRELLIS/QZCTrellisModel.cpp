/*
 * Derives a record's key map from its class info, then lays the class's overrides over it.
 */
#include "QZCUser/TRELLIS/QZCTrellisModel.h"

std::string QZCTrellisModel::toUnderScore(const std::string& name) { return os::model::toUnderScore(name); }

os::Value QZCTrellisModel::trellisCustomPropertyMapper() const {
  os::Value map = os::Value::object();
  for (const auto& f : classInfo().ownFields) map[f.name] = toUnderScore(f.name);
  return map;
}

os::Value QZCTrellisModel::modelCustomPropertyMapper() const {
  os::Value map = trellisCustomPropertyMapper();
  os::Value overrides = customPropertyMapper();
  if (overrides.is_object()) {
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
      // An override for an inherited or unknown name, or with a key that isn't text, is dropped
      // and the derived key stays.
      if (map.contains(it.key()) && it.value().is_string()) map[it.key()] = it.value();
    }
  }
  return map;
}

OS_RECORD_DEFINE(QZCTrellisModel, QZXJSONModel)
