#pragma once
// The withdrawal's gateway client. The request is sent once: nothing here re-sends it. How a first
// sending that failed went (no answer although it may have reached the server, the gateway's "seen
// before", a refusal, or a request that never left the phone) is judged by the action keeper's sent(),
// as for every kind of action: the error is handed over as it came.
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
  Unknown,       // sent again: no answer, or an answer that says nothing of the request
  Failed,        // a first sending failed: its error, for the keeper to judge (QZCActionKeeper::sent)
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

  // The withdrawal request for `money`, stamped and signed now (common parameters, "method", "sign"):
  // what is sent, and sent again verbatim while its outcome is unknown.
  os::Value signedRequest(const std::string& money) const;
  // Sends a signed request as it is. `again`: it was sent before (a 31 or 21 then speaks of that
  // request, anything else tells nothing of it: Unknown). A first sending gives Accepted, Refused
  // ("result" false, with the server's words) or Failed with its error (`error`, null otherwise). False
  // when nothing was sent (no gateway context); `complete` is then not called.
  using Answered = std::function<void(QZCWithdrawAnswer answer, const std::optional<std::string>& message,
                                      const os::ErrorRef& error)>;
  bool send(const os::Value& signedRequest, bool again, Answered complete);
  // "2" with a bound payment-account id, "1" without.
  static std::string payTypeWithMirelleId(const std::optional<std::string>& mirelleId);
  // The gateway's own refusal (its error envelope, no API status code) of a request whose sign it has
  // seen before (31): that very request was, or is being, served.
  static bool isRepeatedRequest(const os::ErrorRef& error);

  // Reads the facts: the wallet's summary with one record of the withdrawal stream only (the
  // settlement stream's cursor says it is used up), its newest.
  void readFacts(std::function<void(os::Result<QZCWithdrawFacts>)> complete);
  // Whether a withdrawal of `cents` whose reply was lost went through, from the facts before and after.
  static QZCWithdrawVerdict judge(const QZCWithdrawFacts& before, const QZCWithdrawFacts& after, std::int64_t cents);

 private:
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};
