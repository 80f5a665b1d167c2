/*
 * Turns a stack of navigation items and a set of look values into a laid-out bar. Setters only
 * store a value and ask for layout; layoutSubviews then reads everything afresh and places the
 * background, shadow, side items and title. Each item gets a change handler that asks for the same
 * layout, so edits to an item show up too. The bar's own subviews are built late, because their
 * callbacks need a weak pointer to a bar already owned by a shared_ptr.
 */
#include "os/ui/NavigationBar.h"

#include <algorithm>
#include <cmath>

#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/Screen.h"
#include "os/ui/TextLayout.h"
#include "os/foundation/ThreadChecker.h"

namespace os::ui {

namespace {
constexpr double kEdgeMargin = 16;
constexpr double kItemSpacing = 8;
}  // namespace

NavigationBar::Appearance& NavigationBar::appearance() {
  static Appearance a;
  return a;
}

NavigationBar::NavigationBar() : NavigationBar(Rect(0, 0, Screen::main().bounds.width(), kHeight)) {}

NavigationBar::NavigationBar(const Rect& frame) : View(frame) { applyAppearance(); }

// Copies only the values that are set, so an absent one leaves the member's default alone. It runs
// in the constructor, so later edits of the shared appearance don't reach this bar.
void NavigationBar::applyAppearance() {
  const Appearance& a = appearance();
  if (a.titleTextAttributes) titleAttributes_ = a.titleTextAttributes;
  if (a.barTintColor) barTint_ = a.barTintColor;
  if (a.tintColor) setTintColor(a.tintColor);
  if (a.backgroundColor) setBackgroundColor(a.backgroundColor);
  if (a.backgroundImage) background_ = a.backgroundImage;
  if (a.shadowImage) shadowImage_ = a.shadowImage;
  if (a.translucent) translucent_ = *a.translucent;
}

void NavigationBar::watch(const std::shared_ptr<NavigationItem>& item) {
  // weak_from_this is expired while the bar is being constructed or has no shared_ptr owner;
  // shared_from_this would throw then. Items skipped here are picked up by didMoveToSuperview.
  if (!item || weak_from_this().expired()) return;
  std::weak_ptr<NavigationBar> weak = std::static_pointer_cast<NavigationBar>(shared_from_this());
  item->setChangeHandler([weak] {
    if (auto self = weak.lock()) self->refresh();
  });
}

void NavigationBar::refresh() { setNeedsLayout(); }

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool) {
  OS_DCHECK_MAIN_THREAD();
  // Dropping null items here, as pushNavigationItem does, lets a null topItem or backItem mean
  // that the stack is too short.
  items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
  items_ = std::move(items);
  for (auto& i : items_) watch(i);
  refresh();
}

void NavigationBar::pushNavigationItem(std::shared_ptr<NavigationItem> item, bool) {
  if (!item) return;
  items_.push_back(item);
  watch(item);
  refresh();
}

std::shared_ptr<NavigationItem> NavigationBar::popNavigationItemAnimated(bool) {
  if (items_.empty()) return nullptr;
  auto top = items_.back();
  items_.pop_back();
  refresh();
  return top;
}

void NavigationBar::setTitleTextAttributes(std::optional<TextAttributes> a) {
  OS_DCHECK_MAIN_THREAD();
  titleAttributes_ = std::move(a);
  refresh();
}

void NavigationBar::setBarTintColor(std::optional<Color> c) {
  OS_DCHECK_MAIN_THREAD();
  barTint_ = c;
  refresh();
}

ImageRef NavigationBar::backgroundImageForBarMetrics(BarMetrics m) const {
  return m == BarMetrics::compact ? compactBackground_ : background_;
}

void NavigationBar::setBackgroundImage(ImageRef image, BarMetrics m) {
  OS_DCHECK_MAIN_THREAD();
  (m == BarMetrics::compact ? compactBackground_ : background_) = std::move(image);
  refresh();
}

void NavigationBar::setShadowImage(ImageRef image) {
  OS_DCHECK_MAIN_THREAD();
  shadowImage_ = std::move(image);
  refresh();
}

void NavigationBar::setTranslucent(bool t) {
  OS_DCHECK_MAIN_THREAD();
  translucent_ = t;
  refresh();
}

