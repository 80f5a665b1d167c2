/*
 * Turns touch callbacks into control events and runs the registered actions whose masks match. A
 * press starts tracking, moves update the highlight and the inside flag, and lifting or cancelling
 * clears them before the last event is sent. The enabled, selected and highlighted setters do
 * nothing when the value is unchanged; otherwise they call stateDidChange and then ask for layout
 * and display.
 */
#include "os/ui/Control.h"

#include <algorithm>

#include "os/ui/GestureRecognizer.h"
#include "os/foundation/ThreadChecker.h"

namespace os::ui {

Control::Control() : Control(Rect()) {}
Control::Control(const Rect& frame) : View(frame) {}

void Control::addTarget(const void* target, Action action, ControlEvents events) {
  // An empty function would throw when called, and a zero mask could never match.
  if (!action || events == 0) return;
  targets_.push_back({target, std::move(action), events});
}

void Control::removeTarget(const void* target, ControlEvents events) {
  // Only the given bits are cleared: an entry for touchDown and touchUpInside that loses touchDown
  // still runs on touchUpInside. Entries left with no bits are erased below.
  for (auto& t : targets_)
    if (!target || t.target == target) t.events &= ~events;
  targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [](const Target& t) { return t.events == 0; }),
                 targets_.end());
}

ControlEvents Control::allControlEvents() const {
  ControlEvents e = 0;
  for (auto& t : targets_) e |= t.events;
  return e;
}

size_t Control::actionCount(ControlEvents events) const {
  return static_cast<size_t>(std::count_if(targets_.begin(), targets_.end(), [&](const Target& t) { return (t.events & events) != 0; }));
}

void Control::sendActionsForControlEvents(ControlEvents events) {
  auto self = shared_from_this();  // an action may remove the control
  // Looping over a copy lets actions add or remove targets; one removed during this round still
  // runs in it. An entry runs once even if several of its bits match.
  auto targets = targets_;
  for (auto& t : targets)
    if (t.events & events) t.action(*this);
}

void Control::setEnabled(bool e) {
  OS_DCHECK_MAIN_THREAD();
  if (e == enabled_) return;
  enabled_ = e;
  // The field is set directly, so that stateDidChange runs once for both changes.
  if (!e) highlighted_ = false;
  stateDidChange();
  setNeedsLayout();
  setNeedsDisplay();
}

void Control::setSelected(bool s) {
  OS_DCHECK_MAIN_THREAD();
  if (s == selected_) return;
  selected_ = s;
  stateDidChange();
  setNeedsLayout();
  setNeedsDisplay();
}

void Control::setHighlighted(bool h) {
  OS_DCHECK_MAIN_THREAD();
  if (h == highlighted_) return;
  highlighted_ = h;
  stateDidChange();
  setNeedsLayout();
  setNeedsDisplay();
}

ControlStates Control::state() const {
  // States combine as bits: highlighted and selected together give 5.
  ControlStates s = ControlState::normal;
  if (highlighted_) s |= ControlState::highlighted;
  if (!enabled_) s |= ControlState::disabled;
  if (selected_) s |= ControlState::selected;
  return s;
}

void Control::setContentHorizontalAlignment(ContentHorizontalAlignment a) {
  OS_DCHECK_MAIN_THREAD();
  hAlign_ = a;
  setNeedsLayout();
}

void Control::setContentVerticalAlignment(ContentVerticalAlignment a) {
  OS_DCHECK_MAIN_THREAD();
  vAlign_ = a;
  setNeedsLayout();
}

namespace {
bool insideWithSlack(const View& v, const TouchSet& touches) {
  if (touches.empty()) return false;
  // Only the first touch counts. Negative insets enlarge the bounds, so a width of 100 starting at
  // 0 accepts x from -70 to about 170.
  return v.bounds().insetBy(-70, -70).contains(touches.front()->locationIn(&v));
}
}  // namespace

void Control::touchesBegan(const TouchSet& touches) {
  if (!enabled_) return;
  tracking_ = true;
  touchInside_ = true;
  setHighlighted(true);
  ControlEvents e = ControlEvent::touchDown;
  if (!touches.empty() && touches.front()->tapCount() > 1) e |= ControlEvent::touchDownRepeat;
  sendActionsForControlEvents(e);
}

void Control::touchesMoved(const TouchSet& touches) {
  if (!tracking_) return;
  bool inside = insideWithSlack(*this, touches);
  ControlEvents e = inside ? ControlEvent::touchDragInside : ControlEvent::touchDragOutside;
  // Crossing the edge adds to the drag event: leaving sends touchDragOutside and touchDragExit in
  // one call.
  if (inside != touchInside_) e |= inside ? ControlEvent::touchDragEnter : ControlEvent::touchDragExit;
  touchInside_ = inside;
  setHighlighted(inside);
  sendActionsForControlEvents(e);
}

void Control::touchesEnded(const TouchSet& touches) {
  if (!tracking_) return;
  bool inside = insideWithSlack(*this, touches);
  // Tracking ends before the actions run, so they see a control that is no longer pressed.
  tracking_ = false;
  touchInside_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(inside ? ControlEvent::touchUpInside : ControlEvent::touchUpOutside);
}

void Control::touchesCancelled(const TouchSet&) {
  if (!tracking_) return;
  tracking_ = false;
  touchInside_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(ControlEvent::touchCancel);
}

ViewRef Control::hitTest(Point p) {
  if (!enabled_) return nullptr;
  return View::hitTest(p);
}

bool Control::gestureRecognizerShouldBegin(GestureRecognizer& g) {
  // Only taps recognised on another view are refused, and only if this control has an action to
  // run; its own tap recogniser may begin.
  if (dynamic_cast<TapGestureRecognizer*>(&g) && g.view().get() != this &&
      actionCount(ControlEvent::touchUpInside | ControlEvent::touchDown | ControlEvent::valueChanged) > 0)
    return false;
  return true;
}

}  // namespace os::ui
