#pragma once
// The withdrawal's gateway client. The request is sent once: nothing here re-sends it, and a reply that
// never arrives (time-out, lost connection) is reported as an unknown outcome, not as a failure, since
// the server may have taken the money all the same.
// Main thread; the block runs once, on the main queue, in a later turn.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Object.h"

inline constexpr const char* kQZCWithdrawAPI = "vendrel.pobble.accout.cashwithtype";
inline constexpr const char* kQZCWithdrawFailedText = "提现失败，请稍后重试";
inline constexpr const char* kQZCWithdrawUnknownText = "提现结果未确认，请稍后在钱包明细中查看";

enum class QZCWithdrawOutcome {
  Accepted,  // "result" true
  Refused,   // "result" false, or a gateway/server error: nothing was taken
  Unknown,   // the reply never came: the request may or may not have reached the server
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

 private:
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};
