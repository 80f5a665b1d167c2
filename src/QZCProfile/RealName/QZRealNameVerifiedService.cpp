/*
 * Carries the payment-account calls to the server and reads what the payment app hands back. A
 * binding runs in steps: the sign call yields the text to authorise, authCodeOfMirelleAuthResult
 * takes the auth code out of the app's result, and the bind or unbind call sends that code on. The
 * service object holds the parsing and the identifier helpers and forwards each request to its
 * network object, which checks the shape of a reply before calling success. The factory joins the
 * two and keeps one shared pair for the process.
 */
#include "QZCProfile/RealName/QZRealNameVerifiedService.h"

#include <chrono>
#include <mutex>

#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "base/QZXLog.h"
#include "os/analytics/Analytics.h"
#include "os/foundation/Clock.h"

OS_RECORD_DEFINE(QZCCourierBindedMirelleModel, QZCTrellisModel, OS_FIELD(mirelleLoginAccount), OS_FIELD(encryptIdentityCard),
                 OS_FIELD(realName))
OS_RECORD_REGISTER(QZCCourierBindedMirelleModel)

namespace {

constexpr const char* kSignAPI = "vendrel.pardo.mirelle.auth.sign";
constexpr const char* kCertifyAPI = "vendrel.pardo.mirelle.certify";
constexpr const char* kUnbindAPI = "vendrel.pardo.mirelle.unbind.auth.new";
constexpr const char* kCodeSendAPI = "vendrel.pardo.common.code.send";
constexpr const char* kCodeVerifyAPI = "vendrel.pardo.common.code.verify";
constexpr const char* kBindStatusAPI = "vendrel.pardo.mirelle.bind.status.get";

// Shared by all service objects, so two identifiers made within the same millisecond still differ.
std::uint64_t requestCounter = 0;  // main thread only

// Here set is a list of single characters, not a prefix: any run of them goes from both ends,
// while those inside the text stay. Text made only of them, such as a pair of quotes around
// nothing, becomes empty.
std::string trimmed(const std::string& s, const char* set) {
  auto b = s.find_first_not_of(set);
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(set);
  return s.substr(b, e - b + 1);
}

// The code -1 keeps a malformed reply apart from the service's own answers 2017 and 2018, which
// callers treat as a settled state.
os::ErrorRef badReply() { return os::makeError(kQZRealNameErrorDomain, -1, std::string(kQZRealNameBadReplyText)); }

std::string deviceId() { return os::analytics::Analytics::sharedInstance().deviceIdentifier(); }

}  // namespace

// ---------------------------------------------------------------------------------------- network

QZRealNameVerifiedServiceNetworkIMP::QZRealNameVerifiedServiceNetworkIMP()
    : sessionManager_(QZCTrellisSessionManager::manager()) {}

void QZRealNameVerifiedServiceNetworkIMP::mirelleSignWithTargetId(const std::optional<std::string>& targetId,
                                                                  std::function<void(std::optional<std::string>)> success,
                                                                  Failure failure) {
  // The blocks are captured by value and this is not, so a reply does not need this object to be
  // alive. An absent target id is sent as empty text, not left out.
  sessionManager_->GETWithAPI(
      kSignAPI, os::Value{{"target_id", targetId.value_or("")}},
      [success, failure](const os::Value& data) {
        if (!data.is_string()) {
          QZLogError("mirelle sign failed,return value is invalid,not string");
          if (failure) failure(badReply());
          return;
        }
        if (success) success(data.get<std::string>());
      },
      [failure](const os::ErrorRef& error) {
        QZLogError("mirelle sign failed. error=%@", error);
        if (failure) failure(error);
      });
}

