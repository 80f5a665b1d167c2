/*
 * Gives a controller its lazily made view, its appearance callbacks, its child controllers and its
 * modal presentations. Appearance moves in two steps: beginAppearanceTransition sends the "will"
 * callbacks and endAppearanceTransition the "did" ones, and both pass the change down to children.
 * Presenting and dismissing work on the root ancestor: they begin the transitions, then hand a
 * closure with the matching end calls to runTransition, which runs it at once or after a delay.
 * One such closure can wait per controller, so a new transition first completes the waiting one.
 * Children and presented controllers are held strongly, while the links back to parent and
 * presenter do not own.
 */
#include "os/ui/ViewController.h"

#include <algorithm>
#include <cstdio>

#include "os/foundation/RunLoop.h"
#include "os/ui/AlertView.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"
#include "os/ui/Screen.h"
#include "os/foundation/ThreadChecker.h"

namespace os::ui {

namespace {

void warn(const std::string& message) { std::fprintf(stderr, "[ui] controller: %s\n", message.c_str()); }

// A function-local static is built on first use, so a hook can be registered during static
// initialisation of another source file.
std::vector<std::pair<int, ViewController::DidAppearHook>>& hooks() {
  static std::vector<std::pair<int, ViewController::DidAppearHook>> h;
  return h;
}

// Never destroyed: a screen still held by a static when the process ends removes its hook from it then.
std::vector<std::pair<int, ViewController::DidDismissHook>>& dismissHooks() {
  static auto* h = new std::vector<std::pair<int, ViewController::DidDismissHook>>();
  return *h;
}

// Both hook lists draw from this counter, so an id belongs to one hook in one list. The first id
// is 1; 0 is never handed out and can stand for "no hook" at the caller.
int nextHookId() {
  static int next = 0;
  return ++next;
}

// Weak entries, so being listed does not keep a controller alive; view() sweeps out the expired
// ones each time it adds one.
std::vector<std::weak_ptr<ViewController>>& loadedControllers() {
  static std::vector<std::weak_ptr<ViewController>> v;
  return v;
}

// Whether a presentation in this style hides the presenter. For the two "over" styles the
// presenter stays on show beneath, so it gets no disappear or appear callbacks.
bool covers(ModalPresentationStyle s) {
  return s != ModalPresentationStyle::overFullScreen && s != ModalPresentationStyle::overCurrentContext;
}

}  // namespace

// The default view of a controller: tells its controller about layout passes.
class ControllerView : public View {
 public:
  using View::View;
  std::string className() const override { return "View"; }  // a plain view to whoever looks at it
  void layoutSubviews() override {
    // The strong reference lasts for the whole pass, so the controller survives whatever its
    // layout callbacks release. The will callback runs before the constraints are resolved and the
    // did callback after, when the subviews have their new frames.
    auto c = std::dynamic_pointer_cast<ViewController>(ownerController());
    if (c) {
      c->layoutContainer();
      c->viewWillLayoutSubviews();
    }
    View::layoutSubviews();
    if (c) c->viewDidLayoutSubviews();
  }
};

ViewController::ViewController() = default;

// A child can outlive its parent through other references, and its parent_ is a raw pointer, so it
// is cleared here. The comparison spares a child that already points to another parent.
ViewController::~ViewController() {
  for (auto& c : children_)
    if (c->parent_ == this) c->parent_ = nullptr;
}

// ---- The view -----------------------------------------------------------------------------------

ViewRef ViewController::view() {
  // Loads on first use. view_ is set before viewDidLoad runs, so viewDidLoad may call view()
  // freely; loadView may not before it has set a view, as that would call loadView again.
  if (view_) return view_;
  loadView();
  // Covers a loadView override that set no view, so viewDidLoad and the caller still get one.
  if (!view_) setView(std::make_shared<ControllerView>(Screen::main().bounds));
  auto self = weak_from_this().lock();
  if (self) {
    auto& list = loadedControllers();
    list.erase(std::remove_if(list.begin(), list.end(), [](auto& w) { return w.expired(); }), list.end());
    list.push_back(std::static_pointer_cast<ViewController>(self));
  }
  viewDidLoad();
  return view_;
}

void ViewController::setView(ViewRef view) {
  OS_DCHECK_MAIN_THREAD();
  // The old view is released only if it still names this controller as owner; another controller
  // may have taken it over since.
  if (view_ && view_->ownerController().get() == this) view_->setOwnerController({});
  view_ = std::move(view);
  // shared_from_this() throws when no shared pointer holds the controller, as during its
  // constructor. A view set that early gets no owner, and so no layout callbacks reach the
  // controller.
  if (view_ && !weak_from_this().expired())
    view_->setOwnerController(std::static_pointer_cast<Responder>(shared_from_this()));
}

void ViewController::loadView() { setView(std::make_shared<ControllerView>(Screen::main().bounds)); }

std::vector<ViewControllerRef> ViewController::controllersWithLoadedViews() {
  std::vector<ViewControllerRef> out;
  // An entry can outlast its view, since setView accepts null, so each controller is asked again
  // whether its view is loaded.
  for (auto& w : loadedControllers())
    if (auto c = w.lock(); c && c->isViewLoaded()) out.push_back(c);
  return out;
}

// ---- Appearance ---------------------------------------------------------------------------------

int ViewController::addDidAppearHook(DidAppearHook hook) {
  int id = nextHookId();
  // An empty hook is not stored, yet the caller still gets an id; removing that id later does
  // nothing.
  if (hook) hooks().emplace_back(id, std::move(hook));
  return id;
}

void ViewController::removeDidAppearHook(int id) {
  auto& h = hooks();
  h.erase(std::remove_if(h.begin(), h.end(), [&](auto& p) { return p.first == id; }), h.end());
}

int ViewController::addDidDismissHook(DidDismissHook hook) {
  OS_DCHECK_MAIN_THREAD();
  int id = nextHookId();
  if (hook) dismissHooks().emplace_back(id, std::move(hook));
  return id;
}

void ViewController::removeDidDismissHook(int id) {
  auto& h = dismissHooks();
  h.erase(std::remove_if(h.begin(), h.end(), [&](auto& p) { return p.first == id; }), h.end());
}

// Children whose loaded view sits inside this controller's view. A child kept aside with its view
// out of the tree, such as an unselected page, is not told that it appears.
std::vector<ViewControllerRef> ViewController::childrenForAppearance() const {
  std::vector<ViewControllerRef> out;
  for (auto& c : children_)
    if (view_ && c->isViewLoaded() && c->viewIfLoaded()->isDescendantOf(view_.get())) out.push_back(c);
  return out;
}

void ViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
  // Holds the controller through the callbacks below, any of which may drop the last outside
  // reference to it.
  auto keep = weak_from_this().lock();
  if (isAppearing) {
    if (isVisible()) return;
    loadViewIfNeeded();
    appearance_ = AppearanceState::appearing;
    animatedAppearance_ = animated;
    viewWillAppear(animated);
    appearanceWillChange(true, animated);
    // The children are gathered after viewWillAppear, so one whose view was added in that callback
    // is included.
    for (auto& c : childrenForAppearance()) c->beginAppearanceTransition(true, animated);
  } else {
    if (!isVisible()) return;
    appearance_ = AppearanceState::disappearing;
    animatedAppearance_ = animated;
    viewWillDisappear(animated);
    appearanceWillChange(false, animated);
    // On the way out a child is picked by its own state, not by where its view is, so one whose
    // view was already taken out still gets its callbacks. The loop runs on a copy because
    // callbacks may add or remove children.
    for (auto& c : std::vector(children_))
      if (c->isVisible()) c->beginAppearanceTransition(false, animated);
  }
}

