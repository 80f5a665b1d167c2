/*
 * Keeps a stack of view controllers and makes the bar, the child views and the lifecycle callbacks
 * follow it. Stack changes after construction share one path: finish any pending transition, mark
 * who is coming and going, change stack_, call syncBar, then call transition. transition installs
 * the new top's view and leaves removal, parent changes and the final notices to its completion
 * block. lastShown_ links this with the container's own appearance changes, so that the delegate
 * isn't told twice about the same top controller.
 */
#include "os/ui/NavigationController.h"

#include <algorithm>
#include <cstdio>

#include "os/ui/Screen.h"
#include "os/foundation/ThreadChecker.h"

namespace os::ui {

namespace {
void navigationWarn(const std::string& message) { std::fprintf(stderr, "[ui] navigation: %s\n", message.c_str()); }
}  // namespace

void ScreenEdgePanGestureRecognizer::touchesBegan(const TouchSet& touches) {
  // The base class handles the touch first, because the state and location tested below depend on
  // it. A touch starting further in than kEdgeWidth fails the gesture at once.
  PanGestureRecognizer::touchesBegan(touches);
  auto v = view();
  if (v && state() == State::possible && locationInView(v.get()).x > kEdgeWidth) setState(State::failed);
}

// Without a delegate of the app's, the pop gesture may begin only above the root.
class NavigationController::DefaultPopDelegate : public GestureRecognizerDelegate {
 public:
  explicit DefaultPopDelegate(NavigationController* nav) : nav_(nav) {}
  bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return nav_->stack_.size() > 1; }

 private:
  // A plain pointer, so the delegate doesn't keep alive the controller that holds it.
  NavigationController* nav_;
};

NavigationController::NavigationController() : bar_(std::make_shared<NavigationBar>()) {}

NavigationController::NavigationController(ViewControllerRef root) : NavigationController() {
  if (!root) return;
  // The root joins without transition, which needs shared_from_this and so can't run in a
  // constructor. Both parent callbacks are therefore made here, around the stack change.
  root->willMoveToParentViewController(this);
  adoptChild(root);
  stack_.push_back(root);
  syncBar();
  root->didMoveToParentViewController(this);
}

std::vector<ViewControllerRef> NavigationController::viewControllers() const { return stack_; }

ViewControllerRef NavigationController::topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }

ViewControllerRef NavigationController::visibleViewController() const {
  if (auto p = presentedViewController()) return p;
  return topViewController();
}

std::shared_ptr<NavigationBar> NavigationController::navigationBar() { return bar_; }

// Only the top controller counts for appearance; the ones beneath it are covered.
std::vector<ViewControllerRef> NavigationController::childrenForAppearance() const {
  if (auto top = topViewController()) return {top};
  return {};
}

// Gives the bar one item per controller in stack order, so its back item belongs to the controller
// below the top. It has to run after each change of stack_, or the bar shows the old stack.
void NavigationController::syncBar() {
  std::vector<std::shared_ptr<NavigationItem>> items;
  for (auto& c : stack_) items.push_back(c->navigationItem());
  bar_->setItems(std::move(items));
}

// ---- The view -----------------------------------------------------------------------------------

void NavigationController::loadView() {
  ViewController::loadView();
  auto v = viewIfLoaded();
  Rect b = v->bounds();
  bar_->setFrame(Rect(0, kStatusBarHeight, b.width(), NavigationBar::kHeight));
  bar_->setAutoresizingMask(Autoresizing::flexibleWidth);
  bar_->setHidden(barHidden_);
  v->addSubview(bar_);
  // The controller owns the bar and the gesture, so a strong capture in their callbacks would form
  // a cycle and keep all of them alive.
  std::weak_ptr<NavigationController> weak = std::static_pointer_cast<NavigationController>(shared_from_this());
  bar_->setBackAction([weak] {
    if (auto self = weak.lock()) self->popViewControllerAnimated(true);
  });
  auto pop = interactivePopGestureRecognizer();
  // Removing the target first keeps a repeated loadView from registering the handler twice, which
  // would handle one swipe two times.
  pop->removeTarget(this);
  pop->addTarget(this, [weak](GestureRecognizer&) {
    if (auto self = weak.lock()) self->handlePopGesture();
  });
  v->addGestureRecognizer(pop);
  // Controllers may be stacked before the view exists, when install does nothing, so the top one
  // is put in now.
  if (auto top = topViewController()) install(top);
}

