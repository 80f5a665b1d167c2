#pragma once
// The process-wide gateway context: app key and secret, the gateway's base URLs, the signed-in
// courier's user and session ids, the module version and the signer of every request.
//
// There is at most one current context; it is replaced whole by setContext and never merged.
#include <memory>
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisSignatureProtocol.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

class QZCTrellisContext : public os::Object {
 public:
  QZCTrellisContext();  // with a new QZCTrellisSignature as its signer

  // The current context; nullptr before the first setContext.
  static std::shared_ptr<QZCTrellisContext> currentContext();
  static void setContext(std::shared_ptr<QZCTrellisContext> context);

  // The common parameters of every request: "v", "format", "sign_method", "client_type", "timestamp",
  // "app_version", and "app_key", "session_code", "user_id", "open_id", "sdk_version" when set.
  os::Value basicParameters() const;
  // The client description text: app, device and system facts with this context's module version.
  std::string userAgent() const;
  // Now as "yyyy-MM-dd HH:mm:ss" in the service's zone (QZDateUtil::kServiceTimeZone), whatever the
  // device's zone and locale: the gateway reads the stamp there.
  std::string currentDateString() const;

  const std::optional<std::string>& appKey() const { return appKey_; }
  void setAppKey(std::optional<std::string> v) { appKey_ = std::move(v); }
  const std::optional<std::string>& appSecret() const { return appSecret_; }
  void setAppSecret(std::optional<std::string> v) { appSecret_ = std::move(v); }
  const std::optional<std::string>& baseURL() const { return baseURL_; }
  void setBaseURL(std::optional<std::string> v) { baseURL_ = std::move(v); }
  const std::optional<std::string>& baseURLForHTTPS() const { return baseURLForHTTPS_; }
  void setBaseURLForHTTPS(std::optional<std::string> v) { baseURLForHTTPS_ = std::move(v); }
  const std::optional<std::string>& userId() const { return userId_; }
  void setUserId(std::optional<std::string> v) { userId_ = std::move(v); }
  const std::optional<std::string>& sessionId() const { return sessionId_; }
  void setSessionId(std::optional<std::string> v) { sessionId_ = std::move(v); }
  const std::optional<std::string>& sdkVersion() const { return sdkVersion_; }
  void setSdkVersion(std::optional<std::string> v) { sdkVersion_ = std::move(v); }
  std::shared_ptr<QZCTrellisSignatureProtocol> signatureManager() const { return signatureManager_; }
  void setSignatureManager(std::shared_ptr<QZCTrellisSignatureProtocol> v) { signatureManager_ = std::move(v); }

 private:
  std::optional<std::string> appKey_, appSecret_, baseURL_, baseURLForHTTPS_, userId_, sessionId_, sdkVersion_;
  std::shared_ptr<QZCTrellisSignatureProtocol> signatureManager_;
};
