#pragma once
// Fetches the object store's temporary credential through the gateway
// ("vendrel.pardo.sdklog.getbrimstsinfo"). The handler runs on the main queue.
#include <functional>
#include <memory>
#include <optional>

#include "QZCUser/PellonBRIM/QZBRIMFederationTokenTRELLISModel.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"

inline constexpr const char* kQZBRIMFederationTokenApi = "vendrel.pardo.sdklog.getbrimstsinfo";

class QZBRIMService {
 public:
  using Handler = std::function<void(std::optional<QZBRIMFederationTokenModel> token, const os::ErrorRef& error)>;

  QZBRIMService();
  // Asks for a credential for the current context's user ("0" without one). Main thread. Returns false
  // when nothing could be sent (no gateway endpoint): then the handler is never called.
  bool requestBRIMFederationTokenWithCompletionHandler(Handler handler);
  // More parameters of every credential request (main thread). Without a user in the context, the
  // service issues a credential only to the sign-in account that proves itself ("account_id" and
  // "login_token", which the sign-in hands down here), scoped to that account's objects.
  void setCredentialParameters(os::Value parameters) { credentialParameters_ = std::move(parameters); }

  std::shared_ptr<QZCTrellisSessionManager> sessionManager() const { return sessionManager_; }

 private:
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
  os::Value credentialParameters_ = os::Value::object();
};
