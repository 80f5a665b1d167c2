/*
 * Decides what became of a grab whose answer was lost or was "taken". A read fetches the open
 * groups and then the courier's own orders, and judge() weighs both against the order ids kept
 * with the action. Words from a "taken" answer wait in a shared map that isAlreadyDone() fills and
 * judge() empties as the grab settles. Reads hold their services and that map through shared
 * pointers, so they do not need the kind to outlive them. Records from the defaults are filtered
 * into the same form of action.
 */
#include "QZCTakingOrder/GrabOrder/QZCGrabActionKind.h"

#include <algorithm>
#include <set>

#include "QZCTakingOrder/GrabOrder/QZCDutyActionKind.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderViewController.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderViewModel.h"
#include "base/QZXError.h"
#include "os/foundation/NotificationCenter.h"
#include "QZCUser/Keeper/QZCEarlierRecords.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/UserDefaults.h"
#include "os/foundation/ThreadChecker.h"

namespace {

// The latest grabs come first: one page of the most a page holds covers a grab just made.
constexpr int64_t kGrabKindOrdersPage = 50;

// The type test must come first, as get_ref to a string is valid on a string alone. The length is
// in bytes, up to 256.
bool grabKindReadableId(const os::Value& id) {
  return id.is_string() && !id.get_ref<const std::string&>().empty() &&
         id.get_ref<const std::string&>().size() <= QZCGrabActionKind::kLongestId;
}

}  // namespace

os::Value QZCGrabAsked::value() const {
  return os::Value{{"order_ids", orderIds}, {"tasks", static_cast<std::uint64_t>(tasks)}};
}

QZCGrabAsked QZCGrabAsked::from(const os::Value& asked) {
  QZCGrabAsked grab;
  if (!asked.is_object()) return grab;
  auto ids = asked.find("order_ids");
  // A list of more than 1000 ids is left out whole, while in a shorter one just the unreadable ids
  // go: ["9000001", 5] keeps "9000001".
  if (ids != asked.end() && ids->is_array() && ids->size() <= QZCGrabActionKind::kMostTasks) {
    for (const auto& id : *ids) {
      if (grabKindReadableId(id)) grab.orderIds.push_back(id.get<std::string>());
    }
  }
  auto tasks = asked.find("tasks");
  // Both bounds are checked before the cast, since -1 as size_t would become a huge count. A
  // refused count stays 0.
  if (tasks != asked.end() && tasks->is_number_integer() && tasks->get<std::int64_t>() >= 0 &&
      tasks->get<std::int64_t>() <= static_cast<std::int64_t>(QZCGrabActionKind::kMostTasks)) {
    grab.tasks = static_cast<std::size_t>(tasks->get<std::int64_t>());
  }
  return grab;
}

void QZCGrabActionKind::ensureRegistered() {
  OS_DCHECK_MAIN_THREAD();
  auto& keeper = QZCActionKeeper::shared();
  // A second instance would start without the remembered "taken" words, so a registered kind is
  // kept.
  if (!keeper.kind(kQZCGrabActionKind)) keeper.registerKind(std::make_shared<QZCGrabActionKind>());
}

void QZCGrabOrderRegisterActionKinds() {
  QZCDutyActionKind::ensureRegistered();
  QZCGrabActionKind::ensureRegistered();
}

QZCGrabActionKind::QZCGrabActionKind() : listReader_(QZCGrabOrderViewModel::emptyViewModel()) {}

// Both the error domain and the code 2001 must match. The method is const but writes to the map
// behind the pointer, keyed by courier and group, so the next read can settle the grab with the
// service's words.
bool QZCGrabActionKind::isAlreadyDone(const QZCKeptAction& action, const os::ErrorRef& error) const {
  if (!error || error->domain() != kQZDovovezIVEErrorDomain || statusCode(error) != kQZCGrabTakenCode) return false;
  (*takenAnswers_)[{action.owner, action.subject}] = message(error).value_or(kQZCGrabTakenMessage);
  return true;
}

void QZCGrabActionKind::read(const QZCKeptAction& action, std::function<void(QZCActionRead)> done) {
  // The list first, then his orders: a group that was no longer open before his orders were read, and
  // is not among them, went to someone else (a grab of his made in between would be among them).
  auto orders = myOrders_;
  auto taken = takenAnswers_;
  // A failed list does not end the read: judge() still runs with none, because his orders alone
  // can prove the grab.
  auto task = listReader_->queryAvailableOrdersWithSuccess(
      [action, orders, taken, done](std::shared_ptr<QZCGrabOrderViewModel> list) {
        judge(action, std::move(list), orders, taken, done);
      },
      [action, orders, taken, done](const os::ErrorRef&) { judge(action, nullptr, orders, taken, done); });
  if (!task) os::RunLoop::main().async([done] { done(QZCActionRead::notSent()); });
}

