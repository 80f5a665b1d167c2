/*
 * State lives in the one manager; these methods pass calls on to it. One-shot requests do more,
 * rebuilding the manager's item as the public struct, so that users of the header need none of the
 * location service's types.
 */
#include "location/LyrinUp.h"

#include "location/LYRUploadLocationManager.h"

void LyrinUp::setSyncChannel(std::shared_ptr<LYRSyncChannel> channel) {
  LYRUploadLocationManager::sharedInstance().setSyncChannel(std::move(channel));
}
// Set the channel first: registration follows and reads the configuration topic only through the
// channel the manager holds by then.
void LyrinUp::setTopic(const std::string& topic) { LYRUploadLocationManager::sharedInstance().registerTopic(topic); }
void LyrinUp::startUploadLocation() { LYRUploadLocationManager::sharedInstance().startUploadLocation(); }
void LyrinUp::stopUploadLocation() { LYRUploadLocationManager::sharedInstance().stopUploadLocation(); }
void LyrinUp::immediateUploadLocation() { LYRUploadLocationManager::sharedInstance().immediateUploadLocation(); }

void LyrinUp::immediateGetLocation(std::function<void(const LyrinLocationItem&)> handler) {
  // An empty handler must stop here: wrapped in the lambda below, it would pass the manager's own
  // check for an empty block and throw when called.
  if (!handler) return;
  LYRUploadLocationManager::sharedInstance().immediateGetLocation([handler](const LYRLocationItem& item) {
    LyrinLocationItem out;
    if (item.location) out.location = LyrinLocation{item.location->coordinate.latitude, item.location->coordinate.longitude};
    out.timeStamp = item.timeStamp;
    out.errorCode = item.errorCode;
    out.errorMessage = item.errorMessage;
    handler(out);
  });
}

std::optional<LyrinLocation> LyrinUp::syncGetLocation() { return LYRUploadLocationManager::sharedInstance().syncGetLocation(); }
void LyrinUp::debugMode(bool) {}
std::optional<std::string> LyrinUp::topic() { return LYRUploadLocationManager::sharedInstance().topic(); }
bool LyrinUp::isUploading() { return LYRUploadLocationManager::sharedInstance().isUploading(); }
void LyrinUp::reset() { LYRUploadLocationManager::sharedInstance().reset(); }