// Content runs under the bar only if the controller extends to the top edge and the bar is
// translucent or the controller accepts opaque bars. Otherwise it starts below: with a status bar
// of 20, a bar of 44 and no toolbar inset, a 568-high view leaves 504 from y 64. The height
// doesn't go under zero.
Rect NavigationController::contentFrameFor(const ViewController& c) {
  Rect b = isViewLoaded() ? viewIfLoaded()->bounds() : Screen::main().bounds;
  bool underBar =
      (c.edgesForExtendedLayout() & RectEdge::top) && (bar_->isTranslucent() || c.extendedLayoutIncludesOpaqueBars());
  double top = (!barHidden_ && !underBar) ? kStatusBarHeight + NavigationBar::kHeight : 0;
  bool underToolbar = c.edgesForExtendedLayout() & RectEdge::bottom;
  double bottom = (!toolbarHidden_ && !underToolbar) ? Toolbar::kHeight : 0;
  return Rect(0, top, b.width(), std::max(0.0, b.height() - top - bottom));
}

void NavigationController::install(const ViewControllerRef& c) {
  auto container = viewIfLoaded();
  if (!container || !c) return;
  auto v = c->view();
  v->setFrame(contentFrameFor(*c));
  v->setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
  // Goes below the bar so that the bar stays in front of content reaching under it. A view already
  // in the container keeps its place.
  if (v->superview() != container) container->insertSubviewBelow(v, bar_);
}

void NavigationController::layoutContainer() {
  auto v = viewIfLoaded();
  if (!v) return;
  Rect b = v->bounds();
  bar_->setFrame(Rect(0, kStatusBarHeight, b.width(), NavigationBar::kHeight));
  if (toolbar_) toolbar_->setFrame(Rect(0, b.height() - Toolbar::kHeight, b.width(), Toolbar::kHeight));
  // Covers each stacked controller whose view is in the container, not just the top, since two can
  // be there during a transition.
  for (auto& c : stack_)
    if (auto cv = c->viewIfLoaded(); cv && cv->superview() == v) cv->setFrame(contentFrameFor(*c));
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
  OS_DCHECK_MAIN_THREAD();
  // Set before apply runs, because layoutContainer reaches contentFrameFor, which reads
  // barHidden_.
  barHidden_ = hidden;
  auto apply = [this, hidden] {
    bar_->setHidden(hidden);
    layoutContainer();
  };
  if (animated)
    View::animate(0.33, apply);
  else
    apply();
}

std::shared_ptr<Toolbar> NavigationController::toolbar() {
  if (!toolbar_) {
    toolbar_ = std::make_shared<Toolbar>();
    toolbar_->setHidden(toolbarHidden_);
  }
  return toolbar_;
}

void NavigationController::setToolbarHidden(bool hidden, bool) {
  OS_DCHECK_MAIN_THREAD();
  toolbarHidden_ = hidden;
  auto t = toolbar();
  t->setHidden(hidden);
  if (auto v = viewIfLoaded(); v && t->superview() != v) v->addSubview(t);
  layoutContainer();
}

std::shared_ptr<GestureRecognizer> NavigationController::interactivePopGestureRecognizer() {
  if (!popGesture_) {
    popGesture_ = std::make_shared<ScreenEdgePanGestureRecognizer>();
    defaultPopDelegate_ = std::make_shared<DefaultPopDelegate>(this);
    popGesture_->setDelegate(defaultPopDelegate_);
  }
  return popGesture_;
}

