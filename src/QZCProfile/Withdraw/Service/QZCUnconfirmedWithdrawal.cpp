#include "QZCProfile/Withdraw/Service/QZCUnconfirmedWithdrawal.h"

#include <cmath>

#include "QZCProfile/PersonelHomepage/QZPersonelViewModel.h"
#include "QZCProfile/Wallet/Service/QZWalletAmount.h"
#include "base/QZXLog.h"
#include "os/foundation/Clock.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "os/security/Keychain.h"

namespace {

os::Value withdrawalOptionalCents(const std::optional<std::int64_t>& v) { return v ? os::Value(*v) : os::Value(); }
std::optional<std::int64_t> withdrawalCentsOf(const os::Value& v) {
  if (!v.is_number_integer()) return std::nullopt;
  return v.get<std::int64_t>();
}

os::Value withdrawalRecordJSON(const QZCUnconfirmedWithdrawal::Record& r) {
  return {{"user_id", r.userId},
          {"money", r.money},
          {"cents", r.cents},
          {"request", r.request},
          {"signed_at", r.signedAt},
          {"before",
           {{"balance_cents", withdrawalOptionalCents(r.before.balanceCents)},
            {"newest_id", r.before.newestWithdrawalId},
            {"newest", r.before.newestWithdrawal},
            {"newest_cents", withdrawalOptionalCents(r.before.newestAmountCents)}}}};
}

std::optional<QZCUnconfirmedWithdrawal::Record> withdrawalRecordFrom(const os::Value& v) {
  if (!v.is_object() || !v.contains("request") || !v["request"].is_object() || !v.contains("before") ||
      !v["before"].is_object() || !v.value("cents", os::Value()).is_number_integer()) {
    return std::nullopt;
  }
  QZCUnconfirmedWithdrawal::Record r;
  r.userId = os::stringValue(v.value("user_id", os::Value("")));
  r.money = os::stringValue(v.value("money", os::Value("")));
  r.cents = v["cents"].get<std::int64_t>();
  r.request = v["request"];
  r.signedAt = os::doubleValue(v.value("signed_at", os::Value(0)));
  const os::Value& b = v["before"];
  r.before.balanceCents = withdrawalCentsOf(b.value("balance_cents", os::Value()));
  r.before.newestWithdrawalId = os::longLongValue(b.value("newest_id", os::Value(-1)));
  r.before.newestWithdrawal = os::stringValue(b.value("newest", os::Value("")));
  r.before.newestAmountCents = withdrawalCentsOf(b.value("newest_cents", os::Value()));
  return r;
}

// The withdrawal as a kind of the keeper: read by the withdrawal's own reader, which judges the stamp
// window by the gateway's word.
class QZCWithdrawalActionKind : public QZCActionKind {
 public:
  std::string name() const override { return kQZCWithdrawalKind; }
  void read(const QZCKeptAction& action, std::function<void(QZCActionRead)> done) override {
    QZCUnconfirmedWithdrawal::shared().read(action, std::move(done));
  }
  std::string notMadeMessage(const QZCKeptAction&) const override { return kQZCWithdrawUnclearText; }
  bool judgesOwnWindow() const override { return true; }
  // The gateway's "this very signed request was seen before": it was, or is being, served.
  bool isAlreadyDone(const QZCKeptAction&, const os::ErrorRef& error) const override {
    return QZCWithdrawService::isRepeatedRequest(error);
  }
  // The line names the amount kept ("提现 5.00 元结果确认中").
  QZCHoldWords holdWords(const QZCKeptAction& action) const override {
    std::string line = "提现结果确认中";
    if (auto cents = withdrawalCentsOf(action.asked.value("cents", os::Value()))) {
      line = "提现 " + QZWalletAmountText(*cents) + " 元结果确认中";
    }
    return {"确认中", line, kQZCWithdrawConfirmingText};
  }
  // The keychain's item is the fact "a signed withdrawal of his may be out": one the keeper does not
  // hold (kept by a build before the keeper, a reinstall that kept the keychain, a defaults file that
  // did not read) is held from now on, read and settled as any other.
  std::vector<QZCKeptAction> recordsToAdopt(const std::string& owner, const std::set<std::string>& held) override {
    if (held.count("") || owner.empty()) return {};
    return QZCUnconfirmedWithdrawal::adoptable(owner);
  }
};

const char* withdrawalWords(const std::string& outcome) {
  if (outcome == "wentThrough") return kQZCWithdrawSucceededText;
  if (outcome == "didNotGoThrough") return kQZCWithdrawNotTakenText;
  return kQZCWithdrawUnclearText;
}

}  // namespace

