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
    ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return done; }, 10));  // given up on: it came in and waits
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
  auto listed = roadControl(url, "/control/held", token, std::nullopt);
  EXPECT_EQ(os::parseJSON(listed.body),
            (Value{{"held", {sandboxtest::kCash}}, {"requests", {{{"api", sandboxtest::kCash}, {"courier", "10001"}, {"stamp", held[1].stamp}}}}}));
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
