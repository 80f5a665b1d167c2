/*
 * Configures the process-wide tracking client from three sources: the courier's profile gives
 * channel and company, the gateway context gives the module version, and the settings file gives
 * the credentials. The first sharedInstance() call gathers these under a lock and passes them to
 * setWithAppKey, which writes them to the client. The object keeps no state of its own; everything
 * set here lives in the client. Sign-out therefore works on the client directly and needs no
 * instance.
 */
#include "QZCUser/Skein/QZSimpleSkeinImp.h"

#include <mutex>

#include "QZCUser/Manager/QZCDeploymentSettings.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "base/QZXLog.h"
#include "base/QZXStringCategory.h"
#include "os/analytics/Analytics.h"
#include "os/foundation/Format.h"

namespace {

// The company whose courier channel also names the gateway app it signs in through.
constexpr const char* kAppKeyChannelCompany = "k_rqvn";

// An entry of another kind than text, such as a number, counts as missing.
std::optional<std::string> settingText(const os::Value& dict, const std::string& key) {
  const os::Value& v = os::valueForKey(dict, key);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

// The channel for a company code: the code itself, or "<code>_<gateway app key>" for the company
// "k_rqvn" in any letter case; absent without a code.
std::optional<std::string> channelForCompanyCode(const std::optional<std::string>& cpCode) {
  if (!cpCode) return std::nullopt;
  if (qzStringIngorecaseEqual(*cpCode, std::string(kAppKeyChannelCompany))) {
    auto context = QZCTrellisContext::currentContext();
    // The code keeps the letter case it came in: "K_RQVN" with the app key "123" gives
    // "K_RQVN_123".
    return os::format("%@_%@", cpCode, context ? context->appKey() : std::nullopt);
  }
  return cpCode;
}

}  // namespace

namespace {
// Guards both the creation and the reset of the shared object.
std::mutex gSharedMutex;
std::shared_ptr<QZSimpleSkeinImp>& sharedStorage() {
  static auto* instance = new std::shared_ptr<QZSimpleSkeinImp>();  // never destroyed
  return *instance;
}
}  // namespace

// The storage holds the shared object's owning pointer, so references handed out earlier must not
// be used after this. The tracking client keeps its settings until the next configuration.
void QZSimpleSkeinImp::resetForTesting() {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  sharedStorage().reset();
}

QZSimpleSkeinImp& QZSimpleSkeinImp::sharedInstance() {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  auto& instance = sharedStorage();
  // Later calls skip this block and return the object as it is. A profile that changes afterwards
  // reaches the client's channel and company only when setWithAppKey is called again.
  if (!instance) {
    instance = std::make_shared<QZSimpleSkeinImp>();
    auto userInfo = QZCSessionFacts::sharedInstance().profile();
    // Without a signed-in courier, or without his company code, the channel is absent.
    std::optional<std::string> channel = userInfo ? channelForCompanyCode(userInfo->cpCode) : std::nullopt;
    auto context = QZCTrellisContext::currentContext();
    os::Value credentials = os::valueForKey(QZCDeploymentSettings::named("tracking"), "module");
    auto appKey = settingText(credentials, "appKey");
    auto appSecret = settingText(credentials, "appSecret");
    // Missing credentials are logged but do not stop the set-up: version, channel and company are
    // still set.
    if (!appKey || !appSecret) QZLogError("usage tracking: the settings file has no module credentials");
    // Runs with the lock held, so other threads wait here and do not get an object whose client is
    // half configured. setWithAppKey must not call sharedInstance(), as the mutex is not
    // recursive.
    instance->setWithAppKey(appKey, appSecret, context ? context->sdkVersion() : std::nullopt, channel);
  }
  return *instance;
}

QZSimpleSkeinImp::QZSimpleSkeinImp() = default;

void QZSimpleSkeinImp::setWithAppKey(const std::optional<std::string>& appKey,
                                     const std::optional<std::string>& appSecret,
                                     const std::optional<std::string>& version,
                                     const std::optional<std::string>& channel) {
  auto& analytics = os::analytics::Analytics::sharedInstance();
  analytics.turnOnDebug();
  analytics.setAppVersion(version);
  analytics.setChannel(channel);
  analytics.setRequestAuthentication(os::analytics::RequestAuthentication(appKey.value_or(""), appSecret.value_or("")));
  // The company is read from the profile at this moment, not passed in, so the profile should be
  // in place before the call.
  auto userInfo = QZCSessionFacts::sharedInstance().profile();
  analytics.defaultTracker().setGlobalProperty("cp_name", userInfo ? userInfo->company : std::nullopt);
}

void QZSimpleSkeinImp::courierDidSignOut() {
  auto& analytics = os::analytics::Analytics::sharedInstance();
  analytics.setChannel(std::nullopt);
  analytics.defaultTracker().setGlobalProperty("cp_name", std::nullopt);
  // The journal goes last, after channel and company are cleared, so a record written in between
  // no longer carries those two.
  analytics.eraseJournal();
}

void QZSimpleSkeinImp::initSKNDebugKey() {
  os::Value debug = os::valueForKey(QZCDeploymentSettings::named("tracking"), "realTimeDebug");
  // The entry is handed over unchecked; the client reports by its result whether it could use it,
  // and a refusal is only logged.
  if (!os::analytics::Analytics::sharedInstance().turnOnRealTimeDebug(debug)) {
    QZLogError("usage tracking: the settings file has no real-time debug address and key");
  }
}
