/*
 * Keeps titles, colours and images in maps keyed by control state and shows the ones that match
 * the current state. A setter or a state change only marks the button for layout and drawing;
 * layoutSubviews() later reads the current values and copies them into the inner label and image
 * view. Their frames come from place(), which measures with the label's own font and line
 * settings. The fitting size uses the same measurements, and the background image is drawn
 * directly by draw().
 */
#include "os/ui/Button.h"

#include <algorithm>
#include <cmath>

#include "os/ui/Canvas.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/TextLayout.h"
#include "os/foundation/ThreadChecker.h"

namespace os::ui {

Button::Button(ButtonType type) : Button(Rect(), type) {}

Button::Button(const Rect& frame, ButtonType type) : Control(frame), type_(type) {
  // The inner views exist from the start, so callers can set a font on the label before the button
  // is shown. They are not inserted yet: during construction no shared_ptr owns the button.
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setFont(Font::systemFont(15));
  titleLabel_->setLineBreakMode(LineBreakMode::byTruncatingMiddle);
  imageView_ = std::make_shared<ImageView>();
  imageView_->setContentMode(ContentMode::center);
  setOpaque(false);
}

void Button::ensureSubviews() const {
  // Does nothing until a shared_ptr owns the button, so it is called again from refresh() and
  // layoutSubviews(). The flag is set before inserting, so a nested call returns at once.
  if (subviewsAdded_ || weak_from_this().expired()) return;
  subviewsAdded_ = true;
  auto self = const_cast<Button*>(this);
  self->insertSubview(imageView_, 0);
  self->insertSubviewAbove(titleLabel_, imageView_);
  // Both stay hidden until layoutSubviews() finds content for them.
  imageView_->setHidden(true);
  titleLabel_->setHidden(true);
}

void Button::refresh() {
  ensureSubviews();
  // A new value can change the fitting size, the inner views and the drawn background, so all
  // three are invalidated.
  invalidateIntrinsicContentSize();
  setNeedsLayout();
  setNeedsDisplay();
}

void Button::stateDidChange() { refresh(); }
// Tint affects the title colour, which is assigned during layout, but no measurement, so layout
// alone is enough.
void Button::tintColorDidChange() { setNeedsLayout(); }

// Passing nullopt removes the entry and brings back the normal title for that state. An empty
// string is a real entry: set for highlighted, it hides the title while highlighted.
void Button::setTitle(std::optional<std::string> title, ControlStates state) {
  OS_DCHECK_MAIN_THREAD();
  if (title)
    titles_[state] = *title;
  else
    titles_.erase(state);
  refresh();
}

std::optional<std::string> Button::titleForState(ControlStates state) const {
  // The lookup tries the exact state value, then normal. A combined state is not broken into its
  // parts, so it needs its own entry to differ from normal.
  if (auto* t = lookup(titles_, state)) return *t;
  return std::nullopt;
}

void Button::setTitleColor(std::optional<Color> color, ControlStates state) {
  OS_DCHECK_MAIN_THREAD();
  if (color)
    titleColors_[state] = *color;
  else
    titleColors_.erase(state);
  refresh();
}

std::optional<Color> Button::titleColorForState(ControlStates state) const {
  if (auto* c = lookup(titleColors_, state)) return *c;
  return std::nullopt;
}

void Button::setAttributedTitle(std::optional<AttributedString> title, ControlStates state) {
  OS_DCHECK_MAIN_THREAD();
  if (title)
    attributedTitles_[state] = *title;
  else
    attributedTitles_.erase(state);
  refresh();
}

std::optional<AttributedString> Button::attributedTitleForState(ControlStates state) const {
  if (auto* t = lookup(attributedTitles_, state)) return *t;
  return std::nullopt;
}

void Button::setImage(ImageRef image, ControlStates state) {
  OS_DCHECK_MAIN_THREAD();
  if (image)
    images_[state] = std::move(image);
  else
    images_.erase(state);
  refresh();
}

ImageRef Button::imageForState(ControlStates state) const {
  if (auto* i = lookup(images_, state)) return *i;
  return nullptr;
}

// The background takes no part in measuring; it is stretched over whatever bounds the button has.
void Button::setBackgroundImage(ImageRef image, ControlStates state) {
  OS_DCHECK_MAIN_THREAD();
  if (image)
    backgroundImages_[state] = std::move(image);
  else
    backgroundImages_.erase(state);
  refresh();
}

ImageRef Button::backgroundImageForState(ControlStates state) const {
  if (auto* i = lookup(backgroundImages_, state)) return *i;
  return nullptr;
}

std::optional<std::string> Button::currentTitle() const {
  // An attributed title wins over a plain one, even when it comes from the normal fallback and the
  // plain title was set for this very state.
  if (auto a = currentAttributedTitle()) return a->string();
  return titleForState(state());
}

Color Button::currentTitleColor() const {
  if (auto c = titleColorForState(state())) return *c;
  // Without a colour set for the state or for normal, custom buttons use white; other types use a
  // fixed colour when disabled and the tint otherwise.
  if (type_ == ButtonType::custom) return Color::white();
  if (!isEnabled()) return Color::white(0.5, 0.8);
  Color tint = tintColor();
  // Scaling the tint's own alpha keeps a translucent tint in proportion: 1 becomes 0.2 and 0.5
  // becomes 0.1.
  return isHighlighted() ? tint.withAlpha(tint.a * 0.2) : tint;
}

std::optional<AttributedString> Button::currentAttributedTitle() const { return attributedTitleForState(state()); }
ImageRef Button::currentImage() const { return imageForState(state()); }
ImageRef Button::currentBackgroundImage() const { return backgroundImageForState(state()); }

void Button::setContentEdgeInsets(const EdgeInsets& e) {
  OS_DCHECK_MAIN_THREAD();
  contentInsets_ = e;
  refresh();
}

void Button::setTitleEdgeInsets(const EdgeInsets& e) {
  OS_DCHECK_MAIN_THREAD();
  titleInsets_ = e;
  refresh();
}

void Button::setImageEdgeInsets(const EdgeInsets& e) {
  OS_DCHECK_MAIN_THREAD();
  imageInsets_ = e;
  refresh();
}

Size Button::imageSize() const {
  auto img = currentImage();
  return img ? img->size() : Size{};
}

Size Button::titleSize() const {
  auto attributed = currentAttributedTitle();
  std::string title = currentTitle().value_or("");
  // An empty title measures zero in both directions, so an image alone sets the button's size.
  if (title.empty()) return {};
  TextDrawOptions o;
  o.defaultFont = titleLabel_->font();
  o.defaultColor = currentTitleColor();
  AttributedString text = attributed ? *attributed : AttributedString(title);
  Size s = lineSize(text, o);
  // Rounds up to whole units so the label is not narrower than its text. The small subtraction
  // absorbs floating-point noise: 42.0000000001 stays 42, while 42.3 becomes 43.
  return {std::ceil(s.width - 1e-9), std::ceil(s.height - 1e-9)};
}

Rect Button::contentRectForBounds(const Rect& b) const { return b.inset(contentInsets_); }

namespace {
// Where an element's edge insets move it from its place in the group: with centred content by half
// the difference of the two opposite insets, with content at an edge by that edge's inset, and with
// filling content the element's rectangle is inset.
double shiftFor(double lead, double trail, bool centred, bool atLead, bool atTrail) {
  // Insets of 10 before and 0 after move centred content by 5.
  if (centred) return (lead - trail) / 2;
  if (atLead) return lead;
  // An inset at the far edge pushes the element back inwards, hence the minus sign.
  if (atTrail) return -trail;
  return 0;
}

Rect moveByInsets(Rect r, const EdgeInsets& e, ContentHorizontalAlignment h, ContentVerticalAlignment v) {
  if (h == ContentHorizontalAlignment::fill) {
    r.origin.x += e.left;
    // Insets larger than the element leave a width of 0, not a negative one: 10 wide with 8 on
    // both sides gives 0.
    r.size.width = std::max(0.0, r.size.width - e.left - e.right);
  } else {
    r.origin.x += shiftFor(e.left, e.right, h == ContentHorizontalAlignment::center,
                           h == ContentHorizontalAlignment::left, h == ContentHorizontalAlignment::right);
  }
  if (v == ContentVerticalAlignment::fill) {
    r.origin.y += e.top;
    r.size.height = std::max(0.0, r.size.height - e.top - e.bottom);
  } else {
    r.origin.y += shiftFor(e.top, e.bottom, v == ContentVerticalAlignment::center, v == ContentVerticalAlignment::top,
                           v == ContentVerticalAlignment::bottom);
  }
  return r;
}
}  // namespace

// The image and the title are laid out as one group by the content alignment; the title takes the
// room the image and its own insets leave (wrapping when its label allows more lines); then each
// element is moved by its own insets. Insets move an element, they never cut a title that has room.
Button::Slots Button::place(const Rect& content) const {
  // Example with centred content of 100 by 40, a 20 by 20 image and a 50 by 18 title: the group is
  // 70 wide and starts at x 15, so the image lands at (15, 10) and the title at (35, 11). A left
  // title inset of 10 then moves the title alone to x 40.
  Size image = imageSize(), title = titleSize();
  auto h = contentHorizontalAlignment();
  auto v = contentVerticalAlignment();
  // In a width of 100, a 20 wide image and title insets of 8 and 4 leave 68. The floor of 0 covers
  // an image wider than the content.
  double room = std::max(0.0, content.width() - image.width - titleInsets_.left - titleInsets_.right);
  if (title.width > room) {
    int lines = titleLabel_->numberOfLines();
    // A single-line label keeps its one-line height and is just narrowed, leaving the label to
    // truncate. Other line counts are measured again at the narrower width to find the wrapped
    // height.
    if (lines != 1) {
      TextDrawOptions o;
      o.numberOfLines = lines;
      o.lineBreakMode = titleLabel_->lineBreakMode();
      o.defaultFont = titleLabel_->font();
      auto attributed = currentAttributedTitle();
      AttributedString text = attributed ? *attributed : AttributedString(currentTitle().value_or(""));
      Size wrapped = boundingSize(text, {room, 0}, o);
      title.height = std::ceil(wrapped.height - 1e-9);
    }
    title.width = room;
  }
  if (h == ContentHorizontalAlignment::fill) title.width = room;
  double total = image.width + title.width;
  double x = content.minX() + (content.width() - total) / 2;
  if (h == ContentHorizontalAlignment::left || h == ContentHorizontalAlignment::fill) x = content.minX();
  if (h == ContentHorizontalAlignment::right) x = content.maxX() - total;
  auto yFor = [&](double height) {
    switch (v) {
      case ContentVerticalAlignment::top: return content.minY();
      case ContentVerticalAlignment::bottom: return content.maxY() - height;
      // This branch also serves fill, where the height equals the content's, so the offset is 0
      // and the element starts at the top.
      default: return content.minY() + (content.height() - height) / 2;
    }
  };
  double ih = v == ContentVerticalAlignment::fill ? content.height() : image.height;
  double th = v == ContentVerticalAlignment::fill ? content.height() : title.height;
  return {moveByInsets(Rect(x, yFor(ih), image.width, ih), imageInsets_, h, v),
          moveByInsets(Rect(x + image.width, yFor(th), title.width, th), titleInsets_, h, v)};
}

// Title and image rectangles both come from a full placement, because the title's position depends
// on the image's width. Overriding one of these methods moves that element without affecting the
// other.
Rect Button::titleRectForContentRect(const Rect& content) const { return place(content).title; }

Rect Button::imageRectForContentRect(const Rect& content) const { return place(content).image; }

void Button::layoutSubviews() {
  Control::layoutSubviews();
  ensureSubviews();
  Rect content = contentRectForBounds(bounds());
  // The current values are read here, at layout time, so several setter calls before a layout cost
  // one update of the inner views.
  auto image = currentImage();
  imageView_->setImage(image);
  imageView_->setHidden(!image);
  imageView_->setFrame(imageRectForContentRect(content));
  auto attributed = currentAttributedTitle();
  auto title = currentTitle();
  bool hasTitle = title && !title->empty();
  if (attributed)
    titleLabel_->setAttributedText(*attributed);
  else
    titleLabel_->setText(title.value_or(""));
  titleLabel_->setTextColor(currentTitleColor());
  titleLabel_->setHidden(!hasTitle);
  titleLabel_->setFrame(titleRectForContentRect(content));
  // The image view may not be inside this button yet, as ensureSubviews() can return without
  // inserting; the title is raised above it only when it is.
  if (imageView_->superview().get() == this) bringSubviewToFront(titleLabel_);
}

Size Button::sizeThatFits(Size) const {
  // The offered size is ignored and the title is measured on one line. Content insets add to the
  // result, but title and image insets do not, since they only shift elements.
  Size i = imageSize(), t = titleSize();
  double w = i.width + t.width + contentInsets_.left + contentInsets_.right;
  double h = std::max(i.height, t.height) + contentInsets_.top + contentInsets_.bottom;
  // A system button with a title is at least 30 high: an 18 high title without content insets
  // gives 30.
  if (type_ == ButtonType::system && h < 30 + contentInsets_.top + contentInsets_.bottom && t.height > 0) h = std::max(h, 30.0);
  return {w, h};
}

Size Button::intrinsicContentSize() const { return sizeThatFits({}); }

void Button::draw(Canvas& canvas, const Rect&) {
  // Covers the full bounds; the content insets do not shrink the background.
  if (auto bg = currentBackgroundImage()) canvas.drawImage(*bg, bounds());
}

}  // namespace os::ui
