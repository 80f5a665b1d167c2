#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>

#include "QZCUser/Auth/QZCAuthResultTRELLISModel.h"
#include "QZCUser/Manager/QZCCourierUpdateModel.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/net/TransportError.h"
#include "os/security/RequestSigner.h"
#include "tests/support/net/LoopbackServer.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tests/support/net/WorkWait.h"
#include "tests/support/ThreadWait.h"

using os::Value;
using sandboxtest::Outcome;
using sandboxtest::SandboxTest;

namespace {

using sandboxtest::kModuleLogin;
constexpr const char* kUpdate = "vendrel.member.wireless.courier.updateuserinfo";
constexpr const char* kVersion = "vendrel.pardo.app.version.check";

Value loginParams(const std::string& token, const Value& profile = sandboxtest::fixtureProfile()) {
  return sandboxtest::loginRequest(token, profile);
}

bool hasLine(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

TEST_F(SandboxTest, ModuleSignedLoginOpensASessionAndTheProfileUpdateNeedsIt) {
  Outcome login = call("POST", kModuleLogin, loginParams(validToken()));
  ASSERT_TRUE(login.ok) << (login.error ? os::description(login.error->userInfo()) : "");
  auto record = QZCAuthResultTRELLISModel::modelWithJSON<QZCAuthResultTRELLISModel>(login.data);
  ASSERT_TRUE(record && record->session && record->userInfo);
  ASSERT_TRUE(record->session->sessionId);
  EXPECT_EQ(record->session->sessionId->size(), 32u);
  EXPECT_EQ(record->userInfo->qzUserId, "10001");
  EXPECT_EQ(record->userInfo->loginId, "SBX|SBX1001");
  EXPECT_EQ(record->userInfo->mobile, "13800000001");

  // Without the session the update is refused; with it the server keeps the new user agent.
  Value update = {{"user_info", os::jsonText(Value{{"cp_code", "SBX"}, {"cp_user_id", "SBX1001"}, {"user_agent", "UA-2"}})}};
  Outcome refused = call("POST", kUpdate, update);
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.error->code(), 27);
  EXPECT_EQ(message(*refused.error), "Invalid session");

  context()->setUserId(*record->userInfo->qzUserId);
  context()->setSessionId(*record->session->sessionId);
  Outcome updated = call("POST", kUpdate, update);
  ASSERT_TRUE(updated.ok);
  EXPECT_TRUE(updated.data.is_null());

  Outcome again = call("POST", kModuleLogin, loginParams(validToken()));
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.data["user_info"]["user_agent"], "UA-2");
  EXPECT_NE(again.data["session"]["session_id"], login.data["session"]["session_id"]);

  auto lines = logLines();
  EXPECT_TRUE(hasLine(lines, "POST vendrel.member.wireless.courier.registerlogin ok "));
  EXPECT_TRUE(hasLine(lines, "POST vendrel.member.wireless.courier.updateuserinfo refused 27 Invalid session"));
  EXPECT_TRUE(hasLine(lines, "POST vendrel.member.wireless.courier.updateuserinfo ok "));
  for (const auto& l : lines) EXPECT_EQ(l.find(secret_), std::string::npos) << "a secret reached the log: " << l;
}

TEST_F(SandboxTest, RefusalsComeInTheGatewayErrorEnvelope) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string api;
    std::string httpMethod;
    Value params;
    long long code;
    const char* message;
  } cases[] = {
      {"wrong sign", [] { context()->setSignatureManager(std::make_shared<sandboxtest::FixedSigner>("0123456789ABCDEF0123456789ABCDEF")); },
       kVersion, "GET", {{"current_version", "1.0.0"}}, 25, "Invalid signature"},
      {"no sign", [] { context()->setAppSecret(std::nullopt); }, kVersion, "GET", {{"current_version", "1.0.0"}}, 30,
       "Missing signature"},
      {"unknown app key", [] { context()->setAppKey("11112222"); }, kVersion, "GET", {{"current_version", "1.0.0"}}, 29,
       "Invalid app key"},
      {"no app key", [] { context()->setAppKey(std::nullopt); }, kVersion, "GET", {{"current_version", "1.0.0"}}, 28,
       "Missing app key"},
      {"protocol version", [] {}, kVersion, "GET", {{"current_version", "1.0.0"}, {"v", "2.0"}}, 21,
       "Missing common parameter"},
      {"unknown API", [] {}, "vendrel.pardo.nothing.here", "GET", Value::object(), 22, "Invalid method"},
      {"update without session", [] {}, kUpdate, "POST", {{"user_info", "{}"}}, 27, "Invalid session"},
  };
  for (const auto& c : cases) {
    useFreshContext();
    c.prepare();
    Outcome out = call(c.httpMethod, c.api, c.params);
    ASSERT_FALSE(out.ok) << c.name;
    EXPECT_EQ(out.error->code(), c.code) << c.name;
    EXPECT_EQ(message(*out.error), c.message) << c.name;
    EXPECT_TRUE(hasLine(logLines(), c.api + " refused " + std::to_string(c.code) + " " + c.message)) << c.name;
  }
}

