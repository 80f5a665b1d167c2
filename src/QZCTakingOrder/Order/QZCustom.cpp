/*
 * Lists the fields of an order's party for the record machinery to work with.
 */
#include "QZCTakingOrder/Order/QZCustom.h"

OS_RECORD_DEFINE(QZCustom, QZCTrellisModel, OS_FIELD(address), OS_FIELD(area_id), OS_FIELD(name), OS_FIELD(phone), OS_FIELD(provName), OS_FIELD(cityName), OS_FIELD(areaName), OS_FIELD(latitude), OS_FIELD(longitude), OS_FIELD(korvcomTinyPhoneNo), OS_FIELD(tinyPhoneNoValid))
