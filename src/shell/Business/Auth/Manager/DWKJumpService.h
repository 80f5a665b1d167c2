#pragma once
// Answers URLs of the application's own scheme "pardo": the shell's own host "pardoclient" is accepted
// and nothing is opened; host "safepay" carries a payment-service authorisation result back, which
// goes to the payment SDK (and from there to the handler the sign-in page gave it). The result is only
// parsed on the device: the service verifies the auth code when the sign-in page exchanges it.
// Main thread (calls from other threads are ignored).
#include <string>

#include "os/foundation/Value.h"
#include "os/ui/Application.h"

inline constexpr const char* kDWKURLScheme = "pardo";
inline constexpr const char* kDWKURLHostClient = "pardoclient";
inline constexpr const char* kDWKURLHostSafepay = "safepay";

class DWKJumpService {
 public:
  static DWKJumpService& sharedService();

  // YES when the options hold no launch URL ("UIApplicationLaunchOptionsURLKey"); otherwise whether
  // the launch URL conforms to the unified jump rule.
  bool applicationDidFinishLaunchingWithOptions(os::ui::Application& application, const os::Value& launchOptions);
  // YES for a non-empty text that makes a URL of scheme "pardo" and host "pardoclient".
  bool conformToUnifiedJumpRule(const std::string& text);
  bool applicationOpenURL(os::ui::Application& application, const std::string& url,
                          const std::string& sourceApplication, const os::Value& annotation);
  bool handleURL(const std::string& url);
  // NO in every case; acts only for "<scheme>://safepay..." of "pardo" and of the payment account's
  // binding scheme.
  bool handleURL(const std::string& url, const os::Value& userInfo);
  void handleMirelleAuthCallBack(const std::string& url);
  // When the application is inactive (the courier opened the notification): the payload's "action"
  // goes to handleURL. Nothing calls it.
  void applicationDidReceiveRemoteNotification(os::ui::Application& application, const os::Value& userInfo);
};