// Whether a failed call may have been carried out, as the gateway client tells its callers: not for
// an answer (a refusal), nor for a request refused at the connection (the service down), which never
// left the phone; but for a request the server took in and never answered.
TEST_F(SandboxTest, TheGatewayClientTellsWhetherAFailedCallMayHaveBeenCarriedOut) {
  Outcome refused = call("GET", "vendrel.pardo.nothing.here");
  ASSERT_FALSE(refused.ok);
  EXPECT_FALSE(QZCTrellisSessionManager::mayHaveBeenCarriedOut(refused.error)) << refused.error->description();

  sandbox_->state().setSetting("fault.drop-request", kVersion);
  Outcome lost = call("GET", kVersion, {{"current_version", "1.0.0"}});
  ASSERT_FALSE(lost.ok);
  EXPECT_TRUE(QZCTrellisSessionManager::mayHaveBeenCarriedOut(lost.error)) << lost.error->description();
  sandbox_->state().setSetting("fault.drop-request", "");

  stopService();
  Outcome down = call("GET", kVersion, {{"current_version", "1.0.0"}});
  startServiceAgain();
  ASSERT_FALSE(down.ok);
  EXPECT_TRUE(os::net::isTransportError(down.error, os::net::TransportErrorCode::cannotConnect)) << down.error->description();
  EXPECT_FALSE(QZCTrellisSessionManager::mayHaveBeenCarriedOut(down.error)) << down.error->description();
  EXPECT_TRUE(call("GET", kVersion, {{"current_version", "1.0.0"}}).ok);
}

TEST_F(SandboxTest, BusinessFailuresComeInTheApiAnswer) {
  Value stranger = sandboxtest::fixtureProfile();
  stranger["cp_user_id"] = "NOBODY";
  Outcome out = call("POST", kModuleLogin, loginParams(validToken(), stranger));
  ASSERT_FALSE(out.ok);
  EXPECT_EQ(out.error->code(), 1002);
  EXPECT_EQ(message(*out.error), "快递员不存在");
  EXPECT_TRUE(hasLine(logLines(), "POST vendrel.member.wireless.courier.registerlogin failed 1002 "));
}

TEST_F(SandboxTest, ALoginFromAnotherDeviceThanTheBoundOneGetsTheDeviceChangeCode) {
  ASSERT_TRUE(call("POST", kModuleLogin, loginParams(validToken())).ok);  // binds DEV-1
  // A login that names no device is not the bound one either.
  struct Case {
    const char* name;
    std::optional<std::string> device;
  } cases[] = {{"another device", "DEV-2"}, {"an empty device id", ""}, {"no device id", std::nullopt}};
  for (const auto& c : cases) {
    Value profile = sandboxtest::fixtureProfile();
    if (c.device) profile["device_id"] = *c.device;
    else profile.erase("device_id");
    Outcome out = call("POST", kModuleLogin, loginParams(validToken(), profile));
    ASSERT_FALSE(out.ok) << c.name;
    EXPECT_EQ(out.error->code(), 203) << c.name;
  }
  aSecondLater();  // the bound device's next login is a new request, not a replay of the first
  EXPECT_TRUE(call("POST", kModuleLogin, loginParams(validToken())).ok);
  EXPECT_EQ(sandbox_->state().courierByAccount(sandbox::kValidAccountId)->deviceId, "DEV-1");
}

TEST_F(SandboxTest, ALoginWithoutADeviceIdBindsNoDevice) {
  Value profile = sandboxtest::fixtureProfile();
  profile.erase("device_id");
  ASSERT_TRUE(call("POST", kModuleLogin, loginParams(validToken(), profile)).ok);
  EXPECT_EQ(sandbox_->state().courierByAccount(sandbox::kValidAccountId)->deviceId, "");
  ASSERT_TRUE(call("POST", kModuleLogin, loginParams(validToken())).ok);  // the first named device is bound
  EXPECT_EQ(sandbox_->state().courierByAccount(sandbox::kValidAccountId)->deviceId, "DEV-1");
}

