#pragma once
// The courier's message box as the order-taking home screen needs it: the box pulled from the gateway
// with its total of unread messages, kept current by pushed message-box messages (type 1001), and a
// list of observers told after every change. The message box pages of the account centre build on it.
//
// Observers are held weakly: a screen that goes away leaves the list by itself. Main thread only;
// gateway answers and pushes arrive on the main queue.
#include <functional>
#include <memory>
#include <vector>

#include "QZCUser/Push/QZCPushNotificationHandler.h"
#include "QZCUser/TRELLIS/QZCTrellisModel.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Object.h"

inline constexpr const char* kQZCMessageBoxPullAPI = "vendrel.pardo.msgcenter.allmessage.pull";

// The whole box, as far as it is kept here: the total of unread messages.
class QZCMessageBoxModel : public QZCTrellisModel {
 public:
  long long unreadAllMessageCount = 0;
  OS_RECORD_DECLARE(QZCMessageBoxModel)
};

class QZCMessageBoxManagerDelegate {
 public:
  virtual ~QZCMessageBoxManagerDelegate() = default;
  // The current box (nullptr before the first successful pull).
  virtual void onUpdateMessageBoxWithModel(const std::shared_ptr<QZCMessageBoxModel>& model) = 0;
};

class QZCMessageBoxManager : public os::Object, public QZCMessageHandler {
 public:
  // The one manager, made on first use; it starts observing the order topic's pushes then.
  static std::shared_ptr<QZCMessageBoxManager> shareInstance();
  QZCMessageBoxManager();

  // Pulls the whole box; on success keeps it as messageBoxModel and then runs the block (the observers
  // are not told). A failed pull changes nothing and runs nothing.
  void getAllMessageBoxInfoWithSuccessBlock(std::function<void()> success);
  // The current box; nullptr until a pull succeeded.
  std::shared_ptr<QZCMessageBoxModel> messageBoxModel() const { return messageBoxModel_; }
  // Adds an observer once (held weakly); it hears every later change of the box.
  void addMessageBoxModelUpdateObserver(const std::shared_ptr<QZCMessageBoxManagerDelegate>& observer);
  // Tells every live observer about the current box, in the order they were added.
  void sendUpdateMessageBoxCallback();

  // A message-box push (type 1001) counts each of its messages as unread, then the observers are told;
  // other types are ignored.
  void onReceiveMessage(const os::Value& message, long long type) override;

  // Forgets the box and the observers and observes the current order-topic handler again (tests).
  void resetForTesting();

 private:
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
  std::shared_ptr<QZCMessageBoxModel> messageBoxModel_;
  std::vector<std::weak_ptr<QZCMessageBoxManagerDelegate>> observers_;
};
