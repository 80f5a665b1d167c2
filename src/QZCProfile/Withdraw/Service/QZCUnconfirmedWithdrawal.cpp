#include "QZCProfile/Withdraw/Service/QZCUnconfirmedWithdrawal.h"

#include <algorithm>
#include <cmath>

#include "QZCProfile/PersonelHomepage/QZPersonelViewModel.h"
#include "QZCProfile/Wallet/Service/QZWalletAmount.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "base/QZXLog.h"
#include "os/foundation/Clock.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "os/security/Keychain.h"

namespace {

constexpr double kFirstBackoff = 3;

os::Value optionalCents(const std::optional<std::int64_t>& v) { return v ? os::Value(*v) : os::Value(); }
std::optional<std::int64_t> centsOf(const os::Value& v) {
  if (!v.is_number_integer()) return std::nullopt;
  return v.get<std::int64_t>();
}

os::Value recordJSON(const QZCUnconfirmedWithdrawal::Record& r) {
  return {{"user_id", r.userId},
          {"money", r.money},
          {"cents", r.cents},
          {"request", r.request},
          {"signed_at", r.signedAt},
          {"before",
           {{"balance_cents", optionalCents(r.before.balanceCents)},
            {"newest_id", r.before.newestWithdrawalId},
            {"newest", r.before.newestWithdrawal},
            {"newest_cents", optionalCents(r.before.newestAmountCents)}}}};
}

std::optional<QZCUnconfirmedWithdrawal::Record> recordFrom(const os::Value& v) {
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
  r.before.balanceCents = centsOf(b.value("balance_cents", os::Value()));
  r.before.newestWithdrawalId = os::longLongValue(b.value("newest_id", os::Value(-1)));
  r.before.newestWithdrawal = os::stringValue(b.value("newest", os::Value("")));
  r.before.newestAmountCents = centsOf(b.value("newest_cents", os::Value()));
  return r;
}

}  // namespace

QZCUnconfirmedWithdrawal& QZCUnconfirmedWithdrawal::shared() {
  static QZCUnconfirmedWithdrawal* instance = new QZCUnconfirmedWithdrawal();
  return *instance;
}

QZCUnconfirmedWithdrawal::QZCUnconfirmedWithdrawal()
    : service_(std::make_shared<QZCWithdrawService>()),
      retry_([this] { check(); }, kFirstBackoff) {}

std::string QZCUnconfirmedWithdrawal::userId() const {
  auto context = QZCTrellisContext::currentContext();
  return context ? context->userId().value_or("") : "";
}

void QZCUnconfirmedWithdrawal::load() {
  std::string user = userId();
  if (loadedFor_ == user) return;
  // Another courier's record stays in the keychain for him; this one's is read.
  retry_.stop();
  ++generation_;
  sending_ = checking_ = finalReading_ = false;
  loadedFor_ = user;
  record_.reset();
  if (auto text = os::security::Keychain::standard().get(kKeychainService, user)) {
    bool ok = false;
    os::Value v = os::parseJSON(*text, &ok);
    if (ok) record_ = recordFrom(v);
    if (!record_) QZLogError("the unconfirmed withdrawal kept for the courier does not read");
  }
}

bool QZCUnconfirmedWithdrawal::store(const Record& record) {
  os::ErrorRef error;
  if (os::security::Keychain::standard().set(kKeychainService, record.userId, os::jsonText(recordJSON(record)), &error)) {
    return true;
  }
  QZLogError("the withdrawal cannot be kept before it is sent: %@", error);
  return false;
}

std::optional<QZCUnconfirmedWithdrawal::Record> QZCUnconfirmedWithdrawal::current() {
  load();
  return record_;
}

std::optional<std::string> QZCUnconfirmedWithdrawal::currentAmountText() {
  auto r = current();
  if (!r) return std::nullopt;
  return QZWalletAmountText(r->cents);
}

void QZCUnconfirmedWithdrawal::withdraw(const std::string& money, std::int64_t cents, const QZCWithdrawFacts& before,
                                        QZCWithdrawService::Complete complete) {
  load();
  if (record_ || sending_) {
    if (complete) os::RunLoop::main().async([complete] { complete(QZCWithdrawOutcome::Unknown, std::string(kQZCWithdrawConfirmingText)); });
    return;
  }
  Record record;
  record.userId = userId();
  record.money = money;
  record.cents = cents;
  record.request = service_->signedRequest(money);
  record.signedAt = os::Date::now().timeIntervalSince1970();
  record.before = before;
  // Kept before it is sent: an app that dies while the request is out still knows of it.
  if (!store(record)) {
    if (complete) os::RunLoop::main().async([complete] { complete(QZCWithdrawOutcome::Refused, std::string(kQZCWithdrawFailedText)); });
    return;
  }
  record_ = record;
  sending_ = true;
  unsigned long long generation = generation_;
  bool sent = service_->send(record.request, false, [this, generation, complete](QZCWithdrawAnswer answer,
                                                                                 const std::optional<std::string>& text) {
    if (generation != generation_) return;
    sending_ = false;
    switch (answer) {
      case QZCWithdrawAnswer::Accepted:
        settle(Settled::wentThrough, std::nullopt, false);
        if (complete) complete(QZCWithdrawOutcome::Accepted, std::nullopt);
        return;
      case QZCWithdrawAnswer::Refused:
      case QZCWithdrawAnswer::StampExpired:
        settle(Settled::didNotGoThrough, text, false);
        if (complete) complete(QZCWithdrawOutcome::Refused, text.value_or(kQZCWithdrawFailedText));
        return;
      case QZCWithdrawAnswer::Repeated:
      case QZCWithdrawAnswer::Unknown:
        retry_.stop();
        post("unconfirmed", std::string(kQZCWithdrawConfirmingText));
        if (complete) complete(QZCWithdrawOutcome::Unknown, std::string(kQZCWithdrawConfirmingText));
        check();
        return;
    }
  });
  if (!sent) {
    sending_ = false;
    settle(Settled::didNotGoThrough, std::nullopt, false);
    if (complete) os::RunLoop::main().async([complete] { complete(QZCWithdrawOutcome::Refused, std::string(kQZCWithdrawFailedText)); });
  }
}

