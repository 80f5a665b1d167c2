#include "QZCUser/TRELLIS/QZCTrellisContext.h"

#include <mutex>

#include "QZCUser/TRELLIS/QZCTrellisSignature.h"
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

std::string QZCTrellisContext::currentDateString() const {
  return os::DateFormatter("yyyy-MM-dd HH:mm:ss").stringFromDate(os::Date::now());
}

std::string QZCTrellisContext::userAgent() const { return QZXDevice::sharedInstance().clientDescription(sdkVersion_); }

os::Value QZCTrellisContext::basicParameters() const {
  os::Value p = os::Value::object();
  p["v"] = "1.0";
  p["format"] = "json";
  p["sign_method"] = "md5";
  p["client_type"] = "ios";
  p["timestamp"] = currentDateString();
  os::Value version = os::Bundle::mainBundle().infoValue("CFBundleShortVersionString");
  p["app_version"] = version.is_string() ? version.get<std::string>() : "";
  if (appKey_) p["app_key"] = *appKey_;
  if (sessionId_) p["session_code"] = *sessionId_;
  if (userId_) {
    p["user_id"] = *userId_;
    p["open_id"] = *userId_;
  }
  if (sdkVersion_) p["sdk_version"] = *sdkVersion_;
  return p;
}
