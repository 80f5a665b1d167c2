#pragma once
// Order-taking screens against the loopback test gateway on the manual clock: a gateway context that
// points at it, the order topic's push handler (pushes are delivered to it as the push channel would),
// the router as the session service sets it up, and every shared state these screens touch reset
// before and after each test.
#include <gtest/gtest.h>

#include <memory>

#include "QZCUser/Push/QZCPushService.h"
#include "QZCUser/Push/QZCTarnNotificationHandler.h"
#include "QZCUser/Manager/QZCCache.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/UserDefaults.h"
#include "os/ui/AlertView.h"
#include "os/ui/Application.h"
#include "os/ui/Screen.h"
#include "os/ui/Testing.h"
#include "tests/src/QZCTakingOrder/TakingOrderFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/gateway/TestGateway.h"
#include "tests/support/ui/Screens.h"
#include "ui/QZCHUD.h"
#include "ui/QZCURLRoute.h"
#include "tests/support/net/WorkWait.h"

namespace hometest {

inline constexpr const char* kAppKey = "23456789";
inline constexpr const char* kAppSecret = "test-secret";

// Every shared state the order-taking screens touch, as a fresh process has it: the test driver, alerts,
// the application, the main screen and run loop, the gateway context, push handlers, the cache, the HUD
// and the tutorial's once-only flags.
inline void resetSharedScreenState() {
  os::ui::driver::reset();
  os::ui::AlertView::dismissAll();
  os::ui::Application::sharedApplication().reset();
  os::ui::Screen::setMain(os::ui::Screen{});
  os::RunLoop::main().reset();
  QZCTrellisContext::setContext(nullptr);
  QZCPushService::sharedInstance().resetForTesting();
  QZCCache::sharedCache().removeAllObjects();
  qz_HUDFeedback().reset();
  auto& defaults = os::UserDefaults::standardUserDefaults();
  defaults.removeObjectForKey("kShowQZCTakingOrderTutorialViewControllerOnce");
  defaults.removeObjectForKey("kFreshTeachingStep");
  defaults.synchronize();
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetShared();
    clock_ = os::useManualClock(os::Date(1765600000.0));  // 2025-12-13 12:26:40 in Shanghai
    gateway_.setAppSecret(std::string(kAppSecret));
    ASSERT_TRUE(gateway_.start());
    auto context = std::make_shared<QZCTrellisContext>();
    context->setAppKey(std::string(kAppKey));
    context->setAppSecret(std::string(kAppSecret));
    context->setBaseURL(gateway_.baseURL());
    context->setBaseURLForHTTPS(gateway_.baseURL());
    QZCTrellisContext::setContext(context);
    pushHandler_ = std::make_shared<QZCTarnNotificationHandler>();
    QZCPushService::sharedInstance().registerNotificationHandler(pushHandler_, QZCTarnNotificationHandler::staticTopicName());
    auto route = QZCURLRoute::shareInstance();
    route->setManager(std::make_shared<QZCURLRouteManager>());
    QZCURLRoute::createInstanceWithManagerBlock([](QZCURLRouteManager& manager) {
      manager.setRouterFileName("QZCURLRouteMapList.plist");
      manager.setWebControllerClass("QZWebViewController");
    });
  }

  void TearDown() override {
    resetShared();
    gateway_.stop();
  }

  static void resetShared() { resetSharedScreenState(); }

  // Lets the main queue run until the condition holds (bounded by the work, tests/support/net/WorkWait.h):
  // gateway answers arrive from the loopback server's thread.
  static bool waitFor(const std::function<bool()>& condition, double seconds = 15) {
    return testsupport::waitForWork(condition, seconds);
  }
  // Moves the manual clock: animations and timers due by then finish.
  static void advance(double seconds) { os::RunLoop::main().advance(seconds); }

  // Delivers one order-topic message as the push channel does.
  void push(const os::Value& message) { pushHandler_->onReceiveData(os::jsonText(message), "test"); }

  std::shared_ptr<os::ManualClock> clock_;
  testsupport::TestGateway gateway_;
  std::shared_ptr<QZCTarnNotificationHandler> pushHandler_;
};

}  // namespace hometest
