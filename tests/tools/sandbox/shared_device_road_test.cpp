// Two couriers name one device id: a phone they share, or a courier who names another's device id when
// he moves his own login to "that" phone with the SMS code sent to his own mobile. Each holds his own
// broker login, binding, sign-in proofs and topics: the second one's claim, and the log-out record he
// writes on the device, end nothing of the first one's, who goes on getting his order pushes on the
// road; and the first one's own sign-out still ends all of his, whatever the second one did with the
// device id.
#include <gtest/gtest.h>

#include "QZCProfile/PersonelHomepage/QZPersonelViewController.h"
#include "QZCUser/Manager/QZCUIEntryService.h"
#include "os/foundation/Device.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "tests/tools/sandbox/SignOutRow.h"
#include "tests/support/TestSupport.h"
#include "tests/support/push/MosquittoBroker.h"
#include "tests/support/ui/Screens.h"
#include "tests/tools/sandbox/GrabRoadFixture.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tools/sandbox/OrderLife.h"
#include "tools/sandbox/Orders.h"
#include "tests/support/ThreadWait.h"

using os::Value;
using sandboxtest::Outcome;
using sandboxtest::SandboxTest;
using testsupport::push::ChildProcess;
using testsupport::push::SessionClient;

namespace {

constexpr const char* kRegisterLogin = "vendrel.member.wireless.courier.registerlogin";
constexpr const char* kDeviceRecord = "push/v1/60718295/state/DEV-1/user";

SessionClient::Login pushLoginOf(const Outcome& login) {
  return std::make_pair(login.data["push_login"]["username"].get<std::string>(),
                        login.data["push_login"]["password"].get<std::string>());
}

// Publishes the device's bound-user record (retained, as the app does; empty: its log-out) under a
// login; whether the broker took it. With a forged mark, over MQTT 5 with the user property "login" the
// broker itself writes, naming that login.
bool publishRecord(int port, const SessionClient::Login& login, const std::string& payload,
                   const std::optional<std::string>& forgedMark = std::nullopt) {
  std::vector<std::string> argv = {"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(port), "-u", login->first,
                                   "-P", login->second, "-i", "60718295:DEV-1", "-q", "1", "-r", "-t", kDeviceRecord};
  if (forgedMark) {
    argv.insert(argv.end(), {"-V", "mqttv5", "-D", "publish", "user-property", "login", *forgedMark});
  }
  if (payload.empty()) {
    argv.push_back("-n");
  } else {
    argv.insert(argv.end(), {"-m", payload});
  }
  ChildProcess pub(argv);
  return pub.waitForExit(10) == 0;
}

// The steps of both roads: on the sandbox alone (DEV-1, the fixture profile's device) and with the app
// (its own device id).
template <class Base>
class SharedDeviceSteps : public Base {
 protected:
  bool bound(const std::string& userId, const std::string& device = "DEV-1") {
    auto lock = this->sandbox_->state().lock();
    auto s = this->sandbox_->state().database().prepare(
        "SELECT 1 FROM push_bindings WHERE app = '60718295' AND device = ? AND user_id = ?");
    return s && s->bind(1, device) && s->bind(2, userId) && s->step() == os::storage::Statement::Result::Row;
  }
  bool logged(const std::string& text) const {
    for (const auto& line : this->logLines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  bool holdsLogin(const std::string& userId, const std::string& device = "DEV-1") {
    for (const auto& grant : this->sandbox_->state().deviceGrants()) {
      if (grant.device == device && grant.userId == userId) return true;
    }
    return false;
  }
  bool proofAlive(const std::string& proof, std::int64_t accountId) {
    return this->sandbox_->state().loginProofAccount(proof) == std::optional<std::int64_t>(accountId);
  }
  // The module session the courier holds on the device, as a copy of it taken from the phone would be.
  std::string sessionOf(const std::string& userId, const std::string& device = "DEV-1") {
    auto lock = this->sandbox_->state().lock();
    auto s = this->sandbox_->state().database().prepare(
        "SELECT session_id FROM sessions WHERE qz_user_id = ? AND device_id = ?");
    return s && s->bind(1, userId) && s->bind(2, device) && s->step() == os::storage::Statement::Result::Row ? s->text(0)
                                                                                                           : std::string();
  }
  // Whether the gateway answers a courier API with the session: a call to the home screen's reward tip.
  // The error code when it refuses (27: the session is not a live one).
  std::optional<long long> refusalOf(const std::string& userId, const std::string& session) {
    this->aSecondLater();  // a request of its own
    Outcome tip = this->call("GET", "vendrel.pobble.courier.getrewardtip", {{"user_id", userId}, {"session_code", session}});
    if (tip.ok) return std::nullopt;
    return tip.error->code();
  }
  // `userId` gets a broker login on DEV-1 from the sandbox, and his record over it binds him there. Call
  // it under ASSERT_NO_FATAL_FAILURE: `login` is set to his broker login.
  void bindOnDev1(const std::string& userId, SessionClient::Login& login) {
    auto issued = this->sandbox_->issueDeviceLogin("60718295", "DEV-1", userId);
    ASSERT_TRUE(issued);
    login = std::make_pair(issued->username, issued->password);
    ASSERT_TRUE(publishRecord(this->sandbox_->broker().port(), login,
                              os::jsonText({{"deviceId", "DEV-1"}, {"userId", userId}})));
    ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return bound(userId); }, testsupport::kThreadWaitSeconds));
  }

