/*
 * Picks the first screen from the courier's state at the moment of asking, or holds that choice
 * back until login. The two direct getters go straight to firstScreen; the two taking blocks pass
 * the same getters to waitForLogin, which calls them only after login, so the mobile flags are
 * read then and not when the wait began. Separately, a refusal for want of a bound mobile is
 * passed to the host's handler.
 */
#include "QZCUser/Manager/QZCUIEntryService.h"

#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Auth/QZCBindMobileViewController.h"
#include "QZCUser/Auth/QZCSecurityService.h"
#include "base/QZXError.h"
#include "base/QZXLog.h"
#include "os/foundation/ClassRegistry.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"

namespace {
constexpr double kLoginWaitLimit = 30.0;
}

QZCUIEntryService& QZCUIEntryService::sharedInstance() {
  static QZCUIEntryService instance;
  return instance;
}

// The mobile flags are asked before the login state, so a set flag gives the binding page even
// while isLogin() is false. With both flags set, binding (style 0) wins over verification (style
// 1).
std::shared_ptr<os::ui::ViewController> QZCUIEntryService::firstScreen(long pushPageType, const char* className,
                                                                      const char* warning) {
  auto bind = std::make_shared<QZCBindMobileViewController>();
  auto& security = QZCSecurityService::sharedIntance();
  if (security.ifNeedBindMobile()) {
    bind->setVerifyStyle(0);
    bind->setPushPageType(pushPageType);
    return bind;
  }
  if (security.ifNeedVerifyMobile()) {
    bind->setVerifyStyle(1);
    bind->setPushPageType(pushPageType);
    return bind;
  }
  if (QZCAuthService::sharedInstance().isLogin()) {
    // The screen is made by its registered name, so this code includes neither home screen; an
    // object that is not a ViewController comes out of the cast as nullptr.
    return std::dynamic_pointer_cast<os::ui::ViewController>(os::ClassRegistry::shared().make(className));
  }
  QZLogWarn("%s", warning);
  return nullptr;
}

std::shared_ptr<os::ui::ViewController> QZCUIEntryService::takingOrderViewController() {
  return firstScreen(0, "QZCTakingOrderViewController", "get takingOrderViewController failed cause of not login.");
}

std::shared_ptr<os::ui::ViewController> QZCUIEntryService::deliveryOrderViewController() {
  return firstScreen(1, "QZCDeliveryOrderViewController",
                     "get deliveryOrderViewController failed cause of not login.");
}

bool QZCUIEntryService::openBindingForNoMobileBound(const std::shared_ptr<os::ui::ViewController>& page,
                                                   const os::ErrorRef& error, std::function<void()> resume) {
  // On false, `resume` is dropped without being run, so the caller still has to show the refusal.
  if (!page || !error || error->code() != QZCNoMobileBoundErrorCode || !noMobileBoundHandler_) return false;
  auto handler = noMobileBoundHandler_;  // the handler may set another one
  return handler(page, error, std::move(resume));
}

void QZCUIEntryService::waitForLogin(std::function<std::shared_ptr<os::ui::ViewController>()> screen, Success success,
                                     Failure failure) {
  // Nothing waits on a thread: the login notification ends the wait, or a 30 s timer on the main
  // queue does, whichever comes first. Either way the result comes in a later turn of the main loop.
  struct Wait {
    // Shared by the observer's block and the timer's block through `finish`; whichever gets there
    // first sets `done`, and the later one returns at once.
    std::shared_ptr<os::ObserverToken> observer;
    os::TimerRef timer;
    bool done = false;
  };
  auto wait = std::make_shared<Wait>();
  auto finish = [wait, screen, success, failure](bool loggedIn) {
    if (wait->done) return;
    wait->done = true;
    if (wait->observer) os::NotificationCenter::defaultCenter().removeObserver(wait->observer);
    if (wait->timer) wait->timer->invalidate();
    // The observer and timer blocks hold `finish`, which holds this Wait, which holds them;
    // letting both go here breaks that ring.
    wait->observer.reset();
    wait->timer.reset();
    if (loggedIn) {
      // The screen is chosen only now, and `success` receives nullptr if firstScreen gives none.
      if (success) success(screen());
    } else if (failure) {
      failure(qzx_errorWithCode(0, std::string("Timeout")));
    }
  };
  if (QZCAuthService::sharedInstance().isLogin()) {
    os::RunLoop::main().async([finish] { finish(true); });
    return;
  }
  wait->observer = os::NotificationCenter::defaultCenter().addObserverForName(
      QZCUserLoginNotification, {}, [finish](const os::Notification&) {
        // Finishing removes this very observer, so it is put off to a later turn and does not run
        // inside the observer's own call.
        os::RunLoop::main().async([finish] { finish(true); });
      });
  wait->timer = os::RunLoop::main().scheduleTimer(kLoginWaitLimit, false, [finish](os::Timer&) { finish(false); });
}

void QZCUIEntryService::takingOrderViewControllerWithSuccess(Success success, Failure failure) {
  // Capturing `this` holds for the whole wait because the service is a static instance.
  waitForLogin([this] { return takingOrderViewController(); }, std::move(success), std::move(failure));
}

void QZCUIEntryService::deliveryOrderViewControllerWithSuccess(Success success, Failure failure) {
  waitForLogin([this] { return deliveryOrderViewController(); }, std::move(success), std::move(failure));
}
