#pragma once
// The outcome of an operation that either gives a value or fails with an error: exactly one of the
// two. For completions that carry one outcome, in place of a pair of handlers or a (value, error)
// pair where both could be set or both absent.
//
//   service.fetchModel(code, [](os::Result<QZCCourierUpdateModel> result) {
//     if (!result) return show(result.error());
//     use(*result);
//   });
//
// A Result is a value: copy it, move it, hand it to another thread. Marked must-use: an ignored
// outcome is a compile error under -Werror.
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

#include "os/foundation/Error.h"

namespace os {

// Ends the process with "value() of a failed Result: <error>" on standard error.
[[noreturn]] void abortOnValueOfFailure(const Error& error);

template <class T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::decay_t<T>, ErrorRef>, "an error is the failure, not the value");

 public:
  // A success.
  Result(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  // A failure. A null error still counts as one, with the error "failed without an error".
  Result(ErrorRef error) : outcome_(std::in_place_index<1>, error ? std::move(error) : unknownError()) {}  // NOLINT
  // The same, named (where a value could also be taken for an error, as nullptr).
  static Result success(T value) { return Result(std::move(value)); }
  static Result failure(ErrorRef error) { return Result(std::move(error)); }

  bool ok() const { return outcome_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; only on success (calling them on a failure ends the process with a message).
  const T& value() const& { return std::get<0>(checked()); }
  T& value() & { return std::get<0>(checked()); }
  T&& value() && { return std::get<0>(std::move(checked())); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }
  // The value, or `fallback` on a failure.
  T valueOr(T fallback) const& { return ok() ? std::get<0>(outcome_) : std::move(fallback); }

  // The error on a failure; nullptr on a success.
  ErrorRef error() const { return ok() ? nullptr : std::get<1>(outcome_); }

 private:
  static ErrorRef unknownError() { return makeError("os.result", 0, "failed without an error"); }
  const std::variant<T, ErrorRef>& checked() const {
    if (!ok()) abortOnValueOfFailure(*std::get<1>(outcome_));
    return outcome_;
  }
  std::variant<T, ErrorRef>& checked() {
    if (!ok()) abortOnValueOfFailure(*std::get<1>(outcome_));
    return outcome_;
  }
  std::variant<T, ErrorRef> outcome_;
};

// An outcome with no value: success, or a failure with its error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;  // success
  Result(ErrorRef error)  // NOLINT: implicit on purpose
      : error_(error ? std::move(error) : makeError("os.result", 0, "failed without an error")) {}
  static Result success() { return Result(); }
  static Result failure(ErrorRef error) { return Result(std::move(error)); }

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  ErrorRef error() const { return error_; }

 private:
  ErrorRef error_;
};

}  // namespace os
