/*
 * Builds a sheet with a toolbar over a wheel and slides it in and out by animating its frame.
 * create() makes the object and fills it, setDelegate connects the wheel, and show() needs the
 * sheet to be in a superview already. The toolbar buttons just pass the event to the delegate:
 * neither hides the sheet, so whoever handles the event has to call hide().
 */
#include "shell/Business/Auth/NetPointSelect/DWKPickerView.h"

#include "os/ui/BarButtonItem.h"
#include "os/ui/Font.h"
#include "os/ui/Label.h"
#include "os/ui/Screen.h"
#include "shell/Utils/Category/DWKColorCategory.h"

namespace {

std::shared_ptr<os::ui::Button> toolbarButton(const std::string& title) {
  auto button = std::make_shared<os::ui::Button>(os::ui::Rect{0, 0, 57, 32}, os::ui::ButtonType::custom);
  button->setTitle(title, os::ui::ControlState::normal);
  button->setTitleColor(os::ui::Color::black(), os::ui::ControlState::normal);
  button->titleLabel()->setFont(os::ui::Font::systemFont(14));
  return button;
}

}  // namespace

// Leaves the wheel and the toolbar null. setDelegate and reload use the wheel unchecked, so they
// need a sheet made by create().
DWKPickerView::DWKPickerView(const os::ui::Rect& frame) : os::ui::View(frame) {}

std::shared_ptr<DWKPickerView> DWKPickerView::create(const os::ui::Rect& frame, const std::optional<std::string>& title) {
  auto sheet = std::make_shared<DWKPickerView>(frame);
  sheet->build(title);
  return sheet;
}

void DWKPickerView::build(const std::optional<std::string>& title) {
  setHidden(true);
  setBackgroundColor(os::ui::Color::white());
  // The contents take the screen's width, not the width of the frame passed in.
  const double width = os::ui::Screen::main().bounds.size.width;

  toolbar_ = std::make_shared<os::ui::Toolbar>(os::ui::Rect{0, 0, width, kToolbarHeight});
  toolbar_->setBarStyle(0);
  cancelButton_ = toolbarButton("取消");
  finishButton_ = toolbarButton("完成");
  // The sheet's buttons reach the sheet without keeping it: the sheet owns them.
  cancelButton_->addTarget(this, [this](os::ui::Control&) { _cancel(); }, os::ui::ControlEvent::touchUpInside);
  finishButton_->addTarget(this, [this](os::ui::Control&) { _finish(); }, os::ui::ControlEvent::touchUpInside);
  std::vector<os::ui::BarButtonItemRef> items{
      os::ui::BarButtonItem::withCustomView(cancelButton_),
      os::ui::BarButtonItem::withSystemItem(os::ui::BarButtonSystemItem::flexibleSpace)};
  // An empty title counts as none. With a title there is a flexible space on each side of it;
  // without one, a single space pushes the finish button to the far end.
  if (title && !title->empty()) {
    auto label = std::make_shared<os::ui::Label>(os::ui::Rect{});
    label->setText(*title);
    label->setTextColor(os::ui::Color::black());
    label->setFont(os::ui::Font::systemFont(20));
    label->setBackgroundColor(os::ui::Color::clear());
    label->sizeToFit();
    items.push_back(os::ui::BarButtonItem::withCustomView(label));
    items.push_back(os::ui::BarButtonItem::withSystemItem(os::ui::BarButtonSystemItem::flexibleSpace));
  }
  items.push_back(os::ui::BarButtonItem::withCustomView(finishButton_));
  toolbar_->setItems(items);
  addSubview(toolbar_);

  pickerView_ = std::make_shared<os::ui::PickerView>(os::ui::Rect{0, kToolbarHeight, width, os::ui::PickerView::kHeight});
  pickerView_->setShowsSelectionIndicator(true);
  pickerView_->setBackgroundColor(dwk_colorWithRGB(0xF9FAFA));
  addSubview(pickerView_);
}

// The frame is provisional, since show() sets position and width from the superview.
std::shared_ptr<DWKPickerView> DWKPickerView::pickerViewWithTitle(const std::optional<std::string>& title) {
  return create(os::ui::Rect{0, 0, 320, kShownHeight}, title);
}

// Held weakly, so the caller must keep the delegate alive.
void DWKPickerView::setDelegate(const std::shared_ptr<DWKPickerDelegate>& delegate) {
  delegate_ = delegate;
  pickerView_->setDelegate(std::static_pointer_cast<os::ui::PickerViewDelegate>(delegate));
  pickerView_->setDataSource(std::static_pointer_cast<os::ui::PickerViewDataSource>(delegate));
}

// Does nothing without a superview or when already shown. In a superview 600 high the sheet starts
// at y 600, just out of sight, and slides to 600 − 266 = 334. It is unhidden before the animation
// so that the slide can be seen.
void DWKPickerView::show() {
  auto parent = superview();
  if (!isHidden() || !parent) return;
  const os::ui::Rect area = parent->bounds();
  setFrame({0, area.maxY(), area.size.width, kShownHeight});
  setHidden(false);
  setAutoresizingMask(os::ui::Autoresizing::flexibleTopMargin);
  std::weak_ptr<os::ui::View> weak = weak_from_this_as<os::ui::View>();
  os::ui::View::animate(kAnimationSeconds, [weak, bottom = area.maxY()] {
    if (auto self = weak.lock()) {
      auto f = self->frame();
      self->setFrame({f.origin.x, bottom - f.size.height, f.size.width, f.size.height});
    }
  });
}

// Slides down by the sheet's own height, here from 334 back to 600. It is hidden in the
// completion, because hiding it earlier would cut the slide short.
void DWKPickerView::hide() {
  if (isHidden()) return;
  std::weak_ptr<os::ui::View> weak = weak_from_this_as<os::ui::View>();
  os::ui::View::animate(
      kAnimationSeconds,
      [weak] {
        if (auto self = weak.lock()) {
          auto f = self->frame();
          self->setFrame({f.origin.x, f.origin.y + f.size.height, f.size.width, f.size.height});
        }
      },
      [weak](bool) {
        if (auto self = weak.lock()) self->setHidden(true);
      });
}

void DWKPickerView::reload() { pickerView_->reloadAllComponents(); }

// If the delegate is gone, the tap has no effect; the same holds for _finish.
void DWKPickerView::_cancel() {
  if (auto d = delegate()) d->cancelPickerView(*this);
}

void DWKPickerView::_finish() {
  if (auto d = delegate()) d->selectedPickerView(*this);
}
