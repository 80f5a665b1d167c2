/*
 * Runs a sandbox service inside the test process and sends requests to it through the module's
 * real gateway client. SetUp starts the service on a fresh state folder, reads the app's secret
 * from it and installs a context built from both; call() then sends one request through that
 * context and waits for its answer. The state folder ties the parts together: ports, database and
 * request log stay there, so a restart takes up the same state, and helpers read or age it from
 * outside. TearDown clears the context, the client's connections, the service, the certificate
 * variable and the clock, in that order.
 */
#include "tests/tools/sandbox/SandboxFixture.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "QZCUser/Manager/QZCUserInfo.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "QZCUser/TRELLIS/QZCTrellisSignature.h"
#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/pay/PaymentService.h"
#include "os/security/RequestSigner.h"
#include "os/storage/Database.h"
#include "tests/support/gateway/TestGateway.h"
#include "tests/support/net/LoopbackServer.h"
#include "tests/support/net/WorkWait.h"

namespace sandboxtest {

std::optional<std::string> ComponentSigner::signatureWithParameters(const os::Value& parameters,
                                                                    const std::optional<std::string>& appKey,
                                                                    const std::optional<std::string>&) {
  if (!signer_ || !appKey) return std::nullopt;
  return signer_->sign(*appKey, QZCTrellisSignature::signedText(parameters, ""));
}

SandboxTest::SandboxTest() = default;
SandboxTest::~SandboxTest() = default;

void SandboxTest::SetUp() {
  // The real clock: a road test before this one may have left its manual clock, frozen minutes
  // behind the time the sandbox stamps credentials and sessions with.
  os::setClock(nullptr);
  dir_ = testsupport::freshDir("sandbox");
  prepareState(dir_);
  startServiceAgain();
  // A failed ASSERT in startServiceAgain() ends only that function, so the pointer is checked
  // again before it is used.
  ASSERT_TRUE(sandbox_);
  testsupport::setEnv("COURIER_CA_FILE", (dir_ / "ca.pem"));
  auto entry = sandbox_->secrets().find(kAppKey);
  ASSERT_TRUE(entry);
  secret_ = entry->secret;
  // Comes last because it needs both secret_ and the URL of the running gateway.
  useFreshContext();
}

void SandboxTest::stopService() {
  testsupport::net::closeClientConnections();
  // Stopped but not destroyed: startServiceAgain() still asks this object for the gateway's port.
  if (sandbox_) sandbox_->stop();
}

void SandboxTest::startServiceAgain() {
  // 0 on the first start, when there is no earlier port to compare with.
  int gatewayPort = sandbox_ ? sandbox_->gateway().port() : 0;
  // The old service goes before the new one starts, as both use the same folder and ports.
  sandbox_.reset();
  sandbox::ServeOptions options;
  options.stateDir = dir_;  // the ports kept there are taken again
  options.resources = (testsupport::sourceDir() / "resources").string();
  options.echoRequests = false;
  std::string error;
  sandbox_ = sandbox::Sandbox::start(options, &error);
  ASSERT_TRUE(sandbox_) << error;
  if (gatewayPort) {
    ASSERT_EQ(sandbox_->gateway().port(), gatewayPort) << "the gateway came back on another port";
  }
}

void SandboxTest::useFreshContext() {
  auto context = std::make_shared<QZCTrellisContext>();
  context->setAppKey(kAppKey);
  context->setAppSecret(secret_);
  context->setSdkVersion("3.4.0");
  context->setBaseURL(gatewayURL());
  context->setBaseURLForHTTPS(gatewayURL());
  QZCTrellisContext::setContext(context);
}

void SandboxTest::TearDown() {
  QZCTrellisContext::setContext(nullptr);
  // The sandbox waits on each idle kept-alive connection (5 s) before it can stop: the client
  // closes the ones it keeps first.
  testsupport::net::closeClientConnections();
  if (sandbox_) sandbox_->stop();
  testsupport::unsetEnv("COURIER_CA_FILE");
  // Only a clock set by aSecondLater() is taken away here; SetUp restores the real one for
  // whatever else a test left.
  if (stampClock_) os::setClock(nullptr);
  stampClock_.reset();
}

// The first call freezes the clock at the current whole second plus one, and each later call adds
// a second: a real time of 100.7 gives 101, then 102. Between calls the clock stands still.
void SandboxTest::aSecondLater() {
  if (!stampClock_) {
    double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    stampClock_ = os::useManualClock(os::Date(std::floor(now)));
  }
  stampClock_->set(stampClock_->now().addingTimeInterval(1));
}

std::string SandboxTest::validToken() {
  auto token = sandbox_->state().fixtureToken("valid");
  return token ? token->token : std::string();
}

std::string SandboxTest::tokenOf(std::int64_t accountId) { return sandbox_->state().issueToken(accountId, 86400000).token; }

std::string SandboxTest::gatewayURL() const { return sandbox_->info()["gateway"]["url"].get<std::string>(); }

std::shared_ptr<QZCTrellisContext> SandboxTest::context() { return QZCTrellisContext::currentContext(); }

bool SandboxTest::openTheFixtureCouriersSession() {
  Outcome login = call("POST", kModuleLogin, loginRequest(validToken()));
  if (!login.ok) return false;
  context()->setUserId("10001");
  context()->setSessionId(login.data["session"]["session_id"].get<std::string>());
  return true;
}

Outcome SandboxTest::call(const std::string& httpMethod, const std::string& api, const os::Value& params) {
  // The callbacks share the outcome by pointer, so an answer that comes after the wait has given
  // up still writes to live memory and not to this frame.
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
  // Neither check ends the test: a request without an answer comes back with done and ok both
  // false, after up to 20 seconds.
  EXPECT_TRUE(task) << api << ": nothing was sent";
  EXPECT_TRUE(testsupport::waitForWork([&] { return out->done; }, 20)) << api;
  return *out;
}

std::filesystem::path SandboxTest::pointTheAppAtTheSandbox() {
  auto settings = testsupport::freshDir("settings");
  std::string host = "localhost:" + std::to_string(sandbox_->gateway().port());
  testsupport::writeEndpointSettings(settings, host, "localhost");
  testsupport::setEnv("COURIER_SETTINGS_DIR", settings);
  testsupport::setEnv("COURIER_PUSH_BROKER", ("127.0.0.1:" + std::to_string(sandbox_->broker().port())));
  return settings;
}

void SandboxTest::ageSessions(const std::string& userId, double seconds) {
  os::ErrorRef error;
  auto db = os::storage::Database::open(dir_ / "sandbox.db", &error);
  ASSERT_TRUE(db) << (error ? error->description() : "");
  // The running sandbox uses the same file, so this connection waits for a lock instead of failing
  // at once.
  db->setBusyTimeout(5);
  // Session times are in milliseconds: 90 seconds of age take 90000 off.
  auto update = db->prepare("UPDATE sessions SET created = created - ? WHERE qz_user_id = ?");
  ASSERT_TRUE(update && update->bind(1, static_cast<std::int64_t>(seconds * 1000)) && update->bind(2, userId) &&
              update->execute());
  // An update that matches no row still succeeds, so the count is what shows that something was
  // aged.
  EXPECT_GT(db->changes(), 0) << "no session of " << userId;
}

std::vector<std::string> SandboxTest::logLines() const {
  std::vector<std::string> lines;
  std::string text = testsupport::readFile(dir_ / "requests.log");
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find('\n', at);
    // Without a further newline the length runs past the end, and substr cuts it to what is left.
    // "a\nb" gives two lines, and "a\n" gives one, with no empty line after it.
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

size_t SandboxTest::requestsOf(const std::string& api) const {
  size_t n = 0;
  // The spaces on both sides keep a name from matching a longer one that contains it. A line
  // counts once.
  for (const auto& line : logLines()) n += line.find(" " + api + " ") != std::string::npos;
  return n;
}

std::vector<sandbox::VerificationSubmission> SandboxTest::submissionsMade() const {
  auto all = sandbox::submissions(sandbox_->state());
  std::erase_if(all, [](const sandbox::VerificationSubmission& s) { return s.id == 1 && s.accountId == sandbox::kReviewAccountId; });
  return all;
}

std::vector<sandbox::StoredObject> SandboxTest::objectsStored() const {
  auto fixture = sandbox::submissions(sandbox_->state());
  std::erase_if(fixture, [](const sandbox::VerificationSubmission& s) { return s.id != 1; });
  auto all = sandbox::listStoredObjects(dir_);
  // The fixture's screenshot is known by the key in submission 1; without that submission nothing
  // is filtered out.
  std::erase_if(all, [&](const sandbox::StoredObject& o) { return !fixture.empty() && o.key == fixture[0].picKey; });
  return all;
}

// fixtureCourier() repeats the company code, user id, name and mobile given here; change them
// together.
os::Value fixtureProfile() {
  return {{"cp_code", "SBX"},  {"cp_user_id", "SBX1001"}, {"name", "张三"},     {"mobile", "13800000001"},
          {"company", "沙盒速递"}, {"company_type", 1},    {"city", "杭州市"},   {"duty", "快递员"},
          {"employee_no", "E1001"}, {"work_station", "西湖网点"}, {"avatar_url", ""}, {"device_id", "DEV-1"},
          {"user_agent", "UA-test"}};
}

std::string SignInTest::approve(const std::string& target, const std::string& userId) {
  // The gateway has to sign the target before a code made for it is of use.
  EXPECT_TRUE(call("GET", "vendrel.pardo.mirelle.auth.sign", {{"target_id", target}}).ok);
  auto secret = sandbox_->state().setting("payment.app.secret");
  EXPECT_TRUE(secret);
  return os::pay::sim::authCode(secret.value_or(""), target, userId);
}

Outcome SignInTest::appLogin(const std::string& authInfo) {
  return call("GET", "vendrel.pardo.app.login", {{"auth_info", authInfo}, {"os_type", "1"}});
}

SignInTest::SignedIn SignInTest::signIn(const std::string& paymentUser) {
  // The counter gives T1, T2 and so on, so no two sign-ins of a test share a target.
  Outcome login = appLogin(approve("T" + std::to_string(++targets_), paymentUser));
  EXPECT_TRUE(login.ok) << paymentUser;
  return {os::longLongValue(login.data["account_id"]), os::stringValue(login.data["login_token"]), login.data};
}

os::Value SignInTest::accountParams(const SignedIn& who, os::Value more) {
  more["account_id"] = std::to_string(who.accountId);
  more["login_token"] = who.proof;
  return more;
}

os::Value loginRequest(const std::string& token, const os::Value& profile) {
  return {{"session_code", ""}, {"user_info", os::jsonText(profile)}, {"token", token}};
}

std::shared_ptr<QZCUserInfo> fixtureCourier() {
  auto u = std::make_shared<QZCUserInfo>();
  u->cpCode = "SBX";
  u->cpUserId = "SBX1001";
  u->qzUserId = "10001";
  u->name = "张三";
  u->mobile = "13800000001";
  return u;
}

}  // namespace sandboxtest
