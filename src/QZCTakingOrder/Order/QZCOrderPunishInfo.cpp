/*
 * Lists the penalty's fields for the record machinery.
 */
#include "QZCTakingOrder/Order/QZCOrderPunishInfo.h"

OS_RECORD_DEFINE(QZCOrderPunishInfo, QZCTrellisModel, OS_FIELD(actionScore), OS_FIELD(actionTypeInfo))
