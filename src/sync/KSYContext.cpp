/*
 * Holds the state that the sync client shares and moves messages through it. An outgoing envelope
 * is built from the current group and user and handed to the transport; events go the other way,
 * through a block on the main queue to the live observers. mutex_ is held just long enough to copy
 * or change fields, while userChangeMutex_ keeps the bound user fixed for a whole check, build and
 * send. Sequence comparison and failure reports stand apart from this state.
 */
#include "sync/KSYContext.h"

#include <algorithm>

#include "base/QZXLog.h"
#include "os/foundation/Bundle.h"
#include "os/foundation/RunLoop.h"

std::optional<std::string> KSYContext::group() const {
  std::lock_guard lock(mutex_);
  return group_;
}
void KSYContext::setGroup(std::optional<std::string> group) {
  std::lock_guard lock(mutex_);
  group_ = std::move(group);
}
std::optional<std::string> KSYContext::userId() const {
  std::lock_guard lock(mutex_);
  return userId_;
}
void KSYContext::setUserId(std::optional<std::string> userId) {
  // Waits for a running sendDataToRemoteForUser, so the user cannot change between its check and
  // its hand-over. That method takes the two locks in the same order; reversing them here could
  // deadlock.
  std::lock_guard change(userChangeMutex_);
  std::lock_guard lock(mutex_);
  userId_ = std::move(userId);
}
KSYLongConnectionProviderProtocol* KSYContext::longConnectionProvider() const {
  std::lock_guard lock(mutex_);
  return provider_;
}
void KSYContext::setLongConnectionProvider(KSYLongConnectionProviderProtocol* provider) {
  std::lock_guard lock(mutex_);
  provider_ = provider;
}

void KSYContext::addDelegate(const std::string& topic, const std::shared_ptr<KSYDelegate>& delegate) {
  std::lock_guard lock(mutex_);
  // Duplicates are not filtered: an observer added twice under a topic is called twice for each
  // event.
  delegates_[topic].push_back(delegate);
}

void KSYContext::removeDelegate(const KSYDelegate* delegate) {
  std::lock_guard lock(mutex_);
  for (auto& [topic, holders] : delegates_) {
    std::erase_if(holders, [&](const std::weak_ptr<KSYDelegate>& h) {
      auto d = h.lock();
      // Expired holders go along with the wanted one. The topic's entry stays in the map even when
      // its list becomes empty.
      return !d || d.get() == delegate;
    });
  }
}

std::vector<std::string> KSYContext::observedTopics() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [topic, holders] : delegates_) {
    if (std::any_of(holders.begin(), holders.end(), [](const auto& h) { return !h.expired(); })) out.push_back(topic);
  }
  return out;
}

void KSYContext::performAllDelegates(std::function<void(KSYDelegate&)> call) {
  {
    std::lock_guard lock(mutex_);
    if (delegates_.empty()) return;
  }
  // Holders are resolved when the block runs: an observer gone by then is skipped.
  os::RunLoop::main().async([this, call] {
    // Strong references keep the observers alive during the calls. The lock is released before
    // them, since an observer that adds or removes a delegate would otherwise lock mutex_ twice.
    std::vector<std::shared_ptr<KSYDelegate>> live;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [topic, holders] : delegates_) {
        for (const auto& h : holders) {
          if (auto d = h.lock()) live.push_back(d);
        }
      }
    }
    for (const auto& d : live) call(*d);
  });
}

void KSYContext::performDelegatesOfTopic(const std::string& topic, std::function<void(KSYDelegate&)> call) {
  if (topic.empty()) return;
  {
    std::lock_guard lock(mutex_);
    if (delegates_.empty()) return;
  }
  // The block holds a bare this, so the context must outlive blocks still queued. Topic and call
  // are copied, so the caller's own may go.
  os::RunLoop::main().async([this, topic, call] {
    std::vector<std::shared_ptr<KSYDelegate>> live;
    {
      std::lock_guard lock(mutex_);
      auto it = delegates_.find(topic);
      if (it == delegates_.end()) return;
      for (const auto& h : it->second) {
        if (auto d = h.lock()) live.push_back(d);
      }
    }
    for (const auto& d : live) call(*d);
  });
}

