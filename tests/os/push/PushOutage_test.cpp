// The push channel through broker outages: killed and started again, frozen, a keep-alive that goes
// unanswered, the device's network changing, and QoS 1 bringing a push twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>

#include "os/foundation/RunLoop.h"
#include "os/foundation/Value.h"
#include "os/net/Reachability.h"
#include "os/push/PushClient.h"
#include "tests/support/TestSupport.h"
#include "tests/support/push/MosquittoBroker.h"
#include "tests/support/ThreadWait.h"

using namespace os::push;
using testsupport::push::MosquittoBroker;
using testsupport::push::Publisher;

namespace {

const char* kOutageAppKey = "24681357";
const char* kOutageHost = "push-centre.example.test";
const char* kUser = "2088|7";

using SteadyClock = std::chrono::steady_clock;

// What the app would see: deliveries (numbers parsed from the payload) and connection events.
struct Channel {
  mutable std::mutex mutex;
  std::vector<int> orders;
  std::vector<std::string> dataIds;
  std::vector<ConnectionEvent> events;
  SteadyClock::time_point lastDelivery;

  std::vector<int> delivered() const {
    std::lock_guard lock(mutex);
    return orders;
  }
  std::vector<ConnectionEvent> connectionEvents() const {
    std::lock_guard lock(mutex);
    return events;
  }
  // The last connection event the channel heard says connected.
  bool heardConnected() const {
    std::lock_guard lock(mutex);
    return !events.empty() && events.back().connected;
  }
  bool has(const std::vector<int>& wanted) const {
    std::lock_guard lock(mutex);
    std::multiset<int> got(orders.begin(), orders.end());
    return std::all_of(wanted.begin(), wanted.end(), [&](int n) { return got.count(n) > 0; });
  }
};

class PushOutageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::RunLoop::main();
    resetForTesting();
    os::net::Reachability::shared().setStatus(os::net::Reachability::Status::viaWiFi);
    Timing t;  // the defaults' back-off, with short keep-alive and time-outs so that outages show soon
    t.operationTimeout = 5;
    t.connectTimeout = 2;
    t.keepAlive = 5;  // the least the MQTT library takes
    setTiming(t);
    ASSERT_TRUE(broker_.start());
    testsupport::setEnv("COURIER_PUSH_BROKER", broker_.endpoint());
    NetworkConfiguration c;
    c.appKey = kOutageAppKey;
    configure(c);
    client_ = PushClient::clientForHost(kOutageHost);
    client_->setConnectionHandler([ch = channel_](const ConnectionEvent& e) {
      std::lock_guard lock(ch->mutex);
      ch->events.push_back(e);
    });
    client_->start();
    auto bound = std::make_shared<int>(0);
    auto count = [bound](os::ErrorRef e) {
      EXPECT_EQ(e, nullptr);
      ++*bound;
    };
    client_->bindApp(std::nullopt, [bound, count](os::ErrorRef e) { os::RunLoop::main().async([=] { count(e); }); });
    client_->bindUser(kUser, [count](os::ErrorRef e) { os::RunLoop::main().async([=] { count(e); }); });
    client_->bindService(
        "pardo", [count](os::ErrorRef e) { os::RunLoop::main().async([=] { count(e); }); },
        [ch = channel_](os::ErrorRef error, std::optional<Delivery> d) {
          if (error || !d) return;
          std::lock_guard lock(ch->mutex);
          ch->orders.push_back(static_cast<int>(os::longLongValue(os::Value::parse(d->resultData)["seq"])));
          ch->dataIds.push_back(d->dataId);
          ch->lastDelivery = SteadyClock::now();
        });
    ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return *bound == 3; }, testsupport::kThreadWaitSeconds));
  }

  void TearDown() override {
    client_.reset();
    resetForTesting();
    testsupport::unsetEnv("COURIER_PUSH_BROKER");
    os::net::Reachability::shared().setStatus(os::net::Reachability::Status::viaWiFi);
    os::RunLoop::main().reset();
  }

  std::string userTopicPrefix() const { return std::string("push/v1/") + kOutageAppKey + "/down/user/2088%7C7/pardo/order-"; }

  // An outage is a span of the scenario, not a wait for something: the main loop keeps running.
  static void holdFor(double seconds) { os::RunLoop::main().waitUntil([] { return false; }, seconds); }

  // Every order the broker accepted reaches the app once, in order, soon after the broker is back.
  void expectEveryAcceptedOrderOnceInOrder(Publisher& publisher, SteadyClock::time_point back) {
    publisher.stop();
    auto accepted = publisher.accepted();
    ASSERT_FALSE(accepted.empty());
    ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return channel_->has(accepted); }, testsupport::kThreadWaitSeconds))
        << "accepted " << testing::PrintToString(accepted) << ", delivered " << testing::PrintToString(channel_->delivered());
    auto delivered = channel_->delivered();
    for (size_t i = 1; i < delivered.size(); ++i) {
      EXPECT_LT(delivered[i - 1], delivered[i]) << "out of order or twice at " << i << ": " << testing::PrintToString(delivered);
    }
    std::lock_guard lock(channel_->mutex);
    EXPECT_LT(std::chrono::duration<double>(channel_->lastDelivery - back).count(), 10.0);
  }

  void killedFor(double seconds) {
    Publisher publisher(broker_, userTopicPrefix());
    ASSERT_TRUE(publisher.waitForAccepted(4));
    broker_.stop();
    ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return !client_->isConnected(); }, testsupport::kThreadWaitSeconds));
    holdFor(seconds);
    ASSERT_TRUE(broker_.start());
    auto back = SteadyClock::now();
    auto before = publisher.accepted().size();
    ASSERT_TRUE(publisher.waitForAccepted(before + 8, 20));
    expectEveryAcceptedOrderOnceInOrder(publisher, back);

    // The app heard that the channel was lost and came back, with the session the broker kept.
    auto events = channel_->connectionEvents();
    ASSERT_GE(events.size(), 3u);
    EXPECT_TRUE(events[0].connected);
    EXPECT_FALSE(events[0].restored);
    EXPECT_FALSE(events[1].connected);
    EXPECT_TRUE(events.back().connected);
    EXPECT_TRUE(events.back().restored);
    EXPECT_TRUE(events.back().sessionResumed);
  }

  MosquittoBroker broker_;
  std::shared_ptr<Channel> channel_ = std::make_shared<Channel>();
  std::shared_ptr<PushClient> client_;
};

}  // namespace

