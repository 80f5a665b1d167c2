#pragma once
// Toolbar: a 44-point bar of bar button items laid out left to right — 16 points from each edge,
// 8 points between neighbouring items, fixed spaces adding their width, flexible spaces sharing
// what is left — so [cancel, flexible, title, flexible, done] puts the title in the middle.
#include <memory>
#include <optional>
#include <vector>

#include "os/ui/BarButtonItem.h"
#include "os/ui/View.h"

namespace os::ui {

class ImageView;

class Toolbar : public View {
 public:
  static constexpr double kHeight = 44;

  Toolbar();
  explicit Toolbar(const Rect& frame);

  const std::vector<BarButtonItemRef>& items() const { return items_; }
  void setItems(std::vector<BarButtonItemRef> items, bool animated = false);

  std::optional<Color> barTintColor() const { return barTint_; }
  void setBarTintColor(std::optional<Color> c);
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool t) { translucent_ = t; }
  int barStyle() const { return barStyle_; }  // 0 default, 1 black
  void setBarStyle(int s) { barStyle_ = s; }

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override { return {size.width, kHeight}; }
  void didMoveToSuperview() override { setNeedsLayout(); }
  void tintColorDidChange() override { setNeedsLayout(); }

 private:
  std::vector<BarButtonItemRef> items_;
  std::vector<std::shared_ptr<View>> shown_;
  std::optional<Color> barTint_;
  std::shared_ptr<View> hairline_;
  bool translucent_ = true;
  int barStyle_ = 0;
};

}  // namespace os::ui
