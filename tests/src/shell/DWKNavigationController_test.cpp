/*
 * Exercises the shell's navigation controller, its pages and its bar item factories against a real
 * view tree. Most tests put a controller on screen through shown(), push or pop pages, and then
 * read the stack, the bar, the status bar or the swipe gesture. Time stands still until a test
 * advances the main run loop, so an animated push stays unfinished for as long as the test needs.
 * Some tests also render the window and look at its pixels, or press the buttons through the UI
 * driver.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "os/foundation/Bundle.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/AlertController.h"
#include "os/ui/Application.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/NavigationItem.h"
#include "os/ui/Snapshot.h"
#include "os/ui/Testing.h"
#include "os/ui/TextLayout.h"
#include "shell/UI/Base/DWKNavigationController.h"
#include "shell/UI/Base/DWKViewController.h"
#include "shell/Utils/Category/DWKNavigationItemCategory.h"
#include "tests/support/TestSupport.h"

using namespace os::ui;
namespace uit = os::ui::driver;

namespace {

// The manual clock has to be in place before anything is shown, since transitions are timed by it.
// The driver is reset on both sides so that windows and touches do not carry over between tests.
class ShellNavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    uit::reset();
  }
  void TearDown() override { uit::reset(); }

  static void keepSnapshot(const View& v, const std::string& name) {
    // The names passed in end in .png; the extension is cut off here, so writeScreen gets only the
    // stem, such as "shell_page_back_button".
    testsupport::writeScreen(std::filesystem::path(name).replace_extension().string(), snapshot(v));
  }

  // Makes a shell page, not a plain ViewController. The difference matters: the two get different
  // back items and are treated differently when pushes follow each other quickly.
  static std::shared_ptr<DWKViewController> page(const std::string& title) {
    auto p = std::make_shared<DWKViewController>();
    p->setTitle(title);
    return p;
  }
  // The text of the back item's button as the bar shows it.
  static std::string backTitle(const BarButtonItemRef& item) {
    // The title is read from the button inside the item, not from the item itself. An item without
    // such a button, or a button without an attributed title, gives an empty string, so a
    // comparison fails instead of crashing. The item must not be null.
    auto button = std::dynamic_pointer_cast<Button>(item->customView());
    if (!button || !button->attributedTitleForState(ControlState::normal)) return "";
    return button->attributedTitleForState(ControlState::normal)->string();
  }
  static std::shared_ptr<DWKNavigationController> shown(const ViewControllerRef& root) {
    auto nav = std::make_shared<DWKNavigationController>(root);
    window_ = uit::show(nav);
    return nav;
  }
  // Static because shown() is static. It holds the window of the latest shown() call, so a test
  // that builds its controller directly must not read it.
  static inline std::shared_ptr<Window> window_;
};

// Text of the back arrow, which is drawn with the icon font. Automatic back titles begin with it,
// so expected titles are written as kArrow plus the words.
const std::string kArrow = "\xEE\x98\xAD";

}  // namespace

TEST_F(ShellNavigationTest, SecondPushBeforeTheFirstPageAppearsIsDropped) {
  auto nav = shown(page("根"));
  auto first = page("一"), second = page("二"), third = page("三");
  nav->pushViewController(first, true);
  nav->pushViewController(second, true);  // the first has not come on screen yet
  // The root and the first page make two; the second page was not kept for later either, as the
  // top page shows.
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  EXPECT_EQ(nav->topViewController(), first);
  // One full transition length ends the first page's animation, which is what lets the next push
  // through.
  os::RunLoop::main().advance(ViewController::kTransitionDuration);
  EXPECT_FALSE(first->isAnimating());
  nav->pushViewController(third, true);  // the first is on screen now
  EXPECT_EQ(nav->topViewController(), third);
}

// A plain page is still on its way in when the shell page is pushed, and both stay: root, plain
// and shell page make three. Dropping therefore depends on the kind of page that is arriving, not
// merely on a running animation.
TEST_F(ShellNavigationTest, PushesOfOtherPagesAreNeverDropped) {
  auto nav = shown(page("根"));
  auto plain = std::make_shared<ViewController>();
  nav->pushViewController(plain, true);
  nav->pushViewController(page("二"), true);
  EXPECT_EQ(nav->viewControllers().size(), 3u);
}

TEST_F(ShellNavigationTest, RootGetsNoBackItemAndPushedPagesGetOne) {
  // The controller starts empty, so the first push makes the root. That covers the root rule on
  // the push path and not only in the constructor.
  auto nav = std::make_shared<DWKNavigationController>();
  auto root = std::make_shared<ViewController>();
  nav->pushViewController(root, false);
  EXPECT_FALSE(root->hidesBottomBarWhenPushed());
  EXPECT_TRUE(root->navigationItem()->leftBarButtonItems().empty());

  auto plain = std::make_shared<ViewController>();
  plain->setTitle("设置");
  nav->pushViewController(plain, false);
  EXPECT_TRUE(plain->hidesBottomBarWhenPushed());
  auto& left = plain->navigationItem()->leftBarButtonItems();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(left[0]->isFixedSpace());
  // The negative width of the spacer pulls the back item 14 points towards the screen edge; it has
  // to come first in the list to do so.
  EXPECT_EQ(left[0]->width(), -14);
  EXPECT_TRUE(isFixBarButtonItem(left[0]));
  EXPECT_TRUE(dwk_isBackBarButtonItem(left[1]));
  EXPECT_EQ(backTitle(left[1]), kArrow + "设置");

  auto opted = std::make_shared<ViewController>();
  // Set before the push, because the push is what adds the back item.
  dwk_setDisableAutoBackButton(*opted, true);
  EXPECT_TRUE(dwk_disableAutoBackButton(*opted));
  nav->pushViewController(opted, false);
  EXPECT_TRUE(opted->navigationItem()->leftBarButtonItems().empty());
}

TEST_F(ShellNavigationTest, BackItemTitles) {
  std::string back = os::Bundle::mainBundle().localizedString("common.back");
  EXPECT_EQ(back, "返回");
  // Each case pairs a page title with the words expected after the arrow. In the 20-point title
  // font a Chinese character is about 20 points wide, so two take about 40 and fit, while the
  // eleven of the last case take about 220, exceed 80 and give way to the common back text.
  struct Case {
    std::optional<std::string> title;
    std::string shown;
  } cases[] = {
      {std::nullopt, back},
      {"订单", "订单"},
      {"一个很长很长的页面标题", back},  // wider than 80 points in the bar title font
  };
  for (auto& c : cases) {
    auto item = DWKNavigationController::backBarButtonItemWithTitle(c.title, nullptr, {});
    EXPECT_EQ(backTitle(item), kArrow + c.shown) << c.title.value_or("(none)");
    auto button = std::dynamic_pointer_cast<Button>(item->customView());
    auto normal = *button->attributedTitleForState(ControlState::normal);
    // The button is exactly as wide as its text, rounded up to a whole point so that the last
    // glyph is not cut. Measuring with 1000 points of room keeps the text on one line.
    EXPECT_EQ(button->frame().width(), std::ceil(boundingSize(normal, {1000, 44}).width));
    EXPECT_EQ(button->frame().height(), 44);
    EXPECT_EQ(button->contentHorizontalAlignment(), ContentHorizontalAlignment::left);
    // Index 0 is the arrow, and the last index of the disabled title below is in the words, so the
    // two colours are sampled at different ends of the text.
    EXPECT_EQ(normal.attributesAt(0).foregroundColor, Color::rgb(0x38ADFF));
    auto disabled = *button->attributedTitleForState(ControlState::disabled);
    EXPECT_EQ(disabled.attributesAt(disabled.length() - 1).foregroundColor, Color::rgb(0x5EC9F6));
  }
  // This overload takes the colour as its second argument, ahead of the target and action; the
  // arrow takes that colour too.
  auto tinted = DWKNavigationController::backBarButtonItemWithTitle("订单", Color::rgb(0xFF0000), nullptr, {});
  auto button = std::dynamic_pointer_cast<Button>(tinted->customView());
  EXPECT_EQ(button->attributedTitleForState(ControlState::normal)->attributesAt(0).foregroundColor,
            Color::rgb(0xFF0000));
}

TEST_F(ShellNavigationTest, IconFontIsRegisteredFromTheBundleAndDrawsTheArrow) {
  auto font = DWKNavigationController::iconfontWithSize(30);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->pointSize(), 30);
  // Both fonts share a name, so the indicator uses the icon font and not a fallback; only the size
  // differs.
  EXPECT_EQ(DWKNavigationController::indicatorFont().name(), font->name());
  EXPECT_EQ(DWKNavigationController::indicatorFont().pointSize(), 25);
  EXPECT_EQ(DWKNavigationController::barTitleFont().pointSize(), 20);
  // The glyph has ink: a label showing it is not blank.
  auto label = std::make_shared<Label>(Rect(0, 0, 40, 40));
  label->setFont(*font);
  label->setText(kArrow);
  auto image = snapshotImage(*label, 1);
  int inked = 0;
  // Index 3 of a pixel is its alpha. At scale 1 the label gives 40 by 40 pixels, and more than 30
  // of these 1600 must be at least partly covered, which an empty label would not reach.
  for (int y = 0; y < image->pixelHeight(); ++y)
    for (int x = 0; x < image->pixelWidth(); ++x) inked += image->pixelAt(x, y)[3] > 0;
  EXPECT_GT(inked, 30);
  EXPECT_TRUE(DWKNavigationController::customBarButtonItemWithIconFont(kArrow, nullptr, {}));
  EXPECT_FALSE(DWKNavigationController::customBarButtonItemWithIconFont(std::nullopt, nullptr, {}));
}

TEST_F(ShellNavigationTest, BackAtTheRootPostsAndSwitchesSwipeBackOff) {
  int posts = 0;
  auto token = os::NotificationCenter::defaultCenter().addObserverForName(
      kDWKNavigationPoptoRootViewNotificationKey, {}, [&](const os::Notification&) { ++posts; });
  auto nav = shown(page("根"));
  auto gesture = nav->interactivePopGestureRecognizer();
  nav->pushViewController(page("一"), false);
  EXPECT_TRUE(gesture->isEnabled());
  EXPECT_TRUE(nav->gestureRecognizerShouldBegin(*gesture));
  // The count is taken just before the pop, so posts made while the root was first shown or the
  // page was pushed do not disturb the check for exactly one more.
  int before = posts;
  nav->popViewControllerAnimated(false);
  EXPECT_EQ(posts, before + 1);
  EXPECT_FALSE(gesture->isEnabled());
  EXPECT_FALSE(nav->gestureRecognizerShouldBegin(*gesture));
  // The observer's block refers to the local counter, so it must be removed before the test
  // returns.
  os::NotificationCenter::defaultCenter().removeObserver(token.get());
}

TEST_F(ShellNavigationTest, PageWithSwipeBackDisabledCannotBeSwipedAway) {
  auto nav = shown(page("根"));
  auto locked = page("一");
  // Set before the push, since the gesture is already expected to be off right after it.
  locked->setDisableSwipBack(true);
  nav->pushViewController(locked, false);
  auto gesture = nav->interactivePopGestureRecognizer();
  EXPECT_FALSE(gesture->isEnabled());
  // The swipe starts 5 points from the left edge, where swipe-back begins, and runs far enough
  // across to have popped the page.
  uit::swipe(window_, {5, 300}, {300, 300});
  os::RunLoop::main().advance(1);
  EXPECT_EQ(nav->topViewController(), locked);
  // The next page does not disable swiping, so the gesture comes back on: it follows the page on
  // top and is not switched off for good.
  nav->pushViewController(page("二"), false);
  EXPECT_TRUE(gesture->isEnabled());
}

TEST_F(ShellNavigationTest, ShellPagesShowTheImageBackButtonThatPops) {
  auto nav = shown(page("根"));
  auto next = page("验证");
  nav->pushViewController(next, false);
  auto left = next->navigationItem()->leftBarButtonItem();
  ASSERT_TRUE(left);
  EXPECT_EQ(next->navigationItem()->leftBarButtonItems().size(), 1u);  // the image button replaced the item
  auto button = std::dynamic_pointer_cast<Button>(left->customView());
  ASSERT_TRUE(button);
  ASSERT_TRUE(button->imageForState(ControlState::normal));
  EXPECT_EQ(button->imageForState(ControlState::normal)->name(), "common_icon_back_normal");
  EXPECT_EQ(next->view()->backgroundColor(), Color::rgb(0xF2F2F2));
  // Layout has to run before the picture is taken, or the button could be drawn without its final
  // frame.
  window_->layoutIfNeeded();
  keepSnapshot(*window_, "shell_page_back_button.png");
  EXPECT_TRUE(uit::pressBarButton(left));
  // Gives the pop time to finish; only the root is left.
  os::RunLoop::main().advance(1);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(ShellNavigationTest, OwnBarLookIsShownAndTheGlobalLookReturns) {
  // Installed before the controller is shown, so the bar starts with the global look. That look is
  // the state the pop at the end has to bring back.
  DWKNavigationController::dwk_changeGlobalNavigationBarStyle();
  auto nav = shown(page("根"));
  auto bar = nav->navigationBar();
  EXPECT_EQ(bar->tintColor(), Color::rgb(0x38ADFF));
  auto styled = page("实名认证");
  // The page sets a background image and a status bar style but no tint or title font. The white
  // tint and the 17-point title checked below come with having a bar look of its own; the global
  // title is 20 points.
  styled->setNavigationBackgroundImage(Image::withColor(Color::rgb(0x0080FF)));
  styled->setStatusBarStyle(StatusBarStyle::lightContent);
  nav->pushViewController(styled, false);
  EXPECT_EQ(styled->innerNavController(), nav);
  EXPECT_EQ(bar->tintColor(), Color::white());
  EXPECT_EQ(bar->titleTextAttributes()->foregroundColor, Color::white());
  EXPECT_EQ(bar->titleTextAttributes()->font->pointSize(), 17);
  EXPECT_EQ(Application::sharedApplication().statusBarStyle(), StatusBarStyle::lightContent);
  keepSnapshot(*window_, "shell_page_own_bar_look.png");
  // Its items are white too: the back arrow is the white one, and no light-blue stroke is on the bar.
  auto left = styled->navigationItem()->leftBarButtonItem();
  ASSERT_TRUE(left);
  auto back = std::dynamic_pointer_cast<Button>(left->customView());
  ASSERT_TRUE(back && back->imageForState(ControlState::normal));
  EXPECT_EQ(back->imageForState(ControlState::normal)->name(), "arrow_back_white");
  window_->layoutIfNeeded();
  // The picture is taken at scale 2, so the button's rectangle, converted to window points, is
  // doubled before pixels are read.
  auto picture = snapshotImage(*window_, 2);
  Rect arrow = back->convertRectToView(back->bounds(), window_.get());
  int white = 0, lightBlue = 0;
  for (int y = int(arrow.minY() * 2); y < int(arrow.maxY() * 2); ++y)
    for (int x = int(arrow.minX() * 2); x < int(arrow.maxX() * 2); ++x) {
      auto p = picture->pixelAt(x, y);
      if (p[0] > 230 && p[1] > 230 && p[2] > 230) ++white;
      // Over the bar's 0x0080FF, white blends keep green - 128 at half the red, the arrow's light blue
      // (0x38ADFF) and its blends at four fifths of it.
      if (p[0] > 20 && p[1] - 128 > 0.65 * p[0]) ++lightBlue;
    }
  EXPECT_GT(white, 30);
  EXPECT_EQ(lightBlue, 0);

  // Popping has to restore the tint, background, title font and status bar style together, as each
  // was changed by the page.
  nav->popViewControllerAnimated(false);
  EXPECT_EQ(bar->tintColor(), Color::rgb(0x38ADFF));
  EXPECT_EQ(bar->backgroundImageForBarMetrics(), DWKNavigationController::dwk_backgroundImage());
  EXPECT_EQ(bar->titleTextAttributes()->font->pointSize(), 20);
  EXPECT_EQ(Application::sharedApplication().statusBarStyle(), StatusBarStyle::defaultStyle);
  EXPECT_FALSE(Application::sharedApplication().isStatusBarHidden());
}

TEST_F(ShellNavigationTest, LeavingPageAlwaysShowsTheStatusBarAgain) {
  auto hidden = page("根");
  hidden->setHideStatusBar(true);
  auto nav = shown(hidden);
  EXPECT_TRUE(Application::sharedApplication().isStatusBarHidden());
  // The new page says nothing about the status bar, yet the bar returns: hiding lasts only while
  // the page that asked for it is shown.
  nav->pushViewController(page("一"), false);
  EXPECT_FALSE(Application::sharedApplication().isStatusBarHidden());
}

TEST_F(ShellNavigationTest, ModalPages) {
  auto nav = shown(page("根"));
  EXPECT_FALSE(std::static_pointer_cast<DWKViewController>(nav->topViewController())->isModal());
  auto presentedPage = page("弹出");
  nav->presentViewController(std::make_shared<DWKNavigationController>(presentedPage), false);
  EXPECT_TRUE(presentedPage->isModal());
  // A page with no navigation controller at all also counts as modal, just like the first page of
  // a presented controller.
  EXPECT_TRUE(page("无栈")->isModal());
}

// The shell's pages follow the module's rules for what comes late: told once the courier sees the page
// (after a page over it, after an alert over it), and a leave takes only the page itself away.
TEST_F(ShellNavigationTest, ShellPagesTellLateOutcomesOnceSeenAndLeaveOnlyThemselves) {
  auto nav = shown(page("根"));
  auto form = page("表单");
  nav->pushViewController(form, false);
  os::RunLoop::main().advance(1);
  std::vector<std::string> told;
  // The form is on screen, so this block runs at once; the one added while the company page covers
  // it waits until the form is back.
  form->whenOnScreen([&] { told.push_back("now"); });
  auto row = page("公司");
  nav->pushViewController(row, true);
  os::RunLoop::main().advance(1);
  EXPECT_FALSE(form->isPageOnScreen());
  form->whenOnScreen([&] { told.push_back("back"); });
  EXPECT_TRUE(uit::pressBarButton(row->navigationItem()->leftBarButtonItem()));
  os::RunLoop::main().advance(1);
  EXPECT_EQ(told, (std::vector<std::string>{"now", "back"}));

  auto alert = AlertController::alertControllerWithTitle(std::nullopt, std::string("确定?"), AlertControllerStyle::alert);
  alert->addAction(AlertAction::actionWithTitle("取消", AlertActionStyle::cancel, nullptr));
  form->presentViewController(alert, true);
  os::RunLoop::main().advance(1);
  form->whenOnScreen([&] { told.push_back("after the alert"); });
  // The alert still covers the form, so the third block has not run and the count stays at the two
  // earlier ones.
  EXPECT_EQ(told.size(), 2u);
  ASSERT_TRUE(uit::pressAlertButton("取消"));
  os::RunLoop::main().drain();
  EXPECT_EQ(told.back(), "after the alert");

  auto over = page("网点");
  nav->pushViewController(over, true);
  os::RunLoop::main().advance(1);
  // The form lies under another page here. Leaving takes it out of the middle of the stack, from
  // root, form, over to root, over, and the page the user is looking at stays on top.
  form->leavePage(false);
  os::RunLoop::main().advance(1);
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  EXPECT_EQ(nav->topViewController(), over);
  EXPECT_TRUE(over->isPageOnScreen());
}

// A missing image or title gives a null item and not an empty one, so callers have to check before
// adding it to a bar. Title items are bordered and image items plain.
TEST_F(ShellNavigationTest, BarItemFactoriesGiveNothingForNothing) {
  EXPECT_FALSE(DWKNavigationController::barButtonItemWithImage(nullptr, nullptr, {}));
  EXPECT_FALSE(DWKNavigationController::barButtonItemWithTitle(std::nullopt, nullptr, {}));
  EXPECT_FALSE(DWKNavigationController::customBarButtonItemWithImage(nullptr, nullptr, {}));
  auto titled = DWKNavigationController::barButtonItemWithTitle("完成", nullptr, {});
  EXPECT_EQ(titled->style(), BarButtonItemStyle::bordered);
  auto pictured = DWKNavigationController::barButtonItemWithImage(Image::withColor(Color::white()), nullptr, {});
  EXPECT_EQ(pictured->style(), BarButtonItemStyle::plain);
  auto custom = DWKNavigationController::customBarButtonItemWithImage(Image::named("common_icon_back_normal"), nullptr, {});
  // Exclusive touch keeps the button from being pressed together with another control. The
  // button's size is taken from its image.
  EXPECT_TRUE(custom->customView()->isExclusiveTouch());
  EXPECT_EQ(custom->customView()->frame().size, Image::named("common_icon_back_normal")->size());
}

TEST_F(ShellNavigationTest, AutomaticBackItemShowsArrowAndTitleAndPops) {
  DWKNavigationController::dwk_changeGlobalNavigationBarStyle();
  auto nav = shown(page("根"));
  // A plain ViewController keeps the automatic arrow-and-title item, whereas a shell page swaps it
  // for an image button.
  auto plain = std::make_shared<ViewController>();
  plain->setTitle("订单");
  nav->pushViewController(plain, false);
  // The back item is the last one on the left, after the fixed space.
  auto item = plain->navigationItem()->leftBarButtonItems().back();
  window_->layoutIfNeeded();
  ASSERT_TRUE(uit::isVisible(*item->customView()));
  keepSnapshot(*window_, "shell_automatic_back_item.png");
  EXPECT_TRUE(uit::tap(item->customView()));
  os::RunLoop::main().advance(1);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}
