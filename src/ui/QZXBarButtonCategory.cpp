/*
 * Builds an image button and hands it back wrapped in a bar item; without an image it stops before
 * creating anything, so callers must handle a null item.
 */
#include "ui/QZXBarButtonCategory.h"

#include "os/ui/Button.h"

using namespace os::ui;

BarButtonItemRef customBarButtonItemWithImage(ImageRef image, ImageRef highImage, const void* target,
                                              std::function<void(Control&)> action) {
  if (!image) return nullptr;
  auto button = std::make_shared<Button>(ButtonType::custom);
  button->setExclusiveTouch(true);
  button->setImage(image, ControlState::normal);
  if (highImage) button->setImage(highImage, ControlState::highlighted);
  if (action) button->addTarget(target, std::move(action), ControlEvent::touchUpInside);
  // Fitting comes after the images are set.
  button->sizeToFit();
  return BarButtonItem::withCustomView(button);
}
