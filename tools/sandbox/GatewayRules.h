#pragma once
// What the API gateway requires of every request, in one place for the local sandbox service and for
// the test gateway: the common parameters, the sign, the reply envelope and its error codes.
//
// The sign is computed here independently of the app's signers (the natural key order is written
// anew), so a fault in the app's signing shows up as a refused request.
#include <optional>
#include <string>

#include "os/foundation/DateFormatter.h"
#include "os/foundation/Value.h"

namespace gateway {

// Error codes of the gateway's "error_response" envelope.
enum ErrorCode : int {
  kCallLimited = 7,  // the caller has more requests under way than the service takes from one caller
  kRemoteServiceError = 15,  // the service failed to answer the request as it should (a fault of its own)
  kMissingMethod = 21,  // also used for a missing or malformed common parameter
  kInvalidMethod = 22,
  kInvalidSignature = 25,
  kInvalidSession = 27,
  kMissingAppKey = 28,
  kInvalidAppKey = 29,
  kMissingSignature = 30,
  kRepeatedRequest = 31,  // a signed state-changing request seen before, within its time stamp's window
};

// A request the gateway turns away, answered with the error envelope.
struct Refusal {
  int code = 0;
  std::string msg;
  std::string detail;  // for the request log and test reports only; not sent
};

// How the secret of an app key signs: the gateway's md5 method, or HMAC-SHA256 of the sign text.
enum class SignMethod { MD5, HMACSHA256 };

// "method" and the fixed common parameters ("v" 1.0, "format" json, "sign_method" md5, "client_type"
// ios, "timestamp" of the form 2016-12-12 14:08:08, "app_version" present). Absent when they pass.
std::optional<Refusal> checkCommonParameters(const os::Value& params);

// How far a request's "timestamp" may be from the gateway's clock, either way: a request captured and
// sent again later is refused, as the real gateway refuses it.
inline constexpr double kTimestampToleranceSeconds = 10 * 60;
// A well-formed "timestamp" (checkCommonParameters passed) read by `reader` (pattern
// "yyyy-MM-dd HH:mm:ss" in the service's zone, where the app stamps its requests) against the gateway's `now`.
// Absent when it is at most kTimestampToleranceSeconds away; else the common-parameter refusal (21).
std::optional<Refusal> checkTimestampDistance(const os::Value& params, os::Date now, const os::DateFormatter& reader);

// Natural key order: runs of digits compare by their value (a9 before a10), everything else
// character by character (so upper-case letters come before lower-case ones).
bool naturalLess(const std::string& a, const std::string& b);
// Every parameter but "sign", key then value text, in natural key order, without separators.
std::string signText(const os::Value& params);
// The sign of these parameters (without "sign") for a secret: md5 upper-case hex of
// secret + sign text + secret, or upper-case hex HMAC-SHA256 of the sign text keyed with the secret.
std::string expectedSign(const os::Value& params, const std::string& secret, SignMethod method = SignMethod::MD5);

// "<api with '.' as '_'>_response".
std::string responseKey(const std::string& api);
// {"error_response": {"code": C, "msg": M}}.
os::Value errorEnvelope(const Refusal& refusal);
// {"<api>_response": {"is_success": true[, "data": data]}} (no "data" when data is absent).
os::Value successEnvelope(const std::string& api, const os::Value& data);
// {"<api>_response": {"is_success": false, "status_code": code, "status_message": message}}.
os::Value businessFailureEnvelope(const std::string& api, const std::string& statusCode, const std::string& message);

}  // namespace gateway
