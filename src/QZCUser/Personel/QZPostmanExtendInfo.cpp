/*
 * Supplies the record definition that the header declares, built from one list naming the class's
 * ten optional fields.
 */
#include "QZCUser/Personel/QZPostmanExtendInfo.h"

OS_RECORD_DEFINE(QZPostmanExtendInfo, QZCTrellisModel, OS_FIELD(handleStatus), OS_FIELD(score), OS_FIELD(frezeeDate),
                 OS_FIELD(userId), OS_FIELD(name), OS_FIELD(rateOfGoodRemarks), OS_FIELD(rateOfTakePackagePerWeak),
                 OS_FIELD(timesOfTakePackage), OS_FIELD(totalDeposit), OS_FIELD(avatarUrl))
