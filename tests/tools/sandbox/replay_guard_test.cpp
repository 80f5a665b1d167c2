// What lets its holder act as a courier (a sign-in proof, an access token, a module session) is handed
// out once per request: a captured request sent again is refused before it acts. The API table says
// which calls hand such things out, and the gateway holds every call to what its entry says.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "tests/tools/sandbox/SandboxFixture.h"
#include "tools/sandbox/ApiTable.h"
#include "tools/sandbox/Gateway.h"
#include "tools/sandbox/GatewayRules.h"

using os::Value;
using sandboxtest::Outcome;
using sandboxtest::SignInTest;

namespace {

using sandboxtest::kSdkLogin;
using sandboxtest::kModuleLogin;

class ReplayGuardTest : public SignInTest {
 protected:
  long long tokensOf(long long accountId) {
    auto lock = sandbox_->state().lock();
    auto s = sandbox_->state().database().prepare("SELECT COUNT(*) FROM tokens WHERE account_id = ?");
    return s && s->bind(1, accountId) && s->step() == os::storage::Statement::Result::Row ? s->int64(0) : -1;
  }
  bool logged(const std::string& text) const {
    auto lines = logLines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
};

}  // namespace

// The shell's session login hands out a 30-day token, which opens a module session: the same signed
// request sent again is refused, hands out no second token, and leaves the first one working. The
// app's own next attempt, stamped and signed anew, is a request of its own.
TEST_F(ReplayGuardTest, AReplayedSessionLoginHandsOutNoSecondToken) {
  SignedIn courier = signIn("2088000000000001");
  aSecondLater();  // the stamp stands still between the two sends, as in a captured request
  const long long before = tokensOf(courier.accountId);
  Outcome first = call("GET", kSdkLogin, accountParams(courier));
  ASSERT_TRUE(first.ok) << first.error->localizedDescription().value_or("");
  std::string token = first.data["token"].get<std::string>();
  EXPECT_EQ(tokensOf(courier.accountId), before + 1);

  Outcome replay = call("GET", kSdkLogin, accountParams(courier));
  ASSERT_FALSE(replay.ok);
  EXPECT_EQ(replay.error->code(), 31);
  EXPECT_TRUE(replay.data.is_null());
  EXPECT_TRUE(logged("GET vendrel.pardo.sdk.login refused 31 Repeated request"));
  EXPECT_EQ(tokensOf(courier.accountId), before + 1);

  // The token the courier holds still opens his session.
  Outcome session = call("POST", kModuleLogin, sandboxtest::loginRequest(token));
  ASSERT_TRUE(session.ok) << session.error->localizedDescription().value_or("");

  aSecondLater();
  Outcome again = call("GET", kSdkLogin, accountParams(courier));
  ASSERT_TRUE(again.ok);
  EXPECT_NE(again.data["token"].get<std::string>(), token);
}

// Every call the sandbox serves that hands out a sign-in proof, an access token or a session says so in
// its table entry, and each of those refuses a replay. The calls known to hand them out are among them,
// so a mark taken off shows here too.
TEST(ApiTableTest, EveryCallThatHandsOutASignInProofTokenOrSessionIsReplayGuarded) {
  sandbox::ApiTable table = sandbox::defaultApis();
  std::set<std::string> granting;
  for (const auto& name : table.names()) {
    const sandbox::Api* api = table.find(name);
    ASSERT_TRUE(api) << name;
    if (api->grants == sandbox::Grants::Nothing) continue;
    granting.insert(name);
    EXPECT_EQ(api->replay, sandbox::Replay::Refused) << name << " hands out a sign-in proof, token or session";
  }
  const std::set<std::string> known = {"vendrel.pardo.app.login", "vendrel.pardo.app.password.login",
                                        "vendrel.pardo.app.register", kSdkLogin, kModuleLogin};
  for (const auto& name : known) EXPECT_TRUE(granting.count(name)) << name << " is not marked as handing one out";
}

// A call not marked as handing one out never sends a sign-in proof, token or session: the gateway
// answers a service error in its place (a fault of the sandbox's table, which its tests then show),
// while a marked call's answer goes out.
TEST_F(ReplayGuardTest, TheGatewaySendsNoTokenFromACallNotMarkedForIt) {
  const Value granted = {{"account_id", "10001"}, {"token", "T-PROBE"}};
  sandbox::ApiTable table;
  table.add({"sandbox.probe.unmarked", sandbox::Access::Open, [&](const sandbox::ApiCall&) { return sandbox::ApiResult::ok(granted); }});
  table.add({"sandbox.probe.session", sandbox::Access::Open,
             [](const sandbox::ApiCall&) { return sandbox::ApiResult::ok(Value{{"session", {{"session_id", "S"}}}}); }});
  table.add({"sandbox.probe.marked", sandbox::Access::Open, [&](const sandbox::ApiCall&) { return sandbox::ApiResult::ok(granted); },
             sandbox::Replay::Refused, sandbox::Grants::AccessToken});
  table.add({"sandbox.probe.plain", sandbox::Access::Open,
             [](const sandbox::ApiCall&) { return sandbox::ApiResult::ok(Value{{"app_token", "A"}, {"security_code", "C"}}); }});
  auto secrets = sandbox::AppSecrets::read(sandbox::secretsFile(dir_));
  ASSERT_TRUE(secrets);
  const auto* entry = secrets->find(sandboxtest::kAppKey);
  ASSERT_TRUE(entry);
  sandbox::RequestLog log(dir_ / "probe.log", false);
  sandbox::Gateway gateway(sandbox_->state(), std::move(table), *secrets, log, dir_);
  const os::DateFormatter stamp("yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", os::kPOSIXLocale);
  auto request = [&](const std::string& api) {
    Value params = {{"method", api}, {"v", "1.0"}, {"format", "json"}, {"sign_method", "md5"}, {"client_type", "ios"},
                    {"app_version", "1.0.0"}, {"app_key", sandboxtest::kAppKey},
                    {"timestamp", stamp.stringFromDate(os::Date(std::chrono::duration<double>(
                                      std::chrono::system_clock::now().time_since_epoch()).count()))}};
    params["sign"] = gateway::expectedSign(params, entry->secret, entry->method);
    return gateway.handle("GET", params);
  };
  for (const char* api : {"sandbox.probe.unmarked", "sandbox.probe.session"}) {
    sandbox::GatewayOutcome out = request(api);
    EXPECT_EQ(out.envelope["error_response"]["code"], 15) << api;
    EXPECT_EQ(os::jsonText(out.envelope).find("T-PROBE"), std::string::npos) << api;
    EXPECT_EQ(out.verdict.rfind("refused 15 Remote service error", 0), 0u) << out.verdict;
  }
  sandbox::GatewayOutcome marked = request("sandbox.probe.marked");
  EXPECT_EQ(marked.verdict, "ok");
  EXPECT_EQ(marked.envelope["sandbox_probe_marked_response"]["data"]["token"], "T-PROBE") << os::jsonText(marked.envelope);
  EXPECT_EQ(request("sandbox.probe.plain").verdict, "ok");
}
