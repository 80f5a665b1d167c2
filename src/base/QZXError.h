#pragma once
// The courier module's errors: one domain, a code, the message screens show and, for failures the
// gateway reported, its own status code and status message.
#include <optional>
#include <string>

#include "os/foundation/Error.h"
#include "os/foundation/Value.h"

inline constexpr const char* kQZDovovezIVEErrorDomain = "QZDovovezIVEErrorDomain";

// An error of the module's domain holding only the message as its description (no user information
// when the message is absent).
os::ErrorRef qzx_errorWithCode(long long code, const std::optional<std::string>& message);
// The same with user information (copied); a description already in it wins over the message.
os::ErrorRef qzx_errorWithCode(long long code, const std::optional<std::string>& message, const os::Value& userInfo);
// The same, carrying the gateway's status code and status message as well. (The name is spelled so.)
os::ErrorRef qzx_errorWitCode(long long code, const std::optional<std::string>& message,
                              const std::optional<std::string>& statusCode,
                              const std::optional<std::string>& statusMessage, const os::Value& userInfo);

// The error's description entry; absent when there is none.
std::optional<std::string> message(const os::Error& error);
std::optional<std::string> message(const os::ErrorRef& error);
// The gateway's status code and message attached to the error; empty unless set.
std::string statusCode(const os::Error& error);
std::string statusMessage(const os::Error& error);
std::string statusCode(const os::ErrorRef& error);
std::string statusMessage(const os::ErrorRef& error);
void setStatusCode(os::Error& error, const std::string& value);
void setStatusMessage(os::Error& error, const std::string& value);

// "< domain = %@, code = %ld, message = %@, userInfo = %@ >" for every error of the process.
std::string qzx_errorDescription(const os::Error& error);
// Makes qzx_errorDescription the printed form of every error (done once at load as well).
void qzx_installErrorDescription();
