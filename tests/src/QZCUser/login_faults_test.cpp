// Logins whose replies come late or never go out, and the older remote-notification registration.
#include <atomic>
#include <chrono>
#include <future>

#include "QZCUser/Auth/QZCAuthService.h"
#include "base/QZXError.h"
#include "os/foundation/Device.h"
#include "os/foundation/NotificationCenter.h"
#include "os/notify/NotificationManager.h"
#include "tests/src/QZCUser/ModuleFixture.h"
#include "QZCUser/Auth/QZCSecurityService.h"
#include "QZCUser/ConfigCenter/QZXConfigCenterAdapter.h"
#include "QZCUser/Hotpatch/QZXHotpatchService.h"
#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Manager/QZCUserInfo.h"
#include "QZCUser/Push/QZCPushService.h"
#include "QZCUser/Skein/QZSimpleSkeinImp.h"
#include "QZCUser/TARN/QZCTarnManager.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "location/LyrinUp.h"
#include "os/foundation/Process.h"
#include "os/foundation/RunLoop.h"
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

// The first registerlogin request is held at the gateway until released; later ones are answered
// at once. Every answer carries `reply` as its data.
struct HeldLogin {
  // Fulfilled by the test at the moment the held reply should go out, or by the destructor if the
  // test never gets that far.
  std::promise<void> release;
  // Initialized from release, so it must stay declared after it.
  std::shared_future<void> released = release.get_future().share();
  // Atomic because the handler counts on another thread than the test's: it blocks while the test
  // goes on to release it.
  std::atomic<int> calls{0};
  // Set before the reply is returned, so it says that the wait is over, not that the client has
  // the answer. The tests follow it with sendSentinelUpdate for that.
  std::atomic<bool> answeredFirst{false};

  // The handler keeps this object's address, so the HeldLogin has to outlive the requests it
  // answers.
  void install(testsupport::TestGateway& gateway, const Value& reply) {
    gateway.on(moduletest::kLoginAPI, [this, reply](const Value&) {
      Value envelope = {{testsupport::TestGateway::responseKey(moduletest::kLoginAPI),
                         {{"is_success", true}, {"data", reply}}}};
      // fetch_add gives the count before the increase, so 0 picks exactly one request even if two
      // arrive together.
      if (calls.fetch_add(1) == 0) {
        // Bounded, so a reply that is never released cannot block the handler for ever.
        released.wait_for(std::chrono::seconds(20));
        answeredFirst = true;
      }
      return testsupport::TestGateway::Reply::json(os::jsonText(envelope));
    });
  }
  // Releases the handler when an ASSERT leaves the test early. After a normal release the second
  // set_value throws std::future_error, which must not escape a destructor.
  ~HeldLogin() {
    try {
      release.set_value();
    } catch (...) {
    }
  }
};

// Counts, not flags, so a callback that runs twice is seen.
struct Outcome {
  int successes = 0;
  int failures = 0;
  os::ErrorRef error;
};

}  // namespace

class LoginFaultTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    // The service is shared by the whole process; without the reset a login from an earlier test
    // could still be in force.
    QZCAuthService::sharedInstance().resetForTesting();
    loginObserver_ = os::NotificationCenter::defaultCenter().addObserverForName(
        QZCUserLoginNotification, nullptr, [this](const os::Notification&) { ++loginNotifications_; });
  }
  void TearDown() override {
    // The observer's lambda holds the fixture's address, so it is taken out before the fixture
    // goes.
    os::NotificationCenter::defaultCenter().removeObserver(loginObserver_.get());
    loginObserver_.reset();
    QZCAuthService::sharedInstance().resetForTesting();
    ModuleTest::TearDown();
  }

  std::shared_ptr<Outcome> startLogin() {
    // Shared with the callbacks, because a late reply may still call them after the test has
    // returned and its locals are gone.
    auto out = std::make_shared<Outcome>();
    QZCAuthService::sharedInstance().loginWithUserInfo(
        hostProfile(), [out](std::shared_ptr<QZCUserInfo>) { ++out->successes; },
        [out](const os::ErrorRef& e) {
          ++out->failures;
          out->error = e;
        });
    return out;
  }

  // Sends a profile update after everything else: its answer comes after any reply released before.
  void sendSentinelUpdate() {
    bool done = false;
    // Success and failure both count as done: the update only marks a point in time, and its
    // result is not checked here.
    QZCAuthService::sharedInstance().updateUserInfoWithSuccess([&] { done = true; },
                                                              [&](const os::ErrorRef&) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    // Runs what is still queued on the main loop, so a login callback that came late has been
    // counted by now.
    os::RunLoop::main().drain();
  }

  std::shared_ptr<os::ObserverToken> loginObserver_;
  int loginNotifications_ = 0;
};

