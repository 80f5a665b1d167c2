/*
 * Registers the outlet record and its three fields over QZCTrellisModel.
 */
#include "shell/Business/Auth/NetPointSelect/DWKNetBranchModel.h"

OS_RECORD_REGISTER(DWKNetBranchModel)

OS_RECORD_DEFINE(DWKNetBranchModel, QZCTrellisModel, OS_FIELD(facilityAddress), OS_FIELD(facilityCode),
                 OS_FIELD(facilityName))
