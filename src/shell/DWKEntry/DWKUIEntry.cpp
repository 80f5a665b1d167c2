/*
 * Builds the shell's root screens and puts one of them into the application delegate's window. The
 * stack builders make a new DWKNavigationController on each call, so no screen state is carried
 * over from an earlier one. showLoginUI goes through showUI, which asks window() afresh instead of
 * keeping the window.
 */
#include "shell/DWKEntry/DWKUIEntry.h"

#include "QZCUser/Manager/QZCCourierManager.h"
#include "QZCUser/Manager/QZCUIEntryService.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationItem.h"
#include "shell/Business/Auth/DWKMirelleAuthorizeViewController.h"
#include "shell/DWKEntry/DWKAppDelegate.h"
#include "shell/UI/Welcome/DWKWelcomeViewController.h"

std::shared_ptr<DWKNavigationController> DWKUIEntry::welcomeNavigationController() {
  return std::make_shared<DWKNavigationController>(std::make_shared<DWKWelcomeViewController>());
}

std::shared_ptr<DWKNavigationController> DWKUIEntry::loginNavigationController() {
  return std::make_shared<DWKNavigationController>(std::make_shared<DWKMirelleAuthorizeViewController>());
}

os::ui::ViewControllerRef DWKUIEntry::snatchOrderViewController() {
  return QZCCourierManager::sharedInstance().uiEntryService().takingOrderViewController();
}

std::shared_ptr<DWKNavigationController> DWKUIEntry::snatchOrderNavigationController() {
  auto screen = snatchOrderViewController();
  if (!screen) return nullptr;
  // The module's first screen is a root: it never shows a back button.
  screen->navigationItem()->setHidesBackButton(true);
  return std::make_shared<DWKNavigationController>(screen);
}

std::shared_ptr<os::ui::Window> DWKUIEntry::window() {
  // The cast yields null when there is no delegate or it is of another type, and the caller then
  // gets nullptr.
  auto delegate = std::dynamic_pointer_cast<DWKAppDelegate>(os::ui::Application::sharedApplication().delegate());
  return delegate ? delegate->window() : nullptr;
}

void DWKUIEntry::showLoginUI() { showUI(loginNavigationController()); }

void DWKUIEntry::showUI(const os::ui::ViewControllerRef& controller) {
  auto w = window();
  // Without a window the controller is dropped and not kept for later.
  if (!w) return;
  w->setRootViewController(controller);
  if (!w->isKeyWindow()) w->makeKeyWindow();
}
