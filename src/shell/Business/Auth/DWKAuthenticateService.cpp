#include "shell/Business/Auth/DWKAuthenticateService.h"

#include "shell/Business/Auth/DWKManualVerificationKind.h"

#include "base/QZXJSONModel.h"
#include "shell/Business/Auth/DWKAuthService.h"

DWKAuthenticateService::DWKAuthenticateService() : sessionManager_(QZCTrellisSessionManager::manager()) {}

os::net::HttpTaskRef DWKAuthenticateService::manualAuthenticateIdentificationReviewStatus(long long accountId,
                                                                                         Completion completion) {
  return sessionManager_->GETWithAPI(
      kDWKReviewStatusAPI, DWKAuthService::accountParameters(accountId),
      [completion, accountId](const os::Value& data) {
        // A reply without a data object is a record with nothing in it: no status, nothing changes.
        auto review = QZXJSONModel::modelWithJSON<DWKReviewModel>(data);
        if (!review) review = std::make_shared<DWKReviewModel>();
        // What a submission sent next asks: the status it was sent from.
        if (review->status) DWKManualVerificationKind::noteStatus(accountId, *review->status);
        if (completion) completion(review, nullptr);
      },
      [completion](const os::ErrorRef& error) {
        if (completion) completion(nullptr, error);
      });
}
