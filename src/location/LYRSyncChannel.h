#pragma once
// What the location reporter needs of the topic sync client, handed to it by the session service
// (the two are peers: neither includes the other). Main thread, except uploadData (any thread).
#include <functional>
#include <optional>
#include <string>

#include "os/foundation/Value.h"

class LYRSyncChannel {
 public:
  virtual ~LYRSyncChannel() = default;
  // Follows the topic; `changed` is called on the main queue whenever its data changed.
  virtual void observeTopic(const std::string& topic, std::function<void()> changed) = 0;
  // Later on the main queue: the topic's values, or absent when it has none.
  virtual void queryLocalTopicData(const std::string& topic, std::function<void(const std::optional<os::Value>&)> block) = 0;
  // A direct upload of the value under the topic.
  virtual void uploadData(const os::Value& data, const std::string& topic) = 0;
};
