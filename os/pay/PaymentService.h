#pragma once
// The payment service's app SDK: authorisation sign-in. The app hands the SDK a server-signed info
// text and its own URL scheme; the payment app asks the user and returns the result to the app
// through the app's URL ("<scheme>://safepay/?<percent-encoded JSON result>"), which the app passes
// back to processAuthResult. The result is a dictionary: "resultStatus" (text, "9000" success, "6001"
// cancelled by the user, "4000" failed), "memo" and "result" (the payment service's key=value text
// with "success", "auth_code", "mirelle_open_id", "result_code", "sign_type" and "sign").
//
// There is no payment app on this machine: the simulated one (os::pay::sim) records each request and
// answers it when told to (or at once, with sim::setAutoAnswer), by opening the app's URL through
// os::ui::Application::deliverOpenURL on the main queue, as the system would.
//
// The client cannot check the result's sign; the service must verify the auth code on its side.
// Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Value.h"

namespace os::pay {

using ResultHandler = std::function<void(const Value& result)>;

class PaymentService {
 public:
  static PaymentService& defaultService();

  // Starts an authorisation. The handler hears the result when it comes back through the app's URL.
  // A later authorisation replaces the pending one's handler.
  void authWithInfo(const std::string& infoText, const std::string& fromScheme, ResultHandler callback);
  // A URL that came back to the app. When it carries an authorisation result, the result goes to the
  // pending authorisation's handler (which is then done), or to `standbyCallback` when none is
  // pending, and the answer is true; any other URL is left alone (false).
  bool processAuthResult(const std::string& url, ResultHandler standbyCallback);

  // The result dictionary carried by a result URL; absent for any other URL.
  static std::optional<Value> resultFromURL(const std::string& url);
  // The result URL that carries the dictionary back to the app of `scheme`.
  static std::string resultURL(const std::string& scheme, const Value& result);
  // Forgets the pending authorisation's handler (between tests).
  void resetPending() { pending_ = nullptr; }

 private:
  ResultHandler pending_;
};

namespace sim {

struct AuthRequest {
  std::string infoText;
  std::string scheme;
};

enum class AutoAnswer { none, approve, cancel };

// Requests the app made so far, oldest first.
std::vector<AuthRequest> requests();
// What the simulated payment app answers by itself to each new request (none: waits for approve or
// cancel).
void setAutoAnswer(AutoAnswer answer);
// The approving payment account and the payment service's secret: each approval then carries the code
// authCode(secret, <the request's target_id>, userId). Without a call the file named by
// COURIER_PAYMENT_APP_FILE ({"secret", "userId"}, written by the sandbox's app-settings) is read at the
// first approval.
void setPaymentApp(const std::string& secret, const std::string& userId);
// A fixed auth code and open id for every approval instead (a code the service never issued).
void setAccount(const std::string& authCode, const std::string& openId);
// The code the payment app issues when `userId` approves the request for `targetId`:
// "<targetId>.<userId>.<lower-case hex HMAC-SHA256 of "<targetId>|<userId>" keyed with the secret>".
std::string authCode(const std::string& secret, const std::string& targetId, const std::string& userId);
// The target_id of a signed info text; empty when it has none.
std::string targetIdOf(const std::string& infoText);
// The user approves / cancels the latest request: the result URL is opened in the app on the main
// queue. False when no request is waiting.
bool approve();
bool cancel();
// The dictionary an approval or a cancellation produces.
Value approvalResult(const std::string& authCode, const std::string& openId);
Value cancellationResult();
void reset();

}  // namespace sim

}  // namespace os::pay
