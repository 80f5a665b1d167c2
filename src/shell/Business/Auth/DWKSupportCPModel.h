#pragma once
// A courier company of the binding page's picker.
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisModel.h"

class DWKSupportCPModel : public QZCTrellisModel {
 public:
  std::optional<std::string> partnerCode;
  std::optional<std::string> cpName;
  std::optional<std::string> cpLogoUrl;
  std::optional<std::string> cpCode;

  OS_RECORD_DECLARE(DWKSupportCPModel)
};
