#include "QZCUser/Keeper/QZCActionKeeper.h"

#include <algorithm>
#include <climits>
#include <set>
#include <tuple>
#include <unordered_map>

#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "base/QZXError.h"
#include "base/QZXLog.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/ThreadChecker.h"
#include "os/foundation/UserDefaults.h"
#include "os/net/Reachability.h"
#include "os/net/TransportError.h"

namespace {

std::int64_t keeperNowMs() { return static_cast<std::int64_t>(os::Date::now().timeIntervalSince1970() * 1000); }

// When an outcome settled, by the phone's clock (kept for the log and older records; their order is
// the keeper's counter).
std::int64_t keeperSettledMs() { return keeperNowMs(); }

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

QZCActionRead QZCActionRead::notMadeYet(std::any state) {
  QZCActionRead read;
  read.verdict = Verdict::notMadeYet;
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

std::string QZCActionKind::currentOwner() const { return QZCActionKeeper::signedInCourier(); }

bool QZCActionKind::mayHaveBeenCarriedOut(const os::ErrorRef& error) const {
  return QZCTrellisSessionManager::mayHaveBeenCarriedOut(error);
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
                      {"order", outcome.order},
                      {"asked", outcome.asked.is_object() ? outcome.asked : os::Value::object()}});
  }
  return os::jsonText({{"kind", kind}, {"owner", owner}, {"actions", actions}, {"untold", untold}});
}

namespace {

// Reads a stored record as it streams past, one entry at a time: no tree of the whole text is built, and
// beyond the keeper's limits only the newest entries are kept, so a record of any length reads in time
// and memory bounded by its length and the limits. Each entry is built as a value of its own (nested at
// most kKeeperEntryDepth deep; a deeper one is left out) and judged when it closes.
class KeeperRecordReader : public os::Value::json_sax_t {
 public:
  static constexpr int kKeeperEntryDepth = 32;

  std::optional<std::string> kind, owner;
  bool shapeOk = true;  // "actions" and "untold" are arrays when present
  std::size_t entriesRead = 0;
  // Called for each whole entry of "actions" or "untold", in the text's order.
  std::function<void(bool untold, os::Value entry)> onEntry;