namespace {

// Puts the real clock back when a test that moved the app's clock ends.
struct RealClockAtEnd {
  ~RealClockAtEnd() { os::setClock(nullptr); }
};

double realNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// The app stamps each request with its own clock (a manual one here, moved by the test); the sandbox
// compares the stamp with the machine's clock.
TEST_F(SandboxTest, RequestsStampedMoreThanTenMinutesFromTheSandboxsClockAreRefused) {
  RealClockAtEnd restore;
  struct Case {
    const char* name;
    double offset;
    bool accepted;
  } cases[] = {{"now", 0, true},
               {"9 minutes behind", -9 * 60, true},
               {"9 minutes ahead", 9 * 60, true},
               {"11 minutes behind", -11 * 60, false},
               {"11 minutes ahead", 11 * 60, false},
               {"three years behind", -3 * 365 * 86400.0, false}};
  for (const auto& c : cases) {
    os::useManualClock(os::Date(realNow() + c.offset));
    Outcome out = call("GET", kVersion, {{"current_version", "1.0.0"}});
    if (c.accepted) {
      EXPECT_TRUE(out.ok) << c.name << ": " << (out.error ? out.error->description() : "");
      continue;
    }
    ASSERT_FALSE(out.ok) << c.name;
    EXPECT_EQ(out.error->code(), 21) << c.name;
    EXPECT_EQ(message(*out.error), "Missing common parameter") << c.name;
  }
  EXPECT_TRUE(hasLine(logLines(), "GET vendrel.pardo.app.version.check refused 21 Missing common parameter "
                                  "(timestamp more than 10 minutes from the sandbox's clock)"));
}

TEST_F(SandboxTest, SessionsExpireAfterTheSessionLifetime) {
  constexpr const char* kDuty = "vendrel.pobble.courier.online.query";
  auto login = [&] {
    Outcome out = call("POST", kModuleLogin, loginParams(validToken()));
    EXPECT_TRUE(out.ok);
    context()->setUserId("10001");
    context()->setSessionId(out.data["session"]["session_id"].get<std::string>());
  };
  auto duty = [&] { return call("GET", kDuty, {{"courier_id", "10001"}}); };
  auto expectRefused = [&](const char* when) {
    Outcome out = duty();
    ASSERT_FALSE(out.ok) << when;
    EXPECT_EQ(out.error->code(), 27) << when;
    EXPECT_EQ(message(*out.error), "Invalid session") << when;
  };

  // By default a session lives 7 days.
  login();
  ageSessions("10001", 7 * 86400 - 60);
  EXPECT_TRUE(duty().ok) << "a minute before 7 days";
  ageSessions("10001", 120);
  expectRefused("a minute after 7 days");

  // The lifetime is the setting "session.lifetime", in seconds.
  sandbox_->state().setSetting("session.lifetime", "3600");
  login();
  ageSessions("10001", 3600 - 60);
  EXPECT_TRUE(duty().ok) << "a minute before an hour";
  ageSessions("10001", 120);
  expectRefused("a minute after an hour");
}

TEST_F(SandboxTest, ANewLoginReplacesTheCouriersSessionOnTheSameDevice) {
  Outcome first = call("POST", kModuleLogin, loginParams(validToken()));
  aSecondLater();
  Outcome second = call("POST", kModuleLogin, loginParams(validToken()));
  ASSERT_TRUE(first.ok && second.ok);
  context()->setUserId("10001");
  struct Case {
    const char* name;
    Value session;
    bool live;
  } cases[] = {{"the first login's", first.data["session"]["session_id"], false},
               {"the second login's", second.data["session"]["session_id"], true}};
  for (const auto& c : cases) {
    context()->setSessionId(c.session.get<std::string>());
    Outcome out = call("GET", "vendrel.pobble.courier.online.query", {{"courier_id", "10001"}});
    EXPECT_EQ(out.ok, c.live) << c.name;
    if (!c.live && !out.ok) {
      EXPECT_EQ(out.error->code(), 27) << c.name;
    }
  }

  // Sessions on other devices stay.
  auto& state = sandbox_->state();
  std::string a1 = state.createSession("10002", "DEV-A"), b = state.createSession("10002", "DEV-B"),
              a2 = state.createSession("10002", "DEV-A");
  EXPECT_FALSE(state.sessionValid(a1, "10002"));
  EXPECT_TRUE(state.sessionValid(b, "10002"));
  EXPECT_TRUE(state.sessionValid(a2, "10002"));
  EXPECT_FALSE(state.sessionValid(a2, "10001"));
}

// A reply written in pieces must not wait for the client's delayed acknowledgement (some 40 ms) on a
// connection the app keeps for its next request.
TEST_F(SandboxTest, RequestsOnAKeptConnectionAreAnsweredWithoutWaitingForTheDelayedAcknowledgement) {
  Value params = {{"current_version", "1.0.0"}};
  ASSERT_TRUE(call("GET", kVersion, params).ok);  // opens the connection the next requests reuse
  double fastest = 1e9;
  for (int i = 0; i < 8; ++i) {
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(call("GET", kVersion, params).ok);
    fastest = std::min(fastest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  }
  EXPECT_LT(fastest, 20.0) << "the fastest of 8 round trips took " << fastest << " ms";
}

// The host shell signs through the signing component, which reads the sandbox's own secrets file; the
// module's signer signs with the secret itself. Both reach the gateway with the same sign.
TEST_F(SandboxTest, ShellSignedRequestsPassWithTheSecretsFileTheAppReads) {
  auto component = os::security::RequestSigner::fromFile(dir_ / "signing-secrets.json");
  ASSERT_TRUE(component);
  context()->setAppSecret(std::nullopt);
  context()->setSignatureManager(std::make_shared<sandboxtest::ComponentSigner>(component));
  Outcome out = call("GET", kVersion, {{"current_version", "1.0.0"}, {"device_type", "1"}});
  ASSERT_TRUE(out.ok);
  auto record = QZCCourierUpdateModel::modelWithJSON<QZCCourierUpdateModel>(out.data);
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->needUpdate);
  EXPECT_FALSE(record->needForceUpdate);
  EXPECT_EQ(record->latestVersion, "1.0.0");
  EXPECT_GT(record->currentServerTime, 1700000000000LL);
}

TEST_F(SandboxTest, TheVersionCheckAnswersWhatWasSet) {
  std::string error;
  ASSERT_TRUE(sandbox::applyVersion(sandbox_->state(), {{"latest", "1.10.0"}, {"force", true}, {"url", "https://dl.example/x"}}, &error));
  struct Case {
    const char* current;
    bool need;
  } cases[] = {{"1.0.0", true}, {"1.9.9", true}, {"1.10.0", false}, {"3.4.0", false}};
  for (const auto& c : cases) {
    Outcome out = call("GET", kVersion, {{"current_version", c.current}, {"device_type", "1"}, {"cp_code", "SBX"}});
    ASSERT_TRUE(out.ok) << c.current;
    EXPECT_EQ(out.data["need_update"], c.need) << c.current;
    EXPECT_EQ(out.data["need_force_update"], c.need) << c.current;
    EXPECT_EQ(out.data["download_url"], "https://dl.example/x");
  }
  Outcome missing = call("GET", kVersion, Value::object());
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.error->code(), 1001);
}

TEST_F(SandboxTest, TheConfigurationCentreSendsWhatIsNewerThanTheReportedVersions) {
  Value base = {{"channel_id", "1408"}, {"app_version", "1.0.0"}, {"version", "0"}};
  Value first = base;
  first["detail"] = "{}";
  Outcome out = call("GET", "vendrel.pardo.configcenter.query", first);
  ASSERT_TRUE(out.ok);
  Value fresh = os::parseJSON(out.data["newconfig"].get<std::string>());
  EXPECT_EQ(fresh["kFerrowConfig"]["iswholeupdate"], true);
  EXPECT_EQ(fresh["kFerrowConfig"]["data"]["version"], 1);
  EXPECT_TRUE(fresh["kFerrowConfig"]["data"].contains("vendrel_official_tel"));

  Value current = base;
  current["detail"] = R"({"kFerrowConfig":1})";
  out = call("GET", "vendrel.pardo.configcenter.query", current);
  ASSERT_TRUE(out.ok);
  EXPECT_FALSE(out.data.contains("newconfig"));
}

