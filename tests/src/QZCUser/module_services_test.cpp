// The module's services around the login: crash handler, background tasks, entry service, update
// prompts, routing and the push binding.
#include "tests/src/QZCUser/ModuleFixture.h"

#include "QZCUser/Auth/QZCBindMobileViewController.h"
#include "QZCUser/Auth/QZCSecurityService.h"
#include "QZCUser/Manager/QZCCourierManager.h"
#include "QZCUser/Manager/QZCUIEntryService.h"
#include "QZCUser/Push/QZCPushService.h"
#include "QZCUser/Push/QZCTarnNotificationHandler.h"
#include "base/QZXError.h"
#include "location/LyrinUp.h"
#include "os/foundation/Device.h"
#include "os/foundation/NotificationCenter.h"
#include "os/notify/NotificationManager.h"
#include "os/web/WebContainer.h"
#include "os/ui/Application.h"
#include "os/ui/Testing.h"
#include "ui/QZWarningAlertView.h"
#include "os/foundation/Text.h"
#include "sync/KSYInterface.h"
#include "ui/QZCHUD.h"
#include "ui/QZCLumoManager.h"
#include "ui/QZCURLRoute.h"
#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/ConfigCenter/QZXConfigCenterAdapter.h"
#include "QZCUser/Hotpatch/QZXHotpatchService.h"
#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Manager/QZCUserInfo.h"
#include "QZCUser/Skein/QZSimpleSkeinImp.h"
#include "QZCUser/Skein/QZSkein.h"
#include "os/analytics/Analytics.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/UserDefaults.h"
#include "QZCUser/TARN/QZCTarnManager.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Process.h"
#include "os/foundation/RunLoop.h"
#include "os/push/PushClient.h"
#include "os/push/PushConfiguration.h"
#include "tests/support/TestSupport.h"
#include "tests/support/gateway/TestGateway.h"
#include "tests/support/push/MosquittoBroker.h"

using moduletest::ModuleTest;
using os::Value;

namespace {

// The service's own identifier says what it remembers; this asks the application what is really
// running. The background tests check both, because a forgotten identifier does not prove that its
// task was ended.
bool isRunning(os::ui::BackgroundTaskIdentifier id) {
  auto tasks = os::ui::Application::sharedApplication().runningBackgroundTasks();
  return std::find(tasks.begin(), tasks.end(), id) != tasks.end();
}

}  // namespace

namespace {
// A file-level counter, because the handler is installed as a plain function pointer and cannot
// capture a test's local. Nothing here resets it, so an exact count holds for one report per
// process; a second test that reports an exception has to compare with the value it started from.
int gPreviousHandlerCalls = 0;
void previousHandler(const os::UncaughtException&) { ++gPreviousHandlerCalls; }
}  // namespace

// A second login must not make the module take its own handler for the previous one. The chain
// would then call itself or reach the earlier handler more than once, which the count of exactly 1
// rules out.
TEST_F(ModuleTest, UncaughtExceptionHandlerChainsToTheFirstPreviousOnceAfterTwoLogins) {
  // Installed before the module starts, so that the module finds it in place and has something to
  // chain to.
  os::setUncaughtExceptionHandler(&previousHandler);
  startModule();
  gateway_.succeed(moduletest::kLoginAPI, loginReply(serverProfile()));
  ASSERT_TRUE(login(hostProfile()).succeeded);
  ASSERT_TRUE(login(hostProfile()).succeeded);
  int exitCode = -1;
  // The hook takes the exit code, so the test carries on past the point where the process would
  // end. The starting value of -1 stands for no exit yet.
  os::setExitHook([&](int code) { exitCode = code; });
  os::reportUncaught("NSRangeException", "index 3 beyond bounds");
  EXPECT_EQ(gPreviousHandlerCalls, 1);
  EXPECT_EQ(exitCode, os::kUncaughtExceptionExitCode);
}