// Closes whichever transition is open and does nothing in the settled states, so an extra call is
// harmless. The state is settled before any callback runs, and animated is read first because a
// callback may begin another transition and overwrite the field.
void ViewController::endAppearanceTransition() {
  auto keep = weak_from_this().lock();
  bool animated = animatedAppearance_;
  if (appearance_ == AppearanceState::appearing) {
    appearance_ = AppearanceState::appeared;
    // Hooks run from a copy, so they may add or remove hooks; one removed during this pass still
    // runs in it.
    auto list = hooks();
    for (auto& [id, hook] : list) hook(*this, animated);
    viewDidAppear(animated);
    for (auto& c : std::vector(children_))
      if (c->appearance_ == AppearanceState::appearing) c->endAppearanceTransition();
    appearanceDidChange(true, animated);
  } else if (appearance_ == AppearanceState::disappearing) {
    appearance_ = AppearanceState::disappeared;
    viewDidDisappear(animated);
    for (auto& c : std::vector(children_))
      if (c->appearance_ == AppearanceState::disappearing) c->endAppearanceTransition();
    appearanceDidChange(false, animated);
  }
}

void ViewController::completePendingTransition() {
  if (!pendingFinish_) return;
  // The closure is taken out and the field cleared before it runs, so a nested call finds nothing
  // pending and cannot run it twice. The explicit null is needed because a moved-from
  // std::function has an unspecified value.
  auto finish = std::move(pendingFinish_);
  pendingFinish_ = nullptr;
  // Makes the timer set for this closure stale.
  ++transitionGeneration_;
  finish();
}

