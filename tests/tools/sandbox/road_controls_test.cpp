// What the random courier days (tools/roads) ask of the sandbox: its clock stopped and moved on, the
// made-up orders drawn from a seed, the record of what it carried out, the held requests with their
// couriers released oldest or newest first (answered once carried out), every API held at once, and
// another courier's grab.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Clock.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tools/sandbox/Orders.h"
#include "tests/support/net/WorkWait.h"

using os::Value;
using sandboxtest::Outcome;
using sandboxtest::SandboxTest;

namespace {

// The sandbox's clock runs again (and the app's is the real one) when a test that stopped it ends.
struct ClocksRunAgainAtEnd {
  ~ClocksRunAgainAtEnd() {
    sandbox::stopClockAt(0);
    os::setClock(nullptr);
  }
};

double machineNow() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

// A control call as curl makes it (GET without a body): the HTTP status and the answer.
struct RoadControlReply {
  int status = 0;
  std::string body;
};
RoadControlReply roadControl(const std::string& url, const std::string& path, const std::string& token,
                             const std::optional<std::string>& body) {
  int exit = -1;
  std::string out = testsupport::run("curl -s -w '\\n%{http_code}' -H 'X-Sandbox-Token: " + token + "' " +
                                         (body ? "--data-binary '" + *body + "' " : std::string()) + url + path,
                                     &exit);
  auto cut = out.rfind('\n');
  if (exit != 0 || cut == std::string::npos) return {};
  return {std::atoi(out.c_str() + cut + 1), out.substr(0, cut)};
}

std::vector<std::vector<std::string>> carriedOutRows(sandbox::SandboxState& state, const std::string& api) {
  std::vector<std::vector<std::string>> rows;
  auto s = state.database().prepare("SELECT api, courier, subject, verdict, stamp FROM carried_out WHERE api = ? ORDER BY seq");
  if (!s || !s->bind(1, api)) return rows;
  while (s->step() == os::storage::Statement::Result::Row) rows.push_back({s->text(0), s->text(1), s->text(2), s->text(3), s->text(4)});
  return rows;
}

}  // namespace

// Stopped at a time, the clock stands there, moves only by what it is told (never back), and every
// process of the state folder reads it so (the setting the state keeps).
TEST(SandboxClockTest, AStoppedClockMovesOnlyWhenToldForEveryProcessOfItsState) {
  ClocksRunAgainAtEnd restore;
  auto dir = testsupport::freshDir("sandbox-stopped-clock");
  sandbox::stopClockAt(1765762200000);
  std::string error;
  auto state = sandbox::SandboxState::open(dir / "sandbox.db", &error);
  ASSERT_TRUE(state) << error;
  EXPECT_EQ(sandbox::nowMillis(), 1765762200000);
  EXPECT_EQ(state->advanceClock(1500), 1500);
  EXPECT_EQ(sandbox::nowMillis(), 1765762201500);
  EXPECT_EQ(state->advanceClock(-9000), 1500);  // never back
  EXPECT_EQ(sandbox::nowMillis(), 1765762201500);
  // Another process of the folder: it starts with the machine's clock and takes the state's.
  sandbox::stopClockAt(0);
  EXPECT_GT(sandbox::nowMillis(), 1765762201500 + 86400000LL);
  auto again = sandbox::SandboxState::open(dir / "sandbox.db", &error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(sandbox::nowMillis(), 1765762201500);
  EXPECT_EQ(sandbox::clockOffsetMillis(), 1500);
}

// With a seed the made-up parts of an order are the seed's: two states with one seed make the same
// orders, another seed others; without one they are random.
TEST(SandboxSeededOrdersTest, OneSeedMakesTheSameOrders) {
  ClocksRunAgainAtEnd restore;
  sandbox::stopClockAt(1765762200000);
  auto made = [](const std::string& name, const std::optional<std::string>& seed) {
    std::string error;
    auto state = sandbox::SandboxState::open(testsupport::freshDir(name) / "sandbox.db", &error);
    EXPECT_TRUE(state) << error;
    if (!state) return std::string();
    if (seed) state->setSetting("orders.seed", *seed);
    std::string all;
    for (int i = 0; i < 4; ++i) all += os::jsonText(sandbox::createTaskGroup(*state, sandbox::OrderRequest{})) + "\n";
    return all;
  };
  std::string first = made("sandbox-seeded-a", "7"), second = made("sandbox-seeded-b", "7"), other = made("sandbox-seeded-c", "8");
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, second);
  EXPECT_NE(first, other);
  EXPECT_NE(made("sandbox-unseeded-a", std::nullopt), made("sandbox-unseeded-b", std::nullopt));
}