  // 10006, whose account is bound to another phone, names the device id for his own login: held for the
  // device check, passed with the code his own mobile got (nothing goes to 10001's), and his module login
  // then gets a broker login of its own there, the device's latest. His broker login.
  SessionClient::Login claimDeviceAs10006(const std::string& device = "DEV-1") {
    Value profile = sandboxtest::fixtureProfile();
    profile["cp_user_id"] = "SBX1006";
    profile["device_id"] = device;
    const std::string token = this->tokenOf(10006);
    this->aSecondLater();
    Outcome held = this->call("POST", kRegisterLogin, sandboxtest::loginRequest(token, profile));
    EXPECT_FALSE(held.ok);
    if (held.ok || held.error->code() != 203) return std::nullopt;
    Outcome sent = this->call("POST", "vendrel.member.wireless.courier.senddevicechangedcheckcode",
                              {{"login_id", "SBX|SBX1006"}, {"device_id", device}});
    EXPECT_TRUE(sent.ok) << sent.error->description();
    auto code = this->sandbox_->state().lastSmsCodeForMobile("13800000006");
    EXPECT_TRUE(code);
    EXPECT_FALSE(this->sandbox_->state().lastSmsCodeForMobile("13800000001"));  // nothing went to 10001's phone
    if (!sent.ok || !code) return std::nullopt;
    Outcome checked =
        this->call("POST", "vendrel.member.wireless.courier.checkdevicechangedcode",
                   {{"security_code", sent.data["security_code"]}, {"check_code", code->code}, {"login_id", "SBX|SBX1006"}});
    EXPECT_TRUE(checked.ok);
    this->aSecondLater();
    Outcome second = this->call("POST", kRegisterLogin, sandboxtest::loginRequest(token, profile));
    EXPECT_TRUE(second.ok) << second.error->description();
    if (!checked.ok || !second.ok) return std::nullopt;
    return pushLoginOf(second);
  }
};

class SharedDeviceRoadTest : public SharedDeviceSteps<SandboxTest> {};