std::shared_ptr<void> QZCUnconfirmedWithdrawal::hold() {
  load();
  ++holders_;
  unsigned long long epoch = epoch_;
  auto token = std::shared_ptr<void>(nullptr, [this, epoch](void*) {
    if (epoch != epoch_ || --holders_ > 0) return;
    // Nobody shows it: no reading goes on (the record stays kept); the next holder starts again.
    retry_.stop();
  });
  if (holders_ == 1 && record_ && !sending_ && !checking_) {
    retry_.stop();
    check();
  }
  return token;
}

void QZCUnconfirmedWithdrawal::check() {
  if (!record_ || sending_ || checking_ || holders_ <= 0) return;
  checking_ = true;
  Record record = *record_;
  unsigned long long generation = generation_;
  double readStamped = os::Date::now().timeIntervalSince1970();
  service_->readFacts([this, record, generation, readStamped](os::Result<QZCWithdrawFacts> facts) {
    if (generation != generation_) return;
    if (!facts) return again();
    lastBalance_ = facts->balanceCents;
    QZCWithdrawVerdict verdict = QZCWithdrawService::judge(record.before, *facts, record.cents);
    if (verdict == QZCWithdrawVerdict::WentThrough) return settle(Settled::wentThrough, std::nullopt);
    if (finalReading_) {
      // Its stamp is out of the window: what the statement shows now is all it will ever be.
      return settle(verdict == QZCWithdrawVerdict::DidNotGoThrough ? Settled::didNotGoThrough : Settled::unclear,
                    std::nullopt);
    }
    // A reading stamped before the request does not show the request's stamp was ever in the window.
    if (std::floor(readStamped) < std::floor(record.signedAt)) return again();
    // No record of it yet: the very same signed request again, which the gateway serves at most once.
    bool sent = service_->send(record.request, true, [this, generation](QZCWithdrawAnswer answer,
                                                                        const std::optional<std::string>& text) {
      if (generation != generation_) return;
      switch (answer) {
        case QZCWithdrawAnswer::Accepted: return settle(Settled::wentThrough, std::nullopt);
        case QZCWithdrawAnswer::Refused: return settle(Settled::didNotGoThrough, text);
        case QZCWithdrawAnswer::StampExpired:
          finalReading_ = true;
          checking_ = false;
          return check();
        case QZCWithdrawAnswer::Repeated:
        case QZCWithdrawAnswer::Unknown: return again();
      }
    });
    if (!sent) again();
  });
}

void QZCUnconfirmedWithdrawal::again() {
  checking_ = false;
  if (!record_ || holders_ <= 0) return;
  retry_.schedule();
}

void QZCUnconfirmedWithdrawal::settle(Settled how, const std::optional<std::string>& message, bool announce) {
  std::string user = record_ ? record_->userId : userId();
  retry_.stop();
  ++generation_;
  record_.reset();
  sending_ = checking_ = finalReading_ = false;
  os::ErrorRef error;
  if (!os::security::Keychain::standard().remove(kKeychainService, user, &error)) {
    QZLogError("the settled withdrawal could not be removed from the keychain: %@", error);
  }
  // A first answer goes to the page that sent it; only a settled unconfirmed withdrawal is announced.
  if (!announce) return;
  const char* state = "unclear";
  std::string words = kQZCWithdrawUnclearText;
  switch (how) {
    case Settled::wentThrough:
      state = "wentThrough";
      words = kQZCWithdrawSucceededText;
      break;
    case Settled::didNotGoThrough:
      state = "didNotGoThrough";
      words = message.value_or(kQZCWithdrawNotTakenText);
      break;
    case Settled::unclear:
      break;
  }
  // Kept for its courier until a page says it (signed out, or with no page open, he is told later).
  QZCActionKeeper::shared().keepUntold(kQZCWithdrawalOutcomeKind, user, "", state, words);
  post(state, words);
  // The wallet and the personal centre read their figures again.
  if (how == Settled::wentThrough) {
    os::NotificationCenter::defaultCenter().postNotificationName(kQZCWithDrawCashSuccessNotification);
  }
}

void QZCUnconfirmedWithdrawal::post(const char* state, const std::optional<std::string>& message) {
  os::Value info = {{"state", state}};
  if (message) info["message"] = *message;
  if (lastBalance_) info["balance"] = QZWalletAmountText(*lastBalance_);
  os::NotificationCenter::defaultCenter().postNotificationName(kQZCUnconfirmedWithdrawalNotification, std::any(), info);
}

void QZCUnconfirmedWithdrawal::resetForRelaunch() {
  retry_.stop();
  ++generation_;
  loadedFor_.reset();
  record_.reset();
  lastBalance_.reset();
  sending_ = checking_ = finalReading_ = false;
  holders_ = 0;
  ++epoch_;
}
