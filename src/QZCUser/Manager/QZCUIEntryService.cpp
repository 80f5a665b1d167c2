#include "QZCUser/Manager/QZCUIEntryService.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Auth/QZCBindMobileViewController.h"
#include "QZCUser/Auth/QZCSecurityService.h"
#include "base/QZXError.h"
#include "base/QZXLog.h"
#include "os/foundation/ClassRegistry.h"
#include "os/foundation/RunLoop.h"

namespace {
constexpr double kLoginWaitLimit = 30.0;
}

QZCUIEntryService& QZCUIEntryService::sharedInstance() {
  static QZCUIEntryService instance;
  return instance;
}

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

void QZCUIEntryService::waitForLogin(std::function<std::shared_ptr<os::ui::ViewController>()> screen, Success success,
                                     Failure failure) {
  os::Date start = os::Date::now();  // the wait is counted from the call
  os::Queue::global().async([start, screen, success, failure] {
    os::Date last = os::Date::now();
    // The login flag is written on the main thread; it is read atomically here, in short slices.
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(m);
    while (!QZCAuthService::sharedInstance().isLogin() && last.timeIntervalSince(start) < kLoginWaitLimit) {
      cv.wait_for(lock, std::chrono::milliseconds(100));
      last = os::Date::now();
    }
    bool inTime = last.timeIntervalSince(start) < kLoginWaitLimit;
    os::RunLoop::main().async([inTime, screen, success, failure] {
      if (inTime) {
        if (success) success(screen());
      } else if (failure) {
        failure(qzx_errorWithCode(0, std::string("Timeout")));
      }
    });
  });
}

void QZCUIEntryService::takingOrderViewControllerWithSuccess(Success success, Failure failure) {
  waitForLogin([this] { return takingOrderViewController(); }, std::move(success), std::move(failure));
}

void QZCUIEntryService::deliveryOrderViewControllerWithSuccess(Success success, Failure failure) {
  waitForLogin([this] { return deliveryOrderViewController(); }, std::move(success), std::move(failure));
}