void NavigationController::handlePopGesture() {
  // Acts only when the finger lifts; nothing follows the drag itself. The stack is checked again
  // below because it may have shrunk since the gesture began.
  if (popGesture_->state() != GestureRecognizer::State::ended) return;
  auto v = viewIfLoaded();
  if (!v || stack_.size() < 2) return;
  // Let go past a third of the width: the top screen goes; otherwise it stays.
  if (popGesture_->translationInView(v.get()).x > v->bounds().width() / 3) popViewControllerAnimated(true);
}

// ---- Stack changes ------------------------------------------------------------------------------

void NavigationController::willShow(ViewController& c, bool animated) {
  if (auto d = delegate()) d->navigationControllerWillShowViewController(*this, c, animated);
}

void NavigationController::didShow(ViewController& c, bool animated) {
  // Recorded before the delegate is called, so a callback that leads back here already sees this
  // controller as shown. The weak pointer doesn't prolong a popped controller's life.
  lastShown_ = std::static_pointer_cast<ViewController>(c.shared_from_this());
  if (auto d = delegate()) d->navigationControllerDidShowViewController(*this, c, animated);
}

void NavigationController::appearanceWillChange(bool appearing, bool animated) {
  if (!appearing) return;
  auto top = topViewController();
  if (!top) return;
  install(top);
  // When the container reappears with the same top, for example after a covering screen goes away,
  // the delegate hears nothing new.
  if (lastShown_.lock() != top) willShow(*top, animated);
}

void NavigationController::appearanceDidChange(bool appearing, bool animated) {
  if (!appearing) return;
  auto top = topViewController();
  if (top && lastShown_.lock() != top) didShow(*top, animated);
}

// Expects stack_ to hold the new order already, which is why the old top is passed in. If only
// lower controllers changed, the top is the same and no appearance calls or delegate notices are
// made, but the parent bookkeeping still runs.
void NavigationController::transition(const ViewControllerRef& oldTop, std::vector<ViewControllerRef> leaving,
                                      bool animated) {
  auto newTop = topViewController();
  bool visible = isVisible();
  bool changes = oldTop != newTop && newTop;
  if (newTop) install(newTop);
  if (visible && changes) {
    if (oldTop) oldTop->beginAppearanceTransition(false, animated);
    newTop->beginAppearanceTransition(true, animated);
    willShow(*newTop, animated);
  }
  // The strong reference keeps the controller alive until the completion block has run.
  auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
  runTransition(animated && visible && changes, [self, oldTop, newTop, leaving, visible, changes, animated] {
    auto container = self->viewIfLoaded();
    // Views beneath the new top are taken out of the container but stay loaded with their
    // controllers, ready for install when a pop uncovers them.
    for (auto& c : self->stack_) {
      if (c == newTop) continue;
      if (auto v = c->viewIfLoaded(); v && container && v->superview() == container) v->removeFromSuperview();
    }
    for (auto& c : leaving)
      if (auto v = c->viewIfLoaded(); v && container && v->superview() == container) v->removeFromSuperview();
    if (visible && changes) {
      if (oldTop) oldTop->endAppearanceTransition();
      // The container may have started to disappear during the animation, so its state is read
      // again instead of relying on the earlier visible.
      if (self->appearanceState() == AppearanceState::appeared) newTop->endAppearanceTransition();
    }
    for (auto& c : leaving) {
      c->setMovingFromParent(false);
      // A callback may have given the controller another parent by now; then it is left with that
      // one.
      if (c->parentViewController().get() == self.get()) c->removeFromParentViewController();
    }
    // Loops over a copy, since didMoveToParentViewController may push or pop and so invalidate
    // iterators into stack_. The moving flag picks out the newcomers, so controllers that were
    // already here get no second call.
    for (auto& c : std::vector(self->stack_)) {
      if (!c->isMovingToParentViewController()) continue;
      c->setMovingToParent(false);
      c->didMoveToParentViewController(self.get());
    }
    if (visible && changes && self->appearanceState() == AppearanceState::appeared) self->didShow(*newTop, animated);
  });
}

