#pragma once
// QZInternalBaseViewController: the base of the module's screens. It gives each screen the same back
// button, page tracking, toasts and loading indicator, page opening by name, and (for screens that ask
// for it) tap-anywhere-to-dismiss-keyboard.
//
// What a page says and does after its answer came late (isPageOnScreen, whenOnScreen, leavePage) is
// QZPageMoves', the same rules as the shell's pages.
//
// Opening a page by name (navigateToPage): an address starting with "http" (any case) opens in the web
// page; any other name makes a page only of a class registered with the page role
// (QZC_REGISTER_PAGE); a name of anything else opens nothing and is logged.
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/NotificationCenter.h"
#include "os/ui/Button.h"
#include "os/ui/GestureRecognizer.h"
#include "ui/QZCBaseViewController.h"
#include "ui/QZCURLRouteProtocols.h"
#include "ui/QZPageMoves.h"
#include "ui/QZUrlNavigator.h"

class QZInternalBaseViewController : public QZCBaseViewController,
                                     public QZUrlNavigator,
                                     public os::ui::GestureRecognizerDelegate,
                                     public QZCURLRouteHandleDelegate,
                                     public QZPageMoves {
 public:
  QZInternalBaseViewController();
  ~QZInternalBaseViewController() override;

  // Cleared by a subclass before the view loads: no back button and no white background.
  bool needShowNavigationBar() const { return needShowNavigationBar_; }
  void setNeedShowNavigationBar(bool need) { needShowNavigationBar_ = need; }
  std::shared_ptr<os::ui::Button> backButton() const { return backButton_; }
  void setBackButton(std::shared_ptr<os::ui::Button> button) { backButton_ = std::move(button); }
  // A flag only carried here, for subclasses that must return to the root page later.
  bool needPopToRootViewController() const { return needPopToRootViewController_; }
  void setNeedPopToRootViewController(bool need) { needPopToRootViewController_ = need; }
  bool keyboardInView() const { return keyboardInView_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // Dismisses (usingDismiss) or pops the page, animated.
  virtual void back();
  void startLoadingIndicator();
  void hideLoadingIndicator();
  void showSuccessToastWithMessage(const std::string& message) override;
  void showFailedToastWithMessage(const std::string& message) override;
  void showLoadingToastWithMessage(const std::string& message);
  // Icon type 1 success, 2 failure, 3 spinner. Shown for 2 seconds whatever `duration` says.
  void showToastWithMessage(const std::string& message, int iconType, double duration);
  void navigateToPage(const std::optional<std::string>& page, const os::Value& param) override;
  void refreshPage() override {}

  // The module's back button: custom type, 25 x 25 points, clear, the named picture, `action` on
  // touch-up-inside.
  static std::shared_ptr<os::ui::Button> makeBackButton(const std::string& imageName, std::function<void()> action);

  // YES in a subclass that wants taps anywhere to dismiss the keyboard.
  virtual bool neededClickAnyWhereDismissKeyboard() { return false; }
  virtual void keyboardWillShowNotificationCaught(const os::Notification& notification) { (void)notification; }
  virtual void keyBoardWillHideNotificationCaught(const os::Notification& notification) { (void)notification; }
  virtual void tapAnywhereToDismissKeyboard(os::ui::GestureRecognizer& recognizer) { (void)recognizer; }

 private:
  bool needShowNavigationBar_ = true;
  std::shared_ptr<os::ui::Button> backButton_;
  bool needPopToRootViewController_ = false;
  bool keyboardInView_ = false;
  std::vector<std::shared_ptr<os::ObserverToken>> keyboardObservers_;

  void setUpTapToDismissKeyboard();
  os::ui::ViewController& movingPage() override { return *this; }
};
