// The wallet's navigation-bar base: pushed over a white page it turns the bar blue with white items
// and a light status bar; popped, the bar and the status bar are as they were.
#include <gtest/gtest.h>

#include "QZCProfile/Wallet/QZMyWalletBaseViewController.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "tests/support/ui/Screens.h"

using namespace os::ui;

TEST(WalletBarTest, ThePageDressesTheBarAndPutsItBack) {
  driver::reset();
  // The style is set to a known value that differs from the page's light one, so both the change
  // and the return can be seen.
  Application::sharedApplication().setStatusBarStyle(StatusBarStyle::defaultStyle);
  auto root = std::make_shared<ViewController>();
  auto nav = std::make_shared<NavigationController>(root);
  auto window = driver::show(nav);
  auto bar = nav->navigationBar();
  // A black title, unlike the page's white one, is saved before the push; comparing with it after
  // the pop shows that the earlier attributes came back, not merely some default.
  bar->setTitleTextAttributes(TextAttributes(std::nullopt, Color::black()));
  auto titleBefore = bar->titleTextAttributes();
  auto page = std::make_shared<QZMyWalletBaseViewController>();
  page->setTitle(std::string("钱包"));
  nav->pushViewController(page, false);
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(Application::sharedApplication().statusBarStyle(), StatusBarStyle::lightContent);
  EXPECT_EQ(bar->tintColor(), Color::rgb(0xFFFFFF));
  EXPECT_EQ(bar->titleTextAttributes()->foregroundColor, Color::rgb(0xFFFFFF));
  EXPECT_EQ(page->navBarBackgroundView()->superview(), bar);
  // Being in the bar is not enough: the blue background has to come first among the subviews,
  // ahead of the bar's other content.
  EXPECT_EQ(bar->subviews().front(), page->navBarBackgroundView());
  EXPECT_EQ(page->navBarBackgroundView()->backgroundColor(), Color::rgb(0x0080FF));
  testsupport::saveScreen(*window, "wallet_navigation_bar");
  // The test still holds the page after the pop, so its background view can be asked whether it
  // has left the bar.
  nav->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(Application::sharedApplication().statusBarStyle(), StatusBarStyle::defaultStyle);
  EXPECT_EQ(bar->titleTextAttributes(), titleBefore);
  EXPECT_FALSE(page->navBarBackgroundView()->superview());
  // The screen is cleared again so that later tests do not start with this window.
  driver::reset();
}
