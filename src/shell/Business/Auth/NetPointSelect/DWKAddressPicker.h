#pragma once
// Safe row lookups over the area picker's columns: a row beyond a list gives nothing, never a failure.
#include <string>
#include <vector>

#include "shell/Business/Auth/NetPointSelect/Manager/DWKAddressInfoModel.h"

class DWKAddressPicker {
 public:
  // The element at the row, or nullptr when the row is not below the count.
  static const DWKAddressInfoModel* itemOrNilAtRow(long row, const std::vector<DWKAddressInfoModel>& array);
  // The row's areaName, or "" when the row is not below the count (or the row has no name).
  static std::string stringValueForRow(long row, const std::vector<DWKAddressInfoModel>& array);
};
