#include "QZCUser/ConfigCenter/QZXConfigCenterAdapter.h"

QZXConfigCenterAdapter& QZXConfigCenterAdapter::shareInstance() {
  static QZXConfigCenterAdapter instance;
  return instance;
}

void QZXConfigCenterAdapter::initialize() {
  if (initialized_) return;
  initialized_ = true;
}

os::Value QZXConfigCenterAdapter::queryConfigWithKey(const std::string&, const std::string&,
                                                     const os::Value& defaultValue) {
  return defaultValue;
}

void QZXConfigCenterAdapter::registerObserver(const std::string& majorKey,
                                              const std::shared_ptr<QZXConfigChangeObserver>& observer) {
  if (!observer) return;
  auto& list = observers_[majorKey];
  for (const auto& held : list) {
    if (held.lock() == observer) return;
  }
  list.push_back(observer);
}

void QZXConfigCenterAdapter::unregisterObserver(const std::string& majorKey, const QZXConfigChangeObserver* observer) {
  auto it = observers_.find(majorKey);
  if (it == observers_.end()) return;
  std::erase_if(it->second, [observer](const auto& held) {
    auto live = held.lock();
    return !live || live.get() == observer;
  });
}

void QZXConfigCenterAdapter::notifyConfigChange(const std::string& majorKey, const os::Value& data) {
  auto it = observers_.find(majorKey);
  if (it == observers_.end()) return;
  auto list = it->second;  // an observer may unregister while it is told
  for (const auto& held : list) {
    if (auto observer = held.lock()) observer->update(majorKey, data);
  }
}
