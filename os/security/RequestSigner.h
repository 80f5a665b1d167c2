#pragma once
// The request-signing component: signs a gateway request's sign text for an app key with the secret
// that belongs to that key. Callers never see the secret; it is read from a settings file, never
// built into the app.
//
// Settings file: the path in the environment variable COURIER_SIGNING_SECRETS_FILE, JSON of the form
//   {
//     "apps": {
//       "<app key>": { "secret": "<secret text>", "method": "md5" }
//     }
//   }
// "method" is optional:
//   "md5" (the default)  the gateway's md5 sign method: MD5 of secret + sign text + secret (UTF-8),
//                        32 upper-case hex digits. A request signed here therefore carries the same
//                        "sign" as one signed directly with the app secret, and requests keep
//                        declaring "sign_method" "md5".
//   "hmac-sha256"        HMAC-SHA256 of the sign text keyed with the secret, 64 upper-case hex digits,
//                        for a gateway that verifies that way.
// Entries with an empty or missing secret or an unknown method are ignored (their app key signs
// nothing). The file should be readable by the app's user only; the secrets are never logged.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace os::security {

class RequestSigner {
 public:
  static constexpr const char* kSettingsVariable = "COURIER_SIGNING_SECRETS_FILE";

  enum class Method { MD5, HMACSHA256 };

  // The process's component, made from the settings file on first use; nullptr while the variable
  // is unset or the file is missing or not of the form above (asked again on the next call).
  static std::shared_ptr<RequestSigner> shared();
  // Forgets the process's component: the next use reads the settings file again (tests that point the
  // variable at another file).
  static void resetShared();
  // A component from the given settings file; nullptr when it is missing or not of the form above.
  static std::shared_ptr<RequestSigner> fromFile(const std::filesystem::path& file);

  // The sign for the sign text under the app key's secret; absent when the app key is unknown.
  std::optional<std::string> sign(std::string_view appKey, std::string_view signText) const;

 private:
  struct Entry {
    std::string secret;
    Method method;
  };
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace os::security