// Runs finish now, or after kTransitionDuration when animated. Each timer remembers its
// generation: if the first transition got 5 and a second starts before its timer fires, completing
// the first raises the count to 6 and the second takes 7, so the first timer sees 7 instead of 5
// and leaves the second's closure alone.
void ViewController::runTransition(bool animated, std::function<void()> finish) {
  completePendingTransition();
  auto weak = weak_from_this();
  // The timer finds the controller again through a weak pointer; without a shared owner it never
  // could, so finish runs at once.
  if (!animated || weak.expired()) {
    finish();
    return;
  }
  pendingFinish_ = std::move(finish);
  unsigned long generation = ++transitionGeneration_;
  os::RunLoop::main().after(kTransitionDuration, [weak, generation] {
    auto self = std::static_pointer_cast<ViewController>(weak.lock());
    if (!self || self->transitionGeneration_ != generation || !self->pendingFinish_) return;
    auto f = std::move(self->pendingFinish_);
    self->pendingFinish_ = nullptr;
    f();
  });
}

// ---- Title and navigation -----------------------------------------------------------------------

void ViewController::setTitle(std::optional<std::string> title) {
  OS_DCHECK_MAIN_THREAD();
  title_ = title;
  navigationItem()->setTitle(std::move(title));
}

std::shared_ptr<NavigationItem> ViewController::navigationItem() {
  // Created on first use with the current title; later titles reach it through setTitle.
  if (!navigationItem_) navigationItem_ = std::make_shared<NavigationItem>(title_);
  return navigationItem_;
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
  // The search starts at the parent, so a navigation controller does not return itself, and the
  // nearest one wins when they are nested.
  for (ViewController* c = parent_; c; c = c->parent_)
    if (auto* nav = dynamic_cast<NavigationController*>(c); nav && !nav->weak_from_this().expired())
      return std::static_pointer_cast<NavigationController>(nav->shared_from_this());
  return nullptr;
}

// ---- Children -----------------------------------------------------------------------------------

ViewControllerRef ViewController::parentViewController() const {
  // shared_from_this() would throw for a parent that no shared pointer holds, so such a parent is
  // reported as none.
  if (!parent_ || parent_->weak_from_this().expired()) return nullptr;
  return std::static_pointer_cast<ViewController>(parent_->shared_from_this());
}

ViewController* ViewController::rootAncestor() {
  ViewController* c = this;
  while (c->parent_) c = c->parent_;
  return c;
}

void ViewController::adoptChild(const ViewControllerRef& child) {
  if (!child || child->parent_ == this) return;
  children_.push_back(child);
  child->parent_ = this;
}

// Leaves child->parent_ as it is; the caller resets it.
void ViewController::dropChild(ViewController* child) {
  children_.erase(std::remove_if(children_.begin(), children_.end(), [&](auto& c) { return c.get() == child; }),
                  children_.end());
}

void ViewController::addChildViewController(const ViewControllerRef& child) {
  if (!child || child.get() == this || child->parent_ == this) return;
  // A child has one parent at a time, so the old one lets go first: the child hears didMove with
  // nullptr before willMove with the new parent.
  if (child->parent_) child->removeFromParentViewController();
  child->willMoveToParentViewController(this);
  adoptChild(child);
}

