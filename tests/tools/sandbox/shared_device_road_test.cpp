// Two couriers name one device id: a phone they share, or a courier who names another's device id when
// he moves his own login to "that" phone with the SMS code sent to his own mobile. Each holds his own
// broker login, binding, sign-in proofs and topics: the second one's claim, and the log-out record he
// writes on the device, end nothing of the first one's, who goes on getting his order pushes on the
// road.
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"
#include "tests/support/push/MosquittoBroker.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tools/sandbox/OrderLife.h"
#include "tools/sandbox/Orders.h"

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
// login; whether the broker took it.
bool publishRecord(int port, const SessionClient::Login& login, const std::string& payload) {
  std::vector<std::string> argv = {"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(port), "-u", login->first,
                                   "-P", login->second, "-i", "60718295:DEV-1", "-q", "1", "-r", "-t", kDeviceRecord};
  if (payload.empty()) {
    argv.push_back("-n");
  } else {
    argv.insert(argv.end(), {"-m", payload});
  }
  ChildProcess pub(argv);
  return pub.waitForExit(10) == 0;
}

class SharedDeviceRoadTest : public SandboxTest {
 protected:
  bool bound(const std::string& userId) {
    auto lock = sandbox_->state().lock();
    auto s = sandbox_->state().database().prepare(
        "SELECT 1 FROM push_bindings WHERE app = '60718295' AND device = 'DEV-1' AND user_id = ?");
    return s && s->bind(1, userId) && s->step() == os::storage::Statement::Result::Row;
  }
  bool logged(const std::string& text) const {
    for (const auto& line : logLines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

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
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return bound("10001"); }, 20));
  SessionClient phone("127.0.0.1", port, "60718295:DEV-1", owner);
  ASSERT_TRUE(phone.connect());
  ASSERT_TRUE(phone.subscribe("push/v1/60718295/down/user/10001/pardo/+"));

  // 10006 names DEV-1: held for the device check, passed with the code his own mobile got.
  Value profile = sandboxtest::fixtureProfile();
  profile["cp_user_id"] = "SBX1006";
  const std::string token = tokenOf(10006);
  aSecondLater();
  Outcome held = call("POST", kRegisterLogin, sandboxtest::loginRequest(token, profile));
  ASSERT_FALSE(held.ok);
  ASSERT_EQ(held.error->code(), 203);
  Outcome sent = call("POST", "vendrel.member.wireless.courier.senddevicechangedcheckcode",
                      {{"login_id", "SBX|SBX1006"}, {"device_id", "DEV-1"}});
  ASSERT_TRUE(sent.ok) << sent.error->description();
  auto code = sandbox_->state().lastSmsCodeForMobile("13800000006");
  ASSERT_TRUE(code);
  EXPECT_FALSE(sandbox_->state().lastSmsCodeForMobile("13800000001"));  // nothing went to 10001's phone
  ASSERT_TRUE(call("POST", "vendrel.member.wireless.courier.checkdevicechangedcode",
                   {{"security_code", sent.data["security_code"]}, {"check_code", code->code}, {"login_id", "SBX|SBX1006"}})
                  .ok);
  aSecondLater();
  Outcome second = call("POST", kRegisterLogin, sandboxtest::loginRequest(token, profile));
  ASSERT_TRUE(second.ok) << second.error->description();
  const SessionClient::Login claimer = pushLoginOf(second);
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
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return logged("push.login 60718295-DEV-1-10006 revoked"); }, 20));
  EXPECT_FALSE(logged("push.login 60718295-DEV-1-10001"));
  EXPECT_EQ(sandbox_->state().loginProofAccount(proof), std::optional<std::int64_t>(sandbox::kValidAccountId));
  EXPECT_TRUE(bound("10001"));
  bool held10001 = false;
  for (const auto& grant : sandbox_->state().deviceGrants()) held10001 = held10001 || grant.userId == "10001";
  EXPECT_TRUE(held10001);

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
  auto first = sandbox_->issueDeviceLogin("60718295", "DEV-1", "10001");
  ASSERT_TRUE(first);
  const SessionClient::Login a = std::make_pair(first->username, first->password);
  ASSERT_TRUE(publishRecord(port, a, os::jsonText({{"deviceId", "DEV-1"}, {"userId", "10001"}})));
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return bound("10001"); }, 20));
  auto second = sandbox_->issueDeviceLogin("60718295", "DEV-1", "10002");
  ASSERT_TRUE(second);
  const SessionClient::Login b = std::make_pair(second->username, second->password);
  ASSERT_TRUE(publishRecord(port, b, os::jsonText({{"deviceId", "DEV-1"}, {"userId", "10002"}})));
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return bound("10002"); }, 20));
  EXPECT_TRUE(bound("10001"));

  // 10002 signs out: his binding and login end; 10001's stay.
  ASSERT_TRUE(publishRecord(port, b, ""));
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return !bound("10002"); }, 20));
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return logged("push.login 60718295-DEV-1-10002 revoked"); }, 20));
  EXPECT_TRUE(bound("10001"));
  SessionClient back("127.0.0.1", port, "60718295:DEV-1", a);
  EXPECT_TRUE(back.connect().has_value());
  SessionClient gone("127.0.0.1", port, "60718295:DEV-1", b);
  EXPECT_EQ(gone.connect(), std::nullopt);
}

}  // namespace
