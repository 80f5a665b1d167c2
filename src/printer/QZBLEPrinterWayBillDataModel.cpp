/*
 * Lists, for each waybill record type, its QZCTrellisModel base and the fields handed to the
 * record macro; a member added to one of the classes needs its OS_FIELD entry here too.
 */
#include "printer/QZBLEPrinterWayBillDataModel.h"

OS_RECORD_DEFINE(QZBLEPrinterWayBillDataShippingUser, QZCTrellisModel, OS_FIELD(name), OS_FIELD(phone),
                 OS_FIELD(addressDetail), OS_FIELD(areaName))
OS_RECORD_DEFINE(QZBLEPrinterWayBillDataConsigneeUser, QZCTrellisModel, OS_FIELD(name), OS_FIELD(phone),
                 OS_FIELD(addressDetail), OS_FIELD(areaName))
OS_RECORD_DEFINE(QZBLEPrinterWayBillDataModel, QZCTrellisModel, OS_FIELD(firstCode), OS_FIELD(waybillCode),
                 OS_FIELD(cpCode), OS_FIELD(pobbleAppDownloadUrl), OS_FIELD(shippingUser), OS_FIELD(consigneeUser))
