#include "QZCUser/Utils/QZCLogMask.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace QZCLogMask {

namespace {

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Letters, digits, "_" and "-": what a key is made of.
bool keyChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }

bool hexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Whether the text at `at` starts with `what`, letters' case aside.
bool startsAt(std::string_view text, std::size_t at, std::string_view what) {
  if (at + what.size() > text.size()) return false;
  for (std::size_t i = 0; i < what.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != std::tolower(static_cast<unsigned char>(what[i]))) {
      return false;
    }
  }
  return true;
}

std::size_t skipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  return at;
}

// "%XX" as written once URL-encoded or more ("%3D", "%253D", "%25253D"): its length, 0 when none.
std::size_t encodedAt(std::string_view text, std::size_t at, std::string_view hex) {
  if (at >= text.size() || text[at] != '%') return 0;
  std::size_t i = at + 1;
  while (startsAt(text, i, "25") && !startsAt(text, i, hex)) i += 2;
  return startsAt(text, i, hex) ? i + hex.size() - at : 0;
}

// A quote HTML escapes: &quot; &#34; &#x22; &apos; &#39; &#x27;. Its length, 0 when none.
std::size_t htmlQuoteAt(std::string_view text, std::size_t at) {
  for (std::string_view entity : {"&quot;", "&#34;", "&#x22;", "&apos;", "&#39;", "&#x27;"}) {
    if (startsAt(text, at, entity)) return entity.size();
  }
  return 0;
}

// A quote after a key or before a value, as written: ", ', the same escaped once or more (\"), as a
// JSON escape (\u0022, \\u0022), URL-encoded once or more (%22, %2522) or HTML-escaped (&quot;). Its
// length, 0 when none stands at `at`.
std::size_t quoteAt(std::string_view text, std::size_t at) {
  std::size_t i = at;
  while (i < text.size() && text[i] == '\\') ++i;
  if (i < text.size() && (text[i] == '"' || text[i] == '\'')) return i + 1 - at;
  if (i > at && (startsAt(text, i, "u0022") || startsAt(text, i, "u0027"))) return i + 5 - at;
  if (i != at) return 0;
  if (std::size_t n = encodedAt(text, at, "22")) return n;
  if (std::size_t n = encodedAt(text, at, "27")) return n;
  return htmlQuoteAt(text, at);
}

// ":" or "=", plain, URL-encoded once or more, "=" as a JSON escape (\u003d, \\u003d) or HTML-escaped
// (&#61;, &#x3d;): its length, 0 when none.
std::size_t separatorAt(std::string_view text, std::size_t at) {
  if (at < text.size() && (text[at] == ':' || text[at] == '=')) return 1;
  if (std::size_t n = encodedAt(text, at, "3A")) return n;
  if (std::size_t n = encodedAt(text, at, "3D")) return n;
  std::size_t i = at;
  while (i < text.size() && text[i] == '\\') ++i;
  if (i > at && startsAt(text, i, "u003d")) return i + 5 - at;
  for (std::string_view entity : {"&#61;", "&#x3d;"}) {
    if (startsAt(text, at, entity)) return entity.size();
  }
  return 0;
}

// Where a value written without quotes ends: at a blank or a delimiter of JSON, queries or lists,
// plain or URL-encoded once or more.
std::size_t bareValueEnd(std::string_view text, std::size_t at) {
  static constexpr std::string_view stops = " \t\r\n&,;\"'\\}])<>";
  static constexpr std::array<std::string_view, 6> encodedStops = {"26", "2C", "3B", "22", "27", "7D"};
  std::size_t i = at;
  while (i < text.size()) {
    if (stops.find(text[i]) != std::string_view::npos) break;
    if (text[i] == '%' && std::any_of(encodedStops.begin(), encodedStops.end(),
                                      [&](std::string_view s) { return encodedAt(text, i, s) > 0; })) {
      break;
    }
    ++i;
  }
  return i;
}

// Where a quoted value that starts with the quote `quote` ends: at the same quote again (one that is
// not escaped further than the opening one). A quote written with n backslashes before it closes the
// value only when the run of backslashes before its mark is as long modulo 2n + 2, so a quote escaped
// inside the value ("a\"b", {\"sign\":\"a\\\"b\"}) does not end it early and let its rest through.
std::size_t quotedValueEnd(std::string_view text, std::size_t at, std::string_view quote) {
  std::size_t n = 0;
  while (n < quote.size() && quote[n] == '\\') ++n;
  const char mark = quote.size() == n + 1 ? quote[n] : 0;  // " or ' after the backslashes, else another form
  for (std::size_t i = at; i < text.size(); ++i) {
    if (mark != 0) {
      if (text[i] == '\n' || text[i] == '\r') return i;  // a line ends it
      if (text[i] != mark) continue;
      std::size_t run = 0;
      while (run < i - at && text[i - 1 - run] == '\\') ++run;
      if (run % (2 * n + 2) == n) return i - n;
    } else if (text.compare(i, quote.size(), quote) == 0) {
      return i;
    }
  }
  return text.size();
}

