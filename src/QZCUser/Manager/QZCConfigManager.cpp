/*
 * Builds the shared configuration holder on first use and restores its initial values on request.
 */
#include "QZCUser/Manager/QZCConfigManager.h"

QZCConfigManager& QZCConfigManager::sharedInstance() {
  static QZCConfigManager instance;
  return instance;
}

void QZCConfigManager::reset() {
  environment_ = QZCEnvironmentOnline;
  appKey_.reset();
  appSecret_.reset();
}
