#include "location/LyrinUp.h"

#include <mutex>

#include "os/foundation/RunLoop.h"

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
  os::RunLoop::main().async([handler] { handler(LyrinLocationItem{syncGetLocation()}); });
}
std::optional<LyrinLocation> LyrinUp::syncGetLocation() { return std::nullopt; }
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
