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

using moduletest::ModuleTest;
using os::Value;

namespace {

bool isRunning(os::ui::BackgroundTaskIdentifier id) {
  auto tasks = os::ui::Application::sharedApplication().runningBackgroundTasks();
  return std::find(tasks.begin(), tasks.end(), id) != tasks.end();
}

class OrderObserver : public os::Object, public QZCMessageHandler {
 public:
  void onReceiveMessage(const Value& message, long long type) override {
    onMain = onMain && os::RunLoop::isMainThread();
    received.push_back({message, type});
  }
  std::vector<std::pair<Value, long long>> received;
  bool onMain = true;
};

// Observations that end with the test: the centre keeps a block until its token is removed, and a
// block counting into a finished test's variable would write into freed stack.
struct Observations : std::vector<std::shared_ptr<os::ObserverToken>> {
  ~Observations() {
    for (const auto& token : *this) os::NotificationCenter::defaultCenter().removeObserver(token.get());
  }
};

int countNotifications(const char* name, Observations& keep, int* counter) {
  keep.push_back(os::NotificationCenter::defaultCenter().addObserverForName(
      name, nullptr, [counter](const os::Notification&) { ++*counter; }));
  return 0;
}

}  // namespace

TEST_F(ModuleTest, LoginReceivesAnOrderPushAndLogsOut) {
  startModule();
  EXPECT_EQ(QZCTarnManager::sharedInstance()->initializationStatus(), QZCTarnInitializationStatusReady);
  gateway_.succeed(moduletest::kLoginAPI, loginReply(serverProfile()));

  int logins = 0, logouts = 0;
  Observations keep;
  countNotifications(QZCUserLoginNotification, keep, &logins);
  countNotifications(QZCUserLogoutNotification, keep, &logouts);

  auto profile = hostProfile();
  profile->duty.reset();  // normalised to "" in place
  auto outcome = login(profile);
  ASSERT_TRUE(outcome.succeeded) << (outcome.error ? outcome.error->description() : "");
  EXPECT_EQ(profile->duty, "");
  ASSERT_TRUE(outcome.profile);
  EXPECT_EQ(outcome.profile->qzUserId, "Q42");
  EXPECT_EQ(outcome.profile->loginId, "SF|007");
  auto& auth = QZCAuthService::sharedInstance();
  EXPECT_TRUE(auth.isLogin());
  EXPECT_EQ(auth.sessionId(), "S-1");
  EXPECT_EQ(QZCTrellisContext::currentContext()->userId(), "Q42");
  EXPECT_EQ(QZCTrellisContext::currentContext()->sessionId(), "S-1");
  EXPECT_EQ(logins, 1);
  EXPECT_TRUE(gateway_.problems().empty()) << gateway_.problems().front();

  // What the gateway got: a signed POST over HTTPS without the identity card, with an empty session.
  EXPECT_EQ(gateway_.lastHttpMethod(moduletest::kLoginAPI), "POST");
  Value sent = *gateway_.last(moduletest::kLoginAPI);
  EXPECT_EQ(sent["session_code"], "");
  Value userInfo = os::parseJSON(os::stringValue(sent["user_info"]));
  EXPECT_EQ(userInfo["login_id"], "SF|007");
  EXPECT_EQ(userInfo["device_id"], os::identifierForVendor());
  EXPECT_FALSE(userInfo.contains("identity_card"));
  EXPECT_EQ(gateway_.count(moduletest::kUpdateAPI), 0u);  // same profile: reset path

  // The user and the order topic get bound at the broker; an order published there reaches a screen.
  ASSERT_TRUE(waitFor([&] { return logCount("down/user/Q42/pardo/+") >= 1; })) << broker_.log();
  auto observer = std::make_shared<OrderObserver>();
  QZCPushService::sharedInstance().addMessageObserver(observer);
  ASSERT_TRUE(broker_.publish(std::string("push/v1/") + moduletest::kAppKey + "/down/user/Q42/pardo/d-1",
                              R"({"messageType":10,"orderId":"O-9"})"));
  ASSERT_TRUE(waitFor([&] { return !observer->received.empty(); }));
  EXPECT_EQ(observer->received[0].second, 10);
  EXPECT_EQ(observer->received[0].first["orderId"], "O-9");
  EXPECT_TRUE(observer->onMain);

  // Services after login.
  EXPECT_EQ(KSYInterface::group(), std::string("cpsdk_ios_") + moduletest::kAppKey + "_v1");
  // The session topic, and the location reporter's configuration topic it follows.
  EXPECT_EQ(KSYInterface::topics(), (std::vector<std::string>{"trail_orderdispatch_up", "trail_sdk_config"}));
  EXPECT_EQ(KSYInterface::userId(), "Q42");
  EXPECT_TRUE(LyrinUp::isUploading());
  EXPECT_EQ(os::web::WebContainer::shared().userAgentAddition(), "QZCCourier(3.4.0)");
  EXPECT_EQ(os::web::WebContainer::shared().environment(), 2);

  bool completed = false;
  auth.logoutWithCompletion([&] { completed = true; });
  EXPECT_FALSE(completed);  // in a later turn
  ASSERT_TRUE(waitFor([&] { return completed && logouts == 1; }));
  EXPECT_FALSE(auth.isLogin());
  EXPECT_EQ(auth.userInfo(), nullptr);
  EXPECT_EQ(QZCTrellisContext::currentContext()->userId(), std::nullopt);
  EXPECT_EQ(QZCTrellisContext::currentContext()->sessionId(), std::nullopt);
  EXPECT_FALSE(LyrinUp::isUploading());
  ASSERT_TRUE(waitFor([] { return !QZCTarnManager::sharedInstance()->userId(); }));
  // The user's topics are given up: a later order for the user no longer arrives.
  ASSERT_TRUE(waitFor([&] { return logCount("UNSUBSCRIBE") >= 1; })) << broker_.log();
  // ... and then the app's token: its retained registration is cleared.
  ASSERT_TRUE(waitFor([&] { return logCount("/app', ... (0 bytes))") >= 1; })) << broker_.log();
}