// Where a string inside an object or array value ends that opens with `quote` (as quoteAt finds it)
// at `at`: just after its closing quote, or at the end of its line or of the text. A quote written
// with n backslashes before it (\" inside text escaped once, n = 1) closes the string only when the
// run of backslashes before it is as long modulo 2n + 2 (\\\" is a quote inside the string).
std::size_t nestedStringEnd(std::string_view text, std::size_t at, std::string_view quote) {
  std::size_t n = 0;
  while (n < quote.size() && quote[n] == '\\') ++n;
  const char mark = quote.size() == n + 1 ? quote[n] : 0;  // " or ' after the backslashes, else another form
  for (std::size_t i = at + quote.size(); i < text.size(); ++i) {
    if (mark != 0) {
      if (text[i] == '\n' || text[i] == '\r') return i;
      if (text[i] != mark) continue;
      std::size_t run = 0;
      while (run < i - at && text[i - 1 - run] == '\\') ++run;
      if (run % (2 * n + 2) == n) return i + 1;
    } else if (text.compare(i, quote.size(), quote) == 0 && (n == 0 || text[i - 1] != '\\')) {
      return i + quote.size();
    }
  }
  return text.size();
}

// "{" or "[", plain or URL-encoded once or more: its length, 0 when none. `close` is set to its
// closing bracket's hex code.
std::size_t openBracketAt(std::string_view text, std::size_t at, std::string_view* close = nullptr) {
  if (at < text.size() && (text[at] == '{' || text[at] == '[')) {
    if (close) *close = text[at] == '{' ? "7D" : "5D";
    return 1;
  }
  for (auto [open, shut] : {std::pair<std::string_view, std::string_view>{"7B", "7D"}, {"5B", "5D"}}) {
    if (std::size_t n = encodedAt(text, at, open)) {
      if (close) *close = shut;
      return n;
    }
  }
  return 0;
}

// "}" or "]", plain or URL-encoded once or more: its length, 0 when none.
std::size_t closeBracketAt(std::string_view text, std::size_t at) {
  if (at < text.size() && (text[at] == '}' || text[at] == ']')) return 1;
  if (std::size_t n = encodedAt(text, at, "7D")) return n;
  return encodedAt(text, at, "5D");
}

// Where an object or array value that opens at `at` ends: just after the bracket that closes it,
// brackets inside it and strings (with any brackets and escaped quotes in them) passed over; the end
// of the text when nothing closes it.
std::size_t bracketedValueEnd(std::string_view text, std::size_t at) {
  std::size_t depth = 0;
  std::size_t i = at;
  while (i < text.size()) {
    if (std::size_t n = openBracketAt(text, i)) {
      ++depth;
      i += n;
    } else if (std::size_t n = closeBracketAt(text, i)) {
      i += n;
      if (--depth == 0) return i;
    } else if (std::size_t q = quoteAt(text, i)) {
      i = nestedStringEnd(text, i, text.substr(i, q));
    } else {
      ++i;
    }
  }
  return text.size();
}

// The value after a masked key that ends at `keyEnd`: [start, end) to mask, absent when the key is
// not followed by a separator and a value.
std::optional<std::pair<std::size_t, std::size_t>> valueAfter(std::string_view text, std::size_t keyEnd,
                                                               bool header) {
  std::size_t at = keyEnd + quoteAt(text, keyEnd);
  at = skipBlanks(text, at);
  std::size_t separator = separatorAt(text, at);
  if (separator == 0) return std::nullopt;
  bool colon = text[at] == ':';
  at = skipBlanks(text, at + separator);
  if (at >= text.size()) return std::nullopt;
  // A header's value is the rest of its line.
  if (header && colon) {
    std::size_t end = text.find_first_of("\r\n", at);
    return std::make_pair(at, end == std::string_view::npos ? text.size() : end);
  }
  // An object or an array is masked whole, whatever it holds.
  if (openBracketAt(text, at) > 0) return std::make_pair(at, bracketedValueEnd(text, at));
  if (std::size_t q = quoteAt(text, at); q > 0) {
    std::string_view quote = text.substr(at, q);
    std::size_t start = at + q;
    return std::make_pair(start, quotedValueEnd(text, start, quote));
  }
  // "Bearer X", "Basic X": the scheme and its credential.
  for (std::string_view scheme : {"bearer ", "basic "}) {
    if (startsAt(text, at, scheme)) return std::make_pair(at, bareValueEnd(text, skipBlanks(text, at + scheme.size())));
  }
  std::size_t end = bareValueEnd(text, at);
  if (end == at) return std::nullopt;
  return std::make_pair(at, end);
}

