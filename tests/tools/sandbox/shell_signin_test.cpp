#include <gtest/gtest.h>

#include "os/pay/PaymentService.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tests/support/ThreadWait.h"

using os::Value;
using sandboxtest::Outcome;
using sandboxtest::SandboxTest;

// The signed authorisation request verifies with the sandbox's payment key (openssl).
TEST_F(SandboxTest, TheAuthorisationRequestIsSignedWithThePaymentKey) {
  Outcome out = call("GET", "vendrel.pardo.mirelle.auth.sign", {{"target_id", "7aBc9"}});
  ASSERT_TRUE(out.ok);
  ASSERT_TRUE(out.data.is_string());
  std::string info = out.data.get<std::string>();
  auto at = info.find("&sign_type=RSA2&sign=");
  ASSERT_NE(at, std::string::npos) << info;
  std::string content = info.substr(0, at), sign = info.substr(at + std::string("&sign_type=RSA2&sign=").size());
  EXPECT_NE(content.find("target_id=7aBc9"), std::string::npos);
  for (auto [from, to] : {std::pair<std::string, std::string>{"%2B", "+"}, {"%2F", "/"}, {"%3D", "="}}) {
    for (auto p = sign.find(from); p != std::string::npos; p = sign.find(from)) sign.replace(p, 3, to);
  }
  auto work = testsupport::freshDir("authsign");
  testsupport::writeFile(work / "content.txt", content);
  testsupport::writeFile(work / "sign.b64", sign + "\n");
  int status = -1;
  std::string result = testsupport::run("cd " + work.string() + " && openssl base64 -d -A -in sign.b64 -out sign.bin && " +
                                            "openssl pkey -in " + (dir_ / "payment.key").string() +
                                            " -pubout -out pub.pem && openssl dgst -sha256 -verify pub.pem "
                                            "-signature sign.bin content.txt",
                                        &status);
  EXPECT_EQ(status, 0) << result;
  EXPECT_NE(result.find("Verified OK"), std::string::npos) << result;

  Outcome missing = call("GET", "vendrel.pardo.mirelle.auth.sign");
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.error->code(), 1001);
}

using sandboxtest::SignInTest;

TEST_F(SignInTest, AFixtureCourierSignsInAndGetsAFreshToken) {
  std::string code = approve("T1a", "2088000000000001");
  Outcome login = appLogin(code);
  ASSERT_TRUE(login.ok);
  EXPECT_EQ(login.data["account_id"], 10001);
  EXPECT_EQ(login.data["status"], 10);
  EXPECT_EQ(login.data["mirelle_user_id"], "2088000000000001");
  EXPECT_EQ(login.data["cp_code"], "SBX");
  SignedIn courier{10001, os::stringValue(login.data["login_token"]), login.data};
  EXPECT_EQ(courier.proof.size(), 48u);

  Outcome session = call("GET", "vendrel.pardo.sdk.login", accountParams(courier));
  ASSERT_TRUE(session.ok);
  EXPECT_EQ(session.data["account_id"], "10001");
  EXPECT_EQ(session.data["phone"], "13800000001");
  EXPECT_EQ(session.data["cp_user_id"], "SBX1001");
  EXPECT_EQ(session.data["mirelle_acount"], "courier1@pay.example");
  EXPECT_EQ(session.data["token"].get<std::string>().size(), 48u);
  EXPECT_GT(session.data["token_expire_time"].get<long long>(), sandbox::nowMillis() + 29LL * 86400 * 1000);
  // Only what the app makes his profile from: not his ID-card number, not the device he is bound to.
  EXPECT_FALSE(session.data.contains("identity_card"));
  EXPECT_FALSE(session.data.contains("device_id"));

  // A code works once: also in a request of its own, stamped anew (the same request again is a replay).
  aSecondLater();
  Outcome again = appLogin(code);
  ASSERT_FALSE(again.ok);
  EXPECT_EQ(again.error->code(), 2007);
}

