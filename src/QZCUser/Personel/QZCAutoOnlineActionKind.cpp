/*
 * Settles an unconfirmed automatic on-duty switch by comparing what the courier asked with what
 * the service reports. The keeper holds one registered instance, and the static functions reach
 * its per-courier map of known states through the keeper, so pages and reads share one memory. A
 * read notes the reported state there first, then passes its verdict to the keeper. Records left
 * in the defaults by an earlier build are converted for their courier, and the stored keys are
 * cleared afterwards.
 */
#include "QZCUser/Personel/QZCAutoOnlineActionKind.h"

#include "QZCUser/Keeper/QZCEarlierRecords.h"
#include "base/QZXLog.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/ThreadChecker.h"
#include "os/foundation/UserDefaults.h"

void QZCAutoOnlineActionKind::ensureRegistered() {
  OS_DCHECK_MAIN_THREAD();
  auto& keeper = QZCActionKeeper::shared();
  // Checked by kind name first: the registered instance owns known_, so a second one would start
  // without the states read so far.
  if (!keeper.kind(kQZCAutoOnlineActionKind)) keeper.registerKind(std::make_shared<QZCAutoOnlineActionKind>());
}

void QZCPersonelRegisterActionKinds() { QZCAutoOnlineActionKind::ensureRegistered(); }

os::Value QZCAutoOnlineActionKind::asked(bool autoOnline) { return os::Value{{"auto_online", autoOnline}}; }