  bool null() override { return scalar(os::Value()); }
  bool boolean(bool v) override { return scalar(os::Value(v)); }
  bool number_integer(number_integer_t v) override { return scalar(os::Value(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(os::Value(v)); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(os::Value(v)); }
  bool string(string_t& v) override { return scalar(os::Value(std::move(v))); }
  bool binary(binary_t&) override { return scalar(os::Value()); }
  bool start_object(std::size_t) override { return open(os::Value::object()); }
  bool start_array(std::size_t) override { return open(os::Value::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (depth_ == 1) {
      topKey_ = k;
    } else if (building() && !skipping_) {
      keys_.back() = k;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const os::Value::exception&) override { return false; }

 private:
  // Depth 1: the record's object; 2: the "actions" or "untold" array; 3 and more: inside an entry.
  int depth_ = 0;
  std::string topKey_;
  bool inList_ = false, listIsUntold_ = false;
  bool skipping_ = false;  // the entry being read nests too deep: left out
  std::vector<os::Value> stack_;
  std::vector<std::string> keys_;

  bool building() const { return inList_ && depth_ >= 3; }

  bool scalar(os::Value v) {
    if (depth_ == 1) {
      if (topKey_ == "kind" && v.is_string()) kind = v.get<std::string>();
      if (topKey_ == "owner" && v.is_string()) owner = v.get<std::string>();
      if (topKey_ == "actions" || topKey_ == "untold") shapeOk = false;
      return true;
    }
    if (inList_ && depth_ == 2) {
      ++entriesRead;  // an entry that is no object: left out
      return true;
    }
    if (building() && !skipping_) add(std::move(v));
    return true;
  }

  bool open(os::Value container) {
    ++depth_;
    if (depth_ == 2 && (topKey_ == "actions" || topKey_ == "untold")) {
      if (!container.is_array()) {
        shapeOk = false;
        return true;
      }
      inList_ = true;
      listIsUntold_ = topKey_ == "untold";
      return true;
    }
    if (!building()) return true;
    if (depth_ == 3) skipping_ = false;
    if (skipping_) return true;
    if (depth_ - 2 > kKeeperEntryDepth) {
      skipping_ = true;
      stack_.clear();
      keys_.clear();
      return true;
    }
    stack_.push_back(std::move(container));
    keys_.emplace_back();
    return true;
  }

  bool close() {
    if (building()) {
      if (!skipping_ && !stack_.empty()) {
        os::Value done = std::move(stack_.back());
        stack_.pop_back();
        keys_.pop_back();
        if (stack_.empty()) {
          ++entriesRead;
          if (onEntry) onEntry(listIsUntold_, std::move(done));
        } else {
          add(std::move(done));
        }
      } else if (depth_ == 3) {
        ++entriesRead;  // too deep: left out
        skipping_ = false;
      }
    } else if (inList_ && depth_ == 2) {
      inList_ = false;
    }
    --depth_;
    return true;
  }

  void add(os::Value v) {
    os::Value& into = stack_.back();
    if (into.is_object()) {
      into[keys_.back()] = std::move(v);
    } else {
      into.push_back(std::move(v));
    }
  }
};

std::optional<QZCKeptAction> keeperActionFrom(const os::Value& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto subject = entry.find("subject");
  auto asked = entry.find("asked");
  auto sent = entry.find("sent_at_ms");
  std::optional<std::int64_t> sentAtMs = sent == entry.end() ? std::nullopt : keeperMilliseconds(*sent);
  if (subject == entry.end() || !keeperReadableText(*subject, true) || asked == entry.end() || !asked->is_object() ||
      !sentAtMs) {
    return std::nullopt;
  }
  QZCKeptAction action;
  action.subject = subject->get<std::string>();
  action.asked = *asked;
  action.sentAtMs = *sentAtMs;
  return action;
}

std::optional<QZCActionOutcome> keeperOutcomeFrom(const os::Value& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto subject = entry.find("subject");
  auto outcome = entry.find("outcome");
  auto message = entry.find("message");
  auto settled = entry.find("settled_at_ms");
  auto asked = entry.find("asked");  // none in a record written before outcomes kept it
  auto order = entry.find("order");  // none in a record written before outcomes were counted
  if (order != entry.end() && !order->is_number_unsigned() && !(order->is_number_integer() && order->get<std::int64_t>() >= 0)) {
    return std::nullopt;
  }
  std::optional<std::int64_t> settledAtMs = settled == entry.end() ? std::nullopt : keeperMilliseconds(*settled);
  if (subject == entry.end() || !keeperReadableText(*subject, true) || outcome == entry.end() ||
      !keeperReadableText(*outcome, false) || message == entry.end() || !keeperReadableText(*message, false) ||
      !settledAtMs || (asked != entry.end() && !asked->is_object())) {
    return std::nullopt;
  }
  return QZCActionOutcome{{},
                          subject->get<std::string>(),
                          outcome->get<std::string>(),
                          message->get<std::string>(),
                          *settledAtMs,
                          order == entry.end() ? 0 : order->get<std::uint64_t>(),
                          asked == entry.end() ? os::Value::object() : *asked};
}

// The newest `most` of what is added, by time (the earlier in the text first among equal times), given
// back in the text's order.
template <typename T>
class KeeperNewest {
 public:
  explicit KeeperNewest(std::size_t most) : most_(most) {}
  // Adds `item` read at `position`, replacing what `key` (when given) named before.
  void add(std::int64_t time, std::size_t position, T item, const std::string* key = nullptr) {
    if (key) {
      auto same = byKey_.find(*key);
      if (same != byKey_.end()) {
        // One per key: the later entry replaces the earlier one, in its place.
        Slot slot = same->second;
        order_.erase({slot.time, slot.position});
        items_.erase(slot.position);
        slot.time = time;
        order_.insert({slot.time, slot.position});
        items_.emplace(slot.position, Kept{std::move(item), *key});
        same->second = slot;
        return;
      }
    }
    // Older than all it keeps, when it keeps its most already: left out at once.
    if (order_.size() >= most_ && !order_.empty() && std::make_pair(time, position) < *order_.begin()) {
      ++dropped_;
      return;
    }
    order_.insert({time, position});
    items_.emplace(position, Kept{std::move(item), key ? *key : std::string()});
    if (key) byKey_[*key] = Slot{time, position};
    if (order_.size() > most_) {
      auto oldest = order_.begin();
      auto evicted = items_.find(oldest->second);
      if (key) byKey_.erase(evicted->second.key);
      items_.erase(evicted);
      order_.erase(oldest);
      ++dropped_;
    }
  }
  std::vector<T> take() {
    std::vector<T> out;
    out.reserve(items_.size());
    for (auto& [position, kept] : items_) out.push_back(std::move(kept.item));
    return out;
  }
  std::size_t dropped() const { return dropped_; }

 private:
  struct Kept {
    T item;
    std::string key;
  };
  struct Slot {
    std::int64_t time;
    std::size_t position;
  };
  std::size_t most_;
  std::set<std::pair<std::int64_t, std::size_t>> order_;
  std::map<std::size_t, Kept> items_;
  std::unordered_map<std::string, Slot> byKey_;
  std::size_t dropped_ = 0;
};

}  // namespace

std::optional<QZCActionKeeper::Record> QZCActionKeeper::parse(std::string_view text, const std::string& kind,
                                                             const std::string& owner) {
  return readRecord(text, kind, owner, nullptr);
}

std::optional<QZCActionKeeper::Record> QZCActionKeeper::readRecord(std::string_view text, const std::string& kind,
                                                                  const std::string& owner, std::size_t* beyondLimits) {
  if (kind.empty() || owner.empty()) return std::nullopt;
  KeeperNewest<QZCKeptAction> actions(kMostActions);
  KeeperNewest<QZCActionOutcome> untold(kMostActions);
  std::size_t position = 0, unreadable = 0;
  KeeperRecordReader reader;
  reader.onEntry = [&](bool isUntold, os::Value entry) {
    ++position;
    if (isUntold) {
      auto outcome = keeperOutcomeFrom(entry);
      if (!outcome) return (void)++unreadable;
      outcome->kind = kind;
      std::int64_t time = outcome->settledAtMs;
      untold.add(time, position, std::move(*outcome));
      return;
    }
    auto action = keeperActionFrom(entry);
    if (!action) return (void)++unreadable;
    action->kind = kind;
    action->owner = owner;
    std::string subject = action->subject;
    std::int64_t time = action->sentAtMs;
    actions.add(time, position, std::move(*action), &subject);
  };
  bool whole = os::Value::sax_parse(text.begin(), text.end(), &reader);
  // Another kind's or another owner's record is never this one, whatever key it was found under.
  if (!whole || !reader.shapeOk || reader.kind != kind || reader.owner != owner) return std::nullopt;
  unreadable += reader.entriesRead - position;  // entries that were no object, or nested too deep
  if (unreadable > 0) QZLogError("%@ entries kept for the courier do not read; left out", os::Value(unreadable));
  std::size_t beyond = actions.dropped() + untold.dropped();
  if (beyondLimits) *beyondLimits = beyond;
  if (beyond > 0) {
    QZLogError("%@ older entries kept for the courier beyond the most a record keeps; left out", os::Value(beyond));
  }
  Record record;
  record.actions = actions.take();
  record.untold = untold.take();
  return record;
}

// ------------------------------------------------------------------------------------ the keeper

QZCActionKeeper& QZCActionKeeper::shared() {
  static QZCActionKeeper keeper;
  return keeper;
}

std::string QZCActionKeeper::signedInCourier() {
  auto profile = QZCSessionFacts::sharedInstance().profile();
  return profile && profile->qzUserId ? *profile->qzUserId : std::string();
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

std::string QZCActionKeeper::owner(const std::string& kind) const {
  auto k = this->kind(kind);
  return k ? k->currentOwner() : std::string();
}

QZCActionKeeper::Owned* QZCActionKeeper::owned(const std::string& kind) {
  std::string owner = this->owner(kind);
  auto found = owned_.find(kind);
  if (found != owned_.end() && found->second.owner == owner) return owner.empty() ? nullptr : &found->second;
  // A new owner (or the first use): what was in memory belonged to the one before; its reads on their
  // way count no more (their entries are gone), and his record stays stored for him.
  Owned fresh;
  fresh.owner = owner;
  std::size_t beyondLimits = 0;
  if (!owner.empty()) {
    auto text = os::UserDefaults::standardUserDefaults().stringForKey(defaultsKey(kind, owner));
    if (text) {
      auto record = readRecord(*text, kind, owner, &beyondLimits);
      if (!record) {
        QZLogError("the actions kept for the courier do not read; ignored");
      } else {
        std::int64_t now = keeperNowMs();
        for (auto& action : record->actions) {
          // A clock set back since then must not keep it from ever counting as too old to be carried out.
          action.sentAtMs = std::min(action.sentAtMs, now);
          Entry entry;
          entry.serial = nextSerial_++;
          // Out now only when this process sent it and its answer is awaited; else the app that sent it
          // was killed, or its answer was lost: held either way.
          for (const auto& [serial, ticket] : inFlight_) {
            if (ticket.kind == kind && ticket.owner == owner && ticket.subject == action.subject) {
              action.inFlight = true;
              entry.serial = serial;
            }
          }
          entry.action = std::move(action);
          fresh.actions.push_back(std::move(entry));
        }
        fresh.untold = std::move(record->untold);
      }
    }
  }
  bool adoptedAny = !owner.empty() && adoptInto(kind, fresh);
  bool anyHeld = std::any_of(fresh.actions.begin(), fresh.actions.end(), [](const Entry& e) { return !e.action.inFlight; });
  owned_[kind] = std::move(fresh);
  if (!owner.empty()) {
    // Written back at once when it adopted records, or left entries beyond the limits out (a record far
    // beyond them is not read whole again at the next start).
    bool stored = !(adoptedAny || beyondLimits > 0) || store(kind);
    if (stored) {
      if (auto k = this->kind(kind)) k->adopted(owner);
    }
  }
  if (anyHeld && kinds_.count(kind)) {
    os::RunLoop::main().async([kind] { shared().readHeldOf(kind); });
  }
  return owner.empty() ? nullptr : &owned_[kind];
}

bool QZCActionKeeper::adoptInto(const std::string& kind, Owned& o) {
  auto k = this->kind(kind);
  if (!k || o.owner.empty()) return false;
  std::set<std::string> held;
  for (const auto& entry : o.actions) held.insert(entry.action.subject);
  bool any = false;
  std::int64_t now = keeperNowMs();
  for (auto& action : k->recordsToAdopt(o.owner, held)) {
    if (held.count(action.subject) || action.subject.size() > kLongestText) continue;
    Entry entry;
    entry.action.kind = kind;
    entry.action.owner = o.owner;
    entry.action.subject = action.subject;
    entry.action.asked = action.asked.is_object() ? action.asked : os::Value::object();
    entry.action.sentAtMs = std::min(action.sentAtMs, now);
    entry.serial = nextSerial_++;
    held.insert(action.subject);
    o.actions.push_back(std::move(entry));
    any = true;
  }
  if (any) QZLogInfo("actions of the courier kept by an earlier record are held from now on");
  return any;
}

void QZCActionKeeper::adopt(const std::string& kind) {
  OS_DCHECK_MAIN_THREAD();
  Owned* o = owned(kind);
  if (!o || !adoptInto(kind, *o)) return;
  std::string owner = o->owner;
  if (store(kind)) {
    if (auto k = this->kind(kind)) k->adopted(owner);
  }
  readHeldOf(kind);
}

bool QZCActionKeeper::store(const std::string& kind) {
  auto found = owned_.find(kind);
  if (found == owned_.end() || found->second.owner.empty()) return false;
  const Owned& o = found->second;
  auto& defaults = os::UserDefaults::standardUserDefaults();
  std::string key = defaultsKey(kind, o.owner);
  if (o.actions.empty() && o.untold.empty() && o.lent.empty()) {
    defaults.removeObjectForKey(key);
  } else {
    Record record;
    for (const auto& entry : o.actions) record.actions.push_back(entry.action);
    // What is lent stays stored until seen: a process killed before that tells it again.
    record.untold = o.untold;
    for (const auto& l : o.lent) record.untold.push_back(l.outcome);
    std::stable_sort(record.untold.begin(), record.untold.end(), QZCActionOutcome::toldBefore);
    defaults.setObject(os::Value(text(kind, o.owner, record)), key);
  }
  if (defaults.synchronize()) return true;
  QZLogError("the actions kept for the courier could not be written");
  return false;
}

std::uint64_t QZCActionKeeper::nextOrder() {
  auto& defaults = os::UserDefaults::standardUserDefaults();
  const os::Value stored = defaults.objectForKey(kOrderKey);
  std::uint64_t last = lastOrder_;
  if (stored.is_number_unsigned()) {
    last = std::max(last, stored.get<std::uint64_t>());
  } else if (stored.is_number_integer() && stored.get<std::int64_t>() > 0) {
    last = std::max(last, static_cast<std::uint64_t>(stored.get<std::int64_t>()));
  }
  lastOrder_ = last + 1;
  // Written with the record that keeps the outcome (each store synchronizes the defaults).
  defaults.setObject(os::Value(lastOrder_), kOrderKey);
  return lastOrder_;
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
  // Its own kind first: a kind's own action answers for the group before another kind's.
  if (Entry* entry = find(kind, subject)) return entry;
  for (const auto& [name, other] : kinds_) {
    if (name == kind || other->group() != group) continue;
    if (Entry* entry = find(name, subject)) return entry;
  }
  return nullptr;
}

void QZCActionKeeper::post(const QZCKeptAction& action, const char* state, const std::any& read,
                           const std::string& outcome, const std::optional<std::string>& message,
                           bool alreadyDone) {
  os::Value info = {{"kind", action.kind},
                    {"subject", action.subject},
                    {"state", state},
                    {"reading", action.reading},
                    {"notMadeYet", action.notMadeYet}};
  if (!outcome.empty()) info["outcome"] = outcome;
  if (message && !message->empty()) info["message"] = *message;
  if (alreadyDone) info["alreadyDone"] = true;
  os::NotificationCenter::defaultCenter().postNotificationName(kQZCActionKeeperNotification, read, info);
}

// ------------------------------------------------------------------------------------ an action's life

QZCActionKeeper::Begun QZCActionKeeper::begin(const std::string& kind, const std::string& subject, os::Value asked) {
  OS_DCHECK_MAIN_THREAD();
  if (!this->kind(kind)) {
    QZLogError("an action of a kind nobody registered is not sent: %@", kind);
    return {};
  }
  Owned* o = owned(kind);
  if (!o) return {};  // nobody signed in: the gateway would refuse it anyway
  std::string owner = o->owner;
  asked = asked.is_object() ? std::move(asked) : os::Value::object();
  if (Entry* same = findInGroup(kind, subject)) {
    auto k = this->kind(kind);
    if (same->action.kind != kind || same->action.inFlight || !same->action.notMadeYet || !k->repeats(same->action, asked)) {
      // The last one for this intent may have been made: nothing is sent until the state is known.
      std::string heldKind = same->action.kind;
      bool out = same->action.inFlight;
      if (!out) readNow(heldKind, subject);
      return {Begin::held, {}};
    }
    // A read showed it not made: the same request again (the service answers a repeat that comes after
    // the original was carried out with "already done"). It stays kept, now for this sending.
    const QZCKeptAction before = same->action;
    const std::uint64_t beforeSerial = same->serial;
    same->action.asked = std::move(asked);
    same->action.sentAtMs = keeperNowMs();
    same->action.inFlight = true;
    same->action.reading = false;
    same->action.notMadeYet = false;
    same->serial = nextSerial_++;
    same->repeat = true;
    same->refusedRepeat.reset();
    QZCActionTicket ticket{kind, subject, owner, same->serial};
    if (!store(kind)) {
      same->action = before;  // held as it was
      same->serial = beforeSerial;
      return {};
    }
    if (same->retry) same->retry->stop();  // its answer settles it now
    inFlight_[ticket.serial] = ticket;
    QZCKeptAction sending = same->action;
    post(sending, "sending");
    return {Begin::send, ticket};
  }
  Entry entry;
  entry.action.kind = kind;
  entry.action.subject = subject;
  entry.action.owner = owner;
  entry.action.asked = std::move(asked);
  entry.action.sentAtMs = keeperNowMs();
  entry.action.inFlight = true;
  entry.serial = nextSerial_++;
  QZCActionTicket ticket{kind, subject, owner, entry.serial};
  QZCKeptAction sending = entry.action;
  o->actions.push_back(std::move(entry));
  // Stored before it is sent: an app killed while it is out still holds it at the next start.
  if (!store(kind)) {
    std::erase_if(o->actions, [&](const Entry& e) { return e.serial == ticket.serial; });
    return {};
  }
  inFlight_[ticket.serial] = ticket;
  post(sending, "sending");
  return {Begin::send, ticket};
}

QZCActionKeeper::Fate QZCActionKeeper::sent(const QZCActionTicket& ticket, const os::ErrorRef& error,
                                             const std::optional<std::string>& words) {
  OS_DCHECK_MAIN_THREAD();
  if (!error) return sent(ticket, Fate::answered, kDoneOutcome, words);
  auto k = this->kind(ticket.kind);
  QZCKeptAction action{ticket.kind, ticket.subject, ticket.owner};
  if (owner(ticket.kind) == ticket.owner) {
    if (Entry* entry = find(ticket.kind, ticket.subject)) action = entry->action;
  }
  bool mayHaveBeenCarriedOut = k ? k->mayHaveBeenCarriedOut(error) : QZCTrellisSessionManager::mayHaveBeenCarriedOut(error);
  const bool alreadyDone = k && k->isAlreadyDone(action, error);
  if (alreadyDone || mayHaveBeenCarriedOut) return ended(ticket, Fate::held, kDoneOutcome, words, alreadyDone);
  // Refused (the service's answer is the outcome), or it never left the phone (the transport's word,
  // also inside an error of the module that wraps it): nothing was done.
  const os::Value& reached = os::valueForKey(error->userInfo(), os::net::kErrorMayHaveReachedServerKey);
  bool neverLeft = reached.is_boolean() && !reached.get<bool>();
  if (!neverLeft && error->domain() == kQZDovovezIVEErrorDomain) {
    return sent(ticket, Fate::answered, kRefusedOutcome, words);
  }
  return sent(ticket, Fate::plainFailure, kNotSentOutcome, words);
}

QZCActionKeeper::Fate QZCActionKeeper::sent(const QZCActionTicket& ticket, Fate fate, const std::string& outcome,
                                             const std::optional<std::string>& words) {
  return ended(ticket, fate, outcome, words, false);
}

QZCActionKeeper::Fate QZCActionKeeper::ended(const QZCActionTicket& ticket, Fate fate, const std::string& outcome,
                                              const std::optional<std::string>& words, bool alreadyDone) {
  OS_DCHECK_MAIN_THREAD();
  // A sending this process no longer awaits (sent by a process that has gone since, or told already):
  // what is kept is read as it is.
  auto out = inFlight_.find(ticket.serial);
  if (!ticket || out == inFlight_.end()) return fate;
  QZCActionTicket awaited = out->second;
  inFlight_.erase(out);
  // A held one's words come with its settling.
  std::optional<std::string> told = words && !words->empty() ? words : std::nullopt;
  if (fate == Fate::answered && outcome == kRefusedOutcome && owner(ticket.kind) == ticket.owner) {
    // A repeat refused: the original may have been carried out since (a spent code, a state already
    // set). The state read decides (judge), with the refusal's words should it still show it not made.
    Entry* entry = find(ticket.kind, ticket.subject);
    if (entry && entry->serial == ticket.serial && entry->repeat) {
      entry->refusedRepeat = told;
      fate = Fate::held;
    }
  }
  switch (fate) {
    case Fate::answered:
      answered(awaited, outcome.empty() ? std::string(kDoneOutcome) : outcome, told);
      break;
    case Fate::held:
      hold(awaited, alreadyDone);
      break;
    case Fate::plainFailure:
      forget(awaited, told);
      break;
  }
  return fate;
}

std::optional<QZCKeptAction> QZCActionKeeper::drop(const QZCActionTicket& ticket, const std::string& outcome,
                                                  const std::optional<std::string>& words) {
  if (owner(ticket.kind) == ticket.owner) {
    Owned* o = owned(ticket.kind);
    if (!o) return std::nullopt;
    auto it = std::find_if(o->actions.begin(), o->actions.end(), [&](const Entry& e) { return e.serial == ticket.serial; });
    if (it == o->actions.end()) return std::nullopt;
    QZCKeptAction action = it->action;
    o->actions.erase(it);
    if (words) o->untold.push_back({ticket.kind, ticket.subject, outcome, *words, keeperSettledMs(), nextOrder(), action.asked});
    store(ticket.kind);
    action.inFlight = false;
    action.reading = false;
    action.notMadeYet = false;
    return action;
  }
  // Its courier signed out while it was out: his record no longer holds it (his only: it names him).
  // His words wait in his record for him, told when he is back.
  editStored(ticket.kind, ticket.owner, [&](Record& record) {
    os::Value asked = os::Value::object();
    for (const auto& a : record.actions) {
      if (a.subject == ticket.subject) asked = a.asked;
    }
    std::erase_if(record.actions, [&](const QZCKeptAction& a) { return a.subject == ticket.subject; });
    if (words) record.untold.push_back({ticket.kind, ticket.subject, outcome, *words, keeperSettledMs(), nextOrder(), asked});
  });
  return std::nullopt;
}

void QZCActionKeeper::answered(const QZCActionTicket& ticket, const std::string& outcome,
                               const std::optional<std::string>& words) {
  if (auto action = drop(ticket, outcome, words)) post(*action, "settled", {}, outcome, words);
}

void QZCActionKeeper::forget(const QZCActionTicket& ticket, const std::optional<std::string>& words) {
  if (auto action = drop(ticket, kNotSentOutcome, words)) post(*action, "forgotten", {}, words ? kNotSentOutcome : "", words);
}

void QZCActionKeeper::hold(const QZCActionTicket& ticket, bool alreadyDone) {
  // Its courier signed out while it was out: it stays stored for him, held at his next sign-in.
  if (owner(ticket.kind) != ticket.owner) return;
  Owned* o = owned(ticket.kind);
  if (!o) return;
  auto it = std::find_if(o->actions.begin(), o->actions.end(), [&](const Entry& e) { return e.serial == ticket.serial; });
  if (it == o->actions.end()) return;
  it->action.inFlight = false;
  QZCKeptAction held = it->action;
  post(held, "held", {}, {}, std::nullopt, alreadyDone);
  read(ticket.kind, ticket.subject);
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
  Entry* entry = findInGroup(kind, subject);
  if (!entry) return;
  std::string heldKind = entry->action.kind;
  read(heldKind, subject);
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
  const std::uint64_t serial = entry->serial;
  QZCKeptAction reading = entry->action;
  post(reading, "held");
  // Observers may have changed what is kept meanwhile: the read goes only for the entry still there.
  Entry* still = find(kind, subject);
  if (!still || still->serial != serial || !still->action.reading) return;
  auto answered = std::make_shared<bool>(false);
  k->read(reading, [kind, subject, serial, answered](QZCActionRead result) {
    if (*answered) return;  // a reader's one answer counts
    *answered = true;
    shared().judge(kind, subject, serial, std::move(result));
  });
}

void QZCActionKeeper::judge(const std::string& kind, const std::string& subject, std::uint64_t serial,
                            QZCActionRead result) {
  OS_DCHECK_MAIN_THREAD();
  auto k = this->kind(kind);
  Entry* entry = find(kind, subject);
  // Read for an entry that has gone since (settled, another owner, a relaunch, a new sending): it tells
  // nothing now.
  if (!k || !entry || entry->serial != serial) return;
  entry->action.reading = false;
  bool tooOld = os::Date::now().timeIntervalSince(entry->action.sentAt()) > QZCConfirmRetry::kStampLifetime;
  // Ended "not made" by the window only where the kind leaves the window to the keeper.
  bool notMadeByWindow = tooOld && !k->judgesOwnWindow();
  QZCKeptAction action = entry->action;
  switch (result.verdict) {
    case QZCActionRead::Verdict::settled:
      settle(kind, subject, result.outcome.empty() ? std::string(kDoneOutcome) : result.outcome, result.message,
             result.state);
      return;
    case QZCActionRead::Verdict::unknown:
    case QZCActionRead::Verdict::notMadeYet:
      if (entry->refusedRepeat) {
        // A refused repeat, and the state does not show the original made: the refusal stands.
        std::optional<std::string> words = *entry->refusedRepeat;
        settle(kind, subject, kRefusedOutcome, words, result.state);
        return;
      }
      if (notMadeByWindow) {
        settle(kind, subject, kNotMadeOutcome, k->notMadeMessage(action), result.state);
        return;
      }
      entry->action.notMadeYet = result.verdict == QZCActionRead::Verdict::notMadeYet;
      entry->retry->schedule();  // each read that tells nothing waits longer for the next
      action = entry->action;
      post(action, "held", result.state);
      return;
    case QZCActionRead::Verdict::failed:
      if (notMadeByWindow && result.refused) {
        // The service refuses to show it any more, and the request can no longer be carried out.
        settle(kind, subject, kNotMadeOutcome, k->notMadeMessage(action), result.state);
        return;
      }
      // Past the window, reads wait for the network to come back, a page or the next sign-in.
      if (tooOld) {
        entry->retry->stop();
      } else {
        entry->retry->schedule();
      }
      post(action, "held", result.state);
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
    o->untold.push_back({kind, subject, outcome, *message, keeperSettledMs(), nextOrder(), action.asked});
  }
  store(kind);
  action.reading = false;
  action.notMadeYet = false;
  post(action, "settled", state, outcome, message);
}

// ------------------------------------------------------------------------------------ untold outcomes

namespace {

// One outcome, whatever copy of it: what is asked may read back from the stored text as an empty object.
bool keeperSameOutcome(const QZCActionOutcome& a, const QZCActionOutcome& b) {
  return a.kind == b.kind && a.subject == b.subject && a.order == b.order && a.settledAtMs == b.settledAtMs &&
         a.outcome == b.outcome && a.message == b.message;
}

}  // namespace

bool QZCActionOutcome::toldBefore(const QZCActionOutcome& a, const QZCActionOutcome& b) {
  return std::make_tuple(a.order != 0, a.order, a.settledAtMs) < std::make_tuple(b.order != 0, b.order, b.settledAtMs);
}

std::vector<QZCActionKeeper::Lent>::iterator QZCActionKeeper::findLent(Owned& o, const QZCActionOutcome& outcome) {
  return std::find_if(o.lent.begin(), o.lent.end(), [&](const Lent& l) { return keeperSameOutcome(l.outcome, outcome); });
}

void QZCActionKeeper::lend(Owned& o, const std::vector<QZCActionOutcome>& taken) {
  // Stored as they were (untold and lent are one list in the record): nothing to write.
  for (const auto& outcome : taken) {
    auto it = std::find_if(o.untold.begin(), o.untold.end(), [&](const QZCActionOutcome& u) { return keeperSameOutcome(u, outcome); });
    if (it == o.untold.end()) continue;
    o.untold.erase(it);
    o.lent.push_back({outcome, Sayer::watch});
  }
}

std::optional<QZCActionOutcome> QZCActionKeeper::takeUntold(const std::string& kind, const std::string& subject) {
  OS_DCHECK_MAIN_THREAD();
  Owned* o = owned(kind);
  if (!o) return std::nullopt;
  auto it = std::find_if(o->untold.begin(), o->untold.end(), [&](const QZCActionOutcome& u) { return u.subject == subject; });
  if (it == o->untold.end()) return std::nullopt;
  QZCActionOutcome outcome = *it;
  lend(*o, {outcome});
  return outcome;
}

std::vector<QZCActionOutcome> QZCActionKeeper::takeEveryUntold(const std::string& kind, const std::string& subject) {
  OS_DCHECK_MAIN_THREAD();
  Owned* o = owned(kind);
  if (!o) return {};
  std::vector<QZCActionOutcome> outcomes;
  for (const auto& u : o->untold) {
    if (u.subject == subject) outcomes.push_back(u);
  }
  lend(*o, outcomes);
  return outcomes;
}

std::vector<QZCActionOutcome> QZCActionKeeper::takeUntold(const std::string& kind) {
  OS_DCHECK_MAIN_THREAD();
  Owned* o = owned(kind);
  if (!o || o->untold.empty()) return {};
  std::vector<QZCActionOutcome> outcomes = o->untold;
  lend(*o, outcomes);
  return outcomes;
}

bool QZCActionKeeper::hasUntold(const std::string& kind, const std::string& subject) {
  Owned* o = owned(kind);
  return o && std::any_of(o->untold.begin(), o->untold.end(), [&](const QZCActionOutcome& u) { return u.subject == subject; });
}

void QZCActionKeeper::lentToToast(const QZCActionOutcome& outcome) {
  OS_DCHECK_MAIN_THREAD();
  Owned* o = owned(outcome.kind);
  if (!o) return;
  for (auto& l : o->lent) {
    if (keeperSameOutcome(l.outcome, outcome)) l.by = Sayer::toast;
  }
}

bool QZCActionKeeper::isLent(const QZCActionOutcome& outcome) {
  Owned* o = owned(outcome.kind);
  return o && findLent(*o, outcome) != o->lent.end();
}

bool QZCActionKeeper::isLentToToast(const QZCActionOutcome& outcome) {
  Owned* o = owned(outcome.kind);
  if (!o) return false;
  auto lent = findLent(*o, outcome);
  return lent != o->lent.end() && lent->by == Sayer::toast;
}

void QZCActionKeeper::seen(const std::string& owner, const std::vector<QZCActionOutcome>& outcomes, Sayer by) {
  OS_DCHECK_MAIN_THREAD();
  if (owner.empty()) return;
  std::set<std::string> changed;
  for (const auto& outcome : outcomes) {
    if (this->owner(outcome.kind) != owner) {
      // He signed out after seeing them: out of his stored record, never told again.
      editStored(outcome.kind, owner, [&](Record& record) {
        std::erase_if(record.untold, [&](const QZCActionOutcome& u) { return keeperSameOutcome(u, outcome); });
      });
      continue;
    }
    Owned* o = owned(outcome.kind);
    if (!o) continue;
    auto lent = findLent(*o, outcome);
    if (lent != o->lent.end()) {
      if (lent->by == Sayer::toast && by != Sayer::toast) continue;  // the toast's to settle
      o->lent.erase(lent);
    } else {
      // Given back meanwhile (its toast found the page gone, say), yet told another way: told.
      if (by != Sayer::toast) continue;
      auto it = std::find_if(o->untold.begin(), o->untold.end(),
                             [&](const QZCActionOutcome& u) { return keeperSameOutcome(u, outcome); });
      if (it == o->untold.end()) continue;
      o->untold.erase(it);
    }
    changed.insert(outcome.kind);
  }
  for (const auto& kind : changed) store(kind);
}

void QZCActionKeeper::putBack(const std::string& owner, const std::vector<QZCActionOutcome>& outcomes, Sayer by) {
  OS_DCHECK_MAIN_THREAD();
  if (owner.empty()) return;
  std::set<std::pair<std::string, std::string>> back;
  for (const auto& outcome : outcomes) {
    // Another owner's are in his stored record as they were lent: untold there already.
    if (this->owner(outcome.kind) != owner) continue;
    Owned* o = owned(outcome.kind);
    if (!o) continue;
    auto lent = findLent(*o, outcome);
    if (lent == o->lent.end()) continue;  // seen meanwhile, or given back already
    if (lent->by == Sayer::toast && by != Sayer::toast) continue;  // the toast's to settle
    o->lent.erase(lent);
    auto at = std::find_if(o->untold.begin(), o->untold.end(), [&](const QZCActionOutcome& u) { return u.order > outcome.order; });
    o->untold.insert(at, outcome);
    back.emplace(outcome.kind, outcome.subject);
    // Nothing to write: it was stored all along.
  }
  // Whichever page showing the thing the courier sees first tells it (the page that said it, once back
  // in sight, or one below the page he left).
  for (const auto& [kind, subject] : back) {
    os::NotificationCenter::defaultCenter().postNotificationName(
        kQZCActionKeeperNotification, std::any{},
        os::Value{{"kind", kind}, {"subject", subject}, {"state", kUntoldAgainState}});
  }
}

// ------------------------------------------------------------------------------------ tests

void QZCActionKeeper::resetForRelaunch() {
  OS_DCHECK_MAIN_THREAD();
  owned_.clear();
  inFlight_.clear();
  ownersChanged();  // as the sign-in of the new process does: what is kept is loaded and read
}

void QZCActionKeeper::forgetForTests(const std::string& kind, const std::string& subject) {
  OS_DCHECK_MAIN_THREAD();
  Entry* entry = find(kind, subject);
  if (!entry) return;
  QZCActionTicket ticket{kind, subject, entry->action.owner, entry->serial};
  inFlight_.erase(ticket.serial);
  forget(ticket, std::nullopt);
}

void QZCActionKeeper::resetForTests() {
  OS_DCHECK_MAIN_THREAD();
  owned_.clear();
  inFlight_.clear();
  kinds_.clear();
}
