/*
 * Brings up a gateway and, where needsBroker() asks for it, a push broker, then points the shell
 * at them before a test body runs. SetUp goes from the clock and a platform reset to the servers,
 * then to a settings directory and environment variables that carry the addresses and the shared
 * secret. launch() relies on all of that being in place. TearDown resets the client side first and
 * stops the servers last. loginReply() and courierProfile() supply login data that fit together.
 */
#include "tests/src/shell/ShellFixture.h"

#include <cstdlib>

#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Auth/QZCSecurityService.h"
#include "QZCUser/ConfigCenter/QZXConfigCenterAdapter.h"
#include "QZCUser/Hotpatch/QZXHotpatchService.h"
#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Manager/QZCUserInfo.h"
#include "QZCUser/TARN/QZCTarnManager.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "location/LyrinUp.h"
#include "os/analytics/Analytics.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/UserDefaults.h"
#include "os/location/Location.h"
#include "os/pay/PaymentService.h"
#include "os/push/PushClient.h"
#include "os/push/PushConfiguration.h"
#include "os/ui/AlertView.h"
#include "os/ui/Application.h"
#include "os/ui/Testing.h"
#include "shell/Business/Auth/DWKAuthService.h"
#include "shell/DWKEntry/DWKAppDelegate.h"
#include "shell/Utils/Config/DWKEnvironmentConfig.h"
#include "tests/support/TestSupport.h"
#include "tests/support/gateway/TestGateway.h"
#include "tests/support/push/MosquittoBroker.h"
#include "tests/support/net/WorkWait.h"

namespace shelltest {

void ShellTest::SetUp() {
  clock_ = os::useManualClock(os::Date(1765600000.0));
  resetPlatform();
  // The same kSecret goes into signing-secrets.json below. If the two differed, the gateway's
  // signature check would reject the shell's requests.
  gateway_.setAppSecret(std::string(kSecret));
  ASSERT_TRUE(gateway_.start());
  if (needsBroker()) {
    ASSERT_TRUE(broker_.start());
  }
  settingsDir_ = testsupport::freshDir("settings");
  std::string host = gateway_.baseURL().substr(std::string("https://").size());
  host = host.substr(0, host.find('/'));
  testsupport::writeEndpointSettings(settingsDir_, host, "push.test");
  // The request-signing component holds the same secret for every app key of the shell.
  os::Value apps = os::Value::object();
  for (const char* key : {kDWKOnlineAppKey, kDWKPreReleaseAppKey, kDWKDailyAppKey}) apps[key] = {{"secret", kSecret}};
  auto secrets = settingsDir_ / "signing-secrets.json";
  testsupport::writeFile(secrets, os::jsonText({{"apps", apps}}));
  testsupport::setEnv("COURIER_SETTINGS_DIR", settingsDir_);
  testsupport::setEnv("COURIER_SIGNING_SECRETS_FILE", secrets);
  if (needsBroker()) testsupport::setEnv("COURIER_PUSH_BROKER", broker_.endpoint());
  os::push::Timing timing;
  timing.operationTimeout = 5;
  timing.connectTimeout = 5;
  os::push::setTiming(timing);
}

// The UI, TARN, push and run loop state is dropped while the servers still run, so no client is
// left holding a connection to a peer that has gone.
void ShellTest::TearDown() {
  os::ui::driver::reset();
  os::ui::AlertView::dismissAll();
  QZCTarnManager::sharedInstance()->resetForTesting();
  os::push::resetForTesting();
  os::RunLoop::main().reset();
  if (needsBroker()) broker_.stop();
  gateway_.stop();
}

void ShellTest::resetPlatform() {
  os::ui::driver::reset();
  os::ui::AlertView::dismissAll();
  QZCAuthService::sharedInstance().resetForTesting();
  QZCConfigManager::sharedInstance().reset();
  QZXConfigCenterAdapter::shareInstance().reset();
  QZXHotpatchService::shareInstance().reset();
  QZCTrellisContext::setContext(nullptr);
  LyrinUp::reset();
  os::location::sim::reset();
  os::pay::sim::reset();
  DWKAuthService::resetForTesting();
  // Files written by an earlier test would otherwise be found at the next launch. A directory that
  // does not exist yet is skipped.
  for (auto dir : {os::AppHome::documentsDirectory(), os::AppHome::libraryDirectory() / "Keychain",
                   os::AppHome::preferencesDirectory()}) {
    if (os::AppHome::fileExists(dir)) os::AppHome::removeItem(dir);
  }
  os::UserDefaults::resetStandardUserDefaults();
  // The chosen environment is kept in its own defaults object, so its key is removed separately
  // from the standard defaults.
  DWKEnvironmentConfig::environmentUserDefaults().removeObjectForKey(kAppEnvironmentKey);
}

bool ShellTest::waitFor(const std::function<bool()>& pred, double seconds) {
  return testsupport::waitForWork(pred, seconds);
}

// The environment is set before the delegate exists, so startup code already sees it. When the
// launch leaves a TRELLIS context, the method waits until TARN has left its starting state,
// whether it succeeded or failed. A timeout is recorded with EXPECT, because ASSERT cannot be used
// in a function that returns a value.
std::shared_ptr<DWKAppDelegate> ShellTest::launch(long long environment) {
  DWKEnvironmentConfig::setCurrentEnvironment(environment);
  auto delegate = std::make_shared<DWKAppDelegate>();
  os::ui::Application::sharedApplication().launch(delegate);
  if (QZCTrellisContext::currentContext()) {
    EXPECT_TRUE(waitFor([] {
      return QZCTarnManager::sharedInstance()->initializationStatus() != QZCTarnInitializationStatusStarting;
    }));
  }
  return delegate;
}

// Missing fields become empty strings, except qz_user_id, which falls back to "10001". login_id is
// built from the two cp fields and not read from profile.loginId: "SBX" and "SBX1001" give
// "SBX|SBX1001".
os::Value ShellTest::loginReply(const QZCUserInfo& profile) {
  os::Value user = {{"cp_code", profile.cpCode.value_or("")},
                    {"cp_user_id", profile.cpUserId.value_or("")},
                    {"name", profile.name.value_or("")},
                    {"mobile", profile.mobile.value_or("")},
                    {"qz_user_id", profile.qzUserId.value_or("10001")},
                    {"login_id", profile.cpCode.value_or("") + "|" + profile.cpUserId.value_or("")}};
  return {{"session", {{"session_id", "S-1"}, {"refresh_token", "r"}}}, {"user_info", user}};
}

std::shared_ptr<QZCUserInfo> ShellTest::courierProfile() {
  auto u = std::make_shared<QZCUserInfo>();
  u->cpCode = "SBX";
  u->cpUserId = "SBX1001";
  u->name = "张三";
  u->mobile = "13800000001";
  u->qzUserId = "10001";
  u->loginId = "SBX|SBX1001";
  u->opened = true;
  return u;
}

long long ShellTest::nowMs() { return static_cast<long long>(os::Date::now().timeIntervalSince1970() * 1000); }

}  // namespace shelltest
