/*
 * Runs navigation stacks on a manual clock and checks the order of lifecycle calls, the contents
 * of the bar, the frames of the pages and the edge swipe. Pages and the stack's delegate append
 * strings to one log owned by the fixture, so the order of calls across different objects becomes
 * the order of entries. A typical test builds a stack, shows it in a window, empties the log with
 * take(), performs one operation and reads the log again. Animated changes need the clock moved
 * before their closing calls appear. Changes to a bar already on screen are read after
 * layoutIfNeeded().
 */
#include "os/ui/NavigationController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Button.h"
#include "os/ui/Image.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/Testing.h"
#include "os/ui/Window.h"

using namespace os::ui;
namespace uit = os::ui::driver;

namespace {

using Log = std::vector<std::string>;

// Writes each appearance and parent callback as one log entry. The suffix (a) marks an animated
// call, so "A.willAppear" and "A.willAppear(a)" are different entries and a wrong flag fails the
// comparison.
class Page : public ViewController {
 public:
  // The name doubles as the title, because Observer receives a plain ViewController and can only
  // identify a page by its title. setTitle reads the member, since the parameter has already been
  // moved from.
  Page(std::string name, Log& log) : name_(std::move(name)), log_(log) { setTitle(name_); }
  void viewWillAppear(bool animated) override { log_.push_back(name_ + ".willAppear" + (animated ? "(a)" : "")); }
  void viewDidAppear(bool animated) override { log_.push_back(name_ + ".didAppear" + (animated ? "(a)" : "")); }
  void viewWillDisappear(bool animated) override { log_.push_back(name_ + ".willDisappear" + (animated ? "(a)" : "")); }
  void viewDidDisappear(bool animated) override { log_.push_back(name_ + ".didDisappear" + (animated ? "(a)" : "")); }
  void willMoveToParentViewController(ViewController* parent) override {
    // Only null or not null is recorded: a non-null parent is written as "nav" whichever container
    // it is.
    log_.push_back(name_ + ".willMoveTo(" + (parent ? "nav" : "nil") + ")");
  }
  void didMoveToParentViewController(ViewController* parent) override {
    log_.push_back(name_ + ".didMoveTo(" + (parent ? "nav" : "nil") + ")");
  }

 private:
  std::string name_;
  Log& log_;
};

// Shares the pages' log, which places the delegate calls among the appearance calls. The animated
// flag is dropped, so "willShow(B)" reads the same for both kinds of push.
class Observer : public NavigationControllerDelegate {
 public:
  explicit Observer(Log& log) : log_(log) {}
  void navigationControllerWillShowViewController(NavigationController&, ViewController& c, bool) override {
    log_.push_back("willShow(" + c.title().value_or("") + ")");
  }
  void navigationControllerDidShowViewController(NavigationController&, ViewController& c, bool) override {
    log_.push_back("didShow(" + c.title().value_or("") + ")");
  }

 private:
  Log& log_;
};

class NavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Time stands still until a test advances it, which lets a test look at a transition that has
    // begun but not ended.
    os::useManualClock();
    uit::reset();
  }
  void TearDown() override {
    // The driver and the main run loop are reached without an instance, so they are reset here to
    // keep one test's leftovers from the next.
    uit::reset();
    os::RunLoop::main().reset();
  }
  std::shared_ptr<Page> page(const std::string& name) { return std::make_shared<Page>(name, log); }
  // Hands out the entries and leaves an empty vector in the same object. The pages' references
  // stay valid, and the next take() holds only what happened since.
  Log take() { return std::exchange(log, {}); }
  // Pages and observers refer to this vector, so it has to outlive them; as a fixture member it
  // outlasts the locals of a test body.
  Log log;
};

}  // namespace