// Only a real JSON boolean counts. {"auto_online": true} gives true, while "1", 1, a missing key
// or a value that is no object gives none, which read() treats as an unknown request rather than
// as off.
std::optional<bool> QZCAutoOnlineActionKind::askedAutoOnline(const QZCKeptAction& action) {
  auto value = action.asked.is_object() ? action.asked.find("auto_online") : action.asked.end();
  if (value == action.asked.end() || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

void QZCAutoOnlineActionKind::read(const QZCKeptAction& action, std::function<void(QZCActionRead)> done) {
  std::optional<bool> asked = askedAutoOnline(action);
  os::Value parameters = os::Value::object();
  parameters["courier_id"] = action.owner;  // the action's courier: the signed-in one whenever it is read
  auto service = service_;  // held by the read until it is answered
  auto task = service->sessionManager()->GETWithAPI(
      kQZCDutyStatesQueryAPI, parameters,
      [service, asked, done, owner = action.owner](const os::Value& data) {
        if (!data.is_object() || !data.contains("auto_online")) {
          done(QZCActionRead::failed(true));  // an answer that does not tell the state
          return;
        }
        bool held = os::boolValue(data["auto_online"]);
        // The centre's switch shows what the service holds, whether or not a page is open.
        noteKnown(held, owner);
        if (!asked) {
          done(QZCActionRead::unknown(held));
        } else if (held == *asked) {
          done(QZCActionRead::settled(QZCActionKeeper::kDoneOutcome, std::nullopt, held));
        } else {
          // The old state: not made (yet). The same switch again asks the same state.
          done(QZCActionRead::notMadeYet(held));
        }
      },
      [service, done](const os::ErrorRef& error) { done(QZCActionRead::failedWith(error)); });
  // Without a task neither callback above will run, so this is the only answer; queueing it keeps
  // done from running inside read().
  if (!task) os::RunLoop::main().async([done] { done(QZCActionRead::notSent()); });
}

bool QZCAutoOnlineActionKind::repeats(const QZCKeptAction& action, const os::Value& asked) const {
  QZCKeptAction again;
  again.asked = asked;
  auto kept = askedAutoOnline(action);
  // Two absent values compare equal, so the first test keeps a record that does not say what it
  // asked from matching a request that does not either.
  return kept && kept == askedAutoOnline(again);
}

// The parsed pair holds the state first and the sending time second. The action keeps that
// original time, not the time of adoption.
std::optional<QZCKeptAction> QZCAutoOnlineActionKind::earlierRecord(std::string_view text, const std::string& owner) {
  auto kept = QZCEarlierSwitch(text, owner, "auto_online");
  if (!kept) return std::nullopt;
  QZCKeptAction action;
  action.kind = kQZCAutoOnlineActionKind;
  action.owner = owner;
  action.asked = asked(kept->first);
  action.sentAtMs = kept->second;
  return action;
}

std::vector<QZCKeptAction> QZCAutoOnlineActionKind::recordsToAdopt(const std::string& owner,
                                                                   const std::set<std::string>& held) {
  auto text = os::UserDefaults::standardUserDefaults().stringForKey(kQZCAutoOnlineAskedKey);
  if (!text || held.count("")) return {};
  auto action = earlierRecord(*text, owner);
  return action ? std::vector<QZCKeptAction>{*action} : std::vector<QZCKeptAction>{};
}

// Clears what recordsToAdopt() read, so it must run after it; the other way round, the owner's
// record would be gone before it was converted.
void QZCAutoOnlineActionKind::adopted(const std::string& owner) {
  auto& defaults = os::UserDefaults::standardUserDefaults();
  bool changed = false;
  if (auto text = defaults.stringForKey(kQZCAutoOnlineAskedKey)) {
    // Another courier's stays for his sign-in; one that does not read is nobody's.
    bool ok = false;
    os::Value kept = os::parseJSON(*text, &ok);
    const os::Value& courier = ok && kept.is_object() ? os::valueForKey(kept, "courier_id") : os::Value();
    // The record stays only if it names another courier and reads properly for him. With "10001"
    // stored and "10002" signed in, a readable record is left alone; once "10001" is the owner it
    // is removed. The string test comes first because get<std::string>() needs a string.
    if (!courier.is_string() || courier == os::Value(owner) || !earlierRecord(*text, courier.get<std::string>())) {
      // Logged only when the removed text could not be read for this owner, so a normal adoption
      // leaves no error line.
      if (!earlierRecord(*text, owner)) QZLogError("an earlier record of an unconfirmed automatic duty switch dropped");
      defaults.removeObjectForKey(kQZCAutoOnlineAskedKey);
      changed = true;
    }
  } else if (!defaults.objectForKey(kQZCAutoOnlineAskedKey).is_null()) {
    defaults.removeObjectForKey(kQZCAutoOnlineAskedKey);
    changed = true;
  }
  if (!defaults.objectForKey(kQZCAutoOnlineUnsettledKey).is_null()) {
    defaults.removeObjectForKey(kQZCAutoOnlineUnsettledKey);
    changed = true;
  }
  if (changed) defaults.synchronize();
}

std::optional<bool> QZCAutoOnlineActionKind::known() {
  ensureRegistered();
  auto kind = std::dynamic_pointer_cast<QZCAutoOnlineActionKind>(QZCActionKeeper::shared().kind(kQZCAutoOnlineActionKind));
  // Looked up by the courier signed in now, so after a change of courier the previous one's state
  // is not returned.
  std::string owner = kind ? kind->currentOwner() : std::string();
  if (!kind || owner.empty()) return std::nullopt;
  auto found = kind->known_.find(owner);
  if (found == kind->known_.end()) return std::nullopt;
  return found->second;
}

void QZCAutoOnlineActionKind::noteKnown(bool autoOnline, const std::optional<std::string>& owner) {
  ensureRegistered();
  auto kind = std::dynamic_pointer_cast<QZCAutoOnlineActionKind>(QZCActionKeeper::shared().kind(kQZCAutoOnlineActionKind));
  // A given owner wins over the signed-in courier. If neither yields an id, nothing is stored, so
  // known_ never gains an entry under an empty key.
  std::string whose = owner ? *owner : kind ? kind->currentOwner() : std::string();
  if (kind && !whose.empty()) kind->known_[whose] = autoOnline;
}

std::string QZCAutoOnlineActionKind::notMadeMessage(const QZCKeptAction&) const { return kQZCAutoOnlineNotMadeMessage; }
