/*
 * Gives pages their shared behaviour around the view life cycle. Loading the view makes the back
 * button and, when a subclass asks for it, the keyboard observers; appearing and disappearing
 * report to QZSkein and call the page hooks. Moves between pages go through the navigation
 * controller, and pushes and pops do nothing without one. Button, gesture and notification
 * callbacks hold the page weakly, so none of them keeps it alive, and the destructor can take the
 * keyboard observers out.
 */
#include "ui/QZInternalBaseViewController.h"

#include "QZCUser/Skein/QZSkein.h"
#include "base/QZXLog.h"
#include "base/QZXStringCategory.h"
#include "os/foundation/ClassRegistry.h"
#include "os/foundation/ThreadChecker.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/Keyboard.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"
#include "os/ui/ProgressHUD.h"
#include "ui/QZToastView.h"
#include "ui/QZWebViewController.h"

using namespace os::ui;

QZInternalBaseViewController::QZInternalBaseViewController() = default;

QZInternalBaseViewController::~QZInternalBaseViewController() {
  // Without this the notification center would keep the blocks, and the show block owns the tap
  // recogniser.
  for (auto& token : keyboardObservers_) os::NotificationCenter::defaultCenter().removeObserver(token.get());
}

void QZInternalBaseViewController::viewDidLoad() {
  QZCBaseViewController::viewDidLoad();
  if (needShowNavigationBar_) {
    view()->setBackgroundColor(Color::white());
    // The page owns the button and the button owns this action, so a strong capture would be a
    // cycle that never frees the page. The action calls the virtual back(), so a subclass's
    // override is used.
    std::weak_ptr<QZInternalBaseViewController> weak = shared_from_this_as<QZInternalBaseViewController>();
    backButton_ = makeBackButton("返回-正常", [weak] {
      if (auto self = weak.lock()) self->back();
    });
    navigationItem()->setLeftBarButtonItem(BarButtonItem::withCustomView(backButton_));
    if (auto nav = navigationController()) nav->view()->setBackgroundColor(Color::white());
  }
  setHidesBottomBarWhenPushed(true);
  if (neededClickAnyWhereDismissKeyboard()) setUpTapToDismissKeyboard();
}

std::shared_ptr<Button> QZInternalBaseViewController::makeBackButton(const std::string& imageName,
                                                                    std::function<void()> action) {
  auto button = std::make_shared<Button>(Rect(0, 0, 25, 25), ButtonType::custom);
  button->setBackgroundColor(Color::clear());
  button->setImage(Image::named(imageName), ControlState::normal);
  // The closure owns the action; an empty action gives a button that ignores taps.
  button->addTarget(nullptr, [action = std::move(action)](Control&) {
    if (action) action();
  }, ControlEvent::touchUpInside);
  return button;
}

void QZInternalBaseViewController::viewWillAppear(bool animated) {
  QZCBaseViewController::viewWillAppear(animated);
  QZSkein::pageAppear(this);
  // Asked on each appearance, so a changed answer shows the next time the page appears. There is
  // no button when the navigation bar was not wanted.
  if (backButton_) backButton_->setHidden(isBackButtonHidden());
}

void QZInternalBaseViewController::viewDidAppear(bool animated) {
  QZCBaseViewController::viewDidAppear(animated);
  pageDidAppear();
}

void QZInternalBaseViewController::viewWillDisappear(bool animated) {
  QZCBaseViewController::viewWillDisappear(animated);
  pageWillDisappear();
  QZSkein::pageDisAppear(this);
}

