#pragma once
// Order-taking tests against the loopback test gateway, on the manual clock, in Asia/Shanghai.
#include <gtest/gtest.h>

#include <memory>

#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "os/foundation/DateFormatter.h"
#include "os/foundation/RunLoop.h"
#include "tests/support/gateway/TestGateway.h"

namespace takingordertest {

// 2026-12-13 10:00:00 in Asia/Shanghai.
inline constexpr double kNow = 1797127200.0;

class GatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::RunLoop::main().reset();
    clock_ = os::useManualClock(os::Date(kNow));
    os::setDeviceTimeZone("Asia/Shanghai");
    gateway_.setAppSecret("secret-1");
    ASSERT_TRUE(gateway_.start());
    auto ctx = std::make_shared<QZCTrellisContext>();
    ctx->setAppKey("key-1");
    ctx->setAppSecret("secret-1");
    ctx->setSdkVersion("3.4.0");
    ctx->setBaseURL(gateway_.baseURL());
    QZCTrellisContext::setContext(ctx);
  }
  void TearDown() override {
    QZCTrellisContext::setContext(nullptr);
    os::RunLoop::main().reset();
    gateway_.stop();
    os::setDeviceTimeZone("");
  }
  // Runs the main queue until `pred` holds (bounded, real time; the manual clock stays).
  static bool waitFor(const std::function<bool()>& pred, double seconds = 20) {
    return os::RunLoop::main().waitUntil(pred, seconds);
  }

  std::shared_ptr<os::ManualClock> clock_;
  testsupport::TestGateway gateway_;
};

// Milliseconds since 1970 of `seconds` from the manual clock's now.
inline long long msFromNow(double seconds) { return static_cast<long long>((os::Date::now().timeIntervalSince1970() + seconds) * 1000.0); }

}  // namespace takingordertest