// A captured state-changing request sent again, byte for byte, within its stamp's window is refused
// before it acts: the same sign under the same stamp (the manual clock stands still between the two
// sends). Reads may repeat. The app's own retry is stamped and signed anew a second later and passes.
TEST_F(SandboxTest, AnExactReplayOfAStateChangingRequestIsRefusedWithinItsWindow) {
  RealClockAtEnd restore;
  auto clock = os::useManualClock(os::Date(std::floor(realNow())));
  ASSERT_TRUE(openTheFixtureCouriersSession());
  clock->set(clock->now().addingTimeInterval(1));
  struct Case {
    const char* what;
    const char* api;
    const char* httpMethod;
    Value params;
  } cases[] = {
      {"grab", "vendrel.pobble.graborder.applytask", "GET",
       {{"task_group_id", "1"}, {"receiver_id", "10001"}, {"group_task_size", "1"}, {"cp_code", "SBX"}}},
      {"grab one order", "vendrel.pobble.graborder.applyorder", "GET", {{"order_id", "1"}, {"courier_session", "x"}}},
      {"take package", "vendrel.pobble.graborder.takepackage", "GET",
       {{"order_id", "1"}, {"courier_session", "x"}, {"package_code", "123456"}}},
      {"waybill", "vendrel.pobble.graborder.submitmailno", "GET", {{"order_id", "1"}, {"mail_no", "YT6000000001"}}},
      {"waybill with company", "vendrel.pobble.graborder.submitmailnowithcpcode", "GET",
       {{"order_id", "1"}, {"mail_no", "YT6000000001"}, {"cp_code", "SBX"}}},
      {"cancel", "vendrel.pardo.order.validateandcancel", "GET", {{"order_id", "1"}, {"sender_id", "2"}}},
      {"cancel as courier", "vendrel.pardo.order.cancel", "GET", {{"order_id", "1"}, {"courier_id", "10001"}}},
      {"bind", "vendrel.pardo.mirelle.certify", "GET", {{"auth_info", "nothing"}}},
      {"unbind", "vendrel.pardo.mirelle.unbind.auth.new", "GET", {{"auth_info", "nothing"}}},
      {"withdraw", "vendrel.pobble.accout.cashwithtype", "GET", {{"money", "1.00"}, {"payee_type", "1"}}},
  };
  for (const auto& c : cases) {
    Outcome first = call(c.httpMethod, c.api, c.params);
    EXPECT_TRUE(first.ok || first.error->code() != 31) << c.what;
    Outcome replay = call(c.httpMethod, c.api, c.params);
    ASSERT_FALSE(replay.ok) << c.what;
    EXPECT_EQ(replay.error->code(), 31) << c.what;
    EXPECT_EQ(message(*replay.error), "Repeated request") << c.what;
    EXPECT_TRUE(hasLine(logLines(), std::string(c.api) + " refused 31 Repeated request")) << c.what;
  }
  // One withdrawal of the two identical requests.
  auto count = [&] {
    auto s = sandbox_->state().database().prepare(
        "SELECT COUNT(*) FROM ledger WHERE qz_user_id = '10001' AND stream = 'withdraw' AND cash_cents + pobmi_cents = 100");
    return s && s->step() == os::storage::Statement::Result::Row ? s->int64(0) : -1;
  };
  std::int64_t before = count();
  Value withdraw = {{"money", "1.00"}, {"payee_type", "1"}};
  EXPECT_FALSE(call("GET", "vendrel.pobble.accout.cashwithtype", withdraw).ok);  // the same second as above
  EXPECT_EQ(count(), before);
  // The courier's second withdrawal of the same amount, a second later: a new request.
  clock->set(clock->now().addingTimeInterval(1));
  Outcome again = call("GET", "vendrel.pobble.accout.cashwithtype", withdraw);
  ASSERT_TRUE(again.ok) << again.error->description();
  EXPECT_EQ(again.data["result"], true);
  EXPECT_EQ(count(), before + 1);
  // Reads repeat freely, even in one second.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(call("GET", "vendrel.pobble.delivery.userinfo").ok) << i;
  // Past its window the stamp itself is refused (21), so nothing seen needs keeping longer.
  clock->set(clock->now().addingTimeInterval(-11 * 60));
  Outcome stale = call("GET", "vendrel.pobble.accout.cashwithtype", withdraw);
  ASSERT_FALSE(stale.ok);
  EXPECT_EQ(stale.error->code(), 21);
}

class SandboxHmacTest : public SandboxTest {
 protected:
  void prepareState(const std::filesystem::path& dir) override {
    testsupport::writeFile(dir / "signing-secrets.json",
                           R"({"apps":{"60718295":{"secret":"hmac-secret","method":"hmac-sha256"}}})");
  }
};

TEST_F(SandboxHmacTest, AnAppKeyThatSignsWithHmacOnlyAcceptsHmacSigns) {
  Value params = {{"current_version", "1.0.0"}};
  Outcome md5 = call("GET", kVersion, params);  // the module's md5 sign with the same secret
  ASSERT_FALSE(md5.ok);
  EXPECT_EQ(md5.error->code(), 25);

  auto component = os::security::RequestSigner::fromFile(dir_ / "signing-secrets.json");
  ASSERT_TRUE(component);
  context()->setSignatureManager(std::make_shared<sandboxtest::ComponentSigner>(component));
  EXPECT_TRUE(call("GET", kVersion, params).ok);
}

