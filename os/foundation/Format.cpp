/*
 * Expands a printf-like format into text from a list of typed arguments. formatv copies literal
 * text, parses each conversion into a Spec, picks an argument and passes both to a helper for that
 * kind of conversion. Arguments carry their own kind and are converted to what the conversion
 * needs, so a mismatch gives a converted value instead of the undefined behaviour of C varargs.
 * Plain integers and texts are appended directly; numbers with flags, width or precision, and all
 * floating-point ones, go through snprintf under POSIXNumbers.
 */
#include "os/foundation/Format.h"
#include "os/foundation/POSIXLocale.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

#include "os/foundation/Text.h"

namespace os {

long long FormatArg::signedValue() const {
  switch (kind_) {
    case Kind::Signed:
      return signed_;
    case Kind::Unsigned:
      return static_cast<long long>(unsigned_);
    case Kind::Double:
      if (std::isnan(double_)) return 0;
      // The bound is 2^63 as a double. Casting a double outside the range of long long is
      // undefined, so such values are clamped first, and NaN gives 0.
      if (double_ >= 9.2233720368547758e18) return LLONG_MAX;
      if (double_ <= -9.2233720368547758e18) return LLONG_MIN;
      return static_cast<long long>(double_);
    case Kind::Text:
      return longLongValue(std::string_view(text_));
    case Kind::Value:
      return longLongValue(value_);
    case Kind::Pointer:
      return static_cast<long long>(reinterpret_cast<std::uintptr_t>(pointer_));
    case Kind::Null:
      break;
  }
  return 0;
}

// Unsigned sources are returned directly, because values above LLONG_MAX must not pass through
// signedValue. Other kinds wrap: -1 becomes 18446744073709551615 and is cut to the conversion's
// width later.
unsigned long long FormatArg::unsignedValue() const {
  if (kind_ == Kind::Unsigned) return unsigned_;
  if (kind_ == Kind::Value && value_.is_number_unsigned()) return value_.get<unsigned long long>();
  return static_cast<unsigned long long>(signedValue());
}

double FormatArg::doubleValue() const {
  switch (kind_) {
    case Kind::Signed:
      return static_cast<double>(signed_);
    case Kind::Unsigned:
      return static_cast<double>(unsigned_);
    case Kind::Double:
      return double_;
    case Kind::Text:
      return os::doubleValue(std::string_view(text_));
    case Kind::Value:
      return os::doubleValue(value_);
    // Pointers and null read as 0.
    default:
      return 0;
  }
}

std::string FormatArg::text() const {
  switch (kind_) {
    case Kind::Null:
      return "(null)";
    case Kind::Signed:
      // A character argument prints as the character under "%@" and "%s", but as its number under
      // "%d": 65 gives "A" or "65".
      if (isChar_) return std::string(1, static_cast<char>(signed_));
      return std::to_string(signed_);
    case Kind::Unsigned:
      return std::to_string(unsigned_);
    case Kind::Double:
      return description(Value(double_));
    case Kind::Text:
      return text_;
    case Kind::Value:
      return description(value_);
    case Kind::Pointer: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%p", pointer_);
      return buf;
    }
  }
  return "";
}

// Gives the same result as text(), but spares a temporary copy for text arguments.
void FormatArg::appendText(std::string& out) const {
  if (kind_ == Kind::Text) {
    out += text_;
  } else {
    out += text();
  }
}

// Kinds other than integers count as 8 bytes, so a text "5000000000" printed with "%d" is not cut
// to 32 bits.
int FormatArg::byteWidth() const {
  return (kind_ == Kind::Signed || kind_ == Kind::Unsigned) ? bytes_ : 8;
}

