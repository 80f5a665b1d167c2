/*
 * Decides whether a request's parameters are well formed and recent, works out the sign they ought
 * to carry, and builds the JSON replies. The functions keep no state between calls: the clock, the
 * date reader and the secret come in as arguments. A check answers with a Refusal, which
 * errorEnvelope() turns into a reply, or with nothing when the request passes. The text to sign
 * depends on naturalLess(), which compares keys rewritten by naturalKey(), so a change to that
 * ordering can change the signs.
 */
#include "tools/sandbox/GatewayRules.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "os/security/Digest.h"
#include "os/security/Encoding.h"
#include "os/foundation/Text.h"

namespace gateway {

namespace {

// Every run of digits widened with leading zeros to a fixed width, so that plain byte order compares
// the runs by value and everything else character by character.
std::string naturalKey(const std::string& s) {
  // Digits gather in `run` until another character or the end of the text flushes them. Padded to
  // 40 places, "a9" becomes "a", 39 zeros and "9", which sorts before "a", 38 zeros and "10".
  // Longer runs are copied as they are, so comparison by value holds up to 40 digits.
  std::string out, run;
  auto flush = [&] {
    if (run.empty()) return;
    out += std::string(run.size() < 40 ? 40 - run.size() : 0, '0') + run;
    run.clear();
  };
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      run += c;
    } else {
      flush();
      out += c;
    }
  }
  // A key that ends in digits still has its last run waiting here; without this call "a9" and
  // "a10" would both come out as "a".
  flush();
  return out;
}

// Tests presence and type together, because the callers go on to take the value as a string by
// reference.
bool isText(const os::Value& params, const char* key) { return params.contains(key) && params[key].is_string(); }

}  // namespace

std::optional<Refusal> checkCommonParameters(const os::Value& params) {
  if (!params.is_object() || !isText(params, "method") || params["method"].get_ref<const std::string&>().empty()) {
    return Refusal{kMissingMethod, "Missing method", "missing method"};
  }
  const std::pair<const char*, const char*> fixed[] = {
      {"v", "1.0"}, {"format", "json"}, {"sign_method", "md5"}, {"client_type", "ios"}};
  for (const auto& [k, v] : fixed) {
    if (!isText(params, k) || params[k] != v) {
      return Refusal{kMissingMethod, "Missing common parameter", std::string("missing or wrong ") + k};
    }
  }
  // Only the form is tested: "2016-99-99 00:00:00" passes here and is left to the reader in
  // checkTimestampDistance().
  if (!isText(params, "timestamp") ||
      !os::text::matchesRegex(params["timestamp"].get_ref<const std::string&>(),
                              R"([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2})")) {
    return Refusal{kMissingMethod, "Missing common parameter", "missing or wrong timestamp"};
  }
  if (!isText(params, "app_version")) {
    return Refusal{kMissingMethod, "Missing common parameter", "missing app_version"};
  }
  return std::nullopt;
}

std::optional<Refusal> checkTimestampDistance(const os::Value& params, os::Date now, const os::DateFormatter& reader) {
  auto stamp = isText(params, "timestamp") ? reader.dateFromString(params["timestamp"].get_ref<const std::string&>())
                                           : std::nullopt;
  if (!stamp) return Refusal{kMissingMethod, "Missing common parameter", "missing or wrong timestamp"};
  // The distance counts both ways, so a stamp 601 seconds ahead is refused like one 601 seconds
  // behind, while exactly 600 passes.
  if (std::fabs(stamp->timeIntervalSince(now)) > kTimestampToleranceSeconds) {
    return Refusal{kMissingMethod, "Missing common parameter", "timestamp more than 10 minutes from the sandbox's clock"};
  }
  return std::nullopt;
}

bool naturalLess(const std::string& a, const std::string& b) { return naturalKey(a) < naturalKey(b); }

std::string signText(const os::Value& params) {
  std::vector<std::string> keys;
  for (auto it = params.begin(); it != params.end(); ++it) {
    if (it.key() != "sign") keys.push_back(it.key());
  }
  std::sort(keys.begin(), keys.end(), naturalLess);
  std::string text;
  // With a9=x, a10=y and v=1.0 the text is "a9xa10yv1.0".
  for (const auto& k : keys) text += k + os::stringValue(params[k]);
  return text;
}

std::string expectedSign(const os::Value& params, const std::string& secret, SignMethod method) {
  std::string text = signText(params);
  // The caller's `method` decides, not the "sign_method" parameter, which is merely part of the
  // signed text.
  if (method == SignMethod::HMACSHA256) {
    return os::security::hexEncode(os::security::hmacSha256(secret, text), os::security::HexCase::Upper);
  }
  return os::security::md5Hex(secret + text + secret, os::security::HexCase::Upper);
}

std::string responseKey(const std::string& api) {
  std::string k = api;
  std::replace(k.begin(), k.end(), '.', '_');
  return k + "_response";
}

os::Value errorEnvelope(const Refusal& refusal) {
  return os::Value{{"error_response", {{"code", refusal.code}, {"msg", refusal.msg}}}};
}

os::Value successEnvelope(const std::string& api, const os::Value& data) {
  os::Value inner = {{"is_success", true}};
  if (!data.is_null()) inner["data"] = data;
  return os::Value{{responseKey(api), inner}};
}

os::Value businessFailureEnvelope(const std::string& api, const std::string& statusCode, const std::string& message) {
  return os::Value{
      {responseKey(api), {{"is_success", false}, {"status_code", statusCode}, {"status_message", message}}}};
}

}  // namespace gateway
