/*
 * Runs the shell's launch as a sequence of short steps, then hands later system events to the
 * services that deal with them. Some steps only start work that ends after launch has returned,
 * such as the version check and the location lookup. Opened URLs go to the jump service, device
 * tokens and badge resets to the push service, and a received notification is only logged. The
 * window comes first, because the last step gives it its root controller.
 */
#include "shell/DWKEntry/DWKAppDelegate.h"

#include "QZCProfile/RealName/QZRealNameVerifiedService.h"
#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Manager/QZCConfigManager.h"
#include "os/foundation/Text.h"
#include "QZCUser/Manager/QZCCourierManager.h"
#include "QZCUser/Manager/QZCDeploymentSettings.h"
#include "QZCUser/Manager/QZCUIEntryService.h"
#include "QZCUser/Push/QZLocalNotification.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "base/QZXLog.h"
#include "location/LyrinUp.h"
#include "os/analytics/CrashReporter.h"
#include "os/foundation/RunLoop.h"
#include "os/location/Location.h"
#include "os/ui/Screen.h"
#include "shell/Business/Auth/Manager/DWKAPNService.h"
#include "shell/Business/Auth/Manager/DWKAuthOperateService.h"
#include "shell/Business/Auth/Manager/DWKCheckVersionService.h"
#include "shell/Business/Auth/Manager/DWKFileCache.h"
#include "shell/Business/Auth/Manager/DWKJumpService.h"
#include "shell/Business/Auth/DWKBindMobileViewController.h"
#include "shell/Business/Auth/DWKUploadImageViewController.h"
#include "shell/Business/Auth/NetPointSelect/DWKAddressPickerModel.h"
#include "shell/DWKEntry/DWKUIEntry.h"
#include "shell/UI/Base/DWKNavigationController.h"
#include "shell/Utils/Config/DWKEnvironmentConfig.h"
#include "shell/Utils/Config/DWKInfoPlist.h"
#include "shell/Utils/Config/DWKMultiChannelManager.h"
#include "shell/Utils/Security/DWKWardelTrellisSignature.h"

// The range check comes first, so an index such as 3 gives no key even if the settings have an
// entry for it. Within the range the index is looked up as text: 1 reads the entry "1" under
// "environments". A missing or empty key there falls through to the built-in one.
std::optional<std::string> DWKAppDelegate::appKeyForEnvironment(long long environment) {
  if (environment < 0 || environment > 2) return std::nullopt;
  os::Value entry = os::valueForKey(os::valueForKey(QZCDeploymentSettings::named("gateway"), "environments"),
                                           std::to_string(environment));
  if (auto key = os::optionalString(entry, "appKey"); key && !key->empty()) return key;
  switch (environment) {
    case 0: return std::string(kDWKOnlineAppKey);
    case 1: return std::string(kDWKPreReleaseAppKey);
    case 2: return std::string(kDWKDailyAppKey);
    default: return std::nullopt;
  }
}

bool DWKAppDelegate::applicationDidFinishLaunchingWithOptions(os::ui::Application& app,
                                                              const os::Value& launchOptions) {
  window_ = std::make_shared<os::ui::Window>(os::ui::Screen::main().bounds);
  window_->makeKeyAndVisible();
  // The console colour switch of the logging framework has no console here to colour.
  setupLogger();
  setupVeverurEDI();
  setupUIStyle();
  DWKJumpService::sharedService().applicationDidFinishLaunchingWithOptions(app, launchOptions);
  setupRemoteNotifications(app);
  DWKAuthOperateService::sharedInstance();
  DWKAuthOperateService::becomeSessionDelegate();
  // A sign-out the app died in the middle of is finished before anything reads what it left.
  QZCAuthService::sharedInstance().finishCutOffSignOut();
  // A verification screenshot still on disk belongs to a form that ended without submitting (the app
  // quit or was killed in the middle): it shows personal data, and no form is open yet to need it.
  DWKUploadImageViewController::removeStaleScreenshots();
  DWKMultiChannelManager::setSKNChannel(kDWKLaunchChannel);
  uploadCrashLog();
  checkAppVersion();
  getCurrentLocation();
  // Runs once the steps above have been called, including the clean-up of a cut-off sign-out and
  // of stale screenshots, so the first page opens on settled state.
  enterWelcomePage();
  return true;
}

