/*
 * Hands an authorisation request to a simulated payment app and brings the answer back to the
 * caller's handler. authWithInfo keeps the handler and records the request; sim::approve or
 * sim::cancel builds a result, and answer opens it as a URL in the app on the main queue. The app
 * is expected to pass that URL to processAuthResult, which decodes it and calls the handler. The
 * simulation's state sits behind one mutex that is not recursive, so functions release it before
 * they call another that takes it.
 */
#include "os/pay/PaymentService.h"

#include <cstdlib>
#include <mutex>

#include "os/foundation/AppHome.h"
#include "os/foundation/Bundle.h"
#include "os/foundation/RunLoop.h"
#include "os/security/Digest.h"
#include "os/foundation/Text.h"
#include "os/ui/Application.h"

namespace os::pay {

namespace {
// resultURL writes this host and resultFromURL requires it, which is how a result is told from the
// app's other URLs.
constexpr const char* kResultHost = "safepay";

// An approval picks its code in this order: the account fixed by setAccount, then the secret and
// user of the payment app, then the preset code and id. The mutex guards all fields.
struct SimState {
  std::mutex mutex;
  std::vector<sim::AuthRequest> requests;
  bool waiting = false;
  sim::AutoAnswer autoAnswer = sim::AutoAnswer::none;
  std::string authCode = "SIMAUTHCODE0001";
  std::string openId = "2088000000000001";
  bool fixedCode = false;      // setAccount was called
  bool appConfigured = false;  // setPaymentApp was called or the file was read
  bool fromFile = false;       // what appConfigured holds came from the file
  std::string secret, userId;
};

// The payment app's account and secret from COURIER_PAYMENT_APP_FILE, read at each approval: the
// person may have signed in to another account in the payment app meanwhile (a second courier on the
// phone). What setPaymentApp gave stays.
void loadPaymentAppFile(SimState& s) {
  // The caller must hold the state's mutex. Values that came from the file do not stop a new
  // reading; values from setPaymentApp do.
  if (s.appConfigured && !s.fromFile) return;
  const char* file = std::getenv("COURIER_PAYMENT_APP_FILE");
  if (!file || !*file) return;
  auto text = AppHome::readFile(file);
  if (!text) return;
  Value v = parseJSON(*text);
  auto secret = optionalString(v, "secret");
  auto user = optionalString(v, "userId");
  // Both values must be present and not empty. Otherwise nothing is changed, so an unreadable or
  // half-filled file leaves the values of the last good reading in force.
  if (!secret || !user || secret->empty() || user->empty()) return;
  s.secret = *secret;
  s.userId = *user;
  s.appConfigured = true;
  s.fromFile = true;
}

// Made once and never destroyed, so it stays usable while the process shuts down.
SimState& simState() {
  static SimState* s = new SimState();
  return *s;
}

// The app declares the schemes it answers to in its bundle ("CFBundleURLTypes"); the system opens no
// other scheme in it. Schemes compare without regard to case.
bool bundleDeclaresScheme(const std::string& scheme) {
  const Value& types = Bundle::mainBundle().infoDictionary();
  auto it = types.find("CFBundleURLTypes");
  if (it == types.end() || !it->is_array()) return false;
  for (const auto& type : *it) {
    // Entries of the wrong type are passed over, so one malformed entry does not hide a valid one
    // after it.
    if (!type.is_object()) continue;
    auto schemes = type.find("CFBundleURLSchemes");
    if (schemes == type.end() || !schemes->is_array()) continue;
    for (const auto& declared : *schemes) {
      if (declared.is_string() && text::caseInsensitiveCompare(declared.get<std::string>(), scheme) == 0) return true;
    }
  }
  return false;
}

// Opens the result URL in the app, as the payment app switching back would. A scheme the app does not
// declare reaches nothing: the payment app cannot switch back and the request ends unanswered.
void answer(const Value& result) {
  std::string scheme;
  {
    auto& s = simState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.waiting || s.requests.empty()) return;
    // Cleared before the scheme is checked, so a request whose scheme is not declared is used up
    // as well, and a second approve or cancel returns false.
    s.waiting = false;
    scheme = s.requests.back().scheme;
  }
  if (!bundleDeclaresScheme(scheme)) return;
  std::string url = PaymentService::resultURL(scheme, result);
  // The URL is queued, not delivered here, so even an automatic answer reaches the handler only
  // after authWithInfo has returned to the main loop.
  RunLoop::main().async([url] { ui::Application::sharedApplication().deliverOpenURL(url, "com.mirelle.wallet"); });
}
}  // namespace

PaymentService& PaymentService::defaultService() {
  static PaymentService service;
  return service;
}

void PaymentService::authWithInfo(const std::string& infoText, const std::string& fromScheme,
                                  ResultHandler callback) {
  // Set before the request is recorded and possibly answered, so the handler is in place whenever
  // the result arrives.
  pending_ = std::move(callback);
  sim::AutoAnswer autoAnswer;
  {
    auto& s = simState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.requests.push_back({infoText, fromScheme});
    s.waiting = true;
    // Copied under the lock and acted on after the block, because approve and cancel lock the same
    // mutex.
    autoAnswer = s.autoAnswer;
  }
  if (autoAnswer == sim::AutoAnswer::approve) sim::approve();
  if (autoAnswer == sim::AutoAnswer::cancel) sim::cancel();
}

