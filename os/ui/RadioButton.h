#pragma once
// RadioButton: a button that belongs to a group of which at most one is selected. A touch that ends
// inside selects it (a selected one stays selected) and clears the others of its group; valueChanged
// is sent when the selection changes. Groups are formed by linking buttons to one another.
// Main thread only; actions run on the main thread.
#include <memory>
#include <vector>

#include "os/ui/Button.h"

namespace os::ui {

class RadioButton : public Button {
 public:
  RadioButton();
  explicit RadioButton(const Rect& frame);

  // Puts this button into `other`'s group (and so every button of both groups into one).
  void linkWith(const std::shared_ptr<RadioButton>& other);
  // The buttons of the group, this one included, in the order they joined.
  std::vector<std::shared_ptr<RadioButton>> groupButtons() const;
  // The selected button of the group (nullptr when none).
  std::shared_ptr<RadioButton> selectedButton() const;

  // Selecting clears the other buttons of the group.
  void setSelected(bool selected) override;

 private:
  struct Group {
    std::vector<std::weak_ptr<RadioButton>> members;
  };
  void setUp();
  std::shared_ptr<Group> group_ = std::make_shared<Group>();
};

}  // namespace os::ui
