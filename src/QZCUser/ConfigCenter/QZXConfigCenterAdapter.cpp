#include "QZCUser/ConfigCenter/QZXConfigCenterAdapter.h"

QZXConfigCenterAdapter& QZXConfigCenterAdapter::shareInstance() {
  static QZXConfigCenterAdapter instance;
  return instance;
}

void QZXConfigCenterAdapter::initialize() {
  if (initialized_) return;
  initialized_ = true;
}
