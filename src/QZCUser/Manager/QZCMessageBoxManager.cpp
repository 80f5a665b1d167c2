#include "QZCUser/Manager/QZCMessageBoxManager.h"

#include <mutex>

#include "QZCUser/Push/QZCPushService.h"
#include "base/QZXLog.h"
#include "os/foundation/Saturating.h"

std::shared_ptr<QZCMessageBoxManager> QZCMessageBoxManager::shareInstance() {
  static std::shared_ptr<QZCMessageBoxManager> manager;
  static std::once_flag once;
  std::call_once(once, [] {
    manager = std::make_shared<QZCMessageBoxManager>();
    QZCPushService::sharedInstance().addMessageObserver(manager);
  });
  return manager;
}

QZCMessageBoxManager::QZCMessageBoxManager() : sessionManager_(QZCTrellisSessionManager::manager()) {}

void QZCMessageBoxManager::getAllMessageBoxInfoWithSuccessBlock(std::function<void()> success) {
  std::weak_ptr<QZCMessageBoxManager> weak = weak_from_this_as<QZCMessageBoxManager>();
  sessionManager_->GETWithAPI(
      kQZCMessageBoxPullAPI, os::Value::object(),
      [weak, success = std::move(success)](const os::Value& data) {
        auto self = weak.lock();
        if (!self) return;
        auto box = QZXJSONModel::modelWithJSON<QZCMessageBoxModel>(data);
        if (!box) {
          QZLogError("message box pull answered without a box: %@", data);
          return;
        }
        self->messageBoxModel_ = box;
        if (success) success();
      },
      [](const os::ErrorRef& error) { QZLogError("message box pull failed. error=%@", error); });
}

void QZCMessageBoxManager::addMessageBoxModelUpdateObserver(const std::shared_ptr<QZCMessageBoxManagerDelegate>& observer) {
  if (!observer) return;
  for (const auto& held : observers_) {
    if (held.lock() == observer) return;
  }
  observers_.push_back(observer);
}

void QZCMessageBoxManager::sendUpdateMessageBoxCallback() {
  std::erase_if(observers_, [](const auto& held) { return held.expired(); });
  auto observers = observers_;  // an observer may add another while it is told
  for (const auto& held : observers) {
    if (auto observer = held.lock()) observer->onUpdateMessageBoxWithModel(messageBoxModel_);
  }
}

void QZCMessageBoxManager::onReceiveMessage(const os::Value& message, long long type) {
  if (type != QZCMessageTypeMessageBox) return;
  if (messageBoxModel_) {
    auto groups = message.find("messageDTOList");
    if (groups != message.end() && groups->is_array()) {
      for (const auto& group : *groups) {
        if (!group.is_object()) continue;
        auto messages = group.find("subMessageDTOList");
        if (messages == group.end() || !messages->is_array()) continue;
        // Every pushed message counts as unread, whatever its "read" says.
        // The total starts from the server's count, which may already stand at the limit.
        messageBoxModel_->unreadAllMessageCount =
            os::saturatingAdd(messageBoxModel_->unreadAllMessageCount, static_cast<long long>(messages->size()));
      }
    }
  }
  sendUpdateMessageBoxCallback();
}

void QZCMessageBoxManager::resetForTesting() {
  messageBoxModel_.reset();
  observers_.clear();
  QZCPushService::sharedInstance().addMessageObserver(shared_from_this_as<QZCMessageBoxManager>());
}

OS_RECORD_DEFINE(QZCMessageBoxModel, QZCTrellisModel, OS_FIELD(unreadAllMessageCount))