// 10001 is signed in on DEV-1 and bound there; 10006, whose account is bound to another phone, names
// DEV-1 for his own login: the code comes to his own mobile, and his module login on DEV-1 gets a broker
// login of its own. The emptied record he then writes on DEV-1 is his own log-out: 10001 keeps his
// login (his phone's link stays up), his binding and his sign-in proof, 10006 never reads 10001's
// pushes, and the cancellation of 10001's order reaches 10001's phone.
TEST_F(SharedDeviceRoadTest, ASecondCourierNamingTheDeviceIdEndsNothingOfTheFirstOnes) {
  const int port = sandbox_->broker().port();
  Outcome first = call("POST", kRegisterLogin, sandboxtest::loginRequest(validToken()));
  ASSERT_TRUE(first.ok) << first.error->description();
  const SessionClient::Login owner = pushLoginOf(first);
  const std::string proof = sandbox_->state().issueLoginProof(sandbox::kValidAccountId);
  // (The record goes on a link of its own, before the phone's: a second link of a login takes its one
  // session over.)
  ASSERT_TRUE(publishRecord(port, owner, os::jsonText({{"deviceId", "DEV-1"}, {"userId", "10001"}})));
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return bound("10001"); }, testsupport::kThreadWaitSeconds));
  SessionClient phone("127.0.0.1", port, "60718295:DEV-1", owner);
  ASSERT_TRUE(phone.connect());
  ASSERT_TRUE(phone.subscribe("push/v1/60718295/down/user/10001/pardo/+"));

  // 10006 names DEV-1 and passes the device check with the code his own mobile got.
  const SessionClient::Login claimer = claimDeviceAs10006();
  ASSERT_TRUE(claimer);
  EXPECT_NE(claimer->first, owner->first);

  // 10006's login reads none of 10001's pushes.
  {
    SessionClient other("127.0.0.1", port, "60718295:DEV-1", claimer);
    ASSERT_TRUE(other.connect());
    ASSERT_TRUE(other.subscribe("push/v1/60718295/down/user/10001/pardo/+"));
    std::string error;
    ASSERT_TRUE(sandbox_->broker().publish("push/v1/60718295/down/user/10001/pardo/probe", "{}", &error)) << error;
    ASSERT_TRUE(phone.waitForMessages(1)) << "10001's phone lost its link when 10006 signed in on his device id";
    EXPECT_FALSE(other.waitForMessages(1, 0.5));
  }

  // 10006 empties DEV-1's record: his own log-out, which ends his own login there and nothing of 10001's.
  ASSERT_TRUE(publishRecord(port, claimer, ""));
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return logged("push.login 60718295-DEV-1-10006 revoked"); }, testsupport::kThreadWaitSeconds));
  EXPECT_FALSE(logged("push.login 60718295-DEV-1-10001"));
  EXPECT_EQ(sandbox_->state().loginProofAccount(proof), std::optional<std::int64_t>(sandbox::kValidAccountId));
  EXPECT_TRUE(bound("10001"));
  EXPECT_TRUE(holdsLogin("10001"));

  // On the road, his order is cancelled: the push reaches his phone.
  auto group = sandbox::createTaskGroup(sandbox_->state(), {});
  const std::string groupId = group["task_group_id"].get<std::string>();
  ASSERT_EQ(sandbox_->state().grabOrder(groupId, "10001"), sandbox::GrabOutcome::Grabbed);
  const std::string orderId = os::stringValue(group["task_list"]["task_dto"][0]["order_id"]);
  std::string error;
  ASSERT_TRUE(sandbox_->changeOrder(orderId, {-1, std::nullopt, std::nullopt}, &error)) << error;
  ASSERT_TRUE(phone.waitForMessages(2)) << "10001 missed the push of his cancelled order";
  EXPECT_EQ(phone.messages().at(1).topic.rfind("push/v1/60718295/down/user/10001/pardo/", 0), 0u);
  EXPECT_NE(phone.messages().at(1).payload.find("\"messageType\":17"), std::string::npos) << phone.messages().at(1).payload;
}