TEST_F(ModuleTest, StartChoosesEndpointsAndStartsTheServicesBeforeLogin) {
  startModule(1);
  auto context = QZCTrellisContext::currentContext();
  ASSERT_TRUE(context);
  EXPECT_EQ(context->appKey(), moduletest::kAppKey);
  EXPECT_EQ(context->sdkVersion(), "3.4.0");
  EXPECT_TRUE(os::text::hasSuffix(context->baseURL().value_or(""), "/trellis/router/rest"));
  EXPECT_TRUE(os::text::hasSuffix(context->baseURLForHTTPS().value_or(""), "/trellis/router/rest"));
  EXPECT_TRUE(os::text::hasPrefix(context->baseURL().value_or(""), "https://"));
  EXPECT_TRUE(QZCAuthService::sharedInstance().securitySessionManager()->allowInvalidCertificates());
  // The router's configuration runs on its first use.
  EXPECT_EQ(QZCURLRoute::sharedInstance()->manager()->webControllerClass(), "QZWebViewController");
  EXPECT_EQ(QZCURLRoute::sharedInstance()->manager()->routerFileName(), "QZCURLRouteMapList.plist");
  EXPECT_TRUE(QZCLumoManager::shareInstance().isInitialized());
  EXPECT_EQ(QZCLumoManager::shareInstance().sdkName(), "vIV-Udirize");
  EXPECT_EQ(os::web::WebContainer::shared().applicationName(), "ferrowSDK");
  EXPECT_EQ(os::notify::NotificationManager::shared().currentUserNotificationSettings().types, 7u);
}