void ViewController::removeFromParentViewController() {
  if (!parent_) return;
  // The parent's list may hold the last reference, and the members are still used after dropChild.
  auto keep = weak_from_this().lock();
  parent_->dropChild(this);
  parent_ = nullptr;
  didMoveToParentViewController(nullptr);
}

void ViewController::transitionFromViewController(const ViewControllerRef& from, const ViewControllerRef& to,
                                                  double duration, AnimationOptions,
                                                  const std::function<void()>& animations,
                                                  std::function<void(bool)> completion) {
  if (!from || !to || from->parent_ != this || to->parent_ != this) {
    warn("transition between controllers that are not both children of " + className());
    return;
  }
  auto fromView = from->view();
  auto toView = to->view();
  // Appearance callbacks are sent only when the container has fully appeared. The value is
  // captured so that the end calls in finish match the begin calls made here.
  bool onScreen = appearance_ == AppearanceState::appeared;
  bool animated = duration > 0;
  if (onScreen && from != to) {
    from->beginAppearanceTransition(false, animated);
    to->beginAppearanceTransition(true, animated);
  }
  if (auto container = fromView->superview(); container && from != to) {
    // The new view goes in directly above the old one before that is removed, so it takes over the
    // old view's place among its siblings.
    if (toView->superview() != container) container->insertSubviewAbove(toView, fromView);
    fromView->removeFromSuperview();
  } else if (!toView->superview()) {
    view()->addSubview(toView);
  }
  // The block runs immediately; duration only delays the end callbacks and the completion. When
  // from and to are the same controller, the block and the completion are all that happens.
  if (animations) animations();
  auto finish = [from, to, onScreen, completion = std::move(completion)] {
    if (onScreen && from != to) {
      from->endAppearanceTransition();
      to->endAppearanceTransition();
    }
    if (completion) completion(true);
  };
  if (!animated || weak_from_this().expired()) {
    finish();
    return;
  }
  os::RunLoop::main().after(duration, finish);
}

// ---- Modal presentation -------------------------------------------------------------------------

ViewControllerRef ViewController::presentingViewController() const {
  // Presentations are recorded on root ancestors, so a nested child finds its own by walking up
  // through its parents.
  for (const ViewController* c = this; c; c = c->parent_)
    if (auto p = c->presenting_.lock()) return p;
  return nullptr;
}

ViewControllerRef ViewController::presentedViewController() const {
  for (const ViewController* c = this; c; c = c->parent_)
    if (c->presented_) return c->presented_;
  return nullptr;
}

void ViewController::presentViewController(const ViewControllerRef& controller, bool animated,
                                           std::function<void()> completion) {
  if (!controller) return;
  ViewController* presenter = rootAncestor();
  auto presenterRef = std::static_pointer_cast<ViewController>(presenter->weak_from_this().lock());
  if (!presenterRef) {
    warn("a controller not held by a shared pointer cannot present");
    return;
  }
  if (presenter->presented_) {
    warn("cannot present " + controller->className() + ": " + presenter->className() + " already presents " +
         presenter->presented_->className());
    return;
  }
  if (controller->parent_ || controller->presenting_.lock() || controller.get() == presenter) {
    warn("cannot present " + controller->className() + ": it is already shown elsewhere");
    return;
  }
  // Ends a transition still waiting on the presenter, so its completion runs before the new
  // presentation is recorded.
  presenter->completePendingTransition();
  presenter->presented_ = controller;
  // The style is stored because the dismissal must decide by the same value, even if the
  // controller's own style is changed meanwhile.
  presenter->presentedStyle_ = controller->modalPresentationStyle();
  controller->presenting_ = presenterRef;
  bool covering = covers(presenter->presentedStyle_);
  // Read before anything changes; begin and end calls both depend on it, so a presenter that is
  // off screen sends neither.
  bool visible = presenter->isVisible();

  auto presentedView = controller->view();
  auto presenterView = presenter->viewIfLoaded();
  if (auto window = presenterView ? presenterView->window() : nullptr) {
    presentedView->setFrame(window->bounds());
    presentedView->setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
    // Alerts stand above the app's pages, as the system's alert window does: a page presented while
    // an alert is up comes under it, so the alert's buttons can still be pressed.
    ViewRef firstAlert;
    // Subviews run from back to front, so the first match is the lowest alert. With page, alert 1
    // and alert 2 in the window, the new view lands between page and alert 1, below both alerts.
    for (const auto& sub : window->subviews()) {
      if (std::dynamic_pointer_cast<AlertView>(sub)) {
        firstAlert = sub;
        break;
      }
    }
    if (firstAlert) window->insertSubviewBelow(presentedView, firstAlert);
    else window->addSubview(presentedView);
  }
  controller->beingPresented_ = true;
  if (visible) {
    if (covering) presenter->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
  }
  presenter->runTransition(animated, [presenterRef, controller, visible, covering, completion = std::move(completion)] {
    controller->beingPresented_ = false;
    if (visible) {
      if (covering) presenterRef->endAppearanceTransition();
      controller->endAppearanceTransition();
    }
    if (completion) completion();
  });
}

