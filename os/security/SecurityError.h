#pragma once
// Errors of the security area: domain "os.security", with the status numbers the platform's
// security services use for the same failures.
namespace os::security {

inline constexpr const char* kSecurityErrorDomain = "os.security";

enum SecurityErrorCode : long long {
  kSecurityErrorAuthFailed = -25293,  // wrong passphrase
  kSecurityErrorDecode = -26275,      // the bytes are not of the expected structure
  kSecurityErrorItemNotFound = -25300,
  kSecurityErrorIO = -36,             // a file could not be read or written
};

}  // namespace os::security