void QZRealNameVerifiedServiceNetworkIMP::bindMirelleWithAuthString(
    const std::optional<std::string>& authCode, std::function<void(std::shared_ptr<QZCCourierBindedMirelleModel>)> success,
    Failure failure) {
  sessionManager_->GETWithAPI(
      kCertifyAPI, os::Value{{"auth_info", authCode.value_or("")}, {"device_id", deviceId()}},
      [success, failure](const os::Value& data) {
        // Two cases end as a failure here: a reply that is no object, which is never given to the
        // parser, and an object from which no model could be made. Success therefore always
        // receives a model.
        auto model = data.is_object() ? QZXJSONModel::modelWithJSON<QZCCourierBindedMirelleModel>(data) : nullptr;
        if (!model) {
          QZLogError("mirelle sign failed,return value is invalid,not dictionary");
          if (failure) failure(badReply());
          return;
        }
        if (success) success(model);
      },
      [failure](const os::ErrorRef& error) {
        QZLogError("mirelle bind failed. error=%@", error);
        if (failure) failure(error);
      });
}

void QZRealNameVerifiedServiceNetworkIMP::unBindMirelleWithAuthString(const std::optional<std::string>& authCode,
                                                                      Done success, Failure failure) {
  os::Value params = os::Value::object();
  // Unlike in the binding call, an absent code leaves auth_info out of the request altogether
  // instead of sending it empty.
  if (authCode) params["auth_info"] = *authCode;
  params["device_id"] = deviceId();
  // The reply's content is not looked at: an answer without an error counts as done.
  sessionManager_->GETWithAPI(
      kUnbindAPI, params, [success](const os::Value&) { if (success) success(); },
      [failure](const os::ErrorRef& error) {
        QZLogError("unbind mirelle failed. error=%@", error);
        if (failure) failure(error);
      });
}

void QZRealNameVerifiedServiceNetworkIMP::requestSMSCodeWithMobile(const std::optional<std::string>& mobile, Done success,
                                                                   Failure failure) {
  sessionManager_->GETWithAPI(
      kCodeSendAPI, os::Value{{"mobile", mobile.value_or("")}}, [success](const os::Value&) { if (success) success(); },
      [failure](const os::ErrorRef& error) {
        QZLogError("get sms code failed. error=%@", error);
        if (failure) failure(error);
      });
}

void QZRealNameVerifiedServiceNetworkIMP::verifySMSCodeWithSMSCode(const std::optional<std::string>& code, Done success,
                                                                   Failure failure) {
  // Only the code goes out, under the plural key "codes"; the mobile number it was sent to is not
  // repeated.
  sessionManager_->GETWithAPI(
      kCodeVerifyAPI, os::Value{{"codes", code.value_or("")}}, [success](const os::Value&) { if (success) success(); },
      [failure](const os::ErrorRef& error) {
        QZLogError("verify sms code failed. error=%@", error);
        if (failure) failure(error);
      });
}

void QZRealNameVerifiedServiceNetworkIMP::getCurrentAccountMirelleInfo(std::function<void(const os::Value&)> success,
                                                                       Failure failure) {
  sessionManager_->GETWithAPI(
      kBindStatusAPI, os::Value::object(),
      [success, failure](const os::Value& data) {
        if (!data.is_object()) {
          QZLogError("get current mirelle account failed. error=%@", "not an object");
          if (failure) failure(badReply());
          return;
        }
        // The object is passed on as it came, without a model, so the caller has to check each
        // field it reads.
        if (success) success(data);
      },
      [failure](const os::ErrorRef& error) {
        QZLogError("get current mirelle account failed. error=%@", error);
        if (failure) failure(error);
      });
}

// ---------------------------------------------------------------------------------------- service

std::string QZRealNameVerifiedServiceIMP::uniqueStringFor(std::uint64_t millis, std::uint64_t counter) {
  static const char* kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // The counter sits above the low 44 bits. Milliseconds since 1970 stay below 2^44 (about 17.6
  // million million) for centuries, so the two parts do not overlap: millis 5 with counter 1 gives
  // 17592186044421. The 20 bits left for the counter wrap after 1048576 identifiers, when the
  // differing time keeps them apart.
  std::uint64_t v = millis + (counter << 44);
  if (v == 0) return "0";
  std::string out;
  for (;;) {
    // Remainders come out lowest digit first, hence the insertion at the front: 125 gives "1",
    // then 125 / 62 = 2 gives "21".
    out.insert(out.begin(), kDigits[v % 62]);
    if (v <= 61) break;
    v /= 62;
  }
  return out;
}