TEST_F(ModuleTest, UnknownEnvironmentStartsServicesWithoutEndpoints) {
  startModule(7);
  auto context = QZCTrellisContext::currentContext();
  ASSERT_TRUE(context);
  EXPECT_EQ(context->baseURL(), std::nullopt);
  EXPECT_EQ(context->baseURLForHTTPS(), std::nullopt);
  EXPECT_FALSE(QZCAuthService::sharedInstance().securitySessionManager()->allowInvalidCertificates());
  EXPECT_TRUE(QZCLumoManager::shareInstance().isInitialized());
  // The push wrapper answers no route for environment 7, so its start fails.
  EXPECT_EQ(QZCTarnManager::sharedInstance()->policyForHost("push.test", "https", false, false), std::nullopt);
}

TEST_F(ModuleTest, EmptyAppKeyStartsNothing) {
  QZCAuthService::sharedInstance().startWithAppKey(std::string(""), std::nullopt);
  EXPECT_EQ(QZCTrellisContext::currentContext(), nullptr);
  EXPECT_EQ(QZCConfigManager::sharedInstance().appKey(), std::nullopt);
  EXPECT_EQ(QZCTarnManager::sharedInstance()->initializationStatus(), QZCTarnInitializationStatusNotStarted);
}

TEST_F(ModuleTest, LoginArgumentChecksReportTheLastFailingOne) {
  auto profile = hostProfile();
  auto r = login(profile);  // module not started: no app key
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code(), -1);
  EXPECT_EQ(message(r.error), "初始化SDK失败: appkey不能为空");

  startModule();
  profile->cpCode = "";
  profile->cpUserId = "";
  r = login(profile);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(message(r.error), "初始化SDK失败: cpUserId不能为空");
  EXPECT_EQ(gateway_.count(moduletest::kLoginAPI), 0u);
}

TEST_F(ModuleTest, LoginArgumentErrorsReachTheFailureHandlerOnlyInALaterTurn) {
  bool called = false;
  os::ErrorRef error;
  QZCAuthService::sharedInstance().loginWithUserInfo(
      hostProfile(), [&](std::shared_ptr<QZCUserInfo>) { called = true; },
      [&](const os::ErrorRef& e) {
        called = true;
        error = e;
      });
  EXPECT_FALSE(called);  // never inside the caller's own call
  os::RunLoop::main().drain();
  ASSERT_TRUE(called);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), QZCAuthErrorInvalidArgument);
  EXPECT_EQ(QZCAuthErrorInvalidArgument, -1);  // the number the host has always been given
}

TEST_F(ModuleTest, DeviceChangeAnswerCountsAsLoggedInAndAsksForVerification) {
  startModule();
  gateway_.failBusiness(moduletest::kLoginAPI, "203", "设备变更");
  auto r = login(hostProfile());
  EXPECT_TRUE(r.succeeded);
  EXPECT_EQ(r.profile, nullptr);
  EXPECT_TRUE(QZCAuthService::sharedInstance().isLogin());
  EXPECT_EQ(QZCTrellisContext::currentContext()->userId(), std::nullopt);
  EXPECT_TRUE(QZCSecurityService::sharedIntance().ifNeedVerifyMobile());
  // The device has not passed yet: location upload and data sync wait for the login that lifts the
  // marker.
  EXPECT_FALSE(LyrinUp::isUploading());
  EXPECT_FALSE(KSYInterface::group().has_value());

  auto screen = std::dynamic_pointer_cast<QZCBindMobileViewController>(
      QZCUIEntryService::sharedInstance().takingOrderViewController());
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->verifyStyle(), 1);
  EXPECT_EQ(screen->pushPageType(), 0);
}

