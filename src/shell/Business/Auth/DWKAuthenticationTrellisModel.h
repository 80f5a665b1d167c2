#pragma once
// The manual verification record: DWKAuthenticationTrellisModel is the shape the form fills,
// DWKAuthenticationModel the shape sent to the gateway (its field names are its JSON keys).
//
// The account id is a number on the wire ("account_id": 10009), as the sign-in stores it; the other
// fields are texts. A field without a value is left out of the JSON, so "facility_code", which the
// form never fills, is never sent.
#include <memory>
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisModel.h"
#include "base/QZXJSONModel.h"

class DWKAuthenticationModel : public QZXJSONModel {
 public:
  std::optional<long long> account_id;
  std::optional<std::string> cp_name;
  std::optional<std::string> cp_code;
  std::optional<std::string> cp_system_pic_url;  // the screenshot's object key
  std::optional<std::string> facility_code;
  std::optional<std::string> facility_name;
  std::optional<std::string> name;
  std::optional<std::string> address_id;  // district code of the outlet's area

  OS_RECORD_DECLARE(DWKAuthenticationModel)
};

class DWKAuthenticationTrellisModel : public QZCTrellisModel {
 public:
  std::optional<long long> accountId;
  std::optional<std::string> cpName;
  std::optional<std::string> cpCode;
  std::optional<std::string> cpSystemPicUrl;
  std::optional<std::string> facilityCode;
  std::optional<std::string> facilityName;
  std::optional<std::string> name;
  std::optional<std::string> addressId;

  // A new gateway record with every field copied across.
  std::shared_ptr<DWKAuthenticationModel> toCompanySelectModel() const;

  OS_RECORD_DECLARE(DWKAuthenticationTrellisModel)
};
