#include "ui/QZPageMoves.h"

#include <memory>
#include <utility>

#include "os/foundation/RunLoop.h"
#include "os/foundation/ThreadChecker.h"
#include "os/ui/NavigationController.h"
#include "os/ui/ViewController.h"
#include "os/ui/Window.h"

using os::ui::ViewController;
using os::ui::ViewControllerRef;

QZPageMoves::~QZPageMoves() {
  if (dismissHook_) ViewController::removeDidDismissHook(dismissHook_);
}

const ViewController& QZPageMoves::shownPage() const { return const_cast<QZPageMoves*>(this)->movingPage(); }

bool QZPageMoves::isPageOnScreen() const {
  OS_DCHECK_MAIN_THREAD();
  const ViewController& self = shownPage();
  if (self.appearanceState() != ViewController::AppearanceState::appeared) return false;
  if (self.presentedViewController()) return false;
  auto nav = self.navigationController();
  if (!nav) return true;
  // A page inside another one (a tab of the home screen) is seen while that one is the top of the stack.
  const ViewController* shown = &self;
  for (auto parent = self.parentViewController(); parent && parent != nav; parent = parent->parentViewController()) {
    shown = parent.get();
  }
  return nav->topViewController().get() == shown && !nav->presentedViewController();
}

bool QZPageMoves::isInAWindow() const {
  OS_DCHECK_MAIN_THREAD();
  const ViewController& self = shownPage();
  auto nav = self.navigationController();
  auto own = self.viewIfLoaded();
  auto stack = nav ? nav->viewIfLoaded() : nullptr;
  return (own && own->window()) || (stack && stack->window());
}

bool QZPageMoves::isWindowCovered() const {
  OS_DCHECK_MAIN_THREAD();
  const ViewController& self = shownPage();
  auto nav = self.navigationController();
  auto view = nav ? nav->viewIfLoaded() : self.viewIfLoaded();
  auto window = std::dynamic_pointer_cast<os::ui::Window>(view ? view->window() : nullptr);
  auto root = window ? window->rootViewController() : nullptr;
  return root && root->presentedViewController();
}

bool QZPageMoves::underOverlay() const {
  const ViewController& self = shownPage();
  return self.appearanceState() == ViewController::AppearanceState::appeared && self.presentedViewController();
}

void QZPageMoves::whenOnScreen(std::function<void()> action) {
  OS_DCHECK_MAIN_THREAD();
  if (!action) return;
  if (onScreenQueue_.empty() && isPageOnScreen()) {
    action();
    return;
  }
  onScreenQueue_.push_back(std::move(action));
  listenForDismissals();
}

void QZPageMoves::leavePage(bool animated) {
  OS_DCHECK_MAIN_THREAD();
  onScreenQueue_.clear();
  leaveAnimated_.reset();
  ViewController& self = movingPage();
  auto nav = self.navigationController();
  if (nav && nav->topViewController().get() == &self && underOverlay()) {
    leaveAnimated_ = animated;
    listenForDismissals();
    return;
  }
  stopListening();
  if (!nav) return;
  if (nav->topViewController().get() == &self) {
    nav->popViewControllerAnimated(animated && isPageOnScreen());
    return;
  }
  std::vector<ViewControllerRef> rest;
  for (const auto& shown : nav->viewControllers())
    if (shown.get() != &self) rest.push_back(shown);
  if (rest.size() != nav->viewControllers().size()) nav->setViewControllers(std::move(rest), false);
}

void QZPageMoves::pageDidAppear() {
  if (leaveAnimated_) {
    leavePage(*leaveAnimated_);
    return;
  }
  runWaiting();
}

void QZPageMoves::whenCovered(std::function<void()> action) {
  OS_DCHECK_MAIN_THREAD();
  if (action) onCovered_.push_back(std::move(action));
}

void QZPageMoves::pageWillDisappear() {
  const ViewController& self = shownPage();
  const bool leaving = self.isMovingFromParentViewController() || self.isBeingDismissed();
  // Covered (the page stays beneath what came over it): what waited for that runs; leaving, the
  // courier himself moved on from what he saw.
  for (auto& action : std::exchange(onCovered_, {})) {
    if (action && !leaving) action();
  }
  if (!leaving) return;
  onScreenQueue_.clear();
  leaveAnimated_.reset();
  stopListening();
}

void QZPageMoves::uncovered() {
  if (leaveAnimated_) {
    if (!underOverlay()) leavePage(*leaveAnimated_);  // else another alert came up meanwhile
    return;
  }
  runWaiting();
}

void QZPageMoves::runWaiting() {
  // One at a time: an action may move the page again, or cover it with another one.
  while (!onScreenQueue_.empty() && isPageOnScreen()) {
    auto action = std::move(onScreenQueue_.front());
    onScreenQueue_.erase(onScreenQueue_.begin());
    if (action) action();
  }
  if (onScreenQueue_.empty() && !leaveAnimated_) stopListening();
}

void QZPageMoves::listenForDismissals() {
  if (dismissHook_) return;
  std::weak_ptr<os::Object> weak = movingPage().weak_from_this();
  dismissHook_ = ViewController::addDidDismissHook([weak, this](ViewController&, bool) {
    // An alert's handler runs once the alert has gone: what waited comes in the turn after, over the page
    // as the handler left it.
    os::RunLoop::main().async([weak, this] {
      if (auto alive = weak.lock()) uncovered();
    });
  });
}

void QZPageMoves::stopListening() {
  if (!dismissHook_) return;
  ViewController::removeDidDismissHook(dismissHook_);
  dismissHook_ = 0;
}
