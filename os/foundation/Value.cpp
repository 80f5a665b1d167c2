/*
 * Reads loosely typed JSON values as integers, doubles, booleans and texts, parses and writes JSON
 * text, and prints values in the property-list style. The numeric and boolean readers do not
 * report failure: a value with no such reading gives 0 or false, and integers out of range are
 * clamped. Each reader of a Value picks by its stored type and hands texts to the overload that
 * scans characters. Printing is a recursion between nestedDescription and platformDescription, in
 * which a hook may take over any dictionary or array. The two hooks are the shared state that
 * changes, guarded by one mutex.
 */
#include "os/foundation/Value.h"
#include "os/foundation/POSIXLocale.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <mutex>

namespace os {

namespace {

std::mutex& descriptionHookMutex() {
  static std::mutex m;
  return m;
}
// Both hook slots are created on first use and handed out by reference, so a caller must hold
// descriptionHookMutex for as long as it reads or assigns one.
DescriptionHook& dictionaryHook() {
  static DescriptionHook h;
  return h;
}
DescriptionHook& arrayHook() {
  static DescriptionHook h;
  return h;
}

// Casting a NaN or an out-of-range double to an integer is undefined, so those cases are settled
// before the cast. The upper constant rounds to 2^63 as a double, one past LLONG_MAX, which is why
// the test is >= and not >.
long long clampDouble(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return LLONG_MAX;
  if (d <= -9223372036854775808.0) return LLONG_MIN;
  return static_cast<long long>(d);
}

int clampInt(long long v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string shortestDouble(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  // Covers negative zero too, which to_chars would write as "-0".
  if (d == 0) return "0";
  char buf[64];
  // Gives the shortest digits that read back as the same double, in fixed or scientific form,
  // whichever is shorter: 3.0 is "3", 100000.0 is "1e+05". No terminating NUL is written, so the
  // string is cut at res.ptr.
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, res.ptr);
}

// Texts print bare when they are a plain word, quoted otherwise, as the platform's property-list
// description does.
std::string quotedIfNeeded(const std::string& s) {
  bool plain = !s.empty();
  // The unsigned type matters: isalnum is undefined for negative values, which a plain char may
  // hold for bytes of 0x80 and up.
  for (unsigned char c : s) {
    if (!(std::isalnum(c) || c == '_' || c == '.' || c == '$' || c == '/' || c >= 0x80)) {
      plain = false;
      break;
    }
  }
  if (plain) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  out += '"';
  return out;
}

std::string platformDescription(const Value& v, int indent);

std::string nestedDescription(const Value& v, int indent) {
  if (v.is_string()) return quotedIfNeeded(v.get<std::string>());
  if (v.is_object() || v.is_array()) {
    DescriptionHook hook;
    {
      std::lock_guard<std::mutex> lock(descriptionHookMutex());
      // The hook is copied under the lock and called after its release, so it may itself describe
      // other values or set hooks without deadlock. It must not pass the same container back to
      // description, which would call it again without end.
      hook = v.is_object() ? dictionaryHook() : arrayHook();
    }
    if (hook) return hook(v);
    return platformDescription(v, indent);
  }
  return description(v);
}

// Only the closing bracket gets the outer padding, since the opening one follows "key = " on its
// line. For {"a":[1,"b c"]} the member line starts with 4 spaces, the elements 1 and "b c" with 8,
// and the closing ")" with 4. Dictionary entries each end in ";", while array elements have ","
// between them and none after the last.
std::string platformDescription(const Value& v, int indent) {
  std::string pad(indent * 4, ' ');
  std::string inner((indent + 1) * 4, ' ');
  std::string out;
  if (v.is_object()) {
    out = "{\n";
    for (auto it = v.begin(); it != v.end(); ++it) {
      out += inner + quotedIfNeeded(it.key()) + " = " + nestedDescription(it.value(), indent + 1) + ";\n";
    }
    out += pad + "}";
  } else {
    out = "(\n";
    size_t i = 0;
    for (const auto& e : v) {
      out += inner + nestedDescription(e, indent + 1);
      out += (++i < v.size()) ? ",\n" : "\n";
    }
    out += pad + ")";
  }
  return out;
}

}  // namespace

// Reads optional blanks, one sign and then digits up to the first other character: " -12abc" gives
// -12, "3.9" gives 3, "abc" gives 0.
long long longLongValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  unsigned long long acc = 0;
  bool overflow = false;
  const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    unsigned d = static_cast<unsigned>(text[i] - '0');
    if (overflow) continue;
    // Tests before multiplying, so acc never wraps. With the positive limit and acc at
    // 922337203685477580, a digit 7 still fits, but 8 makes the right side 922337203685477579 and
    // counts as overflow.
    if (acc > (limit - d) / 10) {
      overflow = true;
      continue;
    }
    acc = acc * 10 + d;
  }
  if (overflow) return negative ? LLONG_MIN : LLONG_MAX;
  // The magnitude 2^63 does not fit a long long, so LLONG_MIN is returned directly instead of
  // being cast and negated.
  if (negative) return acc == 9223372036854775808ULL ? LLONG_MIN : -static_cast<long long>(acc);
  return static_cast<long long>(acc);
}

