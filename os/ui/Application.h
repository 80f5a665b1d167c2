#pragma once
// Application: the process's application object — its state (active, inactive, background) with
// the platform's notifications, the windows and the key window, URLs opened, background tasks, the
// icon badge, the idle timer and the status bar, and the delegate that hears all of it.
//
// State changes are posted on the default notification centre right after the delegate heard them:
//   kApplicationWillResignActiveNotification    active -> inactive
//   kApplicationDidEnterBackgroundNotification  inactive -> background
//   kApplicationWillEnterForegroundNotification background -> inactive
//   kApplicationDidBecomeActiveNotification     inactive -> active
// The system side (launch, state changes, incoming URLs, push registration results, memory
// warnings, background time running out) is driven through the operations under "System", which
// the desktop shell and the tests call. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Error.h"
#include "os/foundation/Value.h"
#include "os/ui/ViewController.h"
#include "os/ui/Window.h"

namespace os::ui {

class Application;

inline constexpr const char* kApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
// Posted before the interface turns with the device (the simulator posts it when rotating).
inline constexpr const char* kApplicationWillChangeStatusBarOrientationNotification =
    "UIApplicationWillChangeStatusBarOrientationNotification";
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";

enum class ApplicationState { active = 0, inactive = 1, background = 2 };

using BackgroundTaskIdentifier = unsigned long;
inline constexpr BackgroundTaskIdentifier kBackgroundTaskInvalid = 0;

// All optional.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  // The app's main window, which the delegate keeps (nullptr when it has none).
  virtual std::shared_ptr<Window> window() const { return nullptr; }
  virtual bool applicationDidFinishLaunchingWithOptions(Application& app, const Value& launchOptions) {
    (void)app;
    (void)launchOptions;
    return true;
  }
  virtual void applicationWillResignActive(Application& app) { (void)app; }
  virtual void applicationDidEnterBackground(Application& app) { (void)app; }
  virtual void applicationWillEnterForeground(Application& app) { (void)app; }
  virtual void applicationDidBecomeActive(Application& app) { (void)app; }
  virtual void applicationWillTerminate(Application& app) { (void)app; }
  virtual void applicationDidReceiveMemoryWarning(Application& app) { (void)app; }
  // A URL of the app's scheme was opened by another app; the answer says whether it was handled.
  virtual bool applicationOpenURL(Application& app, const std::string& url, const std::string& sourceApplication,
                                  const Value& annotation) {
    (void)app;
    (void)url;
    (void)sourceApplication;
    (void)annotation;
    return false;
  }
  virtual void applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application& app,
                                                                           const std::string& deviceToken) {
    (void)app;
    (void)deviceToken;
  }
  virtual void applicationDidFailToRegisterForRemoteNotificationsWithError(Application& app, const ErrorRef& error) {
    (void)app;
    (void)error;
  }
  virtual void applicationDidReceiveRemoteNotification(Application& app, const Value& userInfo) {
    (void)app;
    (void)userInfo;
  }
};

class Application {
 public:
  static Application& sharedApplication();

  std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
  // The application holds its delegate.
  void setDelegate(std::shared_ptr<ApplicationDelegate> d) { delegate_ = std::move(d); }
  ApplicationState applicationState() const { return state_; }

  // ---- Windows ----
  std::shared_ptr<Window> keyWindow() const { return key_.lock(); }
  // The shown windows, back to front: by level, then in the order they were shown. While the keyboard
  // is up, the system's keyboard window (class name "UIRemoteKeyboardWindow", screen-sized, level
  // WindowLevel::keyboard) is among them.
  std::vector<std::shared_ptr<Window>> windows() const;

  // ---- URLs ----
  // Opening a URL of another app (a "tel://" call, a web page): recorded, answered with the result
  // the system gives (setOpenURLResult; true by default).
  bool openURL(const std::string& url);
  void openURL(const std::string& url, const Value& options, std::function<void(bool success)> completion);
  bool canOpenURL(const std::string& url) const;
  const std::vector<std::string>& openedURLs() const { return opened_; }
  // What the system does with an opened URL beyond recording it (the simulator shows a call sheet for
  // "tel:" addresses); runs on the main queue in a later turn than openURL, once per URL.
  using OpenURLHandler = std::function<void(const std::string& url)>;
  void setOpenURLHandler(OpenURLHandler handler) { openHandler_ = std::move(handler); }