// "fault.slow-reply" reads "api:seconds" entries; anything else names no delay.
TEST(SlowReplySettingTest, EntriesNameAnApiAndItsSecondsOrNothing) {
  struct Case {
    const char* list;
    const char* api;
    std::optional<double> seconds;
  } cases[] = {{"a.b:45", "a.b", 45},
               {"x.y:3, a.b:0.5", "a.b", 0.5},
               {" a.b : 2 ", "a.b", 2},
               {"a.b:.5", "a.b", 0.5},
               {"a.b:3600", "a.b", 3600},
               {"a.b", "a.b", std::nullopt},
               {"a.b:", "a.b", std::nullopt},
               {"a.b:0", "a.b", std::nullopt},
               {"a.b:-1", "a.b", std::nullopt},
               {"a.b:1e3", "a.b", std::nullopt},
               {"a.b:3601", "a.b", std::nullopt},
               {"a.b:1.5.2", "a.b", std::nullopt},
               {"a.b:.", "a.b", std::nullopt},
               {"a.bc:3", "a.b", std::nullopt},
               {"xa.b:3", "a.b", std::nullopt},
               {"a.b:3", "", std::nullopt},
               {"", "a.b", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(sandbox::slowReplySeconds(c.list, c.api), c.seconds) << c.list;
}

// A withdrawal held back 2 s: a client that gives up after 1 s finds it carried out all the same a
// second later, other requests are answered at once meanwhile, a client that waits gets its answer
// late, and stopping the sandbox ends a long wait without carrying the request out.
TEST_F(SandboxTest, ASlowReplyIsCarriedOutAndAnsweredLateWhileOtherRequestsGoOn) {
  constexpr const char* kCash = "vendrel.pobble.accout.cashwithtype";
  RealClockAtEnd restore;
  auto clock = os::useManualClock(os::Date(std::floor(realNow())));
  ASSERT_TRUE(openTheFixtureCouriersSession());
  clock->set(clock->now().addingTimeInterval(1));
  auto withdrawals = [&] {
    auto s = sandbox_->state().database().prepare(
        "SELECT COUNT(*) FROM ledger WHERE qz_user_id = '10001' AND stream = 'withdraw'");
    return s && s->step() == os::storage::Statement::Result::Row ? s->int64(0) : -1;
  };
  auto seconds = [](std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  };
  std::int64_t before = withdrawals();
  sandbox_->state().setSetting("fault.slow-reply", std::string(kCash) + ":2, " + kVersion + ":x");
  Value withdraw = {{"money", "1.00"}, {"payee_type", "1"}};

  auto impatient = QZCTrellisSessionManager::manager();
  impatient->transport()->setTimeoutInterval(1);
  Outcome first;
  auto started = std::chrono::steady_clock::now();
  impatient->GETWithAPI(
      kCash, withdraw, [&](const Value&) { first.done = first.ok = true; },
      [&](const os::ErrorRef& e) {
        first.done = true;
        first.error = e;
      });
  auto otherStarted = std::chrono::steady_clock::now();
  EXPECT_TRUE(call("GET", kVersion, {{"current_version", "1.0.0"}}).ok);  // its entry does not read: no delay
  EXPECT_LT(seconds(otherStarted), 0.5);
  ASSERT_TRUE(testsupport::waitForWork([&] { return first.done; }));
  ASSERT_FALSE(first.ok);
  EXPECT_TRUE(os::net::isTransportError(first.error, os::net::TransportErrorCode::timedOut)) << first.error->description();
  EXPECT_EQ(withdrawals(), before);  // given up on, not yet carried out
  ASSERT_TRUE(testsupport::waitForWork([&] { return withdrawals() == before + 1; }));
  EXPECT_GE(seconds(started), 1.9);
  EXPECT_TRUE(os::RunLoop::main().waitUntil([&] { return hasLine(logLines(), std::string(kCash) + " ok (carried out 2000 ms late)"); }, testsupport::kThreadWaitSeconds));

  // A client that waits longer gets the answer, 2 s late.
  clock->set(clock->now().addingTimeInterval(1));
  started = std::chrono::steady_clock::now();
  Outcome late = call("GET", kCash, withdraw);
  ASSERT_TRUE(late.ok) << late.error->description();
  EXPECT_EQ(late.data["result"], true);
  EXPECT_GE(seconds(started), 1.9);
  EXPECT_EQ(withdrawals(), before + 2);

  // Stopping ends a long wait at once; the request is never carried out.
  sandbox_->state().setSetting("fault.slow-reply", std::string(kCash) + ":600");
  clock->set(clock->now().addingTimeInterval(1));
  Outcome held;
  impatient->GETWithAPI(
      kCash, withdraw, [&](const Value&) { held.done = true; },
      [&](const os::ErrorRef&) { held.done = true; });
  ASSERT_TRUE(testsupport::waitForWork([&] { return held.done; }));  // the request was taken in a second ago
  testsupport::net::closeClientConnections();
  auto stopping = std::chrono::steady_clock::now();
  sandbox_->stop();
  EXPECT_LT(seconds(stopping), 5.0);
  EXPECT_EQ(withdrawals(), before + 2);
  EXPECT_TRUE(hasLine(logLines(), std::string(kCash) + " dropped (the sandbox stopped before the delayed request was carried out)"));
}

// Held requests are released by their API: a release of another API leaves a held withdrawal waiting,
// its own carries it out at once, saying how late it really was, and a release with nothing held
// releases nothing.
TEST_F(SandboxTest, AHeldRequestIsReleasedByItsApiOnly) {
  constexpr const char* kHeldCash = "vendrel.pobble.accout.cashwithtype";
  RealClockAtEnd restore;
  auto clock = os::useManualClock(os::Date(std::floor(realNow())));
  ASSERT_TRUE(openTheFixtureCouriersSession());
  clock->set(clock->now().addingTimeInterval(1));
  sandbox_->state().setSetting("fault.slow-reply", std::string(kHeldCash) + ":600");
  auto impatient = QZCTrellisSessionManager::manager();
  impatient->transport()->setTimeoutInterval(1);
  Outcome held;
  impatient->GETWithAPI(
      kHeldCash, Value{{"money", "1.00"}, {"payee_type", "1"}}, [&](const Value&) { held.done = true; },
      [&](const os::ErrorRef&) { held.done = true; });
  ASSERT_TRUE(testsupport::waitForWork([&] { return held.done; }));  // given up on: it came in and waits
  EXPECT_EQ(sandbox_->gateway().releaseDelayed(kVersion), 0u);
  EXPECT_FALSE(hasLine(logLines(), std::string(kHeldCash) + " ok"));
  EXPECT_EQ(sandbox_->gateway().releaseDelayed(kHeldCash), 1u);
  EXPECT_TRUE(os::RunLoop::main().waitUntil([&] { return hasLine(logLines(), std::string(kHeldCash) + " ok (carried out"); }, testsupport::kThreadWaitSeconds));
  EXPECT_FALSE(hasLine(logLines(), std::string(kHeldCash) + " ok (carried out 600000 ms late)"));
  EXPECT_EQ(sandbox_->gateway().releaseDelayed(), 0u);
}

// Requests held back keep their workers for the whole hold, even once their client has given up: however
// many are held (an app resending a held request after each time-out), the gateway goes on answering.
TEST_F(SandboxTest, RequestsHeldBackNeverLeaveTheOthersWaitingForAWorker) {
  constexpr std::size_t kHeld = 24;
  sandbox_->state().setSetting("fault.slow-reply", std::string(kVersion) + ":600");
  auto impatient = QZCTrellisSessionManager::manager();
  impatient->transport()->setTimeoutInterval(3);
  std::size_t givenUp = 0;
  for (std::size_t i = 0; i < kHeld; ++i) {
    impatient->GETWithAPI(
        kVersion, Value{{"current_version", "1.0.0"}}, [&](const Value&) { ++givenUp; },
        [&](const os::ErrorRef&) { ++givenUp; });
  }
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return sandbox_->gateway().heldBack(kVersion) == kHeld; }, testsupport::kThreadWaitSeconds))
      << sandbox_->gateway().heldBack(kVersion) << " held";
  ASSERT_TRUE(testsupport::waitForWork([&] { return givenUp == kHeld; }));
  sandbox_->state().setSetting("fault.slow-reply", "");
  Outcome answered = call("GET", kVersion, {{"current_version", "1.0.0"}});
  EXPECT_TRUE(answered.ok) << answered.error->description();
  EXPECT_EQ(sandbox_->gateway().releaseDelayed(kVersion), kHeld);
  EXPECT_TRUE(sandbox_->gateway().waitReleasedFinished(10));
}

