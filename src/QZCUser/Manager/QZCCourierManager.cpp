#include "QZCUser/Manager/QZCCourierManager.h"

#include <mutex>

#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Manager/QZCUIEntryService.h"
#include "QZCUser/Push/QZCPushService.h"
#include "QZCUser/Utils/QZCLogMask.h"
#include "base/QZXLog.h"
#include "base/QZXLogManager.h"
#include "os/log/Log.h"

namespace {
// The class load hook: runs when the program is loaded, before main. It only asks for the logging
// set-up to run when logging starts: a thread started here, or the log folder and time zone read
// here, would race with main setting the environment up.
[[maybe_unused]] const bool loadedAtStart = [] {
  os::log::Log::addStartHook([] { QZCCourierManager::load(); });
  return true;
}();
}  // namespace

void QZCCourierManager::load() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Every line passes the log mask before any logger (file or console) writes it: no secret and
    // nothing of a courier's personal data reaches the phone's log files in the clear.
    os::log::Log::sharedInstance().setTextFilter([](std::string_view text) { return QZCLogMask::maskedText(text); });
    QZXLogManager::sharedInstance();
    QZLogInfo("DovovezIVE loaded.");
  });
}

QZCCourierManager& QZCCourierManager::sharedInstance() {
  static QZCCourierManager instance;
  return instance;
}

bool QZCCourierManager::isDebugEnabled() const { return QZXLogManager::sharedInstance().isDebugEnabled(); }
void QZCCourierManager::setDebugEnabled(bool enabled) { QZXLogManager::sharedInstance().setDebugEnabled(enabled); }
QZCAuthService& QZCCourierManager::authService() const { return QZCAuthService::sharedInstance(); }
QZCUIEntryService& QZCCourierManager::uiEntryService() const { return QZCUIEntryService::sharedInstance(); }
QZCAPNService& QZCCourierManager::apnService() const { return QZCAPNService::sharedInstance(); }
