// The shared pool of kept connections: requests reuse a kept-alive connection, closing the pool
// makes the next request open a new one, and a server that keeps connections alive stops at once
// (its fixture closes the client's connections first) instead of after its idle wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "os/foundation/RunLoop.h"
#include "os/net/HttpClient.h"
#include "tests/os/net/Outcome.h"
#include "tests/support/net/LoopbackServer.h"
#include "tests/support/ThreadWait.h"

using namespace os::net;
using nettest::Outcome;
using testsupport::net::LoopbackServer;
using testsupport::net::Reply;

namespace {

using Clock = std::chrono::steady_clock;

// The keep-alive wait of the servers here: long enough that a stop held up by it shows plainly.
constexpr double kIdleWait = 5;

class ConnectionPoolTest : public ::testing::TestWithParam<LoopbackServer::Tls> {
 protected:
  void SetUp() override {
    testsupport::net::trustTestCA();
    server = std::make_unique<LoopbackServer>(GetParam());
    server->setKeepAlive(true, kIdleWait);
    server->reply("GET", "/ping", Reply::json(R"({"ok":true})"));
    ASSERT_TRUE(server->start());
    client = HttpClient::create();
  }
  void TearDown() override {
    server.reset();
    testsupport::net::untrustTestCA();
  }

  // One GET of /ping, waited for; the client port the server saw it from.
  int ping() {
    auto out = Outcome::make();
    client->getJSON(server->url("/ping"), {}, out->jsonCompletion());
    EXPECT_TRUE(out->wait(10));
    EXPECT_FALSE(out->error()) << (out->error() ? out->error()->description() : "");
    auto last = server->last("/ping");
    return last ? last->remotePort : 0;
  }

  std::unique_ptr<LoopbackServer> server;
  std::shared_ptr<HttpClient> client;
};

TEST_P(ConnectionPoolTest, RequestsReuseTheKeptConnectionUntilThePoolIsClosed) {
  int first = ping();
  ASSERT_NE(first, 0);
  EXPECT_EQ(ping(), first) << "the second request came on the kept connection";

  std::atomic<bool> closed{false};
  closeIdleConnections([&] { closed = true; });
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return closed.load(); }, testsupport::kThreadWaitSeconds));
  int after = ping();
  EXPECT_NE(after, first) << "a new connection after the pool was closed";
  EXPECT_EQ(ping(), after);
}

TEST_P(ConnectionPoolTest, ATransferRunningWhileThePoolClosesEndsWellAndTheCloseFollows) {
  ping();
  server->reply("GET", "/slow", [] {
    Reply r = Reply::json(R"({"slow":true})");
    r.delay = 0.3;
    return r;
  }());
  auto slow = Outcome::make();
  client->getJSON(server->url("/slow"), {}, slow->jsonCompletion());
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return server->count("/slow") == 1; }, testsupport::kThreadWaitSeconds));
  std::atomic<bool> closed{false};
  closeIdleConnections([&] { closed = true; });
  ASSERT_TRUE(slow->wait(10));
  EXPECT_FALSE(slow->error());
  EXPECT_TRUE(os::RunLoop::main().waitUntil([&] { return closed.load(); }, testsupport::kThreadWaitSeconds));
}

TEST_P(ConnectionPoolTest, AKeptAliveServerStopsAtOnce) {
  ping();
  ping();  // an idle kept connection is open now; the server waits on it for a next request
  auto started = Clock::now();
  server->stop();
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  EXPECT_LT(seconds, 1.5) << "the stop waited for the idle connection (" << kIdleWait << " s)";
}

// With no transfer, the network worker sleeps until asked (it used to wake every second to look for
// time-outs); a new request, and a close of the pool, still wake it at once.
TEST_P(ConnectionPoolTest, AnIdleWorkerSleepsUntilARequestOrACloseWakesIt) {
  ping();  // a kept connection waits in the pool
  // The completion runs on the worker just before its turn ends: let that turn end.
  std::uint64_t before = networkWorkerTurns();
  os::RunLoop::main().waitUntil([&] { return networkWorkerTurns() != before; }, 0.2);
  before = networkWorkerTurns();
  // Bounded: the old worker woke within a second.
  EXPECT_FALSE(os::RunLoop::main().waitUntil([&] { return networkWorkerTurns() != before; }, 1.3))
      << "the idle worker woke " << networkWorkerTurns() - before << " times";
  EXPECT_NE(ping(), 0) << "a request wakes the sleeping worker";

  std::atomic<bool> closed{false};
  closeIdleConnections([&] { closed = true; });
  EXPECT_TRUE(os::RunLoop::main().waitUntil([&] { return closed.load(); }, testsupport::kThreadWaitSeconds)) << "a close wakes it";
}

INSTANTIATE_TEST_SUITE_P(Plain, ConnectionPoolTest, ::testing::Values(LoopbackServer::Tls::none));
INSTANTIATE_TEST_SUITE_P(Tls, ConnectionPoolTest, ::testing::Values(LoopbackServer::Tls::trusted));

}  // namespace
