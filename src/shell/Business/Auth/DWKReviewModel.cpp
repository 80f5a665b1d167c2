/*
 * Registers the review-status record and lists the seven fields its mapping covers.
 */
#include "shell/Business/Auth/DWKReviewModel.h"

OS_RECORD_REGISTER(DWKReviewModel)

OS_RECORD_DEFINE(DWKReviewModel, QZCTrellisModel, OS_FIELD(accountId), OS_FIELD(courierName), OS_FIELD(cpCode),
                 OS_FIELD(remark), OS_FIELD(status), OS_FIELD(statusDesc), OS_FIELD(cpUrl))
