#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "os/foundation/Device.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/Value.h"
#include "os/push/PushClient.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/LoopbackServer.h"
#include "tests/support/push/MosquittoBroker.h"
#include "tests/support/ThreadWait.h"

using namespace os::push;
using testsupport::push::MosquittoBroker;
using testsupport::push::Subscriber;

namespace {

const char* kAppKey = "24681357";
const char* kHost = "push-centre.example.test";

// Completions as they arrive, with whether any of them ran on the main thread.
struct Completions {
  mutable std::mutex mutex;
  std::vector<os::ErrorRef> errors;
  bool onMainThread = false;

  Completion add(std::shared_ptr<Completions> self) {
    return [self](os::ErrorRef error) {
      std::lock_guard lock(self->mutex);
      self->errors.push_back(std::move(error));
      if (os::RunLoop::isMainThread()) self->onMainThread = true;
    };
  }
  std::size_t count() const {
    std::lock_guard lock(mutex);
    return errors.size();
  }
  os::ErrorRef error(std::size_t i) const {
    std::lock_guard lock(mutex);
    return errors.at(i);
  }
  bool waitFor(std::size_t n, double timeout = testsupport::kThreadWaitSeconds) const {
    return os::RunLoop::main().waitUntil([&] { return count() >= n; }, timeout);
  }
};

struct Deliveries {
  mutable std::mutex mutex;
  std::vector<Delivery> received;
  std::vector<os::ErrorRef> errors;
  bool onMainThread = false;

  DeliveryHandler handler(std::shared_ptr<Deliveries> self) {
    return [self](os::ErrorRef error, std::optional<Delivery> delivery) {
      std::lock_guard lock(self->mutex);
      if (error) self->errors.push_back(error);
      if (delivery) self->received.push_back(*delivery);
      if (os::RunLoop::isMainThread()) self->onMainThread = true;
    };
  }
  std::size_t count() const {
    std::lock_guard lock(mutex);
    return received.size() + errors.size();
  }
  std::vector<Delivery> all() const {
    std::lock_guard lock(mutex);
    return received;
  }
  bool waitFor(std::size_t n, double timeout = testsupport::kThreadWaitSeconds) const {
    return os::RunLoop::main().waitUntil([&] { return count() >= n; }, timeout);
  }
};

std::string errorText(const os::ErrorRef& e) {
  if (!e) return "no error";
  return e->domain() + " " + std::to_string(e->code()) + " " + e->userInfo().dump();
}

std::string reasonOf(const os::ErrorRef& e) {
  return e ? os::optionalString(e->userInfo(), kErrorReasonKey).value_or("") : "";
}

class RecordingProvider : public RoutingPolicyProvider {
 public:
  std::optional<Aisle> aisle;  // the one aisle of the centre host's policy; none: no policy
  std::mutex mutex;
  std::vector<std::string> calls;

  std::optional<RoutingPolicy> policyForHost(const std::string& host, const std::string& scheme, bool, bool) override {
    record("policy " + host + " " + scheme);
    if (host != kHost || !aisle) return std::nullopt;
    return RoutingPolicy{0, host, {*aisle}};
  }
  std::optional<std::string> schemeForHost(const std::string& host) override {
    record("scheme " + host);
    return host == kHost ? std::optional<std::string>("https") : std::nullopt;
  }
  void aisleStatusChanged(const std::string& host, const Aisle& a, bool usable) override {
    record("aisle " + host + " " + a.address + ":" + std::to_string(a.port) + (usable ? " usable" : " unusable"));
  }
  void record(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> recorded() {
    std::lock_guard lock(mutex);
    return calls;
  }
  bool waitFor(const std::string& call) {
    return os::RunLoop::main().waitUntil(
        [&] {
          auto all = recorded();
          return std::find(all.begin(), all.end(), call) != all.end();
        },
        testsupport::kThreadWaitSeconds);
  }
};

class PushClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::RunLoop::main();  // this thread is the main thread
    resetForTesting();
    testsupport::unsetEnv("COURIER_PUSH_BROKER");
    testsupport::unsetEnv("COURIER_PUSH_TLS");
    testsupport::net::untrustTestCA();
    Timing t;
    t.operationTimeout = 5;
    t.connectTimeout = 5;
    t.reconnectDelay = 0.05;
    t.reconnectDelayMax = 0.2;
    setTiming(t);
    device_ = os::identifierForVendor();
  }
  void TearDown() override {
    resetForTesting();
    testsupport::unsetEnv("COURIER_PUSH_BROKER");
    testsupport::unsetEnv("COURIER_PUSH_TLS");
    testsupport::net::untrustTestCA();
  }

  void configureApp(std::shared_ptr<RoutingPolicyProvider> provider = nullptr, std::string appKey = kAppKey) {
    NetworkConfiguration c;
    c.environment = 2;
    c.centreHosts = {{0, kHost}, {1, kHost}, {2, kHost}};
    c.clusterPublicKeyMode = "OPEN";
    c.appKey = std::move(appKey);
    c.routingPolicyProvider = provider;
    configure(c);
  }

