/*
 * Runs the shared application object through launch, state changes, URLs, push tokens and
 * background tasks. The delegate and the notification observers write into one common log, so its
 * order shows who was told first. Tests empty that log after a step and compare it as a whole. The
 * application outlives a single test, so the fixture resets the driver before and after each one.
 */
#include "os/ui/Application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Testing.h"

using namespace os::ui;
namespace uit = os::ui::driver;

namespace {

using Log = std::vector<std::string>;

// Stands in for the app's own delegate. Most entries end with the application state at the moment
// of the call, which shows whether a callback comes before or after the state has changed.
class Delegate : public ApplicationDelegate {
 public:
  explicit Delegate(Log& log) : log_(log) {}
  bool applicationDidFinishLaunchingWithOptions(Application& app, const os::Value& options) override {
    log_.push_back("didFinishLaunching " + options.dump() + " " + state(app));
    return true;
  }
  void applicationWillResignActive(Application& app) override { log_.push_back("willResignActive " + state(app)); }
  void applicationDidEnterBackground(Application& app) override { log_.push_back("didEnterBackground " + state(app)); }
  void applicationWillEnterForeground(Application& app) override {
    log_.push_back("willEnterForeground " + state(app));
  }
  void applicationDidBecomeActive(Application& app) override { log_.push_back("didBecomeActive " + state(app)); }
  void applicationWillTerminate(Application&) override { log_.push_back("willTerminate"); }
  bool applicationOpenURL(Application&, const std::string& url, const std::string& source, const os::Value&) override {
    log_.push_back("openURL " + url + " from " + source);
    return url.rfind("pardo://", 0) == 0;
  }
  void applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application&, const std::string& token) override {
    log_.push_back("token " + token);
  }
  static std::string state(Application& app) {
    switch (app.applicationState()) {
      case ApplicationState::active:
        return "[active]";
      case ApplicationState::inactive:
        return "[inactive]";
      case ApplicationState::background:
        return "[background]";
    }
    return "";
  }

 private:
  // Refers to the fixture's log, so no callback may reach this delegate once the fixture is gone.
  Log& log_;
};

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    uit::reset();
    for (const char* name : {kApplicationDidFinishLaunchingNotification, kApplicationWillResignActiveNotification,
                             kApplicationDidEnterBackgroundNotification, kApplicationWillEnterForegroundNotification,
                             kApplicationDidBecomeActiveNotification, kApplicationWillTerminateNotification}) {
      // The empty object argument accepts any sender. The lambda holds the bare fixture pointer,
      // which is why the tokens are kept and removed in TearDown.
      tokens.push_back(os::NotificationCenter::defaultCenter().addObserverForName(
          name, {}, [this](const os::Notification& n) { log.push_back("posted " + n.name); }));
    }
  }
  void TearDown() override {
    // The observers go first, so nothing posted during the resets reaches the log.
    for (auto& t : tokens) os::NotificationCenter::defaultCenter().removeObserver(t);
    uit::reset();
    os::RunLoop::main().reset();
  }
  // Hands over the entries so far and leaves the log empty, so each comparison covers only what
  // happened since the last one.
  Log take() { return std::exchange(log, {}); }
  Log log;
  std::vector<std::shared_ptr<os::ObserverToken>> tokens;
};

}  // namespace

