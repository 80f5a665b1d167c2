/*
 * Sends one version check request through a session manager and turns either outcome into a single
 * Result. Both reply paths end in the same completion, so the caller tells them apart by the
 * Result alone.
 */
#include "QZCUser/Manager/QZCDovovezIVEUpdateService.h"

#include "QZCUser/TRELLIS/QZCTrellisContext.h"

QZCDovovezIVEUpdateService::QZCDovovezIVEUpdateService() : sessionManager_(QZCTrellisSessionManager::manager()) {}

void QZCDovovezIVEUpdateService::updateVersionWithCpCode(const std::optional<std::string>& cpCode,
                                                         Completion completion) {
  auto context = QZCTrellisContext::currentContext();
  // A parameter cannot be absent on the wire: what is unknown goes as the empty text.
  os::Value params = {{"current_version", context ? context->sdkVersion().value_or("") : ""},
                      {"device_type", "1"},
                      {"cp_code", cpCode.value_or("")},
                      {"user_agent", context ? context->userAgent() : ""}};
  // The callbacks capture only the completion, not this service, so they do not depend on it being
  // alive when the answer comes.
  sessionManager_->GETWithAPI(
      "vendrel.pardo.app.version.check", params,
      [completion](const os::Value& data) {
        // Data without a record gives a null model that still goes out as a success.
        auto model = QZXJSONModel::modelWithJSON<QZCCourierUpdateModel>(data);
        using Outcome = os::Result<std::shared_ptr<QZCCourierUpdateModel>>;
        if (completion) completion(Outcome::success(std::move(model)));
      },
      [completion](const os::ErrorRef& error) {
        using Outcome = os::Result<std::shared_ptr<QZCCourierUpdateModel>>;
        if (completion) completion(Outcome::failure(error));
      });
}
