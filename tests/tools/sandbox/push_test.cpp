#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <map>
#include <set>

#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Push/QZCPushService.h"
#include "QZCUser/Push/QZCTarnNotificationHandler.h"
#include "QZCUser/TARN/QZCTarnManager.h"
#include "os/foundation/Device.h"
#include "os/push/PushClient.h"
#include "tests/support/TestSupport.h"
#include "tests/support/push/MosquittoBroker.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tools/sandbox/SyncServer.h"
#include "tests/support/net/WorkWait.h"
#include "tests/support/ThreadWait.h"

using os::Value;
using sandboxtest::Outcome;
using sandboxtest::SandboxTest;
using testsupport::push::ChildProcess;
using testsupport::push::SessionClient;

namespace {

// A mosquitto_sub on the sandbox's broker with the sandbox's own login (on its service port);
// `session` names a persistent session (clean session off).
std::unique_ptr<ChildProcess> subscribe(const sandbox::Broker& broker, const std::string& filter,
                                        const std::string& session = "") {
  // Line-buffered: its output is a pipe, and each line is read as it comes.
  std::vector<std::string> argv = {"stdbuf", "-oL", "mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(broker.servicePort()),
                                   "-u", broker.serviceLogin().username, "-P", broker.serviceLogin().password,
                                   "-q", "1", "-v", "-t", filter, "-d"};
  if (!session.empty()) argv.insert(argv.end(), {"-c", "-i", session});
  return std::make_unique<ChildProcess>(argv);
}

// The logins of a broker started on its own in a test.
const sandbox::BrokerLogin kServiceLogin{"courier-sandbox", "service-secret-of-the-test"};
const SessionClient::Login kService = std::make_pair(kServiceLogin.username, kServiceLogin.password);

double metersBetween(double lat1, double lon1, double lat2, double lon2) {
  constexpr double kPi = 3.14159265358979323846;
  double dLat = (lat2 - lat1) * kPi / 180, dLon = (lon2 - lon1) * kPi / 180;
  double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
             std::cos(lat1 * kPi / 180) * std::cos(lat2 * kPi / 180) * std::sin(dLon / 2) * std::sin(dLon / 2);
  return 6371000 * 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

// Waits (bounded) until the broker's saved store in `dir` holds `text`, woken by each file the broker
// writes there.
bool waitForSavedStore(const std::filesystem::path& dir, const std::string& text, double timeout) {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return false;
  inotify_add_watch(fd, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(timeout * 1000));
  bool found = false;
  while (true) {
    std::error_code ec;
    if (std::filesystem::exists(dir / "mosquitto.db", ec) &&
        testsupport::readFile(dir / "mosquitto.db").find(text) != std::string::npos) {
      found = true;
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) == 1) {
      char events[4096];
      while (::read(fd, events, sizeof events) > 0) {
      }
    }
  }
  ::close(fd);
  return found;
}

class OrderObserver : public os::Object, public QZCMessageHandler {
 public:
  void onReceiveMessage(const Value& message, long long type) override { received.push_back({message, type}); }
  std::vector<std::pair<Value, long long>> received;
};

// The app's push side against the sandbox, launched, ended and launched again as a process would be.
class AppRelaunchTest : public sandboxtest::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    pointTheAppAtTheSandbox();
  }

  void TearDown() override {
    endTheApp();
    os::RunLoop::main().reset();
    testsupport::unsetEnv("COURIER_SETTINGS_DIR");
    testsupport::unsetEnv("COURIER_PUSH_BROKER");
    SandboxTest::TearDown();
  }

  // The process ends: the push client goes with every object of the app.
  static void endTheApp() {
    QZCTarnManager::sharedInstance()->resetForTesting();
    os::push::resetForTesting();
    QZCPushService::sharedInstance().resetForTesting();
  }

  // As a launch does: the wrapper's start, then (after the login) the order topic's handler, the
  // user and "pardo" bound as the session service binds them. `observer` is a screen that is there
  // before the binds. Returns the topic handler, which the session service keeps.
  std::shared_ptr<QZCTarnNotificationHandler> launch(const std::shared_ptr<OrderObserver>& observer) {
    QZCConfigManager::sharedInstance().setEnvironment(0);
    auto tarn = QZCTarnManager::sharedInstance();
    // The login the courier's module login would have issued to this device.
    auto login = sandbox_->issueDeviceLogin(sandboxtest::kAppKey, os::identifierForVendor(), "10001");
    EXPECT_TRUE(login);
    if (login) tarn->setBrokerLogin(os::push::BrokerLogin{login->username, login->password});
    tarn->startWithAppKey(std::string(sandboxtest::kAppKey), std::nullopt);
    EXPECT_TRUE(testsupport::waitForWork(
        [&] { return tarn->initializationStatus() != QZCTarnInitializationStatusStarting; }));
    EXPECT_EQ(tarn->initializationStatus(), QZCTarnInitializationStatusReady);
    auto handler = std::make_shared<QZCTarnNotificationHandler>();
    auto& push = QZCPushService::sharedInstance();
    push.registerNotificationHandler(handler, QZCTarnNotificationHandler::staticTopicName());
    push.addMessageObserver(observer);
    struct Bound {
      bool done = false;
      os::ErrorRef error;
    };
    auto bound = std::make_shared<Bound>();
    push.bindUserId(std::string("10001"), [bound](const os::ErrorRef& error) {
      if (error) {
        bound->done = true;
        bound->error = error;
        return;
      }
      QZCPushService::sharedInstance().bindServiceId(QZCTarnNotificationHandler::staticTopicName(),
                                                     [bound](const os::ErrorRef& e) {
                                                       bound->done = true;
                                                       bound->error = e;
                                                     });
    });
    EXPECT_TRUE(testsupport::waitForWork([&] { return bound->done; }));
    EXPECT_EQ(bound->error, nullptr);
    return handler;
  }
};

}  // namespace