void QZInternalBaseViewController::back() {
  // A dismissed page needs no navigation controller; the pop below does nothing without one.
  if (isUsingDismiss()) {
    dismissViewControllerAnimated(true);
    return;
  }
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void QZInternalBaseViewController::navigateToPage(const std::optional<std::string>& page, const os::Value&) {
  if (!page) return;
  auto nav = navigationController();
  if (qzStringIngorecaseEqual("http", qzSubstringToIndexWithSafe(*page, 4))) {
    auto web = std::make_shared<QZWebViewController>();
    web->setShowToolbar(false);
    web->setLoadURL(*page);
    if (nav) nav->pushViewController(web, true);
    return;
  }
  // Only a class registered as a page may be made by name: a name from server data can never choose
  // any other class.
  auto controller = std::dynamic_pointer_cast<ViewController>(os::ClassRegistry::shared().make(*page, kQZCPageClassRole));
  // Null covers both a name that made nothing and an object that is not a view controller.
  if (!controller) {
    QZLogWarn("navigateToPage: %@ is not a page", *page);
    return;
  }
  if (nav) nav->pushViewController(controller, true);
}

void QZInternalBaseViewController::setUpTapToDismissKeyboard() {
  auto tap = std::make_shared<TapGestureRecognizer>();
  std::weak_ptr<QZInternalBaseViewController> weak = shared_from_this_as<QZInternalBaseViewController>();
  tap->addTarget(this, [weak](GestureRecognizer& g) {
    // The base's hook is empty, so a subclass must override it to end the editing.
    if (auto self = weak.lock()) self->tapAnywhereToDismissKeyboard(g);
  });
  tap->setDelegate(std::dynamic_pointer_cast<GestureRecognizerDelegate>(shared_from_this()));
  // Taps still reach the buttons and cells under the recogniser while the keyboard shows.
  tap->setCancelsTouchesInView(false);
  // The show block's strong copy owns the recogniser while it is out of the view; the hide block
  // only needs to find it, so a weak pointer is enough.
  std::weak_ptr<GestureRecognizer> weakTap = tap;
  auto& center = os::NotificationCenter::defaultCenter();
  // The recogniser lives in these two blocks; the view holds it only while the keyboard shows.
  keyboardObservers_.push_back(center.addObserverForName(kKeyboardWillShowNotification, {},
      [weak, tap](const os::Notification& n) {
        auto self = weak.lock();
        if (!self) return;
        self->view()->addGestureRecognizer(tap);
        // The show notification can come again while the keyboard is already up; the flag lets the
        // hook run once for each showing.
        if (!self->keyboardInView_) {
          self->keyboardWillShowNotificationCaught(n);
          // Set after the hook, so keyboardInView() is still false inside it; in the hide hook it
          // is still true for the same reason.
          self->keyboardInView_ = true;
        }
      }));
  keyboardObservers_.push_back(center.addObserverForName(kKeyboardWillHideNotification, {},
      [weak, weakTap](const os::Notification& n) {
        auto self = weak.lock();
        if (!self) return;
        if (auto t = weakTap.lock()) self->view()->removeGestureRecognizer(t);
        if (self->keyboardInView_) self->keyBoardWillHideNotificationCaught(n);
        self->keyboardInView_ = false;
      }));
}

void QZInternalBaseViewController::startLoadingIndicator() {
  os::ui::ProgressHUD::showHUDAddedTo(view(), false);
}
void QZInternalBaseViewController::hideLoadingIndicator() {
  os::ui::ProgressHUD::hideHUDForView(*view(), false);
}
void QZInternalBaseViewController::showSuccessToastWithMessage(const std::string& message) {
  showToastWithMessage(message, 1, 2);
}
void QZInternalBaseViewController::showFailedToastWithMessage(const std::string& message) {
  showToastWithMessage(message, 2, 2);
}
// This toast also goes after 2 seconds and does not follow the work it announces;
// startLoadingIndicator stays until it is hidden.
void QZInternalBaseViewController::showLoadingToastWithMessage(const std::string& message) {
  showToastWithMessage(message, 3, 2);
}
// Every caller passes 2 s, and a toast of a page always stays 2 s whatever it is asked.
void QZInternalBaseViewController::showToastWithMessage(const std::string& message, int iconType, double) {
  // The icon type is cast without a check, so callers must pass a value that QZToastIconType has.
  QZToastView::presentToastWithin(view(), static_cast<QZToastIconType>(iconType), message, 2);
}
