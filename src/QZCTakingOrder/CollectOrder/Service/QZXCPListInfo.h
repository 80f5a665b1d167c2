#pragma once
// Courier companies as the company-list call gives them: one company, and a versioned list of them.
// The last accepted list is kept in the standard user defaults under "QZXUserDefaultsCPListInfoKey"
// as its model JSON text ({"version": n, "cp_list": [{"cp_code", "provider_code", "cp_name"}...]}).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QZCUser/TRELLIS/QZCTrellisModel.h"

class QZXCPInfo : public QZCTrellisModel {
 public:
  std::optional<std::string> cpCode;
  std::optional<std::string> providerCode;
  std::optional<std::string> cpName;

  os::Value customPropertyMapper() const override;

  OS_RECORD_DECLARE(QZXCPInfo)
};

class QZXCPListInfo : public QZCTrellisModel {
 public:
  static constexpr const char* kUserDefaultsKey = "QZXUserDefaultsCPListInfoKey";

  int32_t version = 0;
  std::vector<QZXCPInfo> cpList;

  os::Value customPropertyMapper() const override;
  os::Value containerPropertyGenericClass() const override;

  // The list kept in the standard user defaults; absent when none, or nothing readable, is kept.
  static std::shared_ptr<QZXCPListInfo> stored();

  OS_RECORD_DECLARE(QZXCPListInfo)
};
