/*
 * Takes the user module through start, login, profile update, order push and logout, and checks
 * what each step leaves in the shared services. The gateway's replies are queued before login() is
 * called, because the login consumes them while it runs. Its outcome then shows up in the auth
 * service, the request context, the security flags and the push wrapper, which are shared objects
 * and are read directly. Broker traffic and logout finish in later turns of the run loop, so those
 * results are awaited and not read at once.
 */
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

// Stands in for a screen that listens for orders. It stores each parsed message with its type, and
// onMain stays false once a single delivery has come off the main thread.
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

// The block keeps the bare pointer, so the counter must outlive the token in keep. The count
// arrives through that pointer; the return value is a constant 0 and says nothing.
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
  // Declared after the counters on purpose: locals are destroyed in reverse order, so the
  // observers are removed while the counters still exist. Swapping the declarations would break
  // that.
  Observations keep;
  countNotifications(QZCUserLoginNotification, keep, &logins);
  countNotifications(QZCUserLogoutNotification, keep, &logouts);

  auto profile = hostProfile();
  // The login works on the caller's own profile object, so the host sees the absent duty turned
  // into an empty string after the call.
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
  // Empty because the login is what obtains the session: S-1 arrives with the reply.
  EXPECT_EQ(sent["session_code"], "");
  // user_info travels as a JSON text inside the request, so it has to be parsed a second time
  // before its fields can be read.
  Value userInfo = os::parseJSON(os::stringValue(sent["user_info"]));
  EXPECT_EQ(userInfo["login_id"], "SF|007");
  EXPECT_EQ(userInfo["device_id"], os::identifierForVendor());
  EXPECT_FALSE(userInfo.contains("identity_card"));
  EXPECT_EQ(gateway_.count(moduletest::kUpdateAPI), 0u);  // same profile: reset path

  // The user and the order topic get bound at the broker; an order published there reaches a screen.
  ASSERT_TRUE(waitFor([&] { return logCount("down/user/Q42/pardo/+") >= 1; })) << broker_.log();
  // Registered once the broker's log shows the topic subscription. An order published before that
  // subscription would not be delivered, and one arriving before the registration would not reach
  // this observer.
  auto observer = std::make_shared<OrderObserver>();
  QZCPushService::sharedInstance().addMessageObserver(observer);
  ASSERT_TRUE(broker_.publish(std::string("push/v1/") + moduletest::kAppKey + "/down/user/Q42/pardo/d-1",
                              R"({"messageType":10,"orderId":"O-9"})"));
  ASSERT_TRUE(waitFor([&] { return !observer->received.empty(); }));
  // The type handed to the observer is the messageType of 10 from the payload, passed beside the
  // message and not in place of it.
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
  // The completion never runs inside the call, so the host can finish its own work first. The
  // local it writes to must live until the loop has run, which the wait below ensures.
  EXPECT_FALSE(completed);  // in a later turn
  ASSERT_TRUE(waitFor([&] { return completed && logouts == 1; }));
  EXPECT_FALSE(auth.isLogin());
  EXPECT_EQ(auth.userInfo(), nullptr);
  EXPECT_EQ(QZCTrellisContext::currentContext()->userId(), std::nullopt);
  EXPECT_EQ(QZCTrellisContext::currentContext()->sessionId(), std::nullopt);
  EXPECT_FALSE(LyrinUp::isUploading());
  // The push user is released after the logout has been reported, so it needs a wait of its own
  // although the auth service is already logged out.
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
  // Only the path is compared, which leaves the test independent of the host chosen for the
  // environment. The plain base URL is also expected to begin with https.
  EXPECT_TRUE(os::text::hasSuffix(context->baseURL().value_or(""), "/trellis/router/rest"));
  EXPECT_TRUE(os::text::hasSuffix(context->baseURLForHTTPS().value_or(""), "/trellis/router/rest"));
  EXPECT_TRUE(os::text::hasPrefix(context->baseURL().value_or(""), "https://"));
  // Depends on the environment: true for 1 here, while the test with environment 7 expects false.
  EXPECT_TRUE(QZCAuthService::sharedInstance().securitySessionManager()->allowInvalidCertificates());
  // The router's configuration runs on its first use.
  EXPECT_EQ(QZCURLRoute::sharedInstance()->manager()->webControllerClass(), "QZWebViewController");
  EXPECT_EQ(QZCURLRoute::sharedInstance()->manager()->routerFileName(), "QZCURLRouteMapList.plist");
  EXPECT_TRUE(QZCLumoManager::shareInstance().isInitialized());
  EXPECT_EQ(QZCLumoManager::shareInstance().sdkName(), "vIV-Udirize");
  EXPECT_EQ(os::web::WebContainer::shared().applicationName(), "ferrowSDK");
  // A bit mask: 7 = 1 + 2 + 4, so the three lowest notification types are all requested at the
  // start, before any login.
  EXPECT_EQ(os::notify::NotificationManager::shared().currentUserNotificationSettings().types, 7u);
}

// An unknown environment does not stop the start. The context exists but has no addresses, and
// services that need none are still initialised, so a caller cannot take a context as proof of
// usable endpoints.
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

