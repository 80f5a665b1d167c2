/*
 * Draws a still image, a highlighted one or the current frame of an animation, placed in the
 * view's bounds by the content mode. Setters store state and ask for a redraw; draw() then picks
 * the picture and rectForContentMode() places it. A running animation is a repeating main run loop
 * timer that advances frame_, and the timer's presence is what marks the view as animating.
 * drawnExtent() repeats draw()'s choice of picture, so the two must change together.
 */
#include "os/ui/ImageView.h"

#include <algorithm>

#include "os/ui/Canvas.h"
#include "os/foundation/ThreadChecker.h"

namespace os::ui {

ImageView::ImageView() : ImageView(Rect()) {}

ImageView::ImageView(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

ImageView::ImageView(ImageRef image) : ImageView(Rect(Point{}, image ? image->size() : Size{})) {
  image_ = std::move(image);
}

void ImageView::setImage(ImageRef image) {
  OS_DCHECK_MAIN_THREAD();
  if (image == image_) return;
  Size before = image_ ? image_->size() : Size{};
  image_ = std::move(image);
  // Swapping in an image of the same size needs a redraw but no new layout.
  if (!(before == (image_ ? image_->size() : Size{}))) invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

ImageView::~ImageView() {
  if (frameTimer_) frameTimer_->invalidate();
}

void ImageView::setAnimationImages(std::vector<ImageRef> images) {
  OS_DCHECK_MAIN_THREAD();
  // Read before stopAnimating(), which clears the timer this answer comes from. The restart works
  // out the frame time from the new count; an empty list leaves the view stopped.
  bool was = isAnimatingImages();
  stopAnimating();
  animationImages_ = std::move(images);
  if (was) startAnimating();
}

void ImageView::startAnimating() {
  // shared_from_this() throws when no shared_ptr owns the view, so such a view does not animate.
  if (frameTimer_ || animationImages_.empty() || weak_from_this().expired()) return;
  frame_ = 0;
  // Four images over 2 s are shown for 0.5 s each. The interval is fixed here, so a later change
  // of duration counts from the next start.
  double each = animationDuration_ > 0 ? animationDuration_ / animationImages_.size() : 1.0 / 30;
  std::weak_ptr<ImageView> weak = std::static_pointer_cast<ImageView>(shared_from_this());
  frameTimer_ = os::RunLoop::main().scheduleTimer(each, true, [weak](os::Timer&) {
    auto self = weak.lock();
    if (!self || self->animationImages_.empty()) return;
    self->frame_ = (self->frame_ + 1) % self->animationImages_.size();
    self->setNeedsDisplay();
  });
  setNeedsDisplay();
}

void ImageView::stopAnimating() {
  if (!frameTimer_) return;
  frameTimer_->invalidate();
  frameTimer_.reset();
  setNeedsDisplay();
}

ImageRef ImageView::currentAnimationImage() const {
  if (!frameTimer_ || animationImages_.empty()) return nullptr;
  return animationImages_[frame_ % animationImages_.size()];
}

void ImageView::setHighlightedImage(ImageRef image) {
  OS_DCHECK_MAIN_THREAD();
  highlightedImage_ = std::move(image);
  setNeedsDisplay();
}

void ImageView::setHighlighted(bool h) {
  OS_DCHECK_MAIN_THREAD();
  highlighted_ = h;
  setNeedsDisplay();
}

Size ImageView::intrinsicContentSize() const {
  if (!image_) return {kNoIntrinsicMetric, kNoIntrinsicMetric};
  return image_->size();
}

Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{}; }

Rect ImageView::rectForContentMode(ContentMode mode, Size s, const Rect& b) {
  switch (mode) {
    case ContentMode::scaleToFill:
    case ContentMode::redraw: return b;
    case ContentMode::scaleAspectFit:
    case ContentMode::scaleAspectFill: {
      // An empty image has no ratio to keep, and dividing by its size would fail.
      if (s.width <= 0 || s.height <= 0) return b;
      double kx = b.width() / s.width, ky = b.height() / s.height;
      // A 100x50 image in 200x200 has factors 2 and 4: fit takes 2, giving 200x100 at y 50; fill
      // takes 4, giving 400x200 at x -100.
      double k = mode == ContentMode::scaleAspectFit ? std::min(kx, ky) : std::max(kx, ky);
      double w = s.width * k, h = s.height * k;
      return Rect(b.minX() + (b.width() - w) / 2, b.minY() + (b.height() - h) / 2, w, h);
    }
    default: break;
  }
  // The unscaled modes start centred, and the switch then moves just the axes its mode names.
  double x = b.minX() + (b.width() - s.width) / 2, y = b.minY() + (b.height() - s.height) / 2;
  switch (mode) {
    case ContentMode::top: y = b.minY(); break;
    case ContentMode::bottom: y = b.maxY() - s.height; break;
    case ContentMode::left: x = b.minX(); break;
    case ContentMode::right: x = b.maxX() - s.width; break;
    case ContentMode::topLeft: x = b.minX(); y = b.minY(); break;
    case ContentMode::topRight: x = b.maxX() - s.width; y = b.minY(); break;
    case ContentMode::bottomLeft: x = b.minX(); y = b.maxY() - s.height; break;
    case ContentMode::bottomRight: x = b.maxX() - s.width; y = b.maxY() - s.height; break;
    default: break;
  }
  return Rect(x, y, s.width, s.height);
}

void ImageView::draw(Canvas& canvas, const Rect&) {
  ImageRef img = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
  if (auto frame = currentAnimationImage()) img = frame;
  if (!img) return;
  // A stretchable image fills the view whatever the mode.
  Rect r = img->isResizable() ? bounds() : rectForContentMode(contentMode(), img->size(), bounds());
  canvas.drawImage(*img, r);
}

Rect ImageView::drawnExtent() const {
  ImageRef img = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
  if (auto frame = currentAnimationImage()) img = frame;
  if (!img || img->isResizable()) return bounds();
  // Aspect fill and the unscaled modes can reach outside the bounds.
  return bounds().unionWith(rectForContentMode(contentMode(), img->size(), bounds()));
}

}  // namespace os::ui