TEST_F(ModuleTest, EmptyServerMobileAsksForBindingAndReportsNoProfile) {
  startModule();
  Value remote = serverProfile();
  remote["mobile"] = "";
  gateway_.succeed(moduletest::kLoginAPI, loginReply(remote));
  auto r = login(hostProfile());
  EXPECT_TRUE(r.succeeded);
  EXPECT_EQ(r.profile, nullptr);
  EXPECT_TRUE(QZCSecurityService::sharedIntance().ifNeedBindMobile());
  auto screen = std::dynamic_pointer_cast<QZCBindMobileViewController>(
      QZCUIEntryService::sharedInstance().deliveryOrderViewController());
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->verifyStyle(), 0);
  EXPECT_EQ(screen->pushPageType(), 1);
  EXPECT_EQ(qz_HUDIconforType(QZHUDIconType::success), nullptr);  // the HUD icon is configured lazily
  auto host = std::make_shared<os::ui::View>(os::ui::Rect(0, 0, 320, 480));
  qz_postSuccess(*host, "抢单成功");  // the first HUD runs the configuration
  ASSERT_NE(qz_HUDIconforType(QZHUDIconType::success), nullptr);
  EXPECT_EQ(qz_HUDIconforType(QZHUDIconType::success)->name(), "qz_common_hud_success");
  auto icon = std::dynamic_pointer_cast<os::ui::ImageView>(qz_getExistHUD(*host)->customView());
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->image(), qz_HUDIconforType(QZHUDIconType::success));
}

TEST_F(ModuleTest, ChangedProfileIsSentThenServerValuesTaken) {
  startModule();
  Value remote = serverProfile();
  remote["city"] = "宁波";
  remote["mobile"] = "13900000000";
  remote["mirelle_account"] = "new@pay";
  gateway_.succeed(moduletest::kLoginAPI, loginReply(remote));
  gateway_.succeed(moduletest::kUpdateAPI);
  auto profile = hostProfile();
  profile->companyType.reset();  // becomes 0
  auto r = login(profile);
  ASSERT_TRUE(r.succeeded);
  EXPECT_EQ(profile->companyType, 0);
  ASSERT_EQ(gateway_.count(moduletest::kUpdateAPI), 1u);
  Value sent = os::parseJSON(os::stringValue((*gateway_.last(moduletest::kUpdateAPI))["user_info"]));
  EXPECT_EQ(sent["city"], "杭州");  // the stored city goes to the server
  EXPECT_EQ(sent["company_type"], 0);
  auto stored = QZCAuthService::sharedInstance().userInfo();
  EXPECT_EQ(stored->mobile, "13900000000");
  EXPECT_EQ(stored->mirelleAccount, "new@pay");
  EXPECT_EQ(stored->city, "杭州");
  EXPECT_EQ(gateway_.lastHttpMethod(moduletest::kUpdateAPI), "POST");
}

TEST_F(ModuleTest, FailedProfileUpdateLeavesNoHalfLoggedInState) {
  startModule();
  Value remote = serverProfile();
  remote["city"] = "宁波";
  gateway_.succeed(moduletest::kLoginAPI, loginReply(remote));
  gateway_.failBusiness(moduletest::kUpdateAPI, "500", "更新失败");
  auto r = login(hostProfile());
  ASSERT_TRUE(r.error);
  EXPECT_EQ(message(r.error), "更新失败");
  EXPECT_FALSE(QZCAuthService::sharedInstance().isLogin());
  EXPECT_EQ(QZCTrellisContext::currentContext()->userId(), std::nullopt);
  EXPECT_EQ(QZCTrellisContext::currentContext()->sessionId(), std::nullopt);
}

TEST_F(ModuleTest, ServerProfileWithoutLoginIdKeepsTheFlagsReachable) {
  startModule();
  Value remote = serverProfile();
  remote.erase("login_id");
  remote.erase("cp_code");  // the reset takes the absent code: the login's id must stay all the same
  remote["mobile"] = "";
  gateway_.succeed(moduletest::kLoginAPI, loginReply(remote));
  login(hostProfile());
  EXPECT_EQ(QZCAuthService::sharedInstance().userInfo()->loginId, "SF|007");
  EXPECT_TRUE(QZCSecurityService::sharedIntance().ifNeedBindMobile());
}

