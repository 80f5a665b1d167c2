/*
 * Checks the order in which view controllers hear about loading, appearing, containment,
 * presentation and dismissal. Recording controllers append each call to one log owned by the
 * fixture, and a test compares the whole list after every step, so a missing, extra or misplaced
 * call fails. Animated steps run on the manual clock: the "will" calls come at once, the "did"
 * calls after the test has advanced time past the duration. Hooks are registered on the
 * ViewController class itself, so the fixture has to take them out again after a test.
 */
#include "os/ui/ViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Application.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Screen.h"
#include "os/ui/Testing.h"
#include "os/ui/Window.h"

using namespace os::ui;
namespace uit = os::ui::driver;

namespace {

using Log = std::vector<std::string>;

// A screen that writes every lifecycle call into a shared log as "<name>.<call>".
class ControllerRecorder : public ViewController {
 public:
  // The log is held by reference and shared between recorders, which is what makes the order
  // across several controllers visible. It must outlive every recorder.
  ControllerRecorder(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
  void loadView() override {
    log_.push_back(name_ + ".loadView");
    // The base creates the view. The entry is written first, so loadView stands before viewDidLoad
    // in the log.
    ViewController::loadView();
  }
  void viewDidLoad() override { log_.push_back(name_ + ".viewDidLoad"); }
  // The suffix "(a)" marks an animated change, so one string checks both the call and its flag.
  void viewWillAppear(bool animated) override { log_.push_back(name_ + ".willAppear" + (animated ? "(a)" : "")); }
  void viewDidAppear(bool animated) override { log_.push_back(name_ + ".didAppear" + (animated ? "(a)" : "")); }
  void viewWillDisappear(bool animated) override { log_.push_back(name_ + ".willDisappear" + (animated ? "(a)" : "")); }
  void viewDidDisappear(bool animated) override { log_.push_back(name_ + ".didDisappear" + (animated ? "(a)" : "")); }
  void willMoveToParentViewController(ViewController* parent) override {
    log_.push_back(name_ + ".willMoveTo(" + (parent ? "parent" : "nil") + ")");
  }
  void didMoveToParentViewController(ViewController* parent) override {
    log_.push_back(name_ + ".didMoveTo(" + (parent ? "parent" : "nil") + ")");
  }
  void didReceiveMemoryWarning() override { log_.push_back(name_ + ".memoryWarning"); }
  // The touch is recorded and not passed to the base class, so it goes no further up the responder
  // chain from here.
  void touchesBegan(const TouchSet&) override { log_.push_back(name_ + ".touchesBegan"); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  Log& log_;
};

class ViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    uit::reset();
  }
  // Hooks go first: they are static and capture the fixture or a test's locals, so one left behind
  // would run in a later test with dangling references. A test may already have removed an id that
  // is still listed here, so removing an id twice has to be harmless.
  void TearDown() override {
    for (int id : hooks_) ViewController::removeDidAppearHook(id);
    for (int id : dismissHooks_) ViewController::removeDidDismissHook(id);
    uit::reset();
    os::RunLoop::main().reset();
  }
  std::shared_ptr<ControllerRecorder> make(const std::string& name) { return std::make_shared<ControllerRecorder>(name, log); }
  // Hands over the entries and leaves the log empty, so each expectation covers just the calls
  // since the previous take(). Call it once before a step to drop setup noise.
  Log take() { return std::exchange(log, {}); }
  Log log;
  std::vector<int> hooks_;
  std::vector<int> dismissHooks_;
};

}  // namespace

TEST_F(ViewControllerTest, ViewIsLoadedOnFirstUseAndOnlyOnce) {
  auto screen = make("A");
  EXPECT_FALSE(screen->isViewLoaded());
  EXPECT_TRUE(take().empty());
  // Asking for the view is what loads it. The second view() below must return the same object and
  // add nothing to the log.
  auto v = screen->view();
  EXPECT_TRUE(screen->isViewLoaded());
  EXPECT_EQ(screen->view(), v);
  EXPECT_EQ(take(), (Log{"A.loadView", "A.viewDidLoad"}));
  // The default view covers the screen and hands unhandled touches to its controller.
  EXPECT_EQ(v->frame(), Screen::main().bounds);
  EXPECT_EQ(v->nextResponder(), screen.get());
}