std::shared_ptr<Button> NavigationBar::backButton() const {
  if (!back_ || back_->isHidden() || !back_->superview()) return nullptr;
  return back_;
}

std::shared_ptr<Label> NavigationBar::titleLabel() const { return title_; }

void NavigationBar::didMoveToSuperview() {
  // Items may have been set before the bar had a shared owner, when watch could do nothing, so
  // they are all watched again.
  for (auto& i : items_) watch(i);
  build();
}

void NavigationBar::build() {
  // Called from both didMoveToSuperview and layoutSubviews, and does its work once. Without a
  // shared owner it leaves built_ false, so a later call tries again.
  if (built_ || weak_from_this().expired()) return;
  built_ = true;
  backgroundView_ = std::make_shared<ImageView>();
  shadowView_ = std::make_shared<ImageView>();
  title_ = std::make_shared<Label>();
  title_->setTextAlignment(TextAlignment::center);
  back_ = std::make_shared<Button>(ButtonType::custom);
  back_->setHidden(true);
  std::weak_ptr<NavigationBar> weak = std::static_pointer_cast<NavigationBar>(shared_from_this());
  back_->addTarget(
      this,
      [weak](Control&) {
        auto self = weak.lock();
        if (!self || !self->backAction_) return;
        // Runs a copy, so the action may call setBackAction without destroying the function being
        // executed. The locked self keeps the bar alive meanwhile.
        auto action = self->backAction_;
        action();
      },
      ControlEvent::touchUpInside);
  // The order of adding sets the stacking: background at the back, then shadow, title and back
  // button.
  addSubview(backgroundView_);
  addSubview(shadowView_);
  addSubview(title_);
  addSubview(back_);
  setNeedsLayout();
}

