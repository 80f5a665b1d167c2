/*
 * Imports PKCS#12 files and checks the certificate, the extra certificates and the private key
 * that come out. Keys are proved by use: their signatures must equal those openssl makes with
 * leaf.key. The failure tests separate two error codes, one for a wrong passphrase and one for
 * data that holds no identity.
 */
#include <gtest/gtest.h>

#include <string>

#include "os/security/Pkcs12.h"
#include "tests/os/security/SecurityTestSupport.h"

using namespace os::security;
using sectest::pkiFile;
using sectest::pkiPath;
using sectest::quoted;
using sectest::sh;
using sectest::shHex;
using sectest::tempFile;

TEST(Pkcs12, ImportsTheIdentityOpensslExported) {
  for (const char* file : {"identity.p12", "identity-legacy.p12"}) {
    os::ErrorRef error;
    auto identity = importPKCS12(pkiFile(file), "p12-pass", &error);
    ASSERT_TRUE(identity) << file << ": " << (error ? error->description() : "");
    // Success must leave the error unset, so callers may test either one.
    EXPECT_FALSE(error);
    EXPECT_EQ(identity->certificate.der(), pkiFile("leaf.der")) << file;
    // The leaf is reported as the identity's own certificate and must not appear again among the
    // others.
    ASSERT_EQ(identity->otherCertificates.size(), 1u) << file;
    EXPECT_EQ(identity->otherCertificates[0].der(), pkiFile("ca.der")) << file;
    EXPECT_TRUE(identity->privateKey.isRSA());
    EXPECT_EQ(identity->privateKey.bits(), 1024);
  }
}

TEST(Pkcs12, ImportedKeySignsExactlyAsOpensslWithTheSameKey) {
  auto identity = importPKCS12(pkiFile("identity.p12"), "p12-pass");
  ASSERT_TRUE(identity);
  std::string text = "orderId=123&sign_method=md5";
  auto file = tempFile(text);
  for (auto [algorithm, name] : {std::pair{DigestAlgorithm::SHA1, "sha1"}, std::pair{DigestAlgorithm::SHA256, "sha256"}}) {
    auto signature = identity->privateKey.sign(algorithm, text);
    ASSERT_TRUE(signature) << name;
    // PKCS#1 v1.5 signatures are deterministic: the bytes must equal openssl's.
    EXPECT_EQ(hexEncode(*signature),
              shHex(std::string("openssl dgst -") + name + " -sign " + pkiPath("leaf.key") + " " + quoted(file)));
    // Signing a ready digest must match signing the text, so the hash is applied once and not
    // twice.
    EXPECT_EQ(identity->privateKey.signDigest(algorithm, digest(algorithm, text)), signature);
    EXPECT_EQ(sh(std::string("openssl dgst -") + name + " -verify " + pkiPath("leaf-pub.pem") + " -signature " +
                 quoted(tempFile(*signature)) + " " + quoted(file)),
              "Verified OK\n");
  }
  // A SHA-1 digest has 20 bytes; 19 cannot be one and is refused before anything is signed.
  EXPECT_EQ(identity->privateKey.signDigest(DigestAlgorithm::SHA1, std::string(19, 'x')), std::nullopt);
}

TEST(Pkcs12, WrongPassphraseIsAnAuthenticationError) {
  for (const char* file : {"identity.p12", "identity-legacy.p12"}) {
    // The trailing space shows that the passphrase is not trimmed, and the empty one that it is
    // not taken as "no check".
    for (const char* pass : {"wrong", "", "p12-pass "}) {
      os::ErrorRef error;
      EXPECT_FALSE(importPKCS12(pkiFile(file), pass, &error)) << file << " '" << pass << "'";
      ASSERT_TRUE(error);
      EXPECT_EQ(error->domain(), kSecurityErrorDomain);
      EXPECT_EQ(error->code(), kSecurityErrorAuthFailed) << file << " '" << pass << "'";
    }
  }
}

TEST(Pkcs12, EmptyPassphraseFileImportsWithEmptyPassphrase) {
  auto dir = testsupport::freshDir("p12");
  // No CA is added to this export, hence the empty list of other certificates below.
  sh("openssl pkcs12 -export -inkey " + pkiPath("leaf.key") + " -in " + pkiPath("leaf.pem") +
     " -passout pass: -out " + quoted(dir / "empty.p12"));
  auto identity = importPKCS12(testsupport::readFile(dir / "empty.p12"), "");
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->certificate.der(), pkiFile("leaf.der"));
  EXPECT_TRUE(identity->otherCertificates.empty());
}

TEST(Pkcs12, DataThatIsNotAnIdentityIsADecodeError) {
  auto dir = testsupport::freshDir("p12");
  // -nokeys gives a well-formed file that opens with the right passphrase but holds no private
  // key, so it must fail as undecodable and not as a passphrase error.
  sh("openssl pkcs12 -export -nokeys -in " + pkiPath("leaf.pem") + " -passout pass:p12-pass -out " +
     quoted(dir / "certonly.p12"));
  std::string good = pkiFile("identity.p12");
  struct Case {
    const char* name;
    std::string data;
  };
  const Case cases[] = {
      {"empty", ""},
      {"garbage", "definitely not PKCS#12"},
      {"certificate", pkiFile("leaf.der")},
      {"cut short", good.substr(0, good.size() / 2)},
      {"no key", testsupport::readFile(dir / "certonly.p12")},
  };
  // The passphrase stays the right one throughout, so the data alone decides the error code.
  for (const auto& c : cases) {
    os::ErrorRef error;
    EXPECT_FALSE(importPKCS12(c.data, "p12-pass", &error)) << c.name;
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->code(), kSecurityErrorDecode) << c.name;
  }
}