TEST_F(ViewControllerTest, WindowRootAppearsWhenShownAndRootSwapRunsInPlatformOrder) {
  auto a = make("A");
  auto b = make("B");
  auto window = std::make_shared<Window>();
  // Setting the root loads its view even though the window is still hidden; the appearance calls
  // wait until the window is shown.
  window->setRootViewController(a);
  EXPECT_EQ(take(), (Log{"A.loadView", "A.viewDidLoad"}));  // a hidden window shows nothing yet
  window->makeKeyAndVisible();
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_EQ(take(), (Log{"A.willAppear", "A.didAppear"}));
  EXPECT_EQ(a->view()->superview(), window);
  EXPECT_EQ(a->view()->frame(), window->bounds());

  // The old root hears willDisappear before the new view is even loaded, and both "will" calls
  // come before either "did" call. Code in B's viewDidLoad therefore runs while A is leaving but
  // not yet gone.
  window->setRootViewController(b);
  EXPECT_EQ(take(),
            (Log{"A.willDisappear", "B.loadView", "B.viewDidLoad", "B.willAppear", "A.didDisappear", "B.didAppear"}));
  EXPECT_EQ(a->view()->superview(), nullptr);
  EXPECT_EQ(window->subviews().front(), b->view());

  // Hiding the window counts as a disappearance of its root, without animation, and the root stays
  // set.
  window->setHidden(true);
  EXPECT_EQ(take(), (Log{"B.willDisappear", "B.didDisappear"}));
}

TEST_F(ViewControllerTest, DidAppearHooksRunBeforeTheControllersOwnHandlerUntilRemoved) {
  // The cast holds because the controllers that appear in this test are recorders; showing a plain
  // ViewController here would make it undefined behaviour.
  int id = ViewController::addDidAppearHook([this](ViewController& c, bool animated) {
    log.push_back("hook(" + static_cast<ControllerRecorder&>(c).name() + (animated ? ",a" : "") + ")");
  });
  // Listed for TearDown as well, in case the test stops before its own removal below.
  hooks_.push_back(id);
  auto a = make("A");
  auto window = uit::show(a);
  EXPECT_EQ(take(), (Log{"A.loadView", "A.viewDidLoad", "A.willAppear", "hook(A)", "A.didAppear"}));
  ViewController::removeDidAppearHook(id);
  // Hiding and showing again produces a second didAppear, which must now come without the hook's
  // entry.
  window->setHidden(true);
  window->setHidden(false);
  EXPECT_EQ(take(), (Log{"A.willDisappear", "A.didDisappear", "A.willAppear", "A.didAppear"}));
}

TEST_F(ViewControllerTest, ChildTransitionSwapsViewsAndCompletesAfterTheDuration) {
  auto parent = make("P");
  auto first = make("C1");
  auto second = make("C2");
  // The containment order matters: add the child, put its view into the parent's view, then tell
  // the child it has moved. The second child is added without its view, so it stays unloaded until
  // the transition needs it.
  parent->addChildViewController(first);
  parent->view()->addSubview(first->view());
  first->didMoveToParentViewController(parent.get());
  parent->addChildViewController(second);
  EXPECT_EQ(second->parentViewController(), parent);
  EXPECT_EQ(parent->childViewControllers().size(), 2u);
  take();

  auto window = uit::show(parent);
  // The parent passes its appearance on to the child whose view is inside its view.
  EXPECT_EQ(take(), (Log{"P.willAppear", "C1.willAppear", "P.didAppear", "C1.didAppear"}));

  bool done = false;
  // Only the "will" calls come at once, and the second child's view is loaded here on first use.
  // The views are swapped in the hierarchy immediately, although the first child's didDisappear
  // still waits for the end of the 0.3 seconds.
  parent->transitionFromViewController(first, second, 0.3, 0, nullptr, [&](bool finished) {
    log.push_back(std::string("completion(") + (finished ? "true" : "false") + ")");
    done = true;
  });
  EXPECT_EQ(take(), (Log{"C2.loadView", "C2.viewDidLoad", "C1.willDisappear(a)", "C2.willAppear(a)"}));
  EXPECT_EQ(second->view()->superview(), parent->view());
  EXPECT_EQ(first->view()->superview(), nullptr);
  // 0.29 is just short of the duration and 0.29 + 0.02 = 0.31 just past it, so the two steps pin
  // the completion to 0.3 without depending on an exact floating-point match.
  uit::advance(0.29);
  EXPECT_FALSE(done);
  uit::advance(0.02);
  EXPECT_EQ(take(), (Log{"C1.didDisappear(a)", "C2.didAppear(a)", "completion(true)"}));

  // Zero duration: everything at once.
  parent->transitionFromViewController(second, first, 0, 0, nullptr, [&](bool) { log.push_back("completion"); });
  // The calls keep the order of the animated case but lose the "(a)": a duration of zero counts as
  // not animated.
  EXPECT_EQ(take(), (Log{"C2.willDisappear", "C1.willAppear", "C2.didDisappear", "C1.didAppear", "completion"}));

  // The caller announces the removal itself; removeFromParentViewController then adds just the
  // didMoveTo(nil). The second child is already off screen, so no appearance calls come with it.
  second->willMoveToParentViewController(nullptr);
  second->removeFromParentViewController();
  EXPECT_EQ(take(), (Log{"C2.willMoveTo(nil)", "C2.didMoveTo(nil)"}));
  EXPECT_EQ(second->parentViewController(), nullptr);
}

