// SMS codes as a server keeps them (five minutes, one send a minute, five wrong codes lock the code),
// their delivery to the phone of the number, the module's security POSTs and the partner password login.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "os/security/Digest.h"
#include "os/simulator/SmsInbox.h"
#include "os/storage/Database.h"
#include "tests/support/SandboxProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tests/support/ThreadWait.h"

using os::Value;
using sandboxtest::Outcome;
using sandboxtest::SandboxTest;

namespace {

constexpr long long kNewAccount = 10003;
constexpr const char* kNewPhone = "13900000003";

class SmsTest : public SandboxTest {
 protected:
  // The account's id with the proof of its sign-in (one per account, as its app login gave it).
  Value account(long long id, Value more = Value::object()) {
    auto& proof = proofs_[id];
    if (proof.empty()) proof = sandbox_->state().issueLoginProof(id);
    more["account_id"] = std::to_string(id);
    more["login_token"] = proof;
    return more;
  }
  std::map<long long, std::string> proofs_;
  std::string lastCode(const std::string& mobile) {
    auto code = sandbox_->state().lastSmsCodeForMobile(mobile);
    return code ? code->code : std::string();
  }
  // Moves every stored code of the mobile (of one procedure, when named) `seconds` into the past.
  void age(const std::string& mobile, int seconds, const std::string& purpose = "") {
    auto db = os::storage::Database::open(dir_ / "sandbox.db");
    ASSERT_TRUE(db);
    auto s = db->prepare("UPDATE sms_codes SET created = created - ? WHERE mobile = ? AND (? = '' OR purpose = ?)");
    ASSERT_TRUE(s && s->bind(1, static_cast<long long>(seconds) * 1000) && s->bind(2, mobile) && s->bind(3, purpose) &&
                s->bind(4, purpose) && s->execute());
  }
  // How many codes went to the mobile (each one SMS on its phone).
  long long codesSent(const std::string& mobile) {
    auto s = sandbox_->state().database().prepare("SELECT COUNT(*) FROM sms_codes WHERE mobile = ?");
    return s && s->bind(1, mobile) && s->step() == os::storage::Statement::Result::Row ? s->int64(0) : -1;
  }
  Outcome verify(const std::string& code) {
    return call("GET", "vendrel.pardo.app.codes.verify",
                account(kNewAccount, {{"codes", code}, {"cp_code", "SBX"}, {"cp_code_standard", "SBX-STD"}}));
  }
  static std::string wrongFor(const std::string& code) { return code == "000000" ? "111111" : "000000"; }
};

TEST_F(SmsTest, OneSendAMinuteAndACodeLivesFiveMinutes) {
  ASSERT_TRUE(call("GET", "vendrel.pardo.app.mobile.send", account(kNewAccount, {{"mobile", kNewPhone}})).ok);
  Outcome again = call("GET", "vendrel.pardo.app.mobile.send", account(kNewAccount, {{"mobile", kNewPhone}}));
  ASSERT_FALSE(again.ok);
  EXPECT_EQ(again.error->code(), 2008);
  age(kNewPhone, 301);
  Outcome expired = verify(lastCode(kNewPhone));
  ASSERT_FALSE(expired.ok);
  EXPECT_EQ(expired.error->code(), 2009);
  // A minute later a new code may be sent, and it works.
  ASSERT_TRUE(call("GET", "vendrel.pardo.app.mobile.send", account(kNewAccount, {{"mobile", kNewPhone}})).ok);
  Outcome ok = verify(lastCode(kNewPhone));
  ASSERT_TRUE(ok.ok) << ok.error->localizedDescription().value_or("");
  EXPECT_EQ(sandbox_->state().courierByAccount(kNewAccount)->mobile, kNewPhone);
}

TEST_F(SmsTest, FiveWrongCodesLockTheCodeEvenForTheRightOne) {
  ASSERT_TRUE(call("GET", "vendrel.pardo.app.mobile.send", account(kNewAccount, {{"mobile", kNewPhone}})).ok);
  std::string right = lastCode(kNewPhone);
  for (int i = 1; i <= 5; ++i) {
    aSecondLater();  // each try is the courier's own, stamped and signed anew
    Outcome out = verify(wrongFor(right));
    ASSERT_FALSE(out.ok);
    EXPECT_EQ(out.error->code(), i < 5 ? 2003 : 2010) << "try " << i;
  }
  Outcome locked = verify(right);
  ASSERT_FALSE(locked.ok);
  EXPECT_EQ(locked.error->code(), 2010);
  EXPECT_EQ(sandbox_->state().courierByAccount(kNewAccount)->mobile, "");
}

// The SMS reaches the phone of the number through the broker (read with mosquitto_sub), and the
// command line prints it as well.
TEST_F(SmsTest, TheSmsIsDeliveredToThePhoneOfTheNumber) {
  int port = sandbox_->info()["mqtt"]["port"].get<int>();
  // A persistent subscriber: subscribed first (-E ends once the broker acknowledged it), it receives
  // what was queued for it when it comes back.
  std::string error;
  auto phone = sandbox_->phoneLogin(kNewAccount, &error);
  ASSERT_TRUE(phone) << error;
  std::string sub = "mosquitto_sub -h 127.0.0.1 -p " + std::to_string(port) + " -u " + phone->username + " -P " +
                    phone->password + " -c -i sms-phone -q 1 -t 'sandbox/sms/" + kNewPhone + "'";
  int status = -1;
  testsupport::run(sub + " -E 2>&1", &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(call("GET", "vendrel.pardo.app.mobile.send", account(kNewAccount, {{"mobile", kNewPhone}})).ok);
  std::string line = testsupport::run(sub + " -C 1 -W 10 2>&1", &status);
  ASSERT_EQ(status, 0) << line;
  Value sms = os::parseJSON(line);
  EXPECT_EQ(sms["mobile"], kNewPhone);
  EXPECT_EQ(sms["text"], sandbox::smsText(lastCode(kNewPhone)));
}

// Each simulated phone holds a broker login of its own, which reads the texts of its account's numbers
// only, as a network delivers a text to its number alone. Courier 10001 (his login id is public) asks
// for the device-change code of 10006 from a phone of his own: the code goes to 10006's phone, and
// 10001's phone login, asking for every SMS topic, 10006's topic and everything, reads none of it
// (a real MQTT client on the sandbox's broker); his guess at the code moves nothing.
TEST_F(SmsTest, AnotherCouriersPhoneLoginReadsNoneOfHisTexts) {
  const int port = sandbox_->broker().port();
  std::string error;
  auto mine = sandbox_->phoneLogin(sandbox::kValidAccountId, &error);
  ASSERT_TRUE(mine) << error;
  auto his = sandbox_->phoneLogin(10006, &error);
  ASSERT_TRUE(his) << error;
  EXPECT_NE(mine->username, his->username);
  EXPECT_EQ(sandbox_->phoneLogin(10006, &error)->password, his->password);  // the same login when asked again

  // 10006's phone listens (the simulator's inbox); 10001's phone login subscribes, persistently, to all
  // it can name.
  std::vector<std::string> texts;
  os::simulator::SmsInbox phone("127.0.0.1", port, "13800000006", [&](const std::string& text) { texts.push_back(text); },
                                std::make_pair(his->username, his->password));
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return phone.isListening(); }, testsupport::kThreadWaitSeconds));
  std::string sub = "mosquitto_sub -h 127.0.0.1 -p " + std::to_string(port) + " -u " + mine->username + " -P " +
                    mine->password + " -c -i his-phone -q 1 -t 'sandbox/sms/+' -t 'sandbox/sms/13800000006' -t '#'";
  int status = -1;
  std::string subscribed = testsupport::run(sub + " -E 2>&1", &status);
  ASSERT_EQ(status, 0) << subscribed;

  Value send = {{"login_id", "SBX|SBX1006"}, {"device_id", "HIS-OWN-PHONE"}};
  Outcome sent = call("POST", "vendrel.member.wireless.courier.senddevicechangedcheckcode", send);
  ASSERT_TRUE(sent.ok) << sent.error->description();
  std::string code = lastCode("13800000006");
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return !texts.empty(); }, testsupport::kThreadWaitSeconds)) << "10006's phone got no text";
  EXPECT_EQ(os::simulator::SmsInbox::codeIn(texts.back()), code);
  // Then a text to 10001's own number: the first his phone login reads is his own.
  ASSERT_TRUE(call("POST", "vendrel.member.wireless.courier.senddevicechangedcheckcode",
                   {{"login_id", "SBX|SBX1001"}, {"device_id", "ANOTHER-PHONE"}})
                  .ok);
  std::string line = testsupport::run(sub + " -C 1 -W 10 2>&1", &status);
  ASSERT_EQ(status, 0) << line;
  EXPECT_EQ(os::parseJSON(line)["mobile"], "13800000001") << "10001's phone read " << line;
  EXPECT_EQ(line.find(code), std::string::npos);
  EXPECT_EQ(texts.size(), 1u) << "10006's phone got 10001's text";

  // Without the code 10001 cannot pass the check: 10006's device stays his.
  Value check = {{"security_code", sent.data["security_code"]}, {"check_code", wrongFor(code)}, {"login_id", "SBX|SBX1006"}};
  EXPECT_EQ(call("POST", "vendrel.member.wireless.courier.checkdevicechangedcode", check).error->code(), 2003);
  EXPECT_NE(sandbox_->state().courierByAccount(10006)->deviceId, "HIS-OWN-PHONE");
}