  // ---- Background tasks ----
  // Extra time to finish work in the background; the handler runs when that time runs out (the
  // task must then be ended).
  BackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
  BackgroundTaskIdentifier beginBackgroundTaskWithName(const std::string& name, std::function<void()> handler);
  void endBackgroundTask(BackgroundTaskIdentifier identifier);
  std::vector<BackgroundTaskIdentifier> runningBackgroundTasks() const;

  // ---- Badge, idle timer, status bar, remote notifications ----
  long applicationIconBadgeNumber() const { return badge_; }
  void setApplicationIconBadgeNumber(long n) { badge_ = n; }
  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool d) { idleTimerDisabled_ = d; }
  bool isNetworkActivityIndicatorVisible() const { return networkIndicator_; }
  void setNetworkActivityIndicatorVisible(bool v) { networkIndicator_ = v; }
  StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
  void setStatusBarStyle(StatusBarStyle s, bool animated = false) {
    (void)animated;
    statusBarStyle_ = s;
  }
  bool isStatusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool h, StatusBarAnimation animation = StatusBarAnimation::none) {
    (void)animation;
    statusBarHidden_ = h;
  }
  // Asks the system for a device token; the answer comes back through the delegate.
  void registerForRemoteNotifications() { ++remoteRegistrations_; }
  int remoteNotificationRegistrationCount() const { return remoteRegistrations_; }
  // Notification types asked for (badge 1, sound 2, alert 4).
  void registerUserNotificationSettings(unsigned types) { notificationTypes_ = types; }
  unsigned registeredNotificationTypes() const { return notificationTypes_; }

  // ---- System (the desktop shell and tests drive these) ----
  // Launch: the delegate's didFinishLaunching, the launch notification, then the app becomes active.
  bool launch(std::shared_ptr<ApplicationDelegate> delegate, const Value& launchOptions = nullptr);
  // Moves to `state` through the states between (active <-> inactive <-> background).
  void setState(ApplicationState state);
  void terminate();
  // The answer of the system for URLs this app opens.
  void setOpenURLResult(bool result) { openResult_ = result; }
  // Another app opens a URL of this app.
  bool deliverOpenURL(const std::string& url, const std::string& sourceApplication = "",
                      const Value& annotation = nullptr);
  void deliverDeviceToken(const std::string& token);
  void deliverRegistrationError(const ErrorRef& error);
  void deliverRemoteNotification(const Value& userInfo);
  // The delegate, the notification and every controller that has loaded its view.
  void deliverMemoryWarning();
  // Background time ran out: the expiration handlers of the running tasks run.
  void expireBackgroundTasks();

  // Called by windows.
  void windowDidShow(const std::shared_ptr<Window>& window);
  void windowDidHide(const Window& window);
  void windowDidBecomeKey(const std::shared_ptr<Window>& window);
  void windowLevelDidChange();

  // Back to a fresh application (between tests).
  void reset();

 private:
  Application() = default;
  struct ShownWindow {
    std::weak_ptr<Window> window;
    unsigned long order;
  };
  struct Task {
    BackgroundTaskIdentifier id;
    std::string name;
    std::function<void()> expiration;
  };
  std::shared_ptr<ApplicationDelegate> delegate_;
  ApplicationState state_ = ApplicationState::inactive;
  std::vector<ShownWindow> windows_;
  unsigned long windowOrder_ = 0;
  std::weak_ptr<Window> key_;
  std::vector<std::string> opened_;
  bool openResult_ = true;
  OpenURLHandler openHandler_;
  std::vector<Task> tasks_;
  BackgroundTaskIdentifier nextTask_ = 1;
  long badge_ = 0;
  bool idleTimerDisabled_ = false;
  bool networkIndicator_ = false;
  StatusBarStyle statusBarStyle_ = StatusBarStyle::defaultStyle;
  bool statusBarHidden_ = false;
  int remoteRegistrations_ = 0;
  unsigned notificationTypes_ = 0;
  void step(ApplicationState to);
};

}  // namespace os::ui
