// The push wrapper and the session service through push outages at launch and at login: nothing is
// latched as failed, nothing blocks the main loop, and the user and the order topic end up bound.
#include <gtest/gtest.h>

#include <future>

#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Manager/QZCUIEntryService.h"
#include "QZCUser/Push/QZCPushService.h"
#include "QZCUser/Push/QZCTarnNotificationHandler.h"
#include "QZCUser/TARN/QZCTarnManager.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "base/QZXLogManager.h"
#include "base/QZXError.h"
#include "os/foundation/NotificationCenter.h"
#include "os/log/Log.h"
#include "os/log/Logger.h"
#include "os/net/HttpClient.h"
#include "tests/src/QZCUser/ModuleFixture.h"
#include "QZCUser/Auth/QZCSecurityService.h"
#include "QZCUser/ConfigCenter/QZXConfigCenterAdapter.h"
#include "QZCUser/Hotpatch/QZXHotpatchService.h"
#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Manager/QZCUserInfo.h"
#include "QZCUser/Skein/QZSimpleSkeinImp.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "location/LyrinUp.h"
#include "os/foundation/Device.h"
#include "os/foundation/Process.h"
#include "os/foundation/RunLoop.h"
#include "os/notify/NotificationManager.h"
#include "os/push/PushClient.h"
#include "os/push/PushConfiguration.h"
#include "os/ui/Application.h"
#include "os/web/WebContainer.h"
#include "sync/KSYInterface.h"
#include "tests/support/TestSupport.h"
#include "tests/support/gateway/TestGateway.h"
#include "tests/support/push/MosquittoBroker.h"
#include "ui/QZCHUD.h"
#include "ui/QZCLumoManager.h"

using moduletest::ModuleTest;
using os::Value;

namespace {

class Observer : public os::Object, public QZCMessageHandler {
 public:
  void onReceiveMessage(const Value& message, long long type) override { received.push_back({message, type}); }
  void onPushChannelRestored() override { ++restored; }
  std::vector<std::pair<Value, long long>> received;
  int restored = 0;
};

// Keeps the lines the module logs.
class RecordingLogger : public os::log::Logger {
 public:
  void logMessage(const os::log::LogMessage& message) override {
    std::lock_guard lock(mutex);
    lines.push_back(message.message);
  }
  std::string all() {
    std::lock_guard lock(mutex);
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

class PushWrapperTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    QZCPushService::sharedInstance().resetForTesting();
  }

  // An outage is a span of the scenario: the main loop keeps running meanwhile.
  static void holdFor(double seconds) { os::RunLoop::main().waitUntil([] { return false; }, seconds); }

  std::string orderTopic(const std::string& data) const {
    return std::string("push/v1/") + moduletest::kAppKey + "/down/user/Q42/pardo/" + data;
  }

  // After login: an order published for the courier reaches a screen.
  void expectOrdersArrive() {
    ASSERT_TRUE(waitFor([&] { return logCount("down/user/Q42/pardo/+") >= 1; }, 20)) << broker_.log();
    auto observer = std::make_shared<Observer>();
    QZCPushService::sharedInstance().addMessageObserver(observer);
    ASSERT_TRUE(broker_.publish(orderTopic("d-1"), R"({"messageType":10,"orderId":"O-1"})"));
    ASSERT_TRUE(waitFor([&] { return !observer->received.empty(); }));
    EXPECT_EQ(observer->received[0].second, 10);
  }
};

}  // namespace

// Launch and login while the broker is away for 15 s: the start times out and the login's user bind
// ends with -3, yet once the broker is back the start completes and the user and "pardo" get bound.
TEST_F(PushWrapperTest, LaunchAndLoginDuringAnOutageEndBoundOnceTheBrokerIsBack) {
  broker_.stop();
  auto outageStart = std::chrono::steady_clock::now();
  QZCConfigManager::sharedInstance().setEnvironment(0);
  QZCAuthService::sharedInstance().startWithAppKey(std::string(moduletest::kAppKey), std::string(moduletest::kAppSecret));
  auto tarn = QZCTarnManager::sharedInstance();
  ASSERT_TRUE(waitFor([&] { return tarn->initializationStatus() == QZCTarnInitializationStatusFailed; }));

  gateway_.succeed(moduletest::kLoginAPI, loginReply(serverProfile()));
  auto outcome = login(hostProfile());
  ASSERT_TRUE(outcome.succeeded);
  // The user was asked for; nothing at the broker yet.
  EXPECT_EQ(tarn->userId(), std::nullopt);

  holdFor(15 - std::chrono::duration<double>(std::chrono::steady_clock::now() - outageStart).count());
  ASSERT_TRUE(broker_.start());
  ASSERT_TRUE(waitFor([&] { return tarn->initializationStatus() == QZCTarnInitializationStatusReady; }, 20));
  ASSERT_TRUE(waitFor([&] { return tarn->userId() == std::optional<std::string>("Q42"); }, 20));
  expectOrdersArrive();
}