  // A started client of the centre host pointed at `broker` through COURIER_PUSH_BROKER.
  std::shared_ptr<PushClient> startedClient(const MosquittoBroker& broker, bool tls = false) {
    testsupport::setEnv("COURIER_PUSH_BROKER", broker.endpoint());
    testsupport::setEnv("COURIER_PUSH_TLS", tls ? "1" : "0");
    configureApp();
    auto client = PushClient::clientForHost(kHost);
    client->setCustomHostEnabled(true);
    client->start();
    return client;
  }

  // Binds and waits for the broker's acknowledgement of every step.
  void bindAll(PushClient& client, const std::optional<std::string>& user,
               const std::vector<std::pair<std::string, std::shared_ptr<Deliveries>>>& services) {
    auto done = std::make_shared<Completions>();
    std::size_t n = 0;
    client.bindApp(std::nullopt, done->add(done));
    ++n;
    if (user) {
      client.bindUser(*user, done->add(done));
      ++n;
    }
    for (const auto& [service, deliveries] : services) {
      client.bindService(service, done->add(done), deliveries->handler(deliveries));
      ++n;
    }
    ASSERT_TRUE(done->waitFor(n));
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(done->error(i), nullptr) << errorText(done->error(i));
  }

  // As if the app process ended and started again: no client, the process-wide settings set up
  // afresh (the device keeps its identifier, and the broker the session of its client id).
  void relaunch() {
    Timing t = timing();
    resetForTesting();
    setTiming(t);
  }

  std::string down(const std::string& kind, const std::string& recipientLevel, const std::string& service,
                   const std::string& dataIdLevel) {
    return std::string("push/v1/") + kAppKey + "/down/" + kind + "/" + recipientLevel + "/" + service + "/" + dataIdLevel;
  }

  std::string device_;
};

TEST_F(PushClientTest, BindAppIsAcknowledgedOffTheMainThreadAndLeavesARetainedRegistration) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start());
  Subscriber live(broker, std::string("push/v1/") + kAppKey + "/state/+/app");
  ASSERT_TRUE(live.waitSubscribed());

  auto client = startedClient(broker);
  auto done = std::make_shared<Completions>();
  client->bindApp(std::string("\x0a\xff", 2), done->add(done));
  ASSERT_TRUE(done->waitFor(1));
  EXPECT_EQ(done->error(0), nullptr) << errorText(done->error(0));
  EXPECT_FALSE(done->onMainThread);
  EXPECT_TRUE(client->isConnected());
  EXPECT_EQ(client->clientIdentifier(), std::string(kAppKey) + ":" + device_);
  EXPECT_TRUE(broker.waitForLog(" as " + std::string(kAppKey) + ":" + device_));

  ASSERT_TRUE(live.waitForMessages(1));
  auto message = live.messages().at(0);
  EXPECT_EQ(message.topic, std::string("push/v1/") + kAppKey + "/state/" + device_ + "/app");
  EXPECT_EQ(message.qos, 1);
  bool ok = false;
  auto record = os::parseJSON(message.payload, &ok);
  ASSERT_TRUE(ok) << message.payload;
  EXPECT_EQ(record["token"], "0aff");
  EXPECT_EQ(record["deviceId"], device_);
  EXPECT_EQ(record["appKey"], kAppKey);
  EXPECT_EQ(record["environment"], 2);

  // Retained: a subscriber that comes later still finds it.
  Subscriber later(broker, std::string("push/v1/") + kAppKey + "/state/+/app");
  ASSERT_TRUE(later.waitForMessages(1));
  EXPECT_TRUE(later.messages().at(0).retain);
  EXPECT_EQ(later.messages().at(0).payload, message.payload);

  // Unbinding the app clears it.
  client->unbindApp(done->add(done));
  ASSERT_TRUE(done->waitFor(2));
  EXPECT_EQ(done->error(1), nullptr) << errorText(done->error(1));
  ASSERT_TRUE(live.waitForMessages(2));
  EXPECT_EQ(live.messages().back().payload, "");
}

