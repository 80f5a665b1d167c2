#include "QZCTakingOrder/Order/QZCOrderActionKinds.h"

#include <mutex>

#include "QZCTakingOrder/CollectOrder/Service/QZCCollectOrderService.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderService.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderViewController.h"
#include "base/QZXError.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"

namespace {

// One of the three: what differs is the status that settles it and the words.
class QZCOrderActionKind : public QZCActionKind {
 public:
  explicit QZCOrderActionKind(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  std::string group() const override { return kQZCOrderActionGroup; }

  void read(const QZCKeptAction& action, std::function<void(QZCActionRead)> done) override {
    std::string name = name_;
    std::string orderId = action.subject;
    // A service of its own per read: a read outlives nothing but itself.
    auto service = std::make_shared<QZCCollectOrderService>();
    auto task = service->readOrderDetail(orderId, [service, name, orderId, done](QZOrderRef order, os::ErrorRef error) {
      if (!order) return done(error ? QZCActionRead::failedWith(error) : QZCActionRead::unknown());
      if (!order->orderId || order->orderId->empty()) order->orderId = orderId;
      done(judge(name, order));
    });
    if (!task) os::RunLoop::main().async([done] { done(QZCActionRead::notSent()); });
  }

  std::string notMadeMessage(const QZCKeptAction&) const override {
    if (name_ == kQZCTakePackageKind) return QZCOrderActions::kTakeNotMadeMessage;
    if (name_ == kQZCWaybillKind) return QZCOrderActions::kWaybillNotStoredMessage;
    return QZCOrderActions::kCancelNotMadeMessage;
  }

  bool isAlreadyDone(const QZCKeptAction&, const os::ErrorRef& error) const override {
    if (!error || error->domain() != kQZDovovezIVEErrorDomain) return false;
    return error->code() == alreadyDoneCode();
  }

  long long alreadyDoneCode() const {
    if (name_ == kQZCTakePackageKind) return QZCOrderActions::kAlreadyTakenCode;
    if (name_ == kQZCWaybillKind) return QZCOrderActions::kWaybillDoneCode;
    return QZCOrderActions::kCannotCancelCode;
  }

 private:
  static QZCActionRead judge(const std::string& name, const QZOrderRef& order) {
    std::any state = order;
    int status = order->orderStatus;
    bool taken = status == QZOrderStatusWaitingForMailNo || status == QZOrderStatusFinished;
    // The order still at the step the action moves it from: not made (yet); a repeat is answered
    // "already done" (2303, 2308, 2311) should the first be carried out after all.
    if (name == kQZCTakePackageKind) {
      if (taken) return QZCActionRead::settled(QZCActionKeeper::kDoneOutcome, std::nullopt, state);
      if (status == QZOrderStatusWaitingForPickUp) return QZCActionRead::notMadeYet(state);
    } else if (name == kQZCWaybillKind) {
      if (status == QZOrderStatusFinished) return QZCActionRead::settled(QZCActionKeeper::kDoneOutcome, std::nullopt, state);
      if (status == QZOrderStatusWaitingForMailNo) return QZCActionRead::notMadeYet(state);
    } else {
      if (status == QZOrderStatusCanceled) {
        return QZCActionRead::settled(QZCActionKeeper::kDoneOutcome, std::string(QZCOrderActions::kCancelDoneMessage), state);
      }
      if (taken) return QZCActionRead::settled(QZCOrderActions::kKeptOutcome, std::string(QZCOrderActions::kCancelKeptMessage), state);
      if (status == QZOrderStatusWaitingForPickUp) return QZCActionRead::notMadeYet(state);
      return QZCActionRead::unknown(state);
    }
    if (status == QZOrderStatusCanceled) {
      return QZCActionRead::settled(QZCOrderActions::kCancelledOutcome, std::string(QZCOrderActions::kOrderCancelledMessage), state);
    }
    return QZCActionRead::unknown(state);
  }

  std::string name_;
};

// The lists follow what the keeper settled by the order's state (the order read comes with it) or by
// the window; an answer a page had in time is the page's to tell.
void relayOrderSettling(const os::Notification& note) {
  if (!QZCOrderActions::isOrderKind(os::stringValue(os::valueForKey(note.userInfo, "kind")))) return;
  if (os::stringValue(os::valueForKey(note.userInfo, "state")) != "settled") return;
  auto order = note.objectAs<QZOrderRef>();
  if (!order && os::stringValue(os::valueForKey(note.userInfo, "outcome")) != QZCActionKeeper::kNotMadeOutcome) return;
  auto& center = os::NotificationCenter::defaultCenter();
  if (order) center.postNotificationName(kQZCOrderListChangeNotification, order);
  center.postNotificationName(kQZCRequestMyOrderListDataNotification);
}

}  // namespace

void QZCTakingOrderRegisterOrderActionKinds() {
  static std::once_flag relay;
  std::call_once(relay, [] {
    static auto token = os::NotificationCenter::defaultCenter().addObserverForName(
        kQZCActionKeeperNotification, {}, [](const os::Notification& note) { relayOrderSettling(note); });
    (void)token;
  });
  auto& keeper = QZCActionKeeper::shared();
  for (const char* name : {kQZCTakePackageKind, kQZCWaybillKind, kQZCCancelKind}) {
    if (!keeper.kind(name)) keeper.registerKind(std::make_shared<QZCOrderActionKind>(name));
  }
}

std::optional<QZCOrderActions::Report> QZCOrderActions::reportOf(const os::Notification& notification,
                                                                const std::string& orderId) {
  const os::Value& info = notification.userInfo;
  Report report;
  report.kind = os::stringValue(os::valueForKey(info, "kind"));
  if (!isOrderKind(report.kind) || orderId.empty() || os::stringValue(os::valueForKey(info, "subject")) != orderId) {
    return std::nullopt;
  }
  report.state = os::stringValue(os::valueForKey(info, "state"));
  report.outcome = os::stringValue(os::valueForKey(info, "outcome"));
  report.reading = os::boolValue(os::valueForKey(info, "reading"));
  report.told = os::valueForKey(info, "message").is_string();
  report.order = notification.objectAs<QZOrderRef>();
  return report;
}

bool QZCOrderActions::isOrderKind(const std::string& kind) {
  return kind == kQZCTakePackageKind || kind == kQZCWaybillKind || kind == kQZCCancelKind;
}

std::optional<QZCKeptAction> QZCOrderActions::held(const std::string& orderId) {
  if (orderId.empty()) return std::nullopt;
  QZCTakingOrderRegisterOrderActionKinds();
  return QZCActionKeeper::shared().held(kQZCTakePackageKind, orderId);
}

std::string QZCOrderActions::heldTitleOf(const std::string& kind) {
  if (kind == kQZCTakePackageKind) return kTakeHeldTitle;
  if (kind == kQZCWaybillKind) return kWaybillHeldTitle;
  return kCancelHeldTitle;
}

std::optional<std::string> QZCOrderActions::heldTitle(const std::string& orderId) {
  auto action = held(orderId);
  if (!action) return std::nullopt;
  return heldTitleOf(action->kind);
}

QZCActionKeeper::Fate QZCOrderActions::sent(const QZCActionTicket& ticket, const QZOrderRef& order, long long code,
                                            bool settled) {
  using Fate = QZCActionKeeper::Fate;
  auto& keeper = QZCActionKeeper::shared();
  auto k = std::dynamic_pointer_cast<QZCOrderActionKind>(keeper.kind(ticket.kind));
  bool alreadyDone = settled && !order && k && code == k->alreadyDoneCode();
  if (!settled || alreadyDone) return keeper.sent(ticket, Fate::held);
  if (order || code == 0) return keeper.sent(ticket, Fate::answered);
  // A transport failure (-1000 and below) or a refusal made on the phone (-1) never left it.
  if (code < 0) return keeper.sent(ticket, Fate::plainFailure);
  return keeper.sent(ticket, Fate::answered, QZCActionKeeper::kRefusedOutcome);
}
