#pragma once
// Errors of the HTTP transport: the request never produced a usable reply.
//
// Every transport error has the domain "os.net", one of the codes below and a message in its
// localized description (the text a screen may show). Its user information may also hold:
//   "url"        the request URL without its query string (parameters may carry session data),
//   "statusCode" the HTTP status, for httpStatus errors,
//   "detail"     the transport's own technical text, for logs.
// It always holds:
//   "mayHaveReachedServer"  false when the request provably never left the device, true otherwise
//                (see mayHaveReachedServer below). A wrapper that keeps the user information keeps it.
#include <optional>
#include <string>

#include "os/foundation/Error.h"

namespace os::net {

inline constexpr const char* kErrorDomain = "os.net";
inline constexpr const char* kErrorURLKey = "url";
inline constexpr const char* kErrorStatusCodeKey = "statusCode";
inline constexpr const char* kErrorDetailKey = "detail";
inline constexpr const char* kErrorMayHaveReachedServerKey = "mayHaveReachedServer";

// Negative codes, so that they never meet the positive codes of server errors or the gateway's -1.
enum class TransportErrorCode : long long {
  timedOut = -1001,                // no data for longer than the request time-out
  cannotConnect = -1002,           // refused, unreachable or unknown host
  connectionLost = -1003,          // the connection broke during the exchange
  notConnectedToInternet = -1004,  // the device reports no network (see Reachability)
  secureConnectionFailed = -1005,  // TLS failed: untrusted chain, wrong host name, bad handshake
  badServerResponse = -1006,       // no reply or a reply that is not HTTP
  notJSON = -1007,                 // a JSON reply was expected and the body is not JSON
  httpStatus = -1008,              // a JSON reply was expected and the status is not 2xx
  cancelled = -1009,               // the caller cancelled the task
  badURL = -1010,                  // the URL is malformed or not http/https
  cannotReadFile = -1011,          // the file to send cannot be read
  replyTooLarge = -1012,           // the reply's body is larger than the request allows
  unknown = -1099,
};

// The message of a code; `status` fills in the HTTP status of httpStatus.
std::string transportErrorMessage(TransportErrorCode code, long status = 0);

// A transport error for `url` (its query string is dropped). `detail` is technical text for logs.
// `reachedServer` says whether the request may have reached the server; the transfer engine gives it
// from what the transfer did. Without it the code decides: notConnectedToInternet, cannotConnect,
// secureConnectionFailed and badURL never left the device, every other code may have reached.
ErrorRef makeTransportError(TransportErrorCode code, const std::string& url = {},
                            const std::string& detail = {}, long status = 0,
                            std::optional<bool> reachedServer = std::nullopt);

// Whether the request that ended with `error` may have reached the server, so that the server may have
// acted on it, or may still act on it, although no reply says so. False only when the request provably
// never left the device: no network, the connection refused, the host not found, the connection or its
// TLS handshake not established before the request was written (a connect time-out included), or a
// request refused before it was started (bad URL, unreadable file, cancelled before it was written).
// True when the request was written, whatever came after (a time-out, a lost connection, a reply that is
// not the one expected). Read from the error's kErrorMayHaveReachedServerKey, in any domain (an error
// that wraps a transport error with its user information keeps the answer); an error without that
// entry (an answer of the server, or of unknown origin) and a null error count as may have reached.
bool mayHaveReachedServer(const ErrorRef& error);

// True when `error` is a transport error with `code`.
bool isTransportError(const ErrorRef& error, TransportErrorCode code);

}  // namespace os::net