// The app is ended after binding; ten orders are created while it does not run. The relaunched app
// gets its session's queue as soon as it connects, before its binds, and its screen still hears of
// every order, in the order they were made.
TEST_F(AppRelaunchTest, OrdersCreatedWhileTheAppWasNotRunningReachItsScreenAfterTheRelaunch) {
  {
    auto handler = launch(std::make_shared<OrderObserver>());
  }
  endTheApp();

  std::vector<Value> groups;
  std::string error;
  for (int i = 0; i < 10; ++i) {
    auto created = sandbox_->createOrder(sandbox::OrderRequest{}, &error);
    ASSERT_TRUE(created) << error;
    groups.push_back((*created)["group"]["task_group_id"]);
  }

  auto observer = std::make_shared<OrderObserver>();
  auto handler = launch(observer);
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return observer->received.size() >= groups.size(); }, testsupport::kThreadWaitSeconds))
      << observer->received.size() << " of " << groups.size();
  ASSERT_EQ(observer->received.size(), groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    EXPECT_EQ(observer->received[i].second, 10) << i;
    EXPECT_EQ(observer->received[i].first["task_group_id"], groups[i]) << i;
  }
}

// A device that is away may miss many pushes: its queue keeps more than mosquitto's default of 1,000.
TEST(SandboxBroker, KeepsMoreThanAThousandMessagesQueuedForADeviceThatIsAway) {
  auto dir = testsupport::push::fastDir("broker-queue");
  int port = sandbox::freeLoopbackPort();
  ASSERT_GT(port, 0);
  {
    sandbox::Broker broker(dir, port, kServiceLogin);
    std::string error;
    ASSERT_TRUE(broker.start(&error)) << error;
    port = broker.servicePort();  // the sandbox's own login, with an id of its choosing
    const std::string id = "60718295:DEVICE-QUEUE";
    const std::string prefix = "push/v1/60718295/down/device/DEVICE-QUEUE/pardo/";
    {
      SessionClient device("127.0.0.1", port, id, kService);
      ASSERT_TRUE(device.connect());
      ASSERT_TRUE(device.subscribe(prefix + "+"));
    }
    constexpr int kCount = 1500;
    ASSERT_TRUE(testsupport::push::publishBurst("127.0.0.1", port, kCount, [&](int i) {
      return std::make_pair(prefix + std::to_string(i), R"({"messageType":10,"n":)" + std::to_string(i) + "}");
    }, 120, kService));

    SessionClient back("127.0.0.1", port, id, kService);
    auto resumed = back.connect();
    ASSERT_TRUE(resumed);
    EXPECT_TRUE(*resumed);
    ASSERT_TRUE(back.waitForMessages(kCount, 60)) << back.messages().size() << " of " << kCount;
    std::set<std::string> topics;
    for (const auto& m : back.messages()) topics.insert(m.topic);
    EXPECT_EQ(topics.size(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(topics.count(prefix + "1"), 1u);
    EXPECT_EQ(topics.count(prefix + std::to_string(kCount)), 1u);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// A broker that crashes right after a device's session changed still has the session when it is
// started again: the change was saved at once.
TEST(SandboxBroker, ABrokerKilledRightAfterASessionChangeStillHasTheSessionWhenStartedAgain) {
  auto dir = testsupport::freshDir("broker-crash");
  int port = sandbox::freeLoopbackPort();
  ASSERT_GT(port, 0);
  sandbox::Broker broker(dir, port, kServiceLogin);
  std::string error;
  ASSERT_TRUE(broker.start(&error)) << error;
  port = broker.servicePort();  // the sandbox's own login, with an id of its choosing
  const std::string id = "60718295:DEVICE-CRASH";
  const std::string filter = "push/v1/60718295/down/user/10001/pardo/+";
  {
    SessionClient device("127.0.0.1", port, id, kService);
    auto resumed = device.connect();
    ASSERT_TRUE(resumed);
    EXPECT_FALSE(*resumed);
    ASSERT_TRUE(device.subscribe(filter));
    // Well within a timed save's interval: only a save on the change itself is seen this soon.
    ASSERT_TRUE(waitForSavedStore(dir, filter, 5)) << "the subscription was not saved";
  }
  ::kill(broker.pid(), SIGKILL);
  broker.stop();  // reaps it
  ASSERT_TRUE(broker.start(&error)) << error;

  // The subscription is there: a push made while the device is away waits for it.
  ASSERT_TRUE(broker.publish("push/v1/60718295/down/user/10001/pardo/42", R"({"messageType":10})", &error)) << error;
  SessionClient back("127.0.0.1", port, id, kService);
  auto resumed = back.connect();
  ASSERT_TRUE(resumed);
  EXPECT_TRUE(*resumed);
  ASSERT_TRUE(back.waitForMessages(1));
  EXPECT_EQ(back.messages().at(0).topic, "push/v1/60718295/down/user/10001/pardo/42");
}

TEST_F(SandboxTest, ANewOrderIsPublishedToTheCourierAsAnOrderPush) {
  auto sub = subscribe(sandbox_->broker(), "push/v1/60718295/down/user/10001/pardo/#");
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
    auto sub = subscribe(sandbox_->broker(), filter, "courier-device-1");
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

  auto back = subscribe(sandbox_->broker(), filter, "courier-device-1");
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

// A courier who signs in on another device leaves his earlier device's persistent session behind: it
// would queue every message for him, without end, and the broker's store (written whole at every
// change) would grow with it. His new device's first bind ends the old session; a bind repeated after a
// reconnect, or another courier's, ends nothing.
TEST_F(SandboxTest, ACouriersSignInOnAnotherDeviceEndsHisOldDevicesSession) {
  int port = sandbox_->broker().port();
  auto bind = [&](const std::string& device, const std::string& user) {
    std::string error;
    ASSERT_TRUE(sandbox_->broker().publishRetained("push/v1/60718295/state/" + device + "/user",
                                                   os::jsonText({{"deviceId", device}, {"userId", user}}), &error))
        << error;
  };
  auto cleaned = [&](const std::string& device) {
    for (const auto& line : logLines()) {
      // (A session is named after its login: app key, device and courier.)
      auto at = line.find("push.session 60718295-" + device + "-");
      if (at != std::string::npos && line.find(" cleaned", at) != std::string::npos) return true;
    }
    return false;
  };
  const std::string oldDevice = "0AAAAAAA-0000-0000-0000-000000000001", other = "0BBBBBBB-0000-0000-0000-000000000002";
  std::map<std::string, SessionClient::Login> logins;
  auto signIn = [&](const std::string& device, const std::string& user) {
    auto login = sandbox_->issueDeviceLogin("60718295", device, user);
    if (login) logins[device] = std::make_pair(login->username, login->password);
    return login.has_value();
  };
  for (const auto& [device, user] : {std::pair{oldDevice, "10001"}, std::pair{other, "10002"}}) {
    ASSERT_TRUE(signIn(device, user));
    SessionClient client("127.0.0.1", port, "60718295:" + device, logins[device]);
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(client.subscribe("push/v1/60718295/down/user/" + std::string(user) + "/marlo/#"));
    bind(device, user);
  }
  // The same record again (a reconnect) ends nothing.
  bind(oldDevice, "10001");
  // A message for him queues in the old session meanwhile.
  std::string error;
  ASSERT_TRUE(sandbox_->broker().publish("push/v1/60718295/down/user/10001/marlo/m1", "{}", &error)) << error;
  const std::string newDevice = "0CCCCCCC-0000-0000-0000-000000000003";
  ASSERT_TRUE(signIn(newDevice, "10001"));
  bind(newDevice, "10001");
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return cleaned(oldDevice); }, testsupport::kThreadWaitSeconds));
  EXPECT_FALSE(cleaned(other));
  EXPECT_FALSE(cleaned(newDevice));
  // The old device's login ended with his sign-in elsewhere; its session and queue are gone too (seen
  // under the sandbox's own login). Another courier's device keeps its login and its session.
  SessionClient refused("127.0.0.1", port, "60718295:" + oldDevice, logins[oldDevice]);
  EXPECT_EQ(refused.connect(), std::nullopt);
  // (The broker names a device's session after its login.)
  const auto& service = sandbox_->broker().serviceLogin();
  SessionClient back("127.0.0.1", sandbox_->broker().servicePort(), "60718295-" + oldDevice + "-10001",
                     std::make_pair(service.username, service.password));
  EXPECT_EQ(back.connect(), std::optional<bool>(false));
  EXPECT_FALSE(back.waitForMessages(1, 1));
  SessionClient stays("127.0.0.1", port, "60718295:" + other, logins[other]);
  EXPECT_EQ(stays.connect(), std::optional<bool>(true));
}

// Nobody reaches the broker without a login the sandbox issued. A courier's module login issues one
// for his device that reaches only that device's and that courier's topics: uplinks in another
// courier's name, another courier's pushes and a binding of another courier go nowhere; his next
// login replaces the password.
TEST_F(SandboxTest, TheBrokerAdmitsOnlyIssuedLoginsEachToItsOwnCouriersTopics) {
  const int port = sandbox_->broker().port();
  SessionClient anonymous("127.0.0.1", port, "60718295:DEV-1");
  EXPECT_EQ(anonymous.connect(), std::nullopt);

  Outcome login = call("POST", "vendrel.member.wireless.courier.registerlogin", sandboxtest::loginRequest(validToken()));
  ASSERT_TRUE(login.ok);
  const std::string user = login.data["push_login"]["username"].get<std::string>();
  const std::string password = login.data["push_login"]["password"].get<std::string>();
  EXPECT_EQ(user, "60718295-DEV-1-10001");
  SessionClient::Login device = std::make_pair(user, password);

  // The sandbox's own view of every uplink and of both couriers' order pushes.
  auto uplinks = subscribe(sandbox_->broker(), "push/v1/60718295/up/#");
  ASSERT_TRUE(uplinks->waitForOutput("SUBACK"));

  // (Every link of his login is his device's one session, whatever client id it sends: a second link
  // takes the session over from the first.)
  auto publishAsDevice = [&](const std::string& topic, const std::string& payload) {
    int status = -1;
    testsupport::run("mosquitto_pub -h 127.0.0.1 -p " + std::to_string(port) + " -u " + user + " -P " + password +
                         " -i DEV-1-second-link -q 1 -t '" + topic + "' -m '" + payload + "' 2>&1",
                     &status);
    return status == 0;
  };
  // In order on one link: had the forged one passed, it would come before his own.
  ASSERT_TRUE(publishAsDevice("push/v1/60718295/up/marlo/DEV-1/10002/forged-1", "{}"));
  ASSERT_TRUE(publishAsDevice("push/v1/60718295/up/marlo/OTHER-DEVICE/10001/forged-2", "{}"));
  ASSERT_TRUE(publishAsDevice("push/v1/60718295/up/marlo/DEV-1/10001/own-1", "{}"));
  ASSERT_TRUE(uplinks->waitForOutput("/own-1 {}")) << uplinks->output();
  EXPECT_EQ(uplinks->output().find("forged"), std::string::npos) << uplinks->output();

  SessionClient phone("127.0.0.1", port, "60718295:DEV-1", device);
  ASSERT_TRUE(phone.connect());
  ASSERT_TRUE(phone.subscribe("push/v1/60718295/down/user/+/pardo/+"));
  std::string error;
  ASSERT_TRUE(sandbox_->broker().publish("push/v1/60718295/down/user/10002/pardo/theirs", "{}", &error)) << error;
  ASSERT_TRUE(sandbox_->broker().publish("push/v1/60718295/down/user/10001/pardo/mine", "{}", &error)) << error;
  ASSERT_TRUE(phone.waitForMessages(1));
  EXPECT_FALSE(phone.waitForMessages(2, 0.5));
  EXPECT_EQ(phone.messages().at(0).topic, "push/v1/60718295/down/user/10001/pardo/mine");

  // A binding record naming another courier is not believed; his own is.
  auto bindings = [&] {
    std::vector<std::string> lines;
    for (const auto& line : logLines()) {
      if (line.find("push.bind DEV-1") != std::string::npos) lines.push_back(line);
    }
    return lines;
  };
  ASSERT_TRUE(publishAsDevice("push/v1/60718295/state/DEV-1/user", R"({"deviceId":"DEV-1","userId":"10002"})"));
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return !bindings().empty(); }, testsupport::kThreadWaitSeconds));
  EXPECT_NE(bindings().at(0).find("refused"), std::string::npos);

  // His next login replaces the password; the old one is refused from then on.
  aSecondLater();
  Outcome again = call("POST", "vendrel.member.wireless.courier.registerlogin", sandboxtest::loginRequest(validToken()));
  ASSERT_TRUE(again.ok);
  EXPECT_NE(again.data["push_login"]["password"], password);
  SessionClient stale("127.0.0.1", port, "60718295:DEV-1", device);
  EXPECT_EQ(stale.connect(), std::nullopt);
  SessionClient fresh("127.0.0.1", port, "60718295:DEV-1",
                      std::make_pair(user, again.data["push_login"]["password"].get<std::string>()));
  EXPECT_TRUE(fresh.connect());

  // The broker's files hold the passwords only as salted hashes.
  std::string passwords = testsupport::readFile(dir_ / "mosquitto" / "passwords");
  EXPECT_EQ(passwords.find(password), std::string::npos);
  EXPECT_NE(passwords.find(user + ":$6$"), std::string::npos);
}