namespace {

struct Spec {
  std::string flags;
  // -1 means not given, which differs from 0: "%.0f" asks for no decimals, "%f" for the default
  // six.
  int width = -1;
  int precision = -1;
  std::string length;
  char conversion = 0;
  bool leftAlign() const { return flags.find('-') != std::string::npos; }
};

// Writes the conversion back as a printf format. The length modifier comes from the caller, since
// it must match the C++ type actually passed: "%5hd" becomes "%5lld" for a long long.
std::string printfSpec(const Spec& s, const char* length, char conversion) {
  std::string out = "%" + s.flags;
  if (s.width >= 0) out += std::to_string(s.width);
  if (s.precision >= 0) out += "." + std::to_string(s.precision);
  out += length;
  out += conversion;
  return out;
}

template <class T>
std::string cPrintf(const std::string& spec, T value) {
  os::POSIXNumbers posix;  // request parameters and stored texts read the same under any locale
  char small[128];
  // snprintf returns the full length even when the text was cut, so a result of 128 bytes or more
  // is printed again into a buffer of exact size. The extra byte holds the terminator and is
  // removed by the resize.
  int n = std::snprintf(small, sizeof small, spec.c_str(), value);
  if (n < 0) return "";
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), spec.c_str(), value);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

// Bytes of the integer type a conversion reads.
int integerBytes(const Spec& s, const FormatArg& arg) {
  const std::string& l = s.length;
  if (l == "hh") return 1;
  if (l == "h") return 2;
  // Without a modifier the argument's own width counts, but at least 4 bytes as in C's promotion
  // to int. A long long of 5000000000 therefore prints whole under "%d".
  if (l.empty()) return std::max(4, arg.byteWidth());
  return 8;  // l ll q j z t
}

// A conversion with neither flags nor width nor precision: printf's text of a decimal (or octal, or
// lower-case hexadecimal) integer is exactly its plain digits, which need no printf.
bool isPlain(const Spec& s) { return s.flags.empty() && s.width < 0 && s.precision < 0; }

template <class T>
void appendDigits(std::string& out, T value, int base) {
  char digits[72];
  // 72 characters hold any 64-bit value in the bases used here (at most 22 octal digits), so `ec`
  // needs no check.
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, base);
  out.append(digits, end);
}

void appendSigned(std::string& out, const Spec& s, const FormatArg& arg) {
  long long v = arg.signedValue();
  // Narrowing comes before printing, because the value is then always printed as long long: 200
  // under "%hhd" becomes -56.
  switch (integerBytes(s, arg)) {
    case 1: v = static_cast<signed char>(v); break;
    case 2: v = static_cast<short>(v); break;
    case 4: v = static_cast<int>(v); break;
    default: break;
  }
  if (isPlain(s)) {
    appendDigits(out, v, 10);
    return;
  }
  out += cPrintf(printfSpec(s, "ll", s.conversion), v);
}

void appendUnsigned(std::string& out, const Spec& s, const FormatArg& arg) {
  unsigned long long v = arg.unsignedValue();
  // The cut removes sign extension: an int of -1 arrives as 64 one bits, and "%x" prints
  // "ffffffff" after the cut to 4 bytes.
  switch (integerBytes(s, arg)) {
    case 1: v = static_cast<unsigned char>(v); break;
    case 2: v = static_cast<unsigned short>(v); break;
    case 4: v = static_cast<unsigned int>(v); break;
    default: break;
  }
  // to_chars writes lower-case letters, so "X" has to take the printf path.
  if (isPlain(s) && s.conversion != 'X') {
    appendDigits(out, v, s.conversion == 'u' ? 10 : s.conversion == 'o' ? 8 : 16);
    return;
  }
  out += cPrintf(printfSpec(s, "ll", s.conversion), v);
}

// `length` is the text's size in the caller's unit (bytes, UTF-16 units or one character), so it
// can differ from text.size(). Padding is done with spaces, even when the "0" flag is set.
std::string pad(std::string text, std::size_t length, const Spec& s) {
  if (s.width < 0 || length >= static_cast<std::size_t>(s.width)) return text;
  std::string spaces(static_cast<std::size_t>(s.width) - length, ' ');
  return s.leftAlign() ? text + spaces : spaces + text;
}

