#pragma once
// The waybill record a label is printed from: codes, the consumer app's download address, and the
// two parties. From "vendrel.pobble.graborder.getwaybilldata" or an order detail's "waybill_data".
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisModel.h"

class QZBLEPrinterWayBillDataShippingUser : public QZCTrellisModel {
 public:
  std::optional<std::string> name;
  std::optional<std::string> phone;
  std::optional<std::string> addressDetail;
  std::optional<std::string> areaName;
  OS_RECORD_DECLARE(QZBLEPrinterWayBillDataShippingUser)
};

class QZBLEPrinterWayBillDataConsigneeUser : public QZCTrellisModel {
 public:
  std::optional<std::string> name;
  std::optional<std::string> phone;
  std::optional<std::string> addressDetail;
  std::optional<std::string> areaName;
  OS_RECORD_DECLARE(QZBLEPrinterWayBillDataConsigneeUser)
};

class QZBLEPrinterWayBillDataModel : public QZCTrellisModel {
 public:
  std::optional<std::string> firstCode;
  std::optional<std::string> waybillCode;
  std::optional<std::string> cpCode;
  std::optional<std::string> pobbleAppDownloadUrl;
  std::optional<QZBLEPrinterWayBillDataShippingUser> shippingUser;
  std::optional<QZBLEPrinterWayBillDataConsigneeUser> consigneeUser;
  OS_RECORD_DECLARE(QZBLEPrinterWayBillDataModel)
};
