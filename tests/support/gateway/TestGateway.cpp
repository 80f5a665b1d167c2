#include "tests/support/gateway/TestGateway.h"

#include <algorithm>
#include <regex>

#include "os/security/Digest.h"

namespace testsupport {

namespace {

// Natural order written independently of the app's signer: every run of digits is widened with
// leading zeros to a fixed width, so that plain byte order compares the runs by value (a9 < a10) and
// everything else character by character.
std::string naturalKey(const std::string& s) {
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
  flush();
  return out;
}

bool naturalLess(const std::string& a, const std::string& b) { return naturalKey(a) < naturalKey(b); }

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

void TestGateway::setAppSecret(std::optional<std::string> secret) {
  std::lock_guard<std::mutex> lock(mutex_);
  secret_ = std::move(secret);
}

void TestGateway::setChecksEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  checks_ = enabled;
}

std::string TestGateway::responseKey(const std::string& api) {
  std::string k = api;
  std::replace(k.begin(), k.end(), '.', '_');
  return k + "_response";
}

std::string TestGateway::expectedSign(const os::Value& params, const std::string& secret) {
  std::vector<std::string> keys;
  for (auto it = params.begin(); it != params.end(); ++it) {
    if (it.key() != "sign") keys.push_back(it.key());
  }
  std::sort(keys.begin(), keys.end(), naturalLess);
  std::string text = secret;
  for (const auto& k : keys) text += k + os::stringValue(params[k]);
  text += secret;
  return os::security::md5Hex(text, os::security::HexCase::Upper);
}

void TestGateway::on(const std::string& api, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handlers_.erase(std::remove_if(handlers_.begin(), handlers_.end(), [&](const auto& h) { return h.first == api; }),
                  handlers_.end());
  handlers_.emplace_back(api, std::move(handler));
}

void TestGateway::answer(const std::string& api, const os::Value& envelope) {
  std::string body = os::jsonText(envelope);
  on(api, [body](const os::Value&) { return Reply::json(body); });
}

void TestGateway::answerRaw(const std::string& api, Reply reply) {
  on(api, [reply](const os::Value&) { return reply; });
}

void TestGateway::succeed(const std::string& api, const os::Value& data) {
  os::Value inner = {{"is_success", true}};
  if (!data.is_null()) inner["data"] = data;
  answer(api, os::Value{{responseKey(api), inner}});
}

void TestGateway::failBusiness(const std::string& api, const std::string& statusCode, const std::string& statusMessage) {
  answer(api, os::Value{{responseKey(api),
                         {{"is_success", false}, {"status_code", statusCode}, {"status_message", statusMessage}}}});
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
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (checks_) {
      static const std::regex timestamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
      const std::pair<const char*, const char*> fixed[] = {
          {"v", "1.0"}, {"format", "json"}, {"sign_method", "md5"}, {"client_type", "ios"}};
      std::string missing;
      for (const auto& [k, v] : fixed) {
        if (!params.contains(k) || params[k] != v) missing = k;
      }
      if (!params.contains("app_version")) missing = "app_version";
      if (!params.contains("timestamp") || !std::regex_match(os::stringValue(params["timestamp"]), timestamp)) {
        missing = "timestamp";
      }
      if (api.empty()) missing = "method";
      if (!missing.empty()) {
        problems_.push_back(api + ": missing or wrong common parameter " + missing);
        return Reply::json(os::jsonText({{"error_response", {{"code", 21}, {"msg", "Missing common parameter"}}}}));
      }
      bool signOk = secret_ ? (params.contains("sign") && params["sign"] == expectedSign(params, *secret_))
                            : !params.contains("sign");
      if (!signOk) {
        problems_.push_back(api + ": invalid signature");
        return Reply::json(os::jsonText({{"error_response", {{"code", 25}, {"msg", "Invalid signature"}}}}));
      }
    }
    calls_.push_back({api, {request.method, params}});
    for (const auto& [name, h] : handlers_) {
      if (name == api) handler = h;
    }
  }
  if (!handler) {
    return Reply::json(os::jsonText({{"error_response", {{"code", 22}, {"msg", "Invalid method"}}}}));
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

std::size_t TestGateway::count(const std::string& api) const { return calls(api).size(); }

std::optional<os::Value> TestGateway::last(const std::string& api) const {
  auto c = calls(api);
  if (c.empty()) return std::nullopt;
  return c.back();
}

std::optional<std::string> TestGateway::lastHttpMethod(const std::string& api) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
    if (it->first == api) return it->second.first;
  }
  return std::nullopt;
}

std::vector<std::string> TestGateway::problems() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return problems_;
}

}  // namespace testsupport
