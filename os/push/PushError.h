#pragma once
// Errors of the push client: domain "os.push" with the codes below. The description says what went
// wrong; timedOut errors carry the last connection failure, when there was one, under "reason".
#include <string>

#include "os/foundation/Error.h"

namespace os::push {

inline constexpr const char* kErrorDomain = "os.push";
inline constexpr const char* kErrorReasonKey = "reason";

enum ErrorCode : long long {
  notConfigured = 1,    // no app key configured when the client tried to connect
  noEndpoint = 2,       // neither COURIER_PUSH_BROKER nor a routing policy names a broker
  timedOut = 3,         // not confirmed by the broker within Timing::operationTimeout
  invalidArgument = 4,  // an empty user id or service id
  stopped = 5,          // the client was stopped (or dropped) while the operation was pending
  rejected = 6,         // the broker refused a subscription
  notBound = 7,         // unbindUser of a user that is not the bound one
  transport = 8,        // the MQTT library refused the request (too large, malformed topic...)
  malformedDelivery = 9,  // to a delivery handler: a delivery whose data id level cannot be decoded
  loginReplaced = 10,     // unbindUser not confirmed before the broker login changed: never sent under the new one
  loginRefused = 11,      // unbindUser not confirmed before the broker refused its login: the binding ended with it
};

ErrorRef makePushError(ErrorCode code, const std::string& message, const std::string& reason = "");

}  // namespace os::push