// Drives the auth service purely through the application's notifications, with no module start and
// no login. The background task therefore belongs to the service itself and not to a signed-in
// user.
TEST_F(ModuleTest, EnteringTheBackgroundTwiceEndsTheFirstTaskFirst) {
  auto& auth = QZCAuthService::sharedInstance();
  os::NotificationCenter::defaultCenter().postNotificationName(os::ui::kApplicationDidEnterBackgroundNotification);
  auto first = auth.backgroundTaskIdentifier();
  EXPECT_NE(first, os::ui::kBackgroundTaskInvalid);
  // There is no return to the foreground in between. The service holds one identifier, so the
  // first task has to be ended before its number is overwritten; otherwise nothing could end it
  // any more.
  os::NotificationCenter::defaultCenter().postNotificationName(os::ui::kApplicationDidEnterBackgroundNotification);
  auto second = auth.backgroundTaskIdentifier();
  EXPECT_NE(second, first);
  EXPECT_FALSE(isRunning(first));
  EXPECT_TRUE(isRunning(second));
  os::NotificationCenter::defaultCenter().postNotificationName(os::ui::kApplicationWillEnterForegroundNotification);
  // Ending the task and forgetting its number go together. A stale number left here would be ended
  // a second time at the next change of state.
  EXPECT_EQ(auth.backgroundTaskIdentifier(), os::ui::kBackgroundTaskInvalid);
  EXPECT_FALSE(isRunning(second));
}

// Nobody logs in, so the request can end only by its time limit. At 29 s it is still waiting and
// at 29 + 2 = 31 s it has failed, which puts the limit between the two.
TEST_F(ModuleTest, EntryServiceWaitsForTheLoginAndTimesOut) {
  bool failed = false;
  os::ErrorRef error;
  QZCUIEntryService::sharedInstance().takingOrderViewControllerWithSuccess(
      [&](std::shared_ptr<os::ui::ViewController>) {}, [&](const os::ErrorRef& e) {
        failed = true;
        error = e;
      });
  os::RunLoop::main().advance(29);
  EXPECT_FALSE(failed);
  os::RunLoop::main().advance(2);
  ASSERT_TRUE(failed);
  // The timeout carries code 0, so a caller has to go by the error object or its message and
  // cannot read a zero code as success.
  EXPECT_EQ(error->code(), 0);
  EXPECT_EQ(message(error), "Timeout");

  // Not logged in and no flags: nothing, with a warning.
  EXPECT_EQ(QZCUIEntryService::sharedInstance().takingOrderViewController(), nullptr);
}

// Compares addresses, not values: the manager must hand out the shared objects themselves, since a
// copy would have its own login state and observers.
TEST_F(ModuleTest, CourierManagerHandsOutTheSharedServices) {
  auto& manager = QZCCourierManager::sharedInstance();
  EXPECT_EQ(&manager.authService(), &QZCAuthService::sharedInstance());
  EXPECT_EQ(&manager.uiEntryService(), &QZCUIEntryService::sharedInstance());
  EXPECT_EQ(&manager.apnService(), &QZCAPNService::sharedInstance());
  EXPECT_TRUE(QZCUIEntryService::sharedInstance().isLogoutButtonHidden());
  manager.setDebugEnabled(true);
  EXPECT_TRUE(manager.isDebugEnabled());
  // Switching it off again tests the setter in both directions and leaves the shared manager with
  // debugging off.
  manager.setDebugEnabled(false);
  EXPECT_FALSE(manager.isDebugEnabled());
}

// ------------------------------------------------------------------------------------ update prompts

namespace {
const char* kVersionAPI = "vendrel.pardo.app.version.check";
}