// Each request whose API ran is one row, whatever its business answer: its API, the courier it ran for,
// what it acted on (never a session or token) and its verdict; a request the gateway refused before its
// API ran (a replay) is none.
TEST_F(SandboxTest, WhatTheServiceCarriedOutIsRecordedOnceARequest) {
  constexpr const char* kAutoDuty = "vendrel.pobble.courier.autoonline.update";
  ASSERT_TRUE(openTheFixtureCouriersSession());
  aSecondLater();
  ASSERT_TRUE(call("GET", kAutoDuty, {{"courier_id", "10001"}, {"auto_online", "1"}}).ok);
  aSecondLater();
  Outcome bad = call("GET", kAutoDuty, {{"courier_id", "10001"}, {"auto_online", "2"}});
  ASSERT_FALSE(bad.ok);
  auto rows = carriedOutRows(sandbox_->state(), kAutoDuty);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], "10001");
  EXPECT_EQ(os::parseJSON(rows[0][2])["auto_online"], "1");
  EXPECT_EQ(rows[0][3], "ok");
  EXPECT_EQ(rows[1][3].rfind("failed ", 0), 0u) << rows[1][3];
  EXPECT_EQ(rows[0][2].find("session"), std::string::npos);
}

// Withdrawals held by "fault.slow-reply" (and any API by "*") are listed with their courier in arrival
// order; a release of the oldest or the newest carries out that one only, and the control call answers
// once it is carried out.
TEST_F(SandboxTest, HeldRequestsNameTheirCourierAndAreReleasedOldestOrNewestFirst) {
  ClocksRunAgainAtEnd restore;
  auto clock = os::useManualClock(os::Date(std::floor(machineNow())));
  ASSERT_TRUE(openTheFixtureCouriersSession());
  sandbox_->state().setSetting("fault.slow-reply", "*:600");
  auto impatient = QZCTrellisSessionManager::manager();
  impatient->transport()->setTimeoutInterval(1);
  auto send = [&](const Value& params) {
    clock->set(clock->now().addingTimeInterval(1));
    bool done = false;
    impatient->GETWithAPI(
        sandboxtest::kCash, params, [&](const Value&) { done = true; }, [&](const os::ErrorRef&) { done = true; });
    ASSERT_TRUE(testsupport::waitForWork([&] { return done; }));  // given up on: it came in and waits
  };
  send({{"money", "1.00"}, {"payee_type", "1"}});
  send({{"money", "2.00"}, {"payee_type", "1"}});
  send({{"money", "3.00"}, {"payee_type", "1"}});
  auto held = sandbox_->gateway().heldRequests();
  ASSERT_EQ(held.size(), 3u);
  for (const auto& h : held) {
    EXPECT_EQ(h.api, sandboxtest::kCash);
    EXPECT_EQ(h.courier, "10001");
  }
  EXPECT_LT(held[0].stamp, held[1].stamp);  // each its own, as signed

  std::string url = os::stringValue(sandbox_->info()["control"]["url"]);
  std::string token = testsupport::readFile(dir_ / "control.token");
  auto release = [&](const Value& body) {
    auto reply = roadControl(url, "/control/release", token, os::jsonText(body));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return os::parseJSON(reply.body);
  };
  auto moneyCarriedOut = [&] {
    std::vector<std::string> money;
    for (const auto& r : carriedOutRows(sandbox_->state(), sandboxtest::kCash)) money.push_back(os::stringValue(os::parseJSON(r[2])["money"]));
    return money;
  };
  EXPECT_EQ(release({{"oldest", true}})["released"], 1);
  EXPECT_EQ(moneyCarriedOut(), (std::vector<std::string>{"1.00"}));  // carried out before the answer
  EXPECT_EQ(release({{"newest", 1}})["released"], 1);
  EXPECT_EQ(moneyCarriedOut(), (std::vector<std::string>{"1.00", "3.00"}));
  // What is still held, and for how long on the service's clock: moved on a minute, held a minute more.
  auto heldNow = [&] { return os::parseJSON(roadControl(url, "/control/held", token, std::nullopt).body); };
  Value listed = heldNow();
  ASSERT_EQ(listed["requests"].size(), 1u);
  double before = os::doubleValue(listed["requests"][0]["seconds"]);
  EXPECT_GE(before, 0);
  listed["requests"][0].erase("seconds");
  EXPECT_EQ(listed, (Value{{"held", {sandboxtest::kCash}}, {"requests", {{{"api", sandboxtest::kCash}, {"courier", "10001"}, {"stamp", held[1].stamp}}}}}));
  EXPECT_EQ(roadControl(url, "/control/clock", token, os::jsonText(Value{{"advance", 60}})).status, 200);
  EXPECT_GE(os::doubleValue(heldNow()["requests"][0]["seconds"]), before + 60);
  EXPECT_EQ(release(Value::object())["released"], 1);
  EXPECT_EQ(moneyCarriedOut(), (std::vector<std::string>{"1.00", "3.00", "2.00"}));
  EXPECT_TRUE(sandbox_->gateway().heldRequests().empty());
  sandbox_->state().setSetting("fault.slow-reply", "");
}

