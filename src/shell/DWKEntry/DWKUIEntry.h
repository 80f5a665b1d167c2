#pragma once
// The one place that builds the shell's root screens and swaps the window's root: the welcome
// screen, the sign-in screen and the courier module's first screen. Class operations only; main
// thread.
#include <memory>

#include "shell/UI/Base/DWKNavigationController.h"
#include "os/ui/ViewController.h"
#include "os/ui/Window.h"

class DWKUIEntry {
 public:
  // A new navigation stack holding a new welcome screen.
  static std::shared_ptr<DWKNavigationController> welcomeNavigationController();
  // A new navigation stack holding a new payment-service authorisation sign-in page.
  static std::shared_ptr<DWKNavigationController> loginNavigationController();
  // The module's first screen (binding/verification page while a flag is set, else the order-taking
  // screen); nullptr while the courier is not logged in.
  static os::ui::ViewControllerRef snatchOrderViewController();
  // That screen, its back button hidden, in a new navigation stack; nullptr when there is none.
  static std::shared_ptr<DWKNavigationController> snatchOrderNavigationController();
  // Makes a new sign-in stack the root (through showUI).
  static void showLoginUI();
  // Makes the controller the root of the application delegate's window, and the window key when it
  // is not.
  static void showUI(const os::ui::ViewControllerRef& controller);
  // The application delegate's window; nullptr before the launch.
  static std::shared_ptr<os::ui::Window> window();
};
