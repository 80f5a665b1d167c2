/*
 * Draws a two-state control and flips it when a tracked touch ends on or near it. touchesEnded()
 * uses setOn() for the state and the slide, then sends valueChanged itself. The setters store a
 * value and ask for a redraw, and draw() reads it.
 */
#include "os/ui/Switch.h"

#include "os/ui/Canvas.h"
#include "os/ui/GestureRecognizer.h"
#include "os/foundation/ThreadChecker.h"

namespace os::ui {

Switch::Switch() : Switch(Rect()) {}

Switch::Switch(const Rect& frame) : Control(Rect(frame.origin, Size{51, 31})) { setOpaque(false); }

void Switch::setOn(bool on, bool animated) {
  OS_DCHECK_MAIN_THREAD();
  if (on == on_) return;
  on_ = on;
  setNeedsDisplay();
  // The thumb slides over the animation time.
  if (animated && !weak_from_this().expired())
    View::transition(std::static_pointer_cast<View>(shared_from_this()), 0.25, 0, {}, {});
}

void Switch::setOnTintColor(std::optional<Color> c) {
  OS_DCHECK_MAIN_THREAD();
  onTint_ = c;
  setNeedsDisplay();
}

void Switch::setThumbTintColor(std::optional<Color> c) {
  OS_DCHECK_MAIN_THREAD();
  thumbTint_ = c;
  setNeedsDisplay();
}

void Switch::touchesEnded(const TouchSet& touches) {
  bool wasTracking = isTracking();
  // The touch may end up to 70 points outside: for 51 x 31 bounds, x from -70 to 121 and y from
  // -70 to 101.
  bool inside = !touches.empty() && bounds().insetBy(-70, -70).contains(touches.front()->locationIn(this));
  if (wasTracking && inside) {
    // Keeps the switch alive should an action drop its last owner.
    auto self = shared_from_this();
    setOn(!on_, true);
    sendActionsForControlEvents(ControlEvent::valueChanged);
  }
  Control::touchesEnded(touches);
}

bool Switch::gestureRecognizerShouldBegin(GestureRecognizer& g) {
  // Refuses taps whose recognizer sits on another view, so a tappable container does not claim the
  // switch's tap.
  return !(dynamic_cast<TapGestureRecognizer*>(&g) && g.view().get() != this);
}

void Switch::draw(Canvas& canvas, const Rect&) {
  Rect b(0, 0, 51, 31);
  Color track = on_ ? onTint_.value_or(Color::rgb(0x4CD964)) : Color::white(0.9);
  canvas.save();
  if (!isEnabled()) canvas.setAlpha(0.5);
  canvas.fill(Path::roundedRect(b, 15.5), track);
  // 22 leaves the 2 point margin on the right: 51 - 27 - 2.
  Rect thumb(on_ ? 22 : 2, 2, 27, 27);
  canvas.fill(Path::ovalIn(thumb.offsetBy(0, 1)), Color::black().withAlpha(0.12));
  canvas.fill(Path::ovalIn(thumb), thumbTint_.value_or(Color::white()));
  canvas.restore();
}

// The track and thumb have their own size, from the view's origin (the thumb's shade a point lower).
Rect Switch::drawnExtent() const { return bounds().unionWith(Rect(0, 0, 51, 32)); }

}  // namespace os::ui
