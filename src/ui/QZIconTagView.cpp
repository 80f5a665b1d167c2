/*
 * Builds the tag's picture anew on each setText: a background view whose image height sets the
 * tag's height, with the icon inside it.
 */
#include "ui/QZIconTagView.h"

#include "os/ui/Screen.h"

std::shared_ptr<QZIconTagView> QZIconTagView::create(const std::string& text, os::ui::ImageRef icon,
                                                     os::ui::ImageRef background) {
  auto tag = std::make_shared<QZIconTagView>();
  tag->setText(text, std::move(icon), std::move(background));
  return tag;
}

void QZIconTagView::setText(const std::string& text, os::ui::ImageRef icon, os::ui::ImageRef background) {
  double h = background ? background->size().height : 0;
  if (backgroundView) backgroundView->removeFromSuperview();
  backgroundView = std::make_shared<os::ui::ImageView>(os::ui::Rect(0, 0, 108, h));
  backgroundView->setImage(background ? background->stretchable(20, 9) : nullptr);
  // The earlier icon left with the background that held it; clearing the member keeps it from
  // outliving that when no icon is given.
  iconView.reset();
  if (icon) {
    iconView = std::make_shared<os::ui::ImageView>(icon);
    backgroundView->addSubview(iconView);
  }
  addSubview(backgroundView);
  // Puts the origin back to (0, 0), so position the tag after setText.
  setFrame(os::ui::Rect(0, 0, 108, h));
  textLabel = std::make_shared<os::ui::Label>(os::ui::Rect(0, 0, os::ui::Screen::main().bounds.width(), h));
  textLabel->setNumberOfLines(1);
  textLabel->setText(text);
}