// Follows the forced path from the version check after login to the prompt, the opened download
// and the exit.
TEST_F(ModuleTest, ForcedUpdatePromptOpensTheDownloadAndEndsTheProcess) {
  // The prompt is looked for in this window, so the window is on screen before the login that
  // leads to the check.
  auto window = os::ui::driver::show(std::make_shared<os::ui::ViewController>());
  startModule();
  gateway_.succeed(moduletest::kLoginAPI, loginReply(serverProfile()));
  gateway_.succeed(kVersionAPI, Value{{"need_update", true},
                                      {"need_force_update", true},
                                      {"update_description", "修复了若干问题"},
                                      {"download_url", "https://dl.courier.example/app"}});
  ASSERT_TRUE(login(hostProfile()).succeeded);
  // The login's success does not wait for the version check, so the request is awaited before its
  // parameters are read. Without that, last() might have nothing to give.
  ASSERT_TRUE(waitFor([&] { return gateway_.count(kVersionAPI) == 1; }));
  Value query = *gateway_.last(kVersionAPI);
  EXPECT_EQ(query["current_version"], "3.4.0");
  EXPECT_EQ(query["device_type"], "1");
  EXPECT_EQ(query["cp_code"], "SF");
  EXPECT_EQ(query["user_agent"], QZCTrellisContext::currentContext()->userAgent());

  std::shared_ptr<QZWarningAlertView> alert;
  ASSERT_TRUE(waitFor([&] {
    os::RunLoop::main().advance(0.3);  // the prompt appears 0.3 s after it is shown
    alert = os::ui::driver::find<QZWarningAlertView>(window);
    return alert != nullptr;
  }));
  EXPECT_NE(os::ui::driver::findByText(alert, "发现新版本"), nullptr);
  EXPECT_NE(os::ui::driver::findByText(alert, "修复了若干问题"), nullptr);
  ASSERT_TRUE(alert->cancelButton());
  EXPECT_EQ(alert->confirmButton(), nullptr);  // a single full-width "立即升级": no way around it
  EXPECT_EQ(alert->cancelButton()->currentTitle(), "立即升级");

  // Set before the tap, since the tap is what starts the countdown to the exit.
  int exitCode = -1;
  os::setExitHook([&](int code) { exitCode = code; });
  ASSERT_TRUE(os::ui::driver::tap(alert->cancelButton()));
  EXPECT_EQ(os::ui::Application::sharedApplication().openedURLs(),
            std::vector<std::string>{"https://dl.courier.example/app"});
  // The download opens at once but the exit comes later: nothing at 0.9 s, exit code 0 by 0.9 +
  // 0.2 = 1.1 s. The delay lies between those two marks, after the URL has been handed to the
  // system.
  os::RunLoop::main().advance(0.9);
  EXPECT_EQ(exitCode, -1);
  os::RunLoop::main().advance(0.2);
  EXPECT_EQ(exitCode, 0);
}

// The same check without need_force_update: an absent flag counts as optional, and the prompt then
// has two buttons.
TEST_F(ModuleTest, OptionalUpdatePromptCanBeDeclinedAndTheCheckCanBeSwitchedOff) {
  auto window = os::ui::driver::show(std::make_shared<os::ui::ViewController>());
  startModule();
  gateway_.succeed(moduletest::kLoginAPI, loginReply(serverProfile()));
  gateway_.succeed(kVersionAPI, Value{{"need_update", true}, {"update_description", "新功能"}});
  ASSERT_TRUE(login(hostProfile()).succeeded);
  std::shared_ptr<QZWarningAlertView> alert;
  ASSERT_TRUE(waitFor([&] {
    os::RunLoop::main().advance(0.3);
    alert = os::ui::driver::find<QZWarningAlertView>(window);
    return alert != nullptr;
  }));
  ASSERT_TRUE(alert->confirmButton());
  // The cancel button's role depends on the kind of prompt. Here it declines, while in the forced
  // prompt it is the one button and carries the upgrade. Code that handles the buttons must
  // therefore know which prompt it is in.
  EXPECT_EQ(alert->cancelButton()->currentTitle(), "暂不升级");
  EXPECT_EQ(alert->confirmButton()->currentTitle(), "立即升级");
  ASSERT_TRUE(os::ui::driver::tap(alert->cancelButton()));
  // The alert leaves the window over time, so the loop moves on by half a second before the window
  // is searched again.
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(os::ui::driver::find<QZWarningAlertView>(window), nullptr);
  EXPECT_TRUE(os::ui::Application::sharedApplication().openedURLs().empty());

  // The first login's check has already been counted. After the switch a further login must leave
  // the count at 1, and the second of loop time gives an unwanted check the chance to show itself.
  QZCAuthService::sharedInstance().setUpdateVersion(false);
  ASSERT_TRUE(login(hostProfile()).succeeded);
  os::RunLoop::main().advance(1);
  EXPECT_EQ(gateway_.count(kVersionAPI), 1u);  // no second check
}