// Two couriers on one shared phone, one after the other: each signs in, binds and signs out with his
// own login. The second one's sign-in leaves the first one's login (he may come back to the phone); a
// log-out record is the current courier's only.
TEST_F(SharedDeviceRoadTest, CouriersTakingTurnsOnOnePhoneEachSignOutOnlyThemselves) {
  const int port = sandbox_->broker().port();
  SessionClient::Login a, b;
  ASSERT_NO_FATAL_FAILURE(bindOnDev1("10001", a));
  ASSERT_NO_FATAL_FAILURE(bindOnDev1("10002", b));
  EXPECT_TRUE(bound("10001"));

  // 10002 signs out: his binding and login end; 10001's stay.
  ASSERT_TRUE(publishRecord(port, b, ""));
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return !bound("10002"); }, testsupport::kThreadWaitSeconds));
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return logged("push.login 60718295-DEV-1-10002 revoked"); }, testsupport::kThreadWaitSeconds));
  EXPECT_TRUE(bound("10001"));
  SessionClient back("127.0.0.1", port, "60718295:DEV-1", a);
  EXPECT_TRUE(back.connect().has_value());
  SessionClient gone("127.0.0.1", port, "60718295:DEV-1", b);
  EXPECT_EQ(gone.connect(), std::nullopt);
}

// A device cannot write the broker's mark itself: 10002's emptied record on the shared phone, sent over
// MQTT 5 with its own user property "login" naming 10001's broker login, is still 10002's log-out. His
// binding and login end; 10001's binding, sign-in proof and login stay.
TEST_F(SharedDeviceRoadTest, AForgedLoginMarkOnASignOutRecordStillCountsAsTheWritersOwn) {
  const int port = sandbox_->broker().port();
  const std::string proof = sandbox_->state().issueLoginProof(sandbox::kValidAccountId);
  SessionClient::Login a, b;
  ASSERT_NO_FATAL_FAILURE(bindOnDev1("10001", a));
  ASSERT_NO_FATAL_FAILURE(bindOnDev1("10002", b));

  ASSERT_TRUE(publishRecord(port, b, "", a->first));
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return logged("push.login 60718295-DEV-1-10002 revoked"); }, testsupport::kThreadWaitSeconds))
      << "10002's record with a forged mark was not taken as his own sign-out";
  EXPECT_FALSE(bound("10002"));
  EXPECT_FALSE(holdsLogin("10002"));
  EXPECT_FALSE(logged("push.login 60718295-DEV-1-10001")) << "the forged mark signed 10001 out";
  EXPECT_TRUE(bound("10001"));
  EXPECT_TRUE(holdsLogin("10001"));
  EXPECT_TRUE(proofAlive(proof, sandbox::kValidAccountId));
  SessionClient back("127.0.0.1", port, "60718295:DEV-1", a);
  EXPECT_TRUE(back.connect().has_value());
  SessionClient gone("127.0.0.1", port, "60718295:DEV-1", b);
  EXPECT_EQ(gone.connect(), std::nullopt);
}

