#pragma once
// The four values of a navigation bar's look that a page changes while it is on screen (title text
// attributes, background colour, background image for the default metrics, shadow image): saved when
// the page appears, put back when it leaves, so pages stacked in any order restore each other's look.
#include <memory>
#include <optional>

#include "os/ui/AttributedString.h"
#include "os/ui/Color.h"
#include "os/ui/Image.h"
#include "os/ui/NavigationBar.h"

struct QZNavigationBarLook {
  std::optional<os::ui::TextAttributes> titleTextAttributes;
  std::optional<os::ui::Color> backgroundColor;
  os::ui::ImageRef backgroundImage;
  os::ui::ImageRef shadowImage;

  static QZNavigationBarLook of(os::ui::NavigationBar& bar) {
    return {bar.titleTextAttributes(), bar.backgroundColor(),
            bar.backgroundImageForBarMetrics(os::ui::BarMetrics::defaultMetrics), bar.shadowImage()};
  }
  void applyTo(os::ui::NavigationBar& bar) const {
    bar.setTitleTextAttributes(titleTextAttributes);
    bar.setBackgroundColor(backgroundColor);
    bar.setBackgroundImage(backgroundImage, os::ui::BarMetrics::defaultMetrics);
    bar.setShadowImage(shadowImage);
  }
  // A page's own look: the title attributes, a clear bar colour and one image for background and shadow.
  static QZNavigationBarLook plain(os::ui::TextAttributes title, os::ui::ImageRef image) {
    return {std::move(title), os::ui::Color::clear(), image, image};
  }
};
