#pragma once
// The incentive tip ("vendrel.pobble.courier.getrewardtip"). The last one whose reply said success is
// kept in the shared cache under "vendrel.pobble.courier.getrewardtip_cache".
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisModel.h"

class QZRewardTip : public QZCTrellisModel {
 public:
  std::optional<std::string> errorCode;
  std::optional<std::string> errorMsg;       // the server's reason when there is no tip
  std::optional<std::string> rewardTip;      // the marquee's text
  std::optional<std::string> rewardTipLink;  // the page the marquee opens
  std::optional<std::string> success;        // "true"/"false" or a JSON boolean: a tip was given

  // success read as a boolean; absent counts as no tip.
  bool isSuccess() const;

  OS_RECORD_DECLARE(QZRewardTip)
};
