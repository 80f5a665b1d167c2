/*
 * Registers the courier company record and lists its four mapped fields.
 */
#include "shell/Business/Auth/DWKCompanyChooseModel.h"

OS_RECORD_REGISTER(DWKCompanyChooseModel)

OS_RECORD_DEFINE(DWKCompanyChooseModel, QZCTrellisModel, OS_FIELD(cpName), OS_FIELD(cpLogoUrl), OS_FIELD(cpCode),
                 OS_FIELD(partnerCode))