// An empty key is treated like no key: it is not even stored, so appKey() stays absent instead of
// becoming an empty string, and neither the context nor the push wrapper is touched.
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
  // Two fields are wrong at once. The checks do not stop at the first failure, so the later one,
  // for cpUserId, supplies the message. No request may go out in either case.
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
  // Calls the service directly, because the login() helper returns a finished outcome and so runs
  // the loop itself. Both handlers set the same flag, so an early answer of either kind is caught.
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
  // Status 203 is a business error that counts as a login. The host gets success with a null
  // profile, and the context gets no user id until the device has been verified.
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
  // Style 1 is the verification screen and style 0 the binding screen. The page type records which
  // entry was asked for: 0 for taking orders here, 1 for delivery in the next test.
  EXPECT_EQ(screen->verifyStyle(), 1);
  EXPECT_EQ(screen->pushPageType(), 0);
}

TEST_F(ModuleTest, EmptyServerMobileAsksForBindingAndReportsNoProfile) {
  startModule();
  Value remote = serverProfile();
  // One empty field changes the outcome: the login succeeds but withholds the profile, and the
  // entry service gives the binding screen in place of the requested one.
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
  // The HUD's host view must sit in a shown window for its words to appear at once. The icon is
  // checked before and after the first HUD, since that first use is what fills it in.
  auto window = os::ui::driver::show(std::make_shared<os::ui::ViewController>());
  auto host = std::make_shared<os::ui::View>(os::ui::Rect(0, 0, 320, 480));
  window->addSubview(host);  // on screen: words show at once
  qz_postSuccess(*host, "抢单成功");  // the first HUD runs the configuration
  ASSERT_NE(qz_HUDIconforType(QZHUDIconType::success), nullptr);
  EXPECT_EQ(qz_HUDIconforType(QZHUDIconType::success)->name(), "qz_common_hud_success");
  auto icon = std::dynamic_pointer_cast<os::ui::ImageView>(qz_getExistHUD(*host)->customView());
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->image(), qz_HUDIconforType(QZHUDIconType::success));
}

TEST_F(ModuleTest, ChangedProfileIsSentThenServerValuesTaken) {
  startModule();
  // Three differences that are resolved in two ways. The city of the host profile wins and is sent
  // to the server, while the mobile number and the account are taken from the server. For example,
  // 杭州 stays although the server says 宁波, but 13900000000 replaces the stored number.
  Value remote = serverProfile();
  remote["city"] = "宁波";
  remote["mobile"] = "13900000000";
  remote["mirelle_account"] = "new@pay";
  gateway_.succeed(moduletest::kLoginAPI, loginReply(remote));
  gateway_.succeed(moduletest::kUpdateAPI);
  auto profile = hostProfile();
  // An absent company type becomes 0 in the caller's profile, and that 0 is what the update
  // request carries.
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
  // A differing city is enough to make the login send an update, which is the request that then
  // fails.
  remote["city"] = "宁波";
  gateway_.succeed(moduletest::kLoginAPI, loginReply(remote));
  gateway_.failBusiness(moduletest::kUpdateAPI, "500", "更新失败");
  auto r = login(hostProfile());
  ASSERT_TRUE(r.error);
  EXPECT_EQ(message(r.error), "更新失败");
  // The login request itself had succeeded, so a session and a user id had been received. Both
  // must be taken back when the update fails, or later requests would go out signed in while the
  // host was told of a failure.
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
  // The outcome is not looked at; the empty mobile already makes this a login that asks for
  // binding. What counts is the stored id and whether the flag can be found under it.
  login(hostProfile());
  // The flags are filed under the login id. Were it overwritten by the server's absent value, the
  // binding flag could no longer be looked up and the courier would skip the binding.
  EXPECT_EQ(QZCAuthService::sharedInstance().userInfo()->loginId, "SF|007");
  EXPECT_TRUE(QZCSecurityService::sharedIntance().ifNeedBindMobile());
}

TEST_F(ModuleTest, ChangedLoginIdClearsTheFlagsOfBothIds) {
  startModule();
  // One flag is planted under each id, as if both had been used on this phone. The server renames
  // SF|007 to SF|new during the login, and a complete login must leave neither id with a demand.
  QZCSecurityService::setIdentifier(std::string("SF|007"), QZCLoginNeedToBeVerifyMobileKey);
  QZCSecurityService::setIdentifier(std::string("SF|new"), QZCLoginNeedToBeBindMobileKey);
  Value remote = serverProfile();
  remote["login_id"] = "SF|new";
  gateway_.succeed(moduletest::kLoginAPI, loginReply(remote));
  ASSERT_TRUE(login(hostProfile()).succeeded);
  EXPECT_EQ(QZCSecurityService::identifier(std::string("SF|007")), std::nullopt);
  EXPECT_EQ(QZCSecurityService::identifier(std::string("SF|new")), std::nullopt);
}

// Without a start or a login there is nothing to clear, yet the completion and one notification
// still arrive, so a host may rely on them without asking for the login state first.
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
  // Listens to everything sent upwards and not just to the marlo service, so data sent on a wrong
  // service would be seen and fail the topic check.
  testsupport::push::Subscriber up(broker_, std::string("push/v1/") + moduletest::kAppKey + "/up/#");
  ASSERT_TRUE(up.waitSubscribed());
  // Counted instead of flagged, so that the wait for exactly 1 also notices a callback that has
  // run twice by then.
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
  // The sender's answer and the delivery to this subscriber are separate events, so the message is
  // awaited on its own. No login is made here, so no position upload competes for the first place.
  ASSERT_TRUE(up.waitForMessages(1));
  EXPECT_EQ(up.messages()[0].payload, "sync-bytes");
  EXPECT_NE(up.messages()[0].topic.find("/up/marlo/"), std::string::npos);
}
