/*
 * Sends HTTPS requests from HttpClient to a loopback server that presents a chosen certificate,
 * and checks which certificates the client accepts and where it takes its extra CA from. The CA
 * path comes from the COURIER_CA_FILE variable or, when that is unset or empty, from the caFile
 * entry of the settings file in the app home. What has been read from either file stays in use
 * until reloadSettings(), so a test that changes a file reloads before it expects a difference.
 * Outcome collects the result of a request, with error code 0 for success.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "os/net/HttpClient.h"
#include "os/net/NetSettings.h"
#include "os/net/Reachability.h"
#include "os/net/TransportError.h"
#include "tests/os/net/Outcome.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/LoopbackServer.h"

using namespace os::net;
using nettest::code;
using nettest::Outcome;
using testsupport::net::LoopbackServer;
using testsupport::net::Reply;
using Tls = LoopbackServer::Tls;

namespace {

// Each call makes its own client, so the flag set here affects this request alone. It waits before
// it returns, so callers can read the outcome at once. The path is fixed: a server passed in must
// have a reply registered for GET /secure.
std::shared_ptr<Outcome> fetch(const LoopbackServer& server, bool allowInvalidCertificates) {
  auto client = HttpClient::create();
  client->setAllowInvalidCertificates(allowInvalidCertificates);
  auto out = Outcome::make();
  client->getJSON(server.url("/secure"), {}, out->jsonCompletion());
  EXPECT_TRUE(out->wait());
  return out;
}

// Hands back the exit status of the command, 0 for a certificate that openssl accepts; what it
// prints is thrown away. The arguments are pasted into a shell command, so callers put quotes
// around their paths.
int opensslVerify(const std::string& args) {
  int status = -1;
  testsupport::run("openssl verify " + args + " >/dev/null 2>&1", &status);
  return status;
}

// Reachability and the loaded settings belong to the whole process. The status is set to WiFi
// because a request made while it says there is no network fails before any TLS takes place. Both
// hooks reload the settings so that a CA read in one test is not still trusted in the next.
class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reachability::shared().setStatus(Reachability::Status::viaWiFi);
    reloadSettings();
  }
  void TearDown() override {
    testsupport::net::untrustTestCA();
    reloadSettings();
  }
};

}  // namespace

// The certificates behave as the cases below assume, as openssl itself judges them.
TEST_F(TlsTest, TestCertificatesAreWhatTheyClaimToBe) {
  const auto& c = testsupport::net::testCertificates();
  ASSERT_FALSE(c.caCert.empty());
  auto ca = "-CAfile '" + c.caCert.string() + "' ";
  EXPECT_EQ(opensslVerify(ca + "-verify_hostname localhost '" + c.serverCert.string() + "'"), 0);
  // The server certificate covers the loopback host by name and by address, so it holds whichever
  // of the two a URL uses.
  EXPECT_EQ(opensslVerify(ca + "-verify_ip 127.0.0.1 '" + c.serverCert.string() + "'"), 0);
  EXPECT_NE(opensslVerify(ca + "'" + c.selfSignedCert.string() + "'"), 0);
  // Used as its own CA, the self-signed certificate passes, name included. The "itself trusted"
  // case below depends on this.
  EXPECT_EQ(opensslVerify("-CAfile '" + c.selfSignedCert.string() + "' -verify_hostname localhost '" +
                          c.selfSignedCert.string() + "'"),
            0);
  // This pair isolates the name: the chain to the test CA is good and only the host name check
  // fails. A refusal in the wrong-host cases can therefore not be blamed on the issuer.
  EXPECT_EQ(opensslVerify(ca + "'" + c.otherHostCert.string() + "'"), 0);
  EXPECT_NE(opensslVerify(ca + "-verify_hostname localhost '" + c.otherHostCert.string() + "'"), 0);
}

// Each row starts a server with one kind of certificate, sets what is trusted and makes one
// request. Rows that differ only in allowInvalid expect the same code, which is how the table
// shows that the flag changes nothing.
TEST_F(TlsTest, CertificatesAreVerifiedWhateverTheAllowInvalidFlagSays) {
  const auto& c = testsupport::net::testCertificates();
  struct Case {
    const char* name;
    Tls tls;
    std::filesystem::path trusted;  // COURIER_CA_FILE, empty for none
    bool allowInvalid;
    long long error;
  } cases[] = {
      {"CA not trusted", Tls::trusted, {}, false, code(TransportErrorCode::secureConnectionFailed)},
      {"CA not trusted, accept-any asked", Tls::trusted, {}, true, code(TransportErrorCode::secureConnectionFailed)},
      {"CA trusted", Tls::trusted, c.caCert, false, 0},
      {"CA trusted, accept-any asked", Tls::trusted, c.caCert, true, 0},
      {"self-signed, accept-any asked", Tls::selfSigned, c.caCert, true, code(TransportErrorCode::secureConnectionFailed)},
      {"self-signed, nothing trusted", Tls::selfSigned, {}, true, code(TransportErrorCode::secureConnectionFailed)},
      {"self-signed, itself trusted", Tls::selfSigned, c.selfSignedCert, false, 0},
      {"wrong host name, accept-any asked", Tls::otherHost, c.caCert, true, code(TransportErrorCode::secureConnectionFailed)},
      {"wrong host name", Tls::otherHost, c.caCert, false, code(TransportErrorCode::secureConnectionFailed)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    LoopbackServer server(k.tls);
    server.reply("GET", "/secure", Reply::json(R"({"secure":true})"));
    ASSERT_TRUE(server.start());
    // No reload follows the change of the variable: the loop depends on the next request noticing
    // that COURIER_CA_FILE names another file or none.
    if (k.trusted.empty()) {
      testsupport::unsetEnv("COURIER_CA_FILE");
    } else {
      testsupport::setEnv("COURIER_CA_FILE", k.trusted);
    }
    auto out = fetch(server, k.allowInvalid);
    EXPECT_EQ(out->errorCode(), k.error);
    if (k.error) {
      EXPECT_EQ(out->response().status, 0);  // nothing of a reply was accepted
      // The handshake fails before the request is written, so the server's count for the path
      // stays at 0.
      EXPECT_EQ(server.count("/secure"), 0u);
    } else {
      EXPECT_EQ(out->json(), os::Value::parse(R"({"secure":true})"));
    }
  }
}

TEST_F(TlsTest, TheAcceptAnyRequestIsStoredAndReportedButVerificationStaysOn) {
  auto client = HttpClient::create();
  EXPECT_FALSE(client->allowInvalidCertificates());
  client->setAllowInvalidCertificates(true);
  EXPECT_TRUE(client->allowInvalidCertificates());
  EXPECT_TRUE(client->securityPolicy().allowInvalidCertificates);
  EXPECT_TRUE(client->securityPolicy().validatesCertificateChain());
  EXPECT_TRUE(client->securityPolicy().validatesDomainName());
  SecurityPolicy policy;
  // The flag is part of the policy, so a default policy put in place of the old one also takes the
  // flag back from true to false.
  client->setSecurityPolicy(policy);
  EXPECT_FALSE(client->allowInvalidCertificates());
}

TEST_F(TlsTest, TheSettingsFileNamesTheExtraCA) {
  const auto& c = testsupport::net::testCertificates();
  // The variable outranks the settings file, so it has to be out of the way before the file can be
  // tested.
  testsupport::unsetEnv("COURIER_CA_FILE");
  EXPECT_EQ(settingsFilePath(), testsupport::home() / "Library" / "net.json");
  EXPECT_EQ(extraCAFile(), std::nullopt);

  // A relative path is taken from the settings file's folder.
  std::filesystem::create_directories(testsupport::home() / "Library" / "certs");
  std::filesystem::copy_file(c.caCert, testsupport::home() / "Library" / "certs" / "sandbox-ca.pem");
  testsupport::writeFile(settingsFilePath(), R"({"caFile": "certs/sandbox-ca.pem"})");
  // The extraCAFile() call above has already found that there were no settings; without a reload
  // that answer would stand.
  reloadSettings();
  EXPECT_EQ(extraCAFile(), testsupport::home() / "Library" / "certs" / "sandbox-ca.pem");

  LoopbackServer server(Tls::trusted);
  server.reply("GET", "/secure", Reply::json(R"({"secure":true})"));
  ASSERT_TRUE(server.start());
  EXPECT_EQ(fetch(server, false)->errorCode(), 0);

  // The environment comes first: pointing it at another CA takes the file's trust away.
  testsupport::setEnv("COURIER_CA_FILE", c.selfSignedCert);
  EXPECT_EQ(extraCAFile(), c.selfSignedCert);
  // Same server, same settings file, only the variable differs. If the two sources were added
  // together, this request would still succeed.
  EXPECT_EQ(fetch(server, false)->errorCode(), code(TransportErrorCode::secureConnectionFailed));
}

// Settings that cannot be parsed, lack the key or hold an empty value all count as naming no CA.
// An absolute path is handed back as written, without a check that the file exists: nothing here
// creates it.
TEST_F(TlsTest, SettingsThatNameNoUsableFile) {
  struct Case {
    const char* name;
    std::string settings;
    std::optional<std::filesystem::path> expected;
  } cases[] = {
      {"not JSON", "caFile=/x.pem", std::nullopt},
      {"no key", R"({"other": "/x.pem"})", std::nullopt},
      {"empty", R"({"caFile": ""})", std::nullopt},
      {"absolute", R"({"caFile": "/etc/sandbox/ca.pem"})", std::filesystem::path("/etc/sandbox/ca.pem")},
  };
  testsupport::unsetEnv("COURIER_CA_FILE");
  for (const auto& k : cases) {
    testsupport::writeFile(settingsFilePath(), k.settings);
    reloadSettings();
    EXPECT_EQ(extraCAFile(), k.expected) << k.name;
  }
  testsupport::setEnv("COURIER_CA_FILE", "");  // empty counts as unset
  // The settings file still holds the last row of the table, so the "absolute" row has to stay
  // last.
  EXPECT_EQ(extraCAFile(), std::filesystem::path("/etc/sandbox/ca.pem"));
}

// A CA file that is named but missing is an error for HTTPS, not a reason to go on without it.
// Plain HTTP needs no CA and still works.
TEST_F(TlsTest, AnUnreadableCAFileFailsSecureRequestsButNotPlainOnes) {
  testsupport::setEnv("COURIER_CA_FILE", (testsupport::home() / "missing-ca.pem"));
  LoopbackServer secure(Tls::trusted), plain;
  secure.reply("GET", "/secure", Reply::json("{}"));
  plain.reply("GET", "/secure", Reply::json("{}"));
  ASSERT_TRUE(secure.start());
  ASSERT_TRUE(plain.start());
  auto failed = fetch(secure, false);
  EXPECT_EQ(failed->errorCode(), code(TransportErrorCode::secureConnectionFailed));
  // The detail text names the file, so whoever reads the error can tell which path is wrong.
  EXPECT_NE(failed->error()->userInfo().value(kErrorDetailKey, "").find("missing-ca.pem"), std::string::npos);
  EXPECT_EQ(fetch(plain, false)->errorCode(), 0);
}

TEST_F(TlsTest, ManyConcurrentSecureRequests) {
  testsupport::net::trustTestCA();
  LoopbackServer server(Tls::trusted);
  // The server echoes n, so an answer handed to the wrong one of the 24 requests shows up as a
  // wrong number.
  server.on("GET", "/secure", [](const testsupport::net::Request& req) {
    return Reply::json(os::Value{{"n", req.queryParam("n").value_or("")}}.dump());
  });
  ASSERT_TRUE(server.start());
  auto client = HttpClient::create();
  std::vector<std::shared_ptr<Outcome>> outs;
  for (int i = 0; i < 24; ++i) {
    outs.push_back(Outcome::make());
    client->getJSON(server.url("/secure"), {{"n", std::to_string(i)}}, outs.back()->jsonCompletion());
  }
  for (int i = 0; i < 24; ++i) {
    ASSERT_TRUE(outs[i]->wait(20));
    EXPECT_EQ(outs[i]->json(), (os::Value{{"n", std::to_string(i)}}));
    EXPECT_FALSE(outs[i]->ranOnMainThread());
  }
}

// The CA file is read once, not for every request; a settings reload reads it again.
TEST_F(TlsTest, AReplacedCAFileTakesEffectAfterASettingsReload) {
  const auto& c = testsupport::net::testCertificates();
  auto ca = testsupport::home() / "rotating-ca.pem";
  testsupport::setEnv("COURIER_CA_FILE", ca);
  LoopbackServer server(Tls::trusted);
  server.reply("GET", "/secure", Reply::json("{}"));
  ASSERT_TRUE(server.start());

  testsupport::writeFile(ca, testsupport::readFile(c.selfSignedCert));
  reloadSettings();
  EXPECT_EQ(fetch(server, false)->errorCode(), code(TransportErrorCode::secureConnectionFailed));
  // Same path, new content: the next request still fails because the self-signed certificate read
  // earlier is in use.
  testsupport::writeFile(ca, testsupport::readFile(c.caCert) + "\n");
  EXPECT_EQ(fetch(server, false)->errorCode(), code(TransportErrorCode::secureConnectionFailed));  // as read
  reloadSettings();
  EXPECT_EQ(fetch(server, false)->errorCode(), 0);
  testsupport::writeFile(ca, testsupport::readFile(c.selfSignedCert));
  reloadSettings();
  // The opposite direction: an earlier success with this server does not keep it accepted once the
  // CA is gone.
  EXPECT_EQ(fetch(server, false)->errorCode(), code(TransportErrorCode::secureConnectionFailed));
}

// The settings file is read once per app home and settings reload, not for every request.
TEST_F(TlsTest, TheSettingsFileIsReadOncePerReload) {
  const auto& c = testsupport::net::testCertificates();
  testsupport::unsetEnv("COURIER_CA_FILE");
  testsupport::writeFile(settingsFilePath(), os::Value{{"caFile", c.caCert.string()}}.dump());
  reloadSettings();
  EXPECT_EQ(extraCAFile(), c.caCert);
  std::filesystem::remove(settingsFilePath());
  // The file is already deleted, so this answer can only come from the earlier read.
  EXPECT_EQ(extraCAFile(), c.caCert);
  reloadSettings();
  EXPECT_EQ(extraCAFile(), std::nullopt);
}
