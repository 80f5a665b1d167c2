/*
 * Carries the verdict on a module version; until fields are filled, its defaults mean no update,
 * no texts and a server time of zero.
 */
#pragma once
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisModel.h"

// The answer of the module version check.
class QZCCourierUpdateModel : public QZCTrellisModel {
 public:
  bool needUpdate = false;
  bool needForceUpdate = false;
  std::optional<std::string> latestVersion;
  std::optional<std::string> updateDescription;
  std::optional<std::string> downloadUrl;
  long long currentServerTime = 0;
  OS_RECORD_DECLARE(QZCCourierUpdateModel)
};