TEST_F(NavigationTest, AnimatedPushAndPopRunTheAppearanceInPlatformOrder) {
  auto root = page("A");
  auto nav = std::make_shared<NavigationController>(root);
  auto observer = std::make_shared<Observer>(log);
  nav->setDelegate(observer);
  // The root gets both parent calls during construction, with no transition to wait for.
  EXPECT_EQ(take(), (Log{"A.willMoveTo(nav)", "A.didMoveTo(nav)"}));
  auto window = uit::show(nav);
  EXPECT_EQ(take(), (Log{"willShow(A)", "A.willAppear", "A.didAppear", "didShow(A)"}));

  auto b = page("B");
  nav->pushViewController(b, true);
  // The "will" calls run inside the push itself: first the new parent, then the page that leaves,
  // then the page that enters, and the delegate last.
  EXPECT_EQ(take(), (Log{"B.willMoveTo(nav)", "A.willDisappear(a)", "B.willAppear(a)", "willShow(B)"}));
  EXPECT_EQ(nav->topViewController(), b);
  EXPECT_EQ(b->navigationController(), nav);
  // The two steps straddle the end of the transition: 0.01 before it nothing may be logged, and
  // 0.02 more lands 0.01 past it.
  uit::advance(ViewController::kTransitionDuration - 0.01);
  EXPECT_TRUE(take().empty());
  uit::advance(0.02);
  EXPECT_EQ(take(), (Log{"A.didDisappear(a)", "B.didAppear(a)", "B.didMoveTo(nav)", "didShow(B)"}));
  // The covered page stays in the stack, but its view leaves the hierarchy once the transition is
  // over.
  EXPECT_EQ(root->view()->superview(), nullptr);
  EXPECT_EQ(b->view()->superview(), nav->view());

  // The popped page is returned at once, while its closing calls still wait for the clock.
  auto popped = nav->popViewControllerAnimated(true);
  EXPECT_EQ(popped, b);
  EXPECT_EQ(take(), (Log{"B.willMoveTo(nil)", "B.willDisappear(a)", "A.willAppear(a)", "willShow(A)"}));
  uit::advance(ViewController::kTransitionDuration);
  EXPECT_EQ(take(), (Log{"B.didDisappear(a)", "A.didAppear(a)", "B.didMoveTo(nil)", "didShow(A)"}));
  EXPECT_EQ(b->navigationController(), nullptr);
  EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr);  // the root stays
  // A refused pop makes no callbacks either.
  EXPECT_TRUE(take().empty());
}

TEST_F(NavigationTest, AnotherPushFinishesTheRunningTransitionFirst) {
  auto nav = std::make_shared<NavigationController>(page("A"));
  auto window = uit::show(nav);
  take();
  nav->pushViewController(page("B"), true);
  nav->pushViewController(page("C"), true);
  // The clock has not moved, yet the closing calls of the first push are here, ahead of
  // C.willMoveTo(nav). B therefore finishes appearing before it is told to disappear, and the
  // calls of the two pushes never interleave.
  EXPECT_EQ(take(),
            (Log{"B.willMoveTo(nav)", "A.willDisappear(a)", "B.willAppear(a)", "A.didDisappear(a)", "B.didAppear(a)",
                 "B.didMoveTo(nav)", "C.willMoveTo(nav)", "B.willDisappear(a)", "C.willAppear(a)"}));
  uit::advance(1);
  EXPECT_EQ(take(), (Log{"B.didDisappear(a)", "C.didAppear(a)", "C.didMoveTo(nav)"}));
  EXPECT_EQ(nav->viewControllers().size(), 3u);
}

TEST_F(NavigationTest, PopToRootAndToAControllerReturnThePoppedScreens) {
  auto a = page("A"), b = page("B"), c = page("C"), d = page("D");
  auto nav = std::make_shared<NavigationController>(a);
  for (auto& p : {b, c, d}) nav->pushViewController(p, false);
  auto window = uit::show(nav);
  take();
  auto popped = nav->popToViewController(b, false);
  // Popped pages come back in stack order, the lowest first.
  EXPECT_EQ(popped, (std::vector<ViewControllerRef>{c, d}));
  // C was covered by D, so it gets the parent calls but no appearance calls. Only the page leaving
  // the screen and the one returning to it get those.
  EXPECT_EQ(take(), (Log{"C.willMoveTo(nil)", "D.willMoveTo(nil)", "D.willDisappear", "B.willAppear", "D.didDisappear",
                         "B.didAppear", "C.didMoveTo(nil)", "D.didMoveTo(nil)"}));
  // A target that is not in the stack pops nothing; the next call still finds B above the root.
  EXPECT_TRUE(nav->popToViewController(page("X"), false).empty());
  EXPECT_EQ(nav->popToRootViewControllerAnimated(false), (std::vector<ViewControllerRef>{b}));
  EXPECT_EQ(nav->viewControllers(), (std::vector<ViewControllerRef>{a}));
  EXPECT_TRUE(nav->popToRootViewControllerAnimated(false).empty());
}

