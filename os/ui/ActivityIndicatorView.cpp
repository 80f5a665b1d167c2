/*
 * Draws a wheel of fading spokes and turns it with a repeating rotation on the layer, so draw()
 * paints one still picture and does not know the current angle. startAnimating and stopAnimating
 * add and remove that rotation under one key and keep animating_ in step with it. Whether the view
 * is hidden follows from animating_ and hidesWhenStopped_.
 */
#include "os/ui/ActivityIndicatorView.h"
#include "os/foundation/ThreadChecker.h"

#include <cmath>

#include "os/ui/Canvas.h"

namespace os::ui {

namespace {
constexpr const char* kSpinKey = "spin";
constexpr int kSpokes = 12;
}  // namespace

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(Rect(Point{}, sizeForStyle(style))), style_(style) {
  setOpaque(false);
  setUserInteractionEnabled(false);
  // Matches the initial state: stopped, with hidesWhenStopped_ on.
  View::setHidden(true);
}

Size ActivityIndicatorView::sizeForStyle(ActivityIndicatorViewStyle s) {
  return s == ActivityIndicatorViewStyle::whiteLarge ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicatorView::setStyle(ActivityIndicatorViewStyle s) {
  OS_DCHECK_MAIN_THREAD();
  if (s == style_) return;
  style_ = s;
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

Color ActivityIndicatorView::color() const {
  if (color_) return *color_;
  return style_ == ActivityIndicatorViewStyle::gray ? Color::gray() : Color::white();
}

void ActivityIndicatorView::setColor(std::optional<Color> c) {
  OS_DCHECK_MAIN_THREAD();
  color_ = c;
  setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
  OS_DCHECK_MAIN_THREAD();
  hidesWhenStopped_ = h;
  // A turning wheel stays visible; the new value takes effect when it stops.
  if (!animating_) View::setHidden(h);
}

void ActivityIndicatorView::startAnimating() {
  if (animating_) return;
  animating_ = true;
  View::setHidden(false);
  Animation spin;
  spin.keyPath = "transform.rotation.z";
  spin.fromValue = 0.0;
  // A full turn ends where it began, so with linear timing the repeats join without a jump.
  spin.toValue = 2 * M_PI;
  spin.duration = 1;
  spin.repeatCount = Animation::kForever;
  spin.timingFunction = "linear";
  layer().addAnimation(spin, kSpinKey);
}

void ActivityIndicatorView::stopAnimating() {
  if (!animating_) return;
  animating_ = false;
  layer().removeAnimation(kSpinKey);
  if (hidesWhenStopped_) View::setHidden(true);
}

void ActivityIndicatorView::draw(Canvas& canvas, const Rect&) {
  Rect b = bounds();
  Point c = b.center();
  double radius = std::min(b.width(), b.height()) / 2;
  // In a 20-point view the radius is 10, inner 4.5 and width 1.6. A spoke's line ends at 9.2 and
  // its round cap adds 0.8, just reaching the radius.
  double inner = radius * 0.45, width = std::max(1.5, radius * 0.16);
  Color base = color();
  // Spoke 0 gets alpha 1, spoke 11 about 0.94 and spoke 1 about 0.36, each multiplied by the base
  // colour's own alpha.
  for (int i = 0; i < kSpokes; ++i) {
    double angle = -M_PI / 2 + i * 2 * M_PI / kSpokes;
    Path spoke;
    spoke.moveTo({c.x + std::cos(angle) * inner, c.y + std::sin(angle) * inner});
    spoke.lineTo({c.x + std::cos(angle) * (radius - width / 2), c.y + std::sin(angle) * (radius - width / 2)});
    // The head of the wheel (12 o'clock) is solid; the spokes behind it fade.
    double alpha = 1.0 - 0.7 * ((kSpokes - i) % kSpokes) / double(kSpokes);
    canvas.stroke(spoke, base.withAlpha(base.a * alpha), width, LineCap::round);
  }
}

}  // namespace os::ui
