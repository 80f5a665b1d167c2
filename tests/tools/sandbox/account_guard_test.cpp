// The sandbox guards couriers' accounts as a real service does: every request about an account needs
// the proof that account's own sign-in was given (or, for the module's session, its access token), acts
// only from the states the service allows, and a refused request stores and changes nothing. Tried as
// a hostile client tries it: correctly signed requests naming another courier's ids.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/tools/sandbox/SandboxFixture.h"
#include "tools/sandbox/Account.h"

using os::Value;
using sandboxtest::Outcome;
using sandboxtest::SignInTest;

namespace {

using sandboxtest::kSdkLogin;
constexpr const char* kRegister = "vendrel.pardo.app.register";
constexpr const char* kIdentify = "vendrel.pardo.postman.verify";
constexpr const char* kMobileSend = "vendrel.pardo.app.mobile.send";
constexpr const char* kCodesVerify = "vendrel.pardo.app.codes.verify";
constexpr const char* kKick = "vendrel.pardo.app.mobile.kick";
constexpr const char* kStatus = "vendrel.pardo.app.verificationstatus.query";
using sandboxtest::kModuleLogin;
constexpr const char* kStrangerUser = "2088999900000021";
constexpr const char* kStrangerPhone = "13700000021";

class AccountGuardTest : public SignInTest {
 protected:
  // One number a query answers (-1 when it fails).
  long long count(os::storage::SQL sql) {
    auto lock = sandbox_->state().lock();
    auto s = sandbox_->state().database().prepare(sql);
    return s && s->step() == os::storage::Statement::Result::Row ? s->int64(0) : -1;
  }
  // What a refused request must leave as it was: the account's record and how many tokens, sessions,
  // SMS codes and sign-in proofs exist.
  std::string footprint(long long accountId) {
    auto c = sandbox_->state().courierByAccount(accountId);
    if (!c) return "no account";
    Value v = {{"status", c->status},   {"mobile", c->mobile},     {"cp", c->cpCode},       {"device", c->deviceId},
               {"user", c->qzUserId},   {"name", c->name},         {"real", c->realName},   {"company", c->company},
               {"postman", c->postmanId}, {"tokens", count("SELECT COUNT(*) FROM tokens")},
               {"sessions", count("SELECT COUNT(*) FROM sessions")}, {"sms", count("SELECT COUNT(*) FROM sms_codes")},
               {"proofs", count("SELECT COUNT(*) FROM login_proofs")}};
    return os::jsonText(v);
  }
  void expectRefused(const Outcome& out, int code, const std::string& label) {
    ASSERT_TRUE(out.done) << label;
    ASSERT_FALSE(out.ok) << label << ": " << os::jsonText(out.data);
    EXPECT_EQ(out.error->code(), code) << label << ": " << out.error->localizedDescription().value_or("");
    EXPECT_TRUE(out.data.is_null()) << label;
  }
  // The app's clock on a manual clock at the real time, so a retry can be stamped (and signed) anew as
  // the app's own retry is, a moment later.
  void useClockAtTheRealTime() {
    clock_ = os::useManualClock(
        os::Date(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count()));
  }
  void aMomentLater() { clock_->set(os::Date(clock_->now().timeIntervalSince1970() + 2)); }
  std::shared_ptr<os::ManualClock> clock_;

  static Value as(long long accountId, const std::string& proof, Value more = Value::object()) {
    more["account_id"] = std::to_string(accountId);
    if (!proof.empty()) more["login_token"] = proof;
    return more;
  }
};

}  // namespace

// "vendrel.pardo.sdk.login" hands out a courier's record and a fresh token: only to the request that
// carries the proof his own app login was given, never for an account id alone.
TEST_F(AccountGuardTest, TheSessionRecordGoesOnlyToTheAccountWhoseAppLoginProvesIt) {
  SignedIn stranger = signIn(kStrangerUser);
  std::string old = sandbox_->state().issueLoginProof(sandbox::kValidAccountId);
  {
    auto lock = sandbox_->state().lock();
    auto expire = sandbox_->state().database().prepare("UPDATE login_proofs SET expires = 1 WHERE proof = ?");
    ASSERT_TRUE(expire && expire->bind(1, old) && expire->execute());
  }
  const std::string before = footprint(sandbox::kValidAccountId);
  struct Case {
    std::string label, proof;
    int code;
  } cases[] = {{"no proof", "", 2020},
               {"a made-up proof", std::string(48, 'a'), 2020},
               {"an expired proof of the account", old, 2020},
               {"another account's proof", stranger.proof, 1003}};
  for (const auto& c : cases) {
    expectRefused(call("GET", kSdkLogin, as(sandbox::kValidAccountId, c.proof)), c.code, c.label);
  }
  EXPECT_EQ(footprint(sandbox::kValidAccountId), before);

  SignedIn courier = signIn("2088000000000001");
  Outcome own = call("GET", kSdkLogin, accountParams(courier));
  ASSERT_TRUE(own.ok);
  EXPECT_EQ(own.data["cp_user_id"], "SBX1001");
  EXPECT_FALSE(own.data.contains("identity_card"));
  EXPECT_FALSE(own.data.contains("device_id"));
}