// ------------------------------------------------------------------------------------ push wrapper

TEST_F(ModuleTest, RoutingPolicyNamesTheCentreOfTheEnvironmentOnly) {
  auto tarn = QZCTarnManager::sharedInstance();
  for (long long env : {0, 1, 2}) {
    QZCConfigManager::sharedInstance().setEnvironment(env);
    auto policy = tarn->policyForHost("push.test", "https", true, true);
    ASSERT_TRUE(policy) << env;
    EXPECT_EQ(policy->type, 0);
    EXPECT_EQ(policy->host, "push.test");
    ASSERT_EQ(policy->aisles.size(), 1u);
    EXPECT_EQ(policy->aisles[0].protocol, "http2");
    EXPECT_EQ(policy->aisles[0].address, "127.0.0.1");
    EXPECT_EQ(policy->aisles[0].port, 443);
    EXPECT_TRUE(policy->aisles[0].encrypted);
  }
  // The environment is still 2 from the last pass of the loop, so the host alone is the reason for
  // the empty answer.
  EXPECT_EQ(tarn->policyForHost("other.host", "https", false, false), std::nullopt);
  // Now the other way round: a known host in an unknown environment gets no route either. The
  // scheme lookups that follow still answer for push.test with environment 5 set, so they depend
  // on the host and not on the environment.
  QZCConfigManager::sharedInstance().setEnvironment(5);
  EXPECT_EQ(tarn->policyForHost("push.test", "https", false, false), std::nullopt);
  EXPECT_EQ(tarn->schemeForHost("push.test"), "https");
  EXPECT_EQ(tarn->schemeForHost("other.host"), std::nullopt);
  EXPECT_EQ(tarn->canonicalNameForHost("push.test"), std::nullopt);
}

TEST_F(ModuleTest, UserBindDuringAStartWaitsThenBinds) {
  QZCConfigManager::sharedInstance().setEnvironment(0);
  auto tarn = QZCTarnManager::sharedInstance();
  // Starts the push wrapper directly. The fixture's startModule returns when the start has already
  // ended (other tests read Ready or Failed straight after it), which would leave no Starting
  // state to bind in.
  tarn->startWithAppKey(std::string(moduletest::kAppKey), std::nullopt);
  EXPECT_EQ(tarn->initializationStatus(), QZCTarnInitializationStatusStarting);
  bool called = false;
  // Filled with an error beforehand, so that a null at the end proves the callback delivered
  // success and was not merely skipped.
  os::ErrorRef error = os::makeError("x", 1);
  tarn->bindUserId(std::string("U1"), [&](const os::ErrorRef& e) {
    called = true;
    error = e;
  });
  EXPECT_FALSE(called);  // queued until the start ends; the call itself returned at once
  ASSERT_TRUE(waitFor([&] { return called; }));
  EXPECT_EQ(tarn->initializationStatus(), QZCTarnInitializationStatusReady);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(tarn->userId(), "U1");
}

