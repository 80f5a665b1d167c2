// The payment-account authorisation service's own rules: request identifiers and return schemes
// (against python3), the check of the payment app's result, and bad replies as failures.
#include <gtest/gtest.h>

#include "QZCProfile/RealName/QZRealNameVerifiedService.h"
#include "tests/src/QZCTakingOrder/TakingOrderFixture.h"
#include "tests/support/TestSupport.h"

namespace {

// The expression reaches the shell inside single quotes, so it must contain none itself; double
// quotes and newlines pass through unchanged. The newline that Python's print adds is stripped so
// that results compare equal to plain strings.
std::string python(const std::string& expression) {
  std::string out = testsupport::run("python3 -c '" + expression + "'");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Recomputes the identifier independently: the counter is shifted 44 bits left, the milliseconds
// are added, and the sum is written in base 62 with digits before capitals before small letters.
// Python integers do not overflow, so the modulo by 2^64 stands in for unsigned 64-bit wrapping.
// Testing for the end after writing a digit makes zero come out as "0" rather than empty.
std::string base62ByPython(unsigned long long millis, unsigned long long counter) {
  return python("v=(" + std::to_string(millis) + "+(" + std::to_string(counter) +
                "<<44))%(1<<64);a=\"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\";s=\"\"\n"
                "while True:\n s=a[v%62]+s\n if v<=61: break\n v//=62\nprint(s)");
}

TEST(RealNameServiceTest, IdentifiersAreBase62OfTimeAndCounter) {
  EXPECT_EQ(QZRealNameVerifiedServiceIMP::uniqueStringFor(0, 1), "4ziepp2G");
  EXPECT_EQ(QZRealNameVerifiedServiceIMP::uniqueStringFor(1500000000000ULL, 1), "5Q7yUxPM");
  EXPECT_EQ(QZRealNameVerifiedServiceIMP::uniqueStringFor(1500000000000ULL, 2), "APqdKmRc");
  EXPECT_EQ(QZRealNameVerifiedServiceIMP::uniqueStringFor(0, 0), "0");
  // These pairs sit on the edges: 61 is the last one-digit value ("z") and 62 the first with two
  // ("10"). A counter of 2^20 shifted by 44 is 2^64, which wraps to nothing and leaves the time
  // alone.
  for (auto [t, c] : std::vector<std::pair<unsigned long long, unsigned long long>>{{1797127200000ULL, 3}, {61, 0}, {62, 0},
                                                                                   {1797127200000ULL, 1ULL << 20}}) {
    EXPECT_EQ(QZRealNameVerifiedServiceIMP::uniqueStringFor(t, c), base62ByPython(t, c)) << t << " " << c;
  }
}

TEST(RealNameServiceTest, SchemesAreTheAppKeyInEightHexDigits) {
  for (const char* key : {"60718295", "85063027", "7302", "1", "2147483647"}) {
    // The key is pasted in unquoted, so Python reads it as a decimal number and it must not start
    // with a zero. For example, 7302 is 1C86 in hexadecimal and gives "QZ00001C86".
    std::string expected = python(std::string("print(\"QZ%08X\" % ") + key + ")");
    EXPECT_EQ(QZRealNameVerifiedServiceIMP::schemeForAppKey(std::string(key)), expected) << key;
  }
  // Text that is no number counts as zero, and a number too large is held at the largest signed
  // 32-bit value. Only an empty or absent key yields no scheme at all.
  EXPECT_EQ(QZRealNameVerifiedServiceIMP::schemeForAppKey(std::string("abc")), "QZ00000000");
  EXPECT_EQ(QZRealNameVerifiedServiceIMP::schemeForAppKey(std::string("99999999999")), "QZ7FFFFFFF");
  EXPECT_FALSE(QZRealNameVerifiedServiceIMP::schemeForAppKey(std::string("")));
  EXPECT_FALSE(QZRealNameVerifiedServiceIMP::schemeForAppKey(std::nullopt));
}

TEST(RealNameServiceTest, OnlyACompletedAuthorisationPassesTheCheck) {
  QZRealNameVerifiedServiceIMP service;
  const std::string body = "success=\"true\"&auth_code=\"AC1\"&result_code=\"200\"&mirelle_open_id=\"OP1\"";
  struct Case {
    os::Value result;
    // Passing needs status 9000, a success of true in either letter case, and a sign_type in the
    // result text. Values may come with or without quotes, and the fourth case passes without
    // result_code, open id or sign.
    bool passes;
  } cases[] = {{{{"resultStatus", "9000"}, {"result", body + "&sign_type=\"RSA2\"&sign=\"x\""}}, true},
               {{{"resultStatus", "9000"}, {"result", body}}, false},
               {{{"resultStatus", "6001"}, {"result", body + "&sign_type=\"RSA2\""}}, false},
               {{{"resultStatus", "9000"}, {"result", "success=\"TRUE\"&auth_code=\"AC1\"&sign_type=RSA2"}}, true},
               {{{"resultStatus", "9000"}, {"result", "success=false&auth_code=AC1&sign_type=RSA2"}}, false},
               {{{"resultStatus", "9000"}, {"result", ""}}, false}};
  for (const auto& c : cases) {
    std::optional<std::string> openId, authCode;
    EXPECT_EQ(service.verifyMirelleAuthResult(c.result, &openId, &authCode), c.passes) << c.result.dump();
    if (c.passes) {
      // The open id is not checked here because the fourth case passes without carrying one; the
      // first case is run again below for it.
      EXPECT_EQ(authCode, "AC1");
    }
  }
  std::optional<std::string> openId, authCode;
  ASSERT_TRUE(service.verifyMirelleAuthResult(cases[0].result, &openId, &authCode));
  EXPECT_EQ(openId, "OP1");
}

class RealNameRepliesTest : public takingordertest::GatewayTest {};

TEST_F(RealNameRepliesTest, ASignThatIsNoTextAndABindThatIsNoObjectAreFailures) {
  auto service = QZRealNameVerifiedServiceFactory::createServiceIMPWithNetwork(std::make_shared<QZRealNameVerifiedServiceNetworkIMP>());
  // Both gateway calls succeed, but with the wrong shape: the sign should be text and the bind an
  // object. The service itself has to turn them into failures.
  gateway_.succeed("vendrel.pardo.mirelle.auth.sign", os::Value{{"not", "text"}});
  gateway_.succeed("vendrel.pardo.mirelle.certify", os::Value("text"));
  std::optional<std::string> signFailure, bindFailure;
  bool signOk = false, bindOk = false;
  service->mirelleSignWithTargetId(std::string("T1"), [&](std::optional<std::string>) { signOk = true; },
                                   [&](const os::ErrorRef& e) { signFailure = e->localizedDescription(); });
  service->bindMirelleWithAuthString(std::string("A1"), [&](auto) { bindOk = true; },
                                     [&](const os::ErrorRef& e) { bindFailure = e->localizedDescription(); });
  // Waiting for both failures means a success callback in place of either would end in a timeout
  // here.
  ASSERT_TRUE(waitFor([&] { return signFailure && bindFailure; }));
  EXPECT_FALSE(signOk);
  EXPECT_FALSE(bindOk);
  EXPECT_EQ(signFailure, kQZRealNameBadReplyText);
  EXPECT_EQ((*gateway_.last("vendrel.pardo.mirelle.auth.sign"))["target_id"], "T1");
}

}  // namespace
