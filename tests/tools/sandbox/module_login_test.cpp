#include <gtest/gtest.h>

#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Push/QZCPushService.h"
#include "QZCUser/TARN/QZCTarnManager.h"
#include "os/foundation/Device.h"
#include "os/push/PushClient.h"
#include "os/push/PushConfiguration.h"
#include "os/security/RequestSigner.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tests/support/net/WorkWait.h"
#include "tests/support/ThreadWait.h"

using os::Value;

namespace {

class LoginOrderObserver : public os::Object, public QZCMessageHandler {
 public:
  void onReceiveMessage(const Value& message, long long type) override { received.push_back({message, type}); }
  std::vector<std::pair<Value, long long>> received;
};

// The whole module against the sandbox, set up as `courier-sandbox app-settings` sets the app up: the
// settings folder, the push broker and the signing component's secrets file.
class ModuleAgainstSandboxTest : public sandboxtest::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    QZCTrellisContext::setContext(nullptr);
    settings_ = pointTheAppAtTheSandbox();
  }

  void TearDown() override {
    QZCAuthService::sharedInstance().resetForTesting();
    QZCTarnManager::sharedInstance()->resetForTesting();
    os::push::resetForTesting();
    os::RunLoop::main().reset();
    testsupport::unsetEnv("COURIER_SETTINGS_DIR");
    testsupport::unsetEnv("COURIER_PUSH_BROKER");
    SandboxTest::TearDown();
  }

  bool brokerLogHas(const std::string& text) const {
    return testsupport::readFile(dir_ / "mosquitto" / "mosquitto.log").find(text) != std::string::npos;
  }

  std::filesystem::path settings_;
};

// The profile the shell stores after the session login of the valid fixture courier.
std::shared_ptr<QZCUserInfo> storedProfile() {
  auto u = sandboxtest::fixtureCourier();
  u->company = "沙盒速递";
  u->companyType = 1;
  u->employeeNo = "E1001";
  u->duty = "快递员";
  u->workStation = "西湖网点";
  u->city = "杭州市";
  u->avatarUrl = "";
  return u;
}

}  // namespace

TEST_F(ModuleAgainstSandboxTest, TheFixtureCourierLogsInWithTheShellSignAndHearsANewOrder) {
  QZCConfigManager::sharedInstance().setEnvironment(0);
  QZCAuthService::sharedInstance().startWithAppKey(std::string(sandboxtest::kAppKey), std::nullopt);
  // As the host shell does after the start: its own signer, over the signing component.
  auto component = os::security::RequestSigner::fromFile(dir_ / "signing-secrets.json");
  ASSERT_TRUE(component);
  QZCTrellisContext::currentContext()->setSignatureManager(std::make_shared<sandboxtest::ComponentSigner>(component));

  bool done = false, succeeded = false;
  std::shared_ptr<QZCUserInfo> reported;
  QZCAuthService::sharedInstance().setAccessToken(validToken());
  QZCAuthService::sharedInstance().loginWithUserInfo(
      storedProfile(),
      [&](std::shared_ptr<QZCUserInfo> p) {
        done = succeeded = true;
        reported = p;
      },
      [&](const os::ErrorRef&) { done = true; });
  ASSERT_TRUE(testsupport::waitForWork([&] { return done; }));
  ASSERT_TRUE(succeeded);
  ASSERT_TRUE(reported);
  EXPECT_EQ(reported->qzUserId, "10001");
  EXPECT_EQ(reported->mirelleAccount, "courier1@pay.example");
  EXPECT_EQ(QZCTrellisContext::currentContext()->userId(), "10001");

  // The first login sends the profile (the server had no user agent yet).
  auto lines = logLines();
  auto has = [&](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(has("POST vendrel.member.wireless.courier.registerlogin ok"));
  EXPECT_TRUE(has("POST vendrel.member.wireless.courier.updateuserinfo ok"));
  EXPECT_FALSE(sandbox_->state().courierByAccount(sandbox::kValidAccountId)->userAgent.empty());

  // The courier's order topic is bound at the sandbox's broker; a new order reaches a screen.
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return brokerLogHas("down/user/10001/pardo/+"); }, testsupport::kThreadWaitSeconds))
      << testsupport::readFile(dir_ / "mosquitto" / "mosquitto.log");
  auto observer = std::make_shared<LoginOrderObserver>();
  QZCPushService::sharedInstance().addMessageObserver(observer);
  std::string error;
  auto created = sandbox_->createOrder(sandbox::OrderRequest{}, &error);
  ASSERT_TRUE(created) << error;
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return !observer->received.empty(); }, testsupport::kThreadWaitSeconds));
  EXPECT_EQ(observer->received[0].second, 10);
  EXPECT_EQ(observer->received[0].first["task_group_id"], (*created)["group"]["task_group_id"]);
}

// The app sends no request at its log-out: it empties its device's bound-user record over its broker
// login, and that ends the login. The app's link is dropped and its next attempt with the login is
// refused; nothing of the courier reaches the phone any more.
TEST_F(ModuleAgainstSandboxTest, LoggingOutEndsTheDevicesBrokerLogin) {
  QZCConfigManager::sharedInstance().setEnvironment(0);
  QZCAuthService::sharedInstance().startWithAppKey(std::string(sandboxtest::kAppKey), std::nullopt);
  auto component = os::security::RequestSigner::fromFile(dir_ / "signing-secrets.json");
  ASSERT_TRUE(component);
  QZCTrellisContext::currentContext()->setSignatureManager(std::make_shared<sandboxtest::ComponentSigner>(component));
  bool done = false, succeeded = false;
  QZCAuthService::sharedInstance().setAccessToken(validToken());
  QZCAuthService::sharedInstance().loginWithUserInfo(
      storedProfile(), [&](std::shared_ptr<QZCUserInfo>) { done = succeeded = true; }, [&](const os::ErrorRef&) { done = true; });
  ASSERT_TRUE(testsupport::waitForWork([&] { return done; }));
  ASSERT_TRUE(succeeded);
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return brokerLogHas("down/user/10001/pardo/+"); }, testsupport::kThreadWaitSeconds));
  const std::string device = os::identifierForVendor();
  auto held = [&] {
    for (const auto& grant : sandbox_->state().deviceGrants()) {
      if (grant.device == device) return true;
    }
    return false;
  };
  ASSERT_TRUE(held());
  // (An attempt before the login was issued, without one, may have been refused already.)
  auto refusals = [&] {
    std::string log = testsupport::readFile(dir_ / "mosquitto" / "mosquitto.log");
    std::size_t n = 0;
    for (auto at = log.find("not authorised"); at != std::string::npos; at = log.find("not authorised", at + 1)) ++n;
    return n;
  };
  const std::size_t refusedBefore = refusals();

  QZCAuthService::sharedInstance().logoutWithCompletion(nullptr);
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return !held(); }, testsupport::kThreadWaitSeconds)) << "the device's broker login outlived the log-out";
  // The app's link went with it: it comes back with the same login and is refused.
  EXPECT_TRUE(os::RunLoop::main().waitUntil([&] { return refusals() > refusedBefore; }, testsupport::kThreadWaitSeconds))
      << testsupport::readFile(dir_ / "mosquitto" / "mosquitto.log");
}
