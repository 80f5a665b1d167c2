// The tests' wait bounded by the app's work (tests/support/net/WorkWait.h).
#include <gtest/gtest.h>

#include <chrono>

#include "os/foundation/RunLoop.h"
#include "os/net/HttpClient.h"
#include "os/net/Reachability.h"
#include "tests/os/net/Outcome.h"
#include "tests/support/net/LoopbackServer.h"
#include "tests/support/net/WorkWait.h"

using testsupport::net::LoopbackServer;
using testsupport::net::Reply;

// An answer that comes later than the wait's idle bound (a loaded machine) is waited for while its
// request is out, where a wait bounded by the clock alone gives up; with nothing out, the wait ends
// after its idle bound, not at the guard against a hang.
TEST(WorkWait, ARequestOutKeepsTheWaitGoingAndNothingOutEndsItAtItsIdleBound) {
  os::net::Reachability::shared().setStatus(os::net::Reachability::Status::viaWiFi);
  LoopbackServer server;
  Reply late = Reply::json(R"({"ok":true})");
  late.delay = 1.5;
  server.reply("GET", "/late", late);
  ASSERT_TRUE(server.start());
  auto client = os::net::HttpClient::create();

  auto first = nettest::Outcome::make();
  client->getJSON(server.url("/late"), {}, first->jsonCompletion());
  EXPECT_FALSE(os::RunLoop::main().waitUntil([&] { return first->calls() > 0; }, 0.5));  // the clock alone gives up
  auto second = nettest::Outcome::make();
  client->getJSON(server.url("/late"), {}, second->jsonCompletion());
  EXPECT_TRUE(testsupport::waitForWork([&] { return second->calls() > 0; }, 0.5));
  EXPECT_EQ(second->error(), nullptr);
  ASSERT_TRUE(testsupport::waitForWork([&] { return first->calls() > 0 && os::net::requestsInFlight() == 0; }, 0.5));

  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(testsupport::waitForWork([] { return false; }, 0.3));
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_GE(took, 0.3);
  EXPECT_LT(took, testsupport::kHangGuardSeconds / 2);
}