// A phone's login reads the number its account binds later: before the binding, the code to the new
// number reaches no phone of the account; after it, the account's phone gets that number's texts.
TEST_F(SmsTest, APhoneReadsTheNumberItsAccountBindsLater) {
  const std::string later = "13700000033";
  std::string error;
  auto login = sandbox_->phoneLogin(kNewAccount, &error);
  ASSERT_TRUE(login) << error;
  std::vector<std::string> texts;
  os::simulator::SmsInbox phone("127.0.0.1", sandbox_->broker().port(), kNewPhone,
                                [&](const std::string& text) { texts.push_back(text); },
                                std::make_pair(login->username, login->password));
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return phone.isListening(); }, testsupport::kThreadWaitSeconds));

  ASSERT_TRUE(call("GET", "vendrel.pardo.app.mobile.send", account(kNewAccount, {{"mobile", later}})).ok);
  const std::string first = lastCode(later);  // (read from the service's records: no phone of his got it)
  ASSERT_TRUE(verify(first).ok);
  ASSERT_EQ(sandbox_->state().courierByAccount(kNewAccount)->mobile, later);
  age(later, 61);
  aSecondLater();
  ASSERT_TRUE(call("GET", "vendrel.pardo.app.mobile.send", account(kNewAccount, {{"mobile", later}})).ok);
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return !texts.empty(); }, testsupport::kThreadWaitSeconds)) << "the bound number's text missed his phone";
  EXPECT_EQ(os::simulator::SmsInbox::codeIn(texts.front()), lastCode(later));
  EXPECT_NE(lastCode(later), first);
  EXPECT_EQ(texts.size(), 1u) << "the code sent before the binding reached his phone";
}

