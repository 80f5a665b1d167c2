#include <gtest/gtest.h>

#include "os/ui/AlertController.h"
#include "os/ui/Keyboard.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Screen.h"
#include "os/ui/TextField.h"
#include "tests/src/ui/UITestSupport.h"
#include "ui/QZCInternalBaseNavigationViewController.h"
#include "ui/QZInternalBaseViewController.h"
#include "ui/QZToastView.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/Testing.h"

using namespace os::ui;

namespace {

class KeyboardPage : public QZInternalBaseViewController {
 public:
  int shows = 0, hides = 0, taps = 0;
  bool neededClickAnyWhereDismissKeyboard() override { return true; }
  void keyboardWillShowNotificationCaught(const os::Notification&) override { ++shows; }
  void keyBoardWillHideNotificationCaught(const os::Notification&) override { ++hides; }
  void tapAnywhereToDismissKeyboard(GestureRecognizer&) override { ++taps; }
};

class BarlessPage : public QZInternalBaseViewController {
 public:
  BarlessPage() { setNeedShowNavigationBar(false); }
};

class ScreenBaseTest : public uitest::StackTest {
 protected:
  void SetUp() override {
    StackTest::SetUp();
  }
};

}  // namespace

TEST_F(ScreenBaseTest, BackButtonPopsOrDismissesAndCanBeHidden) {
  auto page = std::make_shared<QZInternalBaseViewController>();
  nav_->pushViewController(page, false);
  settle();
  ASSERT_TRUE(page->backButton());
  EXPECT_EQ(page->backButton()->frame().size, (Size{25, 25}));  // the bar places it
  EXPECT_EQ(page->backButton()->imageForState(ControlState::normal)->name(), "返回-正常");
  EXPECT_EQ(page->navigationItem()->leftBarButtonItem()->customView(), page->backButton());
  EXPECT_EQ(page->view()->backgroundColor(), Color::white());
  EXPECT_TRUE(page->hidesBottomBarWhenPushed());
  window_->layoutIfNeeded();
  uitest::keepSnapshot(*window_, "module_screen_base.png");
  EXPECT_TRUE(driver::tap(page->backButton()));
  settle();
  EXPECT_EQ(nav_->topViewController(), root_);

  // Dismissing wins even inside a stack.
  auto presented = std::make_shared<QZInternalBaseViewController>();
  auto presentedNav = std::make_shared<NavigationController>(std::make_shared<QZInternalBaseViewController>());
  root_->presentViewController(presentedNav, false);
  presentedNav->pushViewController(presented, false);
  settle();
  presented->setUsingDismiss(true);
  presented->back();
  settle();
  EXPECT_FALSE(root_->presentedViewController());

  // A hidden back button stays hidden on every appearance.
  auto hidden = std::make_shared<QZInternalBaseViewController>();
  hidden->setBackButtonHidden(true);
  nav_->pushViewController(hidden, false);
  settle();
  EXPECT_TRUE(hidden->backButton()->isHidden());
}

TEST_F(ScreenBaseTest, PageWithoutNavigationBarHasNoBackButton) {
  auto page = std::make_shared<BarlessPage>();
  page->setBackButtonHidden(true);
  nav_->pushViewController(page, false);
  settle();
  EXPECT_FALSE(page->backButton());
  EXPECT_NE(page->view()->backgroundColor(), std::optional<Color>(Color::white()));
  EXPECT_TRUE(page->hidesBottomBarWhenPushed());
}

TEST_F(ScreenBaseTest, TapAnywhereDismissesTheKeyboardWhileItShows) {
  auto page = std::make_shared<KeyboardPage>();
  nav_->pushViewController(page, false);
  settle();
  auto field = std::make_shared<TextField>(Rect(20, 100, 200, 30));
  page->view()->addSubview(field);
  auto before = page->view()->gestureRecognizers().size();
  field->becomeFirstResponder();
  EXPECT_EQ(page->shows, 1);
  EXPECT_TRUE(page->keyboardInView());
  EXPECT_EQ(page->view()->gestureRecognizers().size(), before + 1);
  window_->layoutIfNeeded();
  driver::tap(window_, {300, 400});
  EXPECT_EQ(page->taps, 1);
  field->resignFirstResponder();
  EXPECT_EQ(page->hides, 1);
  EXPECT_FALSE(page->keyboardInView());
  EXPECT_EQ(page->view()->gestureRecognizers().size(), before);
}