// A broker that admits only the login the service issued: without it, or with a wrong one, the client is
// refused once and does not knock again (a refused login stays refused); the issued one connects and
// what was asked meanwhile is applied.
TEST_F(PushClientTest, ARefusedLoginIsNotTriedAgainUntilAnotherIsGiven) {
  MosquittoBroker broker;
  broker.requireLogin("device-1", "issued-secret");
  ASSERT_TRUE(broker.start());
  auto connections = [&] {
    std::string log = broker.log();
    std::size_t n = 0;
    for (auto at = log.find("Sending CONNACK"); at != std::string::npos; at = log.find("Sending CONNACK", at + 1)) ++n;
    return n;
  };
  auto client = startedClient(broker);
  auto done = std::make_shared<Completions>();
  client->bindApp(std::nullopt, done->add(done));
  ASSERT_TRUE(broker.waitForLog("not authorised"));
  // With retries every 0.05-0.2 s, half a second would bring several more attempts.
  os::RunLoop::main().waitUntil([] { return false; }, 0.5);
  EXPECT_EQ(connections(), 1u);
  EXPECT_NE(client->lastConnectionError().find("refused"), std::string::npos) << client->lastConnectionError();

  client->setBrokerLogin(os::push::BrokerLogin{"device-1", "guessed"});
  ASSERT_TRUE(broker.waitForLog("not authorised", 2));
  os::RunLoop::main().waitUntil([] { return false; }, 0.5);
  EXPECT_EQ(connections(), 2u);
  EXPECT_FALSE(client->isConnected());

  client->setBrokerLogin(os::push::BrokerLogin{"device-1", "issued-secret"});
  ASSERT_TRUE(done->waitFor(1));
  EXPECT_EQ(done->error(0), nullptr) << errorText(done->error(0));
  EXPECT_TRUE(client->isConnected());
  EXPECT_TRUE(broker.waitForLog("u'device-1'"));
  // The same login again changes nothing: no reconnect.
  client->setBrokerLogin(os::push::BrokerLogin{"device-1", "issued-secret"});
  os::RunLoop::main().waitUntil([] { return false; }, 0.3);
  EXPECT_EQ(connections(), 3u);
}

TEST_F(PushClientTest, DeliveriesReachTheHandlerWithDataIdAndBytesOffTheMainThread) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start());
  // Retained before the client subscribes: it reaches the client as an old message, not a delivery.
  ASSERT_TRUE(broker.publish(down("device", device_, "pardo", "4"), "old", 1, true));
  auto client = startedClient(broker);
  auto pardo = std::make_shared<Deliveries>();
  bindAll(*client, "2088|7", {{"pardo", pardo}});

  struct Case {
    std::string topic, payload, dataId;
  };
  const std::vector<Case> cases = {
      {down("device", device_, "pardo", "1001"), R"({"messageType":10})", "1001"},
      {down("user", "2088%7C7", "pardo", "order%2F9"), std::string("\x00\x01\xfe\n", 4), "order/9"},
      {down("device", device_, "pardo", ""), "", ""},
  };
  // Not for this client: another service, another user, another device.
  ASSERT_TRUE(broker.publish(down("device", device_, "marlo", "1"), "x"));
  ASSERT_TRUE(broker.publish(down("user", "2088%7C8", "pardo", "2"), "x"));
  ASSERT_TRUE(broker.publish(down("device", "OTHER-DEVICE", "pardo", "3"), "x"));
  for (const auto& c : cases) ASSERT_TRUE(broker.publish(c.topic, c.payload));

  ASSERT_TRUE(pardo->waitFor(cases.size()));
  auto got = pardo->all();
  ASSERT_EQ(got.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(got[i].dataId, cases[i].dataId) << cases[i].topic;
    EXPECT_EQ(got[i].resultData, cases[i].payload) << cases[i].topic;
  }
  EXPECT_FALSE(pardo->onMainThread);

  // A data id that cannot be decoded reaches the handler as an error.
  ASSERT_TRUE(broker.publish(down("device", device_, "pardo", "bad%zz"), "x"));
  ASSERT_TRUE(pardo->waitFor(cases.size() + 1));
  std::lock_guard lock(pardo->mutex);
  ASSERT_EQ(pardo->errors.size(), 1u);
  EXPECT_EQ(pardo->errors[0]->code(), ErrorCode::malformedDelivery);
}

TEST_F(PushClientTest, BindingAUserSubscribesItsTopicsOfServicesBoundBeforeAndDropsThePreviousUsers) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start());
  auto client = startedClient(broker);
  auto pardo = std::make_shared<Deliveries>();
  bindAll(*client, std::nullopt, {{"pardo", pardo}});

  auto done = std::make_shared<Completions>();
  client->bindUser("u1", done->add(done));
  ASSERT_TRUE(done->waitFor(1));
  ASSERT_EQ(done->error(0), nullptr) << errorText(done->error(0));
  ASSERT_TRUE(broker.publish(down("user", "u1", "pardo", "a"), "for u1"));
  ASSERT_TRUE(pardo->waitFor(1));

  client->bindUser("u2", done->add(done));
  ASSERT_TRUE(done->waitFor(2));
  ASSERT_EQ(done->error(1), nullptr) << errorText(done->error(1));
  ASSERT_TRUE(broker.publish(down("user", "u1", "pardo", "b"), "for u1 again"));
  ASSERT_TRUE(broker.publish(down("user", "u2", "pardo", "c"), "for u2"));
  ASSERT_TRUE(pardo->waitFor(2));
  auto got = pardo->all();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].dataId, "a");
  EXPECT_EQ(got[1].dataId, "c");
}

