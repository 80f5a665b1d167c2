#include "QZCUser/Keeper/QZCActionKeeper.h"

#include <algorithm>
#include <climits>

#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "base/QZXError.h"
#include "base/QZXLog.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/ThreadChecker.h"
#include "os/foundation/UserDefaults.h"
#include "os/net/Reachability.h"

namespace {

std::int64_t keeperNowMs() { return static_cast<std::int64_t>(os::Date::now().timeIntervalSince1970() * 1000); }

bool keeperReadableText(const os::Value& v, bool mayBeEmpty) {
  if (!v.is_string()) return false;
  const auto& text = v.get_ref<const std::string&>();
  return (mayBeEmpty || !text.empty()) && text.size() <= QZCActionKeeper::kLongestText;
}

std::optional<std::int64_t> keeperMilliseconds(const os::Value& v) {
  if (!v.is_number_integer()) return std::nullopt;
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return v.get<std::int64_t>();
}

}  // namespace

// ------------------------------------------------------------------------------------ reads and kinds

QZCActionRead QZCActionRead::unknown(std::any state) {
  QZCActionRead read;
  read.state = std::move(state);
  return read;
}

QZCActionRead QZCActionRead::settled(std::string outcome, std::optional<std::string> message, std::any state) {
  QZCActionRead read;
  read.verdict = Verdict::settled;
  read.outcome = std::move(outcome);
  read.message = std::move(message);
  read.state = std::move(state);
  return read;
}

QZCActionRead QZCActionRead::failed(bool refused) {
  QZCActionRead read;
  read.verdict = Verdict::failed;
  read.refused = refused;
  return read;
}

QZCActionRead QZCActionRead::failedWith(const os::ErrorRef& error) {
  // The service's own refusal is an answer; a read that may not have reached it, or got no answer of
  // the gateway, failed for the network.
  return failed(error && !QZCTrellisSessionManager::mayHaveBeenCarriedOut(error) &&
                error->domain() == kQZDovovezIVEErrorDomain);
}

std::string QZCActionKind::currentOwner() const {
  auto profile = QZCSessionFacts::sharedInstance().profile();
  return profile && profile->qzUserId ? *profile->qzUserId : std::string();
}

// ------------------------------------------------------------------------------------ the stored text

std::string QZCActionKeeper::defaultsKey(const std::string& kind, const std::string& owner) {
  return kDefaultsKeyPrefix + kind + "." + owner;
}

std::string QZCActionKeeper::text(const std::string& kind, const std::string& owner, const Record& record) {
  os::Value actions = os::Value::array();
  for (const auto& action : record.actions) {
    actions.push_back({{"subject", action.subject},
                       {"asked", action.asked.is_object() ? action.asked : os::Value::object()},
                       {"sent_at_ms", action.sentAtMs}});
  }
  os::Value untold = os::Value::array();
  for (const auto& outcome : record.untold) {
    untold.push_back({{"subject", outcome.subject},
                      {"outcome", outcome.outcome},
                      {"message", outcome.message},
                      {"settled_at_ms", outcome.settledAtMs},
                      {"asked", outcome.asked.is_object() ? outcome.asked : os::Value::object()}});
  }
  return os::jsonText({{"kind", kind}, {"owner", owner}, {"actions", actions}, {"untold", untold}});
}