// A start that is slow but succeeds after the user bind's 30 s bound: the bind ends with -3 at the
// bound (on the main loop's timer, without turning the loop inside the call), and the start's end
// binds that user after all, and "pardo" with it.
TEST_F(PushWrapperTest, ASlowStartThatEndsAfterTheBindsBoundStillBindsTheUser) {
  broker_.stop();
  QZCConfigManager::sharedInstance().setEnvironment(0);
  QZCAuthService::sharedInstance().startWithAppKey(std::string(moduletest::kAppKey), std::string(moduletest::kAppSecret));
  auto tarn = QZCTarnManager::sharedInstance();
  ASSERT_EQ(tarn->initializationStatus(), QZCTarnInitializationStatusStarting);

  bool called = false;
  os::ErrorRef error;
  QZCPushService::sharedInstance().bindUserId(
      std::string("U7"),
      [&](const os::ErrorRef& e) {
        called = true;
        error = e;
      },
      nullptr);
  EXPECT_FALSE(called);  // the call returned at once, the start still running
  EXPECT_EQ(tarn->initializationStatus(), QZCTarnInitializationStatusStarting);
  os::RunLoop::main().advance(29.9);
  EXPECT_FALSE(called);
  os::RunLoop::main().advance(0.2);
  ASSERT_TRUE(called);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), QZCTarnErrorStartFailed);
  EXPECT_EQ(message(error), "初始化TARN失败");

  ASSERT_TRUE(broker_.start());  // within the start's own time-out: the start succeeds
  ASSERT_TRUE(waitFor([&] { return tarn->initializationStatus() == QZCTarnInitializationStatusReady; }, 20));
  ASSERT_TRUE(waitFor([&] { return tarn->userId() == std::optional<std::string>("U7"); }, 20));
}

// The same through the session service: login during a slow start binds "pardo" once the start ends.
TEST_F(PushWrapperTest, LoginDuringASlowStartBindsTheOrderTopicWhenTheStartEnds) {
  broker_.stop();
  QZCConfigManager::sharedInstance().setEnvironment(0);
  QZCAuthService::sharedInstance().startWithAppKey(std::string(moduletest::kAppKey), std::string(moduletest::kAppSecret));
  gateway_.succeed(moduletest::kLoginAPI, loginReply(serverProfile()));
  auto outcome = login(hostProfile());
  ASSERT_TRUE(outcome.succeeded);
  os::RunLoop::main().advance(31);  // the bind's bound passes: -3 to the session service
  ASSERT_TRUE(broker_.start());
  expectOrdersArrive();
}

// A user bind during a start is queued and made when the start ends; the call returns at once.
TEST_F(PushWrapperTest, AUserBindDuringAStartIsMadeWhenTheStartEnds) {
  QZCConfigManager::sharedInstance().setEnvironment(0);
  auto tarn = QZCTarnManager::sharedInstance();
  tarn->startWithAppKey(std::string(moduletest::kAppKey), std::nullopt);
  ASSERT_EQ(tarn->initializationStatus(), QZCTarnInitializationStatusStarting);
  std::vector<std::string> order;
  tarn->bindUserId(std::string("U1"), [&](const os::ErrorRef& e) { order.push_back(e ? "error" : "U1"); });
  tarn->bindUserId(std::string("U2"), [&](const os::ErrorRef& e) { order.push_back(e ? "error" : "U2"); });
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(tarn->initializationStatus(), QZCTarnInitializationStatusStarting);  // nothing turned the loop
  ASSERT_TRUE(waitFor([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"U1", "U2"}));
  EXPECT_EQ(tarn->userId(), "U2");
}

// The screens hear when the channel comes back after a loss.
TEST_F(PushWrapperTest, ObserversHearThatTheChannelCameBack) {
  startModule();
  auto handler = std::make_shared<QZCTarnNotificationHandler>();
  QZCPushService::sharedInstance().registerNotificationHandler(handler, "pardo");
  auto observer = std::make_shared<Observer>();
  QZCPushService::sharedInstance().addMessageObserver(observer);
  int notified = 0;
  auto token = os::NotificationCenter::defaultCenter().addObserverForName(
      kQZCTarnChannelDidRestoreNotification, nullptr, [&](const os::Notification&) { ++notified; });
  broker_.stop();
  ASSERT_TRUE(waitFor([] { return !QZCTarnManager::sharedInstance()->tsyTarnManager()->isConnected(); }));
  ASSERT_TRUE(broker_.start());
  ASSERT_TRUE(waitFor([&] { return notified == 1 && observer->restored == 1; }, 20));
  os::NotificationCenter::defaultCenter().removeObserver(token);
}