TEST_F(SmsTest, AChangedDeviceIsHeldUntilItsCodePasses) {
  Value profile = sandboxtest::fixtureProfile();
  profile["cp_user_id"] = "SBX1006";
  profile["device_id"] = "THIS-PHONE";
  Value login = sandboxtest::loginRequest(tokenOf(10006), profile);
  Outcome refused = call("POST", "vendrel.member.wireless.courier.registerlogin", login);
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.error->code(), 203);
  // No session: the order APIs refuse this device.
  Outcome list = call("GET", "vendrel.pobble.graborder.getavailabletasklist", {{"user_id", "10006"}, {"session_code", "x"}});
  ASSERT_FALSE(list.ok);
  EXPECT_EQ(list.error->code(), 27);

  Value send = {{"login_id", "SBX|SBX1006"}, {"device_id", "THIS-PHONE"}};
  EXPECT_EQ(call("GET", "vendrel.member.wireless.courier.senddevicechangedcheckcode", send).error->code(), 1001);
  Outcome sent = call("POST", "vendrel.member.wireless.courier.senddevicechangedcheckcode", send);
  ASSERT_TRUE(sent.ok);
  EXPECT_EQ(sent.data["mobile"], "138****0006");
  std::string security = sent.data["security_code"].get<std::string>();
  std::string code = lastCode("13800000006");
  Value check = {{"security_code", security}, {"check_code", wrongFor(code)}, {"login_id", "SBX|SBX1006"}};
  EXPECT_EQ(call("POST", "vendrel.member.wireless.courier.checkdevicechangedcode", check).error->code(), 2003);
  check["login_id"] = "SBX|SBX1001";  // another courier's login cannot use this send
  check["check_code"] = code;
  EXPECT_EQ(call("POST", "vendrel.member.wireless.courier.checkdevicechangedcode", check).error->code(), 2013);
  check["login_id"] = "SBX|SBX1006";
  ASSERT_TRUE(call("POST", "vendrel.member.wireless.courier.checkdevicechangedcode", check).ok);
  aSecondLater();  // the app's login after the check is a new request
  EXPECT_TRUE(call("POST", "vendrel.member.wireless.courier.registerlogin", login).ok);
}

