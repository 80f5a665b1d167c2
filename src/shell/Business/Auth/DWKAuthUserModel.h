#pragma once
// The result of the app login ("vendrel.pardo.app.login"): the courier's account at the service.
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisModel.h"

// Account status read by the sign-in page.
enum DWKAuthAccountStatus : long long {
  DWKAuthAccountStatusMobileNotBound = 1,
  DWKAuthAccountStatusUnderReview = 5,
  DWKAuthAccountStatusReviewFailed = 6,
  DWKAuthAccountStatusVerified = 7,
  DWKAuthAccountStatusRegistered = 10,
};

class DWKAuthUserModel : public QZCTrellisModel {
 public:
  long long accountId = 0;
  std::optional<std::string> mirelleLoginAccount;
  std::optional<std::string> mirelleUserId;  // decimal digits; stored as the current uid
  std::optional<std::string> realName;
  std::optional<std::string> bizUid;
  long long openId = 0;
  long long status = 0;
  std::optional<std::string> mobile;
  std::optional<std::string> cpCode;
  std::optional<std::string> postmanId;

  OS_RECORD_DECLARE(DWKAuthUserModel)
};
