/*
 * Hands a record's serialising, archiving and copying to os::model. The two JSON texts differ:
 * modelToJSONString writes what os::model gives, while toJSONString goes through
 * modelToJSONObject, which first drops four reserved names.
 */
#include "base/QZXJSONModel.h"

std::string QZXJSONModel::modelToJSONString() const { return os::model::toJSONString(*this); }

os::Value QZXJSONModel::modelToJSONObject() const {
  os::Value json = os::model::toJSON(*this);
  // Names every object answers to, which are never data.
  for (const char* reserved : {"description", "debugDescription", "hash", "superclass"}) json.erase(reserved);
  return json;
}

std::optional<std::string> QZXJSONModel::toJSONString() const {
  std::string text = os::jsonText(modelToJSONObject());
  // An empty text stands for failure, so a caller gets nullopt and never "".
  if (text.empty()) return std::nullopt;
  return text;
}

os::Value QZXJSONModel::encode() const { return os::model::archive(*this); }

bool QZXJSONModel::decode(const os::Value& archived) { return os::model::unarchiveInto(*this, archived); }

std::shared_ptr<QZXJSONModel> QZXJSONModel::copy() const {
  return std::dynamic_pointer_cast<QZXJSONModel>(os::model::copy(*this));
}

OS_RECORD_DEFINE(QZXJSONModel, os::model::Record)
