#pragma once
// The location reporter's manager. So far it answers the last known position; collecting and
// uploading arrive with the reporter's own work. Main thread.
#include <optional>

#include "location/LyrinUp.h"

class LYRUploadLocationManager {
 public:
  static LYRUploadLocationManager& sharedInstance();
  // The last position the platform's location service knows, at once, without waiting for a fix and
  // without starting anything; absent when none has arrived yet.
  std::optional<LyrinLocation> syncGetLocation() const;

 private:
  LYRUploadLocationManager() = default;
};
