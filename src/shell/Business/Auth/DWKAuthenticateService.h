#pragma once
// The identification page's review-status service: where the account's real-name verification stands.
// It holds its own gateway client, made when the service is.
//
// Threads: call on the main thread; the completion runs on the main queue, in a later turn than the
// call.
#include <functional>
#include <memory>

#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Error.h"
#include "os/foundation/Object.h"
#include "shell/Business/Auth/DWKReviewModel.h"

inline constexpr const char* kDWKReviewStatusAPI = "vendrel.pardo.app.verificationstatus.query";

class DWKAuthenticateService : public os::Object {
 public:
  // The review record and no error; or no record and the gateway client's error.
  using Completion = std::function<void(const std::shared_ptr<DWKReviewModel>& review, const os::ErrorRef& error)>;

  DWKAuthenticateService();

  // GET "vendrel.pardo.app.verificationstatus.query" with "account_id" as decimal text and the
  // account's sign-in proof (DWKAuthService::accountParameters).
  // Returns the task sent; none (and `completion` is not called) without a gateway context.
  os::net::HttpTaskRef manualAuthenticateIdentificationReviewStatus(long long accountId, Completion completion);

  std::shared_ptr<QZCTrellisSessionManager> sessionManager() const { return sessionManager_; }
  std::string className() const override { return "DWKAuthenticateService"; }

 private:
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};
