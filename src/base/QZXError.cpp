/*
 * Builds the module's errors and reads them back, and installs the text form used for errors. The
 * description travels in the user information, while the gateway's status code and message are
 * attached to the error under two private keys. The plain functions take an os::Error; the
 * os::ErrorRef overloads add the null check and forward to them.
 */
#include "base/QZXError.h"

#include "os/foundation/Format.h"

namespace {
constexpr const char* kStatusCodeKey = "statusCode";
constexpr const char* kStatusMessageKey = "statusMessage";

// Runs the installer during static initialisation; the constant exists only to trigger it.
[[maybe_unused]] const bool installedAtLoad = [] {
  qzx_installErrorDescription();
  return true;
}();
}  // namespace

os::ErrorRef qzx_errorWithCode(long long code, const std::optional<std::string>& message) {
  os::Value info = os::Value::object();
  if (message) info[os::kLocalizedDescriptionKey] = *message;
  return qzx_errorWithCode(code, message, info);
}

os::ErrorRef qzx_errorWithCode(long long code, const std::optional<std::string>& message, const os::Value& userInfo) {
  os::Value info = userInfo.is_object() ? userInfo : os::Value::object();
  // The copy is changed, not the caller's dictionary. With message "A" and a description "B"
  // already in userInfo, the error keeps "B"; user information that is not a dictionary is
  // replaced by an empty one.
  if (message && !info.contains(os::kLocalizedDescriptionKey)) info[os::kLocalizedDescriptionKey] = *message;
  return std::make_shared<const os::Error>(kQZDovovezIVEErrorDomain, code, std::move(info));
}

os::ErrorRef qzx_errorWitCode(long long code, const std::optional<std::string>& message,
                              const std::optional<std::string>& statusCodeText,
                              const std::optional<std::string>& statusMessageText, const os::Value& userInfo) {
  os::Value info = userInfo.is_object() ? userInfo : os::Value::object();
  if (message && !info.contains(os::kLocalizedDescriptionKey)) info[os::kLocalizedDescriptionKey] = *message;
  // Built as a plain object first, because the status texts must be attached before the error is
  // shared as const.
  os::Error error(kQZDovovezIVEErrorDomain, code, std::move(info));
  setStatusCode(error, statusCodeText.value_or(""));
  setStatusMessage(error, statusMessageText.value_or(""));
  return std::make_shared<const os::Error>(std::move(error));
}

std::optional<std::string> message(const os::Error& error) { return error.localizedDescription(); }
std::optional<std::string> message(const os::ErrorRef& error) {
  return error ? message(*error) : std::nullopt;
}

// A missing or non-string attachment reads as "". qzx_errorWitCode also stores "" for an absent
// text, so the two cases look the same to callers.
std::string statusCode(const os::Error& error) {
  const auto& v = os::valueForKey(error.attached(), kStatusCodeKey);
  return v.is_string() ? v.get<std::string>() : "";
}
std::string statusMessage(const os::Error& error) {
  const auto& v = os::valueForKey(error.attached(), kStatusMessageKey);
  return v.is_string() ? v.get<std::string>() : "";
}
std::string statusCode(const os::ErrorRef& error) { return error ? statusCode(*error) : ""; }
std::string statusMessage(const os::ErrorRef& error) { return error ? statusMessage(*error) : ""; }
void setStatusCode(os::Error& error, const std::string& value) { error.setAttached(kStatusCodeKey, value); }
void setStatusMessage(os::Error& error, const std::string& value) { error.setAttached(kStatusMessageKey, value); }

std::string qzx_errorDescription(const os::Error& error) {
  return os::format("< domain = %@, code = %ld, message = %@, userInfo = %@ >", error.domain(), error.code(),
                    message(error), error.userInfo());
}

void qzx_installErrorDescription() { os::Error::setDescriptionHook(qzx_errorDescription); }