TEST_F(PushClientTest, SendPublishesToTheUpstreamTopicOfServiceDeviceUserAndRequest) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start());
  Subscriber upstream(broker, std::string("push/v1/") + kAppKey + "/up/#");
  ASSERT_TRUE(upstream.waitSubscribed());
  auto client = startedClient(broker);

  struct Case {
    std::optional<std::string> user;
    std::string userLevel;
    std::string data;
  };
  const std::vector<Case> cases = {
      {"2088|7", "2088%7C7", R"({"ksy":1})"},
      {std::nullopt, "", std::string("\x00\xff", 2)},
      {"", "", "empty user"},
  };
  auto done = std::make_shared<Completions>();
  std::vector<std::string> requests;
  for (const auto& c : cases) requests.push_back(client->send(c.data, "marlo", c.user, done->add(done)));
  ASSERT_TRUE(done->waitFor(cases.size()));
  ASSERT_TRUE(upstream.waitForMessages(cases.size()));
  auto got = upstream.messages();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(done->error(i), nullptr) << errorText(done->error(i));
    EXPECT_FALSE(requests[i].empty());
    EXPECT_EQ(got.at(i).topic, std::string("push/v1/") + kAppKey + "/up/marlo/" + device_ + "/" + cases[i].userLevel +
                                   "/" + requests[i]);
    EXPECT_EQ(got.at(i).payload, cases[i].data);
    EXPECT_EQ(got.at(i).qos, 1);
  }
  EXPECT_NE(requests[0], requests[1]);
  EXPECT_FALSE(done->onMainThread);
}

// The app is killed after binding; orders published meanwhile wait in its persistent session. At the
// relaunch the broker hands them over as soon as the connection is accepted, before the app has
// bound its user and order service again: they wait in the client until then.
TEST_F(PushClientTest, DeliveriesQueuedWhileTheAppWasAwayReachItOnceItBindsAfterARelaunch) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start());
  const std::string clientId = std::string(kAppKey) + ":" + device_;
  {
    auto client = startedClient(broker);
    auto pardo = std::make_shared<Deliveries>();
    bindAll(*client, "2088|7", {{"pardo", pardo}});
  }
  relaunch();
  ASSERT_TRUE(broker.waitForLog("Client " + clientId + " disconnected"));

  // While away: user and device topics, one order published twice (a publisher that lost its
  // acknowledgement), and a push with an empty data id.
  struct Published {
    std::string topic, payload;
  };
  std::vector<Published> published;
  for (int i = 1; i <= 8; ++i) {
    published.push_back({down("user", "2088%7C7", "pardo", std::to_string(1000 + i)),
                         R"({"messageType":10,"n":)" + std::to_string(i) + "}"});
  }
  published.push_back({down("device", device_, "pardo", "1009"), R"({"messageType":17})"});
  published.push_back({down("user", "2088%7C7", "pardo", ""), R"({"messageType":99})"});
  for (std::size_t i = 0; i < published.size(); ++i) {
    ASSERT_TRUE(broker.publish(published[i].topic, published[i].payload));
    if (i == 2) {
      ASSERT_TRUE(broker.publish(published[i].topic, published[i].payload));
    }
  }

  // Relaunched: the app registers at start, and binds only later (after its login).
  auto client = startedClient(broker);
  auto done = std::make_shared<Completions>();
  client->bindApp(std::nullopt, done->add(done));
  ASSERT_TRUE(done->waitFor(1));
  // Everything was handed over and acknowledged: the broker keeps none of it any more.
  ASSERT_TRUE(broker.waitForLog("Received PUBACK from " + clientId, static_cast<int>(published.size()) + 1))
      << broker.log();

  auto pardo = std::make_shared<Deliveries>();
  client->bindUser("2088|7", done->add(done));
  client->bindService("pardo", done->add(done), pardo->handler(pardo));
  ASSERT_TRUE(pardo->waitFor(published.size()));
  // A push after the binds comes after what waited, and the copy of the order is not among them.
  ASSERT_TRUE(broker.publish(down("device", device_, "pardo", "after"), "after"));
  ASSERT_TRUE(pardo->waitFor(published.size() + 1));
  auto got = pardo->all();
  ASSERT_EQ(got.size(), published.size() + 1);
  for (std::size_t i = 0; i < published.size(); ++i) {
    EXPECT_EQ(got[i].resultData, published[i].payload) << i;
    auto level = published[i].topic.substr(published[i].topic.rfind('/') + 1);
    EXPECT_EQ(got[i].dataId, level) << i;
  }
  EXPECT_EQ(got.back().dataId, "after");
  ASSERT_TRUE(done->waitFor(3));
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(done->error(i), nullptr) << errorText(done->error(i));
}

