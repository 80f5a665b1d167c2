#pragma once
// printf-style formatting with the platform's "%@".
//
//   os::format("%@ has %d orders (%.1f%%)", name, count, ratio)
//
// Numeric conversions (d i u o x X c f F e E g G a A p with flags - + space # 0 ', width, precision,
// "*" for either, and the length modifiers hh h l ll q j z t L) give exactly what C's printf gives for
// a matching argument; "%n$" picks an argument by position.
//
// "%@" prints the description of an object: an os::Value (os::description), a text (std::string,
// std::string_view, const char*), anything with a description() member (os::Object, os::Error), a
// pointer or shared_ptr to one of those, or a std::optional of any of them. An absent object (nullptr,
// std::nullopt, a null Value, a null const char*) prints "(null)". A number prints as "%@" shows a
// number ("1", "1.5"). Width and precision of "%@" count UTF-16 units; those of "%s" count bytes, as C
// does (a cut never splits a UTF-8 character).
//
// Arguments are type-erased, so a mismatch never crashes:
// - a text, object or Value given to a numeric conversion is read as a number (os::longLongValue /
//   os::doubleValue of its text; absent is 0);
// - a number given to "%s" or "%@" prints as "%@" prints it;
// - a conversion without a length modifier ("%d", "%u", "%x") given an argument wider than int prints
//   the argument's full value instead of cutting it to int; a length modifier always cuts as C does;
// - a missing argument is absent; an unknown conversion is copied to the output as written.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "os/foundation/Value.h"

namespace os {

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T>
concept Describable = requires(const T& t) {
  { t.description() } -> std::convertible_to<std::string>;
};
template <class>
inline constexpr bool kUnsupported = false;
}  // namespace detail

// One argument of os::format, type-erased.
class FormatArg {
 public:
  enum class Kind { Null, Signed, Unsigned, Double, Text, Value, Pointer };

  FormatArg() = default;  // absent

  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, FormatArg>)
  FormatArg(const T& v) {  // NOLINT: implicit, so that {1, "a", name} builds an argument list
    using D = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<D, std::nullptr_t> || std::is_same_v<D, std::nullopt_t>) {
      // absent
    } else if constexpr (std::is_same_v<D, bool>) {
      setSigned(v ? 1 : 0, sizeof(int));
    } else if constexpr (std::is_same_v<D, char>) {
      setSigned(v, 1);
      isChar_ = true;
    } else if constexpr (std::is_enum_v<D>) {
      *this = FormatArg(static_cast<std::underlying_type_t<D>>(v));
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
      setSigned(static_cast<long long>(v), sizeof(D));
    } else if constexpr (std::is_integral_v<D>) {
      setUnsigned(static_cast<unsigned long long>(v), sizeof(D));
    } else if constexpr (std::is_floating_point_v<D>) {
      kind_ = Kind::Double;
      double_ = static_cast<double>(v);
    } else if constexpr (std::is_array_v<D>) {
      static_assert(std::is_same_v<std::remove_cv_t<std::remove_extent_t<D>>, char>, "os::format: unsupported array");
      setText(std::string_view(v));
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
      if (v) setText(std::string_view(v));
    } else if constexpr (std::is_same_v<D, Value>) {
      kind_ = Kind::Value;
      value_ = v;
    } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
      setText(v);
    } else if constexpr (detail::IsOptional<D>::value || detail::IsSharedPtr<D>::value) {
      if (v) *this = FormatArg(*v);
    } else if constexpr (std::is_pointer_v<D> && detail::Describable<std::remove_pointer_t<D>>) {
      if (v) *this = FormatArg(*v);
    } else if constexpr (std::is_pointer_v<D>) {
      kind_ = Kind::Pointer;
      pointer_ = static_cast<const void*>(v);
    } else if constexpr (detail::Describable<D>) {
      setText(v.description());
    } else {
      static_assert(detail::kUnsupported<D>, "os::format: argument type has no printed form");
    }
  }

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null || (kind_ == Kind::Value && value_.is_null()); }

  // Readings used by the conversions (see the rules at the top of this file).
  long long signedValue() const;
  unsigned long long unsignedValue() const;
  double doubleValue() const;
  std::string text() const;   // as "%@" prints it
  void appendText(std::string& out) const;  // text() appended to `out`, without a copy of a text
  int byteWidth() const;      // size of the original integer type; 8 for anything else
  const void* pointer() const { return pointer_; }

 private:
  void setSigned(long long v, std::size_t bytes) {
    kind_ = Kind::Signed;
    signed_ = v;
    bytes_ = static_cast<int>(bytes);
  }
  void setUnsigned(unsigned long long v, std::size_t bytes) {
    kind_ = Kind::Unsigned;
    unsigned_ = v;
    bytes_ = static_cast<int>(bytes);
  }
  void setText(std::string_view s) {
    kind_ = Kind::Text;
    text_ = std::string(s);
  }

  Kind kind_ = Kind::Null;
  long long signed_ = 0;
  unsigned long long unsigned_ = 0;
  double double_ = 0;
  int bytes_ = 8;
  bool isChar_ = false;
  std::string text_;
  Value value_;
  const void* pointer_ = nullptr;
};

// Formats with an explicit argument list.
std::string formatv(std::string_view fmt, const std::vector<FormatArg>& args);

template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
  return formatv(fmt, std::vector<FormatArg>{FormatArg(args)...});
}

}  // namespace os
