#pragma once
// Handler of the order topic "pardo": parses each delivery as JSON, reads its message type and calls
// every live observer with the message and the type.
#include <memory>
#include <vector>

#include "QZCUser/Push/QZCPushNotificationHandler.h"

class QZCTarnNotificationHandler : public os::Object, public QZCPushNotificationHandler {
 public:
  static std::string staticTopicName() { return "pardo"; }
  std::string topicName() const override { return staticTopicName(); }
  void onReceiveData(const std::string& data, const std::string& dataId) override;

  // Observers are held weakly; adding one twice keeps one entry.
  void addMessageObserver(const std::shared_ptr<QZCMessageHandler>& observer);
  void removeMessageObserver(const std::shared_ptr<QZCMessageHandler>& observer);
  // The observers still alive, in the table's order.
  std::vector<std::shared_ptr<QZCMessageHandler>> liveObservers() const;

  // The message type: "messageType", else "message_type"; a number's integer part or a text's leading
  // digits; 0 when absent or of another kind.
  static long long messageTypeOf(const os::Value& message);
  // What the log shows of a message: its ids only (keys ending in "id" or "ids", at any depth).
  static os::Value loggedFormOf(const os::Value& message);

 private:
  std::vector<std::weak_ptr<QZCMessageHandler>> messageHandlerTable_;
};