// What waits for the binds is bounded (the newest are kept), and what a bind that came meanwhile
// no longer wants is dropped: pushes for the user before another user was bound.
TEST_F(PushClientTest, DeliveriesWaitingForTheBindsAreBoundedAndThoseForAnotherUserDropped) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start());
  const std::string clientId = std::string(kAppKey) + ":" + device_;
  {
    auto client = startedClient(broker);
    auto pardo = std::make_shared<Deliveries>();
    bindAll(*client, "u1", {{"pardo", pardo}});
  }
  relaunch();
  Limits bounds;
  bounds.heldDeliveries = 3;
  setLimits(bounds);
  ASSERT_TRUE(broker.waitForLog("Client " + clientId + " disconnected"));
  const std::vector<std::string> ids = {"1", "2", "3", "4", "5"};
  for (const auto& id : ids) ASSERT_TRUE(broker.publish(down("device", device_, "pardo", id), "order " + id));

  auto client = startedClient(broker);
  auto done = std::make_shared<Completions>();
  client->bindApp(std::nullopt, done->add(done));
  ASSERT_TRUE(broker.waitForLog("Received PUBACK from " + clientId, static_cast<int>(ids.size())));
  auto pardo = std::make_shared<Deliveries>();
  client->bindService("pardo", done->add(done), pardo->handler(pardo));
  ASSERT_TRUE(broker.publish(down("device", device_, "pardo", "after"), "after"));
  ASSERT_TRUE(pardo->waitFor(4));
  auto got = pardo->all();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].dataId, "3");
  EXPECT_EQ(got[1].dataId, "4");
  EXPECT_EQ(got[2].dataId, "5");
  EXPECT_EQ(got[3].dataId, "after");

  // u1's session still holds its topics; what comes for u1 waits for a user bind and goes when
  // another user is bound.
  ASSERT_TRUE(broker.publish(down("user", "u1", "pardo", "for-u1"), "for u1"));
  ASSERT_TRUE(broker.waitForLog("Received PUBACK from " + clientId, static_cast<int>(ids.size()) + 2));
  client->bindUser("u2", done->add(done));
  ASSERT_TRUE(done->waitFor(3));
  ASSERT_TRUE(broker.publish(down("user", "u2", "pardo", "for-u2"), "for u2"));
  ASSERT_TRUE(pardo->waitFor(5));
  got = pardo->all();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[4].dataId, "for-u2");
}

TEST_F(PushClientTest, UnbindingAServiceOrTheUserStopsTheirDeliveries) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start());
  Subscriber userState(broker, std::string("push/v1/") + kAppKey + "/state/+/user");
  ASSERT_TRUE(userState.waitSubscribed());
  auto client = startedClient(broker);
  auto pardo = std::make_shared<Deliveries>();
  auto other = std::make_shared<Deliveries>();
  bindAll(*client, "u1", {{"pardo", pardo}, {"other", other}});

  auto done = std::make_shared<Completions>();
  client->unbindService("pardo", done->add(done));
  ASSERT_TRUE(done->waitFor(1));
  EXPECT_EQ(done->error(0), nullptr) << errorText(done->error(0));
  // Deliveries from one publisher arrive in order: once the later one is in, the earlier one would be.
  ASSERT_TRUE(broker.publish(down("device", device_, "pardo", "1"), "x"));
  ASSERT_TRUE(broker.publish(down("user", "u1", "pardo", "2"), "x"));
  ASSERT_TRUE(broker.publish(down("device", device_, "other", "3"), "marker"));
  ASSERT_TRUE(other->waitFor(1));
  EXPECT_EQ(pardo->count(), 0u);

  client->unbindUser("u1", done->add(done));
  ASSERT_TRUE(done->waitFor(2));
  EXPECT_EQ(done->error(1), nullptr) << errorText(done->error(1));
  ASSERT_TRUE(broker.publish(down("user", "u1", "other", "4"), "x"));
  ASSERT_TRUE(broker.publish(down("device", device_, "other", "5"), "marker"));
  ASSERT_TRUE(other->waitFor(2));
  auto got = other->all();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].dataId, "5");

  // The user record: bound, then cleared.
  ASSERT_TRUE(userState.waitForMessages(2));
  auto records = userState.messages();
  EXPECT_EQ(os::parseJSON(records.at(0).payload)["userId"], "u1");
  EXPECT_EQ(records.back().payload, "");
}

