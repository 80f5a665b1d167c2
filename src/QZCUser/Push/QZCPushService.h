#pragma once
// The push facade for screens and the session service: a table of topic handlers by name, user and
// service binding through the push wrapper, and routing of each delivery to its topic's handler. When
// the push channel comes back after a loss, every observer of the order topic hears it.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "QZCUser/Push/QZCPushNotificationHandler.h"
#include "os/foundation/Error.h"
#include "os/foundation/NotificationCenter.h"

class QZCPushService {
 public:
  using Completion = std::function<void(const os::ErrorRef& error)>;

  static QZCPushService& sharedInstance();

  // Enters or replaces the handler of a topic; the table holds it weakly (its owner keeps it alive).
  void registerNotificationHandler(const std::shared_ptr<QZCPushNotificationHandler>& handler,
                                   const std::string& topicName);
  // Hands the observer to the order topic's handler; nothing happens before one is registered.
  void addMessageObserver(const std::shared_ptr<QZCMessageHandler>& observer);
  void removeMessageObserver(const std::shared_ptr<QZCMessageHandler>& observer);

  void bindUserId(const std::optional<std::string>& userId, Completion completion);
  // The same; `boundLater` runs (main queue) when this bind failed but the user got bound later,
  // once the push channel or its start came back.
  void bindUserId(const std::optional<std::string>& userId, Completion completion, std::function<void()> boundLater);
  void unbindUserId(const std::optional<std::string>& userId, Completion completion);
  void bindServiceId(const std::optional<std::string>& serviceId, Completion completion);
  void unbindServiceId(const std::optional<std::string>& serviceId, Completion completion);

  std::shared_ptr<QZCPushNotificationHandler> handlerForTopic(const std::string& topicName) const;
  void resetForTesting();

 private:
  QZCPushService();
  std::map<std::string, std::weak_ptr<QZCPushNotificationHandler>> topicMapTable_;
  std::shared_ptr<os::ObserverToken> channelObserver_;
};

// Carries the system's remote-notification token to the push wrapper.
class QZCAPNService {
 public:
  static QZCAPNService& sharedInstance();
  void registerDeviceToken(const std::optional<std::string>& token, std::function<void(const os::ErrorRef&)> completion);
  void unregisterDeviceTokenWithCompletion(std::function<void(const os::ErrorRef&)> completion);
};