std::string QZRealNameVerifiedServiceIMP::generateUniqueString() {
  ++requestCounter;
  double seconds = os::Date::now().timeIntervalSince1970();
  return uniqueStringFor(static_cast<std::uint64_t>(seconds * 1000.0), requestCounter);
}

std::optional<std::string> QZRealNameVerifiedServiceIMP::schemeForAppKey(const std::optional<std::string>& appKey) {
  // Only a missing or empty key yields nothing. A key without leading digits, such as "abc", still
  // gives a scheme, "QZ00000000".
  if (!appKey || appKey->empty()) return std::nullopt;
  // The leading decimal digits as a signed 32-bit value, clamped.
  std::size_t i = 0;
  while (i < appKey->size() && ((*appKey)[i] == ' ' || (*appKey)[i] == '\t')) ++i;
  bool negative = false;
  if (i < appKey->size() && ((*appKey)[i] == '-' || (*appKey)[i] == '+')) negative = (*appKey)[i++] == '-';
  long long v = 0;
  for (; i < appKey->size() && (*appKey)[i] >= '0' && (*appKey)[i] <= '9'; ++i) {
    v = v * 10 + ((*appKey)[i] - '0');
    // Clamping at each digit keeps a long key from overflowing v. The bound is one above the
    // largest positive value so that -2147483648 can still be reached; a positive number is
    // brought down to 2147483647 after the sign is applied.
    if (v > 2147483648LL) v = 2147483648LL;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) v = 2147483647LL;
  if (v < -2147483648LL) v = -2147483648LL;
  char buf[16];
  // The cast to unsigned prints a negative number as its two's complement: "12345678" gives
  // "QZ00BC614E" and "-1" gives "QZFFFFFFFF".
  std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(static_cast<std::int32_t>(v)));
  return "QZ" + std::string(buf);
}

std::optional<std::string> QZRealNameVerifiedServiceIMP::generateHostURLScheme() const {
  auto context = QZCTrellisContext::currentContext();
  // Without a current context the app key counts as absent, and so does the scheme.
  return schemeForAppKey(context ? context->appKey() : std::nullopt);
}

