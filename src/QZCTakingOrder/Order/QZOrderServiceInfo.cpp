/*
 * Defines the booked service's record by listing its four optional text fields.
 */
#include "QZCTakingOrder/Order/QZOrderServiceInfo.h"

OS_RECORD_DEFINE(QZOrderServiceInfo, QZCTrellisModel, OS_FIELD(remark), OS_FIELD(serviceId), OS_FIELD(servicePrice), OS_FIELD(service_show_title))
