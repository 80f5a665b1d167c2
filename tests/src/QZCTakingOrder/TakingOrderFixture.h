#pragma once
// Order-taking tests against the loopback test gateway, on the manual clock, in Asia/Shanghai.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "ui/QZViewControllerCommonCapability.h"
#include "os/foundation/DateFormatter.h"
#include "os/foundation/RunLoop.h"
#include "tests/support/gateway/TestGateway.h"
#include "tests/support/net/WorkWait.h"

namespace takingordertest {

// What a page would do for a view model, recorded: the pull and load-more handlers it was given and
// each show (true) and hide (false) of its loading indicator.
class RecordingCapability : public QZViewControllerCommonCapability {
 public:
  void pushViewController(const os::ui::ViewControllerRef&) override {}
  void pushViewController(const os::ui::ViewControllerRef&, bool) override {}
  void popViewControllerAnimated(bool) override {}
  void popToViewController(const os::ui::ViewControllerRef&, bool) override {}
  std::optional<std::vector<os::ui::ViewControllerRef>> viewControllers() override { return std::nullopt; }
  void addViewToControllerRootView(const os::ui::ViewRef&) override {}
  void bindWithViewController(const os::ui::ViewControllerRef&) override {}
  void setPullToRefreshScrollView(const std::shared_ptr<os::ui::ScrollView>&) override {}
  void setPullToRefreshBeginCallback(std::function<void()> callback) override { pull = std::move(callback); }
  void setInfiniteToRefreshScrollView(const std::shared_ptr<os::ui::ScrollView>&) override {}
  void setInfiniteToRefreshBeginCallback(std::function<void()> callback) override { more = std::move(callback); }
  void endPullToRefresh() override {}
  void endInfiniteToRefresh() override {}
  void showLoadingIndicator() override { loading.push_back(true); }
  void hideLoadingIndicator() override { loading.push_back(false); }
  void showToast(const QZToastData&) override {}
  void showNoContentCover() override {}
  void hideNoContentCover() override {}
  int shown() const { return static_cast<int>(std::count(loading.begin(), loading.end(), true)); }
  int hidden() const { return static_cast<int>(std::count(loading.begin(), loading.end(), false)); }
  std::function<void()> pull, more;
  std::vector<bool> loading;
};

// Runs the main queue until every gateway request sent so far has been answered and its handler has
// run, requests sent by those handlers included (bounded by the work: tests/support/net/WorkWait.h; a manual
// clock stays).
inline bool waitForGatewayReplies(double seconds = 20) {
  return testsupport::waitForWork([] { return QZCTrellisSessionManager::requestsInFlight() == 0; }, seconds);
}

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
  // Runs the main queue until `pred` holds (bounded by the work: tests/support/net/WorkWait.h; the manual
  // clock stays).
  static bool waitFor(const std::function<bool()>& pred, double seconds = 20) {
    return testsupport::waitForWork(pred, seconds);
  }

  std::shared_ptr<os::ManualClock> clock_;
  testsupport::TestGateway gateway_;
};

// Milliseconds since 1970 of `seconds` from the manual clock's now.
inline long long msFromNow(double seconds) { return static_cast<long long>((os::Date::now().timeIntervalSince1970() + seconds) * 1000.0); }

}  // namespace takingordertest