TEST_F(ViewControllerTest, ModalPresentationCoversThePresenterAndDidAppearWaitsForTheAnimation) {
  auto root = make("Root");
  auto window = uit::show(root);
  take();
  auto modal = make("Modal");
  bool presented = false;
  // The presenter starts to disappear before the modal screen starts to appear. The modal view
  // goes into the window as its front-most subview, beside the presenter's view and not inside it.
  root->presentViewController(modal, true, [&] { presented = true; });
  EXPECT_EQ(take(), (Log{"Modal.loadView", "Modal.viewDidLoad", "Root.willDisappear(a)", "Modal.willAppear(a)"}));
  EXPECT_EQ(root->presentedViewController(), modal);
  EXPECT_EQ(modal->presentingViewController(), root);
  EXPECT_EQ(modal->view()->superview(), window);
  EXPECT_EQ(window->subviews().back(), modal->view());
  // Stops 0.01 before the end, where neither the "did" calls nor the completion may have come; the
  // next 0.02 crosses the end.
  uit::advance(ViewController::kTransitionDuration - 0.01);
  EXPECT_TRUE(take().empty());
  EXPECT_FALSE(presented);
  uit::advance(0.02);
  EXPECT_EQ(take(), (Log{"Root.didDisappear(a)", "Modal.didAppear(a)"}));
  EXPECT_TRUE(presented);

  // One presentation at a time.
  auto other = make("Other");
  // The second request is ignored: the first presentation stays and the refused controller gets no
  // presenter.
  root->presentViewController(other, false);
  EXPECT_EQ(root->presentedViewController(), modal);
  EXPECT_EQ(other->presentingViewController(), nullptr);

  // Dismissed from the presented screen itself, without animation: all at once.
  bool dismissed = false;
  // The presented screen may ask for its own dismissal. Both links between the two controllers are
  // cleared and the modal view leaves the window.
  modal->dismissViewControllerAnimated(false, [&] { dismissed = true; });
  EXPECT_EQ(take(), (Log{"Modal.willDisappear", "Root.willAppear", "Modal.didDisappear", "Root.didAppear"}));
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(modal->presentingViewController(), nullptr);
  EXPECT_EQ(modal->view()->superview(), nullptr);
}

TEST_F(ViewControllerTest, APageInsideAPresentedNavigationStackDismissesTheWholeStack) {
  auto root = make("Root");
  auto window = uit::show(root);
  auto page = make("Page");
  auto nav = std::make_shared<NavigationController>(page);
  // The stack is what gets presented, yet the page inside it reports the same presenter, since the
  // lookup goes up through its container. The stack is no recorder, so the log shows just the page
  // and the root.
  root->presentViewController(nav, false);
  take();
  EXPECT_EQ(page->presentingViewController(), root);
  EXPECT_EQ(root->presentedViewController(), nav);
  // The page has presented nothing itself, so its request goes up to the presentation its stack
  // belongs to, and the whole stack leaves.
  page->dismissViewControllerAnimated(true);
  EXPECT_EQ(take(), (Log{"Page.willDisappear(a)", "Root.willAppear(a)"}));
  // Advancing by exactly the duration is enough to finish; no extra time is needed.
  uit::advance(ViewController::kTransitionDuration);
  EXPECT_EQ(take(), (Log{"Page.didDisappear(a)", "Root.didAppear(a)"}));
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(nav->view()->superview(), nullptr);
}

TEST_F(ViewControllerTest, OverFullScreenPresentationLeavesThePresenterOnScreen) {
  auto root = make("Root");
  auto window = uit::show(root);
  take();
  auto overlay = make("Overlay");
  // Has to be set before presenting. With this style the presenter stays visible beneath, so it
  // hears no disappearance now and no reappearance on dismissal.
  overlay->setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
  root->presentViewController(overlay, false);
  EXPECT_EQ(take(), (Log{"Overlay.loadView", "Overlay.viewDidLoad", "Overlay.willAppear", "Overlay.didAppear"}));
  EXPECT_EQ(root->appearanceState(), ViewController::AppearanceState::appeared);
  // Here the presenter asks for the dismissal, which ends the same presentation as asking on the
  // presented screen would.
  root->dismissViewControllerAnimated(false);
  EXPECT_EQ(take(), (Log{"Overlay.willDisappear", "Overlay.didDisappear"}));
}