// The wrapper's own codes keep their numbers.
TEST(PushWrapperCodes, NamedCodesKeepTheirNumbers) {
  EXPECT_EQ(QZCTarnErrorEmptyUserId, -1);
  EXPECT_EQ(QZCTarnErrorNotStarted, -2);
  EXPECT_EQ(QZCTarnErrorStartFailed, -3);
  EXPECT_EQ(QZCTarnErrorNoUserBound, -4);
  EXPECT_EQ(QZCTarnErrorEmptyServiceId, -5);
}

// Order pushes carry names, phones and addresses: the log keeps their type and ids only.
TEST(PushLogging, AnOrderPushIsLoggedByItsIdsOnly) {
  Value message = Value::parse(R"({"messageType":10,"orderId":"O-1","taskGroupId":7,
      "sender":{"name":"张三","phone":"13800000000","address":"西湖区","latitude":"30.2","userId":"U"},
      "orders":[{"order_id":"O-2","receiverPhone":"139"}],"orderIds":["O-3","O-4"]})");
  EXPECT_EQ(QZCTarnNotificationHandler::loggedFormOf(message), Value::parse(R"({"orderId":"O-1","taskGroupId":7,
      "sender":{"userId":"U"},"orders":[{"order_id":"O-2"}],"orderIds":["O-3","O-4"]})"));
}

// Gateway calls follow no redirect and are bounded as a whole.
TEST(GatewayTransport, FollowsNoRedirectAndLimitsTheWholeCall) {
  auto manager = QZCTrellisSessionManager::manager();
  EXPECT_FALSE(manager->transport()->followsRedirects());
  EXPECT_EQ(manager->transport()->resourceTimeout(), 60);
  EXPECT_EQ(manager->transport()->timeoutInterval(), 30);
  EXPECT_TRUE(manager->transport()->deliversOnMainQueue());
}

// The entry service's wait ends with the login notification, in a later turn, without a worker.
TEST_F(PushWrapperTest, TheEntryWaitEndsWithTheLoginNotification) {
  QZCAuthService::sharedInstance().setLogin(false);
  int successes = 0, failures = 0;
  QZCUIEntryService::sharedInstance().takingOrderViewControllerWithSuccess(
      [&](std::shared_ptr<os::ui::ViewController>) { ++successes; }, [&](const os::ErrorRef&) { ++failures; });
  os::RunLoop::main().advance(10);
  EXPECT_EQ(successes + failures, 0);
  os::NotificationCenter::defaultCenter().postNotificationName(QZCUserLoginNotification);
  EXPECT_EQ(successes, 0);  // not inside the post
  os::RunLoop::main().drain();
  EXPECT_EQ(successes, 1);
  os::RunLoop::main().advance(31);  // the timer was given up: no second answer
  EXPECT_EQ(successes + failures, 1);
}

// The device token and the people in an order push stay out of the log files (they leave the device).
TEST_F(PushWrapperTest, TheTokenIsLoggedMaskedAndAnOrderPushByItsIds) {
  auto recorder = std::make_shared<RecordingLogger>();
  os::log::Log::sharedInstance().addLogger(recorder);
  startModule();
  auto tarn = QZCTarnManager::sharedInstance();
  bool bound = false;
  tarn->bindUserId(std::string("U1"), [&](const os::ErrorRef& e) { bound = !e; });
  ASSERT_TRUE(waitFor([&] { return bound; }));
  bool tokenBound = false;
  QZCAPNService::sharedInstance().registerDeviceToken(std::string("\x0a\xff\x10\x20", 4),
                                                      [&](const os::ErrorRef& e) { tokenBound = !e; });
  ASSERT_TRUE(waitFor([&] { return tokenBound; }));
  auto handler = std::make_shared<QZCTarnNotificationHandler>();
  handler->onReceiveData(R"({"messageType":10,"orderId":"O-1","sender":{"name":"张三","phone":"13800000000"}})", "d");
  os::log::Log::sharedInstance().flush();
  os::log::Log::sharedInstance().removeLogger(recorder);
  std::string log = recorder->all();
  EXPECT_NE(log.find("TARN绑定DeviceToken成功. deviceToken = ******"), std::string::npos) << log;
  EXPECT_EQ(log.find("0aff1020"), std::string::npos) << log;
  EXPECT_NE(log.find("收到推送消息. type = 10, data = "), std::string::npos) << log;
  EXPECT_NE(log.find("O-1"), std::string::npos) << log;
  EXPECT_EQ(log.find("13800000000"), std::string::npos) << log;
  EXPECT_EQ(log.find("张三"), std::string::npos) << log;
}