void DWKAppDelegate::setupLogger() { QZCCourierManager::sharedInstance().setDebugEnabled(true); }

// The switches, the handler and the signer are set before the start at the end, which may send
// requests at once. When no key is found for the environment, the module is configured but not
// started.
void DWKAppDelegate::setupVeverurEDI() {
  QZLocalNotification::sharedInstance().setEnabled(false);
  QZCUIEntryService::sharedInstance().setLogoutButtonHidden(false);
  // The module's changed-device check refused for want of a bound mobile (the courier's number went to
  // another account): the shell's binding page binds one with the sign-in proof the shell holds.
  QZCUIEntryService::sharedInstance().setNoMobileBoundHandler(
      [](const std::shared_ptr<os::ui::ViewController>& page, const os::ErrorRef& error, std::function<void()> resume) {
        // The profile is read when the handler runs, not at launch, so the name is that of whoever
        // is signed in then; without a profile no name is passed.
        auto profile = QZCAuthService::sharedInstance().userInfo();
        return DWKBindMobileViewController::openForNoMobileBound(page, error, profile ? profile->name : std::nullopt,
                                                                std::move(resume));
      });
  auto& auth = QZCAuthService::sharedInstance();
  auth.setUpdateVersion(false);
  auth.setUpdateInBackground(false);

  long long environment = DWKEnvironmentConfig::currentEnvironment();
  // No secret: the shell's signer signs every request, those the start sends at once included, so it is
  // in place before the start.
  auth.setSignatureManager(std::make_shared<DWKWardelTrellisSignature>());
  if (auto appKey = appKeyForEnvironment(environment)) {
    // Only 1 and 2 are passed on. For 0 the configuration manager is left with the environment it
    // already has. The call stands before the start so that the start finds the environment set.
    if (environment == 1 || environment == 2) QZCConfigManager::sharedInstance().setEnvironment(environment);
    auth.startWithAppKey(appKey, std::nullopt);
  }
}

void DWKAppDelegate::setupUIStyle() {
  os::ui::Application::sharedApplication().setStatusBarStyle(os::ui::StatusBarStyle::defaultStyle);
  DWKNavigationController::dwk_changeGlobalNavigationBarStyle();
}

// The outcome arrives later, in one of the two registration callbacks below: one with the device
// token, the other with an error.
void DWKAppDelegate::setupRemoteNotifications(os::ui::Application& app) {
  app.registerUserNotificationSettings(kDWKRemoteNotificationTypes);
  app.registerForRemoteNotifications();
}

// An app version that cannot be read is reported as an empty string, so crash reporting starts in
// either case.
void DWKAppDelegate::uploadCrashLog() {
  os::analytics::CrashReporter::sharedInstance().start(kDWKCrashReporterAppKey,
                                                       DWKInfoPlist::getAppVersion().value_or(""), kDWKLaunchChannel);
}

// Only schedules the check on the main run loop and returns, so launch goes on to the welcome page
// without waiting for the delay.
void DWKAppDelegate::checkAppVersion() {
  os::RunLoop::main().after(kDWKVersionCheckDelay,
                            [] { DWKCheckVersionService::sharedInstance().checkVersionWithAutoCheck(true, nullptr); });
}