// "*" names every API in "fault.slow-reply"; an entry of its own still gives an API its seconds.
TEST(SlowReplyEveryApiTest, AStarNamesEveryApi) {
  EXPECT_EQ(sandbox::slowReplySeconds("*:3600", "vendrel.pobble.accout.cashwithtype"), 3600);
  EXPECT_EQ(sandbox::slowReplySeconds("a.b:2, *:9", "a.b"), 2);
  EXPECT_EQ(sandbox::slowReplySeconds("a.b:2, *:9", "c.d"), 9);
  EXPECT_EQ(sandbox::slowReplySeconds("**:9", "c.d"), std::nullopt);
  EXPECT_EQ(sandbox::slowReplySeconds("*", "c.d"), std::nullopt);
}

// Another courier grabs a group over the control calls, as his phone would: once; the clock call moves
// the service's time on and says how far.
TEST_F(SandboxTest, AnotherCourierGrabsAGroupAndTheClockMovesOnOverTheControlCalls) {
  ClocksRunAgainAtEnd restore;
  std::string url = os::stringValue(sandbox_->info()["control"]["url"]);
  std::string token = testsupport::readFile(dir_ / "control.token");
  auto open = sandbox_->state().openOrders();
  ASSERT_FALSE(open.empty());
  std::string group = os::stringValue(open.front()["task_group_id"]);
  auto grab = [&] {
    auto reply = roadControl(url, "/control/grab", token, os::jsonText(Value{{"group", group}, {"courier", "10002"}}));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return os::parseJSON(reply.body)["grabbed"];
  };
  EXPECT_EQ(grab(), true);
  EXPECT_EQ(sandbox_->state().grabbingCourier(group), "10002");
  EXPECT_EQ(grab(), false);

  std::int64_t before = sandbox::clockOffsetMillis();
  auto moved = roadControl(url, "/control/clock", token, std::string(R"({"advance": 30})"));
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(os::doubleValue(os::parseJSON(moved.body)["offsetSeconds"]), static_cast<double>(before) / 1000 + 30);
  EXPECT_EQ(sandbox::clockOffsetMillis(), before + 30000);
}