TEST_F(SmsTest, ASignedInCourierWithoutAMobileBindsOneBySecurityCode) {
  auto courier = sandbox_->state().courierByAccount(sandbox::kValidAccountId);
  courier->mobile = "";
  sandbox_->state().saveCourier(*courier);
  Outcome login = call("POST", "vendrel.member.wireless.courier.registerlogin", sandboxtest::loginRequest(validToken()));
  ASSERT_TRUE(login.ok);
  Value session = {{"session_code", login.data["session"]["session_id"]}, {"user_id", "10001"}};
  Value send = session;
  send["mobile"] = "13700000001";
  send["is_change_mobile"] = "false";
  Outcome sent = call("POST", "vendrel.member.wireless.courier.sendbindingmobilecode", send);
  ASSERT_TRUE(sent.ok);
  Value check = session;
  check["security_code"] = sent.data["security_code"];
  check["check_code"] = lastCode("13700000001");
  EXPECT_FALSE(call("GET", "vendrel.member.wireless.courier.checkbindingmobilecode", check).ok);
  ASSERT_TRUE(call("POST", "vendrel.member.wireless.courier.checkbindingmobilecode", check).ok);
  EXPECT_EQ(sandbox_->state().courierByAccount(sandbox::kValidAccountId)->mobile, "13700000001");
  // Used once.
  EXPECT_EQ(call("POST", "vendrel.member.wireless.courier.checkbindingmobilecode", check).error->code(), 2003);
}

// The partner password goes as the hex MD5 of its hex MD5, in a POST body; the sandbox keeps only a
// salted PBKDF2 of that.
TEST_F(SmsTest, ThePartnerPasswordSignsInOnlyByPost) {
  std::string sent = os::security::md5Hex(os::security::md5Hex("halvardo-1007"));
  Value params = {{"login_account", "hl1007"}, {"password", sent}, {"cp_code", "D_HLKD"}, {"os_type", "1"}};
  Outcome ok = call("POST", "vendrel.pardo.app.password.login", params);
  ASSERT_TRUE(ok.ok);
  EXPECT_EQ(ok.data["account_id"], "10007");
  EXPECT_EQ(ok.data["status"], 10);
  aSecondLater();  // each try below is a request of its own, not a replay of the one before
  EXPECT_EQ(call("GET", "vendrel.pardo.app.password.login", params).error->code(), 1001);
  aSecondLater();
  params["password"] = os::security::md5Hex(os::security::md5Hex("wrong"));
  EXPECT_EQ(call("POST", "vendrel.pardo.app.password.login", params).error->code(), 2012);
  aSecondLater();
  params["login_account"] = "nobody";
  EXPECT_EQ(call("POST", "vendrel.pardo.app.password.login", params).error->code(), 2012);
  auto stored = sandbox_->state().passwordAccount("hl1007");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->hash.size(), 64u);
  EXPECT_EQ(stored->hash.find(sent), std::string::npos);
}