namespace {

// The threads of this process (the sandbox's workers among them).
std::size_t threadsOfThisProcess() {
  std::size_t count = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    ++count;
  }
  return count;
}

}  // namespace

// One courier holds requests back without end: his app (or anyone with his session) sends withdrawals the
// service holds, each on a new connection, giving up on each after a second, more than the gateway has
// workers. He holds at most kMostHeldPerClient; the rest are refused at once ("7 App Call Limited") and
// nothing of them is carried out. Another courier is served meanwhile, his requests held as before
// (his own are not counted against the first one's), and once they are released the workers the hold
// took end.
TEST_F(SandboxTest, OneCourierHoldingRequestsBackNeverStallsAnother) {
  constexpr std::size_t kSent = 1100, kClients = 64;
  const std::size_t kBound = sandbox::Gateway::kMostHeldPerClient;
  const std::string sessionA = sandbox_->state().createSession("10001", "DEV-A");
  const std::string sessionB = sandbox_->state().createSession("10006", "DEV-B");
  sandbox_->state().setSetting("fault.slow-reply", std::string(sandboxtest::kCash) + ":600");
  const std::size_t threadsBefore = threadsOfThisProcess();

  // Courier 10001's signed withdrawal, as his app sends it.
  os::DateFormatter stamper("yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", os::kPOSIXLocale);
  Value params = {{"method", sandboxtest::kCash}, {"v", "1.0"}, {"format", "json"}, {"sign_method", "md5"},
                  {"client_type", "ios"}, {"timestamp", stamper.stringFromDate(os::Date(realNow()))},
                  {"app_version", "2.0.0"}, {"app_key", sandboxtest::kAppKey}, {"session_code", sessionA},
                  {"user_id", "10001"}, {"money", "1.00"}, {"payee_type", "1"}};
  params["sign"] = gateway::expectedSign(params, secret_);
  httplib::Params query;
  for (const auto& [k, v] : params.items()) query.emplace(k, v.get<std::string>());
  const std::string target = httplib::append_query_params("/router/rest", query);
  std::atomic<std::size_t> next{0}, givenUp{0}, limited{0}, other{0}, unreached{0};
  std::atomic<bool> stalled{false};
  std::vector<std::thread> clients;
  for (std::size_t c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      while (!stalled && next++ < kSent) {
        // A connection the busy machine let fall is tried again; one never taken up in three tries is
        // a gateway with no worker left for it.
        for (int attempt = 1;; ++attempt) {
          httplib::SSLClient client("127.0.0.1", sandbox_->gateway().port());
          client.set_ca_cert_path((dir_ / "ca.pem").c_str());
          client.enable_server_certificate_verification(true);
          client.set_connection_timeout(5);
          client.set_read_timeout(1);
          auto answer = client.Get(target.c_str());
          if (answer) {
            bool ok = false;
            Value body = os::parseJSON(answer->body, &ok);
            if (ok && body.contains("error_response") && body["error_response"]["code"] == 7) ++limited;
            else ++other;
          } else if (answer.error() == httplib::Error::Read) {
            ++givenUp;  // it came in and is held
          } else if (attempt < 3) {
            continue;
          } else {
            ++unreached;
            stalled = true;
          }
          break;
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_FALSE(stalled) << unreached.load() << " connections found no worker";
  // (A refusal a busy machine answered after the client's second counts as given up on by the client;
  // the service's own count says what it held and what it refused.)
  EXPECT_EQ(givenUp + limited, kSent);
  EXPECT_GE(givenUp.load(), kBound);
  EXPECT_EQ(other.load(), 0u);
  EXPECT_EQ(sandbox_->gateway().heldBack(sandboxtest::kCash), kBound);
  auto lines = logLines();
  EXPECT_EQ(static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
              return l.find(std::string(sandboxtest::kCash) + " refused 7 App Call Limited") != std::string::npos;
            })),
            kSent - kBound);
  EXPECT_TRUE(hasLine(logLines(), std::string(sandboxtest::kCash) + " refused 7 App Call Limited (courier 10001 has 64 requests held back already)"));

  // Courier 10006 meanwhile: answered at once, and his own withdrawal is held, not refused.
  context()->setUserId("10006");
  context()->setSessionId(sessionB);
  QZCTrellisSessionManager::manager()->transport()->setTimeoutInterval(5);
  Outcome version = call("GET", kVersion, {{"current_version", "1.0.0"}});
  EXPECT_TRUE(version.ok) << version.error->description();
  auto impatient = QZCTrellisSessionManager::manager();
  impatient->transport()->setTimeoutInterval(1);
  Outcome his;
  impatient->GETWithAPI(
      sandboxtest::kCash, Value{{"money", "1.00"}, {"payee_type", "1"}}, [&](const Value&) { his.done = true; },
      [&](const os::ErrorRef&) { his.done = true; });
  ASSERT_TRUE(testsupport::waitForWork([&] { return his.done; }));
  auto held = sandbox_->gateway().heldRequests();
  EXPECT_EQ(std::count_if(held.begin(), held.end(), [](const auto& h) { return h.courier == "10006"; }), 1);
  EXPECT_EQ(std::count_if(held.begin(), held.end(), [](const auto& h) { return h.courier == "10001"; }),
            static_cast<long>(kBound));

  // Released, carried out, and the workers the hold took end.
  EXPECT_EQ(sandbox_->gateway().releaseDelayed(sandboxtest::kCash, false, 0, "10006"), 1u);
  EXPECT_EQ(sandbox_->gateway().releaseDelayed(sandboxtest::kCash), kBound);
  EXPECT_TRUE(sandbox_->gateway().waitReleasedFinished(20));
  EXPECT_TRUE(os::RunLoop::main().waitUntil([&] { return threadsOfThisProcess() <= threadsBefore + 8; }, testsupport::kThreadWaitSeconds))
      << threadsOfThisProcess() << " threads, " << threadsBefore << " before";
}

