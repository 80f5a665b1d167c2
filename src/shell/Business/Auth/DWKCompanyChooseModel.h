#pragma once
// A courier company of the manual verification's company list
// ("vendrel.pardo.app.courier.verification.getcplist").
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisModel.h"

class DWKCompanyChooseModel : public QZCTrellisModel {
 public:
  std::optional<std::string> cpName;       // "cp_name": the name shown
  std::optional<std::string> cpLogoUrl;    // "cp_logo_url"
  std::optional<std::string> cpCode;       // "cp_code"
  std::optional<std::string> partnerCode;  // "partner_code": asks for the company's outlets

  OS_RECORD_DECLARE(DWKCompanyChooseModel)
};