bool isHeaderKey(std::string_view lower) { return lower == "authorization" || lower == "x-amz-security-token"; }

// Whether the key at `start` begins a line: only blanks stand before it on its line.
bool startsLine(std::string_view text, std::size_t start) {
  std::size_t i = start;
  while (i > 0 && (text[i - 1] == ' ' || text[i - 1] == '\t')) --i;
  return i == 0 || text[i - 1] == '\n' || text[i - 1] == '\r';
}

// An element's value, plain or HTML-escaped: the key opened by "<" or "&lt;" and closed by ">" or "&gt;"
// right after it, the value running to the next "<" or "&lt;". [start, end) to mask.
std::optional<std::pair<std::size_t, std::size_t>> elementValue(std::string_view text, std::size_t keyStart,
                                                                 std::size_t keyEnd) {
  bool escaped = keyStart >= 4 && startsAt(text, keyStart - 4, "&lt;");
  if (!escaped && !(keyStart >= 1 && text[keyStart - 1] == '<')) return std::nullopt;
  std::string_view close = escaped ? "&gt;" : ">";
  if (!startsAt(text, keyEnd, close)) return std::nullopt;
  std::size_t start = keyEnd + close.size();
  std::size_t end = text.find(escaped ? "&lt;" : "<", start);
  if (end == std::string_view::npos) end = text.find_first_of("\r\n", start);
  if (end == std::string_view::npos) end = text.size();
  return std::make_pair(start, end);
}

}  // namespace

bool isMaskedKey(std::string_view key) {
  if (key.empty()) return false;
  // Header spellings name the same keys: "X-Session-Code" is "session_code".
  std::string k = lowered(key);
  std::replace(k.begin(), k.end(), '-', '_');
  if (k.size() > 2 && k.compare(0, 2, "x_") == 0) k.erase(0, 2);
  // Secrets; a key of two words also in camel case ("smsCode" reads "smscode" here).
  static constexpr std::array<std::string_view, 28> exact = {
      "sign",          "signature",     "session_code",  "sessioncode",  "session_id", "sessionid",
      "password",      "passwd",        "pwd",           "sms_code",     "smscode",    "codes",
      "check_code",    "checkcode",     "security_code", "securitycode", "auth_code",  "authcode",
      "verify_code",   "verifycode",    "access_key_id", "accesskeyid",  "authorization", "auth_info",
      "authinfo",
      // The courier's personal data: his name and his money.
      "name",          "real_name",     "realname"};
  static constexpr std::array<std::string_view, 12> personal = {
      "courier_name",   "user_name",       "username",    "nick_name",   "nickname",    "total_deposit",
      "deposit_pb_coin", "total_income",   "day_income",  "freeze_income", "available_withdraw_desc",
      "identity_card"};
  if (std::find(exact.begin(), exact.end(), k) != exact.end()) return true;
  if (std::find(personal.begin(), personal.end(), k) != personal.end()) return true;
  if (endsWith(k, "token") || k.find("secret") != std::string::npos) return true;
  return k.find("balance") != std::string::npos;
}

std::string maskedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;  // text before this is in `out`
  std::size_t i = 0;
  while (i < text.size()) {
    if (!keyChar(text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && keyChar(text[i])) ++i;
    std::string_view key = text.substr(start, i - start);
    // A key right after a URL-encoded delimiter ("%26session_code", "%2526session_code") begins after
    // its hex digits; one right after a JSON escape ("\u0022sign") after the escape's.
    if (start > 0 && text[start - 1] == '%' && !isMaskedKey(key)) {
      while (key.size() > 2 && key.substr(0, 2) == "25") key.remove_prefix(2);
      if (key.size() > 2 && hexDigit(key[0]) && hexDigit(key[1])) key.remove_prefix(2);
    }
    if (start > 0 && text[start - 1] == '\\' && key.size() > 5 && startsAt(key, 0, "u00") && hexDigit(key[3]) &&
        hexDigit(key[4]) && !isMaskedKey(key)) {
      key.remove_prefix(5);
    }
    if (!isMaskedKey(key)) continue;
    const std::size_t keyStart = static_cast<std::size_t>(key.data() - text.data());
    auto value = elementValue(text, keyStart, i);
    // A header line's value is the rest of the line: a known header, or a key spelt as headers are
    // ("X-Session-Code") at the start of its line.
    const bool header = isHeaderKey(lowered(key)) || (startsLine(text, keyStart) && key.find('-') != std::string_view::npos);
    if (!value) value = valueAfter(text, i, header);
    if (!value || value->second <= value->first) continue;
    out.append(text.substr(copied, value->first - copied));
    out.append(kMasked);
    copied = value->second;
    i = value->second;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace QZCLogMask