// A request held back by "fault.slow-reply" is judged as it was when it came in: the courier relaunches
// meanwhile (his new module login replaces the session the request carries), and the request is still
// carried out as one with his live session, by the gateway's own session check and by an API that checks
// its session itself. A merely slow service never answers it "27 Invalid session".
TEST_F(SandboxTest, ARequestCarriedOutLateIsJudgedAsItCameIn) {
  constexpr const char* kDutyUpdate = "vendrel.pobble.courier.online.update";
  constexpr const char* kApplyOrder = "vendrel.pobble.graborder.applyorder";
  struct Case {
    const char* api;
    std::function<Value(const std::string& session)> params;
    std::function<bool()> carriedOut;
  };
  auto group = sandbox::createTaskGroup(sandbox_->state(), {});
  const Value task = group["task_list"]["task_dto"][0];
  const Case cases[] = {
      {kDutyUpdate, [](const std::string&) { return Value{{"courier_id", "10001"}, {"online_state", "0"}}; },
       [&] { return !sandbox_->state().duty("10001").online; }},
      {kApplyOrder,
       [&](const std::string& session) {
         return Value{{"order_id", os::stringValue(task["order_id"])}, {"courier_session", "10001"},
                      {"session_code", session}, {"user_id", os::stringValue(task["sender_user_id"])},
                      {"cp_code", "SBX"}, {"device_info", sandboxtest::kDevice}};
       },
       [&] { return sandbox_->state().grabbingCourier(group["task_group_id"]) == std::optional<std::string>("10001"); }},
  };
  for (const auto& c : cases) {
    sandbox_->state().setDuty("10001", {true, false});
    aSecondLater();
    Outcome login = call("POST", kModuleLogin, loginParams(validToken()));
    ASSERT_TRUE(login.ok);
    const std::string session = login.data["session"]["session_id"].get<std::string>();
    context()->setUserId("10001");
    context()->setSessionId(session);
    sandbox_->state().setSetting("fault.slow-reply", std::string(c.api) + ":3600");
    // The app gives up after a second; the request has come in by then and waits.
    auto impatient = QZCTrellisSessionManager::manager();
    impatient->transport()->setTimeoutInterval(1);
    Outcome first;
    aSecondLater();
    impatient->GETWithAPI(
        c.api, c.params(session), [&](const Value&) { first.done = first.ok = true; },
        [&](const os::ErrorRef& e) {
          first.done = true;
          first.error = e;
        });
    ASSERT_TRUE(testsupport::waitForWork([&] { return first.done; })) << c.api;
    ASSERT_FALSE(first.ok) << c.api;
    impatient->transport()->setTimeoutInterval(30);
    // He relaunches: a new module login on the same phone replaces the session the request carries.
    aSecondLater();
    Outcome relaunch = call("POST", kModuleLogin, loginParams(validToken()));
    ASSERT_TRUE(relaunch.ok);
    ASSERT_FALSE(sandbox_->state().sessionValid(session, "10001"));
    sandbox_->gateway().releaseDelayed();
    ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return hasLine(logLines(), std::string(c.api) + " ok (carried out"); }, testsupport::kThreadWaitSeconds))
        << c.api << ": " << (logLines().empty() ? "" : logLines().back());
    EXPECT_TRUE(c.carriedOut()) << c.api;
    EXPECT_FALSE(hasLine(logLines(), std::string(c.api) + " refused 27")) << c.api;
    sandbox_->state().setSetting("fault.slow-reply", "");
  }
}

