#include "location/LyrinUp.h"

#include "location/LYRUploadLocationManager.h"

#include <mutex>

#include "os/foundation/RunLoop.h"
#include "os/location/Location.h"

namespace {
std::mutex gMutex;
std::optional<std::string> gTopic;
bool gUploading = false;
}  // namespace

void LyrinUp::setTopic(const std::string& topic) {
  std::lock_guard<std::mutex> lock(gMutex);
  gTopic = topic;
}
void LyrinUp::startUploadLocation() {
  std::lock_guard<std::mutex> lock(gMutex);
  gUploading = true;
}
void LyrinUp::stopUploadLocation() {
  std::lock_guard<std::mutex> lock(gMutex);
  gUploading = false;
}
void LyrinUp::immediateGetLocation(std::function<void(const LyrinLocationItem&)> handler) {
  if (!handler) return;
  os::location::LocationManager::requestLocation(
      [handler](const std::optional<os::location::Location>& fix, const os::ErrorRef&) {
        LyrinLocationItem item;
        if (fix) item.location = LyrinLocation{fix->coordinate.latitude, fix->coordinate.longitude};
        handler(item);
      });
}
std::optional<LyrinLocation> LyrinUp::syncGetLocation() {
  return LYRUploadLocationManager::sharedInstance().syncGetLocation();
}
std::optional<std::string> LyrinUp::topic() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gTopic;
}
bool LyrinUp::isUploading() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gUploading;
}
void LyrinUp::reset() {
  std::lock_guard<std::mutex> lock(gMutex);
  gTopic.reset();
  gUploading = false;
}