std::string PaymentService::resultURL(const std::string& scheme, const Value& result) {
  // The encoding keeps characters such as "&" and "#" in the JSON from being read as parts of the
  // URL.
  return scheme + "://" + kResultHost + "/?" + text::percentEncodeQueryComponent(jsonText(result));
}

std::optional<Value> PaymentService::resultFromURL(const std::string& url) {
  size_t sep = url.find("://");
  if (sep == std::string::npos) return std::nullopt;
  size_t hostStart = sep + 3;
  size_t hostEnd = url.find_first_of("/?#", hostStart);
  std::string host = url.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
  if (text::caseInsensitiveCompare(host, kResultHost) != 0) return std::nullopt;
  size_t query = url.find('?', hostStart);
  if (query == std::string::npos) return std::nullopt;
  // Everything after the first "?" is taken as one encoded JSON text, not as name and value pairs.
  // Text that does not decode, or decodes to anything but an object, counts as no result.
  auto decoded = text::percentDecode(url.substr(query + 1));
  if (!decoded) return std::nullopt;
  bool ok = false;
  Value result = parseJSON(*decoded, &ok);
  if (!ok || !result.is_object()) return std::nullopt;
  return result;
}

bool PaymentService::processAuthResult(const std::string& url, ResultHandler standbyCallback) {
  auto result = resultFromURL(url);
  // Any other URL returns before the pending handler is touched, so the authorisation keeps
  // waiting.
  if (!result) return false;
  // The handler is taken out before it runs, so it may start a new authorisation from inside
  // without its new handler being cleared, and a repeated result URL goes to the standby callback.
  ResultHandler handler = std::move(pending_);
  pending_ = nullptr;
  if (handler) handler(*result);
  else if (standbyCallback) standbyCallback(*result);
  return true;
}

namespace sim {

std::vector<AuthRequest> requests() {
  auto& s = simState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.requests;
}

void setAutoAnswer(AutoAnswer answer) {
  auto& s = simState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.autoAnswer = answer;
}

void setAccount(const std::string& authCode, const std::string& openId) {
  auto& s = simState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.authCode = authCode;
  s.openId = openId;
  // Takes precedence over the payment app's secret and its file until setPaymentApp or reset
  // clears it.
  s.fixedCode = true;
}

void setPaymentApp(const std::string& secret, const std::string& userId) {
  auto& s = simState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.secret = secret;
  s.userId = userId;
  s.appConfigured = true;
  s.fromFile = false;
  // The later of setAccount and setPaymentApp wins.
  s.fixedCode = false;
}

std::string authCode(const std::string& secret, const std::string& targetId, const std::string& userId) {
  // The target and user stand in clear before the HMAC of the same two, so a service that knows
  // the secret can recompute it. Target "T1" and user "7" give "T1.7." and the hex HMAC of "T1|7".
  return targetId + "." + userId + "." + hexEncode(security::hmacSha256(secret, targetId + "|" + userId));
}

std::string targetIdOf(const std::string& infoText) {
  size_t at = 0;
  while ((at = infoText.find("target_id=", at)) != std::string::npos) {
    // The name must start the text or follow "&". In "my_target_id=1&target_id=42" the match at 3
    // follows "_" and is skipped; the one at 15 counts, and the value starts 10 characters on, at
    // 25, giving "42".
    if (at == 0 || infoText[at - 1] == '&') {
      size_t start = at + 10;
      size_t end = infoText.find('&', start);
      return infoText.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    at += 10;
  }
  return "";
}

Value approvalResult(const std::string& authCode, const std::string& openId) {
  std::string text = "success=\"true\"&auth_code=\"" + authCode + "\"&result_code=\"200\"&mirelle_open_id=\"" +
                     openId + "\"&user_id=\"" + openId + "\"&sign_type=\"RSA\"&sign=\"c2ltdWxhdGVk\"";
  // The inner text is a plain string in the result, so the receiver has to parse it separately
  // from the JSON around it.
  return {{"resultStatus", "9000"}, {"memo", ""}, {"result", text}};
}

Value cancellationResult() { return {{"resultStatus", "6001"}, {"memo", "用户中途取消"}, {"result", ""}}; }

bool approve() {
  std::string code, openId;
  {
    auto& s = simState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.waiting) return false;
    code = s.authCode;
    openId = s.openId;
    // The file is read here and not when the request is made, so the account in force at the
    // moment of approval counts. Without a file or setPaymentApp the preset code and id are used.
    if (!s.fixedCode) loadPaymentAppFile(s);
    if (!s.fixedCode && s.appConfigured && !s.requests.empty()) {
      code = authCode(s.secret, targetIdOf(s.requests.back().infoText), s.userId);
      openId = "0200" + s.userId;
    }
  }
  // Called after the lock is released, since answer takes it again and is the one that ends the
  // waiting.
  answer(approvalResult(code, openId));
  return true;
}

bool cancel() {
  {
    auto& s = simState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.waiting) return false;
  }
  answer(cancellationResult());
  return true;
}

void reset() {
  auto& s = simState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.requests.clear();
  s.waiting = false;
  s.autoAnswer = AutoAnswer::none;
  s.authCode = "SIMAUTHCODE0001";
  s.openId = "2088000000000001";
  // With these cleared, the next approval reads the payment app's file again.
  s.fixedCode = s.appConfigured = s.fromFile = false;
  s.secret.clear();
  s.userId.clear();
  // A result URL already queued on the main queue still arrives after this and finds no pending
  // handler.
  PaymentService::defaultService().resetPending();
}

}  // namespace sim

}  // namespace os::pay