// A device id that is not a plain identifier gets no login: it would become a line of the broker's
// files and a topic level.
TEST_F(SandboxTest, ADeviceIdThatIsNotAPlainIdentifierGetsNoBrokerLogin) {
  for (const auto& device : std::vector<std::string>{"DEV\nuser courier-sandbox", "DEV/#", "DEV+", std::string(65, 'A'), ""}) {
    EXPECT_FALSE(sandbox_->issueDeviceLogin("60718295", device, "10001")) << device;
  }
  EXPECT_TRUE(sandbox_->issueDeviceLogin("60718295", "0AAAAAAA-0000-0000-0000-000000000001", "10001"));
}

namespace {

// Publishes one QoS 1 message with mosquitto_pub under a login and client id (a clean session, as a
// client that takes an id over with nothing of its own does); whether the broker took it.
bool publishAs(int port, const SessionClient::Login& login, const std::string& clientId, const std::string& topic,
               const std::string& payload) {
  ChildProcess pub({"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(port), "-u", login->first, "-P",
                    login->second, "-i", clientId, "-q", "1", "-t", topic, "-m", payload});
  return pub.waitForExit(10) == 0;
}

SessionClient::Login loginOf(const std::optional<sandbox::BrokerLogin>& login) {
  if (!login) return std::nullopt;
  return std::make_pair(login->username, login->password);
}

}  // namespace