std::optional<QZCActionKeeper::Record> QZCActionKeeper::parse(std::string_view text, const std::string& kind,
                                                             const std::string& owner) {
  bool ok = false;
  os::Value v = os::parseJSON(text, &ok);
  if (!ok || !v.is_object() || kind.empty() || owner.empty()) return std::nullopt;
  // Another kind's or another owner's record is never this one, whatever key it was found under.
  if (v.value("kind", os::Value()) != os::Value(kind) || v.value("owner", os::Value()) != os::Value(owner)) {
    return std::nullopt;
  }
  const os::Value& actions = v.value("actions", os::Value::array());
  const os::Value& untold = v.value("untold", os::Value::array());
  if (!actions.is_array() || !untold.is_array() || actions.size() > kMostActions || untold.size() > kMostActions) {
    return std::nullopt;
  }
  Record record;
  for (const auto& entry : actions) {
    if (!entry.is_object()) continue;
    auto subject = entry.find("subject");
    auto asked = entry.find("asked");
    auto sent = entry.find("sent_at_ms");
    std::optional<std::int64_t> sentAtMs = sent == entry.end() ? std::nullopt : keeperMilliseconds(*sent);
    if (subject == entry.end() || !keeperReadableText(*subject, true) || asked == entry.end() || !asked->is_object() ||
        !sentAtMs) {
      QZLogError("an action kept for the courier does not read; left out");
      continue;
    }
    QZCKeptAction action;
    action.kind = kind;
    action.owner = owner;
    action.subject = subject->get<std::string>();
    action.asked = *asked;
    action.sentAtMs = *sentAtMs;
    // One action per subject: a later entry replaces an earlier one.
    auto same = std::find_if(record.actions.begin(), record.actions.end(),
                             [&](const QZCKeptAction& a) { return a.subject == action.subject; });
    if (same != record.actions.end()) {
      *same = std::move(action);
    } else {
      record.actions.push_back(std::move(action));
    }
  }
  for (const auto& entry : untold) {
    if (!entry.is_object()) continue;
    auto subject = entry.find("subject");
    auto outcome = entry.find("outcome");
    auto message = entry.find("message");
    auto settled = entry.find("settled_at_ms");
    auto asked = entry.find("asked");  // none in a record written before outcomes kept it
    std::optional<std::int64_t> settledAtMs = settled == entry.end() ? std::nullopt : keeperMilliseconds(*settled);
    if (subject == entry.end() || !keeperReadableText(*subject, true) || outcome == entry.end() ||
        !keeperReadableText(*outcome, false) || message == entry.end() || !keeperReadableText(*message, false) ||
        !settledAtMs || (asked != entry.end() && !asked->is_object())) {
      QZLogError("an untold outcome kept for the courier does not read; left out");
      continue;
    }
    record.untold.push_back({kind, subject->get<std::string>(), outcome->get<std::string>(),
                             message->get<std::string>(), *settledAtMs,
                             asked == entry.end() ? os::Value::object() : *asked});
  }
  return record;
}

// ------------------------------------------------------------------------------------ the keeper

QZCActionKeeper& QZCActionKeeper::shared() {
  static QZCActionKeeper keeper;
  return keeper;
}

QZCActionKeeper::QZCActionKeeper() {
  // A network that comes back reads every held action at once (a service that simply answers again
  // changes no network status: the growing wait covers that).
  reachabilityObserver_ = os::net::Reachability::shared().addObserver([](os::net::Reachability::Status status) {
    if (status != os::net::Reachability::Status::notReachable) shared().readAll();
  });
  auto& center = os::NotificationCenter::defaultCenter();
  loginObserver_ = center.addObserverForName(QZCUserLoginNotification, {}, [](const os::Notification&) {
    shared().ownersChanged();
  });
  logoutObserver_ = center.addObserverForName(QZCUserLogoutNotification, {}, [](const os::Notification&) {
    shared().ownersChanged();
  });
}

void QZCActionKeeper::registerKind(std::shared_ptr<QZCActionKind> kind) {
  OS_DCHECK_MAIN_THREAD();
  if (!kind || kind->name().empty()) return;
  std::string name = kind->name();
  if (kinds_.count(name)) return;
  kinds_[name] = std::move(kind);
  owned(name);  // loads what is kept, read soon after
}

std::shared_ptr<QZCActionKind> QZCActionKeeper::kind(const std::string& name) const {
  auto found = kinds_.find(name);
  return found == kinds_.end() ? nullptr : found->second;
}

std::string QZCActionKeeper::ownerOf(const std::string& kind) const {
  if (auto k = this->kind(kind)) return k->currentOwner();
  // A kind not registered (yet) in this process: the signed-in courier's.
  auto profile = QZCSessionFacts::sharedInstance().profile();
  return profile && profile->qzUserId ? *profile->qzUserId : std::string();
}

