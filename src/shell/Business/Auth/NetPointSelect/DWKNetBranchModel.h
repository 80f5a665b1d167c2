#pragma once
// A service outlet of a company in one district ("vendrel.pardo.app.facilitylist.get").
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisModel.h"

class DWKNetBranchModel : public QZCTrellisModel {
 public:
  std::optional<std::string> facilityAddress;  // "facility_address"
  std::optional<std::string> facilityCode;     // "facility_code"
  std::optional<std::string> facilityName;     // "facility_name"

  OS_RECORD_DECLARE(DWKNetBranchModel)
};