// A captured sign-in sent again is refused before it acts: it would hand its sender a new sign-in
// proof and end the courier's own. The app's own second sign-in, stamped anew, goes through.
TEST_F(SmsTest, AReplayedPartnerSignInIsRefusedAndLeavesTheCouriersProof) {
  aSecondLater();  // the stamp stands still between the two sends
  Value params = {{"login_account", "hl1007"},
                  {"password", os::security::md5Hex(os::security::md5Hex("halvardo-1007"))},
                  {"cp_code", "D_HLKD"},
                  {"os_type", "1"}};
  Outcome first = call("POST", "vendrel.pardo.app.password.login", params);
  ASSERT_TRUE(first.ok);
  std::string proof = first.data["login_token"].get<std::string>();
  Outcome replay = call("POST", "vendrel.pardo.app.password.login", params);
  ASSERT_FALSE(replay.ok);
  EXPECT_EQ(replay.error->code(), 31);
  auto lines = logLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("vendrel.pardo.app.password.login refused 31 Repeated request") != std::string::npos;
  }));
  EXPECT_EQ(sandbox_->state().loginProofAccount(proof), 10007);
  aSecondLater();
  Outcome again = call("POST", "vendrel.pardo.app.password.login", params);
  ASSERT_TRUE(again.ok);
  EXPECT_NE(again.data["login_token"].get<std::string>(), proof);
}

// Wrong partner passwords lock the login account as wrong SMS codes lock a code: the fifth and every
// later try, the right password included, get the server's message; an account the sandbox does not
// know locks alike. A success before the fifth starts the count again. The lock ends after its time
// ("password.lock.lifetime") or by `courier-sandbox unlock-password`.
TEST_F(SmsTest, FiveWrongPartnerPasswordsLockTheLoginUntilTheLockEndsOrIsLifted) {
  auto hashed = [](const std::string& password) { return os::security::md5Hex(os::security::md5Hex(password)); };
  auto login = [&](const std::string& account, const std::string& password) {
    aSecondLater();  // each try is the app's own, stamped anew: the same signed request again is a replay
    return call("POST", "vendrel.pardo.app.password.login",
                {{"login_account", account}, {"password", hashed(password)}, {"cp_code", "D_HLKD"}, {"os_type", "1"}});
  };
  auto codeOf = [](const Outcome& out) { return out.ok ? 0 : out.error->code(); };
  const std::string locked = "密码错误次数过多，账号已锁定，请30分钟后再试";
  // Four wrong, then the right one: signed in, and the count starts again.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(codeOf(login("hl1007", "guess-" + std::to_string(i))), 2012) << i;
  ASSERT_TRUE(login("hl1007", "halvardo-1007").ok);
  for (int i = 1; i <= 7; ++i) {
    Outcome out = login("hl1007", "guess-" + std::to_string(i));
    ASSERT_FALSE(out.ok) << i;
    EXPECT_EQ(out.error->code(), i < 5 ? 2012 : 2023) << "try " << i;
    if (i >= 5) {
      EXPECT_EQ(out.error->localizedDescription(), locked) << i;
    }
  }
  Outcome right = login("hl1007", "halvardo-1007");
  ASSERT_FALSE(right.ok);
  EXPECT_EQ(right.error->code(), 2023);
  // An unknown account answers as a known one does.
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(codeOf(login("nobody", "guess")), i < 5 ? 2012 : 2023) << i;

  // The lock's time passes: the right password signs in.
  auto db = os::storage::Database::open(dir_ / "sandbox.db");
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("UPDATE password_tries SET locked_at = locked_at - 1800 * 1000 WHERE login_account = 'hl1007'"));
  Outcome after = login("hl1007", "halvardo-1007");
  ASSERT_TRUE(after.ok) << after.error->localizedDescription().value_or("");
  EXPECT_EQ(after.data["account_id"], "10007");

  // Locked again; the sandbox's command lifts it at once. A shorter lock time shows in the message.
  sandbox_->state().setSetting("password.lock.lifetime", "90");
  for (int i = 1; i <= 5; ++i) login("hl1007", "guess");
  Outcome again = login("hl1007", "halvardo-1007");
  ASSERT_FALSE(again.ok);
  EXPECT_EQ(again.error->localizedDescription(), "密码错误次数过多，账号已锁定，请2分钟后再试");
  int status = -1;
  std::string out = testsupport::run(testsupport::sandboxProgram().string() + " unlock-password --account hl1007 --state " +
                                         dir_.string() + " 2>&1",
                                     &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, "hl1007\tunlocked\n");
  EXPECT_TRUE(login("hl1007", "halvardo-1007").ok);
}

