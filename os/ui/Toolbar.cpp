/*
 * Lays out bar items in two passes over the same slots: the first adds up the widths in use, the
 * second sets the frames, with what is left shared among the flexible spaces. Setting items just
 * stores them and asks for layout; their views are added and removed in layoutSubviews, where
 * shown_ remembers the item views placed by the last pass.
 */
#include "os/ui/Toolbar.h"

#include <algorithm>
#include <cmath>

#include "os/ui/Screen.h"
#include "os/foundation/ThreadChecker.h"

namespace os::ui {

namespace {
constexpr double kToolbarEdgeMargin = 16;
constexpr double kToolbarItemSpacing = 8;
}  // namespace

Toolbar::Toolbar() : Toolbar(Rect(0, 0, Screen::main().bounds.width(), kHeight)) {}

Toolbar::Toolbar(const Rect& frame) : View(frame) { setBackgroundColor(Color::white(0.97)); }

void Toolbar::setItems(std::vector<BarButtonItemRef> items, bool) {
  OS_DCHECK_MAIN_THREAD();
  // Null items are dropped here, so the layout loops can dereference each item unchecked.
  items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
  items_ = std::move(items);
  setNeedsLayout();
}

void Toolbar::setBarTintColor(std::optional<Color> c) {
  OS_DCHECK_MAIN_THREAD();
  barTint_ = c;
  setBackgroundColor(c.value_or(Color::white(0.97)));
}

void Toolbar::layoutSubviews() {
  View::layoutSubviews();
  // addSubview needs a view already owned by a shared_ptr, so without an owner nothing is placed.
  if (weak_from_this().expired()) return;
  double w = bounds().width(), h = bounds().height();
  if (!hairline_) {
    hairline_ = std::make_shared<View>();
    hairline_->setBackgroundColor(Color::black().withAlpha(0.3));
    addSubview(hairline_);
  }
  // One device pixel high, 0.5 points at scale 2; the max also rules out a division by zero.
  hairline_->setFrame(Rect(0, 0, w, 1.0 / std::max(1.0, Screen::main().scale)));

  // Measure: the items' own widths, the spacing between neighbours, then share the rest among the
  // flexible spaces.
  Color tint = tintColor();
  struct Slot {
    BarButtonItemRef item;
    std::shared_ptr<View> view;
    Size size;
  };
  std::vector<Slot> slots;
  double used = 0;
  int flexible = 0;
  bool previousIsItem = false;
  for (auto& item : items_) {
    Slot slot{item, nullptr, {}};
    if (item->isFlexibleSpace()) {
      ++flexible;
      previousIsItem = false;
    } else if (item->isFixedSpace()) {
      used += item->width();
      previousIsItem = false;
    } else {
      item->setBarTint(tint);
      slot.view = item->view();
      if (slot.view) {
        slot.size = slot.view->frame().size;
        if (slot.size.width <= 0 || slot.size.height <= 0) slot.size = slot.view->sizeThatFits({w, h});
        if (previousIsItem) used += kToolbarItemSpacing;
        used += slot.size.width;
        previousIsItem = true;
      }
    }
    slots.push_back(slot);
  }
  // With width 320 and [50, flexible, 100, flexible, 40], used is 190, spare is 320 - 32 - 190 =
  // 98 and each share is 49, so the last item ends at 304. An overfull bar gets shares of 0, not
  // negative ones.
  double spare = std::max(0.0, w - 2 * kToolbarEdgeMargin - used);
  double share = flexible ? spare / flexible : 0;

  auto before = std::move(shown_);
  shown_.clear();
  double x = kToolbarEdgeMargin;
  previousIsItem = false;
  for (auto& slot : slots) {
    if (slot.item->isFlexibleSpace()) {
      x += share;
      previousIsItem = false;
    } else if (slot.item->isFixedSpace()) {
      x += slot.item->width();
      previousIsItem = false;
    } else if (slot.view) {
      if (previousIsItem) x += kToolbarItemSpacing;
      slot.view->setFrame(Rect(x, std::round((h - slot.size.height) / 2), slot.size.width, slot.size.height));
      if (slot.view->superview().get() != this) addSubview(slot.view);
      shown_.push_back(slot.view);
      x += slot.size.width;
      previousIsItem = true;
    }
  }
  // A view that has moved to another superview since the last pass is left there.
  for (auto& v : before)
    if (std::find(shown_.begin(), shown_.end(), v) == shown_.end() && v->superview().get() == this)
      v->removeFromSuperview();
}

}  // namespace os::ui