// "%s": width and precision in bytes; the cut backs off to a character boundary.
std::string formatBytes(const Spec& s, std::string text) {
  if (s.precision >= 0 && text.size() > static_cast<std::size_t>(s.precision)) {
    // With "%.2s" and "aé" (3 bytes) the cut at 2 falls on the second byte of "é", so it moves
    // back to 1 and leaves "a".
    std::size_t cut = static_cast<std::size_t>(s.precision);
    while (cut > 0 && U8_IS_TRAIL(static_cast<uint8_t>(text[cut]))) --cut;
    text.resize(cut);
  }
  std::size_t n = text.size();
  return pad(std::move(text), n, s);
}

// "%@": width and precision in UTF-16 units; a cut never splits a surrogate pair.
std::string formatUnits(const Spec& s, const std::string& text) {
  if (s.precision < 0 && s.width < 0) return text;
  std::u16string units = text::toUTF16(text);
  if (s.precision >= 0 && units.size() > static_cast<std::size_t>(s.precision)) {
    std::size_t cut = static_cast<std::size_t>(s.precision);
    // If the last unit kept is the first half of a pair, it is dropped too: "%.2@" of "a" followed
    // by an emoji leaves just "a".
    if (cut > 0 && U16_IS_LEAD(units[cut - 1])) --cut;
    units.resize(cut);
  }
  return pad(text::fromUTF16(units), units.size(), s);
}

std::string codePointText(long long c) {
  // U8_APPEND_UNSAFE checks nothing, so values that are no valid code point become U+FFFD first.
  // What remains fits in 4 bytes.
  if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  char buf[4];
  int32_t n = 0;
  U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buf), n, static_cast<UChar32>(c));
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