// 10001 is signed in and bound on DEV-1; 10006 claims DEV-1 and binds himself there. 10001 then signs
// out on his phone: his emptied record, over his own login, ends his binding, his sign-in proof and his
// login there, whatever 10006 did with the device id, and nothing of 10006's. 10006's later sign-out
// ends his own.
TEST_F(SharedDeviceRoadTest, TheOwnersSignOutAfterAnotherCouriersClaimEndsHisBindingProofAndLogin) {
  const int port = sandbox_->broker().port();
  const std::string ownerToken = validToken();
  Outcome first = call("POST", kRegisterLogin, sandboxtest::loginRequest(ownerToken));
  ASSERT_TRUE(first.ok) << first.error->description();
  const SessionClient::Login owner = pushLoginOf(first);
  const std::string ownerProof = sandbox_->state().issueLoginProof(sandbox::kValidAccountId);
  ASSERT_TRUE(publishRecord(port, owner, os::jsonText({{"deviceId", "DEV-1"}, {"userId", "10001"}})));
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return bound("10001"); }, testsupport::kThreadWaitSeconds));
  const SessionClient::Login claimer = claimDeviceAs10006();
  ASSERT_TRUE(claimer);
  const std::string claimerProof = sandbox_->state().issueLoginProof(10006);
  ASSERT_TRUE(publishRecord(port, claimer, os::jsonText({{"deviceId", "DEV-1"}, {"userId", "10006"}})));
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return bound("10006"); }, testsupport::kThreadWaitSeconds));

  // The sessions each holds: 10001's on DEV-1 and on a phone of his elsewhere, 10006's on DEV-1.
  const std::string ownerSession = first.data["session"]["session_id"].get<std::string>();
  const std::string ownerElsewhere = sandbox_->state().createSession("10001", "HIS-OTHER-PHONE");
  const std::string claimerSession = sessionOf("10006");
  ASSERT_FALSE(claimerSession.empty());
  ASSERT_EQ(refusalOf("10001", ownerSession), std::nullopt);

  ASSERT_TRUE(publishRecord(port, owner, ""));
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return !bound("10001"); }, testsupport::kThreadWaitSeconds)) << "10001's sign-out reached nobody";
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return logged("push.login 60718295-DEV-1-10001 revoked"); }, testsupport::kThreadWaitSeconds));
  EXPECT_FALSE(proofAlive(ownerProof, sandbox::kValidAccountId));
  // His session on DEV-1 ended with the sign-out: a copy of it is refused. His session elsewhere and
  // 10006's on DEV-1 still answer.
  EXPECT_EQ(refusalOf("10001", ownerSession), std::optional<long long>(27)) << "a copy of the session outlived the sign-out";
  EXPECT_TRUE(logged("sessions of 10001 on DEV-1 ended (its courier signed out)"));
  // So did his access token: a copy of it (a backup of his phone) opens no new session, refused as an
  // expired login is.
  aSecondLater();
  Outcome copied = call("POST", kRegisterLogin, sandboxtest::loginRequest(ownerToken));
  ASSERT_FALSE(copied.ok) << "a copy of the token outlived the sign-out";
  EXPECT_EQ(copied.error->code(), 2022);
  EXPECT_NE(copied.error->description().find("登录已过期，请重新登录"), std::string::npos) << copied.error->description();
  EXPECT_TRUE(logged("tokens of 10001 revoked (its courier signed out)"));
  EXPECT_FALSE(sandbox_->state().tokenValid(sandbox::kValidAccountId, ownerToken));
  EXPECT_EQ(refusalOf("10001", ownerElsewhere), std::nullopt);
  EXPECT_EQ(refusalOf("10006", claimerSession), std::nullopt);
  EXPECT_FALSE(holdsLogin("10001"));
  SessionClient refused("127.0.0.1", port, "60718295:DEV-1", owner);
  EXPECT_EQ(refused.connect(), std::nullopt);
  EXPECT_TRUE(bound("10006"));
  EXPECT_TRUE(holdsLogin("10006"));
  EXPECT_TRUE(proofAlive(claimerProof, 10006));
  EXPECT_FALSE(logged("push.login 60718295-DEV-1-10006"));

  ASSERT_TRUE(publishRecord(port, claimer, ""));
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return logged("push.login 60718295-DEV-1-10006 revoked"); }, testsupport::kThreadWaitSeconds));
  EXPECT_FALSE(bound("10006"));
  EXPECT_FALSE(proofAlive(claimerProof, 10006));
  EXPECT_EQ(refusalOf("10006", claimerSession), std::optional<long long>(27));
  EXPECT_EQ(refusalOf("10001", ownerElsewhere), std::nullopt);
}

