#pragma once
// A small pop-up menu that points with an arrow at a rectangle of a view and lists items with an
// icon and a title; tapping an item closes the menu and sends the item's action to its target;
// tapping outside closes it; rotating the device closes it. At most one menu is on screen through
// the shared facade. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Object.h"
#include "os/ui/Button.h"
#include "os/ui/Font.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/Path.h"
#include "ui/QZNibLoadView.h"

class QZXMenuItem : public os::Object {
 public:
  // The action runs with the target and the item.
  using Action = std::function<void(os::Object& target, QZXMenuItem& item)>;

  QZXMenuItem(std::string title, os::ui::ImageRef image, std::weak_ptr<os::Object> target, Action action);
  static std::shared_ptr<QZXMenuItem> menuItem(std::string title, os::ui::ImageRef image,
                                               std::weak_ptr<os::Object> target, Action action);

  os::ui::ImageRef image;
  std::string title;
  std::weak_ptr<os::Object> target;
  Action action;
  std::optional<os::ui::Color> foreColor;  // stored, not read by the menu
  long alignment = 0;                      // stored, not read by the menu

  // The target is still there and an action is set.
  bool enabled() const;
  // Performs the action on the target (on the main thread, waiting for it) when it still exists.
  void performAction();
  // "<QZXMenuItem #0x... title>"
  std::string description() const override;
};

// 0 none, 1 up, 2 down, 3 left, 4 right: the arrow points from the menu towards the rectangle.
enum QZXMenuViewArrowDirection : long {
  QZXMenuViewArrowDirectionNone = 0,
  QZXMenuViewArrowDirectionUp = 1,
  QZXMenuViewArrowDirectionDown = 2,
  QZXMenuViewArrowDirectionLeft = 3,
  QZXMenuViewArrowDirectionRight = 4,
};

// One row: icon, title and a button over the whole row (content from the nib "QZXMenuItemView").
class QZXMenuItemView : public QZNibLoadView {
 public:
  QZXMenuItemView();
  std::weak_ptr<os::ui::ImageView> iconView;
  std::weak_ptr<os::ui::Label> titleLabel;
  std::weak_ptr<os::ui::Button> backGroundButton;
};

// The full-size, clear tap catcher behind a menu: a tap on it closes every menu view inside it.
class QZXMenuOverlay : public os::ui::View {
 public:
  explicit QZXMenuOverlay(const os::ui::Rect& frame);
  static std::shared_ptr<QZXMenuOverlay> create(const os::ui::Rect& frame);
  void singleTap();
};

class QZXMenuView : public os::ui::View {
 public:
  static constexpr double kArrowSize = 12;
  static constexpr double kMargin = 5;

  QZXMenuView();
  static std::shared_ptr<QZXMenuView> create();

  QZXMenuViewArrowDirection arrowDirection = QZXMenuViewArrowDirectionNone;
  double arrowPosition = 0;
  os::ui::ViewRef contentView;
  std::vector<std::shared_ptr<QZXMenuItem>> menuItems;

  void showMenuInView(const os::ui::ViewRef& view, const os::ui::Rect& fromRect,
                      std::vector<std::shared_ptr<QZXMenuItem>> items);
  void dismissMenu() { dismissMenu(false); }
  void dismissMenu(bool animated);
  // The row button at index `tag` was tapped.
  void performAction(os::ui::Button& sender);
  os::ui::ViewRef mkContentView();
  void setupFrameInView(const os::ui::View& view, const os::ui::Rect& fromRect);
  os::ui::Point arrowPoint() const;
  void draw(os::ui::Canvas& canvas, const os::ui::Rect& rect) override;
  void layoutSubviews() override;

 private:
  // The arrow triangle and the body rectangle within the bounds.
  struct Shape {
    os::ui::Path arrow;
    os::ui::Rect body;
    bool arrowAtGradientEnd = false;  // down and right: the arrow meets the body where a gradient ends
  };
  Shape shape() const;
};

class QZXMenu : public os::Object {
 public:
  static QZXMenu& sharedMenu();

  std::shared_ptr<QZXMenuView> menuView;
  bool observing = false;

  void showMenuInView(const os::ui::ViewRef& view, const os::ui::Rect& rect,
                      std::vector<std::shared_ptr<QZXMenuItem>> items);
  void dismissMenu();
  // The class forms go to the shared menu.
  static void showMenuInViewShared(const os::ui::ViewRef& view, const os::ui::Rect& rect,
                                   std::vector<std::shared_ptr<QZXMenuItem>> items);
  static void dismissMenuShared();

  static std::optional<os::ui::Color> tintColor();
  static void setTintColor(std::optional<os::ui::Color> c);
  // Absent: the bold 16-point system font is used.
  static std::optional<os::ui::Font> titleFont();
  static void setTitleFont(std::optional<os::ui::Font> f);
  static void enabelGradient(bool enabled);
  static bool gradientEnabled();
  ~QZXMenu() override;
};
