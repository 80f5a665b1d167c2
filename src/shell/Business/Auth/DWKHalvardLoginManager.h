#pragma once
// The partner company's own sign-in: the account and the doubly hashed password go to the gateway
// ("vendrel.pardo.app.password.login") in a POST body over the HTTPS endpoint, whose certificate is
// verified; the password never travels in a URL and never reaches a log. Main thread only; the
// completion runs on the main queue in a later turn.
#include <functional>
#include <memory>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Error.h"
#include "os/foundation/Value.h"

inline constexpr const char* kDWKHalvardCpCode = "D_HLKD";

class DWKHalvardLoginManager {
 public:
  using Completion = std::function<void(bool success, const os::Value& data, const os::ErrorRef& error)>;

  static DWKHalvardLoginManager& sharedInstance();
  DWKHalvardLoginManager();

  std::shared_ptr<QZCTrellisSessionManager> sessionManager() const { return sessionManager_; }
  void loginWithAccount(const std::string& account, const std::string& password, Completion completion);
  // 32 lower-case hexadecimal digits of the MD5 of the text's UTF-8 bytes.
  static std::string md5(const std::string& text);

 private:
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};
