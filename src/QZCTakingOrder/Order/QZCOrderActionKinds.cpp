/*
 * Gives the general action keeper its knowledge of the three order actions. One class serves them
 * all and branches on its kind's name: read() fetches the order's detail, and judge() turns the
 * status into settled, not made yet or unknown, handing the order along as the state. The other
 * overrides supply the words and recognise the service's "already done" error. held() registers
 * the kinds itself before it asks, so it does not depend on an earlier registration.
 */
#include "QZCTakingOrder/Order/QZCOrderActionKinds.h"

#include <mutex>

#include "QZCTakingOrder/CollectOrder/Service/QZCCollectOrderService.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderService.h"
#include "QZCUser/Keeper/QZCActionWatch.h"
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

  // Ends in one of four ways: no request could be started (not sent), an error came back (failed),
  // neither order nor error came back (unknown), or an order came back and judge() decides. Name,
  // id and what was asked are copied, because the reply comes after the arguments may be gone.
  void read(const QZCKeptAction& action, std::function<void(QZCActionRead)> done) override {
    std::string name = name_;
    std::string orderId = action.subject;
    os::Value asked = action.asked;
    // A service of its own per read: a read outlives nothing but itself.
    auto service = std::make_shared<QZCCollectOrderService>();
    // The callback holds the service, which keeps it alive until the reply.
    auto task = service->readOrderDetail(orderId, [service, name, orderId, asked, done](QZOrderRef order, os::ErrorRef error) {
      if (!order) return done(error ? QZCActionRead::failedWith(error) : QZCActionRead::unknown());
      if (!order->orderId || order->orderId->empty()) order->orderId = orderId;
      done(judge(name, order, asked));
    });
    // Put off to the main run loop, so that on this path read() has returned before done runs.
    if (!task) os::RunLoop::main().async([done] { done(QZCActionRead::notSent()); });
  }

  // Here and in the methods below, a name that is neither take package nor waybill falls through
  // to the cancellation's answer.
  std::string notMadeMessage(const QZCKeptAction&) const override {
    if (name_ == kQZCTakePackageKind) return QZCOrderActions::kTakeNotMadeMessage;
    if (name_ == kQZCWaybillKind) return QZCOrderActions::kWaybillNotStoredMessage;
    return QZCOrderActions::kCancelNotMadeMessage;
  }

  QZCHoldWords holdWords(const QZCKeptAction&) const override {
    if (name_ == kQZCTakePackageKind) return {"确认中", QZCOrderActions::kTakeHeldLine, QZCOrderActions::kTakeHeldMessage};
    if (name_ == kQZCWaybillKind) return {"确认中", QZCOrderActions::kWaybillHeldLine, QZCOrderActions::kWaybillHeldMessage};
    return {"确认中", QZCOrderActions::kCancelHeldLine, QZCOrderActions::kCancelHeldMessage};
  }

  std::optional<std::string> unreadMessage() const override {
    if (name_ == kQZCTakePackageKind) return std::string(QZCOrderActions::kTakeUnreadMessage);
    return std::nullopt;
  }

  std::optional<std::string> lostAnswerMessage() const override {
    if (name_ == kQZCTakePackageKind) return std::string(QZCOrderActions::kTakeLostAnswerMessage);
    return std::nullopt;
  }

  bool isAlreadyDone(const QZCKeptAction&, const os::ErrorRef& error) const override {
    // The code counts only within the service's own error domain; the same number from another
    // source, such as the network layer, means something else.
    if (!error || error->domain() != kQZDovovezIVEErrorDomain) return false;
    return error->code() == alreadyDoneCode();
  }

  long long alreadyDoneCode() const {
    if (name_ == kQZCTakePackageKind) return QZCOrderActions::kAlreadyTakenCode;
    if (name_ == kQZCWaybillKind) return QZCOrderActions::kWaybillDoneCode;
    return QZCOrderActions::kCannotCancelCode;
  }

 private:
  static QZCActionRead judge(const std::string& name, const QZOrderRef& order, const os::Value& asked) {
    // The state holds the shared pointer itself, so whoever unpacks it must ask for a QZOrderRef,
    // not a QZOrder.
    std::any state = order;
    int status = order->orderStatus;
    bool taken = status == QZOrderStatusWaitingForMailNo || status == QZOrderStatusFinished;
    // The order still at the step the action moves it from: not made (yet); a repeat is answered
    // "already done" (2303, 2308, 2311) should the first be carried out after all.
    if (name == kQZCTakePackageKind) {
      // A finished order has passed the pick-up step too, so 40 settles a take package as well as
      // 30 does. No words go with it.
      if (taken) return QZCActionRead::settled(QZCActionKeeper::kDoneOutcome, std::nullopt, state);
      if (status == QZOrderStatusWaitingForPickUp) return QZCActionRead::notMadeYet(state);
    } else if (name == kQZCWaybillKind) {
      if (status == QZOrderStatusFinished) {
        // Finished with another number than this one (its electronic waybill, say): this number was
        // never stored, and the courier is told which the order holds. Never a success.
        std::string number = os::stringValue(asked.value("mail_no", os::Value("")));
        std::string holds = order->packageMailNo.value_or("");
        // Both numbers must be present to differ: asked "A1" with the order holding "A2" gives
        // "otherNumber" and words ending in "A2", while asked "A1" with no number on the order
        // falls through to done.
        if (!number.empty() && !holds.empty() && holds != number) {
          return QZCActionRead::settled(QZCOrderActions::kOtherNumberOutcome,
                                        std::string(QZCOrderActions::kWaybillOtherNumberMessage) + holds, state);
        }
        // The number is back: told as the success it is, on whichever page showing the order the
        // courier sees first.
        return QZCActionRead::settled(QZCActionKeeper::kDoneOutcome, std::string(QZCOrderActions::kWaybillDoneMessage), state);
      }
      if (status == QZOrderStatusWaitingForMailNo) return QZCActionRead::notMadeYet(state);
    } else {
      if (status == QZOrderStatusCanceled) {
        return QZCActionRead::settled(QZCActionKeeper::kDoneOutcome, std::string(QZCOrderActions::kCancelDoneMessage), state);
      }
      if (taken) return QZCActionRead::settled(QZCOrderActions::kKeptOutcome, std::string(QZCOrderActions::kCancelKeptMessage), state);
      if (status == QZOrderStatusWaitingForPickUp) return QZCActionRead::notMadeYet(state);
      // The cancellation returns for every status here, so the cancelled check after the branches
      // serves only the other two kinds, for which -1 is no success.
      return QZCActionRead::unknown(state);
    }
    if (status == QZOrderStatusCanceled) {
      return QZCActionRead::settled(QZCOrderActions::kCancelledOutcome, std::string(QZCOrderActions::kOrderCancelledMessage), state);
    }
    // Includes a waybill whose order reads 20: that is a step before the one the waybill starts
    // from, so it says nothing about the request.
    return QZCActionRead::unknown(state);
  }

  std::string name_;
};

}  // namespace