QZCUnconfirmedWithdrawal& QZCUnconfirmedWithdrawal::shared() {
  static QZCUnconfirmedWithdrawal* instance = new QZCUnconfirmedWithdrawal();
  return *instance;
}

void QZCUnconfirmedWithdrawal::ensureRegistered() {
  shared();  // observes the keeper from now on
  auto& keeper = QZCActionKeeper::shared();
  if (!keeper.kind(kQZCWithdrawalKind)) keeper.registerKind(std::make_shared<QZCWithdrawalActionKind>());
}

QZCUnconfirmedWithdrawal::QZCUnconfirmedWithdrawal() : service_(std::make_shared<QZCWithdrawService>()) {
  keeperObserver_ = os::NotificationCenter::defaultCenter().addObserverForName(
      kQZCActionKeeperNotification, {}, [](const os::Notification& note) { shared().keeperChanged(note); });
}

std::vector<QZCKeptAction> QZCUnconfirmedWithdrawal::adoptable(const std::string& owner) {
  auto text = os::security::Keychain::standard().get(kKeychainService, owner);
  if (!text) return {};
  QZCKeptAction action;
  action.kind = kQZCWithdrawalKind;
  action.owner = owner;
  bool ok = false;
  os::Value v = os::parseJSON(*text, &ok);
  std::optional<Record> record = ok ? withdrawalRecordFrom(v) : std::nullopt;
  if (record) {
    action.asked = {{"money", record->money}, {"cents", record->cents}};
    action.sentAtMs = static_cast<std::int64_t>(record->signedAt * 1000);
  } else {
    // Nothing to send again or judge by: its read settles it "unclear" at once, with the words.
    QZLogError("the withdrawal kept for the courier does not read");
    action.sentAtMs = static_cast<std::int64_t>(os::Date::now().timeIntervalSince1970() * 1000);
  }
  QZLogInfo("a withdrawal kept in the keychain that the keeper did not hold is held from now on");
  return {action};
}

std::optional<QZCUnconfirmedWithdrawal::Record> QZCUnconfirmedWithdrawal::load(const std::string& owner) {
  auto text = os::security::Keychain::standard().get(kKeychainService, owner);
  if (!text) return std::nullopt;
  bool ok = false;
  os::Value v = os::parseJSON(*text, &ok);
  std::optional<Record> record = ok ? withdrawalRecordFrom(v) : std::nullopt;
  if (!record) QZLogError("the withdrawal kept for the courier does not read");
  return record;
}

bool QZCUnconfirmedWithdrawal::store(const Record& record) {
  os::ErrorRef error;
  if (os::security::Keychain::standard().set(kKeychainService, record.userId,
                                             os::jsonText(withdrawalRecordJSON(record)), &error)) {
    return true;
  }
  QZLogError("the withdrawal cannot be kept before it is sent: %@", error);
  return false;
}

void QZCUnconfirmedWithdrawal::remove(const std::string& owner) {
  if (owner.empty() || !os::security::Keychain::standard().get(kKeychainService, owner)) return;
  os::ErrorRef error;
  if (!os::security::Keychain::standard().remove(kKeychainService, owner, &error)) {
    QZLogError("the settled withdrawal could not be removed from the keychain: %@", error);
  }
}

std::optional<QZCUnconfirmedWithdrawal::Record> QZCUnconfirmedWithdrawal::current() {
  ensureRegistered();
  auto held = QZCActionKeeper::shared().held(kQZCWithdrawalKind, "");
  if (!held) return std::nullopt;
  // What the pages show comes from what the keeper holds, in memory: the keychain's record (its signed
  // request) is read only by the read that resends it, not on every redraw.
  Record record;
  record.userId = held->owner;
  record.money = os::stringValue(held->asked.value("money", os::Value("")));
  record.cents = withdrawalCentsOf(held->asked.value("cents", os::Value())).value_or(0);
  record.signedAt = held->sentAt().timeIntervalSince1970();
  return record;
}