// A bound-user record speaks for the courier whose login wrote it: one naming another courier binds
// nobody, and the refusal says whose login it came from, either way round between the device id's
// owner and the courier who claimed it.
TEST_F(SharedDeviceRoadTest, ARecordNamingAnotherCourierIsRefusedAsComingFromTheWritersLogin) {
  const int port = sandbox_->broker().port();
  Outcome first = call("POST", kRegisterLogin, sandboxtest::loginRequest(validToken()));
  ASSERT_TRUE(first.ok) << first.error->description();
  const SessionClient::Login owner = pushLoginOf(first);
  const SessionClient::Login claimer = claimDeviceAs10006();
  ASSERT_TRUE(claimer);

  ASSERT_TRUE(publishRecord(port, claimer, os::jsonText({{"deviceId", "DEV-1"}, {"userId", "10001"}})));
  ASSERT_TRUE(os::RunLoop::main().waitUntil(
      [&] { return logged("push.bind DEV-1 refused (the record names 10001, but 10006's login wrote it)"); }, testsupport::kThreadWaitSeconds));
  ASSERT_TRUE(publishRecord(port, owner, os::jsonText({{"deviceId", "DEV-1"}, {"userId", "10006"}})));
  ASSERT_TRUE(os::RunLoop::main().waitUntil(
      [&] { return logged("push.bind DEV-1 refused (the record names 10006, but 10001's login wrote it)"); }, testsupport::kThreadWaitSeconds));
  EXPECT_FALSE(bound("10001"));
  EXPECT_FALSE(bound("10006"));
  EXPECT_FALSE(logged("did not sign in"));

  // Each one's own record binds him.
  ASSERT_TRUE(publishRecord(port, owner, os::jsonText({{"deviceId", "DEV-1"}, {"userId", "10001"}})));
  ASSERT_TRUE(publishRecord(port, claimer, os::jsonText({{"deviceId", "DEV-1"}, {"userId", "10006"}})));
  EXPECT_TRUE(os::RunLoop::main().waitUntil([&] { return bound("10001") && bound("10006"); }, testsupport::kThreadWaitSeconds));
}

// The same road with the app: 10001 is signed in on this phone (bound over its own broker login) and
// 10006 claims the phone's device id. 10001 taps "退出登录" on his personal centre and confirms: his
// binding, his broker login and his sign-in proof end; 10006's login on the device id stays.
class SharedDeviceAppRoadTest : public SharedDeviceSteps<grabroad::GrabRoadTest> {
 protected:
  void TearDown() override {
    centre_.reset();
    QZCUIEntryService::sharedInstance().setLogoutButtonHidden(hiddenBefore_);
    SharedDeviceSteps<grabroad::GrabRoadTest>::TearDown();
  }
  std::shared_ptr<QZPersonelViewController> centre_;
  bool hiddenBefore_ = QZCUIEntryService::sharedInstance().isLogoutButtonHidden();
};

TEST_F(SharedDeviceAppRoadTest, SigningOutAfterAnotherCouriersClaimEndsTheBindingTheBrokerLoginAndTheProof) {
  const std::string device = os::identifierForVendor();
  ASSERT_TRUE(waitFor([&] { return bound("10001", device); }));
  const std::string proof = sandbox_->state().issueLoginProof(sandbox::kValidAccountId);
  ASSERT_TRUE(claimDeviceAs10006(device));
  ASSERT_TRUE(holdsLogin("10001", device));
  // The app's module session, as whoever held the phone could copy it; and 10006's on the device id.
  const std::string copied = sessionOf("10001", device);
  const std::string claimerSession = sessionOf("10006", device);
  ASSERT_FALSE(copied.empty());
  ASSERT_FALSE(claimerSession.empty());
  ASSERT_EQ(refusalOf("10001", copied), std::nullopt);

  QZCUIEntryService::sharedInstance().setLogoutButtonHidden(false);
  delegate_ = std::make_shared<grabroad::TestAppDelegate>();
  os::ui::Application::sharedApplication().setDelegate(delegate_);
  centre_ = std::make_shared<QZPersonelViewController>();
  navigation_ = std::make_shared<os::ui::NavigationController>(centre_);
  delegate_->window_ = os::ui::driver::show(navigation_);
  ASSERT_TRUE(waitFor([&] { return centre_->viewModel()->successTimes() >= 1; }));
  ASSERT_NO_FATAL_FAILURE(sandboxtest::tapTheSignOutRow(centre_));
  auto alert = os::ui::driver::visibleAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message, std::optional<std::string>("确定要退出?"));
  testsupport::saveScreen(*delegate_->window_, "shared_device_sign_out");
  ASSERT_TRUE(os::ui::driver::pressAlertButton("退出"));

  EXPECT_TRUE(waitFor([&] { return !bound("10001", device); }, 20)) << "the binding outlived the sign-out";
  EXPECT_TRUE(waitFor([&] { return !holdsLogin("10001", device); }, 20)) << "the broker login outlived the sign-out";
  EXPECT_FALSE(proofAlive(proof, sandbox::kValidAccountId)) << "the sign-in proof outlived the sign-out";
  EXPECT_TRUE(holdsLogin("10006", device));
  // The session the app held ended at the service: its copy is refused; 10006's still answers.
  EXPECT_EQ(refusalOf("10001", copied), std::optional<long long>(27)) << "the module session outlived the sign-out";
  EXPECT_EQ(refusalOf("10006", claimerSession), std::nullopt);
}

}  // namespace

