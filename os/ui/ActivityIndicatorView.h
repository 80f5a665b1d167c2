#pragma once
// ActivityIndicatorView: the spinning wheel of twelve spokes that says "working". Styles: white
// large (37 points), white and gray (20 points). It turns while animating; stopped, it hides when
// hidesWhenStopped is on (the default).
// Main thread only; the turning is a repeating layer animation on the run loop's clock.
#include "os/ui/View.h"

namespace os::ui {

enum class ActivityIndicatorViewStyle { whiteLarge, white, gray };

class ActivityIndicatorView : public View {
 public:
  explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::white);

  ActivityIndicatorViewStyle style() const { return style_; }
  void setStyle(ActivityIndicatorViewStyle s);
  // The spokes' colour: white for the white styles, gray for gray, unless set.
  Color color() const;
  void setColor(std::optional<Color> c);
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool h);

  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }

  static Size sizeForStyle(ActivityIndicatorViewStyle s);
  Size intrinsicContentSize() const override { return sizeForStyle(style_); }
  Size sizeThatFits(Size) const override { return sizeForStyle(style_); }
  void draw(Canvas& canvas, const Rect& rect) override;

 private:
  ActivityIndicatorViewStyle style_;
  std::optional<Color> color_;
  bool hidesWhenStopped_ = true;
  bool animating_ = false;
};

}  // namespace os::ui
