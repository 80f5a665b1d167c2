/*
 * Keeps the courier's message box in memory and updates it from three sides: pulls from the
 * gateway, pushed messages merged into it, and groups marked read. QZCMessageBoxService turns
 * replies into records, and the manager holds the current box and tells native observers and the
 * registered script page about changes. Two counters tie late answers to the right state: pulls_
 * says whether pushes must be kept for replay, and signOuts_ lets a pull notice that its session
 * has ended.
 */
#include "QZCUser/Manager/QZCMessageBoxManager.h"

#include <algorithm>
#include <mutex>

#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Manager/QZCLumoMessageBoxModule.h"
#include "QZCUser/Push/QZCPushService.h"
#include "base/QZXLog.h"
#include "os/foundation/Clock.h"
#include "os/foundation/DateFormatter.h"
#include "os/foundation/Saturating.h"
#include "os/script/ScriptEngine.h"
#include "ui/QZCLumoManager.h"

OS_RECORD_DEFINE(QZCMessageBoxDetailModel, QZCTrellisModel, OS_FIELD(isRead), OS_FIELD(jumpPath), OS_FIELD(messageDate),
                 OS_FIELD(messageId), OS_FIELD(messageInfo), OS_FIELD(messageTitle))
OS_RECORD_DEFINE(QZCMessageBoxGroupModel, QZCTrellisModel, OS_FIELD(groupId), OS_FIELD(groupImageUrl), OS_FIELD(groupTitle),
                 OS_FIELD(unreadMessageCount))
OS_RECORD_DEFINE(QZCMessageBoxModel, QZCTrellisModel, OS_FIELD(unreadAllMessageCount))

// ------------------------------------------------------------------------------------ box

std::string QZCMessageBoxTimeString(long long messageDate) {
  // The stored date is in milliseconds and is divided down to seconds: 1500 becomes 1.5.
  os::Date date(static_cast<double>(messageDate) / 1000.0);
  os::DateFormatter day("yyyy-MM-dd", "", "en_US_POSIX");
  std::string text = day.stringFromDate(date);
  // Today is decided by comparing calendar days as text, not by a distance of 24 hours. At 00:10 a
  // message from 23:50 shows its date, while one from 00:05 shows "00:05".
  if (text == day.stringFromDate(os::Date::now())) return os::DateFormatter("HH:mm", "", "en_US_POSIX").stringFromDate(date);
  return text;
}

void QZCMessageBoxModel::sortMessageBoxData() {
  // Messages are sorted before groups, because the group order below takes each front message as
  // the newest.
  for (auto& group : groupList) {
    std::stable_sort(group->detailMessageList.begin(), group->detailMessageList.end(),
                     [](const auto& a, const auto& b) { return a->messageDate > b->messageDate; });
  }
  // A group without messages counts as date 0 and so sinks below groups with positive dates.
  // Groups with equal dates keep their order, as the sort is stable.
  auto newest = [](const std::shared_ptr<QZCMessageBoxGroupModel>& g) {
    return g->detailMessageList.empty() ? 0LL : g->detailMessageList.front()->messageDate;
  };
  std::stable_sort(groupList.begin(), groupList.end(), [&](const auto& a, const auto& b) { return newest(a) > newest(b); });
}

os::Value QZCMessageBoxModel::messageBoxDataArray() {
  // This sorts the box itself, not a copy. The front message used below is therefore the newest,
  // and later readers of the box see the new order too.
  sortMessageBoxData();
  os::Value out = os::Value::array();
  for (const auto& g : groupList) {
    long long unread = g->unreadMessageCount;
    os::Value map = {{"groupId", g->groupId}, {"iconUrl", g->groupImageUrl.value_or("")}, {"title", g->groupTitle.value_or("")}};
    // The page gets two kinds of value here: a number up to 99, and the text "99+" from 100 on.
    if (unread >= 100) {
      map["messageNumber"] = "99+";
    } else {
      map["messageNumber"] = unread;
    }
    // The width follows the length of the badge: 7 unread gives 26, 42 gives 40, 150 gives 50, and
    // none gives 0.
    map["iconWidth"] = unread >= 100 ? 50 : unread >= 10 ? 40 : unread >= 1 ? 26 : 0;
    // A group without messages still carries every key the page reads.
    auto first = g->detailMessageList.empty() ? nullptr : g->detailMessageList.front();
    map["detail"] = first ? first->messageInfo.value_or("") : "";
    map["time"] = first ? QZCMessageBoxTimeString(first->messageDate) : "";
    out.push_back(std::move(map));
  }
  return out;
}

