#pragma once
// The location reporter's face (class methods over the one LYRUploadLocationManager): its topic, the
// upload switch, one-shot positions and the last known position. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class LYRSyncChannel;

struct LyrinLocation {
  double latitude = 0;
  double longitude = 0;
};

struct LyrinLocationItem {
  std::optional<LyrinLocation> location;  // absent when the fix failed
  std::int64_t timeStamp = 0;             // ms since 1970 when the result was made
  std::string errorCode;                  // empty for a position
  std::string errorMessage;
};

class LyrinUp {
 public:
  // How the reporter reaches the sync client (the session service hands it over).
  static void setSyncChannel(std::shared_ptr<LYRSyncChannel> channel);
  static void setTopic(const std::string& topic);
  static void startUploadLocation();
  static void stopUploadLocation();
  static void immediateUploadLocation();
  // One position without uploading it; the handler is called once, on the main queue.
  static void immediateGetLocation(std::function<void(const LyrinLocationItem&)> handler);
  // The last known position, without waiting; absent when none has arrived.
  static std::optional<LyrinLocation> syncGetLocation();
  static void debugMode(bool enabled);

  static std::optional<std::string> topic();
  static bool isUploading();
  static void reset();
};
