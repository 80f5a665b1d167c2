#include "QZCUser/TRELLIS/QZCTrellisContext.h"

#include <cmath>
#include <mutex>

#include "QZCUser/TRELLIS/QZCTrellisSignature.h"
#include "base/QZDateUtil.h"
#include "base/QZXDevice.h"
#include "os/foundation/Bundle.h"
#include "os/foundation/DateFormatter.h"

namespace {
// Readers on other threads see either the old or the new context, never a torn one.
std::mutex gContextMutex;
std::shared_ptr<QZCTrellisContext> gCurrent;
}  // namespace

QZCTrellisContext::QZCTrellisContext() : signatureManager_(std::make_shared<QZCTrellisSignature>()) {}

std::shared_ptr<QZCTrellisContext> QZCTrellisContext::currentContext() {
  std::lock_guard<std::mutex> lock(gContextMutex);
  return gCurrent;
}

void QZCTrellisContext::setContext(std::shared_ptr<QZCTrellisContext> context) {
  std::lock_guard<std::mutex> lock(gContextMutex);
  gCurrent = std::move(context);
}

namespace {
// The time stamp of every request. It carries no zone: the gateway reads it in the service's zone and
// refuses a stamp more than 10 minutes from its clock, so it is written in that zone whatever zone the
// phone is set to (a courier in Urumqi, or travelling, signs in as anyone else). The formatter is built
// once, and its text kept for the current second, so that most requests format nothing.
struct TimestampFormatter {
  std::mutex mutex;
  const os::DateFormatter formatter{"yyyy-MM-dd HH:mm:ss", QZDateUtil::kServiceTimeZone, os::kPOSIXLocale};
  double second = 0;  // the whole second `text` stands for
  std::string text;

  std::string stamp(os::Date now) {
    double whole = std::floor(now.timeIntervalSince1970());
    std::lock_guard<std::mutex> lock(mutex);
    if (!text.empty() && whole == second) return text;
    text = formatter.stringFromDate(os::Date(whole));
    second = whole;
    return text;
  }
};
TimestampFormatter& timestampFormatter() {
  static auto* shared = new TimestampFormatter();  // never destroyed: requests may be made at exit
  return *shared;
}
// The app's version as the bundle states it, read once.
const std::string& appVersion() {
  static const std::string version = [] {
    os::Value v = os::Bundle::mainBundle().infoValue("CFBundleShortVersionString");
    return v.is_string() ? v.get<std::string>() : std::string();
  }();
  return version;
}
}  // namespace

std::string QZCTrellisContext::currentDateString() const {
  return timestampFormatter().stamp(os::Date::now());
}

std::string QZCTrellisContext::userAgent() const { return QZXDevice::sharedInstance().clientDescription(sdkVersion_); }

os::Value QZCTrellisContext::basicParameters() const {
  os::Value p = os::Value::object();
  p["v"] = "1.0";
  p["format"] = "json";
  p["sign_method"] = "md5";
  p["client_type"] = "ios";
  p["timestamp"] = currentDateString();
  p["app_version"] = appVersion();
  if (appKey_) p["app_key"] = *appKey_;
  if (sessionId_) p["session_code"] = *sessionId_;
  if (userId_) {
    p["user_id"] = *userId_;
    p["open_id"] = *userId_;
  }
  if (sdkVersion_) p["sdk_version"] = *sdkVersion_;
  return p;
}