std::optional<std::string> QZCUnconfirmedWithdrawal::currentAmountText() {
  auto r = current();
  if (!r) return std::nullopt;
  return QZWalletAmountText(r->cents);
}

bool QZCUnconfirmedWithdrawal::isSending() {
  ensureRegistered();
  auto held = QZCActionKeeper::shared().held(kQZCWithdrawalKind, "");
  return held && held->inFlight;
}

bool QZCUnconfirmedWithdrawal::isChecking() {
  ensureRegistered();
  auto held = QZCActionKeeper::shared().held(kQZCWithdrawalKind, "");
  return held && held->reading;
}

void QZCUnconfirmedWithdrawal::withdraw(const std::string& money, std::int64_t cents, const QZCWithdrawFacts& before,
                                        QZCWithdrawService::Complete complete) {
  ensureRegistered();
  auto& keeper = QZCActionKeeper::shared();
  auto refuse = [complete] {
    if (complete) os::RunLoop::main().async([complete] { complete(QZCWithdrawOutcome::Refused, std::string(kQZCWithdrawFailedText)); });
  };
  auto heldOne = [&] {
    // The one held may have been carried out: it is read, nothing new is sent.
    keeper.readNow(kQZCWithdrawalKind, "");
    if (complete) os::RunLoop::main().async([complete] { complete(QZCWithdrawOutcome::Unknown, std::string(kQZCWithdrawConfirmingText)); });
  };
  if (keeper.held(kQZCWithdrawalKind, "")) return heldOne();
  Record record;
  record.userId = keeper.owner(kQZCWithdrawalKind);
  if (record.userId.empty()) return refuse();
  // A signed withdrawal of his in the keychain that the keeper does not hold is never written over: it
  // may be out. The keeper holds it from now on, and it is read.
  if (os::security::Keychain::standard().get(kKeychainService, record.userId)) {
    keeper.adopt(kQZCWithdrawalKind);
    if (keeper.held(kQZCWithdrawalKind, "")) return heldOne();
    return refuse();
  }
  record.money = money;
  record.cents = cents;
  record.request = service_->signedRequest(money);
  record.signedAt = os::Date::now().timeIntervalSince1970();
  record.before = before;
  // Kept before it is sent, in the keychain (the signed request holds his session) and by the keeper
  // (what it holds is no secret): an app that dies while the request is out still knows of it.
  if (!store(record)) return refuse();
  os::Value asked = {{"money", money}, {"cents", cents}};
  auto begun = keeper.begin(kQZCWithdrawalKind, "", std::move(asked));
  if (begun != QZCActionKeeper::Begin::send) {
    remove(record.userId);
    return refuse();
  }
  unsigned long long generation = generation_;
  std::string owner = record.userId;
  QZCActionTicket ticket = begun.ticket;
  bool sent = service_->send(record.request, false, [this, generation, owner, ticket, complete](
                                                        QZCWithdrawAnswer answer, const std::optional<std::string>& text,
                                                        const os::ErrorRef& error) {
    // The answer of a request sent before a relaunch: the new process holds it and reads it.
    if (generation != generation_) return;
    auto& keeper = QZCActionKeeper::shared();
    // How it went is kept with its words for its courier: his page that sent it says them once he sees
    // it, or, gone before that, the wallet does (never another courier's page).
    if (answer == QZCWithdrawAnswer::Accepted) {
      remove(owner);
      keeper.sent(ticket, QZCActionKeeper::Fate::answered, "wentThrough", std::string(kQZCWithdrawSucceededText));
      if (complete) complete(QZCWithdrawOutcome::Accepted, std::nullopt);
      return;
    }
    std::string words = text && !text->empty() ? *text : std::string(kQZCWithdrawFailedText);
    if (answer == QZCWithdrawAnswer::Refused) {
      remove(owner);
      keeper.sent(ticket, QZCActionKeeper::Fate::answered, "didNotGoThrough", words);
      if (complete) complete(QZCWithdrawOutcome::Refused, std::nullopt);
      return;
    }
    // It failed: the keeper judges how, as for every kind (no answer although it may have reached the
    // server, or the gateway's "seen before": held; refused, or never left the phone: nothing taken).
    if (keeper.sent(ticket, error, words) == QZCActionKeeper::Fate::held) {
      // Held (for its courier, even one signed out meanwhile) and read by the keeper; the pages follow
      // the keeper.
      if (complete) complete(QZCWithdrawOutcome::Unknown, std::string(kQZCWithdrawConfirmingText));
      return;
    }
    remove(owner);
    if (complete) complete(QZCWithdrawOutcome::Refused, std::nullopt);
  });
  if (!sent) {
    remove(owner);
    keeper.sent(ticket, QZCActionKeeper::Fate::plainFailure);
    refuse();
  }
}

