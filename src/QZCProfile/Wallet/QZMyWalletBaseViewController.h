#pragma once
// A screen base that dresses the navigation bar in the wallet's colours while a page of it shows: a
// transparent bar over a blue backdrop (0x0080FF), white items and title, a light status bar and its
// own back button; the bar and the status bar are put back as they were when the page goes.
// Main thread only.
#include <memory>
#include <optional>

#include "os/ui/AttributedString.h"
#include "os/ui/Color.h"
#include "os/ui/View.h"
#include "os/ui/ViewController.h"
#include "ui/QZInternalBaseViewController.h"

class QZMyWalletBaseViewController : public QZInternalBaseViewController {
 public:
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // The process-wide backdrop (made once, with the first asking page's bar height), tint and title.
  std::shared_ptr<os::ui::View> navBarBackgroundView();
  static os::ui::Color qz_tintColor();
  static os::ui::TextAttributes qz_titleTextAttributes();

  void setWalletNavBarStyle();
  void setNavigationBarStyleToDefault();
  void setupBarButtonItem();
  void popViewController();

  os::ui::StatusBarStyle storedBarStyle() const { return storedBarStyle_; }

 private:
  os::ui::StatusBarStyle storedBarStyle_ = os::ui::StatusBarStyle::defaultStyle;
  std::optional<os::ui::Color> defalutTintColor_;
  std::optional<os::ui::TextAttributes> defaultTitleTextAttributes_;
};
