/*
 * Keeps a checked flag and two pictures, and passes each change through one refresh that puts the
 * matching picture into an image view pinned over the button. Construction has two steps: create
 * adds the image view, the constructor alone does not.
 */
#include "ui/QZXCheckBox.h"

#include "os/ui/LayoutConstraint.h"

QZXCheckBox::QZXCheckBox(const os::ui::Rect& frame) : os::ui::Button(frame) {}

std::shared_ptr<QZXCheckBox> QZXCheckBox::create(const os::ui::Rect& frame) {
  auto box = std::make_shared<QZXCheckBox>(frame);
  box->setupContentView();
  return box;
}

void QZXCheckBox::setupContentView() {
  foreground_ = std::make_shared<os::ui::ImageView>();
  // Otherwise constraints made from the autoresizing mask would compete with the edge pins added
  // below.
  foreground_->setTranslatesAutoresizingMaskIntoConstraints(false);
  addSubview(foreground_);
  using os::ui::LayoutConstraint;
  std::map<std::string, os::ui::ViewRef> views{{"image", foreground_}};
  os::ui::View& self = *this;
  self.addConstraints(LayoutConstraint::withVisualFormat("H:|[image]|", 0, {}, views));
  self.addConstraints(LayoutConstraint::withVisualFormat("V:|[image]|", 0, {}, views));
}

void QZXCheckBox::setChecked(bool checked) {
  checked_ = checked;
  refreshUI();
}

void QZXCheckBox::setCheckedImage(os::ui::ImageRef image) {
  checkedImage_ = std::move(image);
  refreshUI();
}

void QZXCheckBox::setUncheckedImage(os::ui::ImageRef image) {
  uncheckedImage_ = std::move(image);
  refreshUI();
}

void QZXCheckBox::refreshUI() {
  // Before setupContentView has run there is no image view, so the state is stored but not shown.
  if (foreground_) foreground_->setImage(checked_ ? checkedImage_ : uncheckedImage_);
}