// A courier's login holds only his own device's session, whatever client id it connects with: under
// the id of another courier's phone it does not end that phone's session (nor take its queued
// message), and under the sync server's id it does not take the server's session, so every trail point
// the other courier uploads meanwhile is stored.
TEST_F(SandboxTest, ACouriersLoginTakesOverNeitherAnotherPhonesSessionNorTheSyncServers) {
  const int port = sandbox_->broker().port();
  const std::string mine = "0AAAAAAA-0000-0000-0000-000000010001", theirs = "0BBBBBBB-0000-0000-0000-000000010002";
  auto hostile = loginOf(sandbox_->issueDeviceLogin("60718295", mine, "10001"));
  auto other = loginOf(sandbox_->issueDeviceLogin("60718295", theirs, "10002"));
  ASSERT_TRUE(hostile && other);

  // 10002's phone follows its order topic and goes away; an order push waits for it.
  const std::string theirTopics = "push/v1/60718295/down/user/10002/pardo/+";
  {
    SessionClient phone("127.0.0.1", port, "60718295:" + theirs, other);
    ASSERT_TRUE(phone.connect());
    ASSERT_TRUE(phone.subscribe(theirTopics));
  }
  std::string error;
  ASSERT_TRUE(sandbox_->broker().publish("push/v1/60718295/down/user/10002/pardo/while-away", "{}", &error)) << error;

  // 10001's login under the client id of 10002's phone: once with a clean session, once keeping one.
  EXPECT_TRUE(publishAs(port, hostile, "60718295:" + theirs, "push/v1/60718295/up/marlo/" + mine + "/10001/t-1", "{}"));
  {
    SessionClient taker("127.0.0.1", port, "60718295:" + theirs, hostile);
    EXPECT_EQ(taker.connect(), std::optional<bool>(false));  // a session of its own, not the phone's
    EXPECT_FALSE(taker.waitForMessages(1, 0.5));
  }
  SessionClient back("127.0.0.1", port, "60718295:" + theirs, other);
  EXPECT_EQ(back.connect(), std::optional<bool>(true));
  ASSERT_TRUE(back.waitForMessages(1)) << "10002's phone lost its queued message";
  EXPECT_EQ(back.messages().at(0).topic, "push/v1/60718295/down/user/10002/pardo/while-away");

  // 10001's login holds the sync server's id while 10002's phone uploads five trail points.
  ChildProcess squatter({"stdbuf", "-oL", "mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(port), "-u",
                         hostile->first, "-P", hostile->second, "-i", "courier-sandbox-sync", "-c", "-q", "1", "-t",
                         "push/v1/60718295/down/user/10001/#", "-d"});
  ASSERT_TRUE(squatter.waitForOutput("SUBACK")) << squatter.output();
  for (int i = 1; i <= 5; ++i) {
    Value envelope = {{"protocol", "ksy"},
                      {"version", "1.0"},
                      {"content",
                       {{"request_type", 5},
                        {"request_parameter",
                         {{"group", "cpsdk_ios_60718295_v1"},
                          {"user_id", "10002"},
                          {"topic", sandbox::kLocationTopic},
                          {"data", Value::array({{{"lat", 30.27 + i * 0.001}, {"lon", 120.15}, {"n", i}}})}}}}}};
    ASSERT_TRUE(publishAs(port, other, "60718295:" + theirs,
                          "push/v1/60718295/up/marlo/" + theirs + "/10002/trail-" + std::to_string(i),
                          os::jsonText(envelope)));
    // One a second, as a phone uploads them: a taken session would have flapped meanwhile.
    os::RunLoop::main().waitUntil([] { return false; }, 0.5);
  }
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return sandbox::trailPoints(sandbox_->state(), "10002").size() >= 5; }, testsupport::kThreadWaitSeconds))
      << sandbox::trailPoints(sandbox_->state(), "10002").size() << " of 5 trail points stored";
  EXPECT_EQ(sandbox::trailPoints(sandbox_->state(), "10002").size(), 5u);
  EXPECT_TRUE(sandbox_->syncServer().isConnected());
  // The server's session was never taken: it connected once.
  std::string log = testsupport::readFile(dir_ / "mosquitto" / "mosquitto.log");
  std::size_t connects = 0;
  for (auto at = log.find(" as courier-sandbox-sync "); at != std::string::npos; at = log.find(" as courier-sandbox-sync ", at + 1)) {
    ++connects;
  }
  EXPECT_EQ(connects, 1u) << log;
  squatter.kill();
}

