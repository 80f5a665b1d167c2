/*
 * Builds error objects, turns them into text and ends the process when a failed Result is asked
 * for its value. The printing hook is shared by the whole process and guarded by a mutex;
 * streaming an error and the abort message both go through description(), so an installed hook
 * shapes them too.
 */
#include "os/foundation/Error.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <ostream>

#include "os/foundation/Result.h"

namespace os {

namespace {
std::mutex& errorHookMutex() {
  static std::mutex m;
  return m;
}
Error::DescriptionHook& hook() {
  static Error::DescriptionHook h;
  return h;
}
}  // namespace

// User information that is not an object is replaced by an empty one, so the key lookup below can
// rely on an object.
Error::Error(std::string domain, long long code, Value userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(userInfo.is_object() ? std::move(userInfo) : Value::object()) {}

std::optional<std::string> Error::localizedDescription() const {
  auto it = userInfo_.find(kLocalizedDescriptionKey);
  if (it == userInfo_.end() || it->is_null()) return std::nullopt;
  return it->is_string() ? it->get<std::string>() : stringValue(*it);
}

std::string Error::description() const {
  DescriptionHook h;
  {
    std::lock_guard<std::mutex> lock(errorHookMutex());
    // The hook is copied under the lock and called after it is released, so a hook that calls
    // setDescriptionHook does not deadlock.
    h = hook();
  }
  if (h) return h(*this);
  auto text = localizedDescription();
  return "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" +
         text.value_or("The operation couldn't be completed.") + "\" UserInfo=" + os::description(userInfo_);
}

void Error::setDescriptionHook(DescriptionHook h) {
  std::lock_guard<std::mutex> lock(errorHookMutex());
  hook() = std::move(h);
}

std::ostream& operator<<(std::ostream& os, const Error& e) { return os << e.description(); }

}  // namespace os

namespace os {

void abortOnValueOfFailure(const Error& error) {
  std::fprintf(stderr, "value() of a failed Result: %s\n", error.description().c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace os
