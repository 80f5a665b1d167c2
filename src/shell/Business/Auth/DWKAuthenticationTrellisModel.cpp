/*
 * Registers the form's record and the gateway's record, defines the fields of both, and converts
 * the first into the second. The two field lists run in parallel, so a field added to one needs
 * its counterpart in the other and a line in the conversion.
 */
#include "shell/Business/Auth/DWKAuthenticationTrellisModel.h"

OS_RECORD_REGISTER(DWKAuthenticationModel)
OS_RECORD_REGISTER(DWKAuthenticationTrellisModel)

OS_RECORD_DEFINE(DWKAuthenticationModel, QZXJSONModel, OS_FIELD(account_id), OS_FIELD(cp_name), OS_FIELD(cp_code),
                 OS_FIELD(cp_system_pic_url), OS_FIELD(facility_code), OS_FIELD(facility_name), OS_FIELD(name),
                 OS_FIELD(address_id))

OS_RECORD_DEFINE(DWKAuthenticationTrellisModel, QZCTrellisModel, OS_FIELD(accountId), OS_FIELD(cpName),
                 OS_FIELD(cpCode), OS_FIELD(cpSystemPicUrl), OS_FIELD(facilityCode), OS_FIELD(facilityName),
                 OS_FIELD(name), OS_FIELD(addressId))

std::shared_ptr<DWKAuthenticationModel> DWKAuthenticationTrellisModel::toCompanySelectModel() const {
  // Optionals are assigned whole, so a field without a value stays without one instead of becoming
  // empty text or 0.
  auto out = std::make_shared<DWKAuthenticationModel>();
  out->account_id = accountId;
  out->cp_name = cpName;
  out->cp_code = cpCode;
  out->cp_system_pic_url = cpSystemPicUrl;
  out->facility_code = facilityCode;
  out->facility_name = facilityName;
  out->name = name;
  out->address_id = addressId;
  return out;
}