void QZCTakingOrderRegisterOrderActionKinds() {
  auto& keeper = QZCActionKeeper::shared();
  for (const char* name : {kQZCTakePackageKind, kQZCWaybillKind, kQZCCancelKind}) {
    // A kind already registered is left in place, so repeated calls do not replace the object the
    // keeper works with.
    if (!keeper.kind(name)) keeper.registerKind(std::make_shared<QZCOrderActionKind>(name));
  }
}

os::Value QZCOrderActions::waybillAsked(const std::optional<std::string>& number) {
  os::Value asked = os::Value::object();
  // Without a number the object stays empty; judge() then reads "" and takes status 40 as done
  // without comparing.
  if (number && !number->empty()) asked["mail_no"] = *number;
  return asked;
}

bool QZCOrderActions::isOrderKind(const std::string& kind) {
  return kind == kQZCTakePackageKind || kind == kQZCWaybillKind || kind == kQZCCancelKind;
}

std::optional<QZCKeptAction> QZCOrderActions::held(const std::string& orderId) {
  if (orderId.empty()) return std::nullopt;
  QZCTakingOrderRegisterOrderActionKinds();
  // Asking through the take package's kind finds a kept waybill or cancellation too, since all
  // three share one group and use the order's id as subject.
  return QZCActionWatch::kept(kQZCTakePackageKind, orderId);
}
