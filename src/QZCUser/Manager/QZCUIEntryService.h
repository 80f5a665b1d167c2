#pragma once
// Gives the host the module's first screen after login: the mobile binding or verification page while a
// mobile flag is set, otherwise the order-taking home screen.
#include <functional>
#include <memory>

#include "os/foundation/Error.h"
#include "os/ui/ViewController.h"

class QZCUIEntryService {
 public:
  using Success = std::function<void(std::shared_ptr<os::ui::ViewController> controller)>;
  using Failure = std::function<void(const os::ErrorRef& error)>;

  static QZCUIEntryService& sharedInstance();

  std::shared_ptr<os::ui::ViewController> takingOrderViewController();
  std::shared_ptr<os::ui::ViewController> deliveryOrderViewController();
  // Wait (off the main thread, at most 30 s) for the login, then give the first screen on the main queue.
  void takingOrderViewControllerWithSuccess(Success success, Failure failure);
  void deliveryOrderViewControllerWithSuccess(Success success, Failure failure);

  bool isLogoutButtonHidden() const { return logoutButtonHidden_; }
  void setLogoutButtonHidden(bool hidden) { logoutButtonHidden_ = hidden; }

 private:
  std::shared_ptr<os::ui::ViewController> firstScreen(long pushPageType, const char* className, const char* warning);
  void waitForLogin(std::function<std::shared_ptr<os::ui::ViewController>()> screen, Success success, Failure failure);
  bool logoutButtonHidden_ = true;
};