// The payment user comes from the code the payment app made with the payment service's secret: a
// result text naming another user, a code for a target the sandbox never signed, one moved to another
// target or user, or one made with another secret are all refused.
TEST_F(SignInTest, OnlyCodesThePaymentAppIssuedForASignedTargetAreExchanged) {
  std::string good = approve("T2a", "2088000000000001");
  auto secret = *sandbox_->state().setting("payment.app.secret");
  std::string mac = good.substr(good.rfind('.') + 1);
  const std::vector<std::string> refusedCodes = {
      os::pay::sim::authCode(secret, "NEVERSIGNED", "2088000000000001"),
      "T2a.2088000000000004." + mac,                       // another user under the same MAC
      os::pay::sim::authCode("another secret", "T2a", "2088000000000004"),
      R"(success="true"&auth_code="A1"&user_id="2088000000000001"&sign_type="RSA2"&sign=x)",
      "", "T2a..", "T2a.0." + mac};
  for (const auto& code : refusedCodes) {
    Outcome out = appLogin(code);
    ASSERT_FALSE(out.ok) << code;
    EXPECT_EQ(out.error->code(), 2007) << code;
  }
  // The whole result text of the payment app is taken as well: its auth_code is what counts.
  Outcome login = appLogin(os::stringValue(os::pay::sim::approvalResult(good, "ignored")["result"]));
  ASSERT_TRUE(login.ok);
  EXPECT_EQ(login.data["account_id"], 10001);
}

TEST_F(SignInTest, ACodeOlderThanTenMinutesIsRefused) {
  std::string code = approve("T3a", "2088000000000001");
  auto db = os::storage::Database::open(dir_ / "sandbox.db");
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("UPDATE auth_targets SET signed = signed - 601000 WHERE target_id = 'T3a'"));
  EXPECT_EQ(appLogin(code).error->code(), 2007);
}

TEST_F(SignInTest, ANewCourierBindsAMobileIsIdentifiedAndRegisters) {
  Outcome login = appLogin(approve("T4a", "2088999900000007"));
  ASSERT_TRUE(login.ok);
  EXPECT_EQ(login.data["status"], 1);
  SignedIn account{login.data["account_id"].get<long long>(), os::stringValue(login.data["login_token"]), login.data};

  Outcome companies = call("GET", "vendrel.pardo.app.cplist.get", {{"version", "1"}});
  ASSERT_TRUE(companies.ok);
  auto list = companies.data["support_cp_list"]["xqcp_info_dto"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["cp_code"], "SBX");
  EXPECT_EQ(list[1]["partner_code"], "SBX-STD");

  EXPECT_EQ(call("GET", "vendrel.pardo.app.register", accountParams(account, {{"cp_code", "SBX"}})).error->code(), 2006);
  EXPECT_EQ(call("GET", "vendrel.pardo.app.mobile.send", accountParams(account, {{"mobile", "12345"}})).error->code(), 2002);
  ASSERT_TRUE(call("GET", "vendrel.pardo.app.mobile.send", accountParams(account, {{"mobile", "13900000009"}})).ok);
  auto code = sandbox_->state().lastSmsCodeForMobile("13900000009");
  ASSERT_TRUE(code);
  std::string wrong = code->code == "000000" ? "111111" : "000000";
  Value verify = {{"cp_code", "SBX"}, {"cp_code_standard", "SBX-STD"}};
  verify["codes"] = wrong;
  EXPECT_EQ(call("GET", "vendrel.pardo.app.codes.verify", accountParams(account, verify)).error->code(), 2003);
  verify["codes"] = code->code;
  Outcome verified = call("GET", "vendrel.pardo.app.codes.verify", accountParams(account, verify));
  ASSERT_TRUE(verified.ok);
  EXPECT_EQ(verified.data["msg"], "");

  Outcome identity = call("GET", "vendrel.pardo.postman.verify", accountParams(account));
  ASSERT_TRUE(identity.ok);
  EXPECT_EQ(identity.data["cp_code"], "SBX");
  EXPECT_EQ(identity.data["display_info"][1]["value"], "139****0009");

  aSecondLater();  // the courier's registration is a new request, not a replay of the refused one
  Outcome registered = call("GET", "vendrel.pardo.app.register", accountParams(account, {{"cp_code", "SBX"}}));
  ASSERT_TRUE(registered.ok);
  EXPECT_EQ(registered.data["account_id"], std::to_string(account.accountId));
  EXPECT_EQ(registered.data["cp_user_id"], "SBX" + std::to_string(account.accountId));
  EXPECT_EQ(registered.data["phone"], "13900000009");
  EXPECT_EQ(registered.data["opened"], 1);
  EXPECT_FALSE(registered.data["token"].get<std::string>().empty());

  // The registered courier can now log in to the module's session.
  Value profile = sandboxtest::fixtureProfile();
  profile["cp_user_id"] = registered.data["cp_user_id"];
  Outcome module = call("POST", "vendrel.member.wireless.courier.registerlogin",
                        sandboxtest::loginRequest(os::stringValue(registered.data["token"]), profile));
  ASSERT_TRUE(module.ok);
  EXPECT_EQ(module.data["user_info"]["qz_user_id"], std::to_string(account.accountId));
}