TEST_F(ScreenBaseTest, WhiteBarScreensRestoreTheLookBeforeThem) {
  auto bar = nav_->navigationBar();
  TextAttributes earlier(Font::systemFont(17), Color::rgb(0x123456));
  bar->setTitleTextAttributes(earlier);
  bar->setBackgroundColor(Color::rgb(0x0080FF));
  auto first = std::make_shared<QZCInternalBaseNavigationViewController>();
  nav_->pushViewController(first, false);
  settle();
  EXPECT_EQ(bar->titleTextAttributes()->foregroundColor, Color::black());
  EXPECT_EQ(bar->backgroundColor(), Color::clear());
  EXPECT_EQ(bar->shadowImage(), QZCInternalBaseNavigationViewController::qzx_shadowImage());
  EXPECT_EQ(first->savedNavigationBarLook().titleTextAttributes, earlier);
  auto second = std::make_shared<QZCInternalBaseNavigationViewController>();
  nav_->pushViewController(second, false);
  settle();
  nav_->popToRootViewControllerAnimated(false);
  settle();
  EXPECT_EQ(bar->titleTextAttributes(), earlier);
  EXPECT_EQ(bar->backgroundColor(), Color::rgb(0x0080FF));

  auto line = QZCInternalBaseNavigationViewController::qzx_shadowImage();
  EXPECT_EQ(line, QZCInternalBaseNavigationViewController::qzx_shadowImage());  // made once
  EXPECT_EQ(line->size(), (Size{1, 0.5}));
  EXPECT_EQ(line->scale(), Screen::main().scale);
}

TEST_F(ScreenBaseTest, LoadingIndicatorAndToastsShowOnThePage) {
  auto page = std::make_shared<QZInternalBaseViewController>();
  nav_->pushViewController(page, false);
  settle();
  page->startLoadingIndicator();
  EXPECT_TRUE(ProgressHUD::HUDForView(*page->view()));
  page->hideLoadingIndicator();
  settle();
  EXPECT_FALSE(ProgressHUD::HUDForView(*page->view()));

  // Whatever duration is asked, a page's toast stays 2 s.
  page->showToastWithMessage("已保存", 1, 5);
  ASSERT_EQ(toastStack(*window_).size(), 1u);
  EXPECT_TRUE(driver::findByText(window_, "已保存"));
  uitest::keepSnapshot(*window_, "module_screen_base_toast.png");
  driver::advance(2.5);
  EXPECT_TRUE(toastStack(*window_).empty());
}

namespace {
class CountingPage : public QZInternalBaseViewController {
 public:
  int appeared = 0;
  void viewDidAppear(bool animated) override {
    QZInternalBaseViewController::viewDidAppear(animated);
    ++appeared;
  }
};
}  // namespace

// An answer that comes while another page covers the one that asked: what it tells waits until the
// courier sees that page again, and its leaving never takes the page on top with it.
TEST_F(ScreenBaseTest, ALateMoveOfACoveredPageWaitsForItOrLeavesFromBeneath) {
  auto asking = std::make_shared<CountingPage>();
  nav_->pushViewController(asking, false);
  settle();
  std::vector<std::string> told;
  asking->whenOnScreen([&] { told.push_back("now"); });
  EXPECT_EQ(told, std::vector<std::string>{"now"});

  auto over = std::make_shared<CountingPage>();
  nav_->pushViewController(over, false);
  settle();
  EXPECT_FALSE(asking->isPageOnScreen());
  asking->whenOnScreen([&] { told.push_back("first"); });
  asking->whenOnScreen([&] { told.push_back("second"); });
  EXPECT_EQ(told.size(), 1u);
  EXPECT_TRUE(driver::tap(over->backButton()));
  settle();
  EXPECT_EQ(nav_->topViewController(), asking);
  EXPECT_EQ(told, (std::vector<std::string>{"now", "first", "second"}));

  // Covered again: leaving takes only itself out, the page on top stays shown and undisturbed.
  auto top = std::make_shared<CountingPage>();
  nav_->pushViewController(top, false);
  settle();
  int topAppearances = top->appeared;
  asking->whenOnScreen([&] { told.push_back("never"); });
  asking->leavePage();
  settle();
  EXPECT_EQ(nav_->topViewController(), top);
  EXPECT_EQ(nav_->viewControllers(), (std::vector<ViewControllerRef>{root_, top}));
  EXPECT_EQ(top->appeared, topAppearances);
  EXPECT_TRUE(top->isPageOnScreen());
  EXPECT_TRUE(driver::tap(top->backButton()));
  settle();
  EXPECT_EQ(nav_->topViewController(), root_);
  EXPECT_EQ(told.size(), 3u);

  // On top, leaving is a plain pop.
  auto last = std::make_shared<CountingPage>();
  nav_->pushViewController(last, false);
  settle();
  last->leavePage(false);
  settle();
  EXPECT_EQ(nav_->topViewController(), root_);
}