TEST_F(NavigationTest, StackChangesOffScreenMakeNoAppearanceCallsUntilTheStackAppears) {
  auto nav = std::make_shared<NavigationController>(page("A"));
  nav->pushViewController(page("B"), true);
  // The push asks for animation, but with no window it completes on the spot: B.didMoveTo(nav) is
  // logged without advancing the clock.
  EXPECT_EQ(take(), (Log{"A.willMoveTo(nav)", "A.didMoveTo(nav)", "B.willMoveTo(nav)", "B.didMoveTo(nav)"}));
  auto window = uit::show(nav);
  // A lies under B when the stack is first shown and so never appears.
  EXPECT_EQ(take(), (Log{"B.willAppear", "B.didAppear"}));

  auto x = page("X"), y = page("Y");
  nav->setViewControllers({x, y}, false);
  EXPECT_EQ(nav->viewControllers(), (std::vector<ViewControllerRef>{x, y}));
  EXPECT_EQ(nav->topViewController(), y);
  // This local hides the fixture's log of the same name. The checks below fix the first entry and
  // the presence of some others, not the whole order.
  auto log = take();
  EXPECT_EQ(log.front(), "A.willMoveTo(nil)");
  EXPECT_NE(std::find(log.begin(), log.end(), "B.willDisappear"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "Y.didAppear"), log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), "X.willAppear"), log.end());  // only the top appears
}

TEST_F(NavigationTest, PushingAScreenThatIsAlreadyInAStackIsRefused) {
  auto a = page("A"), b = page("B");
  auto nav = std::make_shared<NavigationController>(a);
  nav->pushViewController(b, false);
  // Three refusals follow: the page already on top, a page lower in the same stack, and a page
  // held by another stack. The sizes stay at 2 and 1.
  nav->pushViewController(b, false);
  nav->pushViewController(a, false);
  auto other = std::make_shared<NavigationController>(page("C"));
  other->pushViewController(b, false);
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  EXPECT_EQ(other->viewControllers().size(), 1u);
}

TEST_F(NavigationTest, BarShowsTheTopItemAndABackButtonThatPops) {
  auto a = page("订单"), b = page("详情");
  auto nav = std::make_shared<NavigationController>(a);
  auto window = uit::show(nav);
  auto bar = nav->navigationBar();
  // The bar ends at 20 + 44 = 64, the height at which pages that do not extend under it begin.
  EXPECT_EQ(bar->frame(), Rect(0, 20, 375, 44));
  EXPECT_EQ(bar->backButton(), nullptr);
  nav->pushViewController(b, false);
  window->layoutIfNeeded();
  ASSERT_EQ(bar->items().size(), 2u);
  EXPECT_EQ(bar->topItem(), b->navigationItem());
  EXPECT_EQ(bar->backItem(), a->navigationItem());
  EXPECT_EQ(bar->titleLabel()->text(), "详情");
  ASSERT_NE(bar->backButton(), nullptr);
  // The label is the character U+2039, a space and the title of the page below.
  EXPECT_EQ(bar->backButton()->currentTitle(), "\u2039 订单");
  // The back item of the screen below names the button.
  a->navigationItem()->setBackBarButtonItem(BarButtonItem::withTitle("返回", BarButtonItemStyle::plain));
  window->layoutIfNeeded();
  EXPECT_EQ(bar->backButton()->currentTitle(), "\u2039 返回");
  EXPECT_TRUE(uit::pressBack(nav));
  uit::advance(1);
  EXPECT_EQ(nav->topViewController(), a);

  // Hidden back button, and left items in its place.
  nav->pushViewController(b, false);
  b->navigationItem()->setHidesBackButton(true);
  window->layoutIfNeeded();
  EXPECT_EQ(bar->backButton(), nullptr);
  // The button is allowed again before the left item is set, so the item alone accounts for its
  // absence in the next check.
  b->navigationItem()->setHidesBackButton(false);
  b->navigationItem()->setLeftBarButtonItem(BarButtonItem::withTitle("关闭", BarButtonItemStyle::plain));
  window->layoutIfNeeded();
  EXPECT_EQ(bar->backButton(), nullptr);
  EXPECT_NE(uit::findByText(bar, "关闭"), nullptr);
}