void QZCUnconfirmedWithdrawal::read(const QZCKeptAction& action, std::function<void(QZCActionRead)> done) {
  auto kept = load(action.owner);
  if (!kept || !kept->request.is_object()) {
    // Nothing to send again or judge by: only the statement can tell the courier now.
    os::RunLoop::main().async([done] { done(QZCActionRead::settled("unclear", std::string(kQZCWithdrawUnclearText))); });
    return;
  }
  Record record = *kept;
  std::pair<std::string, std::int64_t> which{action.owner, action.sentAtMs};
  bool finalReading = finalReading_ == which;
  double readStamped = os::Date::now().timeIntervalSince1970();
  service_->readFacts([this, record, action, which, finalReading, readStamped, done](os::Result<QZCWithdrawFacts> facts) {
    if (!facts) return done(QZCActionRead::failed(false));
    // The facts read go with the verdict to the pages that follow the keeper (the balance they show).
    const QZCWithdrawFacts factsRead = *facts;
    QZCWithdrawVerdict verdict = QZCWithdrawService::judge(record.before, factsRead, record.cents);
    if (verdict == QZCWithdrawVerdict::WentThrough) {
      return done(QZCActionRead::settled("wentThrough", std::string(kQZCWithdrawSucceededText), factsRead));
    }
    if (finalReading) {
      // Its stamp is out of the window: what the statement shows now is all it will ever be.
      std::string outcome = verdict == QZCWithdrawVerdict::DidNotGoThrough ? "didNotGoThrough" : "unclear";
      return done(QZCActionRead::settled(outcome, std::string(withdrawalWords(outcome)), factsRead));
    }
    // A reading stamped before the request does not show the request's stamp was ever in the window.
    if (std::floor(readStamped) < std::floor(record.signedAt)) return done(QZCActionRead::unknown(factsRead));
    // No record of it yet: the very same signed request again, which the gateway serves at most once.
    bool sent = service_->send(record.request, true, [this, action, which, done, factsRead](
                                                         QZCWithdrawAnswer answer, const std::optional<std::string>& text,
                                                         const os::ErrorRef&) {
      switch (answer) {
        case QZCWithdrawAnswer::Accepted:
          return done(QZCActionRead::settled("wentThrough", std::string(kQZCWithdrawSucceededText), factsRead));
        case QZCWithdrawAnswer::Refused:
          return done(QZCActionRead::settled("didNotGoThrough", text.value_or(kQZCWithdrawNotTakenText), factsRead));
        case QZCWithdrawAnswer::StampExpired:
          // It can no longer be carried out: a last reading of the statement decides, now.
          finalReading_ = which;
          return read(action, done);
        case QZCWithdrawAnswer::Repeated:
        case QZCWithdrawAnswer::Unknown:
        case QZCWithdrawAnswer::Failed: return done(QZCActionRead::unknown(factsRead));
      }
    });
    if (!sent) os::RunLoop::main().async([done] { done(QZCActionRead::notSent()); });
  });
}

void QZCUnconfirmedWithdrawal::keeperChanged(const os::Notification& note) {
  if (os::stringValue(os::valueForKey(note.userInfo, "kind")) != kQZCWithdrawalKind) return;
  std::string state = os::stringValue(os::valueForKey(note.userInfo, "state"));
  // Settled (answered in time, or by a read): its signed request can go; the pages follow the keeper
  // (the keeper keeps its words until a page says them).
  if (state != "settled") return;
  finalReading_.reset();
  remove(QZCActionKeeper::shared().owner(kQZCWithdrawalKind));
  // The personal centre reads its figures again (the wallet follows the keeper itself).
  if (os::stringValue(os::valueForKey(note.userInfo, "outcome")) == "wentThrough") {
    os::NotificationCenter::defaultCenter().postNotificationName(kQZCWithDrawCashSuccessNotification);
  }
}

void QZCUnconfirmedWithdrawal::resetForRelaunch() {
  ++generation_;
  finalReading_.reset();
}
