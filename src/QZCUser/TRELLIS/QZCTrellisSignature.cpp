/*
 * Turns a request's parameters into its sign. The entries are sorted by key with numericLess,
 * joined as key and value text between two copies of the secret, and digested with MD5. Nothing is
 * kept between calls, so the result depends on the arguments alone.
 */
#include "QZCUser/TRELLIS/QZCTrellisSignature.h"

#include <algorithm>
#include <vector>

#include "os/security/Digest.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Compares two runs of digits by their numeric value, however long.
int compareDigitRuns(const std::string& a, size_t& i, const std::string& b, size_t& j) {
  // Both indexes must stand on a digit; they are moved past their runs even when the runs are
  // equal, which lets numericLess go on from there.
  size_t ai = i, bj = j;
  while (ai < a.size() && isDigit(a[ai])) ++ai;
  while (bj < b.size() && isDigit(b[bj])) ++bj;
  std::string ra = a.substr(i, ai - i), rb = b.substr(j, bj - j);
  // A run of zeros finds no other digit, so min turns npos into the length and the run becomes
  // empty: "000" equals "0".
  ra.erase(0, std::min(ra.find_first_not_of('0'), ra.size()));
  rb.erase(0, std::min(rb.find_first_not_of('0'), rb.size()));
  i = ai;
  j = bj;
  // Without leading zeros the longer run is the larger number, so nothing is converted and nothing
  // can overflow: "9" is below "10" by length, "12" below "15" by text.
  if (ra.size() != rb.size()) return ra.size() < rb.size() ? -1 : 1;
  return ra.compare(rb) < 0 ? -1 : (ra.compare(rb) > 0 ? 1 : 0);
}

void appendValueText(std::string& text, const os::Value& v) {
  if (v.is_string()) text += v.get_ref<const std::string&>();
  else if (v.is_number() || v.is_boolean()) text += os::stringValue(v);
  else if (v.is_array() || v.is_object()) text += QZCTrellisSignature::toJSONString(v).value_or("");
  // absent values contribute their key only
}

}  // namespace

bool QZCTrellisSignature::numericLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      int c = compareDigitRuns(a, i, b, j);
      if (c != 0) return c < 0;
      continue;
    }
    // Compared as unsigned bytes, so that UTF-8 bytes above 127 sort after ASCII whether or not
    // char is signed.
    unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    if (ca != cb) return ca < cb;
    ++i;
    ++j;
  }
  // At least one text is used up here; the one with nothing left sorts first, as "a" before "ab".
  if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
  return a < b;  // equal by value ("a01" and "a1"): any fixed order
}

std::string QZCTrellisSignature::signedText(const os::Value& parameters, const std::string& appSecret) {
  // Each entry in place, ordered by its key: no key or value copied, none looked up again.
  std::vector<std::pair<const std::string*, const os::Value*>> entries;
  if (parameters.is_object()) {
    entries.reserve(parameters.size());
    for (auto it = parameters.begin(); it != parameters.end(); ++it) entries.emplace_back(&it.key(), &it.value());
  }
  // The entries point into the caller's parameters, which must stay unchanged until the text is
  // built.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return numericLess(*a.first, *b.first); });
  std::string text;
  text.reserve(2 * appSecret.size() + 32 * entries.size());
  text += appSecret;
  for (const auto& [key, value] : entries) {
    text += *key;
    appendValueText(text, *value);
  }
  text += appSecret;
  return text;
}

std::optional<std::string> QZCTrellisSignature::signatureWithParameters(const os::Value& parameters,
                                                                        const std::optional<std::string>&,
                                                                        const std::optional<std::string>& appSecret) {
  if (!appSecret || appSecret->empty()) return std::nullopt;
  return md5(signedText(parameters, *appSecret));
}

std::optional<std::string> QZCTrellisSignature::toJSONData(const os::Value& value) {
  if (!value.is_object() && !value.is_array()) return std::nullopt;
  return os::jsonText(value);
}

std::optional<std::string> QZCTrellisSignature::toJSONString(const os::Value& value) { return toJSONData(value); }

std::string QZCTrellisSignature::md5(const std::string& text) {
  return os::security::md5Hex(text, os::security::HexCase::Upper);
}
