#pragma once
// ImageView: shows an image placed by the content mode (scale to fill by default).
#include <vector>

#include "os/foundation/RunLoop.h"
#include "os/ui/Image.h"
#include "os/ui/View.h"

namespace os::ui {

class ImageView : public View {
 public:
  ~ImageView() override;
  ImageView();
  explicit ImageView(const Rect& frame);
  explicit ImageView(ImageRef image);  // sized to the image

  ImageRef image() const { return image_; }
  void setImage(ImageRef image);
  ImageRef highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(ImageRef image);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h);

  // Frame animation: the animation images shown in turn, each for duration / count (a duration of 0
  // gives 1/30 s a frame), repeating on the clock until stopped. The image is shown again after.
  const std::vector<ImageRef>& animationImages() const { return animationImages_; }
  void setAnimationImages(std::vector<ImageRef> images);
  double animationDuration() const { return animationDuration_; }
  void setAnimationDuration(double d) { animationDuration_ = d; }
  void startAnimating();
  void stopAnimating();
  bool isAnimatingImages() const { return frameTimer_ != nullptr; }
  // The animation image on show while animating (absent otherwise).
  ImageRef currentAnimationImage() const;

  Size intrinsicContentSize() const override;
  Size sizeThatFits(Size size) const override;
  void draw(Canvas& canvas, const Rect& rect) override;
  Rect drawnExtent() const override;

  // Where an image of `imageSize` goes in `bounds` for a content mode.
  static Rect rectForContentMode(ContentMode mode, Size imageSize, const Rect& bounds);

 private:
  ImageRef image_, highlightedImage_;
  bool highlighted_ = false;
  std::vector<ImageRef> animationImages_;
  double animationDuration_ = 0;
  size_t frame_ = 0;
  std::shared_ptr<os::Timer> frameTimer_;
};

}  // namespace os::ui
