#pragma once
// The withdrawal's gateway client. The request is sent once: nothing here re-sends it, and a reply that
// never arrives (time-out, lost connection) is reported as an unknown outcome, not as a failure, since
// the server may have taken the money all the same.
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
inline constexpr const char* kQZCWithdrawFactsUnreadableText = "钱包数据异常，请稍后重试";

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
  // "2" with a bound payment-account id, "1" without.
  static std::string payTypeWithMirelleId(const std::optional<std::string>& mirelleId);
  // Whether a transport error leaves the outcome unknown (the request may have been served).
  static bool outcomeUnknownForError(const os::ErrorRef& error);

  // Reads the facts: the wallet's summary with one record of the withdrawal stream only (the
  // settlement stream's cursor says it is used up), its newest.
  void readFacts(std::function<void(os::Result<QZCWithdrawFacts>)> complete);
  // Whether a withdrawal of `cents` whose reply was lost went through, from the facts before and after.
  static QZCWithdrawVerdict judge(const QZCWithdrawFacts& before, const QZCWithdrawFacts& after, std::int64_t cents);

 private:
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};
