/*
 * Holds the one current first responder in a shared slot, converts touch points between views and
 * passes unhandled touches up the responder chain. Focus moves in two steps: the current holder
 * resigns, then the new one is marked.
 */
#include "os/ui/Responder.h"

#include "os/ui/View.h"

namespace os::ui {

namespace {
// Weak, so focus doesn't keep a responder alive; once it is destroyed there is no first responder.
std::weak_ptr<Responder>& firstResponderSlot() {
  static std::weak_ptr<Responder> slot;
  return slot;
}
}  // namespace

Point Touch::locationIn(const View* view) const {
  auto root = root_.lock();
  // Without a view or a living root the stored point is returned unconverted.
  if (!view || !root) return location_;
  return view->convertPointFromView(location_, root.get());
}

Point Touch::previousLocationIn(const View* view) const {
  auto root = root_.lock();
  if (!view || !root) return previousLocation_;
  return view->convertPointFromView(previousLocation_, root.get());
}

std::shared_ptr<Responder> Responder::currentFirstResponder() { return firstResponderSlot().lock(); }

bool Responder::isFirstResponder() const { return firstResponderSlot().lock().get() == this; }

void Responder::markFirstResponder(bool first) {
  auto& slot = firstResponderSlot();
  if (first) {
    // Needs a responder owned by a shared_ptr, or shared_from_this throws.
    slot = std::static_pointer_cast<Responder>(const_cast<Responder*>(this)->shared_from_this());
  } else if (slot.lock().get() == this) {
    // Reached only by the current holder, so a late resignation can't clear another's focus.
    slot.reset();
  }
}

bool Responder::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  if (auto current = currentFirstResponder()) {
    // A refusal leaves the current holder in place.
    if (!current->resignFirstResponder()) return false;
  }
  markFirstResponder(true);
  return true;
}

bool Responder::resignFirstResponder() {
  if (!canResignFirstResponder()) return false;
  markFirstResponder(false);
  return true;
}

void Responder::touchesBegan(const TouchSet& touches) {
  if (auto* next = nextResponder()) next->touchesBegan(touches);
}
void Responder::touchesMoved(const TouchSet& touches) {
  if (auto* next = nextResponder()) next->touchesMoved(touches);
}
void Responder::touchesEnded(const TouchSet& touches) {
  if (auto* next = nextResponder()) next->touchesEnded(touches);
}
void Responder::touchesCancelled(const TouchSet& touches) {
  if (auto* next = nextResponder()) next->touchesCancelled(touches);
}

}  // namespace os::ui
