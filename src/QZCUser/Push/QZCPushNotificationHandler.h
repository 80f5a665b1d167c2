#pragma once
#include <string>

#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

// The protocols are pure interfaces, so that a screen (already an object) can adopt them.

// A topic handler: gets the bytes delivered for its topic (a bound service id of the same name).
class QZCPushNotificationHandler {
 public:
  virtual ~QZCPushNotificationHandler() = default;
  virtual std::string topicName() const = 0;
  virtual void onReceiveData(const std::string& data, const std::string& dataId) = 0;
};

// An observer of the order topic's messages: screens and view models.
class QZCMessageHandler {
 public:
  virtual ~QZCMessageHandler() = default;
  // The parsed message (always a dictionary) and its type; observers that do not care keep the default.
  virtual void onReceiveMessage(const os::Value& message, long long type) {
    (void)message;
    (void)type;
  }
  // The push channel is back after it was lost: pushes of the meantime may be missing, so an
  // observer that reloads on a push reloads now too. Main queue.
  virtual void onPushChannelRestored() {}
  // How logs name the observer: the object's own description when it is an object.
  std::string observerDescription() const {
    if (auto o = dynamic_cast<const os::Object*>(this)) return o->description();
    return "<QZCMessageHandler>";
  }
};

// Message types on the order topic.
enum QZCMessageType : long long {
  QZCMessageTypeNewOrder = 10,
  QZCMessageTypeDispatchedOrder = 11,
  QZCMessageTypeAppendedOrder = 12,
  QZCMessageTypeCancelledOrder = 17,
  QZCMessageTypePaidOrder = 18,
  QZCMessageTypeChangedOrder = 19,
  QZCMessageTypeAlert = 99,
  QZCMessageTypeWarning = 200,
  QZCMessageTypeMessageBox = 1001,
};
