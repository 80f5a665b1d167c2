/*
 * Keeps radio buttons exclusive through a Group that linked buttons share and that holds them
 * weakly. A touch goes through setSelected, which clears the rest of the group, and then sends
 * valueChanged; setSelected itself sends no event here. Linking and listing need buttons owned by
 * a shared_ptr, since they use shared_from_this.
 */
#include "os/ui/RadioButton.h"

#include <algorithm>

namespace os::ui {

RadioButton::RadioButton() { setUp(); }

RadioButton::RadioButton(const Rect& frame) : Button(frame) { setUp(); }

void RadioButton::setUp() {
  addTarget(this, [](Control& c) {
    auto& radio = static_cast<RadioButton&>(c);
    if (!radio.isSelected()) {
      radio.setSelected(true);
      radio.sendActionsForControlEvents(ControlEvent::valueChanged);
    }
  }, ControlEvent::touchUpInside);
}

std::vector<std::shared_ptr<RadioButton>> RadioButton::groupButtons() const {
  auto self = const_cast<RadioButton*>(this)->shared_from_this_as<RadioButton>();
  std::vector<std::shared_ptr<RadioButton>> out;
  for (const auto& m : group_->members) {
    if (auto b = m.lock()) out.push_back(b);
  }
  // A button not yet linked is a group of its own.
  if (std::find(out.begin(), out.end(), self) == out.end()) out.insert(out.begin(), self);
  return out;
}

void RadioButton::linkWith(const std::shared_ptr<RadioButton>& other) {
  if (!other || other->group_ == group_) return;
  auto self = shared_from_this_as<RadioButton>();
  auto merged = other->group_;
  if (merged->members.empty()) merged->members.push_back(other);
  // groupButtons() returns a copy, so the loop stays valid while group_ is replaced on each
  // button, this one included.
  for (const auto& b : groupButtons()) {
    merged->members.push_back(b);
    b->group_ = merged;
  }
}

std::shared_ptr<RadioButton> RadioButton::selectedButton() const {
  for (const auto& b : groupButtons()) {
    if (b->isSelected()) return b;
  }
  return nullptr;
}

void RadioButton::setSelected(bool selected) {
  Button::setSelected(selected);
  if (!selected) return;
  for (const auto& m : group_->members) {
    auto b = m.lock();
    // The qualified call skips this override; clearing needs no pass over the group.
    if (b && b.get() != this && b->isSelected()) b->Button::setSelected(false);
  }
}

}  // namespace os::ui