// Each phone's folder holds the control token `app-settings` wrote for its account, and the token opens
// only what the phone's step scripts ask for it: the requests held for its own courier released, the
// sandbox's clock moved, its own phone login. Played as the phone of 10006 (changed-device) with the file
// in its folder: 10001's phone login (which reads his SMS codes) is refused, as is every other control
// call and a release of 10001's held withdrawal; its own release leaves 10001's held. A forged token of
// the same form opens nothing; the sandbox's own token still opens everything.
TEST_F(SandboxTest, APhonesControlTokenOpensOnlyWhatItsStepScriptsAskForItsOwnAccount) {
  ClocksRunAgainAtEnd restore;
  auto settings = [&](const std::string& account) {
    auto out = testsupport::freshDir("phone-control-" + account);
    int status = -1;
    std::string said = testsupport::run(sandboxtest::kBinary + " app-settings --state " + dir_.string() + " --out " +
                                            out.string() + " --account " + account + " 2>&1",
                                        &status);
    EXPECT_EQ(status, 0) << said;
    return out;
  };
  const auto phoneA = settings("registered"), phoneB = settings("changed-device");
  const Value fileB = os::parseJSON(testsupport::readFile(phoneB / "sandbox-control.json"));
  const std::string url = os::stringValue(fileB["url"]), tokenB = os::stringValue(fileB["token"]);
  const std::string tokenA = os::stringValue(os::parseJSON(testsupport::readFile(phoneA / "sandbox-control.json"))["token"]);
  const std::string master = testsupport::readFile(dir_ / "control.token");
  EXPECT_NE(tokenB, master);
  EXPECT_NE(tokenB, tokenA);

  // Another account's phone login: refused, and nothing of it in the answer.
  auto stolen = roadControl(url, "/control/phone-login", tokenB, R"({"account":10001})");
  EXPECT_EQ(stolen.status, 403) << stolen.body;
  EXPECT_EQ(stolen.body.find("password"), std::string::npos) << stolen.body;
  // Its own: the login its folder holds.
  auto own = roadControl(url, "/control/phone-login", tokenB, R"({"account":10006})");
  EXPECT_EQ(own.status, 200) << own.body;
  EXPECT_EQ(os::parseJSON(own.body)["username"], os::parseJSON(testsupport::readFile(phoneB / "phone-broker.json"))["username"]);

  // Nothing else of the control service.
  const std::pair<const char*, std::optional<std::string>> others[] = {
      {"/control/health", std::nullopt},
      {"/control/held", std::nullopt},
      {"/control/orders", "{}"},
      {"/control/order", R"({"id":"1","status":20})"},
      {"/control/messages", R"({"to":"10001","title":"t","info":"i"})"},
      {"/control/version", R"({"latest":"9.9.9"})"},
      {"/control/objectstore/expire", "{}"},
      {"/control/sync/put", R"({"user":"10001","topic":"t","uuid":"u","data":{}})"},
      {"/control/sync/command", R"({"to":"10001","command":"reset"})"},
      {"/control/broker/restart", "{}"},
      {"/control/grab", R"({"group":"TG5000001","courier":"10006"})"},
      {"/control/release", R"({"courier":"10001"})"},
  };
  for (const auto& [path, body] : others) {
    auto reply = roadControl(url, path, tokenB, body);
    EXPECT_EQ(reply.status, 403) << path << ": " << reply.body;
  }
  EXPECT_NE(sandbox_->state().setting("version.latest").value_or(""), "9.9.9");

  // A withdrawal held for each courier; the phone of 10006 releases its own only.
  sandbox_->state().setSetting("fault.slow-reply", std::string(sandboxtest::kCash) + ":600");
  auto impatient = QZCTrellisSessionManager::manager();
  impatient->transport()->setTimeoutInterval(1);
  auto holdOne = [&] {
    bool done = false;
    aSecondLater();
    impatient->GETWithAPI(
        sandboxtest::kCash, Value{{"money", "1.00"}, {"payee_type", "1"}}, [&](const Value&) { done = true; },
        [&](const os::ErrorRef&) { done = true; });
    ASSERT_TRUE(testsupport::waitForWork([&] { return done; }));
  };
  ASSERT_TRUE(openTheFixtureCouriersSession());
  holdOne();
  context()->setUserId("10006");
  context()->setSessionId(sandbox_->state().createSession("10006", "DEV-B"));
  holdOne();
  ASSERT_EQ(sandbox_->gateway().heldRequests().size(), 2u);
  auto released = roadControl(url, "/control/release", tokenB, "{}");
  EXPECT_EQ(released.status, 200) << released.body;
  EXPECT_EQ(os::parseJSON(released.body)["released"], 1);
  auto left = sandbox_->gateway().heldRequests();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].courier, "10001");
  EXPECT_EQ(os::parseJSON(roadControl(url, "/control/release", tokenB, "{}").body)["released"], 0);
  // The clock, which step scripts move: it opens nothing of anyone's.
  EXPECT_EQ(roadControl(url, "/control/clock", tokenB, "{}").status, 200);

  // A token of the same form for another account, made without the sandbox's token, opens nothing.
  std::string forged = tokenB;
  forged.replace(std::string("phone-").size(), 5, "10001");
  forged.back() = forged.back() == '0' ? '1' : '0';
  EXPECT_EQ(roadControl(url, "/control/phone-login", forged, R"({"account":10001})").status, 403);
  EXPECT_EQ(roadControl(url, "/control/release", forged, "{}").status, 403);
  // 10001's own phone and the sandbox's token release his.
  EXPECT_EQ(os::parseJSON(roadControl(url, "/control/release", tokenA, "{}").body)["released"], 1);
  EXPECT_EQ(roadControl(url, "/control/phone-login", master, R"({"account":10006})").status, 200);
  sandbox_->state().setSetting("fault.slow-reply", "");
}