// A courier signs out while the link is down: his unbinding waits, the service revokes his broker login,
// and the broker then refuses it (no other login given yet) or the next courier's login is given before
// the link is back. Either way the unbinding ends with its login, unconfirmed, and the binding it would
// end ended with that login: the courier is bound no more, and the caller hears why.
TEST_F(PushWrapperTest, AnUnbindingEndedWithItsBrokerLoginLeavesTheCourierUnbound) {
  struct Case {
    const char* name;
    bool nextLoginGiven;
    os::push::ErrorCode expected;
  };
  for (const auto& c : {Case{"refused", false, os::push::loginRefused}, Case{"replaced", true, os::push::loginReplaced}}) {
    SCOPED_TRACE(c.name);
    resetModule();
    os::push::Timing timing;
    timing.operationTimeout = 30;  // far beyond the wait below: nothing here ends by timing out
    timing.connectTimeout = 5;
    timing.reconnectDelay = 0.05;
    timing.reconnectDelayMax = 0.2;
    os::push::setTiming(timing);
    broker_.stop();
    broker_.requireLogin("login-of-Q-first", "secret-1");
    ASSERT_TRUE(broker_.start());
    auto tarn = QZCTarnManager::sharedInstance();
    tarn->setBrokerLogin(os::push::BrokerLogin{"login-of-Q-first", "secret-1"});
    startModule();
    bool bound = false;
    tarn->bindUserId(std::string("Q-first"), [&](const os::ErrorRef& e) { bound = !e; });
    ASSERT_TRUE(waitFor([&] { return bound; }));
    ASSERT_EQ(tarn->userId(), std::optional<std::string>("Q-first"));

    broker_.stop();
    ASSERT_TRUE(waitFor([&] { return !tarn->tsyTarnManager()->isConnected(); }));
    bool answered = false;
    os::ErrorRef unbindError;
    tarn->unbindUserId(std::string("Q-first"), [&](const os::ErrorRef& e) { answered = true, unbindError = e; });
    broker_.requireLogin("login-of-Q-next", "secret-2");
    if (c.nextLoginGiven) tarn->setBrokerLogin(os::push::BrokerLogin{"login-of-Q-next", "secret-2"});
    ASSERT_TRUE(broker_.start());
    ASSERT_TRUE(waitFor([&] { return answered; }, 15)) << "the unbinding still waits for its login";
    ASSERT_TRUE(unbindError);
    EXPECT_EQ(unbindError->domain(), os::push::kErrorDomain);
    EXPECT_EQ(unbindError->code(), c.expected) << unbindError->description();
    EXPECT_EQ(tarn->userId(), std::nullopt);
  }
}

// The push channel confirms a courier's unbinding late: he signed out and the next courier signed in
// before the answer came (the broker stood still meanwhile). The confirmation is written into the next
// courier's log file without naming the courier it is about.
TEST_F(PushWrapperTest, ALateUnbindConfirmationNamesItsCourierInNoOtherCouriersLog) {
  auto& logs = QZXLogManager::sharedInstance();
  ASSERT_TRUE(logs.fileLogger());
  startModule();
  auto tarn = QZCTarnManager::sharedInstance();
  logs.courierDidSignIn("Q-first");
  bool bound = false;
  tarn->bindUserId(std::string("Q-first"), [&](const os::ErrorRef& e) { bound = !e; });
  ASSERT_TRUE(waitFor([&] { return bound; }));

  broker_.freeze();
  logs.courierDidSignOut(true);
  bool answered = false;
  os::ErrorRef unbindError;
  tarn->unbindUserId(std::string("Q-first"), [&](const os::ErrorRef& e) { answered = true, unbindError = e; });
  logs.courierDidSignIn("Q-next");
  QZLogInfo("the next courier signed in");
  broker_.thaw();
  ASSERT_TRUE(waitFor([&] { return answered; }, 20));
  EXPECT_FALSE(unbindError) << unbindError->description();

  std::promise<std::vector<std::string>> listed;
  logs.logFilesOfCourier(std::string("Q-next"), [&](std::vector<std::string> paths) { listed.set_value(std::move(paths)); });
  std::string next;
  for (const auto& path : listed.get_future().get()) next += testsupport::readFile(path);
  EXPECT_NE(next.find("the next courier signed in"), std::string::npos) << next;
  EXPECT_NE(next.find("TARN解绑用户ID成功.\n"), std::string::npos) << next;
  EXPECT_EQ(next.find("Q-first"), std::string::npos) << next;
  logs.courierDidSignOut(true);
}
