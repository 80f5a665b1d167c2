/*
 * Signs a courier in with a partner company's account. The request goes through one session
 * manager, set to HTTPS when this object is built. On success the sign-in proof is stored before
 * the completion runs.
 */
#include "shell/Business/Auth/DWKHalvardLoginManager.h"

#include "os/foundation/RunLoop.h"
#include "os/security/Digest.h"
#include "base/QZXLog.h"
#include "shell/Business/Auth/DWKError.h"
#include "shell/Business/Auth/Manager/DWKAuthTokenStore.h"

DWKHalvardLoginManager& DWKHalvardLoginManager::sharedInstance() {
  // Created on first use and deliberately never deleted, so it stays valid during program exit.
  static DWKHalvardLoginManager* instance = new DWKHalvardLoginManager();
  return *instance;
}

DWKHalvardLoginManager::DWKHalvardLoginManager() : sessionManager_(QZCTrellisSessionManager::manager()) {
  // The password goes to the HTTPS endpoint only.
  sessionManager_->setUsingHTTPS(true);
}

std::string DWKHalvardLoginManager::md5(const std::string& text) {
  return os::security::md5Hex(text);
}

void DWKHalvardLoginManager::loginWithAccount(const std::string& account, const std::string& password,
                                              Completion completion) {
  os::Value params = {{"login_account", account},
                      {"password", md5(md5(password))},
                      {"cp_code", kDWKHalvardCpCode},
                      {"os_type", "1"}};
  auto task = sessionManager_->POSTWithAPI(
      "vendrel.pardo.app.password.login", params,
      [completion](const os::Value& data) {
        // The sign-in proof goes to the keychain, as the app login's does.
        if (!DWKAuthTokenStore::setLoginProof(os::optionalString(data, "login_token").value_or(""))) {
          QZLogError("the sign-in proof could not be stored");
        }
        if (completion) completion(true, data, nullptr);
      },
      [completion](const os::ErrorRef& error) {
        if (!completion) return;
        // Wrapped anew so that DWKError::message finds the text; a null error becomes code -1
        // without a message.
        completion(false, os::Value(),
                   DWKError::errorWithCode(error ? error->code() : -1, error ? error->localizedDescription() : std::nullopt));
      });
  // No task means no request was started, so the failure is reported here, in a later turn, after
  // this call has returned.
  if (!task) {
    os::RunLoop::main().async([completion] {
      if (completion) completion(false, os::Value(), DWKError::errorWithCode(-1, std::string("操作失败")));
    });
  }
}
