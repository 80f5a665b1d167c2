#pragma once
// A button showing a checked or an unchecked picture over its whole area. Tapping it does not change
// `checked` by itself. Main thread only.
#include <memory>

#include "os/ui/Button.h"
#include "os/ui/ImageView.h"

class QZXCheckBox : public os::ui::Button {
 public:
  explicit QZXCheckBox(const os::ui::Rect& frame);
  static std::shared_ptr<QZXCheckBox> create(const os::ui::Rect& frame);

  bool isChecked() const { return checked_; }
  void setChecked(bool checked);
  os::ui::ImageRef checkedImage() const { return checkedImage_; }
  void setCheckedImage(os::ui::ImageRef image);
  os::ui::ImageRef uncheckedImage() const { return uncheckedImage_; }
  void setUncheckedImage(os::ui::ImageRef image);
  std::shared_ptr<os::ui::ImageView> foregroundImageView() const { return foreground_; }

 private:
  bool checked_ = false;
  os::ui::ImageRef checkedImage_, uncheckedImage_;
  std::shared_ptr<os::ui::ImageView> foreground_;
  void setupContentView();
  void refreshUI();
};