TEST_F(ModuleTest, FailedStartAnswersMinusThreeUntilTheBrokerIsBack) {
  // Stopped before the module starts, so the very first connection attempt fails.
  broker_.stop();
  os::push::Timing timing;
  // Half a second for connecting and for operations lets the start fail quickly. The timing must
  // be set before the start that is to use it.
  timing.operationTimeout = 0.5;
  timing.connectTimeout = 0.5;
  os::push::setTiming(timing);
  startModule();
  auto tarn = QZCTarnManager::sharedInstance();
  EXPECT_EQ(tarn->initializationStatus(), QZCTarnInitializationStatusFailed);
  os::ErrorRef error;
  // The start has already failed, so this bind is refused with -3. The wrapper nevertheless
  // remembers U1 as the wanted user, which matters once the broker returns.
  tarn->bindUserId(std::string("U1"), [&](const os::ErrorRef& e) { error = e; });
  EXPECT_FALSE(error);  // answered in a later turn
  ASSERT_TRUE(waitFor([&] { return error != nullptr; }));
  EXPECT_EQ(error->code(), -3);
  EXPECT_EQ(message(error), "初始化TARN失败");

  // Not latched: once the broker is there the start is made again, the user asked for is bound, and
  // later binds succeed.
  ASSERT_TRUE(broker_.start());
  // The test makes no call between the broker's return and this wait: the wrapper has to retry by
  // itself. The 20 s leave room for its retry interval.
  ASSERT_TRUE(waitFor([&] { return tarn->initializationStatus() == QZCTarnInitializationStatusReady; }, 20));
  // U1 gets bound although its callback was already given the error. A caller that sees -3 must
  // not conclude that the user will stay unbound.
  ASSERT_TRUE(waitFor([&] { return tarn->userId() == std::optional<std::string>("U1"); }, 20));
  bool bound = false;
  tarn->bindUserId(std::string("U2"), [&](const os::ErrorRef& e) { bound = !e; });
  ASSERT_TRUE(waitFor([&] { return bound; }));
}

TEST_F(ModuleTest, TokenGivenBeforeLoginIsBoundWithTheNextUserBind) {
  startModule();
  os::ErrorRef early;
  // The token is raw bytes, and 0xff cannot occur in UTF-8 text. The explicit length of 2 keeps it
  // a byte string. With no user bound yet the registration answers -4, but the token is kept for
  // later.
  QZCAPNService::sharedInstance().registerDeviceToken(std::string("\x0a\xff", 2),
                                                      [&](const os::ErrorRef& e) { early = e; });
  ASSERT_TRUE(waitFor([&] { return early != nullptr; }));
  EXPECT_EQ(early->code(), -4);
  // Taken before the user bind as a baseline. The broker's log already holds registrations from
  // the start, so only a rise above this number shows that another one went out.
  int registrations = logCount("/app'");
  bool bound = false;
  os::ErrorRef result = os::makeError("x", 1);
  QZCPushService::sharedInstance().bindUserId(std::string("U9"), [&](const os::ErrorRef& e) {
    bound = true;
    result = e;
  });
  ASSERT_TRUE(waitFor([&] { return bound; }));
  EXPECT_EQ(result, nullptr);  // the token bind's result
  // The registration went out again, with the token (the broker's log may lag behind the answer).
  EXPECT_TRUE(waitFor([&] { return logCount("/app'") > registrations; })) << broker_.log();
  EXPECT_EQ(QZCTarnManager::sharedInstance()->deviceToken(), std::string("\x0a\xff", 2));
}

// A business error reaches the host in two forms: the gateway's status text "1002" is kept as it
// is and also becomes the numeric code 1002.
TEST_F(ModuleTest, RefusedLoginPassesTheErrorOnAndKeepsTheAttemptedProfile) {
  startModule();
  gateway_.failBusiness(moduletest::kLoginAPI, "1002", "账号已冻结");
  auto r = login(hostProfile());
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code(), 1002);
  EXPECT_EQ(message(r.error), "账号已冻结");
  EXPECT_EQ(statusCode(r.error), "1002");
  EXPECT_FALSE(QZCAuthService::sharedInstance().isLogin());
  // The attempted profile stays although the login was refused. A non-null userInfo() is thus no
  // sign of a login; isLogin() has to be asked.
  ASSERT_TRUE(QZCAuthService::sharedInstance().userInfo());
  EXPECT_EQ(QZCAuthService::sharedInstance().userInfo()->loginId, "SF|007");
  EXPECT_FALSE(LyrinUp::isUploading());  // nothing of the logged-in services started
}

