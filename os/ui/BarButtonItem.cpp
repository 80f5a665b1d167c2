/*
 * Holds the settings of a bar entry and turns them into a view on demand. The factories only fill
 * in fields; the button is made the first time view() is called for an item that is neither a
 * space nor a custom view. From then on the setters for its look store their value and push the
 * whole state into that button again. A tap on the button comes back through press(), which runs
 * the action.
 */
#include "os/ui/BarButtonItem.h"

#include "os/ui/Button.h"
#include "os/ui/Control.h"
#include "os/ui/Label.h"
#include "os/foundation/ThreadChecker.h"

namespace os::ui {

BarButtonItemRef BarButtonItem::withTitle(std::optional<std::string> title, BarButtonItemStyle style,
                                          const void* target, Action action) {
  auto item = std::make_shared<BarButtonItem>();
  item->title_ = std::move(title);
  item->style_ = style;
  item->target_ = target;
  item->action_ = std::move(action);
  return item;
}

BarButtonItemRef BarButtonItem::withImage(ImageRef image, BarButtonItemStyle style, const void* target, Action action) {
  auto item = std::make_shared<BarButtonItem>();
  item->image_ = std::move(image);
  item->style_ = style;
  item->target_ = target;
  item->action_ = std::move(action);
  return item;
}

BarButtonItemRef BarButtonItem::withCustomView(std::shared_ptr<View> view) {
  auto item = std::make_shared<BarButtonItem>();
  item->customView_ = std::move(view);
  return item;
}

BarButtonItemRef BarButtonItem::withSystemItem(BarButtonSystemItem kind, const void* target, Action action) {
  auto item = std::make_shared<BarButtonItem>();
  item->systemItem_ = kind;
  item->target_ = target;
  item->action_ = std::move(action);
  // Kinds without a case here, the two spaces among them, keep an empty title and the plain style.
  switch (kind) {
    case BarButtonSystemItem::done:
      item->title_ = "Done";
      item->style_ = BarButtonItemStyle::done;
      break;
    case BarButtonSystemItem::cancel:
      item->title_ = "Cancel";
      break;
    case BarButtonSystemItem::edit:
      item->title_ = "Edit";
      break;
    case BarButtonSystemItem::save:
      item->title_ = "Save";
      item->style_ = BarButtonItemStyle::done;
      break;
    case BarButtonSystemItem::add:
      item->title_ = "+";
      break;
    case BarButtonSystemItem::undo:
      item->title_ = "Undo";
      break;
    case BarButtonSystemItem::redo:
      item->title_ = "Redo";
      break;
    default:
      break;
  }
  return item;
}

void BarButtonItem::setTitle(std::optional<std::string> title) {
  OS_DCHECK_MAIN_THREAD();
  title_ = std::move(title);
  refreshButton();
}

void BarButtonItem::setImage(ImageRef image) {
  OS_DCHECK_MAIN_THREAD();
  image_ = std::move(image);
  refreshButton();
}

void BarButtonItem::setCustomView(std::shared_ptr<View> view) {
  OS_DCHECK_MAIN_THREAD();
  customView_ = std::move(view);
  // A view swapped in later has to take over the item's current enabled state, since setEnabled()
  // reached only the previous one.
  if (auto c = std::dynamic_pointer_cast<Control>(customView_)) c->setEnabled(enabled_);
}

void BarButtonItem::setStyle(BarButtonItemStyle s) {
  OS_DCHECK_MAIN_THREAD();
  style_ = s;
  refreshButton();
}

void BarButtonItem::setWidth(double w) {
  OS_DCHECK_MAIN_THREAD();
  width_ = w;
  refreshButton();
}

void BarButtonItem::setEnabled(bool e) {
  OS_DCHECK_MAIN_THREAD();
  enabled_ = e;
  if (auto c = std::dynamic_pointer_cast<Control>(customView_)) c->setEnabled(e);
  refreshButton();
}

void BarButtonItem::setTintColor(std::optional<Color> c) {
  OS_DCHECK_MAIN_THREAD();
  tint_ = c;
  refreshButton();
}

// Has a visible effect only while tint_ is empty, because refreshButton() prefers the item's own
// tint.
void BarButtonItem::setBarTint(const Color& c) {
  OS_DCHECK_MAIN_THREAD();
  barTint_ = c;
  refreshButton();
}

bool BarButtonItem::press() {
  if (!enabled_ || !action_) return false;
  // The action may drop the last outside reference to this item, for example by rebuilding the
  // bar; keep holds it until the call returns. The copy below likewise lets the action call
  // setAction() without destroying the function that is running.
  auto keep = shared_from_this();
  auto action = action_;
  action(*this);
  return true;
}

std::shared_ptr<View> BarButtonItem::view() {
  if (customView_) return customView_;
  // Spaces have no view; a bar reads their kind and width() instead.
  if (isFixedSpace() || isFlexibleSpace()) return nullptr;
  if (!button_) {
    button_ = std::make_shared<Button>(ButtonType::custom);
    // The item owns the button and the button owns this closure, so a strong capture would form a
    // cycle and neither would be freed. Getting the weak pointer requires the item to be held by a
    // shared_ptr.
    std::weak_ptr<BarButtonItem> weak = std::static_pointer_cast<BarButtonItem>(shared_from_this());
    button_->addTarget(
        this,
        [weak](Control&) {
          if (auto self = weak.lock()) self->press();
        },
        ControlEvent::touchUpInside);
    // Settings made before the button existed were only stored, so they are applied now.
    refreshButton();
  }
  return button_;
}

void BarButtonItem::refreshButton() {
  if (!button_) return;
  Color tint = tint_.value_or(barTint_);
  button_->setTitle(title_, ControlState::normal);
  button_->setImage(image_, ControlState::normal);
  // The colour is set explicitly because a custom button without one draws its title in white.
  button_->setTitleColor(tint, ControlState::normal);
  button_->setTitleColor(tint.withAlpha(0.35), ControlState::disabled);
  button_->setTitleColor(tint.withAlpha(0.5), ControlState::highlighted);
  button_->titleLabel()->setFont(style_ == BarButtonItemStyle::done ? Font::boldSystemFont(17) : Font::systemFont(17));
  button_->setEnabled(enabled_);
  // Measuring comes after the title, image and font, since the fitted size depends on them.
  button_->sizeToFit();
  Rect f = button_->frame();
  // A width of 0 or less means the fitted width. Content fitted at 42 by 20 gives a 42 by 30
  // frame; with width_ 60 it is 60 by 30.
  double w = width_ > 0 ? width_ : f.width();
  button_->setFrame(Rect(f.x(), f.y(), w, std::max(f.height(), 30.0)));
}

std::string BarButtonItem::description() const {
  std::string s = "<BarButtonItem";
  if (title_) s += ": title = '" + *title_ + "'";
  // std::to_string prints six decimals, so a width of -14 reads "-14.000000".
  if (isFixedSpace()) s += ": fixed space " + std::to_string(width_);
  if (isFlexibleSpace()) s += ": flexible space";
  if (customView_) s += ": custom view " + customView_->className();
  return s + ">";
}

}  // namespace os::ui
