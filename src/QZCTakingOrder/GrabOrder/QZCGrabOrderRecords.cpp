// Registers the grab side's records by name (archives, element classes) and the tip's reading.
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderModel.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderResultTrellisModel.h"
#include "QZCTakingOrder/GrabOrder/QZRewardTip.h"

OS_RECORD_REGISTER(QZCGrabOrderTaskListTrellisModel)
OS_RECORD_REGISTER(QZCGrabOrderTaskListBridgeTrellisModel)
OS_RECORD_REGISTER(QZCGrabOrderGroupListTrellisModel)
OS_RECORD_REGISTER(QZCGrabOrderGroupListBridgeTrellisModel)
OS_RECORD_REGISTER(QZCGrabOrderResultTrellisModel)
OS_RECORD_REGISTER(QZRewardTip)

bool QZRewardTip::isSuccess() const { return success && os::boolValue(*success); }