TEST_F(PushOutageTest, BrokerKilledForOneSecond) { killedFor(1); }
TEST_F(PushOutageTest, BrokerKilledForFiveSeconds) { killedFor(5); }
TEST_F(PushOutageTest, BrokerKilledForThirtySeconds) { killedFor(30); }

// Frozen, the broker holds its connections open and answers nothing: only the keep-alive notices. The
// attempts to come back meet it frozen too (it takes the connection and never answers): the freeze
// lasts until enough of them have run into the connect time-out for the back-off to reach its cap, the
// longest the channel then waits between attempts, and no longer.
TEST_F(PushOutageTest, BrokerFrozenUntilTheAttemptsToComeBackWaitTheLongest) {
  Publisher publisher(broker_, userTopicPrefix());
  ASSERT_TRUE(publisher.waitForAccepted(4));
  broker_.freeze();
  // The loss shows after one or two unanswered keep-alives (5 s each); a loaded machine stretches that.
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return !client_->isConnected(); }, testsupport::kThreadWaitSeconds));
  // Each failed attempt doubles the wait before the next one, up to the cap; each attempt gives up at
  // the connect time-out.
  const Timing t = timing();
  double untilCapped = 0;
  for (double wait = t.reconnectDelay;; wait *= 2) {
    untilCapped += std::min(wait, t.reconnectDelayMax) + t.connectTimeout;
    if (wait >= t.reconnectDelayMax) break;
  }
  holdFor(untilCapped);
  EXPECT_EQ(client_->lastConnectionError(), "the broker did not answer within the connect time-out");
  broker_.thaw();
  auto back = SteadyClock::now();
  auto before = publisher.accepted().size();
  ASSERT_TRUE(publisher.waitForAccepted(before + 8, 30));
  expectEveryAcceptedOrderOnceInOrder(publisher, back);
}

