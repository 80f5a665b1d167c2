/*
 * Draws one line of text that either stands still or travels left as a function of the clock. The
 * setters go through changed(), which asks for a redraw and, where needed, moves runStart_, the
 * time that offsets are counted from. isScrolling() decides between the two modes, and the timing
 * methods and draw() ask it first, so their divisions by the rate happen only when it is positive.
 * The text width is measured on first use and kept until the text or font changes.
 */
#include "os/ui/MarqueeLabel.h"
#include "os/foundation/ThreadChecker.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "os/ui/Canvas.h"
#include "os/ui/Layer.h"
#include "os/ui/Path.h"

namespace os::ui {

namespace {
const char* timingName(AnimationOptions curve) {
  // Only the two curve bits are compared, so other option bits set in the same value do not
  // matter.
  switch (curve & (3ul << 16)) {
    case AnimationOption::curveEaseIn: return "easeIn";
    case AnimationOption::curveEaseOut: return "easeOut";
    case AnimationOption::curveLinear: return "linear";
    default: return "easeInEaseOut";
  }
}
}  // namespace

MarqueeLabel::MarqueeLabel() : MarqueeLabel(Rect()) {}

MarqueeLabel::MarqueeLabel(const Rect& frame) : View(frame), font_(Font::systemFont(17)), runStart_(Date::now()) {
  setUserInteractionEnabled(false);
}

// Pass true when the change affects the path or timing of a run; a colour, alignment or fade
// change passes false so that a moving text does not jump home.
void MarqueeLabel::changed(bool restart) {
  if (restart) runStart_ = Date::now();
  setNeedsDisplay();
}

void MarqueeLabel::setText(const std::string& text) {
  OS_DCHECK_MAIN_THREAD();
  if (text == text_) return;
  text_ = text;
  // A negative width means "not measured"; without this reset textWidth() would keep answering for
  // the old text.
  measuredWidth_ = -1;
  changed(true);
}

void MarqueeLabel::setFont(const Font& font) {
  OS_DCHECK_MAIN_THREAD();
  font_ = font;
  measuredWidth_ = -1;
  changed(true);
}

void MarqueeLabel::setTextColor(const Color& color) {
  OS_DCHECK_MAIN_THREAD();
  textColor_ = color;
  changed(false);
}

void MarqueeLabel::setTextAlignment(TextAlignment a) {
  OS_DCHECK_MAIN_THREAD();
  alignment_ = a;
  changed(false);
}

void MarqueeLabel::setScrollRate(double pointsPerSecond) {
  OS_DCHECK_MAIN_THREAD();
  // Not clamped: zero or a negative rate makes isScrolling() false, which keeps the text still.
  rate_ = pointsPerSecond;
  changed(true);
}

void MarqueeLabel::setAnimationCurve(AnimationOptions curve) {
  OS_DCHECK_MAIN_THREAD();
  curve_ = curve;
  changed(true);
}

void MarqueeLabel::setFadeLength(double points) {
  OS_DCHECK_MAIN_THREAD();
  fadeLength_ = std::max(0.0, points);
  changed(false);
}

void MarqueeLabel::setTrailingBuffer(double points) {
  OS_DCHECK_MAIN_THREAD();
  trailingBuffer_ = std::max(0.0, points);
  changed(true);
}

void MarqueeLabel::setAnimationDelay(double seconds) {
  OS_DCHECK_MAIN_THREAD();
  delay_ = std::max(0.0, seconds);
  changed(true);
}

void MarqueeLabel::setLabelize(bool labelize) {
  OS_DCHECK_MAIN_THREAD();
  if (labelize == labelize_) return;
  labelize_ = labelize;
  changed(true);
}

void MarqueeLabel::setHoldScrolling(bool hold) {
  OS_DCHECK_MAIN_THREAD();
  if (hold == hold_) return;
  hold_ = hold;
  changed(true);
}

void MarqueeLabel::restartLabel() { changed(true); }

void MarqueeLabel::boundsDidChange(const Rect& oldBounds) {
  // A run depends on the label's width but not its height, so a change of height alone lets it
  // continue.
  if (oldBounds.size.width != bounds().size.width) changed(true);
}

double MarqueeLabel::textWidth() const {
  if (measuredWidth_ < 0) measuredWidth_ = text_.empty() ? 0 : lineSize(text_, font_).width;
  return measuredWidth_;
}

bool MarqueeLabel::isScrolling() const {
  // The comparison is strict, so text exactly as wide as the label stands still.
  return !labelize_ && !hold_ && rate_ > 0 && textWidth() > bounds().width();
}

double MarqueeLabel::cycleDuration() const {
  if (!isScrolling()) return 0;
  return delay_ + (textWidth() + trailingBuffer_) / rate_;
}

double MarqueeLabel::scrollOffset() const {
  if (!isScrolling()) return 0;
  double distance = textWidth() + trailingBuffer_;
  double travel = distance / rate_;
  // If the clock is set back, elapsed would be negative and so would the fmod result; clamping
  // keeps the text at home instead.
  double elapsed = std::max(0.0, Date::now().timeIntervalSince(runStart_));
  double inCycle = std::fmod(elapsed, delay_ + travel);
  // Each cycle is the wait followed by the travel. With width 300, buffer 20, rate 40 and delay 1,
  // the travel is 320 / 40 = 8 s and the cycle 9 s; 14 s after the start inCycle is 5, so 4 s of
  // travel are done and a linear curve gives offset 160.
  if (inCycle <= delay_) return 0;
  Animation run;
  run.duration = travel;
  run.fromValue = 0.0;
  run.toValue = 1.0;
  run.timingFunction = timingName(curve_);
  Value f = run.valueAt(inCycle - delay_);
  // The fallback of 1.0 is the end of a run, where the copy stands at the home position and the
  // picture matches the start.
  return distance * (f.is_number() ? f.get<double>() : 1.0);
}

Date MarqueeLabel::nextMoveDate() const {
  if (!isScrolling()) return Date::distantFuture();
  Date now = Date::now();
  double cycle = cycleDuration();
  double elapsed = std::max(0.0, now.timeIntervalSince(runStart_));
  double inCycle = std::fmod(elapsed, cycle);
  if (inCycle < delay_) return now.addingTimeInterval(delay_ - inCycle);  // waiting at home
  return now;
}

void MarqueeLabel::draw(Canvas& canvas, const Rect&) {
  if (text_.empty()) return;
  Rect b = bounds();
  TextDrawOptions options;
  options.numberOfLines = 1;
  options.defaultFont = font_;
  options.defaultColor = textColor_;
  AttributedString text(text_);
  double lineHeight = lineSize(text, options).height;
  double top = b.origin.y + (b.height() - lineHeight) / 2;
  if (!isScrolling()) {
    options.alignment = alignment_;
    options.lineBreakMode = LineBreakMode::byTruncatingTail;
    canvas.drawText(text, Rect(b.origin.x, top, b.width(), lineHeight), options);
    return;
  }
  // The text and its copy, clipped to the label; the ends faded through an alpha mask.
  options.alignment = TextAlignment::left;
  options.lineBreakMode = LineBreakMode::byClipping;
  // The offset is read from the clock once, so both copies and the fade below agree on one moment.
  double width = textWidth(), distance = width + trailingBuffer_, offset = scrollOffset();
  cairo_t* cr = canvas.cairo();
  canvas.save();
  canvas.clip(Path::rect(b));
  // Half the width at most keeps the mask stops f and 1 - f from crossing: a fade of 80 on a label
  // 100 wide becomes 50, and both stops fall at 0.5. A zero width gives no fade, which also avoids
  // dividing by it.
  double fade = std::min(fadeLength_, b.width() / 2);
  // Both copies are collected in a group so that the mask fades the text alone, not what is
  // already on the canvas.
  if (fade > 0) cairo_push_group(cr);
  for (double x : {b.origin.x - offset, b.origin.x - offset + distance}) {
    // A copy wholly outside the label is skipped. With width 300, distance 320, offset 250 and a
    // label 100 wide, the first copy ends at 50 and the second starts at 70, so both are drawn.
    if (x < b.origin.x + b.width() && x + width > b.origin.x)
      canvas.drawText(text, Rect(x, top, width + 1, lineHeight), options);
  }
  if (fade > 0) {
    // The group has to be popped before canvas.restore(), since cairo nests a group's saved state
    // inside the outer one. The popped pattern belongs to the caller and is destroyed below.
    cairo_pattern_t* content = cairo_pop_group(cr);
    cairo_pattern_t* mask = cairo_pattern_create_linear(b.origin.x, 0, b.origin.x + b.width(), 0);
    double f = fade / b.width();
    // The leading end fades only while the text is away from home, so a waiting text shows whole.
    cairo_pattern_add_color_stop_rgba(mask, 0, 0, 0, 0, offset > 0 ? 0 : 1);
    cairo_pattern_add_color_stop_rgba(mask, f, 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(mask, 1 - f, 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(mask, 1, 0, 0, 0, 0);
    cairo_set_source(cr, content);
    cairo_mask(cr, mask);
    cairo_pattern_destroy(mask);
    cairo_pattern_destroy(content);
  }
  canvas.restore();
}

// A still text is one line centred on the label, which may be taller than it; a travelling one is
// clipped to the label.
Rect MarqueeLabel::drawnExtent() const {
  Rect b = bounds();
  if (isScrolling()) return b;
  // Still text is not clipped by draw(), so the extent grows by the label's height plus 20 above
  // and below: 65 points each way for a height of 45.
  double m = b.height() + 20;
  return b.insetBy(-4, -m);
}

}  // namespace os::ui
