#pragma once
// The courier's extended information ("vendrel.pobble.delivery.userinfo"): his standing after
// penalties. Kept whole in the shared cache under kQZPostmanExtendInfoCacheKey for the frozen-account view.
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisModel.h"

inline constexpr const char* kQZPostmanExtendInfoCacheKey = "__qz_cache_postmanExtendInfo_";

// Standing: 0 good, 1 warned, 2 frozen until frezeeDate, 3 frozen for good.
enum QZPostmanHandleStatus : long long {
  QZPostmanHandleStatusNormal = 0,
  QZPostmanHandleStatusWarned = 1,
  QZPostmanHandleStatusFrozen = 2,
  QZPostmanHandleStatusFrozenForever = 3,
};

class QZPostmanExtendInfo : public QZCTrellisModel {
 public:
  std::optional<long long> handleStatus;   // QZPostmanHandleStatus
  std::optional<long long> score;          // penalty points deducted
  std::optional<std::string> frezeeDate;   // the day the freeze ends (text as the server writes it)

  OS_RECORD_DECLARE(QZPostmanExtendInfo)
};
