#pragma once
// Switch: an on/off control (51 x 31 points). A tap toggles it and sends valueChanged; setOn from
// code sends nothing.
#include "os/ui/Control.h"

namespace os::ui {

class Switch : public Control {
 public:
  Switch();
  explicit Switch(const Rect& frame);  // the size is always 51 x 31

  bool isOn() const { return on_; }
  void setOn(bool on, bool animated = false);
  std::optional<Color> onTintColor() const { return onTint_; }
  void setOnTintColor(std::optional<Color> c);
  std::optional<Color> thumbTintColor() const { return thumbTint_; }
  void setThumbTintColor(std::optional<Color> c);

  Size intrinsicContentSize() const override { return {51, 31}; }
  Size sizeThatFits(Size) const override { return {51, 31}; }
  void touchesEnded(const TouchSet& touches) override;
  bool gestureRecognizerShouldBegin(GestureRecognizer& g) override;
  void draw(Canvas& canvas, const Rect& rect) override;
  Rect drawnExtent() const override;
  std::string displayText() const override { return on_ ? "1" : "0"; }

 private:
  bool on_ = false;
  std::optional<Color> onTint_, thumbTint_;
};

}  // namespace os::ui