TEST_F(SignInTest, AMobileBoundElsewhereIsTakenOverOnlyAfterTheKick) {
  SignedIn account = signIn("2088999900000009");
  EXPECT_EQ(call("GET", "vendrel.pardo.app.mobile.kick", accountParams(account)).error->code(), 2003);
  ASSERT_TRUE(call("GET", "vendrel.pardo.app.mobile.send", accountParams(account, {{"mobile", "13800000001"}})).ok);
  auto code = sandbox_->state().lastSmsCode(account.accountId);
  ASSERT_TRUE(code);
  Outcome verified = call("GET", "vendrel.pardo.app.codes.verify",
                          accountParams(account, {{"codes", code->code}, {"cp_code", "SBX"}, {"cp_code_standard", "SBX-STD"}}));
  ASSERT_TRUE(verified.ok);
  EXPECT_FALSE(verified.data["msg"].get<std::string>().empty());
  EXPECT_EQ(sandbox_->state().courierByAccount(sandbox::kValidAccountId)->mobile, "13800000001");

  aSecondLater();  // the courier's take-over is a new request, not a replay of the refused one
  ASSERT_TRUE(call("GET", "vendrel.pardo.app.mobile.kick", accountParams(account)).ok);
  EXPECT_EQ(sandbox_->state().courierByAccount(sandbox::kValidAccountId)->mobile, "");
  EXPECT_EQ(sandbox_->state().courierByAccount(account.accountId)->mobile, "13800000001");
}

// Every API about an account wants the proof of that account: an unknown account is refused as any
// other account is, whether the request carries a proof of its own account or none.
TEST_F(SignInTest, UnknownAccountsAreRefusedByEveryAccountApi) {
  SignedIn stranger = signIn("2088999900000011");
  for (const char* api : {"vendrel.pardo.postman.verify", "vendrel.pardo.app.mobile.send", "vendrel.pardo.app.codes.verify",
                          "vendrel.pardo.app.mobile.kick", "vendrel.pardo.app.register", "vendrel.pardo.sdk.login",
                          "vendrel.pardo.app.verificationstatus.query"}) {
    Value params = {{"account_id", "99999"}, {"mobile", "13900000000"}, {"cp_code", "SBX"}};
    Outcome out = call("GET", api, params);
    ASSERT_FALSE(out.ok) << api;
    EXPECT_EQ(out.error->code(), 2020) << api;
    params["login_token"] = stranger.proof;
    out = call("GET", api, params);
    ASSERT_FALSE(out.ok) << api;
    EXPECT_EQ(out.error->code(), 1003) << api;
  }
  // An expired app token does not stop the session login: the app checks its own.
  SignedIn expired = signIn("2088000000000002");
  EXPECT_TRUE(call("GET", "vendrel.pardo.sdk.login", accountParams(expired)).ok);
}

