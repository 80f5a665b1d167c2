/*
 * Checks the gateway's request rules as plain functions, with no sandbox running: the signature,
 * the common parameters, the reply envelopes and the allowed clock distance. Signatures and the
 * reference instant come from command-line tools, so an error in the project's own code can't
 * confirm itself. The parameter and clock tests start from one valid request and alter it or the
 * clock.
 */
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"
#include "tools/sandbox/GatewayRules.h"

using os::Value;

namespace {

// Returns the digest of the text's exact bytes: -r puts the hex first for cut to take, and tr
// raises it to the upper case the gateway signs in.
std::string openssl(const std::string& args, const std::string& text) {
  auto file = testsupport::home() / "signed.txt";
  testsupport::writeFile(file, text);
  int status = -1;
  std::string out = testsupport::run("openssl dgst " + args + " -r " + file.string() + " | cut -d' ' -f1 | tr a-f A-F", &status);
  EXPECT_EQ(status, 0);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A set that passes as it stands, without app_key or sign. Its timestamp is repeated in the date
// command of the clock test, so the two must change together.
Value commonParameters() {
  return {{"method", "vendrel.pardo.app.version.check"}, {"v", "1.0"}, {"format", "json"}, {"sign_method", "md5"},
          {"client_type", "ios"}, {"timestamp", "2026-12-13 17:05:01"}, {"app_version", "1.0.0"}};
}

}  // namespace

TEST(GatewayRules, SignsAsOpensslComputesBothMethods) {
  // Upper case sorts before lower, digit runs compare as numbers (a9 before a10, unlike byte
  // order), and sign itself is left out.
  Value params = {{"a10", "p"}, {"a9", "q"}, {"Zed", "30"}, {"method", "x"}, {"中", "文"}, {"sign", "ignored"}};
  std::string text = gateway::signText(params);
  EXPECT_EQ(text, "Zed30a9qa10pmethodx中文");
  // MD5 takes the secret at both ends of the text; HMAC takes it only as the key.
  EXPECT_EQ(gateway::expectedSign(params, "S"), openssl("-md5", "S" + text + "S"));
  EXPECT_EQ(gateway::expectedSign(params, "S", gateway::SignMethod::HMACSHA256), openssl("-sha256 -hmac S", text));
}

TEST(GatewayRules, CommonParametersAreCheckedOneByOne) {
  // The unaltered set must pass, or the refusals below would prove nothing about the altered key.
  EXPECT_FALSE(gateway::checkCommonParameters(commonParameters()));
  struct Case {
    const char* key;
    Value value;  // null: removed
    const char* msg;
  } cases[] = {{"method", Value(), "Missing method"},
               {"method", "", "Missing method"},
               {"v", "2.0", "Missing common parameter"},
               {"format", "xml", "Missing common parameter"},
               {"sign_method", "hmac", "Missing common parameter"},
               {"client_type", Value(), "Missing common parameter"},
               {"timestamp", "2026-12-13T17:05:01", "Missing common parameter"},
               {"timestamp", "1797183325", "Missing common parameter"},
               {"app_version", Value(), "Missing common parameter"}};
  for (const auto& c : cases) {
    // A fresh copy each round keeps a case to one fault.
    Value params = commonParameters();
    if (c.value.is_null()) params.erase(c.key);
    else params[c.key] = c.value;
    auto refusal = gateway::checkCommonParameters(params);
    ASSERT_TRUE(refusal) << c.key;
    EXPECT_EQ(refusal->code, 21) << c.key;
    EXPECT_EQ(refusal->msg, c.msg) << c.key;
    EXPECT_EQ(gateway::errorEnvelope(*refusal), (Value{{"error_response", {{"code", 21}, {"msg", c.msg}}}})) << c.key;
  }
}

TEST(GatewayRules, EnvelopesNameTheApiReplyKey) {
  EXPECT_EQ(gateway::responseKey("vendrel.pobble.graborder.applytask"), "vendrel_pobble_graborder_applytask_response");
  // A null result leaves the data key out altogether.
  EXPECT_EQ(gateway::successEnvelope("a.b", Value()), (Value{{"a_b_response", {{"is_success", true}}}}));
  EXPECT_EQ(gateway::successEnvelope("a.b", "x"), (Value{{"a_b_response", {{"is_success", true}, {"data", "x"}}}}));
  // A business failure stays under the API's own reply key, with its code as a string;
  // error_response carries a number.
  EXPECT_EQ(gateway::businessFailureEnvelope("a.b", "2001", "m"),
            (Value{{"a_b_response", {{"is_success", false}, {"status_code", "2001"}, {"status_message", "m"}}}}));
}

TEST(GatewayRules, TheTimeStampMayBeTenMinutesFromTheClockEitherWay) {
  // The stamp is local time of the zone the reader reads in; `date -d` of GNU coreutils gives the
  // instant of 2026-12-13 17:05:01 in Shanghai independently of our own calendar code.
  int status = -1;
  std::string seconds = testsupport::run("TZ=Asia/Shanghai date -d '2026-12-13 17:05:01' +%s", &status);
  ASSERT_EQ(status, 0);
  os::Date stamped(std::stod(seconds));
  const os::DateFormatter reader("yyyy-MM-dd HH:mm:ss", "Asia/Shanghai");
  struct Case {
    double clockMinusStamp;
    // The limit is inclusive: 600 seconds passes either way, 601 doesn't.
    bool accepted;
  } cases[] = {{0, true}, {600, true}, {-600, true}, {601, false}, {-601, false}, {3 * 365 * 86400.0, false}};
  for (const auto& c : cases) {
    auto refusal = gateway::checkTimestampDistance(commonParameters(), stamped.addingTimeInterval(c.clockMinusStamp), reader);
    EXPECT_EQ(!refusal, c.accepted) << c.clockMinusStamp;
    if (refusal) {
      EXPECT_EQ(refusal->code, 21);
      EXPECT_EQ(refusal->msg, "Missing common parameter");
    }
  }
  // Read in another zone, the same text is eight hours away.
  EXPECT_TRUE(gateway::checkTimestampDistance(commonParameters(), stamped, os::DateFormatter("yyyy-MM-dd HH:mm:ss", "UTC")));
  Value impossible = commonParameters();
  // Refused whether the reader rejects the date or rolls it into March, months from the December
  // clock.
  impossible["timestamp"] = "2026-02-30 17:05:01";
  auto refusal = gateway::checkTimestampDistance(impossible, stamped, reader);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->code, 21);
}
