#pragma once
// The host shell against real peers: the loopback test gateway over HTTPS (signs checked with the
// secret the request-signing component holds for the shell's app keys) and a mosquitto push broker,
// on the manual clock, with a clean app home for every test. The fixture's work is in
// ShellFixture.cpp, built once for the test program.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "os/foundation/Value.h"
#include "tests/support/gateway/TestGateway.h"
#include "tests/support/push/MosquittoBroker.h"

class DWKAppDelegate;
class QZCUserInfo;
namespace os {
class ManualClock;
}

namespace shelltest {

inline constexpr const char* kSecret = "shell-test-secret";
inline constexpr const char* kLoginAPI = "vendrel.member.wireless.courier.registerlogin";

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  virtual bool needsBroker() const { return true; }

  // Everything a launch or a login leaves behind in this process, back to a fresh install.
  static void resetPlatform();

  static bool waitFor(const std::function<bool()>& pred, double seconds = 15);

  // The shell launched as the platform launches it; the delegate is returned.
  std::shared_ptr<DWKAppDelegate> launch(long long environment = 0);

  // The server's answer to the module's login for a profile.
  static os::Value loginReply(const QZCUserInfo& profile);

  // The fixture courier as a finished sign-in leaves him.
  static std::shared_ptr<QZCUserInfo> courierProfile();

  static long long nowMs();

  std::shared_ptr<os::ManualClock> clock_;
  testsupport::TestGateway gateway_;
  testsupport::push::MosquittoBroker broker_;
  std::filesystem::path settingsDir_;
};

// Tests of the shell that talk to the gateway only.
class ShellGatewayTest : public ShellTest {
 protected:
  bool needsBroker() const override { return false; }
};

}  // namespace shelltest