void NavigationController::pushViewController(const ViewControllerRef& controller, bool animated) {
  if (!controller) return;
  if (std::find(stack_.begin(), stack_.end(), controller) != stack_.end() || controller->parentViewController() ||
      controller->presentingViewController()) {
    navigationWarn("cannot push " + controller->className() + ": it is already in a stack or shown elsewhere");
    return;
  }
  // Finishing the earlier transition can run callbacks that change the stack, so oldTop is read
  // only afterwards.
  completePendingTransition();
  auto oldTop = topViewController();
  controller->willMoveToParentViewController(this);
  // The flag stays set until the completion block in transition clears it and sends the matching
  // didMove call.
  controller->setMovingToParent(true);
  adoptChild(controller);
  stack_.push_back(controller);
  syncBar();
  transition(oldTop, {}, animated);
}

ViewControllerRef NavigationController::popViewControllerAnimated(bool animated) {
  completePendingTransition();
  // The root can't be popped: with fewer than two controllers the result is null and nothing
  // changes.
  if (stack_.size() < 2) return nullptr;
  auto old = stack_.back();
  old->willMoveToParentViewController(nullptr);
  old->setMovingFromParent(true);
  stack_.pop_back();
  syncBar();
  transition(old, {old}, animated);
  return old;
}

std::vector<ViewControllerRef> NavigationController::popToViewController(const ViewControllerRef& controller,
                                                                         bool animated) {
  completePendingTransition();
  auto it = std::find(stack_.begin(), stack_.end(), controller);
  if (it == stack_.end()) {
    navigationWarn("popToViewController: the controller is not in the stack");
    return {};
  }
  // Popping to B in A, B, C, D gives C and D as leaving. Both get parent callbacks, but only D,
  // the old top, gets appearance calls. If B is already on top, the list is empty and nothing
  // happens.
  std::vector<ViewControllerRef> leaving(it + 1, stack_.end());
  if (leaving.empty()) return {};
  auto oldTop = stack_.back();
  for (auto& c : leaving) {
    c->willMoveToParentViewController(nullptr);
    c->setMovingFromParent(true);
  }
  stack_.erase(it + 1, stack_.end());
  syncBar();
  transition(oldTop, leaving, animated);
  return leaving;
}

std::vector<ViewControllerRef> NavigationController::popToRootViewControllerAnimated(bool animated) {
  if (stack_.empty()) return {};
  return popToViewController(stack_.front(), animated);
}

void NavigationController::setViewControllers(std::vector<ViewControllerRef> controllers, bool animated) {
  OS_DCHECK_MAIN_THREAD();
  completePendingTransition();
  std::vector<ViewControllerRef> list;
  // Drops nulls and keeps the first of any duplicates, so a controller appears at most once in the
  // stack.
  for (auto& c : controllers)
    if (c && std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
  auto oldTop = topViewController();
  std::vector<ViewControllerRef> leaving;
  // Going from A, B to A, C makes B leave and C arrive, while A gets no parent callbacks.
  for (auto& c : stack_) {
    if (std::find(list.begin(), list.end(), c) != list.end()) continue;
    c->willMoveToParentViewController(nullptr);
    c->setMovingFromParent(true);
    leaving.push_back(c);
  }
  for (auto& c : list) {
    if (std::find(stack_.begin(), stack_.end(), c) != stack_.end()) continue;
    // Unlike a push, which refuses a controller that has a parent, this takes it away from that
    // parent first.
    if (c->parentViewController()) c->removeFromParentViewController();
    c->willMoveToParentViewController(this);
    c->setMovingToParent(true);
    adoptChild(c);
  }
  stack_ = std::move(list);
  syncBar();
  transition(oldTop, leaving, animated);
}

}  // namespace os::ui
