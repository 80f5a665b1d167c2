/*
 * Looks up one row of a list with a bounds check; the text lookup builds on the element lookup.
 */
#include "shell/Business/Auth/NetPointSelect/DWKAddressPicker.h"

const DWKAddressInfoModel* DWKAddressPicker::itemOrNilAtRow(long row, const std::vector<DWKAddressInfoModel>& array) {
  if (row < 0 || static_cast<std::size_t>(row) >= array.size()) return nullptr;
  // Points into the caller's list, so it holds only until that list changes.
  return &array[static_cast<std::size_t>(row)];
}

std::string DWKAddressPicker::stringValueForRow(long row, const std::vector<DWKAddressInfoModel>& array) {
  const DWKAddressInfoModel* item = itemOrNilAtRow(row, array);
  return item && item->areaName ? *item->areaName : std::string();
}
