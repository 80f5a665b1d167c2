/*
 * Checks request signing with secrets looked up by app key in a JSON settings file. Expected
 * signatures are computed by openssl from the same secret and text, then turned to upper case. The
 * last test covers the process-wide signer, whose settings file is named by an environment
 * variable.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "os/security/RequestSigner.h"
#include "tests/os/security/SecurityTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace os::security;
using sectest::quoted;
using sectest::sh;
using sectest::tempFile;

namespace {

// One usable entry per signing method, one without a method, and three that cannot sign. An entry
// without a method is expected to use md5.
const char* kSettings = R"({
  "apps": {
    "23456789": {"secret": "s3cr3t-md5", "method": "md5"},
    "default-method": {"secret": "plain"},
    "hmac-key": {"secret": "hmac secret", "method": "hmac-sha256"},
    "empty-secret": {"secret": ""},
    "unknown-method": {"secret": "x", "method": "rot13"},
    "not-an-object": "secret"
  }
})";

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// With -r openssl prints the digest first and the file name after it, so the first 32 characters
// are the MD5 in hex; SHA-256 below needs 64.
std::string md5Upper(const std::string& text) {
  std::string out = sh("openssl dgst -md5 -r " + quoted(tempFile(text)));
  return upper(out.substr(0, 32));
}

// The secret stands in single quotes in the shell command, so it must not contain one.
std::string hmacUpper(const std::string& secret, const std::string& text) {
  std::string out = sh("openssl dgst -sha256 -r -hmac '" + secret + "' " + quoted(tempFile(text)));
  return upper(out.substr(0, 64));
}

}  // namespace

TEST(RequestSigner, SignsWithTheSecretOfTheAppKeyFromTheSettingsFile) {
  auto signer = RequestSigner::fromFile(tempFile(kSettings));
  ASSERT_TRUE(signer);
  const std::string signText = "Z1a2x3a10yapp_key23456789method取件";
  // The md5 method puts the secret on both sides of the text; hmac-sha256 uses it as the HMAC key
  // instead.
  EXPECT_EQ(signer->sign("23456789", signText), md5Upper("s3cr3t-md5" + signText + "s3cr3t-md5"));
  EXPECT_EQ(signer->sign("default-method", signText), md5Upper("plain" + signText + "plain"));
  EXPECT_EQ(signer->sign("hmac-key", signText), hmacUpper("hmac secret", signText));
  EXPECT_EQ(signer->sign("23456789", ""), md5Upper("s3cr3t-md5s3cr3t-md5"));
}

TEST(RequestSigner, UnknownOrUnusableAppKeysSignNothing) {
  auto signer = RequestSigner::fromFile(tempFile(kSettings));
  ASSERT_TRUE(signer);
  // "2345678" is a known key less its last digit, and "apps" is a name one level up; neither may
  // match.
  for (const char* appKey : {"", "2345678", "empty-secret", "unknown-method", "not-an-object", "apps"}) {
    EXPECT_EQ(signer->sign(appKey, "a1"), std::nullopt) << appKey;
  }
}

TEST(RequestSigner, SettingsThatAreMissingOrMalformedGiveNoComponent) {
  EXPECT_FALSE(RequestSigner::fromFile(testsupport::home() / "no-such-file.json"));
  for (const char* text : {"", "not json", "[]", "{}", R"({"apps": []})", R"({"apps": "x"})"}) {
    EXPECT_FALSE(RequestSigner::fromFile(tempFile(text))) << text;
  }
  // An empty table is valid settings: the signer exists but knows no key.
  auto empty = RequestSigner::fromFile(tempFile(R"({"apps": {}})"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->sign("23456789", "a1"), std::nullopt);
}

TEST(RequestSigner, SharedComponentAppearsOnceTheSettingsVariableNamesAGoodFile) {
  // The failing settings must come first: once a signer exists, shared() keeps returning it. For
  // the same reason no earlier test in this process may have created one.
  testsupport::unsetEnv(RequestSigner::kSettingsVariable);
  EXPECT_FALSE(RequestSigner::shared());
  testsupport::setEnv(RequestSigner::kSettingsVariable, (testsupport::home() / "absent.json"));
  EXPECT_FALSE(RequestSigner::shared());
  testsupport::setEnv(RequestSigner::kSettingsVariable, tempFile("{broken"));
  EXPECT_FALSE(RequestSigner::shared());

  testsupport::setEnv(RequestSigner::kSettingsVariable, tempFile(kSettings));
  auto signer = RequestSigner::shared();
  ASSERT_TRUE(signer);
  EXPECT_EQ(RequestSigner::shared(), signer);  // one component per process
  EXPECT_EQ(signer->sign("23456789", "a1"), md5Upper("s3cr3t-md5a1s3cr3t-md5"));
}