// The keep-alive loss is named, not an unknown error.
TEST_F(PushOutageTest, AnUnansweredKeepAliveIsNamedAsTheCause) {
  // Counted from the channel's own view, once it has heard of the connection (a loaded machine may
  // have connected more than once already).
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return channel_->heardConnected(); }, testsupport::kThreadWaitSeconds));
  auto before = channel_->connectionEvents().size();
  broker_.freeze();
  // The loss shows after one or two unanswered keep-alives (5 s each); a loaded machine stretches that.
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return channel_->connectionEvents().size() > before; }, testsupport::kThreadWaitSeconds));
  broker_.thaw();
  auto loss = channel_->connectionEvents()[before];
  EXPECT_FALSE(loss.connected);
  EXPECT_NE(loss.reason.find("keep-alive"), std::string::npos) << loss.reason;
  EXPECT_EQ(loss.reason.find("Unknown error"), std::string::npos) << loss.reason;
}

// A change of the device's network drops the connection and connects again at once, whatever the
// back-off had grown to.
TEST_F(PushOutageTest, AReachabilityChangeReconnectsAtOnce) {
  Timing t = timing();
  t.reconnectDelay = 30;
  t.reconnectDelayMax = 30;
  setTiming(t);
  auto& reach = os::net::Reachability::shared();
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return client_->isConnected(); }, testsupport::kThreadWaitSeconds));
  reach.setStatus(os::net::Reachability::Status::notReachable);
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return !client_->isConnected(); }, testsupport::kThreadWaitSeconds));
  EXPECT_EQ(client_->lastConnectionError(), "the device has no network");
  auto off = SteadyClock::now();
  reach.setStatus(os::net::Reachability::Status::viaWWAN);
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return client_->isConnected(); }, testsupport::kThreadWaitSeconds));
  // Far sooner than the 30 s back-off (the bound leaves room for a loaded machine).
  EXPECT_LT(std::chrono::duration<double>(SteadyClock::now() - off).count(), 10.0);
  // From one network to another, while connected: a new connection at once too.
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return channel_->heardConnected(); }, testsupport::kThreadWaitSeconds));
  auto before = channel_->connectionEvents().size();
  reach.setStatus(os::net::Reachability::Status::viaWiFi);
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return channel_->connectionEvents().size() >= before + 2; }, testsupport::kThreadWaitSeconds));
  EXPECT_TRUE(channel_->connectionEvents().back().connected);
}

// QoS 1 may bring a push again; the push's data id says it is the same one.
TEST_F(PushOutageTest, APushThatArrivesTwiceIsDeliveredOnce) {
  auto topic = userTopicPrefix();
  ASSERT_TRUE(broker_.publish(topic + "1", R"({"seq":1})"));
  ASSERT_TRUE(broker_.publish(topic + "1", R"({"seq":1})"));
  ASSERT_TRUE(broker_.publish(topic + "2", R"({"seq":2})"));
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return channel_->has({1, 2}); }, testsupport::kThreadWaitSeconds));
  ASSERT_TRUE(broker_.publish(topic + "3", R"({"seq":3})"));
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return channel_->has({3}); }, testsupport::kThreadWaitSeconds));
  EXPECT_EQ(channel_->delivered(), (std::vector<int>{1, 2, 3}));
}

TEST(PushTiming, DefaultsNoticeADeadLinkSoonAndComeBackWithinSeconds) {
  setTiming({});
  EXPECT_LE(timing().keepAlive, 20);
  EXPECT_LE(timing().reconnectDelayMax, 5);
  EXPECT_LE(timing().reconnectDelay, 1);
}