TEST_F(ModuleTest, ChangedLoginIdClearsTheFlagsOfBothIds) {
  startModule();
  QZCSecurityService::setIdentifier(std::string("SF|007"), QZCLoginNeedToBeVerifyMobileKey);
  QZCSecurityService::setIdentifier(std::string("SF|new"), QZCLoginNeedToBeBindMobileKey);
  Value remote = serverProfile();
  remote["login_id"] = "SF|new";
  gateway_.succeed(moduletest::kLoginAPI, loginReply(remote));
  ASSERT_TRUE(login(hostProfile()).succeeded);
  EXPECT_EQ(QZCSecurityService::identifier(std::string("SF|007")), std::nullopt);
  EXPECT_EQ(QZCSecurityService::identifier(std::string("SF|new")), std::nullopt);
}

TEST_F(ModuleTest, LogoutWhileLoggedOutStillNotifies) {
  int logouts = 0;
  Observations keep;
  countNotifications(QZCUserLogoutNotification, keep, &logouts);
  bool done = false;
  QZCAuthService::sharedInstance().logoutWithCompletion([&] { done = true; });
  os::RunLoop::main().drain();
  EXPECT_TRUE(done);
  EXPECT_EQ(logouts, 1);
}

TEST_F(ModuleTest, DataSyncBytesGoOutOnTheMarloService) {
  startModule();
  testsupport::push::Subscriber up(broker_, std::string("push/v1/") + moduletest::kAppKey + "/up/#");
  ASSERT_TRUE(up.waitSubscribed());
  int calls = 0;
  bool onMain = false;
  os::ErrorRef error = os::makeError("x", 1);
  QZCAuthService::sharedInstance().sendDataToRemote("sync-bytes", [&](const os::ErrorRef& e, const Value& v) {
    ++calls;
    onMain = os::RunLoop::isMainThread();
    error = e;
    EXPECT_TRUE(v.is_null());
  });
  ASSERT_TRUE(waitFor([&] { return calls == 1; }));
  EXPECT_TRUE(onMain);
  EXPECT_EQ(error, nullptr);
  ASSERT_TRUE(up.waitForMessages(1));
  EXPECT_EQ(up.messages()[0].payload, "sync-bytes");
  EXPECT_NE(up.messages()[0].topic.find("/up/marlo/"), std::string::npos);
}

namespace {
int gPreviousHandlerCalls = 0;
void previousHandler(const os::UncaughtException&) { ++gPreviousHandlerCalls; }
}  // namespace

TEST_F(ModuleTest, UncaughtExceptionHandlerChainsToTheFirstPreviousOnceAfterTwoLogins) {
  os::setUncaughtExceptionHandler(&previousHandler);
  startModule();
  gateway_.succeed(moduletest::kLoginAPI, loginReply(serverProfile()));
  ASSERT_TRUE(login(hostProfile()).succeeded);
  ASSERT_TRUE(login(hostProfile()).succeeded);
  int exitCode = -1;
  os::setExitHook([&](int code) { exitCode = code; });
  os::reportUncaught("NSRangeException", "index 3 beyond bounds");
  EXPECT_EQ(gPreviousHandlerCalls, 1);
  EXPECT_EQ(exitCode, os::kUncaughtExceptionExitCode);
}

TEST_F(ModuleTest, EnteringTheBackgroundTwiceEndsTheFirstTaskFirst) {
  auto& auth = QZCAuthService::sharedInstance();
  os::NotificationCenter::defaultCenter().postNotificationName(os::ui::kApplicationDidEnterBackgroundNotification);
  auto first = auth.backgroundTaskIdentifier();
  EXPECT_NE(first, os::ui::kBackgroundTaskInvalid);
  os::NotificationCenter::defaultCenter().postNotificationName(os::ui::kApplicationDidEnterBackgroundNotification);
  auto second = auth.backgroundTaskIdentifier();
  EXPECT_NE(second, first);
  EXPECT_FALSE(isRunning(first));
  EXPECT_TRUE(isRunning(second));
  os::NotificationCenter::defaultCenter().postNotificationName(os::ui::kApplicationWillEnterForegroundNotification);
  EXPECT_EQ(auth.backgroundTaskIdentifier(), os::ui::kBackgroundTaskInvalid);
  EXPECT_FALSE(isRunning(second));
}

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
  EXPECT_EQ(error->code(), 0);
  EXPECT_EQ(message(error), "Timeout");

  // Not logged in and no flags: nothing, with a warning.
  EXPECT_EQ(QZCUIEntryService::sharedInstance().takingOrderViewController(), nullptr);
}

