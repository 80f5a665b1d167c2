#pragma once
// The manual verification submission of an account whose answer never came (a time-out, a connection
// lost after the request was written): the server may have stored it, or may still store it. It belongs
// to the account, not to the form that sent it: kept in the standard user defaults from before the
// submission is sent until the server's state settles it, across pages and a relaunch. One key per
// account, "DWKUnconfirmedVerification.<account id>", holding a JSON text
//
//   {"account_id": 10009, "sent_at_ms": 1765800000123}
//
// (the phone's clock, whole milliseconds since 1970; nothing in it depends on the locale, and it holds
// no secret). A text that does not read, or names another account, counts as nothing kept.
//
// While it is kept, nothing is uploaded or submitted for the account: the form and the identification
// page show it as being confirmed and read the verification status instead. It is settled by the
// status the service reports, whoever read it:
//   - under review (5): a submission is stored and under review: done, whichever request stored it;
//   - any other status once the request can no longer be carried out (QZCConfirmRetry::kStampLifetime
//     after it was sent): it was not made, and the courier may submit again.
// Otherwise it stays being confirmed, and the status is read again after a growing wait (QZCConfirmRetry)
// until it settles. A failed read leaves it as it is (and is read again).
//
// Main thread only; the notification is posted on it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/QZCConfirmRetry.h"

class DWKAuthenticateService;

// Posted on the default centre when a kept submission is read again without settling (or the read
// failed), or is settled;
// user info {"account_id": the account (a number), "state": "unconfirmed" | "underReview" | "notMade"}.
inline constexpr const char* kDWKUnconfirmedVerificationNotification = "DWKUnconfirmedVerificationNotification";
// What a page says while the submission is being confirmed, and when it turned out not to be made.
inline constexpr const char* kDWKVerificationUnconfirmedMessage = "网络异常，认证资料提交结果确认中";
inline constexpr const char* kDWKVerificationNotMadeMessage = "认证资料未提交成功，请重新提交";
// The title of the button that would submit (or open the form) while it is being confirmed.
inline constexpr const char* kDWKVerificationConfirmingTitle = "确认中";

class DWKUnconfirmedVerification {
 public:
  enum class State { none, unconfirmed, underReview, notMade };
  static constexpr const char* kDefaultsKeyPrefix = "DWKUnconfirmedVerification.";
  static constexpr long long kStatusUnderReview = 5;

  static DWKUnconfirmedVerification& shared();
  static std::string defaultsKey(long long accountId);
  // The stored text and its reader (nothing when it does not read or names another account).
  static std::string text(long long accountId, std::int64_t sentAtMs);
  static std::optional<std::int64_t> parse(const std::string& text, long long accountId);

  // When the account's kept submission was sent; nothing while none is kept.
  std::optional<std::int64_t> sentAtMs(long long accountId) const;
  bool isHeld(long long accountId) const { return sentAtMs(accountId).has_value(); }
  // Keeps the account's submission, sent at `sentAtMs`; whether the defaults file now holds it.
  bool keep(long long accountId, std::int64_t sentAtMs);
  // Its answer came (accepted or refused), or it provably never left the phone: nothing is kept.
  void forget(long long accountId);

  // Reads the account's verification status to settle what is kept (nothing when nothing is kept, or a
  // read is on its way already).
  void confirm(long long accountId);
  // A status the service reported for the account (any page's read): settles what is kept when it can,
  // and says what came of it (none: nothing was kept).
  State statusRead(long long accountId, long long status);
  // The service refused a submission as one under review already ("already submitted"): that settles
  // what is kept, and the pages showing the account's verification show it under review.
  void refusedAsUnderReview(long long accountId);
  bool isReading() const { return reading_; }

  // Drops the reads and waits in memory as a relaunch would (the defaults keep the record); tests.
  void resetForRelaunch();

 private:
  DWKUnconfirmedVerification();
  void read();
  void scheduleRead(long long accountId);
  void post(long long accountId, const char* state);

  std::shared_ptr<DWKAuthenticateService> service_;
  std::unique_ptr<QZCConfirmRetry> retry_;
  long long retryAccount_ = 0;
  bool reading_ = false;
  unsigned long long generation_ = 0;  // a relaunch drops the answers of earlier reads
};