TEST_F(ApplicationTest, LaunchThenStateChangesTellTheDelegateThenPostThePlatformsNotifications) {
  auto& app = Application::sharedApplication();
  EXPECT_TRUE(app.launch(std::make_shared<Delegate>(log), os::Value{{"from", "test"}}));
  // Launching reports the start while still inactive and then becomes active. In both steps the
  // delegate hears it before the notification is posted.
  EXPECT_EQ(take(), (Log{"didFinishLaunching {\"from\":\"test\"} [inactive]",
                         "posted UIApplicationDidFinishLaunchingNotification", "didBecomeActive [active]",
                         "posted UIApplicationDidBecomeActiveNotification"}));
  struct Case {
    ApplicationState to;
    Log expected;
  };
  // The cases form a chain, each starting from the state the one before left, and the first from
  // active after the launch. Going straight to the background still resigns active first. Setting
  // the same state again tells nobody. The "will" calls see the old state, the "did" calls the new
  // one.
  for (const Case& c :
       {Case{ApplicationState::background,
             {"willResignActive [active]", "posted UIApplicationWillResignActiveNotification",
              "didEnterBackground [background]", "posted UIApplicationDidEnterBackgroundNotification"}},
        Case{ApplicationState::background, {}},
        Case{ApplicationState::inactive,
             {"willEnterForeground [background]", "posted UIApplicationWillEnterForegroundNotification"}},
        Case{ApplicationState::active, {"didBecomeActive [active]", "posted UIApplicationDidBecomeActiveNotification"}},
        Case{ApplicationState::inactive,
             {"willResignActive [active]", "posted UIApplicationWillResignActiveNotification"}}}) {
    app.setState(c.to);
    EXPECT_EQ(take(), c.expected);
    EXPECT_EQ(app.applicationState(), c.to);
  }
  app.terminate();
  EXPECT_EQ(take(), (Log{"willTerminate", "posted UIApplicationWillTerminateNotification"}));
}

TEST_F(ApplicationTest, OpenedURLsAreRecordedWithTheSystemsAnswer) {
  auto& app = Application::sharedApplication();
  EXPECT_TRUE(app.openURL("tel://13800000000"));
  // One setting governs both canOpenURL and openURL; without it the opening above succeeded.
  app.setOpenURLResult(false);
  EXPECT_FALSE(app.canOpenURL("tel://1"));
  // The optional keeps "not answered yet" apart from an answer of false.
  std::optional<bool> answered;
  app.openURL("tel://95555", os::Value::object(), [&](bool ok) { answered = ok; });
  EXPECT_FALSE(answered.has_value());  // the answer comes on the main queue
  // Advancing by zero runs what is queued without moving the time.
  uit::advance(0);
  EXPECT_EQ(answered, false);
  EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"tel://13800000000", "tel://95555"}));
}

TEST_F(ApplicationTest, IncomingURLsAndPushTokensReachTheDelegate) {
  auto& app = Application::sharedApplication();
  EXPECT_FALSE(app.deliverOpenURL("pardo://pardoclient"));  // no delegate yet
  app.setDelegate(std::make_shared<Delegate>(log));
  EXPECT_TRUE(app.deliverOpenURL("pardo://safepay?x=1", "com.pay"));
  EXPECT_FALSE(app.deliverOpenURL("other://x"));
  app.registerForRemoteNotifications();
  EXPECT_EQ(app.remoteNotificationRegistrationCount(), 1);
  app.deliverDeviceToken("0a1b");
  // The URL delivered before there was a delegate left no entry, and a URL without a source is
  // logged with an empty one. Registering adds nothing to the log; the token comes only when it is
  // delivered.
  EXPECT_EQ(take(), (Log{"openURL pardo://safepay?x=1 from com.pay", "openURL other://x from ", "token 0a1b"}));
}

TEST_F(ApplicationTest, BackgroundTasksRunUntilEndedAndHearTheirExpiry) {
  auto& app = Application::sharedApplication();
  int expired = 0;
  BackgroundTaskIdentifier first = app.beginBackgroundTaskWithExpirationHandler([&] { ++expired; });
  // This task has no expiry handler, so expiring must cope with an empty one.
  BackgroundTaskIdentifier second = app.beginBackgroundTaskWithName("upload", nullptr);
  EXPECT_NE(first, kBackgroundTaskInvalid);
  EXPECT_NE(first, second);
  EXPECT_EQ(app.runningBackgroundTasks(), (std::vector<BackgroundTaskIdentifier>{first, second}));
  // Expiring calls the handlers but does not end the tasks: the second one is still listed as
  // running at the end.
  app.expireBackgroundTasks();
  EXPECT_EQ(expired, 1);
  app.endBackgroundTask(first);
  // Ending the same task twice does no harm and leaves the other task alone.
  app.endBackgroundTask(first);
  EXPECT_EQ(app.runningBackgroundTasks(), (std::vector<BackgroundTaskIdentifier>{second}));
}
