/*
 * Each driver here turns a view or a point into synthetic input and reports what came of it. Touch
 * drivers climb to the root view, lay it out, work out a point in root coordinates and hand it to
 * a TouchSession, so the target is found by hit testing and not called directly. Text, picker and
 * alert drivers call the object's own methods instead. The searches by text and type share one
 * walk of the view tree, and alert presses start from visibleAlert. Null arguments mostly end a
 * call early with false, zero or nothing done.
 */
#include "os/ui/Testing.h"

#include <algorithm>

#include "os/foundation/RunLoop.h"
#include "os/ui/Animator.h"
#include "os/ui/Application.h"
#include "os/ui/Button.h"
#include "os/ui/Control.h"
#include "os/ui/Keyboard.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/NavigationController.h"
#include "os/ui/PickerView.h"
#include "os/ui/ScrollView.h"
#include "os/ui/Snapshot.h"
#include "os/ui/TextField.h"

namespace os::ui::driver {

namespace {

ViewRef rootOf(const ViewRef& v) {
  ViewRef r = v;
  while (auto s = r->superview()) r = s;
  return r;
}

// The part of the view not clipped away by the views above it, in root coordinates.
Rect visibleRectInRoot(const View& view) {
  // Starts from the full bounds and cuts them by each clipping ancestor. A row spanning y 400 to
  // 500 in a clipping list that ends at 440 leaves 400 to 440, so its centre is 420 and not the
  // clipped 450.
  Rect r = view.convertRectToView(view.bounds(), nullptr);
  for (auto s = view.superview(); s; s = s->superview()) {
    if (!s->clipsToBounds()) continue;
    r = r.intersection(s->convertRectToView(s->bounds(), nullptr));
  }
  return r;
}

// Splits UTF-8 text into its characters (code points).
std::vector<std::string> characters(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xE6 shifted right by 4 is 14, so three bytes. A stray
    // continuation byte counts as one, so the loop always moves on, and substr shortens a sequence
    // cut off at the end of the text.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

namespace detail {
void walk(const ViewRef& root, const std::function<void(const ViewRef&)>& visit) {
  if (!root) return;
  visit(root);
  auto subs = root->subviews();
  // Later subviews lie in front, so the reverse order meets front-most views first. findByText
  // relies on this when it takes the first match.
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) walk(*it, visit);
}
}  // namespace detail

// ---- Screens ------------------------------------------------------------------------------------

std::shared_ptr<Window> show(const ViewControllerRef& root) {
  auto window = std::make_shared<Window>();
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  window->layoutIfNeeded();
  return window;
}

bool isVisible(const View& view) {
  const View* v = &view;
  for (;;) {
    // Alpha is tested view by view and not multiplied: a view at 0.05 inside another at 0.05 still
    // counts as visible.
    if (v->isHidden() || v->alpha() < 0.01) return false;
    auto s = v->superview();
    if (!s) break;
    v = s.get();
  }
  return true;
}

// ---- Touches ------------------------------------------------------------------------------------

ViewRef tap(const ViewRef& root, Point point) {
  if (!root) return nullptr;
  root->layoutIfNeeded();
  return TouchSession::tap(root, point);
}

bool tap(const ViewRef& view) {
  if (!view || !isVisible(*view)) return false;
  // One ancestor with interaction off is enough to refuse the tap, so the whole chain is checked
  // before any touch is made.
  for (const View* v = view.get(); v; v = v->superview().get())
    if (!v->isUserInteractionEnabled()) return false;
  if (auto c = std::dynamic_pointer_cast<Control>(view); c && !c->isEnabled()) return false;
  auto root = rootOf(view);
  // Layout has to come before the rectangle is measured, or the tap would aim at stale frames.
  root->layoutIfNeeded();
  Rect r = visibleRectInRoot(*view);
  if (r.isEmpty()) return false;
  auto hit = TouchSession::tap(root, r.center());
  // A hit on a view nested inside this one counts as reaching it. When another view covers the
  // point the answer is false, yet that view has already received the tap.
  return hit && hit->isDescendantOf(view.get());
}

TouchSession touchDown(const ViewRef& root, Point point) {
  if (root) root->layoutIfNeeded();
  return TouchSession(root, point);
}

void swipe(const ViewRef& root, Point from, Point to, int steps) {
  if (!root) return;
  root->layoutIfNeeded();
  TouchSession s(root, from);
  // At least one step, which avoids dividing by zero and makes sure the finger arrives at the end
  // point.
  steps = std::max(1, steps);
  for (int i = 1; i <= steps; ++i)
    s.moveTo({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
  s.end();
}

void drag(const std::shared_ptr<ScrollView>& scrollView, Point fingerMove, int steps) {
  if (!scrollView) return;
  auto root = rootOf(scrollView);
  root->layoutIfNeeded();
  Point start = visibleRectInRoot(*scrollView).center();
  swipe(root, start, {start.x + fingerMove.x, start.y + fingerMove.y}, steps);
}

ScrollDrag::ScrollDrag(const std::shared_ptr<ScrollView>& scrollView) {
  if (!scrollView) return;
  auto root = rootOf(scrollView);
  root->layoutIfNeeded();
  // Both points start at the finger's landing place: start_ stays fixed as the origin for moveTo,
  // while current_ follows the finger.
  start_ = current_ = visibleRectInRoot(*scrollView).center();
  touch_ = std::make_unique<TouchSession>(root, start_);
}

ScrollDrag::~ScrollDrag() { release(); }

void ScrollDrag::moveTo(Point fingerMove, int steps) {
  if (!touch_) return;
  // The target is measured from start_, not from the last position. After {0, 120}, a move to {0,
  // 90} in 5 steps goes back up 6 points at a time: 114, 108, 102, 96, 90.
  Point to{start_.x + fingerMove.x, start_.y + fingerMove.y};
  steps = std::max(1, steps);
  Point from = current_;
  for (int i = 1; i <= steps; ++i)
    touch_->moveTo({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
  current_ = to;
}

void ScrollDrag::release() {
  if (!touch_) return;
  // Emptying touch_ before ending the touch makes a second release, or the destructor after an
  // explicit one, do nothing, even if a handler run by end() calls back here.
  auto t = std::move(touch_);
  t->end();
}

// ---- Text ---------------------------------------------------------------------------------------

bool typeText(const std::shared_ptr<TextField>& field, const std::string& text, bool perCharacter) {
  if (!field) return false;
  if (!field->isEditing() && !field->becomeFirstResponder()) return false;
  if (!perCharacter) return field->insertText(text);
  bool all = true;
  // insertText stands before && so that it runs even after a refusal: later characters are still
  // typed, and the result only records that one was turned down.
  for (auto& c : characters(text)) all = field->insertText(c) && all;
  return all;
}

int deleteBackward(const std::shared_ptr<TextField>& field, int count) {
  if (!field) return 0;
  if (!field->isEditing() && !field->becomeFirstResponder()) return 0;
  int done = 0;
  // A refused deletion does not stop the loop, it is just not counted.
  for (int i = 0; i < count; ++i)
    if (field->deleteBackward()) ++done;
  return done;
}

bool pressReturn(const std::shared_ptr<TextField>& field) { return field && field->pressReturn(); }

// ---- Pickers and bars ---------------------------------------------------------------------------

void pick(const std::shared_ptr<PickerView>& picker, long row, long component) {
  if (picker) picker->userSelectRow(row, component);
}

bool pressBarButton(const BarButtonItemRef& item) {
  if (!item) return false;
  auto v = item->view();
  // Once the item's view is on screen the tap's answer is final: a covered or disabled view gives
  // false, with no fallback to press().
  if (v && v->superview() && isVisible(*v)) return tap(v);
  return item->press();
}

bool pressBack(const std::shared_ptr<NavigationController>& navigation) {
  if (!navigation) return false;
  auto back = navigation->navigationBar()->backButton();
  return back && tap(back);
}

bool backGesture(const std::shared_ptr<Window>& window) {
  if (!window || !window->rootViewController()) return false;
  auto top = window->rootViewController();
  while (auto presented = top->presentedViewController()) top = presented;
  // A presented controller is dismissed whole, even when it is a navigation controller with
  // several pages; only the window's root stack is popped.
  if (top != window->rootViewController()) {
    top->dismissViewControllerAnimated(true);
    return true;
  }
  auto nav = std::dynamic_pointer_cast<NavigationController>(top);
  if (!nav || nav->viewControllers().size() < 2) return false;
  nav->popViewControllerAnimated(true);
  return true;
}

// ---- Alerts -------------------------------------------------------------------------------------

std::optional<AlertInfo> visibleAlert() {
  auto fromController = [](const std::shared_ptr<AlertController>& a) {
    AlertInfo info;
    info.title = a->title();
    info.message = a->message();
    // An untitled action keeps its place as an empty string, so positions in buttons still match
    // the index given to pressAlertButton.
    for (auto& action : a->actions()) info.buttons.push_back(action->title().value_or(""));
    info.controller = a;
    return info;
  };
  auto fromView = [](const std::shared_ptr<AlertView>& a) {
    AlertInfo info;
    info.title = a->title();
    info.message = a->message();
    for (long i = 0; i < a->numberOfButtons(); ++i) info.buttons.push_back(a->buttonTitleAtIndex(i).value_or(""));
    info.view = a;
    return info;
  };
  // Front-most first: the windows from the front, each window's views from the front.
  auto windows = Application::sharedApplication().windows();
  // Only the direct subviews of each window are examined here; the lists kept by the alert classes
  // are consulted when that finds nothing.
  for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
    auto subs = (*w)->subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
      if (auto av = std::dynamic_pointer_cast<AlertView>(*it); av && av->isVisible()) return fromView(av);
      if (auto ac = std::dynamic_pointer_cast<AlertController>((*it)->ownerController()); ac && ac->isVisible())
        return fromController(ac);
    }
  }
  auto controllers = AlertController::alertsOnScreen();
  if (!controllers.empty()) return fromController(controllers.back());
  auto views = AlertView::visibleAlerts();
  if (!views.empty()) return fromView(views.back());
  return std::nullopt;
}

bool pressAlertButton(const std::string& title) {
  auto info = visibleAlert();
  if (!info) return false;
  // visibleAlert fills exactly one of controller and view, so without a controller the view is
  // set.
  if (info->controller) return info->controller->pressActionWithTitle(title);
  return info->view->pressButtonWithTitle(title);
}

bool pressAlertButton(size_t index) {
  auto info = visibleAlert();
  if (!info) return false;
  if (info->controller) return info->controller->pressActionAtIndex(index);
  return info->view->pressButtonAtIndex(static_cast<long>(index));
}

// ---- Finding ------------------------------------------------------------------------------------

std::vector<ViewRef> findAllByText(const ViewRef& root, const std::string& text, bool visibleOnly) {
  std::vector<ViewRef> out;
  detail::walk(root, [&](const ViewRef& v) {
    if (v->displayText() == text && (!visibleOnly || isVisible(*v))) out.push_back(v);
  });
  return out;
}

ViewRef findByText(const ViewRef& root, const std::string& text, bool visibleOnly) {
  auto all = findAllByText(root, text, visibleOnly);
  return all.empty() ? nullptr : all.front();
}

ViewRef findByTag(const ViewRef& root, long tag) { return root ? root->viewWithTag(tag) : nullptr; }

// ---- Time and looking ---------------------------------------------------------------------------

void advance(double seconds) { os::RunLoop::main().advance(seconds); }

std::string dump(const View& view) { return dumpTree(view); }

void reset() {
  os::ui::detail::removeEveryAnimation();
  AlertView::dismissAll();
  // Resigning comes before the keyboard and application resets, so whatever it sets off happens
  // ahead of them.
  if (auto fr = Responder::currentFirstResponder()) fr->resignFirstResponder();
  Keyboard::shared().reset();
  Application::sharedApplication().reset();
  NavigationBar::appearance() = {};
}

}  // namespace os::ui::driver
