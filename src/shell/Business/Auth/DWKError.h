#pragma once
// The host shell's error: domain "DWKErrorDomain", a code and the message a screen shows.
//
// The message travels with the error object itself, not in its user information, so the error's
// localized description stays the platform's generic one; screens read DWKError::message.
// Codes: -1 for the shell's own local failures; gateway error codes are passed through unchanged.
#include <optional>
#include <string>

#include "os/foundation/Error.h"
#include "os/foundation/Value.h"

inline constexpr const char* kDWKErrorDomain = "DWKErrorDomain";

class DWKError {
 public:
  static os::ErrorRef errorWithCode(long long code, const std::optional<std::string>& message);
  // The user information is copied (a value that is not a dictionary is taken as none).
  static os::ErrorRef errorWithCode(long long code, const std::optional<std::string>& message,
                                    const os::Value& userInfo);

  // The shell message of an error; absent for an error that carries none (or no error).
  static std::optional<std::string> message(const os::ErrorRef& error);
  // "< domain = %@, code = %ld, message = %@, userInfo = %@ >".
  static std::string description(const os::ErrorRef& error);
};