// Two couriers on one phone: the first one's unbinding is asked while the link is down (his sign-out,
// its login revoked before the broker's acknowledgement came) and the next courier's login is given
// before the link is back. The emptied record would speak for the new login, signing the next courier
// out at the service: it is not sent under it, and the unbinding says why. The record the broker keeps
// is still the first courier's; the next courier's own bind replaces it.
TEST_F(PushClientTest, AnUnbindingAskedUnderOneLoginIsNotSentUnderTheNext) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start());
  const std::string userTopic = std::string("push/v1/") + kAppKey + "/state/" + device_ + "/user";
  auto client = startedClient(broker);
  client->setBrokerLogin(BrokerLogin{"login-of-u1", "secret-1"});
  auto pardo = std::make_shared<Deliveries>();
  bindAll(*client, "u1", {{"pardo", pardo}});
  ASSERT_TRUE(broker.waitForLog("u'login-of-u1'"));

  broker.stop();
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return !client->isConnected(); }, testsupport::kThreadWaitSeconds));
  auto done = std::make_shared<Completions>();
  client->unbindUser("u1", done->add(done));
  client->setBrokerLogin(BrokerLogin{"login-of-u2", "secret-2"});
  ASSERT_TRUE(broker.start());
  ASSERT_TRUE(done->waitFor(1));
  ASSERT_NE(done->error(0), nullptr);
  EXPECT_EQ(done->error(0)->domain(), kErrorDomain);
  EXPECT_EQ(done->error(0)->code(), ErrorCode::loginReplaced) << errorText(done->error(0));
  EXPECT_EQ(reasonOf(done->error(0)), "u1");

  // Operations go out in order on one connection: once a later one is confirmed under the new login,
  // an unbinding sent before it would have reached the broker.
  auto later = std::make_shared<Deliveries>();
  client->bindService("later", done->add(done), later->handler(later));
  ASSERT_TRUE(done->waitFor(2));
  EXPECT_EQ(done->error(1), nullptr) << errorText(done->error(1));
  EXPECT_TRUE(broker.waitForLog("u'login-of-u2'"));
  Subscriber kept(broker, userTopic);
  ASSERT_TRUE(kept.waitForMessages(1, 5)) << "the retained record was emptied under the new login";
  EXPECT_EQ(os::parseJSON(kept.messages().at(0).payload)["userId"], "u1");

  // The next courier's bind is his own record.
  client->bindUser("u2", done->add(done));
  ASSERT_TRUE(done->waitFor(3));
  EXPECT_EQ(done->error(2), nullptr) << errorText(done->error(2));
  ASSERT_TRUE(kept.waitForMessages(2));
  EXPECT_EQ(os::parseJSON(kept.messages().at(1).payload)["userId"], "u2");
}

// A courier's sign-out: his unbinding goes out, the service revokes his device's broker login, and the
// broker drops the link before its acknowledgement came back. The next connection is refused (the
// login is gone) and no login comes until the next courier signs in: the unbinding can never be
// confirmed under the login it speaks for, and the binding it would end ended with that login. It ends
// at the refusal and says so; the other operations still wait for a login the broker takes.
TEST_F(PushClientTest, AnUnbindingWhoseLoginTheBrokerThenRefusesEndsAtTheRefusal) {
  Timing t = timing();
  t.operationTimeout = 60;  // far beyond the waits below: nothing here ends by timing out
  setTiming(t);
  MosquittoBroker broker;
  broker.requireLogin("login-of-u1", "secret-1");
  ASSERT_TRUE(broker.start());
  const std::string userTopic = std::string("push/v1/") + kAppKey + "/state/" + device_ + "/user";
  auto client = startedClient(broker);
  client->setBrokerLogin(BrokerLogin{"login-of-u1", "secret-1"});
  auto pardo = std::make_shared<Deliveries>();
  bindAll(*client, "u1", {{"pardo", pardo}});

  // The link drops with the unbinding unacknowledged, and the login is revoked meanwhile.
  broker.stop();
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return !client->isConnected(); }, testsupport::kThreadWaitSeconds));
  auto done = std::make_shared<Completions>();
  client->unbindUser("u1", done->add(done));
  auto later = std::make_shared<Deliveries>();
  client->bindService("later", done->add(done), later->handler(later));
  broker.requireLogin("login-of-u2", "secret-2");
  ASSERT_TRUE(broker.start());
  ASSERT_TRUE(broker.waitForLog("not authorised"));
  ASSERT_TRUE(done->waitFor(1, 10)) << "the unbinding is still pending after its login was refused";
  ASSERT_NE(done->error(0), nullptr);
  EXPECT_EQ(done->error(0)->domain(), kErrorDomain);
  EXPECT_EQ(done->error(0)->code(), ErrorCode::loginRefused) << errorText(done->error(0));
  EXPECT_EQ(reasonOf(done->error(0)), "u1");
  EXPECT_FALSE(client->isConnected());

  // The next courier's login: what still waited goes out under it (the service bind was not the
  // refused login's to end: it ends in success, not at the refusal), the ended unbinding does not.
  client->setBrokerLogin(BrokerLogin{"login-of-u2", "secret-2"});
  ASSERT_TRUE(done->waitFor(2));
  EXPECT_EQ(done->error(1), nullptr) << errorText(done->error(1));
  EXPECT_TRUE(broker.waitForLog("u'login-of-u2'"));
  Subscriber kept(broker, userTopic);
  ASSERT_TRUE(kept.waitForMessages(1, 5)) << "the retained record was emptied under the new login";
  EXPECT_EQ(os::parseJSON(kept.messages().at(0).payload)["userId"], "u1");
}

