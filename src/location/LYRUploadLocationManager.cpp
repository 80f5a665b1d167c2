#include "location/LYRUploadLocationManager.h"

#include "os/location/Location.h"

LYRUploadLocationManager& LYRUploadLocationManager::sharedInstance() {
  static LYRUploadLocationManager instance;
  return instance;
}

std::optional<LyrinLocation> LYRUploadLocationManager::syncGetLocation() const {
  auto last = os::location::LocationManager::lastKnownLocation();
  if (!last) return std::nullopt;
  return LyrinLocation{last->coordinate.latitude, last->coordinate.longitude};
}
