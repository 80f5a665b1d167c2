/*
 * Registers the courier-company record and lists its four mapped fields.
 */
#include "shell/Business/Auth/DWKSupportCPModel.h"

OS_RECORD_REGISTER(DWKSupportCPModel)

OS_RECORD_DEFINE(DWKSupportCPModel, QZCTrellisModel, OS_FIELD(partnerCode), OS_FIELD(cpName), OS_FIELD(cpLogoUrl), OS_FIELD(cpCode))
