#pragma once
// The waybill label data of an order as the server gives it for printing: the first code, the waybill
// code, the company, the app download address and the two parties. Order handling only holds it and
// hands it to the printer adaptor; printing itself is not offered in this build.
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisModel.h"

class QZBLEPrinterWayBillDataModel : public QZCTrellisModel {
 public:
  std::optional<std::string> firstCode;
  std::optional<std::string> waybillCode;
  std::optional<std::string> cpCode;
  std::optional<std::string> appDownloadUrl;
  std::optional<std::string> senderName;
  std::optional<std::string> senderPhone;
  std::optional<std::string> senderAddress;
  std::optional<std::string> receiverName;
  std::optional<std::string> receiverPhone;
  std::optional<std::string> receiverAddress;

  OS_RECORD_DECLARE(QZBLEPrinterWayBillDataModel)
};