TEST_F(ModuleTest, CourierManagerHandsOutTheSharedServices) {
  auto& manager = QZCCourierManager::sharedInstance();
  EXPECT_EQ(&manager.authService(), &QZCAuthService::sharedInstance());
  EXPECT_EQ(&manager.uiEntryService(), &QZCUIEntryService::sharedInstance());
  EXPECT_EQ(&manager.apnService(), &QZCAPNService::sharedInstance());
  EXPECT_TRUE(QZCUIEntryService::sharedInstance().isLogoutButtonHidden());
  manager.setDebugEnabled(true);
  EXPECT_TRUE(manager.isDebugEnabled());
  manager.setDebugEnabled(false);
  EXPECT_FALSE(manager.isDebugEnabled());
}

// ------------------------------------------------------------------------------------ update prompts

namespace {
const char* kVersionAPI = "vendrel.pardo.app.version.check";
}

TEST_F(ModuleTest, ForcedUpdatePromptOpensTheDownloadAndEndsTheProcess) {
  auto window = os::ui::driver::show(std::make_shared<os::ui::ViewController>());
  startModule();
  gateway_.succeed(moduletest::kLoginAPI, loginReply(serverProfile()));
  gateway_.succeed(kVersionAPI, Value{{"need_update", true},
                                      {"need_force_update", true},
                                      {"update_description", "修复了若干问题"},
                                      {"download_url", "https://dl.courier.example/app"}});
  ASSERT_TRUE(login(hostProfile()).succeeded);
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

  int exitCode = -1;
  os::setExitHook([&](int code) { exitCode = code; });
  ASSERT_TRUE(os::ui::driver::tap(alert->cancelButton()));
  EXPECT_EQ(os::ui::Application::sharedApplication().openedURLs(),
            std::vector<std::string>{"https://dl.courier.example/app"});
  os::RunLoop::main().advance(0.9);
  EXPECT_EQ(exitCode, -1);
  os::RunLoop::main().advance(0.2);
  EXPECT_EQ(exitCode, 0);
}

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
  EXPECT_EQ(alert->cancelButton()->currentTitle(), "暂不升级");
  EXPECT_EQ(alert->confirmButton()->currentTitle(), "立即升级");
  ASSERT_TRUE(os::ui::driver::tap(alert->cancelButton()));
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(os::ui::driver::find<QZWarningAlertView>(window), nullptr);
  EXPECT_TRUE(os::ui::Application::sharedApplication().openedURLs().empty());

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
  EXPECT_EQ(tarn->policyForHost("other.host", "https", false, false), std::nullopt);
  QZCConfigManager::sharedInstance().setEnvironment(5);
  EXPECT_EQ(tarn->policyForHost("push.test", "https", false, false), std::nullopt);
  EXPECT_EQ(tarn->schemeForHost("push.test"), "https");
  EXPECT_EQ(tarn->schemeForHost("other.host"), std::nullopt);
  EXPECT_EQ(tarn->canonicalNameForHost("push.test"), std::nullopt);
}

