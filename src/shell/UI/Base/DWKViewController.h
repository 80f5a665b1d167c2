#pragma once
// DWKViewController: the base of the host shell's screens (welcome, sign-in, verification). It tracks
// page appearance, applies its status-bar wishes, gives every page the same image back button and can
// show its own navigation-bar look while it is on screen, putting the global look back when it goes.
// What a page says and does after its answer came late (isPageOnScreen, whenOnScreen, leavePage) follows
// the same rules as the module's pages (QZPageMoves): a late move moves only the page itself.
//
// Main thread only.
#include <memory>

#include "os/ui/Control.h"
#include "os/ui/Image.h"
#include "os/ui/NavigationController.h"
#include "os/ui/ViewController.h"
#include "ui/QZPageMoves.h"

class DWKViewController : public os::ui::ViewController, public QZPageMoves {
 public:
  DWKViewController();

  // When set, the page shows this bar background with white items and title while it is on screen.
  os::ui::ImageRef navigationBackgroundImage() const { return navigationBackgroundImage_; }
  void setNavigationBackgroundImage(os::ui::ImageRef image) { navigationBackgroundImage_ = std::move(image); }
  // Applied to the application's status bar when the page comes on screen.
  os::ui::StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
  void setStatusBarStyle(os::ui::StatusBarStyle style) { statusBarStyle_ = style; }
  bool hideStatusBar() const { return hideStatusBar_; }
  void setHideStatusBar(bool hide) { hideStatusBar_ = hide; }
  // YES while a push into or out of the page is in flight (set by DWKNavigationController, cleared
  // when the page has appeared or disappeared).
  bool isAnimating() const { return animating_; }
  void setAnimating(bool animating) { animating_ = animating; }
  // The swipe-back gesture is off while this page is the visible page of its stack.
  bool disableSwipBack() const { return disableSwipBack_; }
  void setDisableSwipBack(bool disable) { disableSwipBack_ = disable; }
  // The navigation controller whose bar the page restyled.
  std::shared_ptr<os::ui::NavigationController> innerNavController() const { return innerNavController_.lock(); }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void willMoveToParentViewController(os::ui::ViewController* parent) override;

  // Sets the image back button; subclasses override it to change or drop the button.
  virtual void initLeftNavigationBarItem();
  // Pops the page by one, animated; subclasses override it.
  virtual void leftButtonClicked(os::ui::Control* sender);
  // Puts the global bar look back on the bar this page restyled.
  void restoreNavigationBarStyle();
  // The status bar shown again, in the default style.
  void restoreStatusBarStyle();
  // Whether the page (or its navigation controller) is shown modally.
  bool isModal() const;

 private:
  os::ui::ImageRef navigationBackgroundImage_;
  os::ui::StatusBarStyle statusBarStyle_ = os::ui::StatusBarStyle::defaultStyle;
  bool hideStatusBar_ = false;
  bool animating_ = false;
  bool disableSwipBack_ = false;
  std::weak_ptr<os::ui::NavigationController> innerNavController_;
  os::ui::ViewController& movingPage() override { return *this; }
};

// A page pushed on a DWKNavigationController with this flag set gets no automatic back item. NO when
// never set. Main thread only.
bool dwk_disableAutoBackButton(const os::ui::ViewController& controller);
void dwk_setDisableAutoBackButton(os::ui::ViewController& controller, bool disable);