namespace {

// A login's last will, put to the broker when it connects and published by the broker itself once the
// link drops, is no record the devices' listener marks: a will on the device's bound-user record,
// whether it carries a forged mark naming another courier's login or no mark at all (which would speak
// for the device's current login), signs nobody out. 10001 keeps his binding, proof and login.
TEST_F(SharedDeviceRoadTest, ALastWillOnTheDevicesRecordSignsNobodyOut) {
  const int port = sandbox_->broker().port();
  for (bool forged : {true, false}) {
    SCOPED_TRACE(forged ? "a will with a forged mark" : "a will with no mark");
    auto other = sandbox_->issueDeviceLogin("60718295", "DEV-1", "10002");
    ASSERT_TRUE(other);
    // Issued last, 10001's login is the device's current one: an unmarked record would speak for him.
    auto first = sandbox_->issueDeviceLogin("60718295", "DEV-1", "10001");
    ASSERT_TRUE(first);
    const SessionClient::Login a = std::make_pair(first->username, first->password);
    const std::string proof = sandbox_->state().issueLoginProof(sandbox::kValidAccountId);
    ASSERT_TRUE(publishRecord(port, a, os::jsonText({{"deviceId", "DEV-1"}, {"userId", "10001"}})));
    ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return bound("10001"); }, testsupport::kThreadWaitSeconds));

    // Line-buffered, so that its debug lines (SUBACK: it is connected) come as they are written.
    std::vector<std::string> argv = {"stdbuf", "-oL", "mosquitto_sub", "-d", "-h", "127.0.0.1", "-p", std::to_string(port), "-u",
                                     other->username, "-P", other->password, "-i", "60718295:DEV-1", "-q", "1",
                                     "-t", "push/v1/60718295/down/device/DEV-1/#", "--will-topic", kDeviceRecord,
                                     "--will-payload", "", "--will-qos", "1", "--will-retain"};
    if (forged) argv.insert(argv.end(), {"-V", "mqttv5", "-D", "will", "user-property", "login", a->first});
    auto unsealedRefusals = [&] {
      size_t n = 0;
      for (const auto& line : logLines()) {
        n += line.find("push.bind DEV-1 refused (the record does not bear the broker's seal)") != std::string::npos;
      }
      return n;
    };
    const size_t refusedBefore = unsealedRefusals();
    ChildProcess willing(argv);
    ASSERT_TRUE(willing.waitForOutput("SUBACK")) << willing.output() << " exit " << willing.waitForExit(0.1);
    willing.kill();  // the link drops without a DISCONNECT: the broker publishes the will

    ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return unsealedRefusals() == refusedBefore + 1; }, testsupport::kThreadWaitSeconds))
        << "the will was not refused";
    EXPECT_TRUE(bound("10001"));
    EXPECT_TRUE(holdsLogin("10001"));
    EXPECT_TRUE(proofAlive(proof, sandbox::kValidAccountId));
    EXPECT_FALSE(logged("push.login 60718295-DEV-1-10001 revoked"));
    SessionClient back("127.0.0.1", port, "60718295:DEV-1", a);
    EXPECT_TRUE(back.connect().has_value());
    if (HasFailure()) return;
  }
}

}  // namespace
