#pragma once
// ImageView: shows an image placed by the content mode (scale to fill by default).
#include "os/ui/Image.h"
#include "os/ui/View.h"

namespace os::ui {

class ImageView : public View {
 public:
  ImageView();
  explicit ImageView(const Rect& frame);
  explicit ImageView(ImageRef image);  // sized to the image

  ImageRef image() const { return image_; }
  void setImage(ImageRef image);
  ImageRef highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(ImageRef image);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h);

  Size intrinsicContentSize() const override;
  Size sizeThatFits(Size size) const override;
  void draw(Canvas& canvas, const Rect& rect) override;

  // Where an image of `imageSize` goes in `bounds` for a content mode.
  static Rect rectForContentMode(ContentMode mode, Size imageSize, const Rect& bounds);

 private:
  ImageRef image_, highlightedImage_;
  bool highlighted_ = false;
};

}  // namespace os::ui
