/*
 * Text helpers for identifiers, MD5 digests, percent escapes, character checks and query pairs,
 * built on the os::text and digest functions. They share no changing state, and the digest
 * variants all go through dwk_md5String.
 */
#include "shell/Utils/Category/DWKStringCategory.h"

#include <cstring>

#include "os/foundation/Device.h"
#include "os/foundation/Text.h"
#include "os/security/Digest.h"

std::string dwk_UUIDString() { return os::makeUUIDString(); }

std::string dwk_trim(const std::string& text) { return os::text::trimWhitespaceAndNewlines(text); }

std::string dwk_md5String(const std::string& text) {
  // The bytes of the C string: up to the first zero byte.
  return os::security::md5Hex(std::string_view(text.c_str(), std::strlen(text.c_str())));
}

// Two digits stand for one byte, so skipping 8 digits and taking 16 gives bytes 4 to 11.
std::string dwk_md5_16_string(const std::string& text) { return dwk_md5String(text).substr(8, 16); }

std::string dwk_md5HexDigest(const std::string& text) { return dwk_md5String(text); }

std::string dwk_urlEncode(const std::string& text) {
  // Unreserved characters stay; everything else (the listed reserved ones included) is escaped.
  static const std::string allowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
  // "%" is not in the allowed set, so encoding twice escapes the escapes: "a b" gives "a%20b",
  // then "a%2520b".
  std::string out = os::text::percentEncodeAllExcept(text, allowed);
  return out.empty() ? text : out;
}

std::string dwk_urlDecode(const std::string& text) {
  auto out = os::text::percentDecode(text);
  return out && !out->empty() ? *out : text;
}

namespace {
// Stops at the first unit that fails. Empty text never enters the loop and passes, so callers that
// need at least one digit or letter must check for that themselves.
template <class Pred>
bool allUnits(const std::string& text, Pred pred) {
  for (char16_t c : os::text::toUTF16(text))
    if (!pred(c)) return false;
  return true;
}
}  // namespace

bool isAllNumber(const std::string& text) {
  return allUnits(text, [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

bool isAllLetter(const std::string& text) {
  return allUnits(text, [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); });
}

// "a=1&b&a=2=3" gives {a: "2=3"}: "b" has no "=", the second "a" replaces the first, and only the
// first "=" splits. Values are always stored as strings.
std::optional<os::Value> dwk_getParams(const std::string& text) {
  std::string source = dwk_trim(text);
  if (source.empty()) return std::nullopt;
  os::Value params = os::Value::object();
  for (auto& part : os::text::split(source, "&")) {
    auto eq = part.find('=');
    if (eq == std::string::npos) continue;
    params[dwk_trim(part.substr(0, eq))] = dwk_trim(part.substr(eq + 1));
  }
  if (params.empty()) return std::nullopt;
  return params;
}
