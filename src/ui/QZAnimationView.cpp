/*
 * Drives one image view through two pairs of calls: startAnimation and stopAnimation change motion
 * and visibility together, while the Changing pair changes motion alone. All four reach the
 * picture through imageView(), which builds it on first use, and test whether it is already
 * moving, so a repeated call does nothing.
 */
#include "ui/QZAnimationView.h"

QZAnimationView::QZAnimationView(const os::ui::Rect& frame, long animationType)
    : os::ui::View(frame), type_(animationType) {}

std::shared_ptr<QZAnimationView> QZAnimationView::create(const os::ui::Rect& frame, long animationType) {
  auto v = std::make_shared<QZAnimationView>(frame, animationType);
  auto image = v->imageView();
  // The picture is attached here and not in the constructor, so a view made without create has no
  // visible content.
  v->addSubview(image);
  // Type 1 shows its picture only while animating; type 0 (and any other) always.
  if (animationType == 1) image->setHidden(true);
  return v;
}

std::shared_ptr<os::ui::ImageView> QZAnimationView::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<os::ui::ImageView>(os::ui::Image::named("loading-1"));
    imageView_->setCenter(bounds().center());
    imageView_->setFrame(os::ui::Rect(0, 15, frame().width(), frame().height()));
    std::vector<os::ui::ImageRef> frames;
    for (int i = 1; i <= 4; ++i)
      if (auto img = os::ui::Image::named("loading-" + std::to_string(i))) frames.push_back(img);
    imageView_->setAnimationImages(std::move(frames));
    imageView_->setAnimationDuration(1);
  }
  return imageView_;
}

void QZAnimationView::startAnimation() {
  auto image = imageView();
  if (image->isAnimatingImages()) return;
  image->setHidden(false);
  image->startAnimating();
}

void QZAnimationView::stopAnimation() {
  auto image = imageView();
  // A picture that is visible but still is left visible, since hiding happens only when motion is
  // actually stopped.
  if (!image->isAnimatingImages()) return;
  image->setHidden(true);
  image->stopAnimating();
}

void QZAnimationView::startChangingAnimation() {
  auto image = imageView();
  if (!image->isAnimatingImages()) image->startAnimating();
}

void QZAnimationView::stopChangingAnimation() {
  auto image = imageView();
  if (image->isAnimatingImages()) image->stopAnimating();
}
