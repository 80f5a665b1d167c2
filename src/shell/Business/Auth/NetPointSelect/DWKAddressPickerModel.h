#pragma once
// A picked (or located) area: province, city and district, each a code and a name. Archivable, so
// a list of it can be kept in the shell's file cache; archiving and copying keep all six fields.
#include <optional>
#include <string>

#include "os/foundation/KeyedArchive.h"
#include "os/foundation/Object.h"

class DWKAddressPickerModel : public os::Object, public os::Archivable {
 public:
  DWKAddressPickerModel() = default;
  DWKAddressPickerModel(std::optional<std::string> provinceCode, std::optional<std::string> provinceName,
                        std::optional<std::string> cityCode, std::optional<std::string> cityName,
                        std::optional<std::string> districtCode, std::optional<std::string> districtName);

  std::optional<std::string> provinceCode, provinceName, cityCode, cityName, districtCode, districtName;

  // The province, city and district names run together, each only when present ("" when none is).
  std::string fullAddressText() const;
  // The district code when present, else the city code.
  std::optional<std::string> availableCode() const;

  std::string archiveClassName() const override { return "DWKAddressPickerModel"; }
  void encode(os::Value& coder) const override;
  bool decode(const os::Value& coder) override;
  std::string className() const override { return "DWKAddressPickerModel"; }
};