// ------------------------------------------------------------------------------------ service

QZCMessageBoxService::QZCMessageBoxService() : sessionManager_(QZCTrellisSessionManager::manager()) {}

// The group and message lists are not among the fields listed for the records above, so they are
// walked by hand. Each list sits inside a wrapper object, once for the groups and again within
// each group. Data without a group array gives a box with no groups, and an element that yields no
// record is skipped.
std::shared_ptr<QZCMessageBoxModel> QZCMessageBoxService::boxWithData(const os::Value& data) {
  auto box = QZXJSONModel::modelWithJSON<QZCMessageBoxModel>(data);
  if (!box) return nullptr;
  box->groupList.clear();
  const os::Value& groups = os::valueForKey(os::valueForKey(data, "message_dto_list"), "xq_message_dto");
  if (!groups.is_array()) return box;
  for (const auto& g : groups) {
    auto group = QZXJSONModel::modelWithJSON<QZCMessageBoxGroupModel>(g);
    if (!group) continue;
    const os::Value& messages = os::valueForKey(os::valueForKey(g, "sub_message_dto_list"), "xq_sub_message_dto");
    if (messages.is_array()) {
      for (const auto& m : messages) {
        if (auto detail = QZXJSONModel::modelWithJSON<QZCMessageBoxDetailModel>(m)) group->detailMessageList.push_back(detail);
      }
    }
    box->groupList.push_back(group);
  }
  return box;
}

void QZCMessageBoxService::getAllMessageWithSuccessBlock(std::function<void(std::shared_ptr<QZCMessageBoxModel>)> success,
                                                         std::function<void(const os::ErrorRef&)> failure) {
  sessionManager_->GETWithAPI(
      kQZCMessageBoxPullAPI, os::Value::object(),
      [success](const os::Value& data) {
        // The box may be null when the data holds no record. The manager then logs it, keeps the
        // box it has and does not run its caller's block.
        if (success) success(boxWithData(data));
      },
      [failure](const os::ErrorRef& error) {
        if (failure) failure(error);
      });
}

void QZCMessageBoxService::setMessageBoxGroupStatusReadWithGroupID(long long groupId, std::function<void()> success,
                                                                   std::function<void(const os::ErrorRef&)> failure) {
  sessionManager_->GETWithAPI(
      kQZCMessageBoxReadAPI, os::Value{{"group_id", std::to_string(groupId)}},
      [success](const os::Value&) {
        if (success) success();
      },
      [failure](const os::ErrorRef& error) {
        if (failure) failure(error);
      });
}

// ------------------------------------------------------------------------------------ manager

std::shared_ptr<QZCMessageBoxManager> QZCMessageBoxManager::shareInstance() {
  static std::shared_ptr<QZCMessageBoxManager> manager;
  static std::once_flag once;
  // The object is owned by a shared_ptr before anything is registered, as the observers and its
  // own weak pointers need that. Push subscription, sign-out observation and script module are set
  // up in the same single run, so a first caller gets a connected manager.
  std::call_once(once, [] {
    manager = std::make_shared<QZCMessageBoxManager>();
    QZCPushService::sharedInstance().addMessageObserver(manager);
    // The manager stores the observation, so a strong pointer in its block could keep the manager
    // alive through itself.
    std::weak_ptr<QZCMessageBoxManager> weak = manager;
    manager->signOutObservation_ = os::NotificationCenter::defaultCenter().addObserverForName(
        QZCUserLogoutNotification, nullptr, [weak](const os::Notification&) {
          if (auto self = weak.lock()) self->courierSignedOut();
        });
    QZCLumoManager::shareInstance().registerModule<QZCLumoMessageBoxModule>(kQZCMessageBoxModuleName);
  });
  return manager;
}

QZCMessageBoxManager::QZCMessageBoxManager() : service_(std::make_shared<QZCMessageBoxService>()) {}

