#pragma once
// The courier's message box: groups of service messages with unread counts, pulled from the gateway,
// kept current by pushed message-box messages (type 1001) and by marking groups read, and told to
// observers after every change. The order-taking home screen shows its unread total; the script page
// "MessageBox" reads it through the module "messageBoxModule" (QZCLumoMessageBoxModule).
//
// Pushes are merged by message id (a message already in its group is not added again) and count as
// unread only when their "read" is false. A push that arrives while a pull is on its way is kept and
// merged into the pulled box. Observers are held weakly: a screen that goes away leaves the list by
// itself. Main thread only; gateway answers and pushes arrive on the main queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZCUser/Push/QZCPushNotificationHandler.h"
#include "QZCUser/TRELLIS/QZCTrellisModel.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/Object.h"

inline constexpr const char* kQZCMessageBoxPullAPI = "vendrel.pardo.msgcenter.allmessage.pull";
inline constexpr const char* kQZCMessageBoxReadAPI = "vendrel.pardo.msgcenter.msgstatus.update";
inline constexpr const char* kQZCMessageBoxModuleName = "messageBoxModule";

class QZCMessageBoxDetailModel : public QZCTrellisModel {
 public:
  bool isRead = false;
  std::optional<std::string> jumpPath;
  long long messageDate = 0;  // ms since 1970
  long long messageId = 0;
  std::optional<std::string> messageInfo;
  std::optional<std::string> messageTitle;
  OS_RECORD_DECLARE(QZCMessageBoxDetailModel)
};

class QZCMessageBoxGroupModel : public QZCTrellisModel {
 public:
  long long groupId = 0;
  std::optional<std::string> groupImageUrl;
  std::optional<std::string> groupTitle;
  long long unreadMessageCount = 0;
  std::vector<std::shared_ptr<QZCMessageBoxDetailModel>> detailMessageList;  // filled by code
  OS_RECORD_DECLARE(QZCMessageBoxGroupModel)
};

// The whole box.
class QZCMessageBoxModel : public QZCTrellisModel {
 public:
  long long unreadAllMessageCount = 0;
  std::vector<std::shared_ptr<QZCMessageBoxGroupModel>> groupList;  // filled by code

  // Messages newest first in every group, groups by their newest message.
  void sortMessageBoxData();
  // The sorted box as the page shows it: one map per group ("groupId", "iconUrl", "title",
  // "messageNumber", "iconWidth", "detail", "time").
  os::Value messageBoxDataArray();
  OS_RECORD_DECLARE(QZCMessageBoxModel)
};

// "HH:mm" for a time of today (device's calendar and time zone), else "yyyy-MM-dd".
std::string QZCMessageBoxTimeString(long long messageDate);

class QZCMessageBoxService : public os::Object {
 public:
  QZCMessageBoxService();
  void getAllMessageWithSuccessBlock(std::function<void(std::shared_ptr<QZCMessageBoxModel>)> success,
                                     std::function<void(const os::ErrorRef&)> failure);
  void setMessageBoxGroupStatusReadWithGroupID(long long groupId, std::function<void()> success,
                                               std::function<void(const os::ErrorRef&)> failure);
  // The box of a pull's data object (nullptr when it is not an object).
  static std::shared_ptr<QZCMessageBoxModel> boxWithData(const os::Value& data);

 private:
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};

class QZCMessageBoxManagerDelegate {
 public:
  virtual ~QZCMessageBoxManagerDelegate() = default;
  // The current box (nullptr before the first successful pull).
  virtual void onUpdateMessageBoxWithModel(const std::shared_ptr<QZCMessageBoxModel>& model) = 0;
};

class QZCMessageBoxManager : public os::Object, public QZCMessageHandler {
 public:
  // The one manager, made on first use: it starts observing pushes and registers the script module.
  static std::shared_ptr<QZCMessageBoxManager> shareInstance();
  QZCMessageBoxManager();

  std::shared_ptr<QZCMessageBoxService> service() const { return service_; }
  // Pulls the whole box; on success keeps it as messageBoxModel and then runs the block (the observers
  // are not told). A failed pull changes nothing and runs nothing.
  void getAllMessageBoxInfoWithSuccessBlock(std::function<void()> success);
  // Marks a group read on the server; on success locally too, then the observers and the completion.
  // On a failure (the answer may be lost after the server acted) the box is pulled again and the
  // observers are told what it holds; the completion does not run.
  void setMessageBoxGroupStatusReadWithGroupID(long long groupId, std::function<void()> completion);
  std::shared_ptr<QZCMessageBoxModel> messageBoxModel() const { return messageBoxModel_; }
  bool isPulling() const { return pulls_ > 0; }
  // Adds an observer once (held weakly); it hears every later change of the box.
  void addMessageBoxModelUpdateObserver(const std::shared_ptr<QZCMessageBoxManagerDelegate>& observer);
  // Tells every live observer about the current box, in the order they were added, then the
  // registered script page.
  void sendUpdateMessageBoxCallback();

  // A message-box push (type 1001) is merged into the box; other types are ignored.
  void onReceiveMessage(const os::Value& message, long long type) override;
  // Appends the messages of a pushed group object not yet in the group; the number added unread.
  long long convertDictToJsonWithGroupDict(const os::Value& groupDict, QZCMessageBoxGroupModel& group);

  // The script page registered for updates (instance and callback id), held until replaced.
  const std::optional<std::string>& instanceId() const { return instanceId_; }
  const std::optional<std::string>& aliveCallBackID() const { return aliveCallBackID_; }
  void setInstanceId(std::optional<std::string> v) { instanceId_ = std::move(v); }
  void setAliveCallBackID(std::optional<std::string> v) { aliveCallBackID_ = std::move(v); }

  // At a sign-out (QZCUserLogoutNotification, observed from the first use on): the box, its pushes and
  // the registered page were the courier's who left; the next courier's badge and pages never show
  // them, and a pull sent before answers nothing.
  void courierSignedOut();

  // Forgets the box, the observers and the page and observes the current order-topic handler again (tests).
  void resetForTesting();

 private:
  void merge(const os::Value& message);
  std::shared_ptr<QZCMessageBoxService> service_;
  std::shared_ptr<QZCMessageBoxModel> messageBoxModel_;
  std::vector<std::weak_ptr<QZCMessageBoxManagerDelegate>> observers_;
  std::optional<std::string> instanceId_, aliveCallBackID_;
  int pulls_ = 0;
  unsigned long long signOuts_ = 0;  // a pull's answer counts only for the courier it was sent for
  std::vector<os::Value> pushesDuringPull_;
  std::shared_ptr<os::ObserverToken> signOutObservation_;
};