// A page presented over the stack covers the page too.
TEST_F(ScreenBaseTest, APresentedPageCoversThePageBeneath) {
  auto asking = std::make_shared<CountingPage>();
  nav_->pushViewController(asking, false);
  settle();
  auto presented = std::make_shared<NavigationController>(std::make_shared<QZInternalBaseViewController>());
  asking->presentViewController(presented, false);
  settle();
  EXPECT_FALSE(asking->isPageOnScreen());
  bool told = false;
  asking->whenOnScreen([&] { told = true; });
  EXPECT_FALSE(told);
  presented->dismissViewControllerAnimated(false);
  settle();
  EXPECT_TRUE(asking->isPageOnScreen());
  EXPECT_TRUE(told);
}

// A page inside another one (a tab of the home screen, say) is seen while the page holding it is the
// top of the stack: what it tells waits for that, not forever.
TEST_F(ScreenBaseTest, APageInsideAnotherIsOnScreenWhileThatOneIsOnTop) {
  auto holder = std::make_shared<QZInternalBaseViewController>();
  auto inside = std::make_shared<CountingPage>();
  holder->loadViewIfNeeded();
  holder->addChildViewController(inside);
  holder->view()->addSubview(inside->view());
  inside->didMoveToParentViewController(holder.get());
  nav_->pushViewController(holder, false);
  settle();
  EXPECT_TRUE(inside->isPageOnScreen());
  std::vector<std::string> told;
  inside->whenOnScreen([&] { told.push_back("now"); });
  EXPECT_EQ(told, std::vector<std::string>{"now"});

  auto over = std::make_shared<CountingPage>();
  nav_->pushViewController(over, false);
  settle();
  EXPECT_FALSE(inside->isPageOnScreen());
  inside->whenOnScreen([&] { told.push_back("back"); });
  EXPECT_EQ(told.size(), 1u);
  EXPECT_TRUE(driver::tap(over->backButton()));
  settle();
  EXPECT_TRUE(inside->isPageOnScreen());
  EXPECT_EQ(told, (std::vector<std::string>{"now", "back"}));
}

namespace {
// An alert presented on the page, as the personal centre's call and log-out alerts are, with a cancel
// action and a second one doing what `second` does. It slides in on the clock.
std::shared_ptr<AlertController> presentAlertOn(QZInternalBaseViewController& page, std::vector<std::string>& log,
                                                const std::string& secondTitle, std::function<void()> second) {
  auto alert = AlertController::alertControllerWithTitle(std::nullopt, std::string("确定要退出?"), AlertControllerStyle::alert);
  alert->addAction(AlertAction::actionWithTitle("取消", AlertActionStyle::cancel, [&log](AlertAction&) {
    log.push_back("cancelled");
  }));
  alert->addAction(AlertAction::actionWithTitle(secondTitle, AlertActionStyle::defaultStyle, [second](AlertAction&) {
    if (second) second();
  }));
  page.presentViewController(alert, true);
  return alert;
}
}  // namespace

