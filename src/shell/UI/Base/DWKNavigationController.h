#pragma once
// DWKNavigationController: every navigation stack of the host shell, the one holding the courier
// module's first screen included. It owns the shell's global bar look, gives each pushed page an
// automatic back item, drops a second push while the previous one is still animating, switches the
// swipe-back gesture on above the root and off at the root, and posts
// kDWKNavigationPoptoRootViewNotificationKey whenever a stack is back at its root. Its class
// operations make the bar button items of the shell's screens.
//
// Main thread only; the once-made class values may be read from any thread after their first use.
#include <memory>
#include <optional>
#include <string>

#include "os/ui/AttributedString.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/Color.h"
#include "os/ui/Control.h"
#include "os/ui/Font.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/Image.h"
#include "os/ui/NavigationController.h"

// Posted (no object, no user info) whenever a shell stack has shown its root page.
inline constexpr const char* kDWKNavigationPoptoRootViewNotificationKey = "DWKNavigationPoptoRootViewNotificationKey";

class DWKNavigationController : public os::ui::NavigationController,
                                public os::ui::NavigationControllerDelegate,
                                public os::ui::GestureRecognizerDelegate {
 public:
  // A button action that names who pressed it (nullptr for a press made in code).
  using ButtonAction = std::function<void(os::ui::Control* sender)>;

  DWKNavigationController();
  explicit DWKNavigationController(os::ui::ViewControllerRef rootViewController);
  ~DWKNavigationController() override;

  void viewDidLoad() override;
  // Drops the push while the page on top is still animating above the root; see the file comment.
  void pushViewController(const os::ui::ViewControllerRef& controller, bool animated) override;
  // The action of the automatic back item: one page back, animated.
  void defaultNavigationPopBack(os::ui::Control* sender);
  // The bar's title colour (else its tint) and title font; absent when not set.
  std::optional<os::ui::Color> dwk_titleColor();
  std::optional<os::ui::Font> dwk_titleFont();

  void navigationControllerDidShowViewController(os::ui::NavigationController& nav,
                                                 os::ui::ViewController& controller, bool animated) override;
  bool gestureRecognizerShouldBegin(os::ui::GestureRecognizer& recognizer) override;

  // ---- The global bar look (made once, then shared) ----
  // Sets the four global values on the bar appearance, so every bar made afterwards looks the same.
  static void dwk_changeGlobalNavigationBarStyle();
  static os::ui::ImageRef dwk_backgroundImage();  // 1 x 1 white
  static os::ui::ImageRef dwk_shadowImage();      // nullptr: the bar's own shadow line
  static os::ui::Color dwk_tintColor();           // 0x38ADFF
  static os::ui::TextAttributes dwk_titleTextAttributes();  // black, bold system font 20
  static double dwk_navigationHeight();           // 64
  static os::ui::Font barTitleFont();             // regular system font 20
  static os::ui::Font indicatorFont();            // the icon font at 25, else barTitleFont
  // The bundle's icon font "iconfont.ttf" at `size`; absent when it cannot be registered (tried once).
  static std::optional<os::ui::Font> iconfontWithSize(double size);

  // ---- Bar button items ----
  static os::ui::BarButtonItemRef backBarButtonItemWithTitle(const std::optional<std::string>& title,
                                                             const void* target, ButtonAction action);
  static os::ui::BarButtonItemRef backBarButtonItemWithTitle(const std::optional<std::string>& title,
                                                             const std::optional<os::ui::Color>& tintColor,
                                                             const void* target, ButtonAction action);
  // The title colour is not used.
  static os::ui::BarButtonItemRef backBarButtonItemWithTitle(const std::optional<std::string>& title,
                                                             const std::optional<os::ui::Color>& tintColor,
                                                             const std::optional<os::ui::Color>& titleColor,
                                                             const void* target, ButtonAction action);
  // Re-styles the button inside an item made by the back-item factory; other items are left alone.
  static void configBackBarButtonItem(const os::ui::BarButtonItemRef& item, const std::optional<std::string>& title,
                                      const std::optional<os::ui::Color>& tintColor);
  static os::ui::BarButtonItemRef barButtonItemWithImage(os::ui::ImageRef image, const void* target,
                                                         os::ui::BarButtonItem::Action action);
  static os::ui::BarButtonItemRef barButtonItemWithTitle(const std::optional<std::string>& title, const void* target,
                                                         os::ui::BarButtonItem::Action action);
  static os::ui::BarButtonItemRef customBarButtonItemWithImage(os::ui::ImageRef image, const void* target,
                                                               ButtonAction action);
  static os::ui::BarButtonItemRef customBarButtonItemWithImage(os::ui::ImageRef image, os::ui::ImageRef highImage,
                                                               const void* target, ButtonAction action);
  static os::ui::BarButtonItemRef customBarButtonItemWithIconFont(const std::optional<std::string>& iconText,
                                                                  const void* target, ButtonAction action);

 private:
  void applyGlobalLook();
  void setSwipeBackEnabled(bool enabled);
};