namespace {
class LogoutWatcher : public QZCAuthServiceDelegate {
 public:
  // A list instead of a single value, so that a repeated call would show as a second entry.
  std::vector<std::optional<std::string>> users;
  void authServiceUserWillLogout(QZCAuthService&, const std::optional<std::string>& qzUserId) override {
    users.push_back(qzUserId);
  }
};
}  // namespace

TEST_F(ModuleTest, DelegateHearsTheLogoutBeforeTheProfileGoes) {
  startModule();
  gateway_.succeed(moduletest::kLoginAPI, loginReply(serverProfile()));
  ASSERT_TRUE(login(hostProfile()).succeeded);
  auto watcher = std::make_shared<LogoutWatcher>();
  QZCAuthService::sharedInstance().setDelegate(watcher);
  QZCAuthService::sharedInstance().logoutWithCompletion(nullptr);
  // Checked right after the call, with no turn of the run loop between: the delegate is told
  // synchronously, inside logoutWithCompletion. The id is still Q42 because the profile is cleared
  // only after the delegate has been called.
  ASSERT_EQ(watcher->users.size(), 1u);
  EXPECT_EQ(watcher->users[0], "Q42");
}

// What the module kept of him outside its account files goes at his sign-out: his automatic on-duty
// setting, a pending marker under his login id, and the usage records (his user id) with his company
// as their global property.
TEST_F(ModuleTest, ASignOutLeavesNoSettingMarkerOrUsageRecordOfHis) {
  startModule();
  gateway_.succeed(moduletest::kLoginAPI, loginReply(serverProfile()));
  ASSERT_TRUE(login(hostProfile()).succeeded);
  auto& defaults = os::UserDefaults::standardUserDefaults();
  defaults.setBool(true, "AUTO_ONLINE_STATUS_KEY");
  // Set after the login, because a login may itself clear the markers of its login id and the
  // sign-out would then have nothing to remove.
  QZCSecurityService::setIdentifier(std::string("SF|007"), QZCLoginNeedToBeVerifyMobileKey);
  auto& analytics = os::analytics::Analytics::sharedInstance();
  analytics.defaultTracker().setGlobalProperty("cp_name", std::string("顺丰"));
  QZSkein::eventHit(std::string("Page_Test"), std::string("control"));
  // Searches the JSON text of the journal records, so a value is found under any key. The records
  // are fetched anew on each call, which lets the same lambda serve before and after the sign-out.
  auto mentions = [&](const std::string& text) {
    for (const auto& r : analytics.journalRecords()) {
      if (os::jsonText(r).find(text) != std::string::npos) return true;
    }
    return false;
  };
  // Proves that the user id really is in the journal first. Without this the later checks for its
  // absence would pass on an empty journal.
  ASSERT_TRUE(mentions("\"userId\":\"Q42\""));
  QZCAuthService::sharedInstance().logoutWithCompletion(nullptr);
  os::RunLoop::main().drain();
  EXPECT_TRUE(defaults.objectForKey("AUTO_ONLINE_STATUS_KEY").is_null());
  EXPECT_FALSE(QZCSecurityService::identifier(std::string("SF|007")));
  // The lookups above ask the live objects; this reads the files themselves. A value removed in
  // memory but not yet written out would still be found here.
  std::string files;
  for (const auto& e : std::filesystem::directory_iterator(os::AppHome::preferencesDirectory())) files += testsupport::readFile(e.path());
  EXPECT_EQ(files.find("SF|007"), std::string::npos) << files;
  EXPECT_EQ(files.find("AUTO_ONLINE_STATUS_KEY"), std::string::npos) << files;
  EXPECT_FALSE(analytics.defaultTracker().globalProperty("cp_name"));
  EXPECT_FALSE(mentions("Q42"));
  EXPECT_FALSE(mentions("顺丰"));
}