std::string formatv(std::string_view fmt, const std::vector<FormatArg>& args) {
  // Stands in for arguments beyond the end of the list. It is static because argAt returns a
  // reference.
  static const FormatArg absent;
  std::string out;
  out.reserve(fmt.size() + 16 * args.size());
  std::size_t nextArg = 0;
  auto argAt = [&](std::size_t index) -> const FormatArg& { return index < args.size() ? args[index] : absent; };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };

  std::size_t i = 0;
  while (i < fmt.size()) {
    std::size_t percent = fmt.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(fmt.substr(i));
      break;
    }
    out.append(fmt.substr(i, percent - i));
    std::size_t p = percent + 1;
    Spec s;

    auto readNumber = [&]() {
      int n = 0;
      while (p < fmt.size() && isDigit(fmt[p])) {
        // Digits are still consumed once the number reaches 100000, but no longer added, which
        // keeps it from overflowing: "12345678" reads as 123456.
        if (n < 100000) n = n * 10 + (fmt[p] - '0');
        ++p;
      }
      return n;
    };

    // "%n$": explicit argument position.
    std::optional<std::size_t> position;
    {
      std::size_t q = p;
      while (q < fmt.size() && isDigit(fmt[q])) ++q;
      // Looks ahead with `q` and moves `p` only when "$" follows, so the 5 of "%5d" is left for
      // the width. "%2$@" selects index 1; refusing a leading zero keeps n - 1 from wrapping below
      // zero.
      if (q > p && q < fmt.size() && fmt[q] == '$' && fmt[p] != '0') {
        int n = readNumber();
        position = static_cast<std::size_t>(n - 1);
        ++p;
      }
    }
    while (p < fmt.size() && std::string_view("-+ #0'").find(fmt[p]) != std::string_view::npos) s.flags += fmt[p++];
    if (p < fmt.size() && fmt[p] == '*') {
      ++p;
      // A "*" takes the next sequential argument ahead of the value itself. A negative width means
      // left alignment, as in C: -5 acts like "-5" written in the format.
      long long w = argAt(nextArg++).signedValue();
      if (w < 0) {
        s.flags += '-';
        w = -w;
      }
      s.width = static_cast<int>(std::min<long long>(w, 100000));
    } else if (p < fmt.size() && isDigit(fmt[p])) {
      s.width = readNumber();
    }
    if (p < fmt.size() && fmt[p] == '.') {
      ++p;
      if (p < fmt.size() && fmt[p] == '*') {
        ++p;
        long long prec = argAt(nextArg++).signedValue();
        // A negative precision from an argument counts as not given.
        s.precision = prec < 0 ? -1 : static_cast<int>(std::min<long long>(prec, 100000));
      } else {
        // A "." without digits gives precision 0.
        s.precision = readNumber();
      }
    }
    // The two-letter modifiers must come first: otherwise "%hhd" would match "h" and take the
    // second "h" for the conversion.
    for (const char* modifier : {"hh", "ll", "h", "l", "q", "j", "z", "t", "L"}) {
      if (fmt.substr(p).starts_with(modifier)) {
        s.length = modifier;
        p += s.length.size();
        break;
      }
    }
    if (p >= fmt.size()) {  // unfinished conversion at the end: keep it as written
      out.append(fmt.substr(percent));
      break;
    }
    s.conversion = fmt[p++];
    // Set before the switch, so the `continue` below also resumes after this conversion.
    i = p;

    if (s.conversion == '%') {
      out += '%';
      continue;
    }
    // An explicit position does not advance the sequential counter: in "%2$@ %@" the second
    // conversion takes the first argument. The lambda must run at most once per conversion.
    auto takeArg = [&]() -> const FormatArg& { return argAt(position ? *position : nextArg++); };

    switch (s.conversion) {
      case 'd':
      case 'i':
        appendSigned(out, s, takeArg());
        break;
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        appendUnsigned(out, s, takeArg());
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        out += cPrintf(printfSpec(s, "", s.conversion), takeArg().doubleValue());
        break;
      case 'c':
        if (s.length == "l") {
          std::string c = codePointText(takeArg().signedValue());
          // The width counts the character as 1, however many bytes its UTF-8 form has.
          out += pad(c, 1, s);
        } else {
          out += cPrintf(printfSpec(s, "", 'c'), static_cast<int>(static_cast<unsigned char>(takeArg().signedValue())));
        }
        break;
      case 'C': {
        // Keeps the low 16 bits, one UTF-16 unit; half of a surrogate pair on its own prints as
        // U+FFFD.
        std::string c = codePointText(static_cast<char16_t>(takeArg().signedValue()));
        out += pad(c, 1, s);
        break;
      }
      case 's':
      case 'S':
        if (s.precision < 0 && s.width < 0) {
          takeArg().appendText(out);
        } else {
          out += formatBytes(s, takeArg().text());
        }
        break;
      case '@':
        if (s.precision < 0 && s.width < 0) {
          takeArg().appendText(out);  // the text as it is: no copy
        } else {
          out += formatUnits(s, takeArg().text());
        }
        break;
      case 'p': {
        const FormatArg& arg = takeArg();
        // Other kinds print their numeric value as an address.
        const void* ptr = arg.kind() == FormatArg::Kind::Pointer
                              ? arg.pointer()
                              : reinterpret_cast<const void*>(static_cast<std::uintptr_t>(arg.unsignedValue()));
        out += cPrintf(printfSpec(s, "", 'p'), ptr);
        break;
      }
      case 'n':
        // The argument is still consumed, so the conversions after it keep their places.
        takeArg();  // writes nothing back: the count has no place to go
        break;
      default:
        // An unknown conversion is copied as written and its value argument is not consumed,
        // though a "*" in it has already taken one.
        out.append(fmt.substr(percent, p - percent));
        break;
    }
  }
  return out;
}

}  // namespace os
