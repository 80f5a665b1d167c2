#pragma once
// Helpers of the module's page tests: a quiet platform per test and pictures of the screens.
#include <gtest/gtest.h>

#include <filesystem>

#include "os/foundation/RunLoop.h"
#include "os/ui/Snapshot.h"
#include "os/ui/Testing.h"
#include "tests/support/TestSupport.h"
#include "os/ui/NavigationController.h"
#include "ui/QZCURLRoute.h"
#include "ui/QZInternalBaseViewController.h"

namespace uitest {

// Writes the view's picture to build/screens for people to look at.
inline void keepSnapshot(const os::ui::View& v, const std::string& name) {
  testsupport::writeScreen(std::filesystem::path(name).replace_extension().string(), os::ui::snapshot(v));
}

// The router as the session service sets it up, with a fresh manager.
inline void resetRouter() {
  auto route = QZCURLRoute::shareInstance();
  route->setManager(std::make_shared<QZCURLRouteManager>());
  QZCURLRoute::createInstanceWithManagerBlock([](QZCURLRouteManager& manager) {
    manager.setRouterFileName("QZCURLRouteMapList.plist");
    manager.setWebControllerClass("QZWebViewController");
  });
}

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    os::ui::driver::reset();
    resetRouter();
  }
  void TearDown() override {
    window_.reset();
    os::ui::driver::reset();
  }
  // Shows the controller in a window; the router follows it once it has appeared.
  std::shared_ptr<os::ui::Window> show(const os::ui::ViewControllerRef& root) {
    window_ = os::ui::driver::show(root);
    settle();
    return window_;
  }
  // Lets pushes and pops finish on the clock.
  static void settle() { os::RunLoop::main().advance(1); }
  std::shared_ptr<os::ui::Window> window_;
};

// A shown navigation stack with a module screen as its root.
class StackTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    root_ = std::make_shared<QZInternalBaseViewController>();
    nav_ = std::make_shared<os::ui::NavigationController>(root_);
    show(nav_);
  }
  std::shared_ptr<QZInternalBaseViewController> root_;
  std::shared_ptr<os::ui::NavigationController> nav_;
};

}  // namespace uitest
