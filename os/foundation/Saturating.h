#pragma once
// Integer arithmetic that stops at the type's limits instead of wrapping: for times and counts that
// come from outside (a server's millisecond times, a pushed unread count), where a wrapped result
// reads as the opposite of the truth (a deadline long past shown as thousands of hours left).
//
//   os::saturatingSubtract(deadlineMillis, nowMillis)   // INT64_MIN - now stays INT64_MIN
//   os::saturatingAdd(count, n)                         // stops at LLONG_MAX
#include <concepts>
#include <limits>

namespace os {

// a + b, held at the nearest limit when the true sum lies outside T.
template <std::integral T>
constexpr T saturatingAdd(T a, T b) {
  T out;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  // Only two values of the same sign overflow: the sign of either says which way.
  if constexpr (std::numeric_limits<T>::is_signed) {
    return b < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
  } else {
    return std::numeric_limits<T>::max();
  }
}

// a - b, held at the nearest limit when the true difference lies outside T.
template <std::integral T>
constexpr T saturatingSubtract(T a, T b) {
  T out;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  if constexpr (std::numeric_limits<T>::is_signed) {
    return b > 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
  } else {
    return std::numeric_limits<T>::min();
  }
}

// a * b, held at the nearest limit when the true product lies outside T.
template <std::integral T>
constexpr T saturatingMultiply(T a, T b) {
  T out;
  if (!__builtin_mul_overflow(a, b, &out)) return out;
  if constexpr (std::numeric_limits<T>::is_signed) {
    return (a < 0) != (b < 0) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
  } else {
    return std::numeric_limits<T>::max();
  }
}

}  // namespace os
