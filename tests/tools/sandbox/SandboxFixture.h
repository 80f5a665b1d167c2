#pragma once
// A sandbox service in the test process (its own state folder, real mosquitto, real HTTPS) and the
// module's real gateway client pointed at it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "QZCUser/Manager/QZCUserInfo.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "QZCUser/TRELLIS/QZCTrellisSignature.h"
#include "base/QZXError.h"
#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/pay/PaymentService.h"
#include "os/security/RequestSigner.h"
#include "os/storage/Database.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/LoopbackServer.h"
#include "tools/sandbox/Sandbox.h"

namespace sandboxtest {

inline constexpr const char* kAppKey = "60718295";

// Signs as the host shell does: the sign text goes to the request-signing component with the app key.
class ComponentSigner : public QZCTrellisSignatureProtocol {
 public:
  explicit ComponentSigner(std::shared_ptr<os::security::RequestSigner> signer) : signer_(std::move(signer)) {}
  std::optional<std::string> signatureWithParameters(const os::Value& parameters,
                                                     const std::optional<std::string>& appKey,
                                                     const std::optional<std::string>&) override {
    if (!signer_ || !appKey) return std::nullopt;
    return signer_->sign(*appKey, QZCTrellisSignature::signedText(parameters, ""));
  }

 private:
  std::shared_ptr<os::security::RequestSigner> signer_;
};

// Gives a fixed sign whatever the parameters.
class FixedSigner : public QZCTrellisSignatureProtocol {
 public:
  explicit FixedSigner(std::string sign) : sign_(std::move(sign)) {}
  std::optional<std::string> signatureWithParameters(const os::Value&, const std::optional<std::string>&,
                                                     const std::optional<std::string>&) override {
    return sign_;
  }

 private:
  std::string sign_;
};

struct Outcome {
  bool done = false;
  bool ok = false;
  os::Value data;
  os::ErrorRef error;
};

class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The real clock: a road test before this one may have left its manual clock, frozen minutes
    // behind the time the sandbox stamps credentials and sessions with.
    os::setClock(nullptr);
    dir_ = testsupport::freshDir("sandbox");
    prepareState(dir_);
    sandbox::ServeOptions options;
    options.stateDir = dir_;
    options.resources = (testsupport::sourceDir() / "resources").string();
    options.echoRequests = false;
    std::string error;
    sandbox_ = sandbox::Sandbox::start(options, &error);
    ASSERT_TRUE(sandbox_) << error;
    testsupport::setEnv("COURIER_CA_FILE", (dir_ / "ca.pem"));
    auto entry = sandbox_->secrets().find(kAppKey);
    ASSERT_TRUE(entry);
    secret_ = entry->secret;
    useFreshContext();
  }

  // A gateway context for the sandbox with the fixture's app key and secret, as SetUp makes it (a test
  // that changed the context starts over from here).
  void useFreshContext() {
    auto context = std::make_shared<QZCTrellisContext>();
    context->setAppKey(kAppKey);
    context->setAppSecret(secret_);
    context->setSdkVersion("3.4.0");
    context->setBaseURL(gatewayURL());
    context->setBaseURLForHTTPS(gatewayURL());
    QZCTrellisContext::setContext(context);
  }

  void TearDown() override {
    QZCTrellisContext::setContext(nullptr);
    // The sandbox waits on each idle kept-alive connection (5 s) before it can stop: the client
    // closes the ones it keeps first.
    testsupport::net::closeClientConnections();
    if (sandbox_) sandbox_->stop();
    testsupport::unsetEnv("COURIER_CA_FILE");
    if (stampClock_) os::setClock(nullptr);
    stampClock_.reset();
  }
  // The app stamps and signs every request anew: the courier's next attempt, a second later on the
  // app's clock, is a new request, never a replay of the one before (which the gateway refuses).
  void aSecondLater() {
    if (!stampClock_) {
      double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
      stampClock_ = os::useManualClock(os::Date(std::floor(now)));
    }
    stampClock_->set(stampClock_->now().addingTimeInterval(1));
  }
  std::shared_ptr<os::ManualClock> stampClock_;

  // Runs before the sandbox starts (a test may place a secrets file first).
  virtual void prepareState(const std::filesystem::path&) {}

  // The access token the fixture courier 10001 holds: the module's session login needs it.
  std::string validToken() {
    auto token = sandbox_->state().fixtureToken("valid");
    return token ? token->token : std::string();
  }
  // A fresh access token of the account, as its registration would issue one.
  std::string tokenOf(std::int64_t accountId) { return sandbox_->state().issueToken(accountId, 86400000).token; }

  std::string gatewayURL() const { return sandbox_->info()["gateway"]["url"].get<std::string>(); }

  static std::shared_ptr<QZCTrellisContext> context() { return QZCTrellisContext::currentContext(); }

  // One request through the module's gateway client, waited for (bounded) on the main run loop.
  Outcome call(const std::string& httpMethod, const std::string& api, const os::Value& params = os::Value::object()) {
    auto out = std::make_shared<Outcome>();
    auto client = QZCTrellisSessionManager::manager();
    auto success = [out](const os::Value& data) {
      out->done = out->ok = true;
      out->data = data;
    };
    auto failure = [out](const os::ErrorRef& e) {
      out->done = true;
      out->error = e;
    };
    auto task = httpMethod == "POST" ? client->POSTWithAPI(api, params, success, failure)
                                     : client->GETWithAPI(api, params, success, failure);
    EXPECT_TRUE(task) << api << ": nothing was sent";
    EXPECT_TRUE(os::RunLoop::main().waitUntil([&] { return out->done; }, 20)) << api;
    return *out;
  }

  // Points the whole module at this sandbox as `courier-sandbox app-settings` does: a settings folder
  // with the gateway and push centre hosts, and the push broker. Returns the folder.
  std::filesystem::path pointTheAppAtTheSandbox() {
    auto settings = testsupport::freshDir("settings");
    std::string host = "localhost:" + std::to_string(sandbox_->gateway().port());
    os::Value environments = os::Value::object();
    for (const char* env : {"0", "1", "2"}) environments[env] = {{"host", host}, {"httpsHost", host}};
    testsupport::writeFile(settings / "gateway.json", os::jsonText({{"environments", environments}}));
    testsupport::writeFile(settings / "push.json",
                           os::jsonText({{"centreHost", "localhost"},
                                         {"centreAddresses", {{"0", "127.0.0.1"}, {"1", "127.0.0.1"}, {"2", "127.0.0.1"}}}}));
    testsupport::setEnv("COURIER_SETTINGS_DIR", settings);
    testsupport::setEnv("COURIER_PUSH_BROKER", ("127.0.0.1:" + std::to_string(sandbox_->broker().port())));
    return settings;
  }

  // Makes every session of the user `seconds` older, as if it had been opened that long before. Written
  // through a connection of its own to the state file, as another process would.
  void ageSessions(const std::string& userId, double seconds) {
    os::ErrorRef error;
    auto db = os::storage::Database::open(dir_ / "sandbox.db", &error);
    ASSERT_TRUE(db) << (error ? error->description() : "");
    db->setBusyTimeout(5);
    auto update = db->prepare("UPDATE sessions SET created = created - ? WHERE qz_user_id = ?");
    ASSERT_TRUE(update && update->bind(1, static_cast<std::int64_t>(seconds * 1000)) && update->bind(2, userId) &&
                update->execute());
    EXPECT_GT(db->changes(), 0) << "no session of " << userId;
  }

  // The request log's lines.
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    std::string text = testsupport::readFile(dir_ / "requests.log");
    std::size_t at = 0;
    while (at < text.size()) {
      auto end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return lines;
  }

  std::filesystem::path dir_;
  std::unique_ptr<sandbox::Sandbox> sandbox_;
  std::string secret_;
};

