#pragma once
// Collects every position update, failure and refused permission into a cache while switched on.
// Main thread, except popLocations (any thread: the upload tick's queue pops under the cache's lock).
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "location/LYRLocationItem.h"

class LYRLocationCollector {
 public:
  void startCollectLocation();
  void stopCollectLocation();
  bool isLocationTriggerOn() const { return triggerOn_; }
  // Every cached item in arrival order; the cache is emptied in the same step.
  std::vector<LYRLocationItem> popLocations();
  // The last known fix (may be old), at once.
  std::optional<os::location::Location> syncGetLocation() const;

 private:
  void append(LYRLocationItem item);
  std::shared_ptr<os::location::LocationUpdates> updates_;
  bool triggerOn_ = false;
  std::mutex cacheLock_;
  std::vector<LYRLocationItem> locationsCached_;
};
