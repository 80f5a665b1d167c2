#pragma once
// A courier module against real peers: the loopback test gateway over HTTPS and a mosquitto push
// broker, with the deployment settings pointed at them, on the manual clock. The fixture's work is in
// ModuleFixture.cpp, built once for the test program.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "os/foundation/Error.h"
#include "os/foundation/Value.h"
#include "tests/support/gateway/TestGateway.h"
#include "tests/support/push/MosquittoBroker.h"

class QZCUserInfo;
namespace os {
class ManualClock;
}

namespace moduletest {

inline constexpr const char* kAppKey = "23456789";
inline constexpr const char* kAppSecret = "test-secret";
inline constexpr const char* kLoginAPI = "vendrel.member.wireless.courier.registerlogin";
inline constexpr const char* kUpdateAPI = "vendrel.member.wireless.courier.updateuserinfo";

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The module and the platform services it touches as a new process has them: every test of the
  // program passes alone and all of them in one process.
  static void resetModule();

  // Starts the module and waits (bounded) until the push wrapper has finished starting.
  void startModule(long long environment = 0);

  static bool waitFor(const std::function<bool()>& pred, double seconds = 15);

  // How often a text appears in the broker's log (read while the main queue keeps running).
  int logCount(const std::string& text) const;

  // A host profile as the shell hands it over.
  static std::shared_ptr<QZCUserInfo> hostProfile();

  // The server's view: by default equal to what the module stores, so the reset path is taken.
  static os::Value serverProfile();

  static os::Value loginReply(const os::Value& profile);

  struct LoginOutcome {
    bool done = false;
    bool succeeded = false;
    std::shared_ptr<QZCUserInfo> profile;
    os::ErrorRef error;
  };

  LoginOutcome login(const std::shared_ptr<QZCUserInfo>& profile);

  std::shared_ptr<os::ManualClock> clock_;
  testsupport::TestGateway gateway_;
  testsupport::push::MosquittoBroker broker_;
  std::filesystem::path settingsDir_;
};

}  // namespace moduletest
