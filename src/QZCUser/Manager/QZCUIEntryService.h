#pragma once
// Gives the host the module's first screen after login: the mobile binding or verification page while a
// mobile flag is set, otherwise the order-taking home screen. Takes from the host the handler that binds
// a work mobile for a courier the server refuses for want of one.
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

  // The host's way through the server's refusal for want of a bound work mobile
  // (QZCNoMobileBoundErrorCode: the courier's number went to another account), which the module cannot
  // mend without a session: it opens the host's binding page over `page` and returns true; once a mobile
  // is bound there, `page` is on top again and `resume` runs. False: nothing opened, the refusal is shown
  // as it is. Set by the host at start-up; called and run (`resume` too) on the main thread.
  using NoMobileBoundHandler = std::function<bool(const std::shared_ptr<os::ui::ViewController>& page,
                                                  const os::ErrorRef& error, std::function<void()> resume)>;
  void setNoMobileBoundHandler(NoMobileBoundHandler handler) { noMobileBoundHandler_ = std::move(handler); }
  // For a refusal for want of a bound mobile, the host's handler (when set) over `page`; whether it opened
  // the binding. Any other error, or no handler: false, nothing happens. Main thread.
  bool openBindingForNoMobileBound(const std::shared_ptr<os::ui::ViewController>& page, const os::ErrorRef& error,
                                   std::function<void()> resume);

  bool isLogoutButtonHidden() const { return logoutButtonHidden_; }
  void setLogoutButtonHidden(bool hidden) { logoutButtonHidden_ = hidden; }

 private:
  std::shared_ptr<os::ui::ViewController> firstScreen(long pushPageType, const char* className, const char* warning);
  void waitForLogin(std::function<std::shared_ptr<os::ui::ViewController>()> screen, Success success, Failure failure);
  bool logoutButtonHidden_ = true;
  NoMobileBoundHandler noMobileBoundHandler_;
};

// The server's answer that the courier has no work mobile bound ("请先绑定手机号").
inline constexpr long long QZCNoMobileBoundErrorCode = 2006;
