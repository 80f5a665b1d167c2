/*
 * Lists the record fields of the reply and of the wrapper around its task groups.
 */
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderResultTrellisModel.h"

OS_RECORD_DEFINE(QZCGrabOrderGroupListBridgeTrellisModel, QZCTrellisModel, OS_FIELD(taskGroupDispatchRecordDto))
OS_RECORD_DEFINE(QZCGrabOrderResultTrellisModel, QZCTrellisModel, OS_FIELD(currentPageIndex), OS_FIELD(hasNext), OS_FIELD(taskGroupList), OS_FIELD(totalCount))