TEST_F(PushClientTest, ReconnectsAfterTheBrokerRestartsAndDeliveriesResume) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start());
  auto client = startedClient(broker);
  auto pardo = std::make_shared<Deliveries>();
  bindAll(*client, "u1", {{"pardo", pardo}});

  broker.stop();
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return !client->isConnected(); }, testsupport::kThreadWaitSeconds));
  // Asked for while the broker is away: done once it is back.
  auto later = std::make_shared<Deliveries>();
  auto done = std::make_shared<Completions>();
  client->bindService("later", done->add(done), later->handler(later));

  ASSERT_TRUE(broker.start());
  ASSERT_TRUE(done->waitFor(1));
  EXPECT_EQ(done->error(0), nullptr) << errorText(done->error(0));
  EXPECT_TRUE(client->isConnected());
  // The earlier subscriptions were made again on the new connection.
  ASSERT_TRUE(broker.waitForLog(down("user", "u1", "pardo", "+")));
  ASSERT_TRUE(broker.waitForLog(down("device", device_, "pardo", "+")));
  ASSERT_TRUE(broker.publish(down("user", "u1", "pardo", "after"), "back"));
  ASSERT_TRUE(broker.publish(down("device", device_, "later", "l"), "later"));
  ASSERT_TRUE(pardo->waitFor(1));
  ASSERT_TRUE(later->waitFor(1));
  EXPECT_EQ(pardo->all().at(0).resultData, "back");
}

// An idle connection wakes the client's thread only for the keep-alive's ping (it woke every second
// to look), and the ping still goes out in time: the broker, which drops a client silent for one and
// a half keep-alives, keeps this one.
TEST_F(PushClientTest, AnIdleConnectionWakesTheClientOnlyForItsPing) {
  Timing t = timing();
  t.keepAlive = 5;  // the shortest allowed
  setTiming(t);
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start());
  auto client = startedClient(broker);
  bindAll(*client, std::nullopt, {});
  // The acknowledgement's turn ends after its completion ran.
  auto settled = client->wakeUps();
  os::RunLoop::main().waitUntil([&] { return client->wakeUps() != settled; }, 0.2);

  auto before = client->wakeUps();
  EXPECT_FALSE(os::RunLoop::main().waitUntil([&] { return client->wakeUps() != before; }, 2.5))
      << "the idle client woke " << client->wakeUps() - before << " times";
  ASSERT_TRUE(broker.waitForLog("Received PINGREQ from " + client->clientIdentifier(), 1, 7));
  // The ping's turn, its answer's and at most one more (the library counts whole seconds).
  EXPECT_LE(client->wakeUps() - before, 4u);
  EXPECT_TRUE(client->isConnected());
}

TEST_F(PushClientTest, WithoutABrokerOperationsFailWithinTheBound) {
  Timing t = timing();
  t.operationTimeout = 0.5;
  setTiming(t);
  testsupport::setEnv("COURIER_PUSH_BROKER", ("127.0.0.1:" + std::to_string(testsupport::net::unusedPort())));
  configureApp();
  auto client = PushClient::clientForHost(kHost);
  client->start();
  auto done = std::make_shared<Completions>();
  auto began = std::chrono::steady_clock::now();
  client->bindApp(std::nullopt, done->add(done));
  ASSERT_TRUE(done->waitFor(1));
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  auto error = done->error(0);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->domain(), "os.push");
  EXPECT_EQ(error->code(), ErrorCode::timedOut);
  EXPECT_NE(reasonOf(error).find("refused"), std::string::npos) << errorText(error);
  EXPECT_GE(elapsed, 0.4);
  EXPECT_LT(elapsed, 3.0);
  EXPECT_FALSE(done->onMainThread);
  EXPECT_FALSE(client->isConnected());

  // Called once: a later operation's time-out comes, the first one is not reported again.
  client->bindUser("u1", done->add(done));
  ASSERT_TRUE(done->waitFor(2));
  EXPECT_EQ(done->count(), 2u);
}

TEST_F(PushClientTest, AStartThatNamesNoBrokerFailsPendingOperations) {
  struct Case {
    std::string name;
    bool provider;
    std::string appKey;
    long long code;
  };
  const std::vector<Case> cases = {
      {"no provider, no override", false, kAppKey, ErrorCode::noEndpoint},
      {"provider without a policy", true, kAppKey, ErrorCode::noEndpoint},
      {"no app key", false, "", ErrorCode::notConfigured},
  };
  for (const auto& c : cases) {
    resetForTesting();
    auto provider = std::make_shared<RecordingProvider>();  // no aisle: no policy
    configureApp(c.provider ? provider : nullptr, c.appKey);
    auto client = PushClient::clientForHost(kHost);
    auto done = std::make_shared<Completions>();
    client->bindApp(std::nullopt, done->add(done));
    client->start();
    ASSERT_TRUE(done->waitFor(1)) << c.name;
    ASSERT_NE(done->error(0), nullptr) << c.name;
    EXPECT_EQ(done->error(0)->code(), c.code) << c.name << " " << errorText(done->error(0));
    if (c.provider) {
      auto calls = provider->recorded();
      ASSERT_GE(calls.size(), 2u);
      EXPECT_EQ(calls[0], std::string("scheme ") + kHost);
      EXPECT_EQ(calls[1], std::string("policy ") + kHost + " https");
    }
  }
}

