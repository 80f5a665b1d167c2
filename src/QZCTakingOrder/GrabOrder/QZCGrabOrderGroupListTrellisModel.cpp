/*
 * Lists the fields that the record macros attach to the two task-group models.
 */
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderGroupListTrellisModel.h"

OS_RECORD_DEFINE(QZCGrabOrderTaskListBridgeTrellisModel, QZCTrellisModel, OS_FIELD(taskDto))
OS_RECORD_DEFINE(QZCGrabOrderGroupListTrellisModel, QZCTrellisModel, OS_FIELD(reward), OS_FIELD(taskList), OS_FIELD(taskGroupId), OS_FIELD(taskNums))
