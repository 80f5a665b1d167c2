#include "shell/Business/Auth/DWKManualVerificationKind.h"

#include <charconv>

#include "os/foundation/Value.h"
#include "shell/Business/Auth/DWKAuthenticateManager.h"
#include "shell/Business/Auth/DWKAuthenticateService.h"
#include "shell/Business/Auth/Manager/DWKUserDefaults.h"

std::string DWKManualVerificationKind::currentOwner() const {
  os::Value account = DWKUserDefaults::userDefaultsValueForKey(kDWKAccountIDKey);
  if (!account.is_number_integer() || account.get<long long>() <= 0) return std::string();
  return std::to_string(account.get<long long>());
}

void DWKManualVerificationKind::read(const QZCKeptAction& action, std::function<void(QZCActionRead)> done) {
  long long accountId = 0;
  std::from_chars(action.owner.data(), action.owner.data() + action.owner.size(), accountId);
  if (!service_) service_ = std::make_shared<DWKAuthenticateService>();
  service_->manualAuthenticateIdentificationReviewStatus(
      accountId, [done = std::move(done)](const std::shared_ptr<DWKReviewModel>& review, const os::ErrorRef& error) {
        if (error || !review) {
          done(QZCActionRead::failedWith(error));
          return;
        }
        if (review->status == kStatusUnderReview) {
          done(QZCActionRead::settled(QZCActionKeeper::kDoneOutcome, std::nullopt, review));
          return;
        }
        // Refused before, verified, or nothing sent yet: the submission may still be stored.
        done(QZCActionRead::unknown(review));
      });
}

bool DWKManualVerificationKind::mayHaveBeenCarriedOut(const os::ErrorRef& error) const {
  return DWKAuthenticateManager::mayHaveBeenCarriedOut(error);
}

void DWKAuthRegisterActionKinds() {
  static const auto manualVerification = std::make_shared<DWKManualVerificationKind>();
  QZCActionKeeper::shared().registerKind(manualVerification);
}
