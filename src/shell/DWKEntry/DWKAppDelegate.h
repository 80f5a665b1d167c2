#pragma once
// The application delegate of the host shell. At launch it creates the window and, in one fixed
// order, configures and starts the courier module (handing it the shell's mobile binding for a courier
// the module's changed-device check finds without one), installs the shell's gateway signer, styles the
// interface, registers for remote notifications, starts analytics and crash reporting, schedules the
// version check, seeds the current area from one location fix and shows the welcome screen.
// All callbacks on the main thread.
#include <memory>
#include <optional>
#include <string>

#include "os/ui/Application.h"
#include "os/ui/Window.h"

// Gateway app keys given to the courier module by environment (0 online, 1 pre-release, 2 daily);
// a deployment may name its own in the gateway settings ("environments"."N"."appKey").
inline constexpr const char* kDWKOnlineAppKey = "60718295";
inline constexpr const char* kDWKPreReleaseAppKey = "85063027";
inline constexpr const char* kDWKDailyAppKey = "7302";
// Launch constants.
inline constexpr const char* kDWKCrashReporterAppKey = "60718295";
inline constexpr const char* kDWKLocationTopic = "trail_orderdispatch_up";
inline constexpr double kDWKVersionCheckDelay = 10;
inline constexpr unsigned kDWKRemoteNotificationTypes = 7;  // badge, sound, alert

class DWKAppDelegate : public os::ui::ApplicationDelegate, public std::enable_shared_from_this<DWKAppDelegate> {
 public:
  // The gateway app key of an environment (the settings' own, else the built-in one); absent for an
  // index outside 0 to 2.
  static std::optional<std::string> appKeyForEnvironment(long long environment);

  std::shared_ptr<os::ui::Window> window() const override { return window_; }

  bool applicationDidFinishLaunchingWithOptions(os::ui::Application& app, const os::Value& launchOptions) override;
  void applicationWillResignActive(os::ui::Application& app) override;
  void applicationWillTerminate(os::ui::Application& app) override;
  bool applicationOpenURL(os::ui::Application& app, const std::string& url, const std::string& sourceApplication,
                          const os::Value& annotation) override;
  void applicationDidRegisterForRemoteNotificationsWithDeviceToken(os::ui::Application& app,
                                                                   const std::string& deviceToken) override;
  void applicationDidFailToRegisterForRemoteNotificationsWithError(os::ui::Application& app,
                                                                   const os::ErrorRef& error) override;
  void applicationDidReceiveRemoteNotification(os::ui::Application& app, const os::Value& userInfo) override;

  // Each byte as two lower-case hexadecimal digits.
  static std::string hexStringFromData(const std::string& bytes);

  // The launch steps, in order.
  void setupLogger();
  void setupVeverurEDI();
  void setupUIStyle();
  void setupRemoteNotifications(os::ui::Application& app);
  void uploadCrashLog();
  void checkAppVersion();
  void getCurrentLocation();
  void enterWelcomePage();
  void resetApplicationIconBadgeNumber();

 private:
  std::shared_ptr<os::ui::Window> window_;
};
