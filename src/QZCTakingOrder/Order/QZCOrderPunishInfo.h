#pragma once
// One penalty of an order.
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisModel.h"

class QZCOrderPunishInfo : public QZCTrellisModel {
 public:
  std::optional<std::string> actionScore;     // points deducted
  std::optional<std::string> actionTypeInfo;  // kind of penalty

  OS_RECORD_DECLARE(QZCOrderPunishInfo)
};
