#pragma once
// A sandbox service in the test process (its own state folder, real mosquitto, real HTTPS) and the
// module's real gateway client pointed at it. Included by every test of the sandbox program: the
// fixture's work is in SandboxFixture.cpp, built once, and this header brings only what the tests
// name (the sandbox itself, values and errors).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "QZCUser/TRELLIS/QZCTrellisSignatureProtocol.h"
#include "base/QZXError.h"
#include "os/foundation/Error.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/Value.h"
#include "tests/support/TestSupport.h"
#include "tools/sandbox/ObjectStore.h"
#include "tools/sandbox/Sandbox.h"
#include "tools/sandbox/Verification.h"

class QZCUserInfo;
namespace os {
class ManualClock;
}
namespace os::security {
class RequestSigner;
}

namespace sandboxtest {

inline constexpr const char* kAppKey = "60718295";
// The grab API and a device record as the app sends them, for the tests that grab before their own step.
inline constexpr const char* kGrab = "vendrel.pobble.graborder.applytask";
inline constexpr const char* kDevice = R"({"BSSID":"", "SSID":"", "wifiIP":"", "cellularIP":"10.0.0.2"})";
// The APIs that several tests call, fault or count by name.
inline constexpr const char* kModuleLogin = "vendrel.member.wireless.courier.registerlogin";
inline constexpr const char* kSdkLogin = "vendrel.pardo.sdk.login";
inline constexpr const char* kDutyQuery = "vendrel.pobble.courier.online.query";
inline constexpr const char* kDutyUpdate = "vendrel.pobble.courier.online.update";
inline constexpr const char* kMyGroups = "vendrel.pobble.graborder.querymygrouporders";
inline constexpr const char* kDetail = "vendrel.pobble.graborder.queryorderdetailinfo";
inline constexpr const char* kWallet = "vendrel.nbbalance.trellis.mywallet";
inline constexpr const char* kCash = "vendrel.pobble.accout.cashwithtype";
// The sandbox's command, for the tests that run it.
inline const std::string kBinary = (testsupport::binaryDir() / "tools/sandbox/courier-sandbox").string();

// Signs as the host shell does: the sign text goes to the request-signing component with the app key.
class ComponentSigner : public QZCTrellisSignatureProtocol {
 public:
  explicit ComponentSigner(std::shared_ptr<os::security::RequestSigner> signer) : signer_(std::move(signer)) {}
  std::optional<std::string> signatureWithParameters(const os::Value& parameters,
                                                     const std::optional<std::string>& appKey,
                                                     const std::optional<std::string>&) override;

 private:
  std::shared_ptr<os::security::RequestSigner> signer_;
};

// Gives a fixed sign whatever the parameters.
class FixedSigner : public QZCTrellisSignatureProtocol {
 public:
  explicit FixedSigner(std::string sign) : sign_(std::move(sign)) {}
  std::optional<std::string> signatureWithParameters(const os::Value&, const std::optional<std::string>&,
                                                     const std::optional<std::string>&) override {
    return sign_;
  }

 private:
  std::string sign_;
};

struct Outcome {
  bool done = false;
  bool ok = false;
  os::Value data;
  os::ErrorRef error;
};

class SandboxTest : public ::testing::Test {
 protected:
  SandboxTest();
  ~SandboxTest() override;
  void SetUp() override;

  // A gateway context for the sandbox with the fixture's app key and secret, as SetUp makes it (a test
  // that changed the context starts over from here).
  void useFreshContext();

  void TearDown() override;

  // The service unreachable, as when the server is down: the connections the app keeps are closed, then
  // the whole sandbox stops; every request is refused at the connection until startServiceAgain().
  void stopService();
  // The sandbox started again on the same state and the same (kept) ports: a server back with all it held.
  void startServiceAgain();

  // The app stamps and signs every request anew: the courier's next attempt, a second later on the
  // app's clock, is a new request, never a replay of the one before (which the gateway refuses).
  void aSecondLater();
  std::shared_ptr<os::ManualClock> stampClock_;

  // Runs before the sandbox starts (a test may place a secrets file first).
  virtual void prepareState(const std::filesystem::path&) {}

  // The access token the fixture courier 10001 holds: the module's session login needs it.
  std::string validToken();
  // A fresh access token of the account, as its registration would issue one.
  std::string tokenOf(std::int64_t accountId);

  std::string gatewayURL() const;

  static std::shared_ptr<QZCTrellisContext> context();

  // One request through the module's gateway client, waited for (bounded) on the main run loop.
  Outcome call(const std::string& httpMethod, const std::string& api, const os::Value& params = os::Value::object());
  // The fixture courier 10001 signs in through the module's login, and the module's context takes his
  // user id and session. False when the login failed (the context is then left as it was).
  bool openTheFixtureCouriersSession();

  // Points the whole module at this sandbox as `courier-sandbox app-settings` does: a settings folder
  // with the gateway and push centre hosts, and the push broker. Returns the folder.
  std::filesystem::path pointTheAppAtTheSandbox();

  // Makes every session of the user `seconds` older, as if it had been opened that long before. Written
  // through a connection of its own to the state file, as another process would.
  void ageSessions(const std::string& userId, double seconds);

  // The request log's lines.
  std::vector<std::string> logLines() const;
  // How many lines of the request log name the API.
  size_t requestsOf(const std::string& api) const;

  // The verification submissions and the stored objects, but for the fixture courier under review's
  // own submission and its screenshot, which every state holds from the start.
  std::vector<sandbox::VerificationSubmission> submissionsMade() const;
  std::vector<sandbox::StoredObject> objectsStored() const;

  std::filesystem::path dir_;
  std::unique_ptr<sandbox::Sandbox> sandbox_;
  std::string secret_;
};

os::Value fixtureProfile();

// The shell's sign-in against the sandbox, as the sign-in page takes it: the payment service signs an
// authorisation request, the payment app approves it for a payment user, the app login exchanges the
// code for the account and its sign-in proof.
class SignInTest : public SandboxTest {
 protected:
  // Signs a request for `target` and answers the code `userId`'s approval in the payment app carries.
  std::string approve(const std::string& target, const std::string& userId);
  Outcome appLogin(const std::string& authInfo);
  // The account a payment user signs in to, with the proof its app login answered.
  struct SignedIn {
    long long accountId = 0;
    std::string proof;
    os::Value record;
  };
  SignedIn signIn(const std::string& paymentUser);
  // "account_id" and "login_token", with more parameters.
  static os::Value accountParams(const SignedIn& who, os::Value more = os::Value::object());

 private:
  int targets_ = 0;
};

// The module's session login request for a profile, with the courier's access token.
os::Value loginRequest(const std::string& token, const os::Value& profile = fixtureProfile());

// The fixture courier of fixtureProfile() as the app holds him: who he is, before the server's details.
std::shared_ptr<QZCUserInfo> fixtureCourier();

}  // namespace sandboxtest