// Settings files found damaged while he was signed in were kept aside with what they held of him (his
// pending marker, his sync data): his sign-out takes the copies with him. The live files keep what the
// phone keeps.
TEST_F(ModuleTest, ASignOutTakesTheSettingsCopiesKeptAsideWithHim) {
  startModule();
  gateway_.succeed(moduletest::kLoginAPI, loginReply(serverProfile()));
  ASSERT_TRUE(login(hostProfile()).succeeded);
  auto& defaults = os::UserDefaults::standardUserDefaults();
  defaults.setInteger(3, "kFavoriteTakingPackageMethod");
  // Writes the setting out now, so that a live file stands beside the damaged copies when the
  // sign-out goes through the directory.
  ASSERT_TRUE(defaults.synchronize());
  const std::filesystem::path live = os::UserDefaults::filePathForSuite("");
  const std::filesystem::path prefs = live.parent_path();
  testsupport::writeFile(live.string() + ".damaged-0123456789abcdef",
                         "{\"SF|007\": \"QZCLoginNeedToBeVerifyMobileKey\", \"bad\": \"\\ud800\"}");
  // Cut off before its closing brace, so it does not parse either. His user id appears only inside
  // a longer key, KSY_CREMENTAL_Q42_t, and not as a value of its own.
  testsupport::writeFile(prefs / "ksy_cache.json.unreadable-1700000000000", "{\"KSY_CREMENTAL_Q42_t\": 1");
  QZCAuthService::sharedInstance().logoutWithCompletion(nullptr);
  os::RunLoop::main().drain();
  std::string left;
  for (const auto& e : std::filesystem::directory_iterator(prefs)) {
    // The file name is searched together with the content, since a name can identify him as well.
    const std::string text = e.path().filename().string() + "\n" + testsupport::readFile(e.path());
    if (text.find("SF|007") != std::string::npos || text.find("KSY_CREMENTAL_Q42") != std::string::npos) {
      left += e.path().filename().string() + "\n";
    }
  }
  EXPECT_EQ(left, "") << "his sign-out left these settings files holding him";
  // Drops the object used so far, so the 3 has to come from the stored file and not from memory.
  os::UserDefaults::resetStandardUserDefaults();
  EXPECT_EQ(os::UserDefaults::standardUserDefaults().integerForKey("kFavoriteTakingPackageMethod"), 3);
}

TEST_F(ModuleTest, ServiceDataReachesItsHandlerOnMainWithTheDataId) {
  startModule();
  auto tarn = QZCTarnManager::sharedInstance();
  bool userBound = false;
  // The user comes before the service because the service's topic contains the user: data for svc
  // is published below user/U5.
  tarn->bindUserId(std::string("U5"), [&](const os::ErrorRef& e) {
    EXPECT_EQ(e, nullptr);
    userBound = true;
  });
  ASSERT_TRUE(waitFor([&] { return userBound; }));
  bool serviceBound = false;
  std::vector<std::pair<std::string, std::string>> received;
  bool onMain = true;
  tarn->bindServiceId(
      std::string("svc"), [&](const os::ErrorRef& e) { serviceBound = !e; },
      [&](const std::optional<std::string>& dataId, const std::optional<std::string>& data, const os::ErrorRef& e) {
        // Combined with the earlier value, so a single delivery off the main thread keeps the flag
        // false whatever follows.
        onMain = onMain && os::RunLoop::isMainThread();
        EXPECT_EQ(e, nullptr);
        received.push_back({dataId.value_or("?"), data.value_or("?")});
      });
  ASSERT_TRUE(waitFor([&] { return serviceBound; }));
  // The topic's last level, data-7, comes back as the data id. The explicit payload length carries
  // the zero byte through, where a plain C string would end at it; the handler has to receive all
  // 7 bytes.
  ASSERT_TRUE(broker_.publish(std::string("push/v1/") + moduletest::kAppKey + "/down/user/U5/svc/data-7",
                              std::string("\x01bytes\x00", 7)));
  ASSERT_TRUE(waitFor([&] { return !received.empty(); }));
  EXPECT_EQ(received[0].first, "data-7");
  EXPECT_EQ(received[0].second, std::string("\x01bytes\x00", 7));
  EXPECT_TRUE(onMain);
}