// The end of a presentation over the presenter sends the presenter nothing: the did-dismiss hooks hear
// it, once the presented screen has gone and before the dismissal's completion, whatever the style.
TEST_F(ViewControllerTest, DidDismissHooksHearTheEndOfEveryPresentationOnceItIsOver) {
  auto root = make("Root");
  auto window = uit::show(root);
  // Declared before the first hook so the lambda can capture it by reference. The second id is
  // assigned later but well before a dismissal runs the hook; capturing by value would keep the 0.
  int second = 0;
  dismissHooks_.push_back(ViewController::addDidDismissHook([&](ViewController& presenter, bool animated) {
    // The "presenting" or "free" part shows the state of the presenter at the time of the call:
    // "free" proves the link was cleared before the hook ran, so a hook could present again.
    log.push_back("hook(" + static_cast<ControllerRecorder&>(presenter).name() + (animated ? ",a" : "") + "," +
                  (presenter.presentedViewController() ? "presenting" : "free") + ")");
    ViewController::removeDidDismissHook(second);  // an earlier hook may remove a later one
  }));
  // This hook must never write its entry: the first one removes it during the very pass that would
  // have reached it. The list of hooks is thus changed while it is being run.
  second = ViewController::addDidDismissHook([&](ViewController&, bool) { log.push_back("removed hook"); });
  dismissHooks_.push_back(second);
  auto overlay = make("Overlay");
  overlay->setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
  root->presentViewController(overlay, false);
  take();
  overlay->dismissViewControllerAnimated(true, [&] { log.push_back("completion"); });
  EXPECT_EQ(take(), (Log{"Overlay.willDisappear(a)"}));
  // At the end the order is fixed: the overlay's didDisappear, then the hook, then the caller's
  // completion.
  uit::advance(ViewController::kTransitionDuration);
  EXPECT_EQ(take(), (Log{"Overlay.didDisappear(a)", "hook(Root,a,free)", "completion"}));

  auto modal = make("Modal");
  root->presentViewController(modal, false);
  take();
  // With a full-screen modal the presenter does get appearance calls, and the hook comes after its
  // didAppear.
  root->dismissViewControllerAnimated(false);
  EXPECT_EQ(take(), (Log{"Modal.willDisappear", "Root.willAppear", "Modal.didDisappear", "Root.didAppear", "hook(Root,free)"}));
  // One subview is left, the root's view; neither presented view stays behind in the window.
  EXPECT_EQ(window->subviews().size(), 1u);
}

TEST_F(ViewControllerTest, MemoryWarningReachesControllersWithLoadedViews) {
  auto loaded = make("Loaded");
  auto unloaded = make("Unloaded");
  // Loading the view is all it takes to receive the warning; the controller is not in a window.
  // The other one stays unloaded and must stay silent.
  loaded->view();
  take();
  Application::sharedApplication().deliverMemoryWarning();
  EXPECT_EQ(take(), (Log{"Loaded.memoryWarning"}));
}

TEST_F(ViewControllerTest, TouchesOnThePlainViewReachTheController) {
  auto screen = make("A");
  auto window = uit::show(screen);
  take();
  // The point lies on the bare default view, which does not handle the touch, so it passes to the
  // next responder, the controller.
  uit::tap(window, {100, 300});
  EXPECT_EQ(take(), (Log{"A.touchesBegan"}));
}

TEST_F(ViewControllerTest, TitleIsAlsoTheNavigationItemsTitle) {
  auto screen = make("A");
  // The link runs one way: the controller's title is written through to its navigation item, while
  // a later change to the item leaves the controller's title alone.
  screen->setTitle("我的钱包");
  EXPECT_EQ(screen->navigationItem()->title(), "我的钱包");
  screen->navigationItem()->setTitle("别的");
  EXPECT_EQ(screen->title(), "我的钱包");
}

namespace {
// Answers both status bar questions differently from the application's starting state, so an
// update that was not applied shows up in the test.
class LightScreen : public ViewController {
 public:
  StatusBarStyle preferredStatusBarStyle() const override { return StatusBarStyle::lightContent; }
  bool prefersStatusBarHidden() const override { return true; }
};
}  // namespace

TEST_F(ViewControllerTest, StatusBarUpdateAppliesTheControllersPreferences) {
  auto screen = std::make_shared<LightScreen>();
  auto& app = Application::sharedApplication();
  // Checks the starting state first; if the style were already light, the expectation after the
  // update would prove nothing.
  ASSERT_EQ(app.statusBarStyle(), StatusBarStyle::defaultStyle);
  screen->setNeedsStatusBarAppearanceUpdate();
  EXPECT_EQ(app.statusBarStyle(), StatusBarStyle::lightContent);
  EXPECT_TRUE(app.isStatusBarHidden());
}