// Naming a courier's company, company user id and bound device opens no session: the module's login
// needs the access token his registration or session login issued to him, unexpired.
TEST_F(AccountGuardTest, TheModuleLoginNeedsTheCouriersOwnToken) {
  constexpr long long kChangedDevice = 10006;
  auto courier = sandbox_->state().courierByAccount(kChangedDevice);
  ASSERT_TRUE(courier && !courier->deviceId.empty());
  Value profile = sandboxtest::fixtureProfile();
  profile["cp_user_id"] = courier->cpUserId;
  profile["device_id"] = courier->deviceId;  // his bound device, as a stranger could learn it
  std::string expired = sandbox_->state().issueToken(kChangedDevice, -1000).token;
  const std::string before = footprint(kChangedDevice);
  struct Case {
    std::string label, token;
  } cases[] = {{"no token", ""}, {"another courier's token", validToken()}, {"his expired token", expired},
               {"a made-up token", std::string(48, 'b')}};
  for (const auto& c : cases) expectRefused(call("POST", kModuleLogin, sandboxtest::loginRequest(c.token, profile)), 2022, c.label);
  EXPECT_EQ(footprint(kChangedDevice), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE qz_user_id = '10006'"), 0);

  Outcome own = call("POST", kModuleLogin, sandboxtest::loginRequest(tokenOf(kChangedDevice), profile));
  ASSERT_TRUE(own.ok);
  EXPECT_EQ(own.data["user_info"]["qz_user_id"], "10006");
}

// Registration and automatic identification act for the signed-in account only, and only from the
// states the service allows: neither skips a review nor undoes a registration.
TEST_F(AccountGuardTest, RegistrationAndIdentificationActOnlyForTheSignedInAccountFromAllowedStates) {
  SignedIn stranger = signIn(kStrangerUser);
  SignedIn review = signIn("2088000000000004");  // 10004, under review
  SignedIn registered = signIn("2088000000000001");
  ASSERT_EQ(review.accountId, 10004);
  const std::string reviewBefore = footprint(review.accountId);
  expectRefused(call("GET", kRegister, as(review.accountId, stranger.proof, {{"cp_code", "SBX"}})), 1003, "stranger registers");
  expectRefused(call("GET", kIdentify, as(review.accountId, stranger.proof)), 1003, "stranger identifies");
  expectRefused(call("GET", kRegister, accountParams(review, {{"cp_code", "SBX"}})), 2021, "registered under review");
  expectRefused(call("GET", kIdentify, accountParams(review)), 2021, "identified under review");
  EXPECT_EQ(footprint(review.accountId), reviewBefore);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tokens WHERE account_id = 10004"), 0);

  // A new courier with a bound mobile is identified first: registering before that is refused.
  auto fresh = sandbox_->state().courierByAccount(stranger.accountId);
  fresh->mobile = kStrangerPhone;
  fresh->cpCode = "SBX";
  ASSERT_TRUE(sandbox_->state().saveCourier(*fresh));
  const std::string freshBefore = footprint(stranger.accountId);
  expectRefused(call("GET", kRegister, accountParams(stranger, {{"cp_code", "SBX"}})), 2021, "registered unidentified");
  EXPECT_EQ(footprint(stranger.accountId), freshBefore);
  ASSERT_TRUE(call("GET", kIdentify, accountParams(stranger)).ok);
  EXPECT_EQ(sandbox_->state().courierByAccount(stranger.accountId)->status, 7);
  aSecondLater();  // his registration now is a new request, not a replay of the refused one
  ASSERT_TRUE(call("GET", kRegister, accountParams(stranger, {{"cp_code", "SBX"}})).ok);
  EXPECT_EQ(sandbox_->state().courierByAccount(stranger.accountId)->status, 10);

  // A registered courier is not identified again.
  const std::string registeredBefore = footprint(registered.accountId);
  expectRefused(call("GET", kIdentify, accountParams(registered)), 2021, "identified when registered");
  EXPECT_EQ(footprint(registered.accountId), registeredBefore);
}

// Mobile binding acts for the signed-in account only: a stranger moves no courier's work mobile to
// his own number, and no SMS is even sent for it.
TEST_F(AccountGuardTest, MobileBindingActsOnlyForTheSignedInAccount) {
  SignedIn stranger = signIn(kStrangerUser);
  const std::string before = footprint(sandbox::kValidAccountId);
  Value binding = {{"mobile", kStrangerPhone}, {"codes", "123456"}, {"cp_code", "SBX"}, {"cp_code_standard", "SBX-STD"}};
  for (const char* api : {kMobileSend, kCodesVerify, kKick}) {
    expectRefused(call("GET", api, as(sandbox::kValidAccountId, stranger.proof, binding)), 1003, api);
    expectRefused(call("GET", api, as(sandbox::kValidAccountId, "", binding)), 2020, api);
  }
  EXPECT_FALSE(sandbox_->state().lastSmsCodeForMobile(kStrangerPhone));
  EXPECT_EQ(footprint(sandbox::kValidAccountId), before);
  // His own account he binds as before.
  ASSERT_TRUE(call("GET", kMobileSend, accountParams(stranger, {{"mobile", kStrangerPhone}})).ok);
  EXPECT_TRUE(sandbox_->state().lastSmsCodeForMobile(kStrangerPhone));
}

// Where an account's verification stands (name, masked mobile, company, status) is told to that
// account only.
TEST_F(AccountGuardTest, StatusAndIdentityAreToldOnlyToTheAccountItself) {
  SignedIn stranger = signIn(kStrangerUser);
  for (const char* api : {kStatus, kIdentify}) {
    Outcome out = call("GET", api, as(sandbox::kValidAccountId, stranger.proof));
    expectRefused(out, 1003, api);
    EXPECT_EQ(out.error->localizedDescription().value_or("").find("张三"), std::string::npos);
  }
  SignedIn courier = signIn("2088000000000001");
  Outcome own = call("GET", kStatus, accountParams(courier));
  ASSERT_TRUE(own.ok);
  EXPECT_EQ(own.data["courier_name"], "张三");
}

// The answer to a passed binding check can be lost: the same account sending the same code again (same
// company, within the code's lifetime) gets the success it was, and nothing changes a second time.
TEST_F(AccountGuardTest, ARetriedBindingCheckIsAnsweredAsTheSuccessItWas) {
  useClockAtTheRealTime();
  SignedIn courier = signIn(kStrangerUser);
  SignedIn other = signIn("2088999900000022");
  ASSERT_TRUE(call("GET", kMobileSend, accountParams(courier, {{"mobile", kStrangerPhone}})).ok);
  auto code = sandbox_->state().lastSmsCode(courier.accountId);
  ASSERT_TRUE(code);
  Value check = {{"codes", code->code}, {"cp_code", "SBX"}, {"cp_code_standard", "SBX-STD"}};
  Outcome first = call("GET", kCodesVerify, accountParams(courier, check));
  ASSERT_TRUE(first.ok);
  const std::string after = footprint(courier.accountId);
  aMomentLater();
  Outcome again = call("GET", kCodesVerify, accountParams(courier, check));
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.data, first.data);
  EXPECT_EQ(footprint(courier.accountId), after);
  EXPECT_EQ(sandbox_->state().courierByAccount(courier.accountId)->mobile, kStrangerPhone);

  // Not the same request: another company, another account, or the code past its lifetime.
  Value otherCompany = check;
  otherCompany["cp_code"] = "LQX";
  expectRefused(call("GET", kCodesVerify, accountParams(courier, otherCompany)), 2003, "another company");
  expectRefused(call("GET", kCodesVerify, accountParams(other, check)), 2003, "another account");
  ASSERT_TRUE(sandbox_->state().database().exec("UPDATE sms_codes SET created = created - 301000"));
  aMomentLater();  // a retry stamped anew (the same request again would be a replay)
  expectRefused(call("GET", kCodesVerify, accountParams(courier, check)), 2003, "past its lifetime");
  EXPECT_EQ(footprint(courier.accountId), after);
}