QZCActionKeeper::Owned* QZCActionKeeper::owned(const std::string& kind) {
  std::string owner = ownerOf(kind);
  auto found = owned_.find(kind);
  if (found != owned_.end() && found->second.owner == owner) return owner.empty() ? nullptr : &found->second;
  // A new owner (or the first use): what was in memory belonged to the one before; its reads on their
  // way count no more (their entries are gone), and his record stays stored for him.
  Owned fresh;
  fresh.owner = owner;
  if (!owner.empty()) {
    auto text = os::UserDefaults::standardUserDefaults().stringForKey(defaultsKey(kind, owner));
    if (text) {
      auto record = parse(*text, kind, owner);
      if (!record) {
        QZLogError("the actions kept for the courier do not read; ignored");
      } else {
        std::int64_t now = keeperNowMs();
        for (auto& action : record->actions) {
          // A clock set back since then must not keep it from ever counting as too old to be carried out.
          action.sentAtMs = std::min(action.sentAtMs, now);
          // Out now only when this process sent it and its answer is awaited; else the app that sent it
          // was killed, or its answer was lost: held either way.
          action.inFlight = inFlight_.count({kind, action.subject}) && inFlight_[{kind, action.subject}] == owner;
          Entry entry;
          entry.action = std::move(action);
          entry.serial = nextSerial_++;
          fresh.actions.push_back(std::move(entry));
        }
        fresh.untold = std::move(record->untold);
      }
    }
  }
  bool anyHeld = std::any_of(fresh.actions.begin(), fresh.actions.end(), [](const Entry& e) { return !e.action.inFlight; });
  owned_[kind] = std::move(fresh);
  if (anyHeld && kinds_.count(kind)) {
    os::RunLoop::main().async([kind] { shared().readHeldOf(kind); });
  }
  return owner.empty() ? nullptr : &owned_[kind];
}

bool QZCActionKeeper::store(const std::string& kind) {
  auto found = owned_.find(kind);
  if (found == owned_.end() || found->second.owner.empty()) return false;
  const Owned& o = found->second;
  auto& defaults = os::UserDefaults::standardUserDefaults();
  std::string key = defaultsKey(kind, o.owner);
  if (o.actions.empty() && o.untold.empty()) {
    defaults.removeObjectForKey(key);
  } else {
    Record record;
    for (const auto& entry : o.actions) record.actions.push_back(entry.action);
    record.untold = o.untold;
    defaults.setObject(os::Value(text(kind, o.owner, record)), key);
  }
  if (defaults.synchronize()) return true;
  QZLogError("the actions kept for the courier could not be written");
  return false;
}

bool QZCActionKeeper::editStored(const std::string& kind, const std::string& owner,
                                 const std::function<void(Record&)>& edit) {
  if (owner.empty()) return false;
  auto& defaults = os::UserDefaults::standardUserDefaults();
  std::string key = defaultsKey(kind, owner);
  Record record;
  if (auto text = defaults.stringForKey(key)) {
    if (auto read = parse(*text, kind, owner)) record = std::move(*read);
  }
  edit(record);
  if (record.actions.empty() && record.untold.empty()) {
    defaults.removeObjectForKey(key);
  } else {
    defaults.setObject(os::Value(text(kind, owner, record)), key);
  }
  return defaults.synchronize();
}

QZCActionKeeper::Entry* QZCActionKeeper::find(const std::string& kind, const std::string& subject) {
  Owned* o = owned(kind);
  if (!o) return nullptr;
  for (auto& entry : o->actions) {
    if (entry.action.subject == subject) return &entry;
  }
  return nullptr;
}

QZCActionKeeper::Entry* QZCActionKeeper::findInGroup(const std::string& kind, const std::string& subject) {
  auto k = this->kind(kind);
  if (!k) return nullptr;
  std::string group = k->group();
  for (const auto& [name, other] : kinds_) {
    if (other->group() != group) continue;
    if (Entry* entry = find(name, subject)) return entry;
  }
  return nullptr;
}

void QZCActionKeeper::post(const QZCKeptAction& action, const char* state, const std::any& read,
                           const std::string& outcome, const std::optional<std::string>& message) {
  os::Value info = {{"kind", action.kind}, {"subject", action.subject}, {"state", state}, {"reading", action.reading}};
  if (!outcome.empty()) info["outcome"] = outcome;
  if (message && !message->empty()) info["message"] = *message;
  os::NotificationCenter::defaultCenter().postNotificationName(kQZCActionKeeperNotification, read, info);
}