TEST_F(LoginFaultTest, ReplyArrivingAfterLogoutChangesNothingAndReportsNothing) {
  startModule();
  gateway_.succeed(moduletest::kUpdateAPI);
  HeldLogin held;
  Value remote = serverProfile();
  remote["city"] = "宁波";  // would take the update path and send a profile
  held.install(gateway_, loginReply(remote));
  auto first = startLogin();
  // The logout has to meet a login that is already at the gateway, so the test waits for the
  // request to arrive there.
  ASSERT_TRUE(waitFor([&] { return held.calls.load() == 1; }));

  QZCAuthService::sharedInstance().logoutWithCompletion(nullptr);
  held.release.set_value();
  ASSERT_TRUE(waitFor([&] { return held.answeredFirst.load(); }));
  sendSentinelUpdate();

  EXPECT_EQ(first->successes + first->failures, 0);
  EXPECT_FALSE(QZCAuthService::sharedInstance().isLogin());
  EXPECT_EQ(QZCAuthService::sharedInstance().userInfo(), nullptr);
  EXPECT_EQ(QZCTrellisContext::currentContext()->sessionId(), std::nullopt);
  EXPECT_EQ(loginNotifications_, 0);
  // Only the sentinel went out, and without a profile made up on the spot.
  ASSERT_EQ(gateway_.count(moduletest::kUpdateAPI), 1u);
  EXPECT_FALSE(gateway_.last(moduletest::kUpdateAPI)->contains("user_info"));
}

TEST_F(LoginFaultTest, ReplyOfASupersededLoginChangesNothingAndReportsNothing) {
  startModule();
  gateway_.succeed(moduletest::kUpdateAPI);
  HeldLogin held;
  held.install(gateway_, loginReply(serverProfile()));
  auto first = startLogin();
  ASSERT_TRUE(waitFor([&] { return held.calls.load() == 1; }));

  // calls is already 1, so this request is answered at once while the first still waits. The new
  // login is thus complete before the old reply arrives.
  auto second = startLogin();
  ASSERT_TRUE(waitFor([&] { return second->successes == 1; }));
  EXPECT_EQ(loginNotifications_, 1);
  held.release.set_value();
  ASSERT_TRUE(waitFor([&] { return held.answeredFirst.load(); }));
  sendSentinelUpdate();

  EXPECT_EQ(first->successes + first->failures, 0);
  EXPECT_EQ(second->successes, 1);
  // Still 1: the old reply carries a valid profile too, and accepting it would show as a second
  // notification.
  EXPECT_EQ(loginNotifications_, 1);
  EXPECT_TRUE(QZCAuthService::sharedInstance().isLogin());
}

TEST_F(LoginFaultTest, LoginThatCannotBeSentFailsInALaterTurn) {
  struct Case {
    const char* name;
    long long environment;
    bool dropHost;
  };
  for (const Case& c : {Case{"environment outside 0-2", 7, false}, Case{"host missing from settings", 0, true}}) {
    SCOPED_TRACE(c.name);
    if (c.dropHost) {
      // Written before startModule, so that the module starts with settings that name no
      // environment.
      testsupport::writeFile(settingsDir_ / "gateway.json", os::jsonText({{"environments", Value::object()}}));
    }
    startModule(c.environment);
    auto out = startLogin();
    EXPECT_EQ(out->failures, 0);  // never inside the call
    ASSERT_TRUE(waitFor([&] { return out->failures + out->successes > 0; }, 5));
    EXPECT_EQ(out->successes, 0);
    ASSERT_TRUE(out->error);
    EXPECT_EQ(out->error->code(), -1);
    EXPECT_EQ(message(out->error), "请求未发出: 未配置网关地址");
    EXPECT_FALSE(QZCAuthService::sharedInstance().isLogin());
  }
}

TEST_F(LoginFaultTest, ProfileUpdateThatCannotBeSentFailsTheLogin) {
  startModule();
  HeldLogin held;
  Value remote = serverProfile();
  remote["city"] = "宁波";  // takes the update path
  held.install(gateway_, loginReply(remote));
  auto out = startLogin();
  ASSERT_TRUE(waitFor([&] { return held.calls.load() == 1; }));
  // The login request has already left, so only the profile update that follows it finds no
  // address.
  QZCTrellisContext::currentContext()->setBaseURLForHTTPS(std::nullopt);  // the endpoint goes away
  held.release.set_value();
  ASSERT_TRUE(waitFor([&] { return out->failures + out->successes > 0; }));
  EXPECT_EQ(out->successes, 0);
  ASSERT_TRUE(out->error);
  EXPECT_EQ(out->error->code(), -1);
  EXPECT_FALSE(QZCAuthService::sharedInstance().isLogin());
  EXPECT_EQ(gateway_.count(moduletest::kUpdateAPI), 0u);
}

TEST_F(LoginFaultTest, SystemsBeforeEightRegisterTheRemoteNotificationTypes) {
  struct Case {
    // The version is dotted text, and 12.4 has to count as later than 8.0. Comparing characters
    // would get that wrong, since "1" sorts before "8".
    const char* version;
    unsigned settingsTypes;
    unsigned remoteTypes;
  };
  for (const Case& c : {Case{"7.1.2", 0u, 7u}, Case{"8.0", 7u, 0u}, Case{"12.4", 7u, 0u}}) {
    SCOPED_TRACE(c.version);
    // Clears what the previous round registered. Otherwise the remote types from 7.1.2 could still
    // read 7 when 8.0 expects 0.
    os::notify::NotificationManager::shared().reset();
    os::DeviceInfo info = os::deviceDescription();
    info.systemVersion = c.version;
    os::setDevice(info);
    QZCAuthService::sharedInstance().registerForRemoteNotifications();
    auto& center = os::notify::NotificationManager::shared();
    EXPECT_EQ(center.currentUserNotificationSettings().types, c.settingsTypes);
    EXPECT_EQ(center.enabledRemoteNotificationTypes(), c.remoteTypes);
  }
  // Later tests must not run on the system version set in the last round.
  os::resetDevice();
  os::notify::NotificationManager::shared().reset();
}
