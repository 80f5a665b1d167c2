#include "QZCUser/Personel/QZCAutoOnlineActionKind.h"

#include "os/foundation/ThreadChecker.h"

void QZCAutoOnlineActionKind::ensureRegistered() {
  OS_DCHECK_MAIN_THREAD();
  auto& keeper = QZCActionKeeper::shared();
  if (!keeper.kind(kQZCAutoOnlineActionKind)) keeper.registerKind(std::make_shared<QZCAutoOnlineActionKind>());
}

void QZCPersonelRegisterActionKinds() { QZCAutoOnlineActionKind::ensureRegistered(); }

os::Value QZCAutoOnlineActionKind::asked(bool autoOnline) { return os::Value{{"auto_online", autoOnline}}; }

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
  service->sessionManager()->GETWithAPI(
      kQZCDutyStatesQueryAPI, parameters,
      [service, asked, done, owner = action.owner](const os::Value& data) {
        if (!data.is_object() || !data.contains("auto_online")) {
          done(QZCActionRead::failed(true));  // an answer that does not tell the state
          return;
        }
        bool held = os::boolValue(data["auto_online"]);
        // The centre's switch shows what the service holds, whether or not a page is open.
        noteKnown(held, owner);
        if (asked && held == *asked) {
          done(QZCActionRead::settled(QZCActionKeeper::kDoneOutcome, std::nullopt, held));
        } else {
          done(QZCActionRead::unknown(held));
        }
      },
      [service, done](const os::ErrorRef& error) { done(QZCActionRead::failedWith(error)); });
}

std::optional<bool> QZCAutoOnlineActionKind::known() {
  ensureRegistered();
  auto kind = std::dynamic_pointer_cast<QZCAutoOnlineActionKind>(QZCActionKeeper::shared().kind(kQZCAutoOnlineActionKind));
  std::string owner = kind ? kind->currentOwner() : std::string();
  if (!kind || owner.empty()) return std::nullopt;
  auto found = kind->known_.find(owner);
  if (found == kind->known_.end()) return std::nullopt;
  return found->second;
}

void QZCAutoOnlineActionKind::noteKnown(bool autoOnline, const std::optional<std::string>& owner) {
  ensureRegistered();
  auto kind = std::dynamic_pointer_cast<QZCAutoOnlineActionKind>(QZCActionKeeper::shared().kind(kQZCAutoOnlineActionKind));
  std::string whose = owner ? *owner : kind ? kind->currentOwner() : std::string();
  if (kind && !whose.empty()) kind->known_[whose] = autoOnline;
}

std::string QZCAutoOnlineActionKind::notMadeMessage(const QZCKeptAction&) const { return kQZCAutoOnlineNotMadeMessage; }
