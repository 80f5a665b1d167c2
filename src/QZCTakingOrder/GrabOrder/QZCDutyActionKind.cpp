#include "QZCTakingOrder/GrabOrder/QZCDutyActionKind.h"

#include "os/foundation/ThreadChecker.h"

void QZCDutyActionKind::ensureRegistered() {
  OS_DCHECK_MAIN_THREAD();
  auto& keeper = QZCActionKeeper::shared();
  if (!keeper.kind(kQZCDutyActionKind)) keeper.registerKind(std::make_shared<QZCDutyActionKind>());
}

os::Value QZCDutyActionKind::asked(bool online) { return os::Value{{"online", online}}; }

std::optional<bool> QZCDutyActionKind::askedOnline(const QZCKeptAction& action) {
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
  service->sessionManager()->GETWithAPI(
      kQZCOnlineQueryAPI, params,
      [service, done, asked](const os::Value& data) {
        if (!data.is_object() || !data.contains("online")) {
          done(QZCActionRead::failed(true));  // an answer that does not tell the state
          return;
        }
        QZCDutyState state{os::boolValue(data["online"]), os::boolValue(data.value("auto_online", os::Value()))};
        if (asked && state.online == *asked) {
          done(QZCActionRead::settled(QZCActionKeeper::kDoneOutcome, std::nullopt, state));
        } else {
          done(QZCActionRead::unknown(state));
        }
      },
      [service, done](const os::ErrorRef& error) { done(QZCActionRead::failedWith(error)); });
}

std::string QZCDutyActionKind::notMadeMessage(const QZCKeptAction&) const { return kQZCDutyNotMadeMessage; }
