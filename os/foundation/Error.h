#pragma once
// Error objects: domain, code and user information holding a localized description.
// Threads: errors are immutable and shared freely; the description hook runs on whichever thread
// prints an error, so it must be thread-safe.
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/Value.h"

namespace os {

// The user-information key of the human-readable description.
inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";

class Error {
 public:
  Error(std::string domain, long long code, Value userInfo = Value::object());

  const std::string& domain() const { return domain_; }
  long long code() const { return code_; }
  const Value& userInfo() const { return userInfo_; }
  // The description entry of the user information, absent when there is none.
  std::optional<std::string> localizedDescription() const;

  // Values attached to the error object itself (not part of user information); copied with it.
  const Value& attached() const { return attached_; }
  void setAttached(const std::string& key, Value v) { attached_[key] = std::move(v); }

  // Printed form: the platform's line unless the app installed its own printer for every error.
  std::string description() const;
  using DescriptionHook = std::function<std::string(const Error&)>;
  static void setDescriptionHook(DescriptionHook hook);  // empty restores the platform form

  bool operator==(const Error& o) const {
    return domain_ == o.domain_ && code_ == o.code_ && userInfo_ == o.userInfo_ && attached_ == o.attached_;
  }

 private:
  std::string domain_;
  long long code_;
  Value userInfo_;
  Value attached_ = Value::object();
};

using ErrorRef = std::shared_ptr<const Error>;

inline ErrorRef makeError(std::string domain, long long code, Value userInfo = Value::object()) {
  return std::make_shared<const Error>(std::move(domain), code, std::move(userInfo));
}
inline ErrorRef makeError(std::string domain, long long code, const std::string& message) {
  Value info = Value::object();
  info[kLocalizedDescriptionKey] = message;
  return std::make_shared<const Error>(std::move(domain), code, std::move(info));
}

inline ErrorRef makeError(std::string domain, long long code, const char* message) {
  return makeError(std::move(domain), code, std::string(message ? message : ""));
}

std::ostream& operator<<(std::ostream& os, const Error& e);

}  // namespace os
