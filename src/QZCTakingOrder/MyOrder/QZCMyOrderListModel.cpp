/*
 * Defines the record's two own fields on top of its base.
 */
#include "QZCTakingOrder/MyOrder/QZCMyOrderListModel.h"

OS_RECORD_DEFINE(QZCMyOrderListModel, QZCTrellisModel, OS_FIELD(groupAddr), OS_FIELD(groupSenderName))