// One request makes one line of the request log, whatever it carries: an API name with line breaks
// forges no "ok" line nor a withdrawal nobody sent, 5,000 characters are cut so the line ends, and the
// next real request has a line of its own. Well-formed lines read as they always did.
TEST_F(SandboxTest, OneRequestMakesOneLogLineWhateverItCarries) {
  const std::string forged = std::string(kVersion) + " ok 1ms\n2026-01-01T00:00:00.000Z GET vendrel.pobble.accout.cashwithtype ok 3ms\n";
  const std::string huge(5000, 'A');
  // (The request lines only: the broker's side may write lines of its own meanwhile.)
  auto requestLines = [&] {
    std::vector<std::string> out;
    for (const auto& l : logLines()) {
      if (l.find(" MQTT ") == std::string::npos) out.push_back(l);
    }
    return out;
  };
  const size_t before = requestLines().size();
  for (const auto& method : {forged, huge}) {
    aSecondLater();
    Outcome out = call("POST", method);
    ASSERT_FALSE(out.ok);
    EXPECT_EQ(out.error->code(), 22);  // Invalid method
  }
  aSecondLater();
  ASSERT_TRUE(call("GET", kVersion, {{"current_version", "1.0.0"}}).ok);
  std::string log = testsupport::readFile(dir_ / "requests.log");
  std::vector<std::string> lines = requestLines();
  ASSERT_EQ(lines.size(), before + 3) << log;
  for (size_t i = before; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].size() + 1, sandbox::RequestLog::kMaxLine) << lines[i].substr(0, 80);
    EXPECT_EQ(lines[i].find("cashwithtype ok"), std::string::npos) << lines[i];
    EXPECT_TRUE(lines[i].ends_with("ms")) << lines[i].substr(0, 80);
  }
  EXPECT_NE(lines[before].find("POST " + std::string(kVersion) + "\\x20ok\\x201ms\\x0A2026"), std::string::npos) << lines[before];
  EXPECT_NE(lines[before].find(" refused 22 Invalid method "), std::string::npos) << lines[before];
  EXPECT_NE(lines[before + 1].find("POST AAAA"), std::string::npos);
  EXPECT_NE(lines[before + 1].find("A... refused 22 Invalid method "), std::string::npos) << lines[before + 1];
  EXPECT_NE(lines[before + 2].find(" GET " + std::string(kVersion) + " ok "), std::string::npos) << lines[before + 2];
  EXPECT_EQ(lines[before + 2].find("AAAA"), std::string::npos);
}

// The log line's fields: outside text escaped and cut, a well-formed line as it was.
TEST(RequestLogTest, EachFieldIsEscapedAndCutSoALineIsOneLine) {
  const std::string stamp = "2026-01-01T00:00:00.000Z";
  struct Case {
    std::string method, api, verdict;
    bool request;
    std::string expected;
  } cases[] = {
      {"GET", "vendrel.pardo.app.version.check", "ok", true, stamp + " GET vendrel.pardo.app.version.check ok 3ms\n"},
      {"MQTT", "push.bind DEV-1", "refused (2 did not sign in on this device)", false,
       stamp + " MQTT push.bind DEV-1 refused (2 did not sign in on this device) 3ms\n"},
      {"GET", "a.b ok", "refused 22 Invalid method", true, stamp + " GET a.b\\x20ok refused 22 Invalid method 3ms\n"},
      {"GET", "", "failed 2001", true, stamp + " GET - failed 2001 3ms\n"},
      {"GET", "a\r\nb\\x", "refused 22 Invalid method", true,
       stamp + " GET a\\x0D\\x0Ab\\x5Cx refused 22 Invalid method 3ms\n"},
      {"MQTT", "push.bind a\nb", "ok", false, stamp + " MQTT push.bind a\\x0Ab ok 3ms\n"},
      {"GE T\n", "a", "ok\n(x)\x7f", true, stamp + " GE\\x20T\\x0A a ok\\x0A(x)\\x7F 3ms\n"},
      {"GET", "接单", "失败", true, stamp + " GET 接单 失败 3ms\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sandbox::RequestLog::line(stamp, c.method, c.api, c.verdict, 3, c.request), c.expected) << c.expected;
  }

  // Cut: the API to its limit, the verdict to what is left of the line; never in a character.
  std::string longApi(5000, 'A'), longVerdict;
  for (int i = 0; i < 2000; ++i) longVerdict += "单";
  std::string line = sandbox::RequestLog::line(stamp, "GET", longApi, longVerdict, 3, true);
  EXPECT_LE(line.size(), sandbox::RequestLog::kMaxLine);
  EXPECT_TRUE(line.ends_with("... 3ms\n"));
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  EXPECT_NE(line.find(" " + std::string(sandbox::RequestLog::kMaxApi - 3, 'A') + "... "), std::string::npos);
  std::string verdict = line.substr(line.find("... ") + 4);
  verdict = verdict.substr(0, verdict.size() - std::string("... 3ms\n").size());
  EXPECT_EQ(verdict.size() % std::string("单").size(), 0u);
  EXPECT_EQ(verdict.find_first_not_of("单"), std::string::npos);
  // An escape is not split either.
  std::string breaks(3000, '\n');
  line = sandbox::RequestLog::line(stamp, "GET", "a", breaks, 3, true);
  EXPECT_LE(line.size(), sandbox::RequestLog::kMaxLine);
  EXPECT_TRUE(line.ends_with("\\x0A... 3ms\n")) << line.substr(line.size() - 20);
}
