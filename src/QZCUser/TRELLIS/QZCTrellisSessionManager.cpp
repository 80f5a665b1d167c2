#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "QZCUser/Utils/QZCLogMask.h"
#include "base/QZXError.h"
#include "base/QZXLog.h"
#include "os/foundation/Format.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/Text.h"
#include "os/net/TransportError.h"

namespace {

os::Value maskRecursively(const os::Value& v) {
  if (v.is_object()) {
    os::Value out = os::Value::object();
    for (auto it = v.begin(); it != v.end(); ++it) {
      out[it.key()] = QZCLogMask::isMaskedKey(it.key()) && !it.value().is_null() ? os::Value("******") : maskRecursively(it.value());
    }
    return out;
  }
  if (v.is_array()) {
    os::Value out = os::Value::array();
    for (const auto& e : v) out.push_back(maskRecursively(e));
    return out;
  }
  return v;
}

// A dictionary entry as text when it is a non-empty text (a number counts as its decimal text).
std::optional<std::string> nonEmptyText(const os::Value& dict, const char* key) {
  const os::Value& v = os::valueForKey(dict, key);
  if (v.is_string()) {
    if (v.get_ref<const std::string&>().empty()) return std::nullopt;
    return v.get<std::string>();
  }
  if (v.is_number()) return os::stringValue(v);
  return std::nullopt;
}

std::optional<std::string> textOf(const os::Value& dict, const char* key) {
  const os::Value& v = os::valueForKey(dict, key);
  if (v.is_string() || v.is_number() || v.is_boolean()) return os::stringValue(v);
  return std::nullopt;
}

// Request parameters as sent: texts as they are, numbers as their decimal text, arrays and
// dictionaries as compact JSON (the same text the sign covers).
constexpr double kGatewayCallLimit = 60;  // seconds for a whole gateway call

os::net::Parameters wireParameters(const os::Value& params) {
  os::net::Parameters out;
  for (auto it = params.begin(); it != params.end(); ++it) {
    const os::Value& v = it.value();
    if (v.is_array() || v.is_object()) out.emplace_back(it.key(), os::jsonText(v));
    else out.emplace_back(it.key(), os::stringValue(v));
  }
  return out;
}

// `hop`: reach the handlers through the main queue; without it they are called here, which the
// transport's own completion (already a later turn on the main queue) does.
void deliver(const std::string& apiName, const os::Value& response, const QZCTrellisSessionManager::Success& success,
             const QZCTrellisSessionManager::Failure& failure, bool hop = true) {
  auto fail = [&failure, hop](os::ErrorRef e) {
    if (!failure) return;
    if (!hop) return failure(e);
    os::RunLoop::main().async([failure, e] { failure(e); });
  };
  const os::Value& errorResponse = os::valueForKey(response, "error_response");
  if (!errorResponse.is_null()) {
    auto subCode = nonEmptyText(errorResponse, "sub_code");
    auto subMsg = nonEmptyText(errorResponse, "sub_msg");
    if (subCode && subMsg) {
      fail(qzx_errorWithCode(os::longLongValue(std::string_view(*subCode)), *subMsg));
    } else {
      fail(qzx_errorWithCode(os::longLongValue(os::valueForKey(errorResponse, "code")), textOf(errorResponse, "msg")));
    }
    return;
  }
  const os::Value& answer = os::valueForKey(response, QZCTrellisSessionManager::successResponseKey(apiName));
  if (os::boolValue(os::valueForKey(answer, "is_success"))) {
    if (!success) return;
    const os::Value& data = os::valueForKey(answer, "data");
    if (!hop) return success(data);
    os::RunLoop::main().async([success, data = os::Value(data)] { success(data); });
    return;
  }
  auto code = nonEmptyText(answer, "status_code");
  auto msg = nonEmptyText(answer, "status_message");
  if (code && msg) {
    fail(qzx_errorWitCode(os::longLongValue(std::string_view(*code)), *msg, *code, *msg, os::Value()));
    return;
  }
  fail(qzx_errorWithCode(-1, std::string("操作失败")));
}

// Requests sent and not yet answered (see requestsInFlight()).
std::atomic<std::size_t> inFlight{0};

// One request counted in flight until its handler has returned, or until its completion is dropped
// without running (a main queue emptied between tests, transfers left at exit).
class InFlight {
 public:
  InFlight() { ++inFlight; }
  ~InFlight() { answered(); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  void answered() {
    if (!answered_.exchange(true)) --inFlight;
  }

 private:
  std::atomic<bool> answered_{false};
};

}  // namespace

std::size_t QZCTrellisSessionManager::requestsInFlight() { return inFlight; }

bool QZCTrellisSessionManager::mayHaveBeenCarriedOut(const os::ErrorRef& error) {
  if (!error) return false;
  // The transport's own word, also inside an error that wraps it.
  const os::Value& transport = os::valueForKey(error->userInfo(), os::net::kErrorMayHaveReachedServerKey);
  if (transport.is_boolean()) return transport.get<bool>();
  // The gateway's or the API's refusal is the outcome; anything else of unknown origin may have reached.
  return error->domain() != kQZDovovezIVEErrorDomain;
}

std::shared_ptr<QZCTrellisSessionManager> QZCTrellisSessionManager::manager() {
  return std::make_shared<QZCTrellisSessionManager>();
}

QZCTrellisSessionManager::QZCTrellisSessionManager() : transport_(os::net::HttpClient::create()) {
  transport_->setTimeoutInterval(30);
  // A gateway call is answered by the gateway itself or fails: a 3xx is an error to the caller.
  transport_->setFollowsRedirects(false);
  // The 30 s bound counts idle time only; a server that trickles its reply is cut off here.
  transport_->setResourceTimeout(kGatewayCallLimit);
  transport_->setDeliversOnMainQueue(true);
}

void QZCTrellisSessionManager::setAllowInvalidCertificates(bool allow) {
  QZLogInfo("allowInvalidCertificates = %d (server certificates and host names are verified all the same)",
            allow ? 1 : 0);
  allowInvalidCertificates_ = allow;
  transport_->setAllowInvalidCertificates(allow);
}

std::string QZCTrellisSessionManager::successResponseKey(const std::string& apiName) {
  std::string key = apiName;
  std::replace(key.begin(), key.end(), '.', '_');
  return key + "_response";
}

std::string QZCTrellisSessionManager::encodeURL(const std::string& text) {
  // What URL escaping always escapes (controls, non-ASCII, blank) plus every delimiter listed.
  return os::text::percentEncodeAllExcept(text,
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._");
}

os::Value QZCTrellisSessionManager::maskedForLog(const os::Value& parameters) { return maskRecursively(parameters); }

os::Value QZCTrellisSessionManager::paramtersWithAPI(const std::string& apiName, const os::Value& rawParameters) const {
  auto context = QZCTrellisContext::currentContext();
  os::Value params = context ? context->basicParameters() : os::Value::object();
  params["method"] = apiName;
  if (rawParameters.is_object()) {
    for (auto it = rawParameters.begin(); it != rawParameters.end(); ++it) params[it.key()] = it.value();
  }
  if (context && context->signatureManager()) {
    auto sign = context->signatureManager()->signatureWithParameters(params, context->appKey(), context->appSecret());
    if (sign) params["sign"] = *sign;
  }
  return params;
}

void QZCTrellisSessionManager::processResponseWithAPI(const std::string& apiName, const os::Value& responseObject,
                                                      Success success, Failure failure) const {
  deliver(apiName, responseObject, std::move(success), std::move(failure));
}

os::net::HttpTaskRef QZCTrellisSessionManager::GETWithAPI(const std::string& apiName, const os::Value& parameters,
                                                          Success success, Failure failure) {
  auto context = QZCTrellisContext::currentContext();
  std::optional<std::string> base;
  if (context) base = usingHTTPS_ ? context->baseURLForHTTPS() : context->baseURL();
  return GET(base, apiName, parameters, std::move(success), std::move(failure));
}

os::net::HttpTaskRef QZCTrellisSessionManager::POSTWithAPI(const std::string& apiName, const os::Value& parameters,
                                                           Success success, Failure failure) {
  auto context = QZCTrellisContext::currentContext();
  std::optional<std::string> base;
  if (context) base = usingHTTPS_ ? context->baseURLForHTTPS() : context->baseURL();
  return POST(base, apiName, parameters, std::move(success), std::move(failure));
}

os::net::HttpTaskRef QZCTrellisSessionManager::GET(const std::optional<std::string>& baseURL, const std::string& apiName,
                                                   const os::Value& parameters, Success success, Failure failure) {
  return send("GET", baseURL, apiName, parameters, std::move(success), std::move(failure));
}

os::net::HttpTaskRef QZCTrellisSessionManager::POST(const std::optional<std::string>& baseURL,
                                                    const std::string& apiName, const os::Value& parameters,
                                                    Success success, Failure failure) {
  return send("POST", baseURL, apiName, parameters, std::move(success), std::move(failure));
}

os::net::HttpTaskRef QZCTrellisSessionManager::GETSignedWithAPI(const std::string& apiName,
                                                                const os::Value& signedParameters, Success success,
                                                                Failure failure) {
  auto context = QZCTrellisContext::currentContext();
  std::optional<std::string> base;
  if (context) base = usingHTTPS_ ? context->baseURLForHTTPS() : context->baseURL();
  if (!signedParameters.is_object()) return nullptr;
  return sendSigned("GET", base, apiName, signedParameters, std::move(success), std::move(failure));
}

os::net::HttpTaskRef QZCTrellisSessionManager::send(const std::string& method, const std::optional<std::string>& baseURL,
                                                    const std::string& apiName, const os::Value& parameters,
                                                    Success success, Failure failure) {
  if (!baseURL || baseURL->empty() || apiName.empty()) return nullptr;
  return sendSigned(method, baseURL, apiName, paramtersWithAPI(apiName, parameters), std::move(success),
                    std::move(failure));
}

os::net::HttpTaskRef QZCTrellisSessionManager::sendSigned(const std::string& method,
                                                          const std::optional<std::string>& baseURL,
                                                          const std::string& apiName, const os::Value& params,
                                                          Success success, Failure failure) {
  if (!baseURL || baseURL->empty() || apiName.empty()) return nullptr;
  // Debug lines stay quiet at the module's fixed level; they are kept for builds that raise it.
  QZLogDebug("%@ request.  URL = %@, API = %@, parameters = %@", method, *baseURL, apiName, maskedForLog(params));
  os::net::HttpRequest request;
  request.method = method;
  request.url = *baseURL;
  request.parameters = wireParameters(params);
  std::string url = *baseURL;
  auto counted = std::make_shared<InFlight>();
  return transport_->sendJSON(
      std::move(request), [method, url, apiName, success = std::move(success), failure = std::move(failure), counted](
                              std::optional<os::Value> json, os::ErrorRef error, const os::net::HttpResponse&) {
        // On the main queue, in a later turn than the call (the transport delivers there). The request
        // stops counting once its handler has returned, whichever way this ends.
        struct Answered {
          InFlight& request;
          ~Answered() { request.answered(); }
        } answered{*counted};
        if (error) {
          if (failure) failure(error);
          return;
        }
        os::Value response = json ? std::move(*json) : os::Value();
        QZLogDebug("%@ response. URL = %@, API = %@, response   = %@", method, url, apiName, maskedForLog(response));
        deliver(apiName, response, success, failure, false);
      });
}