// ------------------------------------------------------------------------------------ an action's life

QZCActionKeeper::Begin QZCActionKeeper::begin(const std::string& kind, const std::string& subject, os::Value asked) {
  OS_DCHECK_MAIN_THREAD();
  if (!this->kind(kind)) {
    QZLogError("an action of a kind nobody registered is not sent: %@", kind);
    return Begin::notStored;
  }
  Owned* o = owned(kind);
  if (!o) return Begin::notStored;  // nobody signed in: the gateway would refuse it anyway
  if (Entry* same = findInGroup(kind, subject)) {
    // The last one for this intent may have been made: nothing is sent until the state is known.
    if (!same->action.inFlight) readNow(same->action.kind, subject);
    return Begin::held;
  }
  Entry entry;
  entry.action.kind = kind;
  entry.action.subject = subject;
  entry.action.owner = o->owner;
  entry.action.asked = asked.is_object() ? std::move(asked) : os::Value::object();
  entry.action.sentAtMs = keeperNowMs();
  entry.action.inFlight = true;
  entry.serial = nextSerial_++;
  o->actions.push_back(std::move(entry));
  // Stored before it is sent: an app killed while it is out still holds it at the next start.
  if (!store(kind)) {
    o->actions.pop_back();
    return Begin::notStored;
  }
  inFlight_[{kind, subject}] = o->owner;
  post(o->actions.back().action, "sending");
  return Begin::send;
}

QZCActionKeeper::Fate QZCActionKeeper::sent(const std::string& kind, const std::string& subject,
                                            const os::ErrorRef& error) {
  OS_DCHECK_MAIN_THREAD();
  if (!error) return sent(kind, subject, Fate::answered, false);
  auto k = this->kind(kind);
  Entry* entry = find(kind, subject);
  QZCKeptAction action = entry ? entry->action : QZCKeptAction{kind, subject, ownerOf(kind)};
  if ((k && k->isAlreadyDone(action, error)) || QZCTrellisSessionManager::mayHaveBeenCarriedOut(error)) {
    return sent(kind, subject, Fate::held, false);
  }
  // Refused (the service's answer is the outcome), or it never left the phone: nothing was done.
  if (error->domain() == kQZDovovezIVEErrorDomain) return sent(kind, subject, Fate::answered, true);
  return sent(kind, subject, Fate::plainFailure, false);
}

QZCActionKeeper::Fate QZCActionKeeper::sent(const std::string& kind, const std::string& subject, Fate fate, bool refused) {
  OS_DCHECK_MAIN_THREAD();
  // Sent by a process that has gone since (a test's kill): what is kept is the new process's to read.
  if (inFlight_.count({kind, subject}) == 0) return fate;
  switch (fate) {
    case Fate::answered:
      if (refused) {
        answered(kind, subject, "refused");
      } else {
        answered(kind, subject);
      }
      break;
    case Fate::held:
      hold(kind, subject);
      break;
    case Fate::plainFailure:
      forget(kind, subject);
      break;
  }
  return fate;
}

void QZCActionKeeper::answered(const std::string& kind, const std::string& subject, const std::string& outcome) {
  OS_DCHECK_MAIN_THREAD();
  auto out = inFlight_.find({kind, subject});
  std::string sentFor = out == inFlight_.end() ? std::string() : out->second;
  if (out != inFlight_.end()) inFlight_.erase(out);
  Owned* o = owned(kind);
  if (o && (sentFor.empty() || sentFor == o->owner)) {
    auto it = std::find_if(o->actions.begin(), o->actions.end(), [&](const Entry& e) { return e.action.subject == subject; });
    if (it == o->actions.end()) return;
    QZCKeptAction action = it->action;
    o->actions.erase(it);
    store(kind);
    action.inFlight = false;
    action.reading = false;
    post(action, "settled", {}, outcome);
    return;
  }
  // Its courier signed out while it was out: his record no longer holds it.
  editStored(kind, sentFor, [&](Record& record) {
    std::erase_if(record.actions, [&](const QZCKeptAction& a) { return a.subject == subject; });
  });
}

