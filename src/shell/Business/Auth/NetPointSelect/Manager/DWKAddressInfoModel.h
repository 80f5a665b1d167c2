#pragma once
// One row of the area table: a province, city or district with its code, name and the code of the
// area that encloses it. A value; codes are compared as text.
#include <optional>
#include <string>

class DWKAddressInfoModel {
 public:
  DWKAddressInfoModel() = default;
  DWKAddressInfoModel(std::optional<std::string> areaCode, std::optional<std::string> areaName,
                      std::optional<std::string> parentAreaCode)
      : areaCode(std::move(areaCode)), areaName(std::move(areaName)), parentAreaCode(std::move(parentAreaCode)) {}

  std::optional<std::string> areaCode;        // "330000" for a province
  std::optional<std::string> areaName;        // what the courier sees
  std::optional<std::string> parentAreaCode;  // as the area file gives it; kept, not read

  bool operator==(const DWKAddressInfoModel&) const = default;
};
