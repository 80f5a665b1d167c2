#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/TestSupport.h"
#include "tests/support/push/MosquittoBroker.h"
#include "tests/tools/sandbox/SandboxFixture.h"

using os::Value;
using sandboxtest::SandboxTest;
using testsupport::push::ChildProcess;

namespace {

// A mosquitto_sub on the sandbox's broker; `session` names a persistent session (clean session off).
std::unique_ptr<ChildProcess> subscribe(int port, const std::string& filter, const std::string& session = "") {
  // Line-buffered: its output is a pipe, and each line is read as it comes.
  std::vector<std::string> argv = {"stdbuf", "-oL", "mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(port), "-q", "1", "-v",
                                   "-t", filter, "-d"};
  if (!session.empty()) argv.insert(argv.end(), {"-c", "-i", session});
  return std::make_unique<ChildProcess>(argv);
}

double metersBetween(double lat1, double lon1, double lat2, double lon2) {
  constexpr double kPi = 3.14159265358979323846;
  double dLat = (lat2 - lat1) * kPi / 180, dLon = (lon2 - lon1) * kPi / 180;
  double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
             std::cos(lat1 * kPi / 180) * std::cos(lat2 * kPi / 180) * std::sin(dLon / 2) * std::sin(dLon / 2);
  return 6371000 * 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

}  // namespace

TEST_F(SandboxTest, ANewOrderIsPublishedToTheCourierAsAnOrderPush) {
  int port = sandbox_->broker().port();
  auto sub = subscribe(port, "push/v1/60718295/down/user/10001/pardo/#");
  ASSERT_TRUE(sub->waitForOutput("SUBACK"));
  std::string error;
  auto created = sandbox_->createOrder(sandbox::OrderRequest{}, &error);
  ASSERT_TRUE(created) << error;
  std::string group = (*created)["group"]["task_group_id"].get<std::string>();
  std::string topic = "push/v1/60718295/down/user/10001/pardo/" + group;
  ASSERT_TRUE(sub->waitForOutput(topic + " {")) << sub->output();

  std::string out = sub->output();
  auto line = out.substr(out.find(topic + " ") + topic.size() + 1);
  line = line.substr(0, line.find('\n'));
  Value payload = os::parseJSON(line);
  EXPECT_EQ(payload["messageType"], 10);
  EXPECT_EQ(payload["task_group_id"], group);
  const Value& task = payload["task_list"]["task_dto"][0];
  double lat = os::doubleValue(task["sender_latitude"]), lon = os::doubleValue(task["sender_longitude"]);
  EXPECT_LE(metersBetween(lat, lon, sandbox::kFixtureLatitude, sandbox::kFixtureLongitude), 1000.5);
  EXPECT_GT(task["carryout_end_time"].get<long long>(), task["carryout_start_time"].get<long long>());
  EXPECT_TRUE(task["order_id"].is_number());
  // The group is stored with the fixture's three.
  EXPECT_EQ(sandbox_->state().orders().size(), 4u);
  EXPECT_EQ((*created)["push"]["topics"].size(), 3u);  // one per accepted app key
}

// The broker keeps a persistent session's messages while its client is away, also across a restart of
// the sandbox (persistence on).
TEST_F(SandboxTest, APersistentSessionGetsTheOrderPushedWhileItWasAway) {
  int port = sandbox_->broker().port();
  const std::string filter = "push/v1/60718295/down/user/10001/pardo/#";
  {
    auto sub = subscribe(port, filter, "courier-device-1");
    ASSERT_TRUE(sub->waitForOutput("SUBACK"));
    sub->kill();
  }
  std::string error;
  auto created = sandbox_->createOrder(sandbox::OrderRequest{}, &error);
  ASSERT_TRUE(created) << error;

  sandbox_->stop();
  sandbox::ServeOptions options;
  options.stateDir = dir_;
  options.resources = (testsupport::sourceDir() / "resources").string();
  options.echoRequests = false;
  sandbox_ = sandbox::Sandbox::start(options, &error);
  ASSERT_TRUE(sandbox_) << error;
  ASSERT_EQ(sandbox_->broker().port(), port);  // the kept port

  auto back = subscribe(port, filter, "courier-device-1");
  std::string group = (*created)["group"]["task_group_id"].get<std::string>();
  EXPECT_TRUE(back->waitForOutput("/pardo/" + group + " {")) << back->output();
}

TEST_F(SandboxTest, TheControlCallNeedsTheToken) {
  std::string url = sandbox_->info()["control"]["url"].get<std::string>();
  std::string token = testsupport::readFile(dir_ / "control.token");
  int status = -1;
  std::string refused = testsupport::run("curl -s -o /dev/null -w '%{http_code}' -d '{}' " + url + "/control/orders", &status);
  EXPECT_EQ(refused, "403");
  std::string created = testsupport::run("curl -s -H 'X-Sandbox-Token: " + token + "' -d '{\"receivers\":3}' " +
                                             url + "/control/orders",
                                         &status);
  EXPECT_EQ(status, 0);
  Value reply = os::parseJSON(created);
  EXPECT_EQ(reply["group"]["task_list"]["task_dto"].size(), 3u) << created;
  EXPECT_EQ(reply["push"]["payload"]["messageType"], 10);
}

// A sandbox started after every fixture order's window has closed offers fresh ones.
TEST(SandboxOrders, FixtureOrdersComeBackWhenEveryWindowHasClosed) {
  auto dir = testsupport::freshDir("orders");
  std::string error;
  auto state = sandbox::SandboxState::open(dir / "sandbox.db", &error);
  ASSERT_TRUE(state) << error;
  sandbox::ensureFixtureOrders(*state);
  ASSERT_EQ(state->orders().size(), 3u);
  sandbox::ensureFixtureOrders(*state);  // windows still open: nothing new
  EXPECT_EQ(state->orders().size(), 3u);

  sandbox::OrderRequest closed;
  closed.windowMinutes = -1;
  auto fresh = testsupport::freshDir("orders-closed");
  auto other = sandbox::SandboxState::open(fresh / "sandbox.db", &error);
  ASSERT_TRUE(other) << error;
  sandbox::createTaskGroup(*other, closed);
  sandbox::ensureFixtureOrders(*other);
  EXPECT_EQ(other->orders().size(), 4u);
  for (const auto& group : state->orders()) {
    for (const auto& task : group["task_list"]["task_dto"]) {
      EXPECT_GT(task["carryout_end_time"].get<long long>(), sandbox::nowMillis());
    }
  }
}