void QZCActionKeeper::forget(const std::string& kind, const std::string& subject) {
  OS_DCHECK_MAIN_THREAD();
  auto out = inFlight_.find({kind, subject});
  std::string sentFor = out == inFlight_.end() ? std::string() : out->second;
  if (out != inFlight_.end()) inFlight_.erase(out);
  Owned* o = owned(kind);
  if (o && (sentFor.empty() || sentFor == o->owner)) {
    auto it = std::find_if(o->actions.begin(), o->actions.end(), [&](const Entry& e) { return e.action.subject == subject; });
    if (it == o->actions.end()) return;
    QZCKeptAction action = it->action;
    o->actions.erase(it);
    store(kind);
    action.inFlight = false;
    action.reading = false;
    post(action, "forgotten");
    return;
  }
  editStored(kind, sentFor, [&](Record& record) {
    std::erase_if(record.actions, [&](const QZCKeptAction& a) { return a.subject == subject; });
  });
}

void QZCActionKeeper::hold(const std::string& kind, const std::string& subject) {
  OS_DCHECK_MAIN_THREAD();
  inFlight_.erase({kind, subject});
  Entry* entry = find(kind, subject);
  // Its courier signed out while it was out: it stays stored for him, held at his next sign-in.
  if (!entry) return;
  entry->action.inFlight = false;
  post(entry->action, "held");
  read(kind, subject);
}

std::optional<QZCKeptAction> QZCActionKeeper::held(const std::string& kind, const std::string& subject) {
  OS_DCHECK_MAIN_THREAD();
  Entry* entry = findInGroup(kind, subject);
  if (!entry) return std::nullopt;
  return entry->action;
}

std::vector<QZCKeptAction> QZCActionKeeper::heldOf(const std::string& kind) {
  OS_DCHECK_MAIN_THREAD();
  std::vector<QZCKeptAction> actions;
  if (Owned* o = owned(kind)) {
    for (const auto& entry : o->actions) actions.push_back(entry.action);
  }
  return actions;
}

void QZCActionKeeper::readNow(const std::string& kind, const std::string& subject) {
  OS_DCHECK_MAIN_THREAD();
  if (Entry* entry = findInGroup(kind, subject)) read(entry->action.kind, subject);
}

void QZCActionKeeper::readHeldOf(const std::string& kind) {
  Owned* o = owned(kind);
  if (!o) return;
  std::vector<std::string> subjects;
  for (const auto& entry : o->actions) subjects.push_back(entry.action.subject);
  for (const auto& subject : subjects) read(kind, subject);
}

void QZCActionKeeper::readAll() {
  OS_DCHECK_MAIN_THREAD();
  std::vector<std::string> names;
  for (const auto& [name, k] : kinds_) names.push_back(name);
  for (const auto& name : names) readHeldOf(name);
}

void QZCActionKeeper::ownersChanged() {
  OS_DCHECK_MAIN_THREAD();
  std::vector<std::string> names;
  for (const auto& [name, k] : kinds_) names.push_back(name);
  for (const auto& name : names) owned(name);  // a new owner's record is loaded and read
}

void QZCActionKeeper::read(const std::string& kind, const std::string& subject) {
  auto k = this->kind(kind);
  Entry* entry = find(kind, subject);
  // Out now (its answer settles it), or a read on its way already.
  if (!k || !entry || entry->action.inFlight || entry->action.reading) return;
  if (!entry->retry) {
    entry->retry = std::make_unique<QZCConfirmRetry>([kind, subject] { shared().read(kind, subject); });
  }
  entry->action.reading = true;
  std::uint64_t serial = entry->serial;
  post(entry->action, "held");
  k->read(entry->action, [kind, subject, serial](QZCActionRead result) {
    shared().judge(kind, subject, serial, std::move(result));
  });
}

