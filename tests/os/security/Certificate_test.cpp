/*
 * Checks certificate parsing and trust verdicts against key files on disk and the openssl command
 * line. The parsing tests compare DER and PEM readings byte for byte. The verdict table puts the
 * same leaf, anchors, intermediates and time to evaluateTrust and to openssl verify, so a wrong
 * expectation in a row shows up as an openssl mismatch. The last two tests follow the public key
 * out of a verdict, for an RSA leaf and for a certificate without an RSA key.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "os/security/Certificate.h"
#include "tests/os/security/SecurityTestSupport.h"

using namespace os::security;
using sectest::pkiFile;
using sectest::pkiPath;
using sectest::quoted;
using sectest::sh;
using sectest::tempFile;

namespace {

// The expectation records a failure but lets the test run on, so name must be a PEM file that
// parses for the dereference to hold.
Certificate cert(const std::string& name) {
  auto c = Certificate::fromPEM(pkiFile(name));
  EXPECT_TRUE(c) << name;
  return *c;
}

// openssl verify's verdict on the same question.
bool opensslTrusts(const std::string& leaf, const std::vector<std::string>& anchors,
                   const std::vector<std::string>& intermediates, std::optional<long long> at) {
  std::string anchorFile, chainFile;
  for (const auto& a : anchors) anchorFile += pkiFile(a);
  for (const auto& i : intermediates) chainFile += pkiFile(i);
  // -partial_chain lets a chain end at an anchor that is not self-signed; the "intermediate as
  // anchor" row needs it, because ca.pem is not given there.
  std::string command = "openssl verify -partial_chain -CAfile " + quoted(tempFile(anchorFile));
  // Untrusted certificates may link a chain but cannot end it.
  if (!chainFile.empty()) command += " -untrusted " + quoted(tempFile(chainFile));
  if (at) command += " -attime " + std::to_string(*at);
  int status = -1;
  testsupport::run(command + " " + pkiPath(leaf) + " >/dev/null 2>&1", &status);
  return status == 0;
}

}  // namespace

TEST(Certificate, ReadsDerAndPemOfTheSameCertificate) {
  auto fromDer = Certificate::fromDER(pkiFile("leaf.der"));
  auto fromPem = Certificate::fromPEM(pkiFile("leaf.pem"));
  ASSERT_TRUE(fromDer && fromPem);
  EXPECT_EQ(fromDer->der(), pkiFile("leaf.der"));
  EXPECT_TRUE(*fromDer == *fromPem);
  EXPECT_EQ(fromDer->subjectSummary(), "gateway.test");
  EXPECT_EQ(cert("ca.pem").subjectSummary(), "Courier Test CA");

  // The result keeps the order of the text: leaf first, CA second.
  auto both = Certificate::allFromPEM(pkiFile("leaf.pem") + pkiFile("ca.pem"));
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].der(), pkiFile("ca.der"));
}

TEST(Certificate, RefusesWhatIsNotOneCertificate) {
  std::string der = pkiFile("leaf.der");
  EXPECT_EQ(Certificate::fromDER(""), std::nullopt);
  EXPECT_EQ(Certificate::fromDER("not a certificate"), std::nullopt);
  // One byte too many, then one too few: the encoding has to fill the input exactly.
  EXPECT_EQ(Certificate::fromDER(der + "x"), std::nullopt);
  EXPECT_EQ(Certificate::fromDER(der.substr(0, der.size() - 1)), std::nullopt);
  EXPECT_EQ(Certificate::fromDER(pkiFile("leaf-pub.der")), std::nullopt);
  EXPECT_EQ(Certificate::fromPEM(pkiFile("leaf-pub.pem")), std::nullopt);
  EXPECT_TRUE(Certificate::allFromPEM("no pem here").empty());
}

TEST(Trust, VerdictTableAgreesWithOpensslVerify) {
  const long long year2200 = 7258118400;  // long after every test certificate expired
  const long long year1990 = 631152000;   // before any was issued
  struct Case {
    const char* name;
    std::string leaf;
    std::vector<std::string> anchors;
    std::vector<std::string> intermediates;
    // Unset leaves the time to each side's default; openssl verify then takes the current time.
    std::optional<long long> at;
    bool trusted;
  };
  // Rows differ from a trusted one in as little as possible. The forged leaf stays refused even
  // with impostor-ca.pem on offer, since an intermediate has no trust of its own and the chain
  // must still reach ca.pem.
  const Case cases[] = {
      {"signed by the anchor", "leaf.pem", {"ca.pem"}, {}, {}, true},
      {"among several anchors", "leaf.pem", {"other-ca.pem", "ca.pem"}, {}, {}, true},
      {"other anchor only", "leaf.pem", {"other-ca.pem"}, {}, {}, false},
      {"no anchors", "leaf.pem", {}, {}, {}, false},
      {"self-signed, anchored", "self.pem", {"self.pem"}, {}, {}, true},
      {"self-signed, not anchored", "self.pem", {"ca.pem"}, {}, {}, false},
      {"chain through intermediate", "leaf-via-inter.pem", {"ca.pem"}, {"inter.pem"}, {}, true},
      {"intermediate missing", "leaf-via-inter.pem", {"ca.pem"}, {}, {}, false},
      {"intermediate as anchor", "leaf-via-inter.pem", {"inter.pem"}, {}, {}, true},
      {"issuer name forged", "forged.pem", {"ca.pem"}, {}, {}, false},
      {"forged, impostor offered as intermediate", "forged.pem", {"ca.pem"}, {"impostor-ca.pem"}, {}, false},
      {"expired", "leaf.pem", {"ca.pem"}, {}, year2200, false},
      {"not yet valid", "leaf.pem", {"ca.pem"}, {}, year1990, false},
  };
  for (const auto& c : cases) {
    std::vector<Certificate> anchors, intermediates;
    for (const auto& a : c.anchors) anchors.push_back(cert(a));
    for (const auto& i : c.intermediates) intermediates.push_back(cert(i));
    std::optional<os::Date> at;
    // The same number goes to -attime, which counts seconds since 1970, so both sides judge one
    // moment.
    if (c.at) at = os::Date(static_cast<double>(*c.at));

    TrustEvaluation verdict = evaluateTrust(cert(c.leaf), anchors, intermediates, at);
    EXPECT_EQ(verdict.trusted, c.trusted) << c.name << ": " << verdict.reason;
    EXPECT_EQ(opensslTrusts(c.leaf, c.anchors, c.intermediates, c.at), c.trusted) << c.name << " (openssl)";
    // A refused certificate must not hand out its key, so callers cannot encrypt to it by skipping
    // the verdict.
    EXPECT_EQ(verdict.publicKey.has_value(), c.trusted) << c.name;
    if (c.trusted) EXPECT_EQ(verdict.reason, "ok") << c.name;
    else EXPECT_NE(verdict.reason, "ok") << c.name;
  }
}

TEST(Trust, KeyOfATrustedCertificateEncryptsForItsPrivateKey) {
  TrustEvaluation verdict = evaluateTrust(*Certificate::fromDER(pkiFile("leaf.der")), {cert("ca.pem")});
  ASSERT_TRUE(verdict.trusted) << verdict.reason;
  ASSERT_TRUE(verdict.publicKey);
  EXPECT_EQ(verdict.publicKey->der(), pkiFile("leaf-pub.der"));
  auto encrypted = verdict.publicKey->encryptPKCS1("waybill 7788");
  ASSERT_TRUE(encrypted);
  EXPECT_EQ(sh("openssl pkeyutl -decrypt -inkey " + pkiPath("leaf.key") + " -in " + quoted(tempFile(*encrypted))),
            "waybill 7788");
}

TEST(Trust, TrustedCertificateWithoutAnRsaKeyGivesNoKey) {
  // The certificate is its own anchor, so trust holds and the absent key is due to the key type
  // alone.
  TrustEvaluation verdict = evaluateTrust(cert("ec.pem"), {cert("ec.pem")});
  EXPECT_TRUE(verdict.trusted) << verdict.reason;
  EXPECT_FALSE(verdict.publicKey);
}
