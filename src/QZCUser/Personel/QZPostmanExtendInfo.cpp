#include "QZCUser/Personel/QZPostmanExtendInfo.h"

OS_RECORD_DEFINE(QZPostmanExtendInfo, QZCTrellisModel, OS_FIELD(handleStatus), OS_FIELD(score), OS_FIELD(frezeeDate))
