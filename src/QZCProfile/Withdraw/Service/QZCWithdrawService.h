#pragma once
// The withdrawal's gateway client. The request is sent once: nothing here re-sends it, and a reply that
// never arrives (time-out, lost connection) is reported as an unknown outcome, not as a failure, since
// the server may have taken the money all the same. A request that never left the phone (no network,
// refused, host not found, TLS not established) took nothing: a first sending is refused with the
// network's message.
//
// Whether such a withdrawal went through is decided from the server's own facts only: the balance and
// the newest withdrawal record, read before the request and again after the reply was lost. The
// device's clock never enters it (it may run minutes ahead of or behind the server's).
// Main thread; the blocks run once, on the main queue, in a later turn.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Object.h"
#include "os/foundation/Result.h"

inline constexpr const char* kQZCWithdrawAPI = "vendrel.pobble.accout.cashwithtype";
inline constexpr const char* kQZCWithdrawFailedText = "提现失败，请稍后重试";
inline constexpr const char* kQZCWithdrawUnknownText = "提现结果未确认，请稍后在钱包明细中查看";
inline constexpr const char* kQZCWithdrawNotTakenText = "提现未成功，余额未扣减，可重新提交";
// Said when a withdrawal went through.
inline constexpr const char* kQZCWithdrawSucceededText = "提现成功";
inline constexpr const char* kQZCWithdrawFactsUnreadableText = "钱包数据异常，请稍后重试";
inline constexpr const char* kQZCWithdrawConfirmingText = "提现结果确认中，确认前请勿重复提现";

enum class QZCWithdrawOutcome {
  Accepted,  // "result" true
  Refused,   // "result" false, or a gateway/server error: nothing was taken
  Unknown,   // the reply never came: the request may or may not have reached the server
};

// What the server says about the courier's withdrawals at one moment.
struct QZCWithdrawFacts {
  std::optional<std::int64_t> balanceCents;  // the summary's balance; absent when it does not read
  // The withdrawal stream's cursor after its newest record (the record's id on the server), -1 when
  // he has none; the record itself as the server wrote it (time and amount) and its amount.
  long long newestWithdrawalId = -1;
  std::string newestWithdrawal;
  std::optional<std::int64_t> newestAmountCents;

  bool operator==(const QZCWithdrawFacts&) const = default;
};

// What the gateway said to one sending of a signed withdrawal request.
enum class QZCWithdrawAnswer {
  Accepted,      // "result" true: carried out now
  Refused,       // "result" false, or (a first sending only) refused before the API ran: nothing taken
  Repeated,      // 31: the gateway has seen this very signed request before (it was or is being served)
  StampExpired,  // 21 to a request the gateway once accepted: its time stamp is out of the window now
  Unknown,       // no answer (time-out, lost connection) or an answer that says nothing of the request
};

enum class QZCWithdrawVerdict {
  WentThrough,      // a new withdrawal record of the amount
  DidNotGoThrough,  // no new withdrawal record and the balance not lowered
  Undecided,        // a new record of another amount, or the balance lowered without one
};

class QZCWithdrawService : public os::Object {
 public:
  // (outcome, the text to show: none on acceptance).
  using Complete = std::function<void(QZCWithdrawOutcome outcome, const std::optional<std::string>& message)>;

  QZCWithdrawService();
  std::shared_ptr<QZCTrellisSessionManager> sessionManager() const { return sessionManager_; }

  // Withdraws `money` (sent exactly as given) to the payee of the signed-in courier's profile.
  void getCash(const std::string& money, Complete complete);
  // The withdrawal request for `money`, stamped and signed now (common parameters, "method", "sign"):
  // what is sent, and sent again verbatim while its outcome is unknown.
  os::Value signedRequest(const std::string& money) const;
  // Sends a signed request as it is. `again`: it was sent before (a 31 or 21 then speaks of that
  // request; to a first sending every refusal means nothing was taken). False when nothing was sent
  // (no gateway context); `complete` is then not called.
  using Answered = std::function<void(QZCWithdrawAnswer answer, const std::optional<std::string>& message)>;
  bool send(const os::Value& signedRequest, bool again, Answered complete);
  // "2" with a bound payment-account id, "1" without.
  static std::string payTypeWithMirelleId(const std::optional<std::string>& mirelleId);
  // Whether an error leaves the outcome unknown: no answer, and the request may have reached the server
  // (QZCTrellisSessionManager::mayHaveBeenCarriedOut). A request that never left the phone took nothing.
  static bool outcomeUnknownForError(const os::ErrorRef& error);

  // Reads the facts: the wallet's summary with one record of the withdrawal stream only (the
  // settlement stream's cursor says it is used up), its newest.
  void readFacts(std::function<void(os::Result<QZCWithdrawFacts>)> complete);
  // Whether a withdrawal of `cents` whose reply was lost went through, from the facts before and after.
  static QZCWithdrawVerdict judge(const QZCWithdrawFacts& before, const QZCWithdrawFacts& after, std::int64_t cents);

 private:
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};