TEST_F(PushClientTest, TheRoutingPolicysFirstAisleNamesTheBrokerAndHearsItsStatus) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start());
  auto provider = std::make_shared<RecordingProvider>();
  provider->aisle = Aisle{"http2", "127.0.0.1", broker.port(), false};
  configureApp(provider);
  auto client = PushClient::clientForHost(kHost);
  EXPECT_EQ(PushClient::clientForHost(kHost), client);
  client->start();
  auto done = std::make_shared<Completions>();
  client->bindApp(std::nullopt, done->add(done));
  ASSERT_TRUE(done->waitFor(1));
  EXPECT_EQ(done->error(0), nullptr) << errorText(done->error(0));
  std::string aisle = std::string("aisle ") + kHost + " 127.0.0.1:" + std::to_string(broker.port());
  EXPECT_TRUE(provider->waitFor(aisle + " usable"));

  broker.stop();
  EXPECT_TRUE(provider->waitFor(aisle + " unusable"));
}

TEST_F(PushClientTest, TlsBrokersAreVerifiedAgainstTheTrustedAuthoritiesAndTheirName) {
  struct Case {
    std::string name;
    MosquittoBroker::Tls tls;
    bool trustTestCA;
    bool succeeds;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"test CA trusted", MosquittoBroker::Tls::trusted, true, true, ""},
      {"test CA not trusted", MosquittoBroker::Tls::trusted, false, false, "certificate verify failed"},
      {"certificate for another name", MosquittoBroker::Tls::otherHost, true, false, "certificate verify failed"},
  };
  for (const auto& c : cases) {
    resetForTesting();
    Timing t = timing();
    // A refused broker times the operation out with the last connection's failure as its reason: long
    // enough for a loaded machine to have been through one handshake.
    t.operationTimeout = c.succeeds ? 10 : 4;
    setTiming(t);
    if (c.trustTestCA) {
      testsupport::net::trustTestCA();
    } else {
      testsupport::net::untrustTestCA();
    }
    MosquittoBroker broker(c.tls);
    ASSERT_TRUE(broker.start()) << c.name;
    auto client = startedClient(broker, true);
    auto pardo = std::make_shared<Deliveries>();
    auto done = std::make_shared<Completions>();
    client->bindService("pardo", done->add(done), pardo->handler(pardo));
    ASSERT_TRUE(done->waitFor(1)) << c.name;
    if (!c.succeeds) {
      ASSERT_NE(done->error(0), nullptr) << c.name;
      EXPECT_EQ(done->error(0)->code(), ErrorCode::timedOut) << c.name;
      EXPECT_NE(reasonOf(done->error(0)).find(c.reason), std::string::npos) << c.name << ": " << errorText(done->error(0));
      continue;
    }
    ASSERT_EQ(done->error(0), nullptr) << c.name << ": " << errorText(done->error(0));
    ASSERT_TRUE(broker.publish(down("device", device_, "pardo", "tls"), "over TLS"));
    ASSERT_TRUE(pardo->waitFor(1)) << c.name;
    EXPECT_EQ(pardo->all().at(0).resultData, "over TLS");
  }
}

TEST_F(PushClientTest, StopFailsPendingOperationsOnTheClientsThread) {
  testsupport::setEnv("COURIER_PUSH_BROKER", ("127.0.0.1:" + std::to_string(testsupport::net::unusedPort())));
  configureApp();
  auto client = PushClient::clientForHost(kHost);
  client->start();
  auto done = std::make_shared<Completions>();
  client->bindApp(std::nullopt, done->add(done));
  client->bindService("pardo", done->add(done), nullptr);
  client->stop();
  ASSERT_TRUE(done->waitFor(2));
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_NE(done->error(i), nullptr);
    EXPECT_EQ(done->error(i)->code(), ErrorCode::stopped);
  }
  EXPECT_FALSE(done->onMainThread);
}

TEST_F(PushClientTest, RefusedArgumentsAreReportedOnTheClientsThread) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start());
  auto client = startedClient(broker);
  auto done = std::make_shared<Completions>();
  client->bindUser("", done->add(done));
  client->unbindUser("", done->add(done));
  client->unbindUser("nobody", done->add(done));
  client->bindService("", done->add(done), nullptr);
  client->unbindService("", done->add(done));
  client->send("x", "", std::nullopt, done->add(done));
  const std::vector<long long> expected = {ErrorCode::invalidArgument, ErrorCode::invalidArgument, ErrorCode::notBound,
                                           ErrorCode::invalidArgument, ErrorCode::invalidArgument,
                                           ErrorCode::invalidArgument};
  ASSERT_TRUE(done->waitFor(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_NE(done->error(i), nullptr) << i;
    EXPECT_EQ(done->error(i)->code(), expected[i]) << i;
  }
  EXPECT_FALSE(done->onMainThread);
}

}  // namespace