// A device's broker login ends when its courier's device changes: the check of the SMS code that
// moves him to another phone ends the login of his earlier phone at once (its link is dropped and it is
// refused from then on), before his login on the new phone; that login then works.
TEST_F(SandboxTest, ACouriersDeviceChangeEndsHisEarlierPhonesBrokerLogin) {
  const int port = sandbox_->broker().port();
  Outcome first = call("POST", "vendrel.member.wireless.courier.registerlogin", sandboxtest::loginRequest(validToken()));
  ASSERT_TRUE(first.ok);
  SessionClient::Login earlier = std::make_pair(first.data["push_login"]["username"].get<std::string>(),
                                                first.data["push_login"]["password"].get<std::string>());
  SessionClient phone("127.0.0.1", port, "60718295:DEV-1", earlier);
  ASSERT_TRUE(phone.connect());
  ASSERT_TRUE(phone.subscribe("push/v1/60718295/down/user/10001/pardo/+"));

  // He signs in on another phone: held until the code sent to his mobile comes back from it.
  Value profile = sandboxtest::fixtureProfile();
  profile["device_id"] = "DEV-2";
  aSecondLater();
  Outcome held = call("POST", "vendrel.member.wireless.courier.registerlogin", sandboxtest::loginRequest(validToken(), profile));
  ASSERT_FALSE(held.ok);
  EXPECT_EQ(held.error->code(), 203);
  Outcome sent = call("POST", "vendrel.member.wireless.courier.senddevicechangedcheckcode",
                      {{"login_id", "SBX|SBX1001"}, {"device_id", "DEV-2"}});
  ASSERT_TRUE(sent.ok);
  auto code = sandbox_->state().lastSmsCodeForMobile("13800000001");
  ASSERT_TRUE(code);
  ASSERT_TRUE(call("POST", "vendrel.member.wireless.courier.checkdevicechangedcode",
                   {{"security_code", sent.data["security_code"]}, {"check_code", code->code}, {"login_id", "SBX|SBX1001"}})
                  .ok);
  SessionClient stale("127.0.0.1", port, "60718295:DEV-1", earlier);
  EXPECT_EQ(stale.connect(), std::nullopt);
  for (const auto& grant : sandbox_->state().deviceGrants()) EXPECT_NE(grant.device, "DEV-1");
  // Pushes for him no longer reach the earlier phone's link.
  std::string error;
  ASSERT_TRUE(sandbox_->broker().publish("push/v1/60718295/down/user/10001/pardo/after", "{}", &error)) << error;
  EXPECT_FALSE(phone.waitForMessages(1, 1));

  aSecondLater();
  Outcome second = call("POST", "vendrel.member.wireless.courier.registerlogin", sandboxtest::loginRequest(validToken(), profile));
  ASSERT_TRUE(second.ok);
  SessionClient fresh("127.0.0.1", port, "60718295:DEV-2",
                      std::make_pair(second.data["push_login"]["username"].get<std::string>(),
                                     second.data["push_login"]["password"].get<std::string>()));
  EXPECT_TRUE(fresh.connect());
}