// The tests run from the strongest proof to the weakest: the order is his, the service said
// "taken", the group has left the list, the group is open. His own orders come first, so a "taken"
// caused by his own earlier grab still ends done.
void QZCGrabActionKind::judge(const QZCKeptAction& action, std::shared_ptr<QZCGrabOrderViewModel> list,
                              std::shared_ptr<QZCMyOrderService> orders, std::shared_ptr<TakenAnswers> taken,
                              std::function<void(QZCActionRead)> done) {
  QZCGrabStateRead state{std::move(list)};
  auto task = orders->getMyOrderList(
      1, kGrabKindOrdersPage,
      [action, orders, taken, state, done](bool, int64_t, std::vector<QZCMyOrderListModel> pending,
                                   std::vector<QZCMyOrder> handled) {
        std::set<std::string> mine;
        for (const auto& group : pending) {
          for (const auto& order : group.myOrders) {
            if (order.orderId) mine.insert(*order.orderId);
          }
        }
        for (const auto& order : handled) {
          if (order.orderId) mine.insert(*order.orderId);
        }
        QZCGrabAsked grab = QZCGrabAsked::from(action.asked);
        bool his = std::any_of(grab.orderIds.begin(), grab.orderIds.end(), [&](const std::string& id) { return mine.count(id) > 0; });
        // Looked up when the orders arrive, not when the read began, so a "taken" answer that came
        // in between counts.
        auto answer = taken->find({action.owner, action.subject});
        bool open = false;
        if (state.list && state.list->orders()) {
          for (const auto& row : *state.list->orders()) open = open || row->groupId() == action.subject;
        }
        if (his) {
          if (answer != taken->end()) taken->erase(answer);
          done(QZCActionRead::settled(QZCActionKeeper::kDoneOutcome, std::string(kQZCGrabMadeMessage), state));
        } else if (answer != taken->end()) {
          // Copied first, because erase() invalidates the iterator.
          std::string words = answer->second;
          taken->erase(answer);
          done(QZCActionRead::settled(kQZCGrabTakenOutcome, words, state));
        } else if (state.list && !open) {
          done(QZCActionRead::settled(kQZCGrabTakenOutcome, std::string(kQZCGrabTakenMessage), state));
        } else if (state.list) {
          // Still open, and not his: not made (yet). A repeat is answered "taken" (2001) should the
          // first be carried out after all, and his orders then settle it.
          done(QZCActionRead::notMadeYet(state));
        } else {
          done(QZCActionRead::unknown(state));
        }
      },
      [orders, state, done](const os::ErrorRef& error) {
        // The list may have been read even so, and observers get it with the failure. Any "taken"
        // words stay for the next read.
        QZCActionRead failed = QZCActionRead::failedWith(error);
        failed.state = state;
        done(failed);
      });
  if (!task) {
    os::RunLoop::main().async([state, done] {
      QZCActionRead failed = QZCActionRead::notSent();
      failed.state = state;
      done(failed);
    });
  }
}

std::vector<QZCKeptAction> QZCGrabActionKind::earlierRecord(std::string_view text, const std::string& owner) {
  bool ok = false;
  os::Value kept = os::parseJSON(text, &ok);
  // A record of another courier is refused whole, whereas in the loop an unreadable grab is
  // skipped alone.
  if (!ok || !kept.is_object() || owner.empty() || kept.value("courier_id", os::Value()) != os::Value(owner)) return {};
  const os::Value& grabs = os::valueForKey(kept, "grabs");
  if (!grabs.is_array()) return {};
  std::vector<QZCKeptAction> actions;
  for (const auto& grab : grabs) {
    if (actions.size() >= kMostTasks) break;
    const os::Value& group = os::valueForKey(grab, "group_id");
    auto sent = QZCEarlierMilliseconds(os::valueForKey(grab, "sent_at_ms"));
    if (!grabKindReadableId(group) || !sent) continue;
    QZCKeptAction action;
    action.kind = kQZCGrabActionKind;
    action.owner = owner;
    action.subject = group.get<std::string>();
    // An old grab uses the same keys as an asked value, so from() reads it directly and value()
    // writes back just what was readable.
    action.asked = QZCGrabAsked::from(grab).value();
    action.sentAtMs = *sent;
    // One per group: a later one replaces an earlier one.
    std::erase_if(actions, [&](const QZCKeptAction& a) { return a.subject == action.subject; });
    actions.push_back(std::move(action));
  }
  return actions;
}

std::vector<QZCKeptAction> QZCGrabActionKind::recordsToAdopt(const std::string& owner, const std::set<std::string>& held) {
  auto text = os::UserDefaults::standardUserDefaults().stringForKey(kQZCUnconfirmedGrabsKeyPrefix + owner);
  if (!text) return {};
  auto actions = earlierRecord(*text, owner);
  // A group the keeper already holds keeps its newer record; the old one must not double it.
  std::erase_if(actions, [&](const QZCKeptAction& a) { return held.count(a.subject) > 0; });
  return actions;
}

void QZCGrabActionKind::adopted(const std::string& owner) { QZCRemoveEarlierRecord(kQZCUnconfirmedGrabsKeyPrefix + owner); }

std::string QZCGrabActionKind::notMadeMessage(const QZCKeptAction&) const { return kQZCGrabNotMadeMessage; }
