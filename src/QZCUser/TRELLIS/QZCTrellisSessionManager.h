#pragma once
// The one client of the service's API gateway. A caller names an API and gives its own parameters;
// the client adds the common parameters of the current context, "method" and "sign", sends the
// request by GET or POST to the gateway endpoint, unwraps the reply envelope and hands the caller the
// reply's data or an error, always on the main queue and in a later turn than the call.
//
// Every service object owns its own client; make one with manager().
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/Error.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"
#include "os/net/HttpClient.h"

class QZCTrellisSessionManager : public os::Object {
 public:
  using Success = std::function<void(const os::Value& data)>;  // data absent (null) when the reply has none
  using Failure = std::function<void(const os::ErrorRef& error)>;

  static std::shared_ptr<QZCTrellisSessionManager> manager();
  QZCTrellisSessionManager();  // 30 s request time-out, both flags off

  bool usingHTTPS() const { return usingHTTPS_; }
  void setUsingHTTPS(bool v) { usingHTTPS_ = v; }
  // Stored and handed to the transport's security policy. Certificates and host names are verified
  // all the same: a gateway with an untrusted certificate is never talked to.
  void setAllowInvalidCertificates(bool allow);
  bool allowInvalidCertificates() const { return allowInvalidCertificates_; }

  // The transport (the HTTP client session).
  std::shared_ptr<os::net::HttpClient> transport() const { return transport_; }

  // Sends to the current context's endpoint (HTTPS one when usingHTTPS). Returns the started task, or
  // nullptr when nothing was sent (no context, no base URL or no API name; then no handler is called).
  os::net::HttpTaskRef GETWithAPI(const std::string& apiName, const os::Value& parameters, Success success,
                                  Failure failure);
  os::net::HttpTaskRef POSTWithAPI(const std::string& apiName, const os::Value& parameters, Success success,
                                   Failure failure);
  // The same with an explicit base URL.
  os::net::HttpTaskRef GET(const std::optional<std::string>& baseURL, const std::string& apiName,
                           const os::Value& parameters, Success success, Failure failure);
  os::net::HttpTaskRef POST(const std::optional<std::string>& baseURL, const std::string& apiName,
                            const os::Value& parameters, Success success, Failure failure);

  // Sends parameters that already hold the common parameters, "method" and "sign" (paramtersWithAPI's
  // result), exactly as they are, by GET to the current context's endpoint: the very same signed request
  // again, which the gateway carries out at most once. nullptr when nothing was sent.
  os::net::HttpTaskRef GETSignedWithAPI(const std::string& apiName, const os::Value& signedParameters,
                                        Success success, Failure failure);

  // Common parameters, "method", the caller's parameters over them, then "sign" when the signer gives one.
  os::Value paramtersWithAPI(const std::string& apiName, const os::Value& rawParameters) const;
  // Unwraps a reply envelope and calls one handler, in a later turn of the main queue.
  void processResponseWithAPI(const std::string& apiName, const os::Value& responseObject, Success success,
                              Failure failure) const;
  // "<api with '.' replaced by '_'>_response".
  static std::string successResponseKey(const std::string& apiName);
  // Percent-escapes a text as UTF-8, including the URL delimiters and unsafe characters.
  static std::string encodeURL(const std::string& text);

  // Parameters with the values of secrets masked, for logs.
  static os::Value maskedForLog(const os::Value& parameters);

  // Whether a call that failed with `error` may have been carried out by the server all the same, so
  // that its outcome stays unknown until the server's state tells it: true when the request may have
  // reached the server and no answer of the gateway or the API came back (a time-out, a lost
  // connection, a reply that is not the gateway's). False for an answer (an error of the module's
  // domain: the refusal is the outcome) and for a request that provably never left the phone (no
  // network, refused, host not found, TLS not established; os::net::mayHaveReachedServer), which is a
  // plain failure: nothing was carried out. The transport's word wins in any domain, so an error that
  // wraps a transport error with its user information keeps it.
  static bool mayHaveBeenCarriedOut(const os::ErrorRef& error);

  // Requests sent by every client of the process whose handler has not returned yet (a request sent
  // from a handler is counted before its own is done; a reply dropped unrun no longer counts). Tests
  // wait for none to be left instead of waiting a while for replies. Any thread.
  static std::size_t requestsInFlight();

 private:
  os::net::HttpTaskRef send(const std::string& method, const std::optional<std::string>& baseURL,
                            const std::string& apiName, const os::Value& parameters, Success success,
                            Failure failure);
  os::net::HttpTaskRef sendSigned(const std::string& method, const std::optional<std::string>& baseURL,
                                  const std::string& apiName, const os::Value& params, Success success,
                                  Failure failure);
  std::shared_ptr<os::net::HttpClient> transport_;
  bool usingHTTPS_ = false;
  bool allowInvalidCertificates_ = false;
};
