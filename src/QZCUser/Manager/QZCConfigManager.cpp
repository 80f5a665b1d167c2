#include "QZCUser/Manager/QZCConfigManager.h"

QZCConfigManager& QZCConfigManager::sharedInstance() {
  static QZCConfigManager instance;
  return instance;
}

void QZCConfigManager::reset() { *this = QZCConfigManager(); }
