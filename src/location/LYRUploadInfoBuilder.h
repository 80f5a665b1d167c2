#pragma once
// Upload records of location items: "lon", "lat" and "cs" 2 exactly when the item has a fix (any
// sign), "ec" and "er" for an error item, "t" its time stamp in ms.
#include <vector>

#include "location/LYRLocationItem.h"
#include "os/foundation/Value.h"

class LYRUploadInfoBuilder {
 public:
  static os::Value buildUploadInfoDataWithLocationItems(const std::vector<LYRLocationItem>& items);
  static os::Value buildUploadInfoWithLocationItem(const LYRLocationItem& item);
};
