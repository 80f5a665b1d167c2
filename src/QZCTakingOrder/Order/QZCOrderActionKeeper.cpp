/*
 * Settles an order action whose answer was lost by reading the order until its status decides.
 * hold() stores an entry under courier and order and starts a read; the reply goes to judge(),
 * which either schedules another read through the entry's retry or erases the entry and posts the
 * outcome. The retry, a tap and a returning network all come in through the same read(), and the
 * entry's reading flag keeps their requests from overlapping. The held map has no lock, so
 * everything here belongs on the main thread.
 */
#include "QZCTakingOrder/Order/QZCOrderActionKeeper.h"

#include "QZCUser/Auth/QZCAuthService.h"
#include "os/foundation/NotificationCenter.h"
#include "os/net/Reachability.h"

namespace {

constexpr const char* kOrderListChange = "orderListChange";
constexpr const char* kRequestMyOrderListData = "RequestMyOrderListData";

struct Verdict {
  const char* outcome = nullptr;  // null: still unknown
  const char* message = nullptr;
};

// Status is tested before age, so a late read still reports what really happened: a cancellation
// past the stamp's lifetime whose order stands at 30 gives "kept", not "notMade". An empty Verdict
// means the status proves nothing yet and the action stays held.
Verdict verdictOf(QZCOrderAction action, int status, bool stampTooOld) {
  using K = QZCOrderActionKeeper;
  switch (action) {
    case QZCOrderAction::takePackage:
      if (status == QZOrderStatusWaitingForMailNo || status == QZOrderStatusFinished) return {"done", nullptr};
      if (status == QZOrderStatusCanceled) return {"cancelled", K::kOrderCancelledMessage};
      if (stampTooOld) return {"notMade", K::kTakeNotMadeMessage};
      return {};
    case QZCOrderAction::waybill:
      if (status == QZOrderStatusFinished) return {"done", nullptr};
      if (status == QZOrderStatusCanceled) return {"cancelled", K::kOrderCancelledMessage};
      if (stampTooOld) return {"notMade", K::kWaybillNotStoredMessage};
      return {};
    case QZCOrderAction::cancel:
      if (status == QZOrderStatusCanceled) return {"done", K::kCancelDoneMessage};
      if (status == QZOrderStatusWaitingForMailNo || status == QZOrderStatusFinished) return {"kept", K::kCancelKeptMessage};
      if (stampTooOld) return {"notMade", K::kCancelNotMadeMessage};
      return {};
  }
  return {};
}

}  // namespace

QZCOrderActionKeeper& QZCOrderActionKeeper::shared() {
  static QZCOrderActionKeeper keeper;
  return keeper;
}

QZCOrderActionKeeper::QZCOrderActionKeeper() : service_(std::make_shared<QZCCollectOrderService>()) {
  // A network that comes back reads every held order at once (a server that simply answers again
  // changes no network status: the growing wait covers that).
  reachabilityObserver_ = os::net::Reachability::shared().addObserver([](os::net::Reachability::Status status) {
    // A change between two reachable states reads too; read() skips the entries whose request is
    // still out.
    if (status != os::net::Reachability::Status::notReachable) shared().readAll();
  });
}

const char* QZCOrderActionKeeper::actionName(QZCOrderAction action) {
  switch (action) {
    case QZCOrderAction::takePackage: return "takePackage";
    case QZCOrderAction::waybill: return "waybill";
    case QZCOrderAction::cancel: return "cancel";
  }
  return "";
}

// Empty when nobody is signed in or the profile has no id; keys built then start with "/".
std::string QZCOrderActionKeeper::courierId() const {
  auto profile = QZCAuthService::sharedInstance().userInfo();
  return profile && profile->qzUserId ? *profile->qzUserId : std::string();
}

void QZCOrderActionKeeper::hold(const std::string& orderId, QZCOrderAction action, os::Date sentAt) {
  if (orderId.empty()) return;
  std::string key = keyOf(orderId);
  auto found = held_.find(key);
  // The first action held wins: a second hold() for the same order replaces neither its action nor
  // its time, and only asks for another read.
  if (found == held_.end()) {
    Held entry;
    entry.action = action;
    entry.sentAt = sentAt;
    // The key is fixed at hold time. If another courier is signed in when the retry fires, read()
    // finds that the key's prefix is not his and sends nothing.
    entry.retry = std::make_unique<QZCConfirmRetry>([this, key, orderId] { read(key, orderId); });
    found = held_.emplace(key, std::move(entry)).first;
  }
  read(key, orderId);
}