// The number's one-a-minute allowance is per sender: neither a stranger's changed-device send (open,
// by login id) nor another account's send to the number uses up what its owner may ask for in his
// signed-in procedures; each sender still gets one a minute.
TEST_F(SmsTest, NobodyElsesSendUsesUpTheOwnersAllowance) {
  const std::string owner = "13800000001";
  // A stranger who knows the owner's login id asks for changed-device codes from a device of his own.
  Value stranger = {{"login_id", "SBX|SBX1001"}, {"device_id", "STRANGER-PHONE"}};
  ASSERT_TRUE(call("POST", "vendrel.member.wireless.courier.senddevicechangedcheckcode", stranger).ok);
  // Another account asks for a binding code to the owner's number (a take-over, which the owner's
  // code must confirm).
  ASSERT_TRUE(call("GET", "vendrel.pardo.app.mobile.send", account(kNewAccount, {{"mobile", owner}})).ok);

  // The owner's own sends go out: his unbinding code in the module, and his changed device's check.
  Outcome login = call("POST", "vendrel.member.wireless.courier.registerlogin", sandboxtest::loginRequest(validToken()));
  ASSERT_TRUE(login.ok);
  Value session = {{"session_code", login.data["session"]["session_id"]}, {"user_id", "10001"}};
  Outcome unbinding = call("POST", "vendrel.member.wireless.courier.sendunbindingmobilecode", session);
  ASSERT_TRUE(unbinding.ok) << unbinding.error->localizedDescription().value_or("");
  // Changed-device codes are the number's, whatever device asks: his new phone waits out the
  // stranger's minute.
  Value ownDeviceSend = {{"login_id", "SBX|SBX1001"}, {"device_id", "OWNERS-NEW-PHONE"}};
  EXPECT_EQ(call("POST", "vendrel.member.wireless.courier.senddevicechangedcheckcode", ownDeviceSend).error->code(), 2008);
  age(owner, 61, "member.device");
  Outcome ownDevice = call("POST", "vendrel.member.wireless.courier.senddevicechangedcheckcode", ownDeviceSend);
  ASSERT_TRUE(ownDevice.ok) << ownDevice.error->localizedDescription().value_or("");
  // His changed device's code is his: it passes its check.
  std::string code = lastCode(owner);
  Value check = {{"security_code", ownDevice.data["security_code"]}, {"check_code", code}, {"login_id", "SBX|SBX1001"}};
  ASSERT_TRUE(call("POST", "vendrel.member.wireless.courier.checkdevicechangedcode", check).ok);

  // Each sender is held to one a minute.
  aSecondLater();
  EXPECT_EQ(call("POST", "vendrel.member.wireless.courier.senddevicechangedcheckcode", stranger).error->code(), 2008);
  EXPECT_EQ(call("GET", "vendrel.pardo.app.mobile.send", account(kNewAccount, {{"mobile", owner}})).error->code(), 2008);
  EXPECT_EQ(call("POST", "vendrel.member.wireless.courier.sendunbindingmobilecode", session).error->code(), 2008);
}