// The fix is turned into place names and these are cached as an area. A missing location or an
// empty list of placemarks ends the work early and leaves the cached area as it was.
void DWKAppDelegate::getCurrentLocation() {
  LyrinUp::setTopic(kDWKLocationTopic);
  LyrinUp::immediateGetLocation([](const LyrinLocationItem& item) {
    if (!item.location) return;
    os::location::Location location;
    location.coordinate = {item.location->latitude, item.location->longitude};
    // The callback below captures the geocoder to keep it alive until the answer comes. Otherwise
    // the last reference held here would go when this function returns, with the lookup still
    // under way.
    auto geocoder = std::make_shared<os::location::Geocoder>();
    geocoder->reverseGeocodeLocation(
        location, [geocoder](const std::vector<os::location::Placemark>& placemarks, const os::ErrorRef&) {
          if (placemarks.empty()) return;
          const auto& first = placemarks.front();
          // Only the names are known from a placemark, so the arguments between them are empty
          // strings. The first placemark is used and any others are ignored.
          auto area = std::make_shared<DWKAddressPickerModel>(std::string(), first.administrativeArea, std::string(),
                                                              first.locality, std::string(), first.subLocality);
          // The cache call takes a list, so the single area is stored as a list of one.
          DWKFileCache::shareInstance().setCacheWithArray({area}, kDWKLocationAreaKey);
        });
  });
}

// Needs the window made at the start of launch; calling this earlier would dereference a null
// pointer.
void DWKAppDelegate::enterWelcomePage() { window_->setRootViewController(DWKUIEntry::welcomeNavigationController()); }

void DWKAppDelegate::resetApplicationIconBadgeNumber() { DWKAPNService::syncBadge(0, nullptr, nullptr); }

// Leaving the foreground and terminating both set the badge to 0. Resigning active also happens on
// brief interruptions, so this can run many times in one session.
void DWKAppDelegate::applicationWillResignActive(os::ui::Application&) { resetApplicationIconBadgeNumber(); }
void DWKAppDelegate::applicationWillTerminate(os::ui::Application&) { resetApplicationIconBadgeNumber(); }

bool DWKAppDelegate::applicationOpenURL(os::ui::Application& app, const std::string& url,
                                        const std::string& sourceApplication, const os::Value& annotation) {
  std::string scheme = url.substr(0, url.find(':'));
  // The account centre's payment-account binding comes back under a scheme of its own.
  auto binding = QZRealNameVerifiedServiceFactory::defaultServiceIMP()->generateHostURLScheme();
  // The shell's own scheme must match exactly, while the binding scheme is compared without regard
  // to case and only when there is one.
  if (scheme == kDWKURLScheme || (binding && os::text::caseInsensitiveCompare(scheme, *binding) == 0)) {
    return DWKJumpService::sharedService().applicationOpenURL(app, url, sourceApplication, annotation);
  }
  // A URL with any other scheme is reported as handled, though nothing is done with it.
  return true;
}

void DWKAppDelegate::applicationDidRegisterForRemoteNotificationsWithDeviceToken(os::ui::Application&,
                                                                                 const std::string& deviceToken) {
  // An empty token is dropped, so the push service is not asked to register one.
  if (!deviceToken.empty()) DWKAPNService::registerDeviceToken(deviceToken, nullptr, nullptr);
}

void DWKAppDelegate::applicationDidFailToRegisterForRemoteNotificationsWithError(os::ui::Application&,
                                                                                 const os::ErrorRef& error) {
  QZLogError("Failed register APNs deviceToken,error is %@,", error ? error->description() : std::string("(null)"));
}

void DWKAppDelegate::applicationDidReceiveRemoteNotification(os::ui::Application&, const os::Value& userInfo) {
  QZLogInfo("didReceiveRemoteNotification, userInfo: %@, alert = %@", userInfo,
            os::valueForKey(os::valueForKey(userInfo, "aps"), "alert"));
}

// The high four bits of each byte pick the first digit and the low four the second: 0xAF gives 10
// and 15, so "af". The output is twice as long as the input, and empty input gives an empty
// string.
std::string DWKAppDelegate::hexStringFromData(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Reading each byte as unsigned matters: where char is signed, a byte from 0x80 up would shift
  // to a negative index into the digits.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0xF]);
  }
  return out;
}
