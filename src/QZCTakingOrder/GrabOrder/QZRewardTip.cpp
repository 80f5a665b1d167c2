/*
 * Lists the tip's five fields for the record macro.
 */
#include "QZCTakingOrder/GrabOrder/QZRewardTip.h"

OS_RECORD_DEFINE(QZRewardTip, QZCTrellisModel, OS_FIELD(errorCode), OS_FIELD(errorMsg), OS_FIELD(rewardTip), OS_FIELD(rewardTipLink), OS_FIELD(success))
