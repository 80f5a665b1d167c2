#include "ui/QZCLumoManager.h"

QZCLumoManager& QZCLumoManager::shareInstance() {
  static QZCLumoManager instance;
  return instance;
}

void QZCLumoManager::setSDKGroup(std::string group, std::string name, std::string version) {
  group_ = std::move(group);
  name_ = std::move(name);
  version_ = std::move(version);
}

void QZCLumoManager::initLumoSDK() { initialized_ = true; }

void QZCLumoManager::reset() { *this = QZCLumoManager(); }
