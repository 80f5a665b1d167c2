/*
 * Names the answer's six fields for the record macros, on top of QZCTrellisModel.
 */
#include "QZCUser/Manager/QZCCourierUpdateModel.h"

OS_RECORD_DEFINE(QZCCourierUpdateModel, QZCTrellisModel, OS_FIELD(needUpdate), OS_FIELD(needForceUpdate), OS_FIELD(latestVersion), OS_FIELD(updateDescription), OS_FIELD(downloadUrl), OS_FIELD(currentServerTime))
