#pragma once
// The location reporter's entry. Its switch and topic, one-shot fixes and the last known position
// (from the platform's location service); collecting and uploading positions arrives with the
// location reporter's own work.
#include <functional>
#include <optional>
#include <string>

struct LyrinLocation {
  double latitude = 0;
  double longitude = 0;
};

struct LyrinLocationItem {
  std::optional<LyrinLocation> location;  // absent when the fix failed
};

class LyrinUp {
 public:
  static void setTopic(const std::string& topic);
  static void startUploadLocation();
  static void stopUploadLocation();
  // One fix without uploading it; the handler is called once, on the main queue.
  static void immediateGetLocation(std::function<void(const LyrinLocationItem&)> handler);
  // The last known position, without waiting; absent when none has arrived.
  static std::optional<LyrinLocation> syncGetLocation();

  static std::optional<std::string> topic();
  static bool isUploading();
  static void reset();
};
