/*
 * Holds the archive and text forms of a picked area. Encoding and decoding walk the same field
 * list, so the two cannot drift apart.
 */
#include "shell/Business/Auth/NetPointSelect/DWKAddressPickerModel.h"

#include <utility>

#include "os/foundation/ClassRegistry.h"

OS_REGISTER_CLASS(DWKAddressPickerModel);

namespace {
// The fields in archive order, by key.
template <class Model, class Visit>
void eachField(Model& m, Visit visit) {
  // The keys are the stored form: after a key is renamed, older archives decode with that field
  // absent.
  visit("provinceCode", m.provinceCode);
  visit("provinceName", m.provinceName);
  visit("cityCode", m.cityCode);
  visit("cityName", m.cityName);
  visit("districtCode", m.districtCode);
  visit("districtName", m.districtName);
}
}  // namespace

DWKAddressPickerModel::DWKAddressPickerModel(std::optional<std::string> provinceCode,
                                             std::optional<std::string> provinceName,
                                             std::optional<std::string> cityCode, std::optional<std::string> cityName,
                                             std::optional<std::string> districtCode,
                                             std::optional<std::string> districtName)
    : provinceCode(std::move(provinceCode)),
      provinceName(std::move(provinceName)),
      cityCode(std::move(cityCode)),
      cityName(std::move(cityName)),
      districtCode(std::move(districtCode)),
      districtName(std::move(districtName)) {}

void DWKAddressPickerModel::encode(os::Value& coder) const {
  eachField(*this, [&](const char* key, const std::optional<std::string>& v) {
    // An absent field writes no key, which keeps it distinct from an empty text after decoding.
    if (v) coder[key] = *v;
  });
}

bool DWKAddressPickerModel::decode(const os::Value& coder) {
  // Anything but an object is refused before a field is touched, so the model keeps its values.
  if (!coder.is_object()) return false;
  eachField(*this, [&](const char* key, std::optional<std::string>& v) {
    auto it = coder.find(key);
    if (it != coder.end() && it->is_string()) v = it->get<std::string>();
    else v.reset();
  });
  return true;
}

std::string DWKAddressPickerModel::fullAddressText() const {
  return provinceName.value_or("") + cityName.value_or("") + districtName.value_or("");
}

// Tests presence, not content: a district code of "" still wins over the city code.
std::optional<std::string> DWKAddressPickerModel::availableCode() const { return districtCode ? districtCode : cityCode; }
