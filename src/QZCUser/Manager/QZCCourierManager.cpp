#include "QZCUser/Manager/QZCCourierManager.h"

#include <mutex>

#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Manager/QZCUIEntryService.h"
#include "QZCUser/Push/QZCPushService.h"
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
