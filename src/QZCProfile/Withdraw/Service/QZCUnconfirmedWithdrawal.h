#pragma once
// The courier's withdrawal whose outcome is not known yet: a kind of the action keeper
// (kQZCWithdrawalKind, subject ""), so it belongs to its courier, not to a page. It is begun on the
// keeper, and its signed request (which holds his session) kept in the keychain, before it is sent; it
// stays held until the server's state settles it, across pages, a kill, a relaunch and another
// courier's sign-in. The keeper reads it by itself, with no page open: at once after a lost answer,
// on its growing wait, when the network comes back, when its courier signs in (a relaunch too). The
// wallet and every withdrawal page show it while it lasts, and nothing new is sent for it meanwhile.
//
// A time-out proves nothing: the request may still be carried out later. Its read (the kind's reader)
// settles it only by the server's word:
//   - a new withdrawal record of its amount in the statement: it went through;
//   - the very same signed request sent again (the gateway carries one signed request out at most
//     once) and answered: "result" true, it went through now; "result" false, it did not, and never
//     can (the gateway has now seen its sign);
//   - that request refused for its time stamp (older than the gateway's window): it can no longer be
//     carried out, and a last reading of the statement decides; the stamp counts as old only when a
//     reading stamped no earlier than the request was accepted before, so a phone clock far ahead of
//     the server's proves nothing. The kind judges its own window: the keeper never ends it "not made"
//     by the phone's clock.
// A repeated-request answer (31) or no answer leaves it unknown: read again on the keeper's wait.
//
// How a held withdrawal was settled is kept by the keeper as an untold outcome of the kind (outcome
// "wentThrough", "didNotGoThrough" or "unclear", with the words to say): the page that says it takes it
// (QZCActionKeeper::takeUntold), so an outcome settled with no page to say it is said by the wallet the
// next time he sees it, after a relaunch or his next sign-in too, once. So is a first answer in time:
// the page that sent it says it once the courier sees it, or, gone before, the wallet does.
//
// What the keeper stores of it holds no secret: the amount, its cents and when it was stamped.
//
// The keychain's item is the fact "a signed withdrawal of his may be out": the keeper adopts one it does
// not hold (kept by a build before the keeper, a reinstall that kept the keychain, a defaults file that
// did not read) whenever it loads his record, and withdraw() never writes over one.
//
// Main thread only; notifications are posted on it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QZCProfile/Withdraw/Service/QZCWithdrawService.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "os/foundation/Value.h"

inline constexpr const char* kQZCWithdrawUnclearText = "提现结果未确认，请在钱包明细中查看后再提现";
// The keeper's kind of the withdrawal (its held action, and its outcomes until a page says them).
inline constexpr const char* kQZCWithdrawalKind = "withdrawal";

class QZCUnconfirmedWithdrawal {
 public:
  // The keychain's record of a withdrawal (one item per courier).
  struct Record {
    std::string userId;
    std::string money;        // as sent
    std::int64_t cents = 0;
    os::Value request;        // the signed parameters, sent again verbatim
    double signedAt = 0;      // the phone's clock when it was stamped (seconds since 1970)
    QZCWithdrawFacts before;  // the server's facts read just before it was sent
  };

  static QZCUnconfirmedWithdrawal& shared();
  // Registers the kind with the keeper (idempotent); the app does it at launch, the pages again.
  static void ensureRegistered();

  // The signed-in courier's held withdrawal (sent and awaiting its answer, or held): its owner, amount
  // and stamp as the keeper holds them (no keychain read; `request` and `before` are left empty).
  std::optional<Record> current();
  // The amount ("5.00") of current(), for the pages' texts.
  std::optional<std::string> currentAmountText();

  // Sends a new withdrawal of `money` (`cents`), judged against `before`: kept first (nothing is sent
  // when it cannot be kept, or while another one is held: that one is read instead), then sent once.
  // `complete` gets the first answer: accepted or refused settle it at once; unknown leaves it held
  // (the keeper's notifications follow it, and its settling). What is said of an answer
  // (or of a sending that never left the phone) is kept by the keeper as an untold outcome for the
  // courier, which the first page showing his withdrawal that he sees says: `complete` gets no words
  // then. It gets words only for the page to say itself: nothing was sent (nothing could be kept), or
  // one is held already.
  void withdraw(const std::string& money, std::int64_t cents, const QZCWithdrawFacts& before,
                QZCWithdrawService::Complete complete);

  // The first sending is out, or a read is on its way.
  bool isSending();
  bool isChecking();

  // The kind's reader: reads the server's state of the held withdrawal `action` and judges it; the state
  // it hands on (QZCActionRead::state) is the QZCWithdrawFacts read, when they were.
  void read(const QZCKeptAction& action, std::function<void(QZCActionRead)> done);
  // The withdrawal of `owner` in the keychain, as the keeper holds it (none when the keychain has none):
  // its amount and stamp, or, for an item that does not read, nothing asked and stamped now.
  static std::vector<QZCKeptAction> adoptable(const std::string& owner);

  // The service it sends and reads with (tests shorten its transport's time-out).
  std::shared_ptr<QZCWithdrawService> service() const { return service_; }
  // Forgets what is in memory as a relaunch would (the keychain and the keeper keep the rest): the
  // answers of requests sent before count no more; tests.
  void resetForRelaunch();
  static constexpr const char* kKeychainService = "QZCUnconfirmedWithdrawal";

 private:
  QZCUnconfirmedWithdrawal();
  std::optional<Record> load(const std::string& owner);
  bool store(const Record& record);
  void remove(const std::string& owner);
  void keeperChanged(const os::Notification& note);

  std::shared_ptr<QZCWithdrawService> service_;
  std::shared_ptr<os::ObserverToken> keeperObserver_;
  // The held withdrawal whose stamp the gateway refused (owner, when it was kept): the next reading of
  // the statement is its last.
  std::optional<std::pair<std::string, std::int64_t>> finalReading_;
  unsigned long long generation_ = 0;  // a relaunch drops the answers of earlier requests
};