// Splits "a=1&b=2" into an object of text values. Nothing is unescaped and quotes are kept, so
// readers strip them. Returns null, not an empty object, when no pair is found.
os::Value QZRealNameVerifiedServiceIMP::generateStringToDic(const std::string& text) {
  std::string r = trimmed(text, " \t\r\n");
  if (r.empty()) return os::Value();
  os::Value fields = os::Value::object();
  std::size_t at = 0;
  // The bound includes the size itself: after a trailing "&" the last piece is empty, has no "="
  // and is skipped.
  while (at <= r.size()) {
    auto end = r.find('&', at);
    std::string piece = r.substr(at, end == std::string::npos ? std::string::npos : end - at);
    auto eq = piece.find('=');
    // Splitting at the first "=" keeps later ones in the value, so auth_code="ab==" survives
    // whole. When a key is repeated, the last value wins.
    if (eq != std::string::npos) fields[trimmed(piece.substr(0, eq), " \t\r\n")] = trimmed(piece.substr(eq + 1), " \t\r\n");
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return fields.empty() ? os::Value() : fields;
}

std::optional<std::string> QZRealNameVerifiedServiceIMP::authCodeOfMirelleAuthResult(const os::Value& result) const {
  std::optional<std::string> openId, authCode;
  if (!verifyMirelleAuthResult(result, &openId, &authCode)) return std::nullopt;
  // A completed authorisation may still lack a field or carry it as empty quotes, which trim to
  // empty text; both are refused here. The open id is only required to be there and is not
  // returned.
  if (!openId || openId->empty() || !authCode || authCode->empty()) return std::nullopt;
  return authCode;
}

// All conditions are tested before the out parameters are written, so on false they keep what the
// caller put in. Either pointer may be null. On true a field missing from the text is set to
// absent, which the caller must check.
bool QZRealNameVerifiedServiceIMP::verifyMirelleAuthResult(const os::Value& result, std::optional<std::string>* openId,
                                                           std::optional<std::string>* authCode) const {
  if (!result.is_object()) return false;
  std::string r = os::stringValue(os::valueForKey(result, "result"));
  if (r.empty()) return false;
  os::Value fields = generateStringToDic(r);
  // The leading "&" means that sign_type counts only when it follows another field.
  if (r.find("&sign_type=") == std::string::npos) return false;
  // The value arrives in quotes and in any letter case: "True" with its quotes becomes true before
  // the comparison.
  std::string success = trimmed(os::stringValue(os::valueForKey(fields, "success")), "\"");
  // The step through unsigned char is needed because tolower is undefined for negative values,
  // which bytes outside ASCII may have as plain char.
  for (auto& c : success) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (success != "true") return false;
  if (os::longLongValue(os::valueForKey(result, "resultStatus")) != 9000) return false;
  auto field = [&](const char* key) -> std::optional<std::string> {
    const os::Value& v = os::valueForKey(fields, key);
    if (!v.is_string()) return std::nullopt;
    return trimmed(v.get<std::string>(), "\"");
  };
  if (openId) *openId = field("mirelle_open_id");
  if (authCode) *authCode = field("auth_code");
  return true;
}

void QZRealNameVerifiedServiceIMP::mirelleSignWithTargetId(const std::optional<std::string>& targetId,
                                                           std::function<void(std::optional<std::string>)> success,
                                                           Failure failure) {
  // Here and in the forwarding methods below, nothing is sent and neither block runs while no
  // network object is set, so set one before the first request.
  if (networkIMP_) networkIMP_->mirelleSignWithTargetId(targetId, std::move(success), std::move(failure));
}
void QZRealNameVerifiedServiceIMP::bindMirelleWithAuthString(
    const std::optional<std::string>& authCode, std::function<void(std::shared_ptr<QZCCourierBindedMirelleModel>)> success,
    Failure failure) {
  if (networkIMP_) networkIMP_->bindMirelleWithAuthString(authCode, std::move(success), std::move(failure));
}
void QZRealNameVerifiedServiceIMP::unBindMirelleWithAuthString(const std::optional<std::string>& authCode, Done success,
                                                               Failure failure) {
  if (networkIMP_) networkIMP_->unBindMirelleWithAuthString(authCode, std::move(success), std::move(failure));
}
void QZRealNameVerifiedServiceIMP::requestSMSCodeWithMobile(const std::optional<std::string>& mobile, Done success,
                                                            Failure failure) {
  if (networkIMP_) networkIMP_->requestSMSCodeWithMobile(mobile, std::move(success), std::move(failure));
}
void QZRealNameVerifiedServiceIMP::verifySMSCodeWithSMSCode(const std::optional<std::string>& code, Done success,
                                                            Failure failure) {
  if (networkIMP_) networkIMP_->verifySMSCodeWithSMSCode(code, std::move(success), std::move(failure));
}
void QZRealNameVerifiedServiceIMP::getCurrentAccountMirelleInfo(std::function<void(const os::Value&)> success,
                                                                Failure failure) {
  if (networkIMP_) networkIMP_->getCurrentAccountMirelleInfo(std::move(success), std::move(failure));
}

std::shared_ptr<QZRealNameVerifiedServiceIMP> QZRealNameVerifiedServiceFactory::defaultServiceIMP() {
  static std::shared_ptr<QZRealNameVerifiedServiceIMP> service;
  static std::once_flag once;
  // The first call builds the service and later calls return the same object, so replacing its
  // network object affects everyone who uses the default.
  std::call_once(once, [] { service = createServiceIMPWithNetwork(std::make_shared<QZRealNameVerifiedServiceNetworkIMP>()); });
  return service;
}

// Gives a separate service around the caller's own network object, leaving the shared default
// untouched.
std::shared_ptr<QZRealNameVerifiedServiceIMP> QZRealNameVerifiedServiceFactory::createServiceIMPWithNetwork(
    std::shared_ptr<QZRealNameVerifiedServiceNetworkProtocol> network) {
  auto service = std::make_shared<QZRealNameVerifiedServiceIMP>();
  service->setNetworkIMP(std::move(network));
  return service;
}