// An alert over the page leaves it on screen, dimmed, and its end sends the page no appearance call:
// what the page tells meanwhile is told as soon as the alert has gone, after the alert's own handler,
// and waits on while another alert follows it.
TEST_F(ScreenBaseTest, WhatAPageTellsUnderAnAlertIsToldOnceTheAlertHasGone) {
  auto asking = std::make_shared<CountingPage>();
  nav_->pushViewController(asking, false);
  settle();
  int appearances = asking->appeared;
  std::vector<std::string> log;
  auto first = presentAlertOn(*asking, log, "再想想", [&] { presentAlertOn(*asking, log, "退出", nullptr); });
  settle();
  EXPECT_EQ(asking->appearanceState(), ViewController::AppearanceState::appeared);
  EXPECT_FALSE(asking->isPageOnScreen());
  asking->whenOnScreen([&] { log.push_back("told"); });
  asking->whenOnScreen([&] { log.push_back("told again"); });
  EXPECT_TRUE(log.empty());

  // The alert's answer brings another alert: still covered.
  ASSERT_TRUE(first->pressActionWithTitle("再想想"));
  settle();
  ASSERT_EQ(AlertController::alertsOnScreen().size(), 1u);
  EXPECT_TRUE(log.empty());
  window_->layoutIfNeeded();
  uitest::keepSnapshot(*window_, "module_screen_base_alert_over_the_page.png");

  ASSERT_TRUE(driver::pressAlertButton("取消"));
  EXPECT_EQ(log, std::vector<std::string>{"cancelled"});  // the handler first; the page in the next turn
  os::RunLoop::main().drain();
  EXPECT_EQ(log, (std::vector<std::string>{"cancelled", "told", "told again"}));
  EXPECT_TRUE(asking->isPageOnScreen());
  EXPECT_EQ(asking->appeared, appearances);

  // An alert whose answer opens another page: what waited waits for the page to be seen again.
  auto over = std::make_shared<CountingPage>();
  auto opening = presentAlertOn(*asking, log, "查看", [&] { nav_->pushViewController(over, false); });
  settle();
  asking->whenOnScreen([&] { log.push_back("back"); });
  ASSERT_TRUE(opening->pressActionWithTitle("查看"));
  settle();
  EXPECT_EQ(nav_->topViewController(), over);
  EXPECT_EQ(log.size(), 3u);
  EXPECT_TRUE(driver::tap(over->backButton()));
  settle();
  EXPECT_EQ(log.back(), "back");
}

// Leaving under an alert over the page: the page stays beneath the alert while the courier answers it,
// and goes once it has gone; from beneath the page the alert's answer opened, which stays.
TEST_F(ScreenBaseTest, APageLeavingUnderAnAlertGoesOnceTheAlertHasGone) {
  auto leaving = std::make_shared<CountingPage>();
  nav_->pushViewController(leaving, false);
  settle();
  std::vector<std::string> log;
  auto alert = presentAlertOn(*leaving, log, "退出", nullptr);
  settle();
  leaving->whenOnScreen([&] { log.push_back("never"); });
  leaving->leavePage();
  settle();
  EXPECT_EQ(nav_->viewControllers(), (std::vector<ViewControllerRef>{root_, leaving}));
  EXPECT_EQ(AlertController::alertsOnScreen(), std::vector<AlertControllerRef>{alert});
  EXPECT_EQ(leaving->appearanceState(), ViewController::AppearanceState::appeared);
  window_->layoutIfNeeded();
  uitest::keepSnapshot(*window_, "module_screen_base_leaving_under_an_alert.png");
  ASSERT_TRUE(driver::pressAlertButton("取消"));
  os::RunLoop::main().drain();
  EXPECT_EQ(nav_->topViewController(), root_);  // popped in sight, animated
  EXPECT_EQ(leaving->appearanceState(), ViewController::AppearanceState::disappearing);
  settle();
  EXPECT_EQ(leaving->appearanceState(), ViewController::AppearanceState::disappeared);
  EXPECT_EQ(log, std::vector<std::string>{"cancelled"});

  auto second = std::make_shared<CountingPage>();
  nav_->pushViewController(second, false);
  settle();
  auto over = std::make_shared<CountingPage>();
  auto opening = presentAlertOn(*second, log, "查看", [&] { nav_->pushViewController(over, false); });
  settle();
  second->leavePage();
  ASSERT_TRUE(opening->pressActionWithTitle("查看"));
  settle();
  EXPECT_EQ(nav_->viewControllers(), (std::vector<ViewControllerRef>{root_, over}));
  EXPECT_TRUE(over->isPageOnScreen());
  EXPECT_EQ(over->appeared, 1);
}
