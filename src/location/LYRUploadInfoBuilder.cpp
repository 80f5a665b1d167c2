#include "location/LYRUploadInfoBuilder.h"

os::Value LYRUploadInfoBuilder::buildUploadInfoDataWithLocationItems(const std::vector<LYRLocationItem>& items) {
  os::Value out = os::Value::array();
  for (const auto& item : items) out.push_back(buildUploadInfoWithLocationItem(item));
  return out;
}

os::Value LYRUploadInfoBuilder::buildUploadInfoWithLocationItem(const LYRLocationItem& item) {
  os::Value record = os::Value::object();
  // A position west of Greenwich or south of the equator is a position all the same; an error item
  // has none and claims none.
  if (item.location) {
    record["lon"] = item.location->coordinate.longitude;
    record["lat"] = item.location->coordinate.latitude;
    record["cs"] = 2;
  }
  if (!item.errorCode.empty()) record["ec"] = item.errorCode;
  if (!item.errorMessage.empty()) record["er"] = item.errorMessage;
  if (item.timeStamp > 0) record["t"] = item.timeStamp;
  return record;
}
