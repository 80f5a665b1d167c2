/*
 * Base page whose appearance calls set up and undo shared state: the status bar, the navigation
 * bar's look and the push mark. viewWillAppear applies the page's wishes and remembers the stack
 * it restyled; viewWillDisappear and removal from the parent put the global look back through that
 * remembered stack. The did-calls clear the mark that DWKNavigationController sets. The functions
 * at the end keep a per-controller flag in a list, which a push reads.
 */
#include "shell/UI/Base/DWKViewController.h"

#include <algorithm>
#include <vector>

#include "QZCUser/Skein/QZSkein.h"
#include "os/ui/Application.h"
#include "os/ui/Button.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/NavigationItem.h"
#include "shell/UI/Base/DWKNavigationController.h"

using namespace os::ui;

DWKViewController::DWKViewController() = default;

void DWKViewController::loadView() {
  ViewController::loadView();
  view()->setBackgroundColor(Color::rgb(0xF2F2F2));
}

void DWKViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  QZSkein::pageAppear(this);
  auto& app = Application::sharedApplication();
  app.setStatusBarHidden(hideStatusBar_);
  app.setStatusBarStyle(statusBarStyle_);
  if (navigationBackgroundImage_) {
    auto nav = navigationController();
    // Remembered because the restore may come when the page has already left the stack and
    // navigationController() no longer gives it.
    innerNavController_ = nav;
    if (nav) {
      auto bar = nav->navigationBar();
      bar->setBackgroundImage(navigationBackgroundImage_, BarMetrics::defaultMetrics);
      bar->setShadowImage(Image::withColor(Color::clear()));  // no line under the page's own look
      bar->setTintColor(Color::white());
      bar->setTitleTextAttributes(TextAttributes(Font::boldSystemFont(17), Color::white()));
    }
  }
  initLeftNavigationBarItem();
}

void DWKViewController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  pageWillDisappear();
  QZSkein::pageDisAppear(this);
  if (navigationBackgroundImage_) restoreNavigationBarStyle();
  restoreStatusBarStyle();
}

void DWKViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  // Cleared before pageDidAppear, so a push made inside that call is not dropped by
  // DWKNavigationController as a second tap.
  animating_ = false;
  pageDidAppear();
}

void DWKViewController::viewDidDisappear(bool animated) {
  ViewController::viewDidDisappear(animated);
  // Clears the mark of a page covered by a push, which disappears and gets no viewDidAppear from
  // that push.
  animating_ = false;
}

void DWKViewController::willMoveToParentViewController(ViewController* parent) {
  ViewController::willMoveToParentViewController(parent);
  // May repeat the restore done in viewWillDisappear; it writes fixed values, so a second run
  // changes nothing more.
  if (!parent && navigationBackgroundImage_) restoreNavigationBarStyle();
}

void DWKViewController::initLeftNavigationBarItem() {
  auto weak = std::weak_ptr<DWKViewController>(shared_from_this_as<DWKViewController>());
  // On the page's own bar look the items are white, as its tint and title are; the blue arrow would be
  // lost on a coloured bar.
  bool ownLook = navigationBackgroundImage_ != nullptr;
  navigationItem()->setLeftBarButtonItem(DWKNavigationController::customBarButtonItemWithImage(
      Image::named(ownLook ? "arrow_back_white" : "common_icon_back_normal"),
      ownLook ? nullptr : Image::named("common_icon_back_highlight"), this,
      [weak](Control* sender) {
        if (auto self = weak.lock()) self->leftButtonClicked(sender);
      }));
}

void DWKViewController::leftButtonClicked(Control*) {
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void DWKViewController::restoreNavigationBarStyle() {
  auto nav = innerNavController_.lock();
  if (!nav) return;
  auto bar = nav->navigationBar();
  bar->setBackgroundImage(DWKNavigationController::dwk_backgroundImage(), BarMetrics::defaultMetrics);
  bar->setShadowImage(DWKNavigationController::dwk_shadowImage());
  bar->setTintColor(DWKNavigationController::dwk_tintColor());
  bar->setTitleTextAttributes(DWKNavigationController::dwk_titleTextAttributes());
}

void DWKViewController::restoreStatusBarStyle() {
  auto& app = Application::sharedApplication();
  app.setStatusBarHidden(false);
  app.setStatusBarStyle(StatusBarStyle::defaultStyle);
}

bool DWKViewController::isModal() const {
  auto presenting = presentingViewController();
  // The presenter is asked back whom it presents, since a page can also report the presenter of a
  // container around it.
  if (presenting && presenting->presentedViewController().get() == this) return true;
  auto nav = navigationController();
  // A page outside any navigation controller compares two absent controllers: modal.
  if (!nav) return true;
  // Holds for any page of a presented stack, not just its root.
  auto navPresenting = nav->presentingViewController();
  return navPresenting && navPresenting->presentedViewController() == nav;
}

// ---------------------------------------------------------------------------- automatic back item flag

namespace {
// The flag is attached to the controller object, as the platform's associated values are.
std::vector<std::pair<const os::ui::ViewController*, std::weak_ptr<const os::Object>>>& disabledBackButtons() {
  static std::vector<std::pair<const os::ui::ViewController*, std::weak_ptr<const os::Object>>> list;
  return list;
}
}  // namespace

bool dwk_disableAutoBackButton(const os::ui::ViewController& controller) {
  // The address alone is not enough: a new controller may get the address of one that is gone, and
  // the expired weak pointer rules the old entry out.
  for (auto& [c, weak] : disabledBackButtons())
    if (c == &controller && !weak.expired()) return true;
  return false;
}

void dwk_setDisableAutoBackButton(os::ui::ViewController& controller, bool disable) {
  auto& list = disabledBackButtons();
  // Drops dead entries and this controller's own, so a controller has at most one entry. It must
  // be owned by a shared_ptr: otherwise weak_from_this is empty and the flag reads as not set.
  std::erase_if(list, [&](auto& e) { return e.second.expired() || e.first == &controller; });
  if (disable) list.emplace_back(&controller, controller.weak_from_this());
}