int intValue(std::string_view text) { return clampInt(longLongValue(text)); }

long long longLongValue(const Value& v) {
  switch (v.type()) {
    case Value::value_t::number_integer:
      return v.get<long long>();
    // The JSON parser stores non-negative integers as unsigned, so ordinary numbers such as 5
    // arrive here; those above LLONG_MAX are clamped rather than wrapped to negative.
    case Value::value_t::number_unsigned: {
      auto u = v.get<unsigned long long>();
      return u > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(u);
    }
    case Value::value_t::number_float:
      return clampDouble(v.get<double>());
    case Value::value_t::boolean:
      return v.get<bool>() ? 1 : 0;
    case Value::value_t::string:
      return longLongValue(std::string_view(v.get_ref<const std::string&>()));
    default:
      return 0;
  }
}

int intValue(const Value& v) { return clampInt(longLongValue(v)); }

// The sign is taken off by hand because from_chars accepts no leading "+". The scan only bounds
// the candidate; from_chars then uses the longest valid start of it, so "1.2.3" gives 1.2 and "1e"
// gives 1.
double doubleValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Only decimal forms count (no hexadecimal, no inf/nan words).
  size_t start = i;
  while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.' || text[i] == 'e' ||
                             text[i] == 'E' || ((text[i] == '+' || text[i] == '-') && i > start &&
                                                (text[i - 1] == 'e' || text[i - 1] == 'E')))) {
    ++i;
  }
  double d = 0;
  auto res = std::from_chars(text.data() + start, text.data() + i, d, std::chars_format::general);
  if (res.ec != std::errc()) {
    if (res.ec == std::errc::result_out_of_range && res.ptr != text.data() + start) {
      // Overflow or underflow: the platform gives the infinite or zero value.
      os::POSIXNumbers posix;  // "." is the decimal sign whatever the process's locale
      d = std::strtod(std::string(text.substr(start, i - start)).c_str(), nullptr);
    } else {
      return 0;
    }
  }
  return negative ? -d : d;
}

double doubleValue(const Value& v) {
  switch (v.type()) {
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
      return v.get<double>();
    case Value::value_t::boolean:
      return v.get<bool>() ? 1.0 : 0.0;
    case Value::value_t::string:
      return doubleValue(std::string_view(v.get_ref<const std::string&>()));
    default:
      return 0;
  }
}

// After blanks, a sign and leading zeros, one character decides: "007", "Yes" and "true" are true,
// while "0", "no" and "0.5" (which stops at the point) are false.
bool boolValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  if (i >= text.size()) return false;
  char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

bool boolValue(const Value& v) {
  switch (v.type()) {
    case Value::value_t::boolean:
      return v.get<bool>();
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
      // An unsigned value above LLONG_MAX turns negative here but never zero, so the answer holds.
      return v.get<long long>() != 0;
    case Value::value_t::number_float:
      return v.get<double>() != 0.0;
    case Value::value_t::string:
      return boolValue(std::string_view(v.get_ref<const std::string&>()));
    default:
      return false;
  }
}

