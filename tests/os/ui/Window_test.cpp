/*
 * Checks how the application tracks its visible windows and how a window sizes its root view.
 * Showing or hiding a window changes the application's list and may change the key window, so the
 * first test goes through one sequence in which each step builds on the one before. The
 * application object is shared, which is why the fixture resets the driver around each test.
 */
#include "os/ui/Window.h"

#include <gtest/gtest.h>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Application.h"
#include "os/ui/Testing.h"

using namespace os::ui;
namespace uit = os::ui::driver;

namespace {
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    uit::reset();
  }
  void TearDown() override {
    uit::reset();
    os::RunLoop::main().reset();
  }
};
}  // namespace

TEST_F(WindowTest, WindowsAreListedBackToFrontByLevelThenByTheOrderShown) {
  auto& app = Application::sharedApplication();
  auto main = std::make_shared<Window>();
  auto hud = std::make_shared<Window>();
  auto alert = std::make_shared<Window>();
  auto second = std::make_shared<Window>();
  EXPECT_TRUE(app.windows().empty());  // windows start hidden
  alert->setWindowLevel(WindowLevel::alert);
  alert->setHidden(false);
  main->makeKeyAndVisible();
  hud->setWindowLevel(WindowLevel::statusBar);
  hud->setHidden(false);
  second->setHidden(false);
  // The alert was shown first but comes last, since level counts before order; main and second
  // share a level, so the one shown later is in front.
  EXPECT_EQ(app.windows(), (std::vector<std::shared_ptr<Window>>{main, second, hud, alert}));
  EXPECT_EQ(app.keyWindow(), main);
  EXPECT_TRUE(main->isKeyWindow());
  EXPECT_FALSE(second->isKeyWindow());

  second->makeKeyWindow();
  EXPECT_EQ(app.keyWindow(), second);
  // The new key window is the alert, chosen for being front-most and not for having been key
  // before; main was.
  second->setHidden(true);  // the key window goes: the front-most one left takes over
  EXPECT_EQ(app.windows(), (std::vector<std::shared_ptr<Window>>{main, hud, alert}));
  EXPECT_EQ(app.keyWindow(), alert);
  // This drops the last owner of hud, so the list shrinks from three to two without a call to hide
  // it.
  hud.reset();  // the application does not keep windows alive
  EXPECT_EQ(app.windows().size(), 2u);
}

TEST_F(WindowTest, RootViewFillsTheWindowAndFollowsItsSize) {
  auto root = std::make_shared<ViewController>();
  auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
  window->setRootViewController(root);
  EXPECT_EQ(root->view()->frame(), Rect(0, 0, 320, 480));
  window->setFrame(Rect(0, 0, 375, 667));
  // The window is never shown here; resizing and a forced layout are enough for the root view to
  // follow.
  window->layoutIfNeeded();
  EXPECT_EQ(root->view()->frame(), Rect(0, 0, 375, 667));
  EXPECT_EQ(root->view()->window(), window);
  // The root view is the window's first subview and leads to its controller.
  EXPECT_EQ(window->subviews().front()->nextResponder(), root.get());
}