bool KSYContext::sendDataToRemote(const std::string& data, SendCallBack callBack) {
  // Copied out under the lock and used after it, so the transport can read the context while
  // sending. The pointer is not owned: whoever registers a provider must keep it alive until it is
  // replaced.
  KSYLongConnectionProviderProtocol* provider = longConnectionProvider();
  if (!provider) return false;
  provider->sendDataToRemote(data, [callBack](const os::ErrorRef& error, const os::Value& result) {
    // The wrapper lets a caller pass an empty callback, while the transport still gets one it can
    // call.
    if (callBack) callBack(error, result);
  });
  return true;
}

bool KSYContext::sendDataToRemoteForUser(const std::string& userId, const std::function<std::string()>& build,
                                         SendCallBack callBack) {
  // Held through check, build and hand-over. Reading the user inside build is fine, as that takes
  // only mutex_; a setUserId from build, or from the transport before it returns, would wait for
  // this mutex on the thread that holds it.
  std::lock_guard change(userChangeMutex_);
  auto bound = this->userId();
  if (userId.empty() || !bound || *bound != userId) return false;
  return sendDataToRemote(build(), std::move(callBack));
}

namespace {

std::string build(const KSYContext& context, const std::optional<std::string>& topic, int requestType,
                  const os::Value& data) {
  os::Value parameter = os::Value::object();
  // A missing group or user is sent as an empty text, whereas a missing topic leaves its key out.
  parameter["group"] = context.group().value_or("");
  parameter["user_id"] = context.userId().value_or("");
  if (topic) parameter["topic"] = *topic;
  parameter["data"] = data;
  os::Value envelope = {{"protocol", "ksy"},
                        {"version", "1.0"},
                        {"app_version", KSYUtils::appVersion()},
                        {"content", {{"request_type", requestType}, {"request_parameter", parameter}}}};
  return envelope.dump(2);
}

}  // namespace

std::string KSYRequestBuilder::buildRequestData(const KSYContext& context, int requestType, const os::Value& data) {
  return build(context, std::nullopt, requestType, data);
}

std::string KSYRequestBuilder::buildRequestData(const KSYContext& context, const std::string& topic, int requestType,
                                                const os::Value& data) {
  return build(context, topic, requestType, data);
}

KSYUtils& KSYUtils::sharedInstance() {
  static KSYUtils utils;
  return utils;
}

std::string KSYUtils::appVersion() {
  return os::stringValue(os::valueForKey(os::Bundle::mainBundle().infoDictionary(), "CFBundleShortVersionString"));
}

void KSYUtils::setEnableLog(bool) {}

void KSYUtils::commitFailWithPage(const std::string& page, const std::string& monitorPoint, const std::string& errorCode,
                                  const std::string& errorMsg) {
  std::shared_ptr<KSYAppMonitorProtocol> delegate;
  {
    std::lock_guard lock(sharedInstance().mutex_);
    // The copy keeps the delegate alive if another thread replaces it meanwhile. It is called
    // after the lock is released, so it may itself set a new delegate.
    delegate = sharedInstance().appMonitorDelegate_;
  }
  if (delegate) delegate->commitFailWithPage(page, monitorPoint, errorCode, errorMsg);
}

void KSYUtils::setAppMonitorDelegate(std::shared_ptr<KSYAppMonitorProtocol> delegate) {
  std::lock_guard lock(mutex_);
  appMonitorDelegate_ = std::move(delegate);
}

int KSYCompareSequences(const std::string& a, const std::string& b) {
  auto digits = [](const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; };
  if (digits(a) && digits(b)) {
    // Cuts leading zeros but keeps at least one digit: "007" becomes "7". In "000" no other digit
    // is found, so min picks index 2 and leaves "0".
    std::string x = a.substr(std::min(a.find_first_not_of('0'), a.size() - 1));
    std::string y = b.substr(std::min(b.find_first_not_of('0'), b.size() - 1));
    // Without leading zeros the longer text is the larger number, so "10" against "9" gives 1.
    // Equal lengths compare digit by digit. Nothing is converted to an integer, so long sequences
    // cannot overflow.
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
  }
  // One empty or non-digit text is enough to compare both as texts: "10" against "9a" gives -1.
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}
