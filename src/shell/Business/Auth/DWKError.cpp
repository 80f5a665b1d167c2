/*
 * Builds the shell's error objects and reads their messages back. The message is attached to the
 * error under one private key, which both the builder and the reader use, so it stays apart from
 * the user information.
 */
#include "shell/Business/Auth/DWKError.h"

#include "os/foundation/Format.h"

namespace {
constexpr const char* kMessageKey = "message";
}

os::ErrorRef DWKError::errorWithCode(long long code, const std::optional<std::string>& message) {
  return errorWithCode(code, message, os::Value());
}

os::ErrorRef DWKError::errorWithCode(long long code, const std::optional<std::string>& message,
                                     const os::Value& userInfo) {
  // Anything but a dictionary, including the null value passed by the shorter overload, becomes an
  // empty dictionary.
  os::Error error(kDWKErrorDomain, code, userInfo.is_object() ? userInfo : os::Value::object());
  // With no message nothing is attached, and message() then returns nullopt; an empty message is
  // attached and comes back as "".
  if (message) error.setAttached(kMessageKey, *message);
  return std::make_shared<const os::Error>(std::move(error));
}

std::optional<std::string> DWKError::message(const os::ErrorRef& error) {
  if (!error) return std::nullopt;
  const os::Value& m = os::valueForKey(error->attached(), kMessageKey);
  // An attached value of another type counts as no message, since get<std::string>() would throw
  // on it.
  if (!m.is_string()) return std::nullopt;
  return m.get<std::string>();
}

std::string DWKError::description(const os::ErrorRef& error) {
  if (!error) return "(null)";
  return os::format("< domain = %@, code = %ld, message = %@, userInfo = %@ >", error->domain(),
                    static_cast<long>(error->code()), message(error), error->userInfo());
}