TEST_F(ModuleTest, UserBindDuringAStartWaitsThenBinds) {
  QZCConfigManager::sharedInstance().setEnvironment(0);
  auto tarn = QZCTarnManager::sharedInstance();
  tarn->startWithAppKey(std::string(moduletest::kAppKey), std::nullopt);
  EXPECT_EQ(tarn->initializationStatus(), QZCTarnInitializationStatusStarting);
  bool called = false;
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
  broker_.stop();
  os::push::Timing timing;
  timing.operationTimeout = 0.5;
  timing.connectTimeout = 0.5;
  os::push::setTiming(timing);
  startModule();
  auto tarn = QZCTarnManager::sharedInstance();
  EXPECT_EQ(tarn->initializationStatus(), QZCTarnInitializationStatusFailed);
  os::ErrorRef error;
  tarn->bindUserId(std::string("U1"), [&](const os::ErrorRef& e) { error = e; });
  EXPECT_FALSE(error);  // answered in a later turn
  ASSERT_TRUE(waitFor([&] { return error != nullptr; }));
  EXPECT_EQ(error->code(), -3);
  EXPECT_EQ(message(error), "初始化TARN失败");

  // Not latched: once the broker is there the start is made again, the user asked for is bound, and
  // later binds succeed.
  ASSERT_TRUE(broker_.start());
  ASSERT_TRUE(waitFor([&] { return tarn->initializationStatus() == QZCTarnInitializationStatusReady; }, 20));
  ASSERT_TRUE(waitFor([&] { return tarn->userId() == std::optional<std::string>("U1"); }, 20));
  bool bound = false;
  tarn->bindUserId(std::string("U2"), [&](const os::ErrorRef& e) { bound = !e; });
  ASSERT_TRUE(waitFor([&] { return bound; }));
}

TEST_F(ModuleTest, TokenGivenBeforeLoginIsBoundWithTheNextUserBind) {
  startModule();
  os::ErrorRef early;
  QZCAPNService::sharedInstance().registerDeviceToken(std::string("\x0a\xff", 2),
                                                      [&](const os::ErrorRef& e) { early = e; });
  ASSERT_TRUE(waitFor([&] { return early != nullptr; }));
  EXPECT_EQ(early->code(), -4);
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

TEST_F(ModuleTest, RefusedLoginPassesTheErrorOnAndKeepsTheAttemptedProfile) {
  startModule();
  gateway_.failBusiness(moduletest::kLoginAPI, "1002", "账号已冻结");
  auto r = login(hostProfile());
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code(), 1002);
  EXPECT_EQ(message(r.error), "账号已冻结");
  EXPECT_EQ(statusCode(r.error), "1002");
  EXPECT_FALSE(QZCAuthService::sharedInstance().isLogin());
  ASSERT_TRUE(QZCAuthService::sharedInstance().userInfo());
  EXPECT_EQ(QZCAuthService::sharedInstance().userInfo()->loginId, "SF|007");
  EXPECT_FALSE(LyrinUp::isUploading());  // nothing of the logged-in services started
}

namespace {
class LogoutWatcher : public QZCAuthServiceDelegate {
 public:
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
  ASSERT_EQ(watcher->users.size(), 1u);
  EXPECT_EQ(watcher->users[0], "Q42");
}

TEST_F(ModuleTest, ServiceDataReachesItsHandlerOnMainWithTheDataId) {
  startModule();
  auto tarn = QZCTarnManager::sharedInstance();
  bool userBound = false;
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
        onMain = onMain && os::RunLoop::isMainThread();
        EXPECT_EQ(e, nullptr);
        received.push_back({dataId.value_or("?"), data.value_or("?")});
      });
  ASSERT_TRUE(waitFor([&] { return serviceBound; }));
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
  auto held = auth.backgroundTaskIdentifier();
  os::ui::Application::sharedApplication().expireBackgroundTasks();
  EXPECT_EQ(auth.backgroundTaskIdentifier(), os::ui::kBackgroundTaskInvalid);
  EXPECT_FALSE(isRunning(held));  // updating in background (true at creation) ends it all the same

  auth.setUpdateInBackground(false);  // as the host sets it at launch
  center.postNotificationName(os::ui::kApplicationDidEnterBackgroundNotification);
  held = auth.backgroundTaskIdentifier();
  os::ui::Application::sharedApplication().expireBackgroundTasks();
  EXPECT_EQ(auth.backgroundTaskIdentifier(), os::ui::kBackgroundTaskInvalid);
  EXPECT_FALSE(isRunning(held));
}
