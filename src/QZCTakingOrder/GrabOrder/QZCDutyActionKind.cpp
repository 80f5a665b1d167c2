/*
 * Lets the keeper hold a duty switch whose answer was lost and find out later what became of it.
 * The kept JSON says which state was asked for; a read fetches the courier's present state and
 * compares the two, handing the keeper settled, not made yet, unknown or failed. An older defaults
 * record is turned into the same form of action, so adopted and new switches take one path
 * afterwards.
 */
#include "QZCTakingOrder/GrabOrder/QZCDutyActionKind.h"

#include "QZCUser/Keeper/QZCEarlierRecords.h"
#include "base/QZXLog.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/UserDefaults.h"
#include "os/foundation/ThreadChecker.h"

void QZCDutyActionKind::ensureRegistered() {
  OS_DCHECK_MAIN_THREAD();
  auto& keeper = QZCActionKeeper::shared();
  if (!keeper.kind(kQZCDutyActionKind)) keeper.registerKind(std::make_shared<QZCDutyActionKind>());
}

os::Value QZCDutyActionKind::asked(bool online) { return os::Value{{"online", online}}; }

std::optional<bool> QZCDutyActionKind::askedOnline(const QZCKeptAction& action) {
  // A value that is no object gives end() like a missing key, so both leave by the next line. Only
  // a real boolean counts: 1 or "true" gives none.
  auto online = action.asked.is_object() ? action.asked.find("online") : action.asked.end();
  if (online == action.asked.end() || !online->is_boolean()) return std::nullopt;
  return online->get<bool>();
}

void QZCDutyActionKind::read(const QZCKeptAction& action, std::function<void(QZCActionRead)> done) {
  std::optional<bool> asked = askedOnline(action);
  // The request carries its own error; the duty call hands on only its message, so the read asks the
  // session client itself.
  os::Value params = os::Value::object();
  params["courier_id"] = action.owner;  // the action's courier: the signed-in one whenever it is read
  auto service = service_;  // held by the read until it is answered
  auto task = service->sessionManager()->GETWithAPI(
      kQZCOnlineQueryAPI, params,
      [service, done, asked](const os::Value& data) {
        if (!data.is_object() || !data.contains("online")) {
          done(QZCActionRead::failed(true));  // an answer that does not tell the state
          return;
        }
        QZCDutyState state{os::boolValue(data["online"]), os::boolValue(data.value("auto_online", os::Value()))};
        // Without a readable wish there is nothing to compare, but the state found still goes to
        // observers.
        if (!asked) {
          done(QZCActionRead::unknown(state));
        } else if (state.online == *asked) {
          done(QZCActionRead::settled(QZCActionKeeper::kDoneOutcome, std::nullopt, state));
        } else {
          // The old state: not made (yet). The same switch again asks the same state.
          done(QZCActionRead::notMadeYet(state));
        }
      },
      [service, done](const os::ErrorRef& error) { done(QZCActionRead::failedWith(error)); });
  // done is posted rather than called here, so a request that cannot be sent does not answer the
  // caller inside its own call to read().
  if (!task) os::RunLoop::main().async([done] { done(QZCActionRead::notSent()); });
}

bool QZCDutyActionKind::repeats(const QZCKeptAction& action, const os::Value& asked) const {
  QZCKeptAction again;
  again.asked = asked;
  auto kept = askedOnline(action);
  // The first test matters: two absent values compare equal, so without it two unreadable records
  // would pass as the same switch.
  return kept && kept == askedOnline(again);
}

std::optional<QZCKeptAction> QZCDutyActionKind::earlierRecord(std::string_view text, const std::string& owner) {
  auto kept = QZCEarlierSwitch(text, owner, "online");
  if (!kept) return std::nullopt;
  QZCKeptAction action;
  action.kind = kQZCDutyActionKind;
  action.owner = owner;
  action.asked = asked(kept->first);
  action.sentAtMs = kept->second;
  return action;
}

std::vector<QZCKeptAction> QZCDutyActionKind::recordsToAdopt(const std::string& owner, const std::set<std::string>& held) {
  // The empty subject is the courier's one duty state: a switch the keeper already holds wins over
  // the old record.
  if (held.count("")) return {};
  auto text = os::UserDefaults::standardUserDefaults().stringForKey(kQZCUnconfirmedDutyKeyPrefix + owner);
  if (!text) return {};
  auto action = earlierRecord(*text, owner);
  if (!action) {
    QZLogError("an earlier record of an unconfirmed duty switch does not read; dropped");
    return {};
  }
  return {*action};
}

void QZCDutyActionKind::adopted(const std::string& owner) { QZCRemoveEarlierRecord(kQZCUnconfirmedDutyKeyPrefix + owner); }

std::string QZCDutyActionKind::notMadeMessage(const QZCKeptAction&) const { return kQZCDutyNotMadeMessage; }