void NavigationBar::layoutSubviews() {
  View::layoutSubviews();
  build();
  if (!built_) return;
  double w = bounds().width(), h = bounds().height();

  // The background reaches up under the status bar when the bar sits below it.
  double above = std::max(0.0, frame().y());
  // A bar at y 20 with height 44 gets a background from -20 that is 64 high, so it ends at the
  // bar's foot.
  backgroundView_->setFrame(Rect(0, -above, w, h + above));
  backgroundView_->setImage(background_);
  backgroundView_->setBackgroundColor(background_ ? std::nullopt
                                                  : std::optional<Color>(barTint_.value_or(Color::white(0.97))));
  // One physical pixel: 0.5 points at scale 2. A scale under 1 counts as 1, which also avoids
  // dividing by zero.
  double hairline = 1.0 / std::max(1.0, Screen::main().scale);
  if (shadowImage_) {
    shadowView_->setImage(shadowImage_);
    shadowView_->setBackgroundColor(std::nullopt);
    shadowView_->setFrame(Rect(0, h, w, std::max(hairline, shadowImage_->size().height)));
  } else {
    shadowView_->setImage(nullptr);
    shadowView_->setBackgroundColor(Color::black().withAlpha(0.3));
    shadowView_->setFrame(Rect(0, h, w, hairline));
  }

  // Views of the items shown before; those still wanted stay where they are (adding and removing
  // views asks for another layout pass, so only real changes do it).
  auto before = std::move(shown_);
  shown_.clear();

  auto top = topItem();
  Color tint = tintColor();
  // Places a view centred vertically at x and records it in shown_, which spares it from the
  // removal at the end. A view with an empty frame is measured first. The width is returned so
  // that the left side can advance; a 30-high view in a 44-high bar lands at y 7.
  auto place = [&](const std::shared_ptr<View>& v, double x) {
    Size s = v->frame().size;
    if (s.width <= 0 || s.height <= 0) s = v->sizeThatFits({w, h});
    v->setFrame(Rect(x, std::round((h - s.height) / 2), s.width, s.height));
    if (v->superview().get() != this) addSubview(v);
    shown_.push_back(v);
    return s.width;
  };

  // Left side: the back button (unless the top item hides it or has its own left items), then items.
  double left = kEdgeMargin;
  std::vector<BarButtonItemRef> leftItems = top ? top->leftBarButtonItems() : std::vector<BarButtonItemRef>{};
  // A back button needs an item below the top one. The top item's own left items replace it unless
  // that item asks for both.
  bool showBack =
      top && backItem() && !top->hidesBackButton() && (leftItems.empty() || top->leftItemsSupplementBackButton());
  back_->setHidden(!showBack);
  if (showBack) {
    auto below = backItem();
    // The text comes from the item below: its back button title if set, else its own title, else
    // "Back".
    std::string text = below->backBarButtonItem() && below->backBarButtonItem()->title()
                           ? *below->backBarButtonItem()->title()
                           : below->title().value_or("Back");
    back_->setTitle("\u2039 " + text, ControlState::normal);
    back_->setTitleColor(tint, ControlState::normal);
    back_->setTitleColor(tint.withAlpha(0.5), ControlState::highlighted);
    back_->titleLabel()->setFont(Font::systemFont(17));
    back_->setFrame(Rect());
    back_->sizeToFit();
    Size s = back_->frame().size;
    back_->setFrame(Rect(kItemSpacing, std::round((h - s.height) / 2), s.width, s.height));
    // Left items start after the button: one 60 wide ends at 8 + 60 = 68, so they begin at 76.
    left = back_->frame().maxX() + kItemSpacing;
  }
  for (auto& item : leftItems) {
    // A fixed space moves the edge by its width alone, without the usual item spacing; a flexible
    // space takes no room.
    if (item->isFixedSpace()) {
      left += item->width();
      continue;
    }
    if (item->isFlexibleSpace()) continue;
    item->setBarTint(tint);
    auto v = item->view();
    if (!v) continue;
    left += place(v, left) + kItemSpacing;
  }

  // Right side, from the right edge inwards.
  double right = w - kEdgeMargin;
  if (top) {
    for (auto& item : top->rightBarButtonItems()) {
      if (item->isFixedSpace()) {
        right -= item->width();
        continue;
      }
      if (item->isFlexibleSpace()) continue;
      item->setBarTint(tint);
      auto v = item->view();
      if (!v) continue;
      // The width is needed before placing, since x is the right edge minus it. In a 320-wide bar
      // the first item ends at 304; if it is 40 wide it starts at 264, and the next one ends at
      // 256.
      Size s = v->frame().size;
      if (s.width <= 0 || s.height <= 0) s = v->sizeThatFits({w, h});
      right -= s.width;
      place(v, right);
      right -= kItemSpacing;
    }
  }

  // Title: centred on the bar, kept between the two sides.
  auto fit = [&](double width) {
    double x = std::round((w - width) / 2);
    if (x < left) x = left;
    if (x + width > right) x = std::max(left, right - width);
    return x;
  };
  if (top && top->titleView()) {
    title_->setHidden(true);
    auto tv = top->titleView();
    Size s = tv->frame().size;
    if (s.width <= 0 || s.height <= 0) s = tv->sizeThatFits({w, h});
    // The width is capped to the gap between the sides, and to zero when they meet or overlap.
    s.width = std::min(s.width, std::max(0.0, right - left));
    tv->setFrame(Rect(fit(s.width), std::round((h - s.height) / 2), s.width, s.height));
    if (tv->superview().get() != this) addSubview(tv);
    shown_.push_back(tv);
  } else {
    title_->setHidden(!top || !top->title());
    Font font = Font::boldSystemFont(17);
    Color color = Color::black();
    if (titleAttributes_) {
      if (titleAttributes_->font) font = *titleAttributes_->font;
      if (titleAttributes_->foregroundColor) color = *titleAttributes_->foregroundColor;
    }
    title_->setFont(font);
    title_->setTextColor(color);
    std::string text = top ? top->title().value_or("") : "";
    title_->setText(text);
    double width = std::min(std::ceil(lineSize(text, font).width), std::max(0.0, right - left));
    title_->setFrame(Rect(fit(width), 0, width, h));
  }
  // A view that has since been moved to another parent is left there; only views still in this bar
  // are removed.
  for (auto& v : before)
    if (std::find(shown_.begin(), shown_.end(), v) == shown_.end() && v->superview().get() == this)
      v->removeFromSuperview();
}

}  // namespace os::ui