TEST_F(NavigationTest, BarItemsSitFromTheEdgesInwardsAndFixedSpacesMoveThem) {
  auto a = page("A");
  auto nav = std::make_shared<NavigationController>(a);
  auto window = uit::show(nav);
  auto item = a->navigationItem();
  auto leftView = std::make_shared<Button>(Rect(0, 0, 25, 25));
  auto right1 = std::make_shared<Button>(Rect(0, 0, 25, 25));
  auto right2 = std::make_shared<Button>(Rect(0, 0, 25, 25));
  // A fixed space shifts the items that follow it inwards by its width; a negative width shifts
  // them towards the edge.
  auto fixed = [](double w) {
    auto f = BarButtonItem::withSystemItem(BarButtonSystemItem::fixedSpace);
    f->setWidth(w);
    f->setTag(20151120);
    return f;
  };
  item->setLeftBarButtonItems({fixed(-14), BarButtonItem::withCustomView(leftView)});
  // Right items are listed from the edge inwards, so right1 is the outermost: 375 - 16 - 25 = 334.
  item->setRightBarButtonItems(
      {BarButtonItem::withCustomView(right1), fixed(20), BarButtonItem::withCustomView(right2)});
  window->layoutIfNeeded();
  struct Case {
    std::shared_ptr<View> view;
    double x;
  };
  // Left from 16 (minus the 14 of the space); right from 375 - 16 inwards: 334, then 20 + 8 more.
  for (auto& c : {Case{leftView, 2}, Case{right1, 334}, Case{right2, 334 - 8 - 20 - 25}}) {
    EXPECT_EQ(c.view->superview(), nav->navigationBar());
    // One gap of 8 is counted between the two right buttons in addition to the fixed space, not
    // one on each side of it: 334 - 8 - 20 - 25 = 281.
    EXPECT_DOUBLE_EQ(c.view->frame().x(), c.x);
    // Centring a height of 25 in 44 gives 9.5, which becomes 10.
    EXPECT_DOUBLE_EQ(c.view->frame().y(), 10);  // centred, on whole points
  }
  // A single item replaces the whole side.
  item->setLeftBarButtonItem(BarButtonItem::withTitle("X", BarButtonItemStyle::plain));
  window->layoutIfNeeded();
  EXPECT_EQ(item->leftBarButtonItems().size(), 1u);
  EXPECT_EQ(leftView->superview(), nullptr);
}

TEST_F(NavigationTest, BarLookCanBeSetAndRestoredAndTheAppearanceProxyReachesLaterBars) {
  auto before = std::make_shared<NavigationBar>();
  TextAttributes attrs(Font::boldSystemFont(20), Color::black());
  NavigationBar::appearance().titleTextAttributes = attrs;
  NavigationBar::appearance().tintColor = Color::rgb(0x38ADFF);
  NavigationBar::appearance().backgroundImage = Image::withColor(Color::white());
  // The proxy's values reach bars created after they were set; the bar made earlier keeps its
  // empty look.
  auto after = std::make_shared<NavigationBar>();
  EXPECT_FALSE(before->titleTextAttributes().has_value());
  ASSERT_TRUE(after->titleTextAttributes().has_value());
  EXPECT_EQ(after->titleTextAttributes()->font, Font::boldSystemFont(20));
  EXPECT_EQ(after->tintColor(), Color::rgb(0x38ADFF));
  EXPECT_NE(after->backgroundImageForBarMetrics(BarMetrics::defaultMetrics), nullptr);
  EXPECT_EQ(before->backgroundImageForBarMetrics(BarMetrics::defaultMetrics), nullptr);

  // A screen saves the bar's look, themes it, and puts the saved look back.
  auto nav = std::make_shared<NavigationController>(page("首页"));
  auto bar = nav->navigationBar();
  // This bar was also created after the proxy was set, so the saved title attributes are the
  // proxy's bold 20 in black. The last two checks expect exactly those back.
  auto saved = std::make_tuple(bar->titleTextAttributes(), bar->backgroundColor(), bar->backgroundImageForBarMetrics(),
                               bar->shadowImage());
  bar->setTitleTextAttributes(TextAttributes(Font::systemFont(20), Color::white()));
  bar->setBackgroundColor(Color::clear());
  bar->setBackgroundImage(Image::withColor(Color::rgb(0x0080FF)));
  bar->setShadowImage(Image::withColor(Color::rgb(0x0080FF)));
  auto window = uit::show(nav);
  EXPECT_EQ(bar->titleLabel()->textColor(), Color::white());
  EXPECT_EQ(bar->titleLabel()->font(), Font::systemFont(20));
  bar->setTitleTextAttributes(std::get<0>(saved));
  bar->setBackgroundColor(std::get<1>(saved));
  bar->setBackgroundImage(std::get<2>(saved));
  bar->setShadowImage(std::get<3>(saved));
  window->layoutIfNeeded();
  EXPECT_EQ(bar->titleLabel()->textColor(), Color::black());
  EXPECT_EQ(bar->titleLabel()->font(), Font::boldSystemFont(20));
}

