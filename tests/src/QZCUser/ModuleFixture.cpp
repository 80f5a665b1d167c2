/*
 * Gives each test a running courier module with its own gateway and push broker, and clears the
 * process-wide state around it. SetUp resets the singletons, starts both peers and then publishes
 * their addresses through a settings directory and environment variables, so this must be finished
 * before startModule is called. login turns the callback-style sign-in into a plain return value
 * by waiting for either callback. The profile builders supply matching host and server data for
 * it.
 */
#include "tests/src/QZCUser/ModuleFixture.h"

#include <cstdlib>

#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Auth/QZCSecurityService.h"
#include "QZCUser/ConfigCenter/QZXConfigCenterAdapter.h"
#include "QZCUser/Hotpatch/QZXHotpatchService.h"
#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Manager/QZCUIEntryService.h"
#include "QZCUser/Manager/QZCUserInfo.h"
#include "QZCUser/Push/QZCPushService.h"
#include "QZCUser/Skein/QZSimpleSkeinImp.h"
#include "QZCUser/TARN/QZCTarnManager.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "location/LyrinUp.h"
#include "os/foundation/Clock.h"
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
#include "ui/QZCHUD.h"
#include "ui/QZCLumoManager.h"
#include "tests/support/net/WorkWait.h"

namespace moduletest {

void ModuleTest::SetUp() {
  resetModule();
  clock_ = os::useManualClock(os::Date(1765600000.0));
  qz_HUDFeedback().reset();
  gateway_.setAppSecret(std::string(kAppSecret));
  // A failed ASSERT leaves SetUp at once; GoogleTest then skips the test body but still runs
  // TearDown, so stopping the peers there must cope with one that did not start.
  ASSERT_TRUE(gateway_.start());
  ASSERT_TRUE(broker_.start());
  settingsDir_ = testsupport::freshDir("settings");
  std::string gatewayHost = gateway_.baseURL().substr(std::string("https://").size());
  gatewayHost = gatewayHost.substr(0, gatewayHost.find('/'));
  testsupport::writeEndpointSettings(settingsDir_, gatewayHost, "push.test");
  testsupport::setEnv("COURIER_SETTINGS_DIR", settingsDir_);
  testsupport::setEnv("COURIER_PUSH_BROKER", broker_.endpoint());
  os::push::Timing timing;
  timing.operationTimeout = 5;
  timing.connectTimeout = 5;
  os::push::setTiming(timing);
}

void ModuleTest::TearDown() {
  // Requests the start sent (the configuration centre's queries among them) end while their gateway
  // still answers, so none of them ends inside the next test.
  os::RunLoop::main().waitUntil([] { return QZCTrellisSessionManager::requestsInFlight() == 0; }, 5);
  // The wait above gives up after five seconds and its result is ignored, so a stuck request
  // delays the teardown without failing the test.
  resetModule();
  os::RunLoop::main().reset();
  broker_.stop();
  gateway_.stop();
}

void ModuleTest::resetModule() {
  QZCTarnManager::sharedInstance()->resetForTesting();
  os::push::resetForTesting();
  QZCAuthService::sharedInstance().resetForTesting();
  QZCConfigManager::sharedInstance().reset();
  // Until a new context is set, serverProfile returns an empty user_agent.
  QZCTrellisContext::setContext(nullptr);
  QZCPushService::sharedInstance().resetForTesting();
  QZSimpleSkeinImp::resetForTesting();
  QZCSecurityService::sharedIntance().clearBindOrVerifyMobileIdentifier();
  QZCUIEntryService::sharedInstance().setNoMobileBoundHandler(nullptr);
  QZXConfigCenterAdapter::shareInstance().reset();
  QZXHotpatchService::shareInstance().reset();
  QZCLumoManager::shareInstance().reset();
  qz_HUDFeedback().reset();
  LyrinUp::reset();
  KSYInterface::reset();
  os::notify::NotificationManager::shared().reset();
  os::web::WebContainer::shared().reset();
  os::ui::Application::sharedApplication().reset();
  // These hooks belong to the process, so one capturing a finished test's objects would otherwise
  // outlive them.
  os::setUncaughtExceptionHandler(nullptr);
  os::setExitHook(nullptr);
  os::resetDevice();
}

void ModuleTest::startModule(long long environment) {
  QZCConfigManager::sharedInstance().setEnvironment(environment);
  QZCAuthService::sharedInstance().startWithAppKey(std::string(kAppKey), std::string(kAppSecret));
  // Any status but Starting ends the wait, so passing here does not prove that the push wrapper
  // started successfully.
  ASSERT_TRUE(waitFor([] {
    return QZCTarnManager::sharedInstance()->initializationStatus() != QZCTarnInitializationStatusStarting;
  }));
}

bool ModuleTest::waitFor(const std::function<bool()>& pred, double seconds) {
  return testsupport::waitForWork(pred, seconds);
}

int ModuleTest::logCount(const std::string& text) const {
  std::string log = broker_.log();
  int n = 0;
  // Moving on by one character counts overlapping matches: "aa" is found twice in "aaa".
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

std::shared_ptr<QZCUserInfo> ModuleTest::hostProfile() {
  auto u = std::make_shared<QZCUserInfo>();
  u->cpCode = "SF";
  u->cpUserId = "007";
  u->name = "张三";
  u->mobile = "13800000000";
  u->company = "顺丰";
  u->companyType = 1;
  u->city = "杭州";
  u->identityCard = "330100199001011234";
  return u;
}

// Repeats the values of hostProfile, so change both together; login_id joins cp_code and
// cp_user_id as "SF|007".
os::Value ModuleTest::serverProfile() {
  auto context = QZCTrellisContext::currentContext();
  return {{"cp_code", "SF"},         {"cp_user_id", "007"},   {"name", "张三"},
          {"mobile", "13800000000"}, {"avatar_url", ""},      {"company", "顺丰"},
          {"company_type", 1},       {"employee_no", ""},     {"duty", ""},
          {"work_station", ""},      {"city", "杭州"},        {"mirelle_account", "pay@x"},
          {"qz_user_id", "Q42"},     {"login_id", "SF|007"},  {"identity_card", "330100199001011234"},
          {"user_agent", context ? context->userAgent() : ""}};
}

os::Value ModuleTest::loginReply(const os::Value& profile) {
  return {{"session", {{"session_id", "S-1"}, {"refresh_token", "r"}}},
          {"signature", {{"app_token", "t"}}},
          {"user_info", profile}};
}

ModuleTest::LoginOutcome ModuleTest::login(const std::shared_ptr<QZCUserInfo>& profile) {
  // Shared with both callbacks, so an answer arriving after the wait has timed out still writes to
  // live memory.
  auto out = std::make_shared<LoginOutcome>();
  QZCAuthService::sharedInstance().loginWithUserInfo(
      profile,
      [out](std::shared_ptr<QZCUserInfo> p) {
        out->done = true;
        out->succeeded = true;
        out->profile = p;
      },
      [out](const os::ErrorRef& e) {
        out->done = true;
        out->error = e;
      });
  // EXPECT rather than ASSERT, which cannot be used in a function returning a value; on a time-out
  // the caller gets done as false.
  EXPECT_TRUE(waitFor([&] { return out->done; }));
  return *out;
}

}  // namespace moduletest