std::string stringValue(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      return "";
    case Value::value_t::string:
      return v.get<std::string>();
    case Value::value_t::boolean:
      return v.get<bool>() ? "1" : "0";
    case Value::value_t::number_integer:
      return std::to_string(v.get<long long>());
    case Value::value_t::number_unsigned:
      return std::to_string(v.get<unsigned long long>());
    case Value::value_t::number_float:
      return shortestDouble(v.get<double>());
    default:
      return description(v);
  }
}

std::string jsonText(const Value& v) {
  if (v.is_discarded()) return "null";
  // Ill-formed UTF-8 in a text is written as U+FFFD; the default handler would throw.
  return v.dump(-1, ' ', false, Value::error_handler_t::replace);
}

namespace {
// Values are copied and destroyed recursively, so absurdly deep input from outside (a server reply, a
// pushed message) could exhaust the stack. Nothing real nests anywhere near this deep.
constexpr int kMaxJSONDepth = 512;

// A flat scan with no recursion of its own. Brackets inside quoted texts do not count, and the
// character after a backslash is skipped so that an escaped quote does not end the text. Depth 512
// passes and 513 is refused; mismatched brackets are left to the parser.
bool nestedTooDeep(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') {
      if (++depth > kMaxJSONDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}
}  // namespace

// Failure and the valid text "null" both return a null value, so only `ok` tells them apart.
Value parseJSON(std::string_view text, bool* ok) {
  if (nestedTooDeep(text)) {
    if (ok) *ok = false;
    return Value();
  }
  Value v = Value::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) {
    if (ok) *ok = false;
    return Value();
  }
  if (ok) *ok = true;
  return v;
}

namespace {
// Reads a text for its first error only, keeping no value.
struct ErrorOnlySax : nlohmann::json_sax<Value> {
  std::string error;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // Returning false stops the parser at this first error; the other callbacks return true to keep
  // it going.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }
};
}  // namespace

// An empty result means the text parses. The depth check comes first here too, so that this agrees
// with parseJSON on which texts are refused.
std::string parseJSONError(std::string_view text) {
  if (nestedTooDeep(text)) return "nested too deeply";
  ErrorOnlySax sax;
  Value::sax_parse(text.begin(), text.end(), &sax);
  return sax.error;
}

// A text on its own prints as it is, while inside a container it is quoted if needed. Null prints
// as "(null)" here but is empty in stringValue.
std::string description(const Value& v) {
  if (v.is_object() || v.is_array()) return nestedDescription(v, 0);
  if (v.is_null() || v.is_discarded()) return "(null)";
  return stringValue(v);
}

// An empty hook brings back the built-in form. A description already under way may still call the
// hook it copied earlier.
void setDictionaryDescriptionHook(DescriptionHook hook) {
  std::lock_guard<std::mutex> lock(descriptionHookMutex());
  dictionaryHook() = std::move(hook);
}

void setArrayDescriptionHook(DescriptionHook hook) {
  std::lock_guard<std::mutex> lock(descriptionHookMutex());
  arrayHook() = std::move(hook);
}

// The result refers into `dict`, or to one shared null when the key is missing or `dict` is no
// dictionary. It must not outlive `dict`, so do not keep it from a temporary.
const Value& valueForKey(const Value& dict, const std::string& key) {
  static const Value absent;
  if (!dict.is_object()) return absent;
  auto it = dict.find(key);
  return it == dict.end() ? absent : *it;
}

// Numbers and booleans count as texts too (true gives "1"); null, arrays and dictionaries are
// absent.
std::optional<std::string> optionalString(const Value& dict, const std::string& key) {
  const Value& v = valueForKey(dict, key);
  if (v.is_string() || v.is_number() || v.is_boolean()) return stringValue(v);
  return std::nullopt;
}

}  // namespace os
