#include "shell/Business/Auth/DWKAuthenticateService.h"

#include "base/QZXJSONModel.h"
#include "shell/Business/Auth/DWKAuthService.h"

DWKAuthenticateService::DWKAuthenticateService() : sessionManager_(QZCTrellisSessionManager::manager()) {}

void DWKAuthenticateService::manualAuthenticateIdentificationReviewStatus(long long accountId, Completion completion) {
  sessionManager_->GETWithAPI(
      kDWKReviewStatusAPI, DWKAuthService::accountParameters(accountId),
      [completion](const os::Value& data) {
        // A reply without a data object is a record with nothing in it: no status, nothing changes.
        auto review = QZXJSONModel::modelWithJSON<DWKReviewModel>(data);
        if (!review) review = std::make_shared<DWKReviewModel>();
        if (completion) completion(review, nullptr);
      },
      [completion](const os::ErrorRef& error) {
        if (completion) completion(nullptr, error);
      });
}