std::optional<QZCOrderAction> QZCOrderActionKeeper::heldAction(const std::string& orderId) const {
  auto found = held_.find(keyOf(orderId));
  if (found == held_.end()) return std::nullopt;
  return found->second.action;
}

bool QZCOrderActionKeeper::isReading(const std::string& orderId) const {
  auto found = held_.find(keyOf(orderId));
  return found != held_.end() && found->second.reading;
}

void QZCOrderActionKeeper::readNow(const std::string& orderId) {
  if (isHeld(orderId)) read(keyOf(orderId), orderId);
}

void QZCOrderActionKeeper::readAll() {
  // The slash ends the courier's id, so courier "12" does not match a key such as "123/A9".
  std::string prefix = courierId() + "/";
  // The keys are copied out before any read, because a read ends in judge(), which may erase from
  // held_ and would invalidate the iterator of a loop still running over it.
  std::vector<std::pair<std::string, std::string>> keys;
  for (const auto& [key, entry] : held_) {
    if (key.compare(0, prefix.size(), prefix) == 0) keys.emplace_back(key, key.substr(prefix.size()));
  }
  for (const auto& [key, orderId] : keys) read(key, orderId);
}

void QZCOrderActionKeeper::forgetAll() {
  held_.clear();
  // A reply to a read sent at epoch 0 now meets epoch 1 and is dropped. Looking up the key would
  // not be enough: the same order may have been held anew, and the old reply would settle the new
  // entry.
  ++epoch_;
  service_ = std::make_shared<QZCCollectOrderService>();  // as a new process would have it
}

void QZCOrderActionKeeper::read(const std::string& key, const std::string& orderId) {
  auto found = held_.find(key);
  if (found == held_.end() || found->second.reading) return;  // a read on its way settles it
  // Another courier signed in meanwhile: his session cannot read this order, and nothing is read for
  // it until its own courier is back (his pages read it then).
  if (key.compare(0, courierId().size() + 1, courierId() + "/") != 0) return;
  // Set before the request goes out, so that a reply can only clear it afterwards.
  found->second.reading = true;
  std::uint64_t epoch = epoch_;
  service_->queryOrderDetailInfoByOrderId(orderId, [this, key, orderId, epoch](QZOrderRef order, auto) {
    if (epoch != epoch_) return;
    auto found = held_.find(key);
    if (found == held_.end()) return;
    found->second.reading = false;
    // Observers match orders by id, so a reply without one takes the id that was asked for.
    if (order && (!order->orderId || order->orderId->empty())) order->orderId = orderId;
    judge(key, orderId, order);
  });
}

void QZCOrderActionKeeper::judge(const std::string& key, const std::string& orderId, const QZOrderRef& order) {
  auto found = held_.find(key);
  if (found == held_.end()) return;
  QZCOrderAction action = found->second.action;
  Verdict verdict;
  // Age counts only with an order in hand: after a failed read the verdict stays empty, however
  // old the request is.
  if (order) {
    bool tooOld = os::Date::now().timeIntervalSince(found->second.sentAt) > QZCConfirmRetry::kStampLifetime;
    verdict = verdictOf(action, order->orderStatus, tooOld);
  }
  os::Value info = {{"order_id", orderId}, {"action", actionName(action)}};
  auto& center = os::NotificationCenter::defaultCenter();
  if (!verdict.outcome) {
    found->second.retry->schedule();  // each read that tells nothing waits longer for the next
    info["state"] = "held";
    center.postNotificationName(kQZCOrderActionNotification, order, info);
    return;
  }
  // Erased, along with its retry, before anything is posted, so an observer that asks heldAction()
  // in response already finds the order free.
  held_.erase(found);
  info["state"] = "settled";
  info["outcome"] = verdict.outcome;
  if (verdict.message) info["message"] = verdict.message;
  center.postNotificationName(kQZCOrderActionNotification, order, info);
  center.postNotificationName(kOrderListChange, order);
  center.postNotificationName(kRequestMyOrderListData);
}