void QZCMessageBoxManager::getAllMessageBoxInfoWithSuccessBlock(std::function<void()> success) {
  std::weak_ptr<QZCMessageBoxManager> weak = weak_from_this_as<QZCMessageBoxManager>();
  // Counted before the request leaves, so that a push arriving from now on is kept for replay.
  ++pulls_;
  // The answer compares this copy with the counter. If a pull starts at 3 and a sign-out raises
  // the counter to 4, the answer is dropped and the success block does not run.
  const unsigned long long signOuts = signOuts_;
  service_->getAllMessageWithSuccessBlock(
      [weak, signOuts, success = std::move(success)](std::shared_ptr<QZCMessageBoxModel> box) {
        auto self = weak.lock();
        if (!self || self->signOuts_ != signOuts) return;  // his box, and he has signed out since
        // This comes after the session check on purpose: a sign-out has already set the count to
        // 0, and a stale answer would take it below that.
        --self->pulls_;
        if (!box) {
          QZLogError("message box pull answered without a box");
          return;
        }
        self->messageBoxModel_ = box;
        // Pushes that came while the pull was on its way are merged again (by id, so once).
        auto kept = std::move(self->pushesDuringPull_);
        // A moved-from container is only sure to be in a valid state, so it is emptied explicitly
        // before later pushes use it.
        self->pushesDuringPull_.clear();
        for (const auto& message : kept) self->merge(message);
        if (success) success();
        // Without replayed pushes only the success block hears of the pull. A caller that wants
        // the observers told sends the update itself, as the failure path of marking read does.
        if (!kept.empty()) self->sendUpdateMessageBoxCallback();
      },
      [weak, signOuts](const os::ErrorRef& error) {
        QZLogError("message box pull failed. error=%@", error);
        // Kept pushes are dropped only when the last pull has ended. With two under way, the other
        // may still replace the box and need them.
        if (auto self = weak.lock(); self && self->signOuts_ == signOuts) {
          // The box stays as it was, with those pushes already merged into it.
          if (--self->pulls_ == 0) self->pushesDuringPull_.clear();
        }
      });
}

void QZCMessageBoxManager::setMessageBoxGroupStatusReadWithGroupID(long long groupId, std::function<void()> completion) {
  std::weak_ptr<QZCMessageBoxManager> weak = weak_from_this_as<QZCMessageBoxManager>();
  service_->setMessageBoxGroupStatusReadWithGroupID(
      groupId,
      [weak, groupId, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        // The group is looked up when the answer comes, since a pull may have replaced the box
        // after the request. With no box or no such group, the update and the completion still
        // run.
        if (auto box = self->messageBoxModel_) {
          for (auto& group : box->groupList) {
            if (group->groupId != groupId) continue;
            // The total loses what the group still counted, so this must come before the group is
            // set to 0: 12 in all with 5 in the group leaves 7.
            box->unreadAllMessageCount = os::saturatingSubtract(box->unreadAllMessageCount, group->unreadMessageCount);
            group->unreadMessageCount = 0;
            for (auto& m : group->detailMessageList) m->isRead = true;
            break;
          }
        }
        self->sendUpdateMessageBoxCallback();
        if (completion) completion();
      },
      [weak](const os::ErrorRef& error) {
        QZLogError("message box mark read failed. error=%@", error);
        // The answer may have been lost after the server marked the group: the box is read again, so
        // the badges show what the server holds rather than what was there before.
        auto self = weak.lock();
        if (!self) return;
        std::weak_ptr<QZCMessageBoxManager> again = self;
        self->getAllMessageBoxInfoWithSuccessBlock([again] {
          if (auto manager = again.lock()) manager->sendUpdateMessageBoxCallback();
        });
      });
}

void QZCMessageBoxManager::addMessageBoxModelUpdateObserver(const std::shared_ptr<QZCMessageBoxManagerDelegate>& observer) {
  if (!observer) return;
  // An observer already held is not added again, or it would be told twice of one change. The list
  // holds observers weakly, so adding one does not keep it alive.
  for (const auto& held : observers_) {
    if (held.lock() == observer) return;
  }
  observers_.push_back(observer);
}

void QZCMessageBoxManager::sendUpdateMessageBoxCallback() {
  std::erase_if(observers_, [](const auto& held) { return held.expired(); });
  auto observers = observers_;  // an observer may add another while it is told
  for (const auto& held : observers) {
    // The box can be null here, for instance when a push comes before the first pull, so observers
    // must cope with that.
    if (auto observer = held.lock()) observer->onUpdateMessageBoxWithModel(messageBoxModel_);
  }
  // Building the array sorts the box, and this happens after the observers were told, so they
  // cannot count on its order.
  if (instanceId_ && aliveCallBackID_ && messageBoxModel_) {
    os::script::ScriptEngine::shared().callBack(*instanceId_, *aliveCallBackID_, messageBoxModel_->messageBoxDataArray(), true);
  }
}

