/*
 * Implements a one-line field that stores its text as UTF-8 while selections and edit ranges count
 * UTF-16 units. User edits end in replaceRange or pressClear, which ask the delegate, update text_
 * and selection_ together and then call changedByUser for redraw, event and notification.
 * replaceRange works only between a successful becomeFirstResponder and resignFirstResponder,
 * which switch editing_; that flag also helps decide whether the side views and the clear button
 * show. textRectForBounds gives the space these leave, and draw centres the text in it.
 */
#include "os/ui/TextField.h"

#include <algorithm>
#include <cmath>

#include "os/foundation/NotificationCenter.h"
#include "os/ui/Canvas.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/Keyboard.h"
#include "os/ui/TextLayout.h"
#include "os/foundation/ThreadChecker.h"

namespace os::ui {

namespace {
// Side of the clear button's disc. textRectForBounds reserves 6 more than this and draw leaves 4
// at the right edge, so a gap of 2 remains between text and disc.
constexpr double kClearButtonSize = 19;
constexpr double kRoundedInset = 7;
}  // namespace

TextField::TextField() : TextField(Rect()) {}

TextField::TextField(const Rect& frame) : Control(frame), font_(Font::systemFont(17)) {
  setContentVerticalAlignment(ContentVerticalAlignment::center);
  setOpaque(false);
}

void TextField::setText(const std::string& text) {
  OS_DCHECK_MAIN_THREAD();
  text_ = text;
  // The old selection may lie beyond the new text, so the caret moves to its end: "abc" gives {3,
  // 0}.
  selection_ = {os::text::utf16Length(text_), 0};
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void TextField::setPlaceholder(std::optional<std::string> p) {
  OS_DCHECK_MAIN_THREAD();
  placeholder_ = std::move(p);
  // draw() prefers the attributed placeholder, so an old one left here would hide the new plain
  // one.
  attributedPlaceholder_.reset();
  setNeedsDisplay();
}

void TextField::setAttributedPlaceholder(std::optional<AttributedString> p) {
  OS_DCHECK_MAIN_THREAD();
  attributedPlaceholder_ = std::move(p);
  // The plain copy is kept in step because displayText and intrinsicContentSize read only
  // placeholder_.
  placeholder_ = attributedPlaceholder_ ? std::optional<std::string>(attributedPlaceholder_->string()) : std::nullopt;
  setNeedsDisplay();
}

void TextField::setFont(const Font& f) {
  OS_DCHECK_MAIN_THREAD();
  font_ = f;
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void TextField::setTextColor(const Color& c) {
  OS_DCHECK_MAIN_THREAD();
  textColor_ = c;
  setNeedsDisplay();
}

void TextField::setTextAlignment(TextAlignment a) {
  OS_DCHECK_MAIN_THREAD();
  alignment_ = a;
  setNeedsDisplay();
}

void TextField::setSecureTextEntry(bool s) {
  OS_DCHECK_MAIN_THREAD();
  secure_ = s;
  setNeedsDisplay();
}

void TextField::setClearButtonMode(TextFieldViewMode m) {
  OS_DCHECK_MAIN_THREAD();
  clearButtonMode_ = m;
  setNeedsLayout();
}

void TextField::setBorderStyle(TextBorderStyle s) {
  OS_DCHECK_MAIN_THREAD();
  borderStyle_ = s;
  if (s == TextBorderStyle::roundedRect) {
    layer().setCornerRadius(5);
    layer().setBorderWidth(0.5);
    layer().setBorderColor(Color::white(0.8));
    // A background chosen earlier is kept; white is only the fallback.
    if (!backgroundColor()) setBackgroundColor(Color::white());
  }
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void TextField::setLeftView(std::shared_ptr<View> v) {
  OS_DCHECK_MAIN_THREAD();
  // The old view must leave now: layoutSubviews knows only the current leftView_ and could not
  // remove it later. The new view is added there, once its mode lets it show.
  if (leftView_) leftView_->removeFromSuperview();
  leftView_ = std::move(v);
  setNeedsLayout();
}

void TextField::setLeftViewMode(TextFieldViewMode m) {
  OS_DCHECK_MAIN_THREAD();
  leftViewMode_ = m;
  setNeedsLayout();
}

void TextField::setRightView(std::shared_ptr<View> v) {
  OS_DCHECK_MAIN_THREAD();
  if (rightView_) rightView_->removeFromSuperview();
  rightView_ = std::move(v);
  setNeedsLayout();
}

void TextField::setRightViewMode(TextFieldViewMode m) {
  OS_DCHECK_MAIN_THREAD();
  rightViewMode_ = m;
  setNeedsLayout();
}

void TextField::setSelectedRange(TextRange r) {
  OS_DCHECK_MAIN_THREAD();
  size_t len = os::text::utf16Length(text_);
  // Out-of-range requests are clamped, not refused. With 5 units of text, {3, 10} becomes {3, 2}
  // and {9, 1} becomes {5, 0}. Since b never exceeds len, the subtraction below cannot wrap.
  size_t b = std::min(r.location, len);
  selection_ = {b, std::min(r.length, len - b)};
}

bool TextField::showsIn(TextFieldViewMode m) const {
  switch (m) {
    case TextFieldViewMode::never: return false;
    case TextFieldViewMode::always: return true;
    case TextFieldViewMode::whileEditing: return editing_;
    case TextFieldViewMode::unlessEditing: return !editing_;
  }
  return false;
}

bool TextField::isClearButtonVisible() const { return !text_.empty() && showsIn(clearButtonMode_); }

// ---- Focus ---------------------------------------------------------------------------------------

bool TextField::canBecomeFirstResponder() const { return isEnabled() && isUserInteractionEnabled(); }

// Takes focus in a fixed order: this field's delegate agrees, the current responder resigns, the
// state changes, then listeners hear of it. A refusal in the first two steps returns before this
// field's own state is touched. A field that already has focus returns true without repeating the
// callbacks.
bool TextField::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  // Holds a reference so that a callback which drops the field cannot destroy it halfway through.
  // This needs the field to be owned by a shared_ptr.
  auto self = std::static_pointer_cast<TextField>(shared_from_this());
  if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
  if (auto current = Responder::currentFirstResponder()) {
    // Focus moves: the keyboard stays up.
    Keyboard::shared().setHandingOver(true);
    bool resigned = current->resignFirstResponder();
    Keyboard::shared().setHandingOver(false);
    if (!resigned) return false;
  }
  markFirstResponder(true);
  // Set before the callbacks, so a delegate told that editing began can already call replaceRange.
  editing_ = true;
  if (clearsOnBeginEditing_) setText("");
  selection_ = {os::text::utf16Length(text_), 0};
  if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
  sendActionsForControlEvents(ControlEvent::editingDidBegin);
  os::NotificationCenter::defaultCenter().postNotificationName(kTextFieldTextDidBeginEditingNotification, self);
  Keyboard::shared().show(*this);
  setNeedsLayout();
  setNeedsDisplay();
  return true;
}

bool TextField::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  auto self = std::static_pointer_cast<TextField>(shared_from_this());
  // A refusal leaves focus and editing_ as they were, and another field that is trying to take
  // focus then gets false from its own becomeFirstResponder.
  if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
  markFirstResponder(false);
  editing_ = false;
  if (auto d = delegate()) d->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(ControlEvent::editingDidEnd);
  os::NotificationCenter::defaultCenter().postNotificationName(kTextFieldTextDidEndEditingNotification, self);
  // This runs even when focus moves to another text field; the handing-over flag that field sets
  // around this call is what keeps the keyboard up.
  Keyboard::shared().hide();
  setNeedsLayout();
  setNeedsDisplay();
  return true;
}

// ---- Edits ---------------------------------------------------------------------------------------

void TextField::changedByUser() {
  auto self = std::static_pointer_cast<TextField>(shared_from_this());
  invalidateIntrinsicContentSize();
  setNeedsLayout();
  setNeedsDisplay();
  sendActionsForControlEvents(ControlEvent::editingChanged);
  os::NotificationCenter::defaultCenter().postNotificationName(kTextFieldTextDidChangeNotification, self);
}

// Carries out typing and deleting. Fails when the field is not editing, the range starts past the
// end or the delegate refuses; a range that is merely too long is shortened. Replacing {1, 3} of
// "hello" with "a" gives "hao" and puts the caret at {2, 0}.
bool TextField::replaceRange(TextRange range, const std::string& replacement) {
  if (!editing_) return false;
  size_t len = os::text::utf16Length(text_);
  if (range.location > len) return false;
  // Shortened before the delegate is asked, so it sees a range that fits the text. A location
  // equal to len is valid and appends.
  range.length = std::min(range.length, len - range.location);
  auto self = shared_from_this();
  if (auto d = delegate(); d && !d->textFieldShouldChangeCharactersInRange(*this, range, replacement)) return false;
  // The delegate may have changed the text itself; keep the range inside it.
  std::u16string u = os::text::toUTF16(text_);
  // If the range was {4, 2} and the delegate cut the text to 3 units, both ends become 3 and the
  // replacement is appended.
  size_t b = std::min(range.location, u.size()), e = std::min(range.end(), u.size());
  std::u16string r = os::text::toUTF16(replacement);
  u.replace(b, e - b, r);
  text_ = os::text::fromUTF16(u);
  selection_ = {b + r.size(), 0};
  changedByUser();
  return true;
}

bool TextField::insertText(const std::string& s) { return replaceRange(selection_, s); }

bool TextField::deleteBackward() {
  if (selection_.length > 0) return replaceRange(selection_, "");
  if (selection_.location == 0) return false;
  // Steps back one unit, then widens to the whole composed character, so that an emoji of two
  // units is not cut in half: with the caret at 3 after "a" and such an emoji, the range is {1,
  // 2}.
  TextRange r = os::text::rangeOfComposedCharacterSequence(text_, selection_.location - 1);
  return replaceRange(r, "");
}

// The delegate's answer is only passed back to the caller; it does not stop the
// editingDidEndOnExit actions or the resigning that follows them.
bool TextField::pressReturn() {
  auto self = shared_from_this();
  bool answer = true;
  if (auto d = delegate()) answer = d->textFieldShouldReturn(*this);
  if (actionCount(ControlEvent::editingDidEndOnExit) > 0) {
    sendActionsForControlEvents(ControlEvent::editingDidEndOnExit);
    resignFirstResponder();
  }
  return answer;
}

// Unlike replaceRange this does not need editing_, so the button also works on a field without
// focus. It asks textFieldShouldClear, not the delegate's question about changing characters.
bool TextField::pressClear() {
  if (text_.empty()) return false;
  auto self = shared_from_this();
  if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return false;
  text_.clear();
  selection_ = {0, 0};
  changedByUser();
  return true;
}

// ---- Layout and drawing --------------------------------------------------------------------------

Rect TextField::textRectForBounds(const Rect& b) const {
  // A roundedRect field 200 wide with a visible clear button and no side views gets x 7 and width
  // 186 from the inset, then 186 - 25 = 161.
  Rect r = b;
  if (borderStyle_ == TextBorderStyle::roundedRect || borderStyle_ == TextBorderStyle::bezel ||
      borderStyle_ == TextBorderStyle::line)
    r = r.insetBy(kRoundedInset, 0);
  if (leftView_ && showsIn(leftViewMode_)) {
    double w = leftView_->bounds().width();
    r.origin.x += w;
    r.size.width -= w;
  }
  if (rightView_ && showsIn(rightViewMode_)) r.size.width -= rightView_->bounds().width();
  if (isClearButtonVisible()) r.size.width -= kClearButtonSize + 6;
  r.size.width = std::max(0.0, r.size.width);
  return r;
}

void TextField::layoutSubviews() {
  Control::layoutSubviews();
  Rect b = bounds();
  auto place = [&](const std::shared_ptr<View>& v, bool show, bool left) {
    if (!v) return;
    if (!show) {
      // A view that has since been moved into another parent is left there.
      if (v->superview().get() == this) v->removeFromSuperview();
      return;
    }
    if (v->superview().get() != this) addSubview(v);
    // The view keeps its own size and is centred vertically: 20 high in a field of 44 puts it at y
    // 12.
    Size s = v->bounds().size;
    v->setFrame(Rect(left ? b.minX() : b.maxX() - s.width, b.minY() + (b.height() - s.height) / 2, s.width, s.height));
  };
  place(leftView_, showsIn(leftViewMode_), true);
  place(rightView_, showsIn(rightViewMode_), false);
}

std::string TextField::shownText() const {
  if (!secure_) return text_;
  std::string dots;
  // One bullet for each composed character, not for each byte or UTF-16 unit, so an accented
  // letter built from two code points shows one.
  for (size_t i = 0, n = os::text::composedCharacterSequences(text_).size(); i < n; ++i) dots += "\u2022";
  return dots;
}

std::string TextField::displayText() const {
  if (!text_.empty()) return shownText();
  return placeholder_.value_or("");
}

Size TextField::intrinsicContentSize() const {
  Size s = lineSize(text_.empty() ? placeholder_.value_or(" ") : shownText(), font_);
  // Height comes from the font alone, so an empty field is as tall as a filled one. The tiny
  // subtraction keeps rounding noise from adding a whole point: 20.0000000001 stays 20, not 21.
  double h = std::ceil(font_.lineHeight() - 1e-9);
  if (borderStyle_ == TextBorderStyle::roundedRect) h += 12;
  return {std::ceil(s.width - 1e-9), h};
}

Size TextField::sizeThatFits(Size) const { return intrinsicContentSize(); }

void TextField::draw(Canvas& canvas, const Rect&) {
  Rect r = textRectForBounds(bounds());
  AttributedString text;
  if (!text_.empty()) {
    text = AttributedString(shownText(), TextAttributes(font_, textColor_));
  } else if (attributedPlaceholder_) {
    text = *attributedPlaceholder_;
  } else if (placeholder_) {
    text = AttributedString(*placeholder_, TextAttributes(font_, Color::white(0.7)));
  }
  if (!text.empty()) {
    TextDrawOptions o;
    o.numberOfLines = 1;
    o.lineBreakMode = LineBreakMode::byTruncatingTail;
    o.alignment = alignment_;
    o.defaultFont = font_;
    o.defaultColor = textColor_;
    // A height of 0 means no height limit to the layout code.
    Size s = boundingSize(text, {r.width(), 0}, o);
    double y = r.minY() + (r.height() - s.height) / 2;
    canvas.save();
    if (!isEnabled()) canvas.setAlpha(0.5);
    canvas.drawText(text, Rect(r.minX(), y, r.width(), s.height), o);
    canvas.restore();
  }
  if (isClearButtonVisible()) {
    // A grey disc with a white cross.
    double right = rightView_ && showsIn(rightViewMode_) ? rightView_->bounds().width() : 0;
    // Without a right view, a field of 200 by 44 has its disc from x 177 to 196 and y 12.5 to
    // 31.5.
    Rect c(bounds().maxX() - right - kClearButtonSize - 4, bounds().midY() - kClearButtonSize / 2, kClearButtonSize,
           kClearButtonSize);
    canvas.fill(Path::ovalIn(c), Color::white(0.75));
    Path cross;
    cross.moveTo({c.minX() + 6, c.minY() + 6});
    cross.lineTo({c.maxX() - 6, c.maxY() - 6});
    cross.moveTo({c.maxX() - 6, c.minY() + 6});
    cross.lineTo({c.minX() + 6, c.maxY() - 6});
    canvas.stroke(cross, Color::white(), 1.5);
  }
}

void TextField::touchesEnded(const TouchSet& touches) {
  // Read first, because tracking may already be over once the base class has handled the end of
  // the touch.
  bool wasTracking = isTracking();
  Control::touchesEnded(touches);
  if (!wasTracking || touches.empty()) return;
  Point p = touches.front()->locationIn(this);
  if (!bounds().contains(p)) return;
  if (isClearButtonVisible() && p.x >= bounds().maxX() - kClearButtonSize - 10) {
    // Returning after this keeps a press on the button from giving the field focus.
    pressClear();
    return;
  }
  becomeFirstResponder();
}

bool TextField::gestureRecognizerShouldBegin(GestureRecognizer& g) {
  // A tap on the field edits it, whatever taps the screen listens for.
  if (dynamic_cast<TapGestureRecognizer*>(&g) && g.view().get() != this) return false;
  return true;
}

// Text of a font taller than the field is centred on it and spills over; glyphs overhang a little.
Rect TextField::drawnExtent() const {
  Rect b = bounds();
  // The margin is added above and below: a field 30 high with a line height of 40 gets 44 on each
  // side, 118 in total.
  double m = std::max(b.height(), font_.lineHeight()) + 4;
  return b.insetBy(-4, -m);
}

}  // namespace os::ui