// Anyone who knows a login id may ask for changed-device codes and make up the device id: the number
// gets one such code a minute whatever the device, and at most "sms.device-changed.hourly" an hour
// from all devices together. The courier's own signed-in sends keep their allowance.
TEST_F(SmsTest, MadeUpDeviceIdsDoNotMultiplyTheChangedDeviceCodes) {
  const std::string owner = "13800000001";
  auto send = [&](const std::string& device) {
    return call("POST", "vendrel.member.wireless.courier.senddevicechangedcheckcode",
                {{"login_id", "SBX|SBX1001"}, {"device_id", device}});
  };
  int answered = 0;
  for (int i = 0; i < 10; ++i) {
    Outcome out = send("MADE-UP-" + std::to_string(i));
    if (out.ok) {
      ++answered;
      continue;
    }
    EXPECT_EQ(out.error->code(), 2008) << i;
    EXPECT_EQ(out.error->localizedDescription(), "验证码发送过于频繁，请1分钟后再试") << i;
  }
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(codesSent(owner), 1);

  // A minute apart each, three an hour at most from all devices together.
  sandbox_->state().setSetting("sms.device-changed.hourly", "3");
  for (int minute = 1; minute <= 4; ++minute) {
    age(owner, 61);
    Outcome out = send("LATER-" + std::to_string(minute));
    if (minute < 3) {
      EXPECT_TRUE(out.ok) << minute;
      continue;
    }
    ASSERT_FALSE(out.ok) << minute;
    EXPECT_EQ(out.error->code(), 2008) << minute;
    EXPECT_EQ(out.error->localizedDescription(), "验证码发送过于频繁，请稍后再试") << minute;
  }
  EXPECT_EQ(codesSent(owner), 3);

  // The courier's own unbinding send is not held by them.
  Outcome login = call("POST", "vendrel.member.wireless.courier.registerlogin", sandboxtest::loginRequest(validToken()));
  ASSERT_TRUE(login.ok);
  Outcome unbinding = call("POST", "vendrel.member.wireless.courier.sendunbindingmobilecode",
                           {{"session_code", login.data["session"]["session_id"]}, {"user_id", "10001"}});
  ASSERT_TRUE(unbinding.ok) << unbinding.error->localizedDescription().value_or("");
  EXPECT_EQ(codesSent(owner), 4);

  // An hour on, the allowance is back.
  age(owner, 3600);
  EXPECT_TRUE(send("NEXT-HOUR").ok);
}

