#pragma once
// NavigationBar: the bar at the top of a navigation stack. It shows the top navigation item (title
// or title view, left and right items, or a back button naming the item below) over its background
// (background image, else bar tint, else a light translucent grey) with a shadow line at its foot.
//
// Bars copy the values set on NavigationBar::appearance() when they are made, so a look set once at
// launch reaches every bar made afterwards; later changes of a bar affect only that bar.
// Threads: main thread only (checked in builds with checks); handlers, actions and delegates given here
// run on the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "os/ui/AttributedString.h"
#include "os/ui/Image.h"
#include "os/ui/NavigationItem.h"
#include "os/ui/View.h"

namespace os::ui {

class ImageView;
class Label;
class Button;

enum class BarMetrics { defaultMetrics, compact };
enum class BarStyle { defaultStyle, black };

class NavigationBar : public View {
 public:
  static constexpr double kHeight = 44;

  // The look every new bar starts with (absent values keep the bar's own defaults).
  struct Appearance {
    std::optional<TextAttributes> titleTextAttributes;
    std::optional<Color> barTintColor;
    std::optional<Color> tintColor;
    std::optional<Color> backgroundColor;
    ImageRef backgroundImage;
    ImageRef shadowImage;
    std::optional<bool> translucent;
  };
  static Appearance& appearance();

  NavigationBar();
  explicit NavigationBar(const Rect& frame);

  // Items, bottom of the stack first.
  const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated = false);
  void pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated = false);
  std::shared_ptr<NavigationItem> popNavigationItemAnimated(bool animated = false);
  std::shared_ptr<NavigationItem> topItem() const { return items_.empty() ? nullptr : items_.back(); }
  std::shared_ptr<NavigationItem> backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2]; }

  // Title font and colour (font, foregroundColor); absent: bold 17-point system font in black.
  std::optional<TextAttributes> titleTextAttributes() const { return titleAttributes_; }
  void setTitleTextAttributes(std::optional<TextAttributes> a);
  std::optional<Color> barTintColor() const { return barTint_; }
  void setBarTintColor(std::optional<Color> c);
  ImageRef backgroundImageForBarMetrics(BarMetrics m = BarMetrics::defaultMetrics) const;
  void setBackgroundImage(ImageRef image, BarMetrics m = BarMetrics::defaultMetrics);
  ImageRef shadowImage() const { return shadowImage_; }
  void setShadowImage(ImageRef image);
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool t);
  BarStyle barStyle() const { return barStyle_; }
  void setBarStyle(BarStyle s) { barStyle_ = s; }

  // The back button shown for the item below the top one (nullptr when none is shown).
  std::shared_ptr<Button> backButton() const;
  // What the back button does (the navigation controller pops).
  void setBackAction(std::function<void()> a) { backAction_ = std::move(a); }
  // The label that shows the top item's title (when it has no title view).
  std::shared_ptr<Label> titleLabel() const;

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override { return {size.width, kHeight}; }
  void didMoveToSuperview() override;

 private:
  std::vector<std::shared_ptr<NavigationItem>> items_;
  std::optional<TextAttributes> titleAttributes_;
  std::optional<Color> barTint_;
  ImageRef background_, compactBackground_, shadowImage_;
  bool translucent_ = true;
  BarStyle barStyle_ = BarStyle::defaultStyle;
  std::function<void()> backAction_;
  std::shared_ptr<ImageView> backgroundView_, shadowView_;
  std::shared_ptr<Label> title_;
  std::shared_ptr<Button> back_;
  std::vector<std::shared_ptr<View>> shown_;
  bool built_ = false;
  void build();
  void applyAppearance();
  void watch(const std::shared_ptr<NavigationItem>& item);
  void refresh();
};

}  // namespace os::ui
