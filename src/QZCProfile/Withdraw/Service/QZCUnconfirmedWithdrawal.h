#pragma once
// The courier's withdrawal whose outcome is not known yet. It belongs to his wallet, not to one page:
// kept in the keychain (the signed request holds his session) from before it is sent until the
// server's state settles it, across pages and a relaunch; the wallet shows it and every withdrawal
// page waits for it, so nothing new is sent for that intent meanwhile.
//
// A time-out proves nothing: the request may still be carried out later. It is settled only by the
// server's word:
//   - a new withdrawal record of its amount in the statement: it went through;
//   - the very same signed request sent again (the gateway carries one signed request out at most
//     once) and answered: "result" true, it went through now; "result" false, it did not, and never
//     can (the gateway has now seen its sign);
//   - that request refused for its time stamp (older than the gateway's window): it can no longer be
//     carried out, and a last reading of the statement decides; the stamp counts as old only when a
//     reading stamped no earlier than the request was accepted before, so a phone clock far ahead of
//     the server's proves nothing.
// A repeated-request answer (31) or no answer leaves it unconfirmed: the statement is read again with
// a back-off (3 s, doubling, at most a minute) while a page that shows it holds it (hold()).
//
// How a withdrawal left unconfirmed was settled is kept for its courier by the action keeper as an untold
// outcome of kind kQZCWithdrawalOutcomeKind (subject "", outcome the settled state, the words to say):
// the page that says it takes it (QZCActionKeeper::takeUntold), so an outcome settled with no page to say
// it (the courier left the withdrawal page and the wallet, or signed out, or the app was killed) is said
// by the wallet the next time he sees it, after a relaunch or his next sign-in too, once.
//
// Main thread only; notifications are posted on it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QZCProfile/Withdraw/Service/QZCWithdrawService.h"
#include "base/QZCConfirmRetry.h"
#include "os/foundation/Value.h"

// Posted on the default centre when the unconfirmed withdrawal appears or is settled; user info
// {"state": "unconfirmed" | "wentThrough" | "didNotGoThrough" | "unclear", "message": text to show,
// "balance": the balance read last (yuan text), when known}.
inline constexpr const char* kQZCUnconfirmedWithdrawalNotification = "QZCUnconfirmedWithdrawalNotification";
inline constexpr const char* kQZCWithdrawUnclearText = "提现结果未确认，请在钱包明细中查看后再提现";
// The kind under which the action keeper keeps a settled withdrawal's words until a page says them.
inline constexpr const char* kQZCWithdrawalOutcomeKind = "withdrawal";

class QZCUnconfirmedWithdrawal {
 public:
  struct Record {
    std::string userId;
    std::string money;        // as sent
    std::int64_t cents = 0;
    os::Value request;        // the signed parameters, sent again verbatim
    double signedAt = 0;      // the phone's clock when it was stamped (seconds since 1970)
    QZCWithdrawFacts before;  // the server's facts read just before it was sent
  };
  enum class Settled { wentThrough, didNotGoThrough, unclear };

  static QZCUnconfirmedWithdrawal& shared();

  // The signed-in courier's unconfirmed withdrawal, read from the keychain on first ask.
  std::optional<Record> current();
  // The amount ("5.00") of current(), for the pages' texts.
  std::optional<std::string> currentAmountText();

  // Sends a new withdrawal of `money` (`cents`), judged against `before`: kept first (nothing is sent
  // when it cannot be kept, or while another one is unconfirmed), then sent once. `complete` gets the
  // first answer: accepted or refused settle it at once; unknown leaves it unconfirmed (the
  // notification follows, and its settling comes by notification too).
  void withdraw(const std::string& money, std::int64_t cents, const QZCWithdrawFacts& before,
                QZCWithdrawService::Complete complete);

  // Confirms the unconfirmed withdrawal while the returned token lives (first reading at once).
  std::shared_ptr<void> hold();
  // A first sending is on its way, or a confirmation reading/sending.
  bool isSending() const { return sending_; }
  bool isChecking() const { return checking_; }

  // The service it sends and reads with (tests shorten its transport's time-out).
  std::shared_ptr<QZCWithdrawService> service() const { return service_; }
  // Forgets what is in memory as a relaunch would (the keychain keeps the record); tests.
  void resetForRelaunch();
  // The keychain's service name of the records (one item per courier).
  static constexpr const char* kKeychainService = "QZCUnconfirmedWithdrawal";

 private:
  QZCUnconfirmedWithdrawal();
  std::string userId() const;
  void load();
  bool store(const Record& record);
  void check();
  void again();
  // `announce`: tell the pages by notification (a first answer goes to its page's block only).
  void settle(Settled how, const std::optional<std::string>& message, bool announce = true);
  void post(const char* state, const std::optional<std::string>& message);

  std::shared_ptr<QZCWithdrawService> service_;
  std::optional<std::string> loadedFor_;
  std::optional<Record> record_;
  std::optional<std::int64_t> lastBalance_;
  bool sending_ = false, checking_ = false, finalReading_ = false;
  int holders_ = 0;
  QZCConfirmRetry retry_;  // the next reading of the statement, after 3 s doubling to a minute
  unsigned long long generation_ = 0;  // a settle or a relaunch drops the answers of earlier rounds
  unsigned long long epoch_ = 0;       // a relaunch: tokens of before it count no more
};