void QZCActionKeeper::judge(const std::string& kind, const std::string& subject, std::uint64_t serial,
                            QZCActionRead result) {
  OS_DCHECK_MAIN_THREAD();
  auto k = this->kind(kind);
  Entry* entry = find(kind, subject);
  // Read for an entry that has gone since (settled, another owner, a relaunch): it tells nothing now.
  if (!k || !entry || entry->serial != serial) return;
  entry->action.reading = false;
  bool tooOld = os::Date::now().timeIntervalSince(entry->action.sentAt()) > QZCConfirmRetry::kStampLifetime;
  // Ended "not made" by the window only where the kind leaves the window to the keeper.
  bool notMadeByWindow = tooOld && !k->judgesOwnWindow();
  switch (result.verdict) {
    case QZCActionRead::Verdict::settled:
      settle(kind, subject, result.outcome.empty() ? std::string(kDoneOutcome) : result.outcome, result.message,
             result.state);
      return;
    case QZCActionRead::Verdict::unknown:
      if (notMadeByWindow) {
        settle(kind, subject, kNotMadeOutcome, k->notMadeMessage(entry->action), result.state);
        return;
      }
      entry->retry->schedule();  // each read that tells nothing waits longer for the next
      post(entry->action, "held", result.state);
      return;
    case QZCActionRead::Verdict::failed:
      if (notMadeByWindow && result.refused) {
        // The service refuses to show it any more, and the request can no longer be carried out.
        settle(kind, subject, kNotMadeOutcome, k->notMadeMessage(entry->action), result.state);
        return;
      }
      // Past the window, reads wait for the network to come back, a page or the next sign-in.
      if (tooOld) {
        entry->retry->stop();
      } else {
        entry->retry->schedule();
      }
      post(entry->action, "held", result.state);
      return;
  }
}

void QZCActionKeeper::settle(const std::string& kind, const std::string& subject, const std::string& outcome,
                             const std::optional<std::string>& message, const std::any& state) {
  Owned* o = owned(kind);
  if (!o) return;
  auto it = std::find_if(o->actions.begin(), o->actions.end(), [&](const Entry& e) { return e.action.subject == subject; });
  if (it == o->actions.end()) return;
  QZCKeptAction action = it->action;
  o->actions.erase(it);
  if (message && !message->empty()) {
    std::erase_if(o->untold, [&](const QZCActionOutcome& u) { return u.subject == subject; });
    o->untold.push_back({kind, subject, outcome, *message, keeperNowMs(), action.asked});
  }
  store(kind);
  post(action, "settled", state, outcome, message);
}

// ------------------------------------------------------------------------------------ untold outcomes

std::optional<QZCActionOutcome> QZCActionKeeper::takeUntold(const std::string& kind, const std::string& subject) {
  OS_DCHECK_MAIN_THREAD();
  Owned* o = owned(kind);
  if (!o) return std::nullopt;
  auto it = std::find_if(o->untold.begin(), o->untold.end(), [&](const QZCActionOutcome& u) { return u.subject == subject; });
  if (it == o->untold.end()) return std::nullopt;
  QZCActionOutcome outcome = *it;
  o->untold.erase(it);
  store(kind);
  return outcome;
}

std::vector<QZCActionOutcome> QZCActionKeeper::takeUntold(const std::string& kind) {
  OS_DCHECK_MAIN_THREAD();
  Owned* o = owned(kind);
  if (!o || o->untold.empty()) return {};
  std::vector<QZCActionOutcome> outcomes = std::move(o->untold);
  o->untold.clear();
  store(kind);
  return outcomes;
}

bool QZCActionKeeper::hasUntold(const std::string& kind, const std::string& subject) {
  Owned* o = owned(kind);
  return o && std::any_of(o->untold.begin(), o->untold.end(), [&](const QZCActionOutcome& u) { return u.subject == subject; });
}


// ------------------------------------------------------------------------------------ tests

void QZCActionKeeper::resetForRelaunch() {
  OS_DCHECK_MAIN_THREAD();
  owned_.clear();
  inFlight_.clear();
  ownersChanged();  // as the sign-in of the new process does: what is kept is loaded and read
}

void QZCActionKeeper::resetForTests() {
  OS_DCHECK_MAIN_THREAD();
  owned_.clear();
  inFlight_.clear();
  kinds_.clear();
}