TEST_F(NavigationTest, ContentSitsBelowTheBarUnlessItExtendsUnderIt) {
  auto under = page("A"), below = page("B");
  below->setEdgesForExtendedLayout(RectEdge::none);
  auto nav = std::make_shared<NavigationController>(under);
  auto window = uit::show(nav);
  // By default a page fills the whole height and runs under the translucent bar.
  EXPECT_EQ(under->view()->frame(), Rect(0, 0, 375, 667));
  nav->pushViewController(below, false);
  // The page starts at 64 and keeps 667 - 64 = 603 of the height.
  EXPECT_EQ(below->view()->frame(), Rect(0, 64, 375, 603));
  nav->setNavigationBarHidden(true, true);
  EXPECT_TRUE(nav->navigationBar()->isHidden());
  // Hiding gives the page the full 667, including the top 20. The frame is already final here
  // although the change was animated and the clock has not moved.
  EXPECT_EQ(below->view()->frame(), Rect(0, 0, 375, 667));
  nav->setNavigationBarHidden(false);
  // The bar turns opaque before the pop, so the returning page is laid out by the new rule.
  nav->navigationBar()->setTranslucent(false);
  nav->popViewControllerAnimated(false);
  EXPECT_EQ(under->view()->frame(), Rect(0, 64, 375, 603));  // an opaque bar is not drawn over
}

namespace {
// Answers the gesture's question with a fixed value and counts how often it is asked, which tells
// a refusal from a gesture that never got as far as asking.
class PopGate : public GestureRecognizerDelegate {
 public:
  bool allow = true;
  int asked = 0;
  bool gestureRecognizerShouldBegin(GestureRecognizer&) override {
    ++asked;
    return allow;
  }
};
}  // namespace

TEST_F(NavigationTest, InteractivePopGestureFromTheLeftEdgePopsWhenAllowed) {
  auto a = page("A"), b = page("B");
  auto nav = std::make_shared<NavigationController>(a);
  auto window = uit::show(nav);
  // Starts 5 points from the left edge and travels 245 of the 375 points, enough to complete a
  // pop.
  auto swipeBack = [&] { uit::swipe(window, {5, 300}, {250, 300}); };

  swipeBack();  // at the root the default rule refuses
  uit::advance(1);
  EXPECT_EQ(nav->topViewController(), a);

  nav->pushViewController(b, false);
  uit::swipe(window, {100, 300}, {350, 300});  // not from the edge
  uit::advance(1);
  EXPECT_EQ(nav->topViewController(), b);

  auto gate = std::make_shared<PopGate>();
  gate->allow = false;
  // The test's delegate takes the place of the default rule that refused at the root.
  nav->interactivePopGestureRecognizer()->setDelegate(gate);
  swipeBack();
  uit::advance(1);
  EXPECT_EQ(gate->asked, 1);
  EXPECT_EQ(nav->topViewController(), b);

  // The gate is opened first, so only the disabled recognizer can be holding the page back.
  gate->allow = true;
  nav->interactivePopGestureRecognizer()->setEnabled(false);
  swipeBack();
  uit::advance(1);
  EXPECT_EQ(nav->topViewController(), b);

  nav->interactivePopGestureRecognizer()->setEnabled(true);
  // This swipe does start at the edge but covers only 55 points.
  uit::swipe(window, {5, 300}, {60, 300});  // let go too early: the screen stays
  uit::advance(1);
  EXPECT_EQ(nav->topViewController(), b);
  swipeBack();
  uit::advance(1);
  EXPECT_EQ(nav->topViewController(), a);
}

TEST_F(NavigationTest, VisibleControllerIsWhatTheStackPresents) {
  auto a = page("A");
  auto nav = std::make_shared<NavigationController>(a);
  auto window = uit::show(nav);
  auto modal = page("M");
  // Presenting leaves the stack alone, so the top page and the visible page differ from here on.
  a->presentViewController(modal, false);
  EXPECT_EQ(nav->topViewController(), a);
  EXPECT_EQ(nav->visibleViewController(), modal);
  EXPECT_EQ(modal->presentingViewController(), nav);  // the outermost container presents
}
