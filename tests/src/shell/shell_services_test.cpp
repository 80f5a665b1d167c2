/*
 * Checks the shell's authentication, error, signing, record-mapping and app-information helpers by
 * giving them fixed inputs and comparing exact outputs. The cases share no fixture, but several of
 * them touch process-wide state: the id counter, the clock, the signer's settings variable with
 * the component built from it, and the device description. Those cases set that state before
 * calling the code they check. The signing cases build on each other, since the sorted key and
 * value text of the first is what the second expects between two copies of the secret.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "QZCUser/TRELLIS/QZCTrellisSignature.h"
#include "os/foundation/Clock.h"
#include "os/security/Digest.h"
#include "os/security/RequestSigner.h"
#include "shell/Business/Auth/DWKAuthService.h"
#include "shell/Business/Auth/DWKError.h"
#include "shell/Business/Auth/DWKUserInfoTrellisModel.h"
#include "shell/DWKEntry/DWKAppDelegate.h"
#include "shell/Utils/Config/DWKInfoPlist.h"
#include "shell/Utils/Security/DWKWardelTrellisSignature.h"
#include "os/foundation/Device.h"
#include "tests/support/TestSupport.h"

using os::Value;

namespace {

// Inverse of the base 62 encoding, so a test can compare ids as numbers. Each step multiplies by
// 62 and adds the digit's index, so "10" gives 1 * 62 + 0 = 62. The text must hold only characters
// of the alphabet, because find would otherwise return npos and spoil the sum.
std::uint64_t fromBase62(const std::string& text) {
  const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::uint64_t v = 0;
  for (char c : text) v = v * 62 + alphabet.find(c);
  return v;
}

}  // namespace

TEST(ShellTargetId, IdsOfOneMillisecondDifferByTheCounterShiftedBy44Bits) {
  auto clock = os::useManualClock(os::Date(1765600000.123));
  // Restarts the counter, so the next id carries 1 whatever ran earlier in this process.
  DWKAuthService::resetForTesting();
  std::string first = DWKAuthService::generatedClusterId();
  std::string second = DWKAuthService::generatedClusterId();
  EXPECT_NE(first, second);
  std::uint64_t ms = 1765600000123ull;
  EXPECT_EQ(fromBase62(first), ms + (1ull << 44));
  EXPECT_EQ(fromBase62(second), ms + (2ull << 44));
  // Seven base 62 digits end below 62^7, about 3.5e12, and eight below 62^8, about 2.18e14. The
  // first id is about 1.94e13, hence eight characters.
  EXPECT_EQ(first.size(), 8u);
  // Uses up counters 3 to 12. Twelve times 2^44 plus the time is about 2.129e14, still eight
  // digits; thirteen times gives about 2.305e14, which needs a ninth. Code that stores these ids
  // can't assume a fixed length.
  for (int i = 3; i <= 12; ++i) DWKAuthService::generatedClusterId();
  EXPECT_EQ(DWKAuthService::generatedClusterId().size(), 9u);  // the thirteenth
}

TEST(ShellTargetId, Base62UsesDigitsThenUpperThenLowerCase) {
  EXPECT_EQ(DWKAuthService::base62(0), "0");
  EXPECT_EQ(DWKAuthService::base62(61), "z");
  EXPECT_EQ(DWKAuthService::base62(62), "10");
  EXPECT_EQ(DWKAuthService::base62(36), "a");
  EXPECT_EQ(DWKAuthService::base62(UINT64_MAX), "LygHa16AHYF");
}

TEST(ShellPaymentResult, ChecksTheResultTextAndStatus) {
  // The values carry their own quotation marks inside the text, while the outputs are expected
  // without them, as A1 and O1.
  const std::string good = "success=\"true\"&auth_code=\"A1\"&result_code=\"200\"&mirelle_open_id=\"O1\"&sign_type=\"RSA\"&sign=\"x\"";
  struct Case {
    const char* name;
    Value result;
    bool accepted;
  } cases[] = {
      {"valid", {{"resultStatus", "9000"}, {"result", good}}, true},
      {"status as a number", {{"resultStatus", 9000}, {"result", good}}, true},
      {"capital quoted success",
       {{"resultStatus", "9000"}, {"result", "success=\"TRUE\"&auth_code=\"A1\"&mirelle_open_id=\"O1\"&sign_type=\"RSA\""}},
       true},
      {"no sign_type part", {{"resultStatus", "9000"}, {"result", "success=\"true\"&auth_code=\"A1\""}}, false},
      {"cancelled", {{"resultStatus", "6001"}, {"result", good}}, false},
      {"not successful",
       {{"resultStatus", "9000"}, {"result", "success=\"false\"&auth_code=\"A1\"&sign_type=\"RSA\""}}, false},
      {"empty result", {{"resultStatus", "9000"}, {"result", ""}}, false},
      {"no result", {{"resultStatus", "9000"}}, false},
  };
  for (const auto& c : cases) {
    // Both start with a marker, so that a value left alone can be told from one that was written.
    std::optional<std::string> openId = "untouched", authCode = "untouched";
    EXPECT_EQ(DWKAuthService::verifyMirelleAuthResult(c.result, &openId, &authCode), c.accepted) << c.name;
    if (c.accepted) {
      EXPECT_EQ(authCode, "A1") << c.name;
      EXPECT_EQ(openId, "O1") << c.name;
    } else {
      EXPECT_EQ(authCode, "untouched") << c.name;  // written only on YES
    }
  }
}

TEST(ShellError, CarriesItsMessageOutsideTheUserInformation) {
  auto e = DWKError::errorWithCode(-1, std::string("本地没有Token"));
  EXPECT_EQ(e->domain(), "DWKErrorDomain");
  EXPECT_EQ(e->code(), -1);
  EXPECT_EQ(DWKError::message(e), "本地没有Token");
  // The message must be read through DWKError::message, as the generic description stays empty
  // even when a message was given.
  EXPECT_FALSE(e->localizedDescription());
  EXPECT_EQ(DWKError::description(e), "< domain = DWKErrorDomain, code = -1, message = 本地没有Token, userInfo = {\n} >");
  auto withInfo = DWKError::errorWithCode(7, std::nullopt, Value{{"k", "v"}});
  EXPECT_FALSE(DWKError::message(withInfo));
  EXPECT_EQ(withInfo->userInfo(), Value({{"k", "v"}}));
}

TEST(ShellSigner, SortsKeysNumericAwareAndConcatenatesWithoutSeparators) {
  Value params = {{"page", "1"}, {"a10", 2}, {"a2", ""}, {"Z", "z"}};
  // The order is Z, a2, a10, page: capitals come before small letters, and 2 before 10 where a
  // plain text comparison would put a10 first. The empty value of a2 adds nothing after its key,
  // and the number 2 is written as text, giving "Zz", "a2", "a102", "page1".
  EXPECT_EQ(DWKWardelTrellisSignature::array2SortedString(params), "Zza2a102page1");
}

TEST(ShellSigner, SignsWithTheComponentsSecretOrGivesNothing) {
  auto dir = testsupport::freshDir("signer");
  auto file = dir / "secrets.json";
  // The secret the other shell tests give the component too: the component is made once per process.
  testsupport::writeFile(file, os::jsonText({{"apps", {{"60718295", {{"secret", "shell-test-secret"}}}}}}));
  Value params = {{"method", "x.y"}, {"b", "2"}, {"a", "1"}};
  DWKWardelTrellisSignature signer;

  testsupport::unsetEnv(os::security::RequestSigner::kSettingsVariable);
  // Skipped when an earlier test has already made the component, because it then outlives the
  // unset variable. When the branch does run, the signing below must still succeed, so a failed
  // first attempt must not be remembered.
  if (!os::security::RequestSigner::shared()) {  // the first use of the component in this process
    EXPECT_FALSE(signer.signatureWithParameters(params, std::string("60718295"), std::nullopt));
  }

  testsupport::setEnv(os::security::RequestSigner::kSettingsVariable, file);
  // The third argument has no part in the expected digest below, which covers only the secret and
  // the sorted parameters.
  auto sign = signer.signatureWithParameters(params, std::string("60718295"), std::string("ignored"));
  ASSERT_TRUE(sign);
  // The gateway's md5 method: the same sign the module's signer makes with the secret itself.
  EXPECT_EQ(*sign, QZCTrellisSignature::md5("shell-test-secreta1b2methodx.yshell-test-secret"));
  EXPECT_FALSE(signer.signatureWithParameters(params, std::string("99999999"), std::nullopt));  // unknown key
  testsupport::unsetEnv(os::security::RequestSigner::kSettingsVariable);
}

TEST(ShellRecords, CourierRecordBecomesTheModulesProfile) {
  // The key "mirelle_acount" has to keep this spelling, as it is what fills mirelleAccount.
  auto record = QZXJSONModel::modelWithJSON<DWKUserInfoTrellisModel>(Value{
      {"account_id", "10001"}, {"mirelle_acount", "pay@x"}, {"cp_code", "SBX"}, {"cp_user_id", "SBX1001"},
      {"login_id", "ignored"}, {"phone", "13800000001"}, {"name", "张三"}, {"opened", true}, {"company_type", 2},
      {"token", "T"}, {"token_expire_time", 1797000000000LL}, {"identity_card", "330"}});
  ASSERT_TRUE(record);
  EXPECT_EQ(record->mirelleAccount, "pay@x");
  EXPECT_EQ(record->tokenExpireTime, 1797000000000LL);
  auto profile = record->toUserInfo();
  EXPECT_EQ(profile->qzUserId, "10001");
  EXPECT_EQ(profile->mirelleAccount, "pay@x");
  EXPECT_EQ(profile->mobile, "13800000001");
  // Joined from cp_code and cp_user_id with a bar; the login_id of the input is not used.
  EXPECT_EQ(profile->loginId, "SBX|SBX1001");
  EXPECT_EQ(profile->opened, true);
  EXPECT_EQ(profile->companyType, 2);
  EXPECT_EQ(profile->identityCard, "330");
  Value json = profile->modelToJSONObject();
  // The token and its expiry stay on the record and must not reach the profile's JSON.
  EXPECT_FALSE(json.contains("token"));
  EXPECT_FALSE(json.contains("tokenExpireTime"));
}

TEST(ShellRecords, CompanyListSkipsWhatIsNotARecordAndMayBeEmpty) {
  // The array holds one object and the bare number 5, which is dropped without losing the entry
  // before it.
  auto list = DWKAuthService::generateSupportCPList(Value{
      {"support_cp_list", {{"xqcp_info_dto", {{{"cp_code", "SBX"}, {"cp_name", "沙盒速递"}, {"partner_code", "P"}}, 5}}}}});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->cpName, "沙盒速递");
  EXPECT_EQ(list[0]->partnerCode, "P");
  EXPECT_TRUE(DWKAuthService::generateSupportCPList(Value{{"other", 1}}).empty());
}

TEST(ShellFacts, VersionAgentsAndDeviceNames) {
  EXPECT_EQ(DWKInfoPlist::getAppVersion(), "1.0.0");
  EXPECT_EQ(DWKInfoPlist::getAppFullVersion(), "1.0.0 (1)");
  EXPECT_EQ(DWKInfoPlist::getUserAgent(), "KorvApp(ParDo/1.0.0) com.courier.pardo/1 Channel/");
  std::string agent = DWKInfoPlist::getHttpUserAgent();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // rest of the text may vary with the machine.
  EXPECT_EQ(agent.rfind("ParDo/1 Linux/", 0), 0u) << agent;
  EXPECT_EQ(DWKInfoPlist::getHttpUserAgent(), agent);
  auto device = os::deviceDescription();
  device.machine = "iPhone4,1";
  os::setDevice(device);
  EXPECT_EQ(DWKInfoPlist::device(), "iPhone4S");
  // A model without a known name is given back as it is.
  device.machine = "iPhone99,9";
  os::setDevice(device);
  EXPECT_EQ(DWKInfoPlist::device(), "iPhone99,9");
  // The replaced description is shared by the process, so it is put back for later tests.
  os::resetDevice();
}

TEST(ShellFacts, HexOfDeviceTokenBytes) {
  // The explicit length keeps the zero byte, at which a plain C string would end. Each byte gives
  // two small-letter digits, with 1 padded to "01".
  EXPECT_EQ(DWKAppDelegate::hexStringFromData(std::string("\x01\xab\x00\xff", 4)), "01ab00ff");
  EXPECT_EQ(DWKAppDelegate::hexStringFromData(""), "");
}
