/*
 * Routes pushes from the TARN wrapper to topic handlers and passes user, service and device token
 * binding through to that wrapper. A delivery enters through the callback given to bindServiceId,
 * is matched to a handler by its service id and goes on as plain text. The order topic's handler
 * owns the message observers, so the observer methods and the channel-restored notice first look
 * that handler up. A handler must therefore be registered, and still be alive, before observers
 * are added.
 */
#include "QZCUser/Push/QZCPushService.h"

#include "QZCUser/Push/QZCTarnNotificationHandler.h"
#include "QZCUser/TARN/QZCTarnManager.h"
#include "base/QZXLog.h"

QZCPushService& QZCPushService::sharedInstance() {
  static QZCPushService instance;
  return instance;
}

QZCPushService::QZCPushService() {
  // The callback captures the bare service pointer, which holds because the service is a
  // process-wide static. The returned token is kept in a member along with it.
  channelObserver_ = os::NotificationCenter::defaultCenter().addObserverForName(
      kQZCTarnChannelDidRestoreNotification, {}, [this](const os::Notification&) {
        auto handler = std::dynamic_pointer_cast<QZCTarnNotificationHandler>(
            handlerForTopic(QZCTarnNotificationHandler::staticTopicName()));
        // The cast gives null when no handler is registered, when it has died, or when another
        // kind of handler sits under the order topic.
        if (!handler) return;
        // The loop walks a separate list of strong references, so an observer may add or remove
        // itself while being told.
        for (const auto& observer : handler->liveObservers()) observer->onPushChannelRestored();
      });
}

void QZCPushService::registerNotificationHandler(const std::shared_ptr<QZCPushNotificationHandler>& handler,
                                                 const std::string& topicName) {
  // A refused registration leaves the topic's present handler in place.
  if (!handler || topicName.empty()) {
    QZLogError("topicName和handler不能为空");
    return;
  }
  topicMapTable_[topicName] = handler;
}

std::shared_ptr<QZCPushNotificationHandler> QZCPushService::handlerForTopic(const std::string& topicName) const {
  auto it = topicMapTable_.find(topicName);
  // A dead handler looks the same to callers as one never registered; its entry stays in the table
  // until the topic is registered again.
  return it == topicMapTable_.end() ? nullptr : it->second.lock();
}

void QZCPushService::addMessageObserver(const std::shared_ptr<QZCMessageHandler>& observer) {
  auto handler = std::dynamic_pointer_cast<QZCTarnNotificationHandler>(
      handlerForTopic(QZCTarnNotificationHandler::staticTopicName()));
  // The observer list lives in the handler, so observers do not move over when another handler
  // replaces it.
  if (handler) handler->addMessageObserver(observer);
}

void QZCPushService::removeMessageObserver(const std::shared_ptr<QZCMessageHandler>& observer) {
  auto handler = std::dynamic_pointer_cast<QZCTarnNotificationHandler>(
      handlerForTopic(QZCTarnNotificationHandler::staticTopicName()));
  if (handler) handler->removeMessageObserver(observer);
}

void QZCPushService::bindUserId(const std::optional<std::string>& userId, Completion completion) {
  QZCTarnManager::sharedInstance()->bindUserId(userId, std::move(completion));
}

void QZCPushService::bindUserId(const std::optional<std::string>& userId, Completion completion,
                                std::function<void()> boundLater) {
  QZCTarnManager::sharedInstance()->bindUserId(userId, std::move(completion), std::move(boundLater));
}

void QZCPushService::unbindUserId(const std::optional<std::string>& userId, Completion completion) {
  QZCTarnManager::sharedInstance()->unbindUserId(userId, std::move(completion));
}

void QZCPushService::bindServiceId(const std::optional<std::string>& serviceId, Completion completion) {
  // Both callbacks keep their own copy of the id, as they may run after the caller's argument is
  // gone.
  std::string id = serviceId.value_or("");
  QZCTarnManager::sharedInstance()->bindServiceId(
      serviceId,
      [id, completion](const os::ErrorRef& error) {
        if (error) {
          QZLogError("订阅Topic失败. errror = %@", error);
        } else {
          QZLogInfo("订阅Topic成功: %@", id);
        }
        // The caller hears of success and failure alike, after the log line; an empty completion
        // is allowed.
        if (completion) completion(error);
      },
      [this, id](const std::optional<std::string>& dataId, const std::optional<std::string>& data,
                 const os::ErrorRef& error) {
        // A delivery with an error ends here and reaches no handler.
        if (error) {
          QZLogError("收到TARN数据出错. error = %@", error);
          return;
        }
        // The service id and the topic name are the same text.
        auto handler = handlerForTopic(id);
        // The lookup happens at each delivery, so a handler may be registered or replaced after
        // the binding. Data arriving while there is none is dropped.
        if (!handler) return;
        handler->onReceiveData(data.value_or(""), dataId.value_or(""));
      });
}

void QZCPushService::unbindServiceId(const std::optional<std::string>& serviceId, Completion completion) {
  QZCTarnManager::sharedInstance()->unbindServiceId(serviceId, std::move(completion));
}

// Only the handler table is emptied; the channel subscription and the bindings in the wrapper
// stay.
void QZCPushService::resetForTesting() { topicMapTable_.clear(); }

QZCAPNService& QZCAPNService::sharedInstance() {
  static QZCAPNService instance;
  return instance;
}

void QZCAPNService::registerDeviceToken(const std::optional<std::string>& token,
                                        std::function<void(const os::ErrorRef&)> completion) {
  QZCTarnManager::sharedInstance()->bindDeviceToken(token, std::move(completion));
}

void QZCAPNService::unregisterDeviceTokenWithCompletion(std::function<void(const os::ErrorRef&)> completion) {
  QZCTarnManager::sharedInstance()->unbindDeviceTokenWithCompletionHandler(std::move(completion));
}
