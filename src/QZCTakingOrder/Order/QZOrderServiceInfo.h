#pragma once
// The service booked with an order.
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisModel.h"

class QZOrderServiceInfo : public QZCTrellisModel {
 public:
  std::optional<std::string> remark;
  std::optional<std::string> serviceId;
  std::optional<std::string> servicePrice;
  std::optional<std::string> service_show_title;  // keeps its underscores: the key equals the name

  OS_RECORD_DECLARE(QZOrderServiceInfo)
};