TEST_F(ModuleTest, BackgroundTimeRunningOutEndsTheTaskWhateverTheUpdatingSetting) {
  auto& auth = QZCAuthService::sharedInstance();
  auto& center = os::NotificationCenter::defaultCenter();
  center.postNotificationName(os::ui::kApplicationDidEnterBackgroundNotification);
  // Kept in a local because expiry resets the service's identifier, and the old number is still
  // needed to ask whether the task runs.
  auto held = auth.backgroundTaskIdentifier();
  os::ui::Application::sharedApplication().expireBackgroundTasks();
  EXPECT_EQ(auth.backgroundTaskIdentifier(), os::ui::kBackgroundTaskInvalid);
  EXPECT_FALSE(isRunning(held));  // updating in background (true at creation) ends it all the same

  // The second pass repeats the expiry with background updating off. Both settings must end the
  // task, as the platform ends an application that holds one past its time.
  auth.setUpdateInBackground(false);  // as the host sets it at launch
  center.postNotificationName(os::ui::kApplicationDidEnterBackgroundNotification);
  held = auth.backgroundTaskIdentifier();
  os::ui::Application::sharedApplication().expireBackgroundTasks();
  EXPECT_EQ(auth.backgroundTaskIdentifier(), os::ui::kBackgroundTaskInvalid);
  EXPECT_FALSE(isRunning(held));
}

// The courier logs in while the push channel's start has not ended (the broker answers nothing yet):
// the user bind waits for the start, and so does the position of the login. A position sent before
// the bind goes out without the courier on its topic and the server drops it; it must reach the
// broker under his topic once he is bound.
TEST_F(ModuleTest, TheLoginsPositionWaitsForThePushUserBind) {
  testsupport::push::Subscriber up(broker_, std::string("push/v1/") + moduletest::kAppKey + "/up/marlo/#");
  // The subscription must stand before the broker is frozen, otherwise early messages could pass
  // unseen and the test would miss the very fault it looks for.
  ASSERT_TRUE(up.waitSubscribed());
  broker_.freeze();
  QZCConfigManager::sharedInstance().setEnvironment(0);
  // Called directly and not through startModule, since the push start cannot end while the broker
  // is frozen.
  QZCAuthService::sharedInstance().startWithAppKey(std::string(moduletest::kAppKey), std::string(moduletest::kAppSecret));
  gateway_.succeed(moduletest::kLoginAPI, loginReply(serverProfile()));
  auto r = login(hostProfile());
  ASSERT_TRUE(r.succeeded);
  // Uploading already runs although the push user is not bound, so a position can be produced too
  // early.
  ASSERT_TRUE(LyrinUp::isUploading());
  // The launch fix is taken and handed to the sync client while the broker is frozen.
  os::RunLoop::main().waitUntil([] { return false; }, 1);
  broker_.thaw();
  // The subscriber sees all traffic of the marlo service; a request_type of 5 inside content picks
  // out the positions.
  auto positions = [&] {
    std::vector<testsupport::push::Message> out;
    for (const auto& m : up.messages()) {
      if (os::longLongValue(os::parseJSON(m.payload)["content"]["request_type"]) == 5) out.push_back(m);
    }
    return out;
  };
  ASSERT_TRUE(waitFor([&] { return !positions().empty(); }, 30)) << broker_.log();
  for (const auto& m : positions()) {
    auto levels = os::text::split(m.topic, "/");
    // Guards the index below. The levels 0 to 4 are push, v1, the app key, up and marlo, and level
    // 6 holds the user. Each position is checked, since one early message among correct ones would
    // be lost.
    ASSERT_EQ(levels.size(), 8u) << m.topic;
    EXPECT_EQ(levels[6], "Q42") << "a position went out before the courier was bound: " << m.topic;
  }
}
