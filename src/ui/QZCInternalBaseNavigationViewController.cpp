/*
 * Changes the navigation bar while a screen is on view: viewWillAppear copies the bar's present
 * look into saved_ and puts on its own, and viewWillDisappear writes saved_ back. Without a
 * navigation controller the bar steps are skipped, but the status bar style is still set.
 */
#include "ui/QZCInternalBaseNavigationViewController.h"

#include "os/ui/Application.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Screen.h"

using namespace os::ui;

ImageRef QZCInternalBaseNavigationViewController::qzx_shadowImage() {
  static const ImageRef image = Image::withColor(Color::rgb(0xB2B2B2), {1, 0.5}, Screen::main().scale);
  return image;
}

void QZCInternalBaseNavigationViewController::viewWillAppear(bool animated) {
  QZInternalBaseViewController::viewWillAppear(animated);
  if (auto nav = navigationController()) {
    auto bar = nav->navigationBar();
    // Taken before applyTo; read afterwards, saved_ would hold this screen's own look.
    saved_ = QZNavigationBarLook::of(*bar);
    QZNavigationBarLook look{TextAttributes(std::nullopt, Color::black()), Color::clear(),
                             Image::withColor(Color::rgb(0xFFFFFF)), qzx_shadowImage()};
    look.applyTo(*bar);
  }
  Application::sharedApplication().setStatusBarStyle(StatusBarStyle::defaultStyle);
}

void QZCInternalBaseNavigationViewController::viewWillDisappear(bool animated) {
  QZInternalBaseViewController::viewWillDisappear(animated);
  if (auto nav = navigationController()) saved_.applyTo(*nav->navigationBar());
  Application::sharedApplication().setStatusBarStyle(StatusBarStyle::defaultStyle);
}