// Dismisses what the root ancestor presents, or else the root itself if it is presented. If A
// presents B, B presents C and C presents D, a call on B removes C and D, while a call on D
// removes D alone. With neither, nothing happens and completion is not called.
void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
  ViewController* root = rootAncestor();
  ViewControllerRef presenter, target;
  if (root->presented_) {
    presenter = std::static_pointer_cast<ViewController>(root->weak_from_this().lock());
    target = root->presented_;
  } else if (auto p = root->presenting_.lock()) {
    presenter = p;
    target = std::static_pointer_cast<ViewController>(root->weak_from_this().lock());
  }
  if (!presenter || !target) return;
  presenter->completePendingTransition();
  // Everything presented above the target goes with it; the top-most leaves first.
  std::vector<ViewControllerRef> chain;
  for (auto c = target; c; c = c->presented_) chain.push_back(c);
  // The presenter gets appear callbacks only if the presentation had made it disappear and the
  // target is on screen now.
  bool reappear = covers(presenter->presentedStyle_) && !presenter->isVisible() &&
                  presenter->appearance_ == AppearanceState::disappeared && chain.front()->isVisible();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    (*it)->beingDismissed_ = true;
    (*it)->beginAppearanceTransition(false, animated);
  }
  if (reappear) presenter->beginAppearanceTransition(true, animated);
  presenter->runTransition(animated, [presenter, chain, reappear, animated, completion = std::move(completion)] {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      auto& c = *it;
      // The view leaves the tree before the end call, so viewDidDisappear finds it already
      // detached.
      if (auto v = c->viewIfLoaded(); v && v->superview()) v->removeFromSuperview();
      c->endAppearanceTransition();
      c->beingDismissed_ = false;
      c->presenting_.reset();
      c->presented_ = nullptr;
    }
    // Cleared before the hooks and the completion, so either may present again from the same
    // presenter.
    presenter->presented_ = nullptr;
    if (reappear) presenter->endAppearanceTransition();
    // Each hook as it stands when its turn comes: one an earlier hook removed is skipped.
    std::vector<int> ids;
    // Only ids present now are visited, so a hook added by another hook waits for the next
    // dismissal.
    for (auto& [id, hook] : dismissHooks()) ids.push_back(id);
    for (int id : ids) {
      auto& live = dismissHooks();
      auto it = std::find_if(live.begin(), live.end(), [id](auto& p) { return p.first == id; });
      if (it == live.end()) continue;
      auto hook = it->second;  // the hook may remove itself
      hook(*presenter, animated);
    }
    if (completion) completion();
  });
}

// ---- Status bar and responder chain -------------------------------------------------------------

void ViewController::setNeedsStatusBarAppearanceUpdate() {
  OS_DCHECK_MAIN_THREAD();
  auto& app = Application::sharedApplication();
  app.setStatusBarStyle(preferredStatusBarStyle());
  app.setStatusBarHidden(prefersStatusBarHidden());
}

// The chain goes from the view's superview to the parent controller, then to the presenter, so a
// controller whose view is not in a tree still passes events on.
Responder* ViewController::nextResponder() const {
  if (view_)
    if (auto s = view_->superview()) return s.get();
  if (parent_) return parent_;
  return presenting_.lock().get();
}

std::string ViewController::description() const {
  // A missing title prints as (null), which sets it apart from an empty one.
  return "<" + className() + ": title = '" + title_.value_or("(null)") + "'>";
}

}  // namespace os::ui
