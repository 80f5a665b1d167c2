#pragma once
// The remote configuration centre. Built so far: the once-per-process start, queries that answer the
// caller's default, and observers by major key, told by notifyConfigChange. Stored configuration and
// the server synchronisation arrive with the configuration centre's work.
// Main thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os/foundation/Value.h"

// Told when the configuration of a major key changes, with its new data (an object).
class QZXConfigChangeObserver {
 public:
  virtual ~QZXConfigChangeObserver() = default;
  virtual void update(const std::string& majorKey, const os::Value& data) = 0;
};

class QZXConfigCenterAdapter {
 public:
  static QZXConfigCenterAdapter& shareInstance();
  void initialize();  // runs once per process; later calls return at once
  bool isInitialized() const { return initialized_; }
  void reset() {
    initialized_ = false;
    observers_.clear();
  }

  // The value under the sub-key of a major key; the default while nothing is stored.
  os::Value queryConfigWithKey(const std::string& majorKey, const std::string& subKey, const os::Value& defaultValue);
  // Observers are held weakly; an observer registered twice under one key is told once.
  void registerObserver(const std::string& majorKey, const std::shared_ptr<QZXConfigChangeObserver>& observer);
  void unregisterObserver(const std::string& majorKey, const QZXConfigChangeObserver* observer);
  // Tells the live observers of the key, in the order they registered.
  void notifyConfigChange(const std::string& majorKey, const os::Value& data);

 private:
  bool initialized_ = false;
  std::map<std::string, std::vector<std::weak_ptr<QZXConfigChangeObserver>>> observers_;
};