inline os::Value fixtureProfile() {
  return {{"cp_code", "SBX"},  {"cp_user_id", "SBX1001"}, {"name", "张三"},     {"mobile", "13800000001"},
          {"company", "沙盒速递"}, {"company_type", 1},    {"city", "杭州市"},   {"duty", "快递员"},
          {"employee_no", "E1001"}, {"work_station", "西湖网点"}, {"avatar_url", ""}, {"device_id", "DEV-1"},
          {"user_agent", "UA-test"}};
}

// The shell's sign-in against the sandbox, as the sign-in page takes it: the payment service signs an
// authorisation request, the payment app approves it for a payment user, the app login exchanges the
// code for the account and its sign-in proof.
class SignInTest : public SandboxTest {
 protected:
  // Signs a request for `target` and answers the code `userId`'s approval in the payment app carries.
  std::string approve(const std::string& target, const std::string& userId) {
    EXPECT_TRUE(call("GET", "vendrel.pardo.mirelle.auth.sign", {{"target_id", target}}).ok);
    auto secret = sandbox_->state().setting("payment.app.secret");
    EXPECT_TRUE(secret);
    return os::pay::sim::authCode(secret.value_or(""), target, userId);
  }
  Outcome appLogin(const std::string& authInfo) {
    return call("GET", "vendrel.pardo.app.login", {{"auth_info", authInfo}, {"os_type", "1"}});
  }
  // The account a payment user signs in to, with the proof its app login answered.
  struct SignedIn {
    long long accountId = 0;
    std::string proof;
    os::Value record;
  };
  SignedIn signIn(const std::string& paymentUser) {
    Outcome login = appLogin(approve("T" + std::to_string(++targets_), paymentUser));
    EXPECT_TRUE(login.ok) << paymentUser;
    return {os::longLongValue(login.data["account_id"]), os::stringValue(login.data["login_token"]), login.data};
  }
  // "account_id" and "login_token", with more parameters.
  static os::Value accountParams(const SignedIn& who, os::Value more = os::Value::object()) {
    more["account_id"] = std::to_string(who.accountId);
    more["login_token"] = who.proof;
    return more;
  }

 private:
  int targets_ = 0;
};

// The module's session login request for a profile, with the courier's access token.
inline os::Value loginRequest(const std::string& token, const os::Value& profile = fixtureProfile()) {
  return {{"session_code", ""}, {"user_info", os::jsonText(profile)}, {"token", token}};
}

// The fixture courier of fixtureProfile() as the app holds him: who he is, before the server's details.
inline std::shared_ptr<QZCUserInfo> fixtureCourier() {
  auto u = std::make_shared<QZCUserInfo>();
  u->cpCode = "SBX";
  u->cpUserId = "SBX1001";
  u->qzUserId = "10001";
  u->name = "张三";
  u->mobile = "13800000001";
  return u;
}

}  // namespace sandboxtest