// Appends a push's new messages to the group, raises the group's unread count and returns the
// number of unread ones added, by which the caller raises the box total. Three messages, one
// already known and one marked read, give 1.
long long QZCMessageBoxManager::convertDictToJsonWithGroupDict(const os::Value& groupDict, QZCMessageBoxGroupModel& group) {
  const os::Value& messages = os::valueForKey(groupDict, "subMessageDTOList");
  if (!messages.is_array()) return 0;
  long long unread = 0;
  for (const auto& m : messages) {
    if (!m.is_object()) continue;
    // A message with an id is added once (pushed again, or already pulled); one without cannot be
    // recognised and is taken as new.
    const os::Value& idValue = os::valueForKey(m, "messageId");
    long long id = os::longLongValue(idValue);
    // Messages added earlier in this loop are searched too, so an id repeated within one push is
    // also taken once.
    bool known = !idValue.is_null() && std::any_of(group.detailMessageList.begin(), group.detailMessageList.end(),
                                                   [id](const auto& d) { return d->messageId == id; });
    if (known) continue;
    auto detail = std::make_shared<QZCMessageBoxDetailModel>();
    detail->isRead = os::boolValue(os::valueForKey(m, "read"));
    detail->messageDate = os::longLongValue(os::valueForKey(m, "messageDate"));
    detail->messageId = id;
    // A missing text stays absent rather than becoming empty.
    auto text = [&](const char* key) -> std::optional<std::string> {
      const os::Value& v = os::valueForKey(m, key);
      return v.is_null() ? std::nullopt : std::optional<std::string>(os::stringValue(v));
    };
    detail->messageInfo = text("messageInfo");
    detail->jumpPath = text("jumpPath");
    detail->messageTitle = text("messageTitle");
    group.detailMessageList.push_back(detail);
    if (!detail->isRead) {
      group.unreadMessageCount = os::saturatingAdd(group.unreadMessageCount, 1LL);
      ++unread;
    }
  }
  return unread;
}

// Adds pushed messages to the current box, group by group. A group already there keeps its title
// and image, and an unknown one is created even if it brings no messages. Without a box nothing is
// merged.
void QZCMessageBoxManager::merge(const os::Value& message) {
  auto box = messageBoxModel_;
  if (!box) return;
  const os::Value& groups = os::valueForKey(message, "messageDTOList");
  if (!groups.is_array()) return;
  for (const auto& g : groups) {
    if (!g.is_object()) continue;
    long long groupId = os::longLongValue(os::valueForKey(g, "groupId"));
    bool found = false;
    for (auto& group : box->groupList) {
      if (group->groupId != groupId) continue;
      found = true;
      box->unreadAllMessageCount = os::saturatingAdd(box->unreadAllMessageCount, convertDictToJsonWithGroupDict(g, *group));
    }
    if (found) continue;
    auto group = std::make_shared<QZCMessageBoxGroupModel>();
    group->groupId = groupId;
    const os::Value& image = os::valueForKey(g, "groupImageURL");
    const os::Value& title = os::valueForKey(g, "groupTitle");
    if (!image.is_null()) group->groupImageUrl = os::stringValue(image);
    if (!title.is_null()) group->groupTitle = os::stringValue(title);
    // The new group starts at zero unread, so the returned number is its whole share of the total.
    box->unreadAllMessageCount = os::saturatingAdd(box->unreadAllMessageCount, convertDictToJsonWithGroupDict(g, *group));
    box->groupList.push_back(group);
  }
}

void QZCMessageBoxManager::onReceiveMessage(const os::Value& message, long long type) {
  if (type != QZCMessageTypeMessageBox) return;
  if (pulls_ > 0) pushesDuringPull_.push_back(message);  // the pulled box replaces this one: merge again then
  // The current box takes the push even while a pull is under way, so observers need not wait for
  // the answer. The update goes out even if the merge added nothing.
  merge(message);
  sendUpdateMessageBoxCallback();
}

// Forgets the courier's box and page but leaves the observers registered, and does not tell them.
void QZCMessageBoxManager::courierSignedOut() {
  // Raising the counter makes pulls still under way stale, which is why pulls_ can be set to 0
  // below while requests are out.
  ++signOuts_;
  messageBoxModel_.reset();
  instanceId_.reset();
  aliveCallBackID_.reset();
  pulls_ = 0;
  pushesDuringPull_.clear();
}

// Unlike a sign-out, this drops the observers too. The manager is added to the push service again
// here because the one-time set-up in shareInstance will not run a second time.
void QZCMessageBoxManager::resetForTesting() {
  messageBoxModel_.reset();
  observers_.clear();
  instanceId_.reset();
  aliveCallBackID_.reset();
  pulls_ = 0;
  pushesDuringPull_.clear();
  QZCPushService::sharedInstance().addMessageObserver(shared_from_this_as<QZCMessageBoxManager>());
}
