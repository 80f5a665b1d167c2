/*
 * Merges the sign-in's extra parameters with the current user's id, sends one gateway request for
 * a temporary storage credential, and turns the reply or error into a single handler call.
 */
#include "QZCUser/PellonBRIM/QZBRIMService.h"

#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "base/QZXJSONModel.h"
#include "base/QZXLog.h"

QZBRIMService::QZBRIMService() : sessionManager_(QZCTrellisSessionManager::manager()) {}

bool QZBRIMService::requestBRIMFederationTokenWithCompletionHandler(Handler handler) {
  auto context = QZCTrellisContext::currentContext();
  // A missing context, a missing id and an empty id all end as "0".
  std::string userId = context && context->userId() && !context->userId()->empty() ? *context->userId() : "0";
  os::Value params = credentialParameters_.is_object() ? credentialParameters_ : os::Value::object();
  // Set after the copy, so the context's user replaces a "usr_id" already among the credential
  // parameters.
  params["usr_id"] = userId;
  auto task = sessionManager_->GETWithAPI(
      kQZBRIMFederationTokenApi, params,
      [handler](const os::Value& data) {
        auto reply = QZXJSONModel::modelWithJSON<QZBRIMFederationTokenTRELLISModel>(data);
        // The token is absent only on the error path; a reply that maps to no record yields a
        // default-constructed model with a null error.
        QZBRIMFederationTokenModel model = reply ? reply->toDataModel() : QZBRIMFederationTokenModel();
        QZLogInfo("queryBRIMFederationToken succeeded. expiration=%@", model.expirationDateString.value_or(""));
        if (handler) handler(model, nullptr);
      },
      [handler](const os::ErrorRef& error) {
        QZLogError("queryBRIMFederationToken failed. error=%@", error);
        if (handler) handler(std::nullopt, error);
      });
  return task != nullptr;
}