// Any signed-in account may ask for a binding code to any number (a take-over is confirmed by the
// number's own code), in the shell or in the module: the number gets one binding code a minute whoever
// asks, and at most "sms.binding.hourly" an hour from all accounts and both procedures together.
TEST_F(SmsTest, BindingCodesAreCountedOnTheNumberWhateverAccountAsks) {
  const std::string target = kNewPhone;  // the new courier's phone, his number not bound yet
  const long long senders[] = {10004, 10005, 10007, 10008, 10009, 10010};
  auto send = [&](long long sender) {
    return call("GET", "vendrel.pardo.app.mobile.send", account(sender, {{"mobile", target}}));
  };
  int answered = 0;
  for (long long sender : senders) {
    Outcome out = send(sender);
    if (out.ok) {
      ++answered;
      continue;
    }
    EXPECT_EQ(out.error->code(), 2008) << sender;
    EXPECT_EQ(out.error->localizedDescription(), "验证码发送过于频繁，请1分钟后再试") << sender;
  }
  EXPECT_EQ(answered, 1);
  // The module's binding send (a signed-in courier without a mobile) counts with the shell's.
  auto courier = sandbox_->state().courierByAccount(sandbox::kValidAccountId);
  courier->mobile = "";
  ASSERT_TRUE(sandbox_->state().saveCourier(*courier));
  Outcome login = call("POST", "vendrel.member.wireless.courier.registerlogin", sandboxtest::loginRequest(validToken()));
  ASSERT_TRUE(login.ok) << login.error->localizedDescription().value_or("");
  Value moduleSend = {{"session_code", login.data["session"]["session_id"]}, {"user_id", "10001"}, {"mobile", target}};
  Outcome module = call("POST", "vendrel.member.wireless.courier.sendbindingmobilecode", moduleSend);
  ASSERT_FALSE(module.ok);
  EXPECT_EQ(module.error->code(), 2008);
  EXPECT_EQ(codesSent(target), 1);

  // A minute apart each, five an hour at most (the default) from every account together.
  for (int minute = 1; minute <= 6; ++minute) {
    age(target, 61);
    Outcome out = minute == 2 ? call("POST", "vendrel.member.wireless.courier.sendbindingmobilecode", moduleSend)
                              : send(senders[minute % 6]);
    if (minute < 5) {
      EXPECT_TRUE(out.ok) << minute << ": " << out.error->localizedDescription().value_or("");
      continue;
    }
    ASSERT_FALSE(out.ok) << minute;
    EXPECT_EQ(out.error->code(), 2008) << minute;
    EXPECT_EQ(out.error->localizedDescription(), "验证码发送过于频繁，请稍后再试") << minute;
  }
  EXPECT_EQ(codesSent(target), 5);

  // An hour on, the allowance is back; the setting sets how many an hour.
  age(target, 3600);
  sandbox_->state().setSetting("sms.binding.hourly", "2");
  EXPECT_TRUE(send(10004).ok);
  age(target, 61);
  EXPECT_TRUE(send(10005).ok);
  age(target, 61);
  Outcome capped = send(10007);
  ASSERT_FALSE(capped.ok);
  EXPECT_EQ(capped.error->localizedDescription(), "验证码发送过于频繁，请稍后再试");
  EXPECT_EQ(codesSent(target), 7);
}

// A stranger's binding send to a courier's number holds the courier's own for the minute, as anyone's
// changed-device send holds his new phone's: he asks again after it, and his code is his.
TEST_F(SmsTest, TheNumbersOwnerBindsAfterWaitingOutAStrangersMinute) {
  ASSERT_TRUE(call("GET", "vendrel.pardo.app.mobile.send", account(10004, {{"mobile", kNewPhone}})).ok);
  Outcome own = call("GET", "vendrel.pardo.app.mobile.send", account(kNewAccount, {{"mobile", kNewPhone}}));
  ASSERT_FALSE(own.ok);
  EXPECT_EQ(own.error->code(), 2008);
  EXPECT_EQ(own.error->localizedDescription(), "验证码发送过于频繁，请1分钟后再试");
  age(kNewPhone, 61);
  ASSERT_TRUE(call("GET", "vendrel.pardo.app.mobile.send", account(kNewAccount, {{"mobile", kNewPhone}})).ok);
  Outcome bound = verify(lastCode(kNewPhone));
  ASSERT_TRUE(bound.ok) << bound.error->localizedDescription().value_or("");
  EXPECT_EQ(sandbox_->state().courierByAccount(kNewAccount)->mobile, kNewPhone);
}

TEST_F(SmsTest, TheVerificationStatusFollowsTheAccount) {
  Outcome review = call("GET", "vendrel.pardo.app.verificationstatus.query", account(10004));
  ASSERT_TRUE(review.ok);
  EXPECT_EQ(review.data["status"], 5);
  EXPECT_FALSE(review.data["remark"].get<std::string>().empty());
  Outcome verified = call("GET", "vendrel.pardo.app.verificationstatus.query", account(sandbox::kValidAccountId));
  ASSERT_TRUE(verified.ok);
  Value lines = os::parseJSON(verified.data["remark"].get<std::string>());
  ASSERT_TRUE(lines.is_array());
  EXPECT_EQ(lines[0]["value"], "张三");
}

}  // namespace
