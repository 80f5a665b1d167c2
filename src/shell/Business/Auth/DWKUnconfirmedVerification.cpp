/*
 * Keeps one record per account of a submission still without an answer, and settles it by reading
 * the review status. confirm() starts a read, and its answer goes through statusRead(), the same
 * judgement that a status read by a page gets. A settling answer removes the record and posts the
 * outcome; otherwise scheduleRead() arms a wait that ends in read() again. The records have
 * separate keys, but the wait, the service and retryAccount_ are shared by the accounts.
 */
#include "shell/Business/Auth/DWKUnconfirmedVerification.h"

#include "base/QZXLog.h"
#include "os/foundation/Clock.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/UserDefaults.h"
#include "os/foundation/Value.h"
#include "shell/Business/Auth/DWKAuthenticateService.h"

DWKUnconfirmedVerification& DWKUnconfirmedVerification::shared() {
  // Never destroyed: its wait may outlive the run loop at exit.
  static DWKUnconfirmedVerification* keeper = new DWKUnconfirmedVerification();
  return *keeper;
}

DWKUnconfirmedVerification::DWKUnconfirmedVerification() = default;

std::string DWKUnconfirmedVerification::defaultsKey(long long accountId) {
  return std::string(kDefaultsKeyPrefix) + std::to_string(accountId);
}

std::string DWKUnconfirmedVerification::text(long long accountId, std::int64_t sentAtMs) {
  return os::jsonText(os::Value{{"account_id", accountId}, {"sent_at_ms", sentAtMs}});
}

// The owner is checked as well as the shape: a record naming 10009 read for account 10010 gives
// nothing, and so does a time stored as a string instead of an integer.
std::optional<std::int64_t> DWKUnconfirmedVerification::parse(const std::string& text, long long accountId) {
  bool ok = false;
  os::Value v = os::parseJSON(text, &ok);
  if (!ok || !v.is_object()) return std::nullopt;
  const os::Value& account = os::valueForKey(v, "account_id");
  const os::Value& sent = os::valueForKey(v, "sent_at_ms");
  if (!account.is_number_integer() || account.get<long long>() != accountId) return std::nullopt;
  if (!sent.is_number_integer()) return std::nullopt;
  return sent.get<std::int64_t>();
}

std::optional<std::int64_t> DWKUnconfirmedVerification::sentAtMs(long long accountId) const {
  if (accountId <= 0) return std::nullopt;
  os::Value stored = os::UserDefaults::standardUserDefaults().objectForKey(defaultsKey(accountId));
  if (stored.is_null()) return std::nullopt;
  // A value that is not a string is treated like a text that does not parse: logged and reported
  // as nothing kept, but left in the defaults.
  auto sent = stored.is_string() ? parse(stored.get_ref<const std::string&>(), accountId) : std::nullopt;
  if (!sent) QZLogError("the unconfirmed verification kept for the account does not read; ignored");
  return sent;
}

// An earlier record of the same account is overwritten, so the age is counted from the latest
// submission.
bool DWKUnconfirmedVerification::keep(long long accountId, std::int64_t sentAtMs) {
  if (accountId <= 0) return false;
  auto& defaults = os::UserDefaults::standardUserDefaults();
  defaults.setObject(os::Value(text(accountId, sentAtMs)), defaultsKey(accountId));
  if (defaults.synchronize()) return true;
  QZLogError("the unconfirmed verification of the account could not be written");
  return false;
}

void DWKUnconfirmedVerification::forget(long long accountId) {
  if (accountId <= 0) return;
  auto& defaults = os::UserDefaults::standardUserDefaults();
  if (defaults.objectForKey(defaultsKey(accountId)).is_null()) return;
  defaults.removeObjectForKey(defaultsKey(accountId));
  if (!defaults.synchronize()) QZLogError("the settled verification of the account could not be written");
  // The wait is stopped only when it belongs to this account; one running for another account goes
  // on.
  if (retry_ && retryAccount_ == accountId) retry_->stop();
}

void DWKUnconfirmedVerification::confirm(long long accountId) {
  if (!isHeld(accountId)) return;
  if (reading_ && retryAccount_ == accountId) return;  // the read on its way settles it
  retryAccount_ = accountId;
  read();
}

void DWKUnconfirmedVerification::read() {
  const long long accountId = retryAccount_;
  // Checked again because the record may have been settled by another status read while the wait
  // ran.
  if (!isHeld(accountId)) return;
  if (!service_) service_ = std::make_shared<DWKAuthenticateService>();
  reading_ = true;
  // The answer carries the generation it was asked in; resetForRelaunch() raises the counter, so
  // an answer from before it is dropped without touching the new state.
  const unsigned long long generation = generation_;
  service_->manualAuthenticateIdentificationReviewStatus(
      accountId, [accountId, generation](const std::shared_ptr<DWKReviewModel>& review, const os::ErrorRef& error) {
        auto& self = shared();
        if (generation != self.generation_) return;
        // Cleared before anything is posted, so an observer that calls confirm() is not turned
        // away by a read that has already ended.
        self.reading_ = false;
        if (error || !review || !review->status) {
          // Nothing learnt: read again after the wait.
          if (!self.isHeld(accountId)) return;
          self.scheduleRead(accountId);
          self.post(accountId, "unconfirmed");
          return;
        }
        self.statusRead(accountId, *review->status);
      });
}

DWKUnconfirmedVerification::State DWKUnconfirmedVerification::statusRead(long long accountId, long long status) {
  auto sent = sentAtMs(accountId);
  if (!sent) return State::none;
  if (status == kStatusUnderReview) {
    forget(accountId);
    post(accountId, "underReview");
    return State::underReview;
  }
  // The record holds milliseconds and the clock gives seconds: 1765800000123 becomes
  // 1765800000.123, so at 1765800060.123 the age is 60 seconds. Only past kStampLifetime does a
  // status other than 5 mean that the submission was not made.
  const double age = os::Date::now().timeIntervalSince1970() - static_cast<double>(*sent) / 1000;
  if (age > QZCConfirmRetry::kStampLifetime) {
    forget(accountId);
    post(accountId, "notMade");
    return State::notMade;
  }
  // Unknown still: read again after a growing wait.
  scheduleRead(accountId);
  post(accountId, "unconfirmed");
  return State::unconfirmed;
}

// Posts even when no record was kept, unlike statusRead(), which stays silent then.
void DWKUnconfirmedVerification::refusedAsUnderReview(long long accountId) {
  forget(accountId);
  post(accountId, "underReview");
}

void DWKUnconfirmedVerification::scheduleRead(long long accountId) {
  // The callback takes no account: read() uses retryAccount_, which therefore has to name the
  // right account before the wait is armed.
  if (!retry_) retry_ = std::make_unique<QZCConfirmRetry>([] { shared().read(); });
  if (retryAccount_ != accountId) {
    retry_->stop();
    retryAccount_ = accountId;
  }
  retry_->schedule();
}

void DWKUnconfirmedVerification::post(long long accountId, const char* state) {
  os::NotificationCenter::defaultCenter().postNotificationName(
      kDWKUnconfirmedVerificationNotification, std::any(),
      os::Value{{"account_id", accountId}, {"state", std::string(state)}});
}

void DWKUnconfirmedVerification::resetForRelaunch() {
  ++generation_;
  retry_.reset();
  service_.reset();
  reading_ = false;
  retryAccount_ = 0;
}