// A sign-in proof lives until the account's next sign-in replaces it, or until the courier logs out on
// the device he signed in on (his push binding there ends): then every request about the account that
// carries it is refused as one without a proof.
TEST_F(SignInTest, ANewerSignInOrTheLogOutEndsTheSignInProof) {
  auto refusedCode = [&](const SignedIn& who) {
    Outcome out = call("GET", "vendrel.pardo.app.verificationstatus.query", accountParams(who));
    return out.ok ? 0 : out.error->code();
  };
  SignedIn first = signIn("2088000000000001");
  ASSERT_EQ(refusedCode(first), 0);
  SignedIn second = signIn("2088000000000001");
  EXPECT_EQ(refusedCode(first), 2020);
  EXPECT_EQ(refusedCode(second), 0);
  // Another account's sign-in leaves his proof alone.
  SignedIn other = signIn("2088000000000004");
  EXPECT_EQ(refusedCode(second), 0);

  // His module login on a device binds him there on the push broker; his log-out unbinds him.
  Outcome login = call("POST", "vendrel.member.wireless.courier.registerlogin", sandboxtest::loginRequest(validToken()));
  ASSERT_TRUE(login.ok);
  std::string device = os::stringValue(sandboxtest::fixtureProfile()["device_id"]);
  ASSERT_EQ(os::stringValue(login.data["push_login"]["username"]), "60718295-" + device + "-10001");
  std::string topic = "push/v1/60718295/state/" + device + "/user";
  std::string error;
  ASSERT_TRUE(sandbox_->broker().publishRetained(topic, os::jsonText({{"deviceId", device}, {"userId", "10001"}}), &error))
      << error;
  auto bound = [&] {
    for (const auto& line : logLines()) {
      if (line.find("push.bind " + device) != std::string::npos) return false;  // refused
    }
    auto lock = sandbox_->state().lock();
    auto s = sandbox_->state().database().prepare("SELECT user_id FROM push_bindings WHERE device = ?");
    return s && s->bind(1, device) && s->step() == os::storage::Statement::Result::Row && s->text(0) == "10001";
  };
  ASSERT_TRUE(os::RunLoop::main().waitUntil(bound, testsupport::kThreadWaitSeconds));
  EXPECT_EQ(refusedCode(second), 0);
  ASSERT_TRUE(sandbox_->broker().publishRetained(topic, "", &error)) << error;
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return !sandbox_->state().loginProofAccount(second.proof); }, testsupport::kThreadWaitSeconds));
  EXPECT_EQ(refusedCode(second), 2020);
  EXPECT_EQ(refusedCode(other), 0);
}

// A captured verification submission, sent again after the review refused it, is refused before it
// acts: the account stays refused with one submission. The binding, take-over and registration
// requests are guarded alike.
TEST_F(SignInTest, ReplayedSignInRequestsThatChangeTheAccountAreRefused) {
  SignedIn account = signIn("2088000000000003");
  aSecondLater();  // the stamp stands still from here: the same parameters make the same signed request
  for (const char* api : {"vendrel.pardo.app.codes.verify", "vendrel.pardo.app.mobile.kick", "vendrel.pardo.app.register",
                          "vendrel.pardo.app.courier.verification.submitinfo"}) {
    Value params = accountParams(account, {{"codes", "123456"}, {"cp_code", "SBX"}, {"courier_info_option", "{}"}});
    Outcome first = call("GET", api, params);
    EXPECT_TRUE(first.ok || first.error->code() != 31) << api;
    Outcome replay = call("GET", api, params);
    ASSERT_FALSE(replay.ok) << api;
    EXPECT_EQ(replay.error->code(), 31) << api;
  }
}
