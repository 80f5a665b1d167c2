#include "QZCTakingOrder/Tutorial/Service/QZCTutorialService.h"

#include "base/QZXLog.h"

QZCTutorialService::QZCTutorialService() : sessionManager_(QZCTrellisSessionManager::manager()) {}

void QZCTutorialService::queryFirstTaskRewardsWithCompletion(Completion completion) {
  // One holder for both handlers, so whichever answers calls the completion and the other never can.
  auto once = std::make_shared<Completion>(std::move(completion));
  sessionManager_->GETWithAPI(
      kQZCRookieContentAPI, os::Value::object(),
      [once](const os::Value& data) {
        auto done = std::exchange(*once, nullptr);
        if (done) done(data);
      },
      [once](const os::ErrorRef& error) {
        QZLogError("queryFirstTaskRewards failed. error=%@", error);
        auto done = std::exchange(*once, nullptr);
        if (done) done(os::Value(""));
      });
}
