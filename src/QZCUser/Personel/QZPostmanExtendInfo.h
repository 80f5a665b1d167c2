#pragma once
// The courier's extended information ("vendrel.pobble.delivery.userinfo"): who he is, his pick-up
// figures, his wallet balance and his standing after penalties. Kept whole in the shared cache under
// kQZPostmanExtendInfoCacheKey for the personal centre, the penalty page and the frozen-account view;
// a cached entry without the newer fields reads them as absent.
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

using QZCourierHandleStatus = QZPostmanHandleStatus;

class QZPostmanExtendInfo : public QZCTrellisModel {
 public:
  std::optional<long long> handleStatus;   // QZPostmanHandleStatus
  std::optional<long long> score;          // penalty points deducted
  std::optional<std::string> frezeeDate;   // the day the freeze ends (text as the server writes it)
  std::optional<std::string> userId;                    // compared with the signed-in courier's qzUserId
  std::optional<std::string> name;                      // shown on the status card
  std::optional<std::string> rateOfGoodRemarks;         // 0 to 5, decimal text
  std::optional<std::string> rateOfTakePackagePerWeak;  // this week's on-time rate as a fraction
  std::optional<std::string> timesOfTakePackage;        // pick-ups, an integer as text
  std::optional<std::string> totalDeposit;              // wallet balance in yuan, decimal text
  std::optional<std::string> avatarUrl;

  OS_RECORD_DECLARE(QZPostmanExtendInfo)
};