// A retried check of a mobile that another account holds asks the take-over question again, and still
// takes nothing over.
TEST_F(AccountGuardTest, ARetriedCheckOfAMobileHeldElsewhereAsksTheSameQuestion) {
  useClockAtTheRealTime();
  SignedIn courier = signIn(kStrangerUser);
  ASSERT_TRUE(call("GET", kMobileSend, accountParams(courier, {{"mobile", "13800000001"}})).ok);
  auto code = sandbox_->state().lastSmsCode(courier.accountId);
  ASSERT_TRUE(code);
  Value check = {{"codes", code->code}, {"cp_code", "SBX"}, {"cp_code_standard", "SBX-STD"}};
  Outcome first = call("GET", kCodesVerify, accountParams(courier, check));
  aMomentLater();
  Outcome again = call("GET", kCodesVerify, accountParams(courier, check));
  ASSERT_TRUE(first.ok && again.ok);
  EXPECT_FALSE(os::stringValue(again.data["msg"]).empty());
  EXPECT_EQ(again.data, first.data);
  EXPECT_EQ(sandbox_->state().courierByAccount(sandbox::kValidAccountId)->mobile, "13800000001");
  EXPECT_EQ(sandbox_->state().courierByAccount(courier.accountId)->mobile, "");
}

// The whole chain a stranger with an account id and a login id used to walk, from asking for the
// courier's record to withdrawing his money, is refused at its first step, and at each later one.
TEST_F(AccountGuardTest, AStrangersChainToAnotherCouriersMoneyStopsAtItsFirstStep) {
  auto victim = sandbox_->state().courierByAccount(sandbox::kValidAccountId);
  ASSERT_TRUE(victim);
  const auto balance = sandbox::walletSummary(sandbox_->state(), *victim, sandbox::nowMillis()).balance;
  ASSERT_GT(balance, 0);
  SignedIn stranger = signIn(kStrangerUser);

  // 1. The courier's record, his device id and a token: refused.
  expectRefused(call("GET", kSdkLogin, as(sandbox::kValidAccountId, stranger.proof)), 1003, "record");
  // 2. His work mobile moved to the stranger's number: refused, no SMS sent.
  expectRefused(call("GET", kMobileSend, as(sandbox::kValidAccountId, stranger.proof, {{"mobile", kStrangerPhone}})), 1003,
                "mobile");
  // 3. A module session from a made-up device: no token, no session (not even the device check).
  Value profile = sandboxtest::fixtureProfile();
  profile["device_id"] = "STRANGERS-PHONE";
  expectRefused(call("POST", kModuleLogin, sandboxtest::loginRequest("", profile)), 2022, "session");
  // 4. The changed-device code goes to the courier's own phone, never to the stranger's.
  Outcome sent = call("POST", "vendrel.member.wireless.courier.senddevicechangedcheckcode",
                      {{"login_id", "SBX|SBX1001"}, {"device_id", "STRANGERS-PHONE"}});
  if (sent.ok) {
    EXPECT_EQ(sent.data["mobile"], "138****0001");
  }
  // 5. A withdrawal without his session.
  expectRefused(call("POST", "vendrel.pobble.accout.cashwithtype",
                     {{"user_id", "10001"}, {"session_code", std::string(32, '0')}, {"money", "100.00"}, {"payee_type", "1"}}),
                27, "withdrawal");

  EXPECT_FALSE(sandbox_->state().lastSmsCodeForMobile(kStrangerPhone));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE qz_user_id = '10001'"), 0);
  victim = sandbox_->state().courierByAccount(sandbox::kValidAccountId);
  EXPECT_EQ(sandbox::walletSummary(sandbox_->state(), *victim, sandbox::nowMillis()).balance, balance);
  EXPECT_EQ(victim->mobile, "13800000001");
  EXPECT_NE(victim->deviceId, "STRANGERS-PHONE");
  // Only the SMS of step 4 went out, to his own number.
  auto sms = sandbox_->state().lastSmsCodeForMobile("13800000001");
  EXPECT_TRUE(!sms || sms->purpose == "member.device");
}

