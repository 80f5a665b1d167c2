#include "QZCUser/Hotpatch/QZXHotpatchService.h"

QZXHotpatchService& QZXHotpatchService::shareInstance() {
  static QZXHotpatchService instance;
  return instance;
}

void QZXHotpatchService::initialize() {
  if (initialized_) return;
  initialized_ = true;
}
