#pragma once
// A small API gateway for tests, served over real loopback HTTPS (or HTTP).
//
//   testsupport::TestGateway gateway;                 // HTTPS with the test CA trusted
//   gateway.setAppSecret("secret");                   // signs are checked with it; none: no sign expected
//   ASSERT_TRUE(gateway.start());
//   gateway.succeed("vendrel.pobble.graborder.applytask", {{"ok", true}});
//   ... point the gateway context's base URLs at gateway.baseURL() ...
//   EXPECT_EQ(gateway.count("vendrel.pobble.graborder.applytask"), 1u);
//
// Every request must carry "method" and the common parameters ("v" 1.0, "format" json, "sign_method"
// md5, "client_type" ios, a "timestamp" like 2016-12-12 14:08:08, "app_version"). When a secret is set
// the "sign" must be the upper-case MD5 of secret + each key and value in numeric-aware key order +
// secret; a request that fails these checks is answered with an "error_response" (code 25, "Invalid
// signature", or code 21, "Missing method" / "Missing common parameter") and listed in problems().
// The rules are the sandbox service's own (tools/sandbox/GatewayRules.h).
// An API without an answer gets an "error_response" with code 22, "Invalid method".
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Value.h"
#include "tests/support/net/LoopbackServer.h"

namespace testsupport {

class TestGateway {
 public:
  using Tls = testsupport::net::LoopbackServer::Tls;
  using Reply = testsupport::net::Reply;
  // Receives the request's parameters (query or form, decoded) and gives the reply.
  using Handler = std::function<Reply(const os::Value& params)>;

  static constexpr const char* kPath = "/router/rest";

  explicit TestGateway(Tls tls = Tls::trusted);
  bool start();
  void stop();
  // The gateway endpoint: "https://localhost:PORT/router/rest" (http://127.0.0.1:PORT/... without TLS).
  std::string baseURL() const;

  void setAppSecret(std::optional<std::string> secret);
  // Checks of the common parameters and sign can be switched off for a test that sends odd requests.
  void setChecksEnabled(bool enabled);

  // Answers for an API (a later answer replaces an earlier one):
  // {"<api>_response": {"is_success": true, "data": data}}; data absent: no "data" entry.
  void succeed(const std::string& api, const os::Value& data = os::Value());
  // {"<api>_response": {"is_success": false, "status_code": code, "status_message": message}}.
  void failBusiness(const std::string& api, const std::string& statusCode, const std::string& statusMessage);
  // {"error_response": {"code": code, "msg": msg[, "sub_code": subCode, "sub_msg": subMsg]}}.
  void failGateway(const std::string& api, long long code, const std::string& msg,
                   std::optional<std::string> subCode = std::nullopt, std::optional<std::string> subMsg = std::nullopt);
  // A whole envelope, as JSON.
  void answer(const std::string& api, const os::Value& envelope);
  // A raw reply (non-JSON body, status, delay...).
  void answerRaw(const std::string& api, Reply reply);
  void on(const std::string& api, Handler handler);

  // Requests received for an API (after the checks), oldest first, as parameter dictionaries.
  std::vector<os::Value> calls(const std::string& api) const;
  std::size_t count(const std::string& api) const;
  std::optional<os::Value> last(const std::string& api) const;
  // The HTTP method of the last call of an API.
  std::optional<std::string> lastHttpMethod(const std::string& api) const;
  std::vector<std::string> problems() const;

  testsupport::net::LoopbackServer& server() { return server_; }

  // "<api with '.' as '_'>_response".
  static std::string responseKey(const std::string& api);
  // The sign the gateway expects for these parameters (without "sign") and secret.
  static std::string expectedSign(const os::Value& params, const std::string& secret);

 private:
  Reply handle(const testsupport::net::Request& request);

  testsupport::net::LoopbackServer server_;
  mutable std::mutex mutex_;
  std::optional<std::string> secret_;
  bool checks_ = true;
  std::vector<std::pair<std::string, Handler>> handlers_;
  std::vector<std::pair<std::string, std::pair<std::string, os::Value>>> calls_;  // api, (http method, params)
  std::vector<std::string> problems_;
};

// Writes the app's endpoint settings into `dir` (a COURIER_SETTINGS_DIR): every gateway environment at
// `gatewayHost` ("host:port"), the push centre named `pushCentreHost` at 127.0.0.1 in every environment.
void writeEndpointSettings(const std::filesystem::path& dir, const std::string& gatewayHost,
                           const std::string& pushCentreHost);

}  // namespace testsupport
