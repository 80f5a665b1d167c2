#pragma once
// The location reporter's engine: collects positions while uploading runs and uploads them every
// report interval, thinned to one per track interval, as direct uploads of the sync client under its
// topic; one fresh position at each start and each activation while uploading runs. The intervals
// come from the sync topic "trail_sdk_config" (60 and 10 s until a valid entry is read). A stop drops
// what was collected and not yet sent: it was the stopping (signed-out) courier's.
//
// Threads: main thread, except the tick, which runs on the serial queue "com.vendrel.upload.location"
// (a timer on the clock posts it there): it reads the configuration, the topic and the sync channel
// under a lock and pops the collector's cache under its own.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "location/LYRLocationCollector.h"
#include "location/LYRLocationItem.h"
#include "location/LYRSyncChannel.h"
#include "location/LyrinUp.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"

inline constexpr const char* kLYRConfigTopic = "trail_sdk_config";

class LYRUploadLocationManager {
 public:
  static LYRUploadLocationManager& sharedInstance();

  void setSyncChannel(std::shared_ptr<LYRSyncChannel> channel);
  void registerTopic(const std::string& topic);
  std::optional<std::string> topic() const;
  LYRLocationConfigueItem configueItem() const;

  void startUploadLocation();
  void stopUploadLocation();
  bool isUploading() const { return uploading_; }
  std::int64_t currentReportInterval() const { return currentReportInterval_; }
  void immediateUploadLocation();
  void immediateGetLocation(std::function<void(const LYRLocationItem&)> block);
  // The last position the location service knows, at once; absent when none has arrived yet.
  std::optional<LyrinLocation> syncGetLocation() const;
  void didBecomeActive();

  // One position per track interval (error items always kept), in order.
  static std::vector<LYRLocationItem> locationDatasBeUploaded(const std::vector<LYRLocationItem>& items,
                                                              std::int64_t trackInterval);
  // The records of the next tick, or absent (invalid configuration, nothing collected).
  std::optional<os::Value> locationFragmentsTobeUpload();
  LYRLocationCollector& collector() { return collector_; }

  // Waits until every tick queued so far has run (tests).
  static void waitForQueuedTicks();
  // Tests: stopped, forgotten configuration, topic and channel.
  void reset();

 private:
  LYRUploadLocationManager();
  void processConfig();
  void reportConfigueChagned();
  void startUpload(std::int64_t seconds);
  void stopUpload();
  void tick();
  void deliverOneShot(const LYRLocationItem& item);

  mutable std::mutex lock_;  // configuration, topic, channel
  std::optional<LYRLocationConfigueItem> configue_;
  std::optional<std::string> topic_;
  std::shared_ptr<LYRSyncChannel> channel_;
  unsigned generation_ = 0;  // a newer registerTopic makes older readings void

  LYRLocationCollector collector_;
  bool uploading_ = false;
  std::int64_t currentReportInterval_ = 0;
  os::TimerRef timer_;
  bool oneShotPending_ = false;
  bool oneShotUpload_ = false;
  std::vector<std::function<void(const LYRLocationItem&)>> oneShotBlocks_;
  std::shared_ptr<os::ObserverToken> activeObserver_;
};
