/*
 * Answers an app's gateway calls in tests from replies registered per API name, and keeps what
 * arrived so a test can check it afterwards. The constructor routes requests on one path to
 * handle(), which merges the parameters, applies the checks, records the call and then runs the
 * registered handler. The reply helpers build an envelope and end up in on(), so they share a
 * single table of handlers. One mutex guards the secret, the check switch, the handlers and both
 * records, so a test may change or read them while requests are served.
 */
#include "tests/support/gateway/TestGateway.h"

#include <algorithm>

#include "tests/support/TestSupport.h"
#include "tools/sandbox/GatewayRules.h"

namespace testsupport {

namespace {

// Form values are copied second, so a name sent in both the query and the form keeps its form
// value.
os::Value paramsOf(const testsupport::net::Request& r) {
  os::Value p = os::Value::object();
  for (const auto& [k, v] : r.queryParams) p[k] = v;
  for (const auto& [k, v] : r.formParams) p[k] = v;
  return p;
}

}  // namespace

TestGateway::TestGateway(Tls tls) : server_(tls) {
  if (tls == Tls::trusted) testsupport::net::trustTestCA();
  server_.on("*", kPath, [this](const testsupport::net::Request& r) { return handle(r); });
}

bool TestGateway::start() { return server_.start(); }
void TestGateway::stop() { server_.stop(); }
std::string TestGateway::baseURL() const { return server_.url(kPath); }

// An empty string still counts as a secret and makes a sign required; only nullopt makes handle()
// refuse requests that carry one.
void TestGateway::setAppSecret(std::optional<std::string> secret) {
  std::lock_guard<std::mutex> lock(mutex_);
  secret_ = std::move(secret);
}

void TestGateway::setChecksEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  checks_ = enabled;
}

std::string TestGateway::responseKey(const std::string& api) { return gateway::responseKey(api); }

std::string TestGateway::expectedSign(const os::Value& params, const std::string& secret) {
  return gateway::expectedSign(params, secret);
}

void TestGateway::on(const std::string& api, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Dropping the earlier entry keeps at most one handler per API name.
  handlers_.erase(std::remove_if(handlers_.begin(), handlers_.end(), [&](const auto& h) { return h.first == api; }),
                  handlers_.end());
  handlers_.emplace_back(api, std::move(handler));
}

void TestGateway::answer(const std::string& api, const os::Value& envelope) {
  // Serialised once here, so every call of the API gets the same text.
  std::string body = os::jsonText(envelope);
  on(api, [body](const os::Value&) { return Reply::json(body); });
}

void TestGateway::answerRaw(const std::string& api, Reply reply) {
  on(api, [reply](const os::Value&) { return reply; });
}

void TestGateway::succeed(const std::string& api, const os::Value& data) {
  answer(api, gateway::successEnvelope(api, data));
}

void TestGateway::failBusiness(const std::string& api, const std::string& statusCode, const std::string& statusMessage) {
  answer(api, gateway::businessFailureEnvelope(api, statusCode, statusMessage));
}

void TestGateway::failGateway(const std::string& api, long long code, const std::string& msg,
                              std::optional<std::string> subCode, std::optional<std::string> subMsg) {
  os::Value err = {{"code", code}, {"msg", msg}};
  if (subCode) err["sub_code"] = *subCode;
  if (subMsg) err["sub_msg"] = *subMsg;
  answer(api, os::Value{{"error_response", err}});
}

TestGateway::Reply TestGateway::handle(const testsupport::net::Request& request) {
  os::Value params = paramsOf(request);
  std::string api = params.contains("method") ? os::stringValue(params["method"]) : "";
  // Copied under the lock but run after its release: the mutex is not recursive, so a handler
  // calling on() or count() would otherwise deadlock.
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (checks_) {
      // Both refusals return before the call is recorded, so a refused request shows up in
      // problems() and not in calls().
      if (auto refusal = gateway::checkCommonParameters(params)) {
        problems_.push_back(api + ": " + refusal->detail);
        return Reply::json(os::jsonText(gateway::errorEnvelope(*refusal)));
      }
      bool signOk = secret_ ? (params.contains("sign") && params["sign"] == expectedSign(params, *secret_))
                            : !params.contains("sign");
      if (!signOk) {
        problems_.push_back(api + ": invalid signature");
        return Reply::json(os::jsonText(gateway::errorEnvelope({gateway::kInvalidSignature, "Invalid signature", ""})));
      }
    }
    // Recorded before the handler lookup, so an API with no answer still counts: two such requests
    // give count() 2, though both get "Invalid method".
    calls_.push_back({api, {request.method, params}});
    for (const auto& [name, h] : handlers_) {
      if (name == api) handler = h;
    }
  }
  if (!handler) {
    return Reply::json(os::jsonText(gateway::errorEnvelope({gateway::kInvalidMethod, "Invalid method", ""})));
  }
  return handler(params);
}

std::vector<os::Value> TestGateway::calls(const std::string& api) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<os::Value> out;
  for (const auto& [name, c] : calls_) {
    if (name == api) out.push_back(c.second);
  }
  return out;
}

// Takes the mutex through calls(), so it must not be called with the lock held; last() works the
// same way.
std::size_t TestGateway::count(const std::string& api) const { return calls(api).size(); }

std::optional<os::Value> TestGateway::last(const std::string& api) const {
  auto c = calls(api);
  if (c.empty()) return std::nullopt;
  return c.back();
}

std::optional<std::string> TestGateway::lastHttpMethod(const std::string& api) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Searched from the back, as calls are appended in order of arrival.
  for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
    if (it->first == api) return it->second.first;
  }
  return std::nullopt;
}

std::vector<std::string> TestGateway::problems() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return problems_;
}

void writeEndpointSettings(const std::filesystem::path& dir, const std::string& gatewayHost,
                           const std::string& pushCentreHost) {
  os::Value environments = os::Value::object();
  os::Value centres = os::Value::object();
  // All three environments get the same hosts, so the app reaches the test gateway whichever one
  // it selects.
  for (const char* env : {"0", "1", "2"}) {
    environments[env] = {{"host", gatewayHost}, {"httpsHost", gatewayHost}};
    centres[env] = "127.0.0.1";
  }
  writeFile(dir / "gateway.json", os::jsonText({{"environments", environments}}));
  writeFile(dir / "push.json", os::jsonText({{"centreHost", pushCentreHost}, {"centreAddresses", centres}}));
}

}  // namespace testsupport
