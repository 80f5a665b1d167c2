/*
 * Swaps the navigation bar's look as the page comes and goes. viewWillAppear saves the status bar
 * style, tint and title attributes in members before it overwrites them, and viewWillDisappear
 * writes those members back, so the two calls must come in pairs. The coloured backdrop is a
 * single static view which moves between pages as a subview of the bar.
 */
#include "QZCProfile/Wallet/QZMyWalletBaseViewController.h"

#include "os/ui/Application.h"
#include "os/ui/Font.h"
#include "os/ui/Image.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Screen.h"
#include "ui/QZXBarButtonCategory.h"

using namespace os::ui;

void QZMyWalletBaseViewController::viewDidLoad() {
  QZInternalBaseViewController::viewDidLoad();
  setupBarButtonItem();
}

void QZMyWalletBaseViewController::viewWillAppear(bool animated) {
  QZInternalBaseViewController::viewWillAppear(animated);
  setWalletNavBarStyle();
}

void QZMyWalletBaseViewController::viewWillDisappear(bool animated) {
  QZInternalBaseViewController::viewWillDisappear(animated);
  setNavigationBarStyleToDefault();
}

std::shared_ptr<View> QZMyWalletBaseViewController::navBarBackgroundView() {
  static std::shared_ptr<View> backdrop;
  if (!backdrop) {
    auto nav = navigationController();
    // With a bar 44 points high the backdrop runs from y = -20 and is 64 high, so it also covers
    // the 20 points above the bar.
    double barHeight = nav ? nav->navigationBar()->frame().size.height : 44;
    backdrop = std::make_shared<View>(Rect(0, -20, Screen::main().bounds.size.width, barHeight + 20));
    backdrop->setBackgroundColor(Color::rgb(0x0080FF));
  }
  return backdrop;
}

Color QZMyWalletBaseViewController::qz_tintColor() { return Color::rgb(0xFFFFFF, 1.0); }

TextAttributes QZMyWalletBaseViewController::qz_titleTextAttributes() {
  return TextAttributes(Font::systemFont(19), Color::rgb(0xFFFFFF, 1.0));
}

void QZMyWalletBaseViewController::setWalletNavBarStyle() {
  auto nav = navigationController();
  if (!nav) return;
  auto bar = nav->navigationBar();
  // The three saves must stay ahead of the setters below, or the wallet's own white would be
  // stored as the style to return to.
  storedBarStyle_ = Application::sharedApplication().statusBarStyle();
  defalutTintColor_ = bar->tintColor();
  defaultTitleTextAttributes_ = bar->titleTextAttributes();
  Application::sharedApplication().setStatusBarStyle(StatusBarStyle::lightContent, false);
  auto empty = Image::withColor(Color::clear());
  bar->setBackgroundImage(empty, BarMetrics::defaultMetrics);
  bar->setShadowImage(empty);
  bar->setTintColor(qz_tintColor());
  bar->setTitleTextAttributes(qz_titleTextAttributes());
  // Index 0 puts the backdrop behind the bar's other subviews, so the title and items stay visible
  // on it.
  bar->insertSubview(navBarBackgroundView(), 0);
}

void QZMyWalletBaseViewController::setNavigationBarStyleToDefault() {
  Application::sharedApplication().setStatusBarStyle(storedBarStyle_, false);
  if (auto nav = navigationController()) {
    auto bar = nav->navigationBar();
    bar->setBackgroundImage(nullptr, BarMetrics::defaultMetrics);
    bar->setShadowImage(nullptr);
    bar->setTintColor(defalutTintColor_);
    bar->setTitleTextAttributes(defaultTitleTextAttributes_);
  }
  // Kept outside the controller check, so the shared view also leaves the bar when this page no
  // longer has a navigation controller.
  navBarBackgroundView()->removeFromSuperview();
}

void QZMyWalletBaseViewController::setupBarButtonItem() {
  navigationItem()->setLeftBarButtonItem(customBarButtonItemWithImage(
      Image::named("my_wallet_navigation_back_icon_normal"), Image::named("my_wallet_navigation_back_icon_highlight"), this,
      [this](Control&) { popViewController(); }));
}

void QZMyWalletBaseViewController::popViewController() {
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}
