#include "os/ui/Label.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "os/ui/Canvas.h"
#include "os/foundation/ThreadChecker.h"

namespace os::ui {

namespace {
// Alignment of attributed text, as on the phone: paragraphs whose style names no alignment (none, or
// natural) are drawn with the label's textAlignment; setting textAlignment while attributed text is
// shown gives every paragraph of it that alignment (attributedText then says so).
//
// The text with `alignment` in the paragraph style of its runs: all of them, or only those whose
// style names none.
AttributedString aligned(const AttributedString& text, TextAlignment alignment, bool all) {
  AttributedString out = text;
  for (const auto& run : text.runs()) {
    ParagraphStyle style = run.attributes.paragraphStyle.value_or(ParagraphStyle{});
    if (!all && style.alignment != TextAlignment::natural) continue;
    style.alignment = alignment;
    TextAttributes a;
    a.paragraphStyle = style;
    out.addAttributes(a, run.range);
  }
  return out;
}
}  // namespace

Label::Label() : Label(Rect()) {}

Label::Label(const Rect& frame) : View(frame), font_(Font::systemFont(17)) {
  setUserInteractionEnabled(false);
  setBackgroundColor(std::nullopt);
  setOpaque(false);
}

void Label::changed() {
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void Label::restyle() {
  if (!plain_) return;
  TextAttributes a;
  a.font = font_;
  a.foregroundColor = textColor_;
  attributed_ = AttributedString(attributed_.string(), a);
}

void Label::setText(const std::string& text) {
  OS_DCHECK_MAIN_THREAD();
  // Setting the text it already shows changes nothing: no new layout or drawing (buttons set their
  // title on every layout pass).
  if (plain_ && attributed_.string() == text) return;
  plain_ = true;
  attributed_ = AttributedString(text);
  restyle();
  changed();
}

void Label::setAttributedText(const AttributedString& text) {
  OS_DCHECK_MAIN_THREAD();
  plain_ = false;
  attributed_ = text;
  changed();
}

void Label::setFont(const Font& font) {
  OS_DCHECK_MAIN_THREAD();
  if (font_ == font) return;
  font_ = font;
  restyle();
  changed();
}

void Label::setTextColor(const Color& color) {
  OS_DCHECK_MAIN_THREAD();
  if (textColor_ == color) return;
  textColor_ = color;
  restyle();
  setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment a) {
  OS_DCHECK_MAIN_THREAD();
  alignment_ = a;
  if (!plain_) attributed_ = aligned(attributed_, a, true);
  setNeedsDisplay();
}

void Label::setNumberOfLines(int n) {
  OS_DCHECK_MAIN_THREAD();
  numberOfLines_ = std::max(0, n);
  changed();
}

void Label::setLineBreakMode(LineBreakMode m) {
  OS_DCHECK_MAIN_THREAD();
  lineBreakMode_ = m;
  changed();
}

void Label::setEnabled(bool e) {
  OS_DCHECK_MAIN_THREAD();
  enabled_ = e;
  setNeedsDisplay();
}

void Label::setHighlighted(bool h) {
  OS_DCHECK_MAIN_THREAD();
  highlighted_ = h;
  setNeedsDisplay();
}

void Label::setHighlightedTextColor(std::optional<Color> c) { OS_DCHECK_MAIN_THREAD(); highlightedTextColor_ = c; }

void Label::setAdjustsFontSizeToFitWidth(bool a) {
  OS_DCHECK_MAIN_THREAD();
  adjustsFontSize_ = a;
  setNeedsDisplay();
}

void Label::setMinimumScaleFactor(double f) { OS_DCHECK_MAIN_THREAD(); minimumScaleFactor_ = std::clamp(f, 0.0, 1.0); }

void Label::setPreferredMaxLayoutWidth(double w) {
  OS_DCHECK_MAIN_THREAD();
  preferredMaxLayoutWidth_ = w;
  changed();
}

TextDrawOptions Label::drawOptions(double scale) const {
  TextDrawOptions o;
  o.numberOfLines = numberOfLines_;
  o.lineBreakMode = lineBreakMode_;
  if (plain_) o.alignment = alignment_;
  o.defaultFont = font_;
  o.defaultColor = textColor_;
  o.fontScale = scale;
  return o;
}

double Label::actualScaleFactor() const {
  if (!adjustsFontSize_ || numberOfLines_ != 1 || attributed_.empty()) return 1;
  double w = bounds().width();
  if (w <= 0) return 1;
  double natural = lineSize(attributed_, drawOptions()).width;
  if (natural <= w) return 1;
  double minScale = minimumScaleFactor_ > 0 ? minimumScaleFactor_ : 0.01;
  // Width grows with the font size almost exactly (no hinting): start from the ratio and step down
  // until it fits.
  double s = std::max(minScale, w / natural);
  for (int i = 0; i < 20 && s > minScale; ++i) {
    if (lineSize(attributed_, drawOptions(s)).width <= w + 1e-6) break;
    s = std::max(minScale, s * 0.98);
  }
  return s;
}

Rect Label::textRectForBounds(const Rect& b, int lines) const {
  if (attributed_.empty()) return Rect(b.origin, Size{0, 0});
  TextDrawOptions o = drawOptions(actualScaleFactor());
  o.numberOfLines = lines;
  Size s = boundingSize(attributed_, b.size, o);
  return Rect(b.origin.x, b.origin.y, std::min(s.width, b.width() > 0 ? b.width() : s.width), s.height);
}

Size Label::sizeThatFits(Size size) const {
  if (attributed_.empty()) return {0, 0};
  Size bound{size.width > 0 ? size.width : 0, 0};
  if (numberOfLines_ == 1) bound.width = 0;
  Size s = boundingSize(attributed_, bound, drawOptions());
  return {std::ceil(s.width - 1e-9), std::ceil(s.height - 1e-9)};
}

Size Label::intrinsicContentSize() const {
  double w = preferredMaxLayoutWidth_ > 0 ? preferredMaxLayoutWidth_ : (numberOfLines_ != 1 ? bounds().width() : 0);
  return sizeThatFits({w, 0});
}

void Label::draw(Canvas& canvas, const Rect&) {
  if (attributed_.empty()) return;
  Rect b = bounds();
  double scale = actualScaleFactor();
  TextDrawOptions o = drawOptions(scale);
  if (highlighted_ && highlightedTextColor_) o.defaultColor = highlightedTextColor_;
  AttributedString text = plain_ || alignment_ == TextAlignment::natural ? attributed_ : aligned(attributed_, alignment_, false);
  if (plain_ && highlighted_ && highlightedTextColor_) {
    TextAttributes a;
    a.foregroundColor = highlightedTextColor_;
    text.addAttributes(a, {0, text.length()});
  }
  Size s = boundingSize(text, b.size, o);
  // Vertically centred; the text box is the full width so that alignment applies.
  Rect r(b.origin.x, b.origin.y + (b.height() - s.height) / 2, b.width(), s.height);
  // Only part of a frame is drawn (a marquee's strip) and this text lies outside it, glyphs hanging
  // over their boxes included: laying it out only to clip it all away was most of such a frame.
  if (cairo_t* cr = canvas.cairo()) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    double m = s.height / 2 + 4;
    if (x1 <= r.minX() - m || x0 >= r.maxX() + m || y1 <= std::min(r.minY(), b.minY()) - m ||
        y0 >= std::max(r.maxY(), b.maxY()) + m) {
      return;
    }
  }
  canvas.save();
  if (!enabled_) canvas.setAlpha(0.5);
  canvas.drawText(text, Rect(r.origin, Size{r.width(), b.height()}), o);
  canvas.restore();
}

// The text box is centred on the label and may be taller than it; glyphs hang over their boxes by up
// to half a line (the margin draw() culls by).
Rect Label::drawnExtent() const {
  Rect b = bounds();
  if (attributed_.empty()) return b;
  Size s = boundingSize(attributed_, b.size, drawOptions(actualScaleFactor()));
  Rect r(b.origin.x, b.origin.y + (b.height() - s.height) / 2, b.width(), s.height);
  double m = s.height / 2 + 4;
  return b.unionWith(r).insetBy(-m, -m);
}

}  // namespace os::ui