// The app sends no request at its log-out; what reaches the server is its device's bound-user record,
// emptied over its own broker login. That ends the login: the link is dropped and refused from then on,
// while a login issued after the record (a sign-in since) stays.
TEST_F(SandboxTest, ADevicesBrokerLoginEndsWhenItsCourierSignsOutThere) {
  const int port = sandbox_->broker().port();
  const std::string device = "0AAAAAAA-0000-0000-0000-00000000A001";
  auto login = loginOf(sandbox_->issueDeviceLogin("60718295", device, "10001"));
  ASSERT_TRUE(login);
  const std::string record = "push/v1/60718295/state/" + device + "/user";
  ASSERT_TRUE(publishAs(port, login, "60718295:" + device, record, os::jsonText({{"deviceId", device}, {"userId", "10001"}})));
  SessionClient phone("127.0.0.1", port, "60718295:" + device, login);
  ASSERT_TRUE(phone.connect());

  // The log-out: the record emptied by the device itself (retained: it clears the record), on a link of
  // its own (which takes the device's one session over).
  ChildProcess unbind({"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(port), "-u", login->first, "-P",
                       login->second, "-i", "60718295:" + device, "-q", "1", "-r", "-n", "-t", record});
  EXPECT_EQ(unbind.waitForExit(10), 0);
  auto held = [&] {
    for (const auto& grant : sandbox_->state().deviceGrants()) {
      if (grant.device == device) return true;
    }
    return false;
  };
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return !held(); }, testsupport::kThreadWaitSeconds));
  SessionClient refused("127.0.0.1", port, "60718295:" + device, login);
  EXPECT_EQ(refused.connect(), std::nullopt);
  bool logged = false;
  for (const auto& line : logLines()) {
    logged = logged || line.find("push.login 60718295-" + device + "-10001 revoked") != std::string::npos;
  }
  EXPECT_TRUE(logged);

  // He signs in there again: the new login works; an emptied record that came before it ends nothing.
  auto again = loginOf(sandbox_->issueDeviceLogin("60718295", device, "10001"));
  ASSERT_TRUE(again);
  sandbox_->syncServer().handleBinding(record, "", false, sandbox::nowMillis() - 60000);
  SessionClient back("127.0.0.1", port, "60718295:" + device, again);
  EXPECT_TRUE(back.connect());
}