// Profile fields have the lengths the service keeps: a longer one refuses the whole update.
TEST_F(AccountGuardTest, ProfileFieldsHaveTheLengthsTheServiceKeeps) {
  Outcome login = call("POST", kModuleLogin, sandboxtest::loginRequest(validToken()));
  ASSERT_TRUE(login.ok);
  context()->setUserId("10001");
  context()->setSessionId(os::stringValue(login.data["session"]["session_id"]));
  auto update = [&](const char* key, const std::string& value) {
    Value info = {{"cp_code", "SBX"}, {"cp_user_id", "SBX1001"}, {"user_agent", "UA-kept"}};
    info[key] = value;
    return call("POST", "vendrel.member.wireless.courier.updateuserinfo", {{"user_info", os::jsonText(info)}});
  };
  auto kept = *sandbox_->state().courierByAccount(sandbox::kValidAccountId);
  struct Case {
    const char* key;
    std::size_t maxChars;
  } cases[] = {{"name", 20}, {"company", 50}, {"employee_no", 32}, {"duty", 20}, {"work_station", 50}, {"city", 20},
               {"avatar_url", 512}, {"user_agent", 512}};
  for (const auto& c : cases) {
    std::string tooLong;
    for (std::size_t i = 0; i <= c.maxChars; ++i) tooLong += "张";
    expectRefused(update(c.key, tooLong), 1001, c.key);
  }
  expectRefused(update("name", std::string(6000, 'x')), 1001, "6000 characters");
  auto now = *sandbox_->state().courierByAccount(sandbox::kValidAccountId);
  EXPECT_EQ(now.name, kept.name);
  EXPECT_EQ(now.userAgent, kept.userAgent);
  EXPECT_EQ(now.company, kept.company);

  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "李";
  ASSERT_TRUE(update("name", twenty).ok);
  EXPECT_EQ(sandbox_->state().courierByAccount(sandbox::kValidAccountId)->name, twenty);
}
