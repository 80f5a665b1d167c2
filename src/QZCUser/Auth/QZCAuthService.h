#pragma once
// The courier module's session service and its single entry for the host application: start-up,
// login and log-out, the stored profile, and the services started around login.
// Threads: main thread only (checked); every handler runs on the main queue in a later turn.
#include <atomic>
#include <deque>
#include <mutex>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/Manager/QZCUserInfo.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "QZCUser/TRELLIS/QZCTrellisSignatureProtocol.h"
#include "os/foundation/Error.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/Object.h"
#include "os/foundation/Process.h"
#include "sync/KSYInterface.h"

// The most position records held while the push user is not bound yet.
inline constexpr std::size_t kQZCHeldPositionsLimit = 100;

class QZCAuthService;
class QZCTarnNotificationHandler;
class QZCDovovezIVEUpdateService;
class QZCCourierUpdateModel;

class QZCAuthServiceDelegate {
 public:
  virtual ~QZCAuthServiceDelegate() = default;
  virtual void authServiceUserWillLogout(QZCAuthService& service, const std::optional<std::string>& qzUserId) {
    (void)service;
    (void)qzUserId;
  }
};

// The login's own outcome codes. The numbers are what the host and the gateway already use: they
// are the codes of the errors handed to the login's failure handler and read from the gateway's reply.
enum QZCAuthErrorCode : long long {
  // The module was not started with an app key, or the profile has no company code or company user
  // id; the failure handler gets it (on a later turn of the main loop), the gateway is not asked.
  QZCAuthErrorInvalidArgument = -1,
  // The gateway's answer to a login whose mobile must be verified first: the login counts as done,
  // the success handler gets no profile and the mobile verification is due.
  QZCAuthErrorMobileNeedsVerification = 203,
  // The gateway's answer to a login whose access token it no longer takes ("登录已过期，请重新登录"):
  // the courier signed out (on this phone or a copy of it) or the token ran out; only a new sign-in
  // gives one.
  QZCAuthErrorTokenRefused = 2022,
};

// The standard defaults' key that says a sign-out began and has not finished forgetting the courier
// on the phone (the app died in the middle): the next launch finishes it (finishCutOffSignOut).
inline constexpr const char* QZCSignOutUnderWayKey = "QZCSignOutUnderWay";

inline constexpr const char* QZCUserLoginNotification = "QZCUserLoginNotification";
inline constexpr const char* QZCUserLogoutNotification = "QZCUserLogoutNotification";

class QZCAuthService : public os::Object, public KSYLongConnectionProviderProtocol {
 public:
  using LoginSuccess = std::function<void(std::shared_ptr<QZCUserInfo> userInfo)>;
  using Failure = std::function<void(const os::ErrorRef& error)>;
  using DataSyncCallBack = std::function<void(const os::ErrorRef& error, const os::Value& result)>;

  static QZCAuthService& sharedInstance();

  // Starts the module once at launch: endpoints by environment, gateway context, services before login.
  // The gateway context it makes signs with the signer set before (setSignatureManager), so the calls
  // the start sends at once (the configuration centre's query) are signed like every later one.
  void startWithAppKey(const std::optional<std::string>& appKey, const std::optional<std::string>& appSecret);
  // The signer of every gateway call (a host that holds no app secret signs through its own component).
  void setSignatureManager(std::shared_ptr<QZCTrellisSignatureProtocol> signer);
  // The courier's access token, which the host got from his registration or session login: the session
  // login carries it ("token"), since the service opens no session for a courier named by his ids
  // alone. Kept in memory only (the host keeps it in its keychain); a later login of the module itself
  // (after the changed-device check) uses the same; log-out forgets it. Main thread.
  void setAccessToken(std::optional<std::string> token);
  // Logs the courier in with the host's profile (normalised in place).
  void loginWithUserInfo(const std::shared_ptr<QZCUserInfo>& userInfo, LoginSuccess success, Failure failure);
  // Signs the courier out. The phone forgets him first, before the service is told: a durable mark
  // that a sign-out is under way, then the delegate's authServiceUserWillLogout (the host removes his
  // token and account files there, at once), then what the module keeps of him; only then is the
  // service told (his pending sync records, the push unbinding, which ends his token there). A phone
  // that dies in the middle finishes at its next launch (finishCutOffSignOut); one without network
  // forgets him all the same, and the service learns nothing (his token stays valid there until it
  // runs out: the phone no longer holds it).
  void logoutWithCompletion(std::function<void()> completion);
  // At launch, before any login: when a sign-out was cut off (QZCSignOutUnderWayKey), the delegate and
  // the module forget the courier as the sign-out would have. Whether one was. Main thread.
  bool finishCutOffSignOut();

  void updateUserInfoWithSuccess(std::function<void()> success, Failure failure);
  bool checkIfNeedToUpdateWithRemoteUserInfo(const QZCUserInfo& remote) const;
  void resetUserInfoFromRemote(const QZCUserInfo& remote);

  bool isLogin() const { return login_.load(); }  // read atomically: background queues poll it
  // Starts the services held back while a mobile marker was set (push user, data sync, location upload),
  // once no marker is set any more; a login that is not accepted starts nothing.
  void resumeServicesAfterVerification();
  // The server's answer to the last login it refused for a changed device (code 203); nullptr before.
  os::ErrorRef lastDeviceRefusal() const { return lastDeviceRefusal_; }
  void setLogin(bool v) { login_.store(v); }
  const std::optional<std::string>& sessionId() const { return sessionId_; }
  void setSessionId(std::optional<std::string> v) { sessionId_ = std::move(v); }
  // The profile lives in the session facts, where code below this service reads it.
  std::shared_ptr<QZCUserInfo> userInfo() const { return QZCSessionFacts::sharedInstance().profile(); }
  void setUserInfo(const std::shared_ptr<QZCUserInfo>& v) { storeProfile(v ? v->copyUserInfo() : nullptr); }
  std::shared_ptr<QZCTrellisSessionManager> sessionManager() const { return sessionManager_; }
  std::shared_ptr<QZCTrellisSessionManager> securitySessionManager() const { return securitySessionManager_; }
  const std::optional<std::string>& phoneNumber() const { return phoneNumber_; }
  void setPhoneNumber(std::optional<std::string> v) { phoneNumber_ = std::move(v); }
  unsigned long backgroundTaskIdentifier() const { return backgroundTaskIdentifier_; }
  std::weak_ptr<QZCAuthServiceDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<QZCAuthServiceDelegate> d) { delegate_ = std::move(d); }
  bool updateInBackground() const { return updateInBackground_; }
  void setUpdateInBackground(bool v) { updateInBackground_ = v; }
  bool updateVersion() const { return updateVersion_; }
  void setUpdateVersion(bool v) { updateVersion_ = v; }
  std::optional<std::string> appKey() const;
  std::optional<std::string> appSecret() const;
  std::shared_ptr<QZCTarnNotificationHandler> tarnHandler() const { return tarnHandler_; }
  std::shared_ptr<QZCDovovezIVEUpdateService> updateService() const { return updateService_; }

  void printCallStackSymbols();
  // The line itself, off the main thread (the frames' names are read there).
  static void printCallStackSymbols(const std::vector<void*>& frames);
  void enterBackground();
  void enterForeground();

  // Services around login.
  void loadServicesBeforeLogin();
  void setupTARN();
  void registerForRemoteNotifications();
  void setupURLRoute();
  void setupLumoAdapter();
  void loadServicesAfterLogin();
  void registerPushNotificationHandlers();
  void bindUser();
  void setupMarlo();
  void startUploadingLocation();
  void unbindUser();
  // The data-sync client's transport: sends over the push channel's "marlo" service.
  void sendDataToRemote(const std::string& data, DataSyncCallBack callBack) override;
  static void uncaughtExceptionHandler(const os::UncaughtException& exception);

  // Update prompts.
  void updateVersionWithCpCode(const std::optional<std::string>& cpCode);
  void showUpdateView(const QZCCourierUpdateModel& model);
  void showForceUpdateView(const QZCCourierUpdateModel& model);

  // Back to a service as first made (between tests).
  void resetForTesting();

  QZCAuthService();
  ~QZCAuthService() override;

  // A position record of the courier's for the sync client's direct upload (any thread): sent at once
  // while the push user is bound, else held (the newest kQZCHeldPositionsLimit) and sent once the
  // bind is made; dropped unless `courier` is the one whose positions are reported now (signed in).
  void uploadPosition(const os::Value& data, const std::string& topic, const std::string& courier);

 private:
  void setPushUserBound(bool bound);
  std::mutex heldPositionsMutex_;
  bool pushUserBound_ = false;
  std::deque<std::pair<os::Value, std::string>> heldPositions_;
  std::string positionsCourier_;  // whose positions are reported (empty: nobody's)
  std::shared_ptr<QZCTrellisSignatureProtocol> signatureManager_;
  os::ErrorRef lastDeviceRefusal_;
  void registerNotifications();
  void loginSucceeded(unsigned long long stamp, const os::Value& data, LoginSuccess success, Failure failure);
  bool isCurrentLogin(unsigned long long stamp) const;
  void reportNotSent(unsigned long long stamp, Failure failure);
  void loginFailed(const os::ErrorRef& error, LoginSuccess success, Failure failure);
  void commonEnding(const std::shared_ptr<QZCUserInfo>& remote, LoginSuccess success);
  void setupHUDSuccessIcon();
  static void storeProfile(std::shared_ptr<QZCUserInfo> profile) {
    QZCSessionFacts::sharedInstance().setProfile(std::move(profile));
  }
  void loginTimeSetUps(const std::shared_ptr<QZCUserInfo>& remote);
  // What the module keeps of a signed-out courier on the phone goes (his pending markers under
  // `loginId`; every pending marker when it is not known).
  void forgetSignedOutCourier(const std::optional<std::string>& loginId);

  std::atomic<bool> login_{false};
  unsigned long long loginStamp_ = 0;  // bumped by every login and every log-out
  std::optional<std::string> sessionId_;
  std::optional<std::string> accessToken_;
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
  std::shared_ptr<QZCTrellisSessionManager> securitySessionManager_;
  std::optional<std::string> phoneNumber_;
  unsigned long backgroundTaskIdentifier_ = 0;
  std::weak_ptr<QZCAuthServiceDelegate> delegate_;
  bool updateInBackground_ = true;
  bool updateVersion_ = true;
  std::shared_ptr<QZCTarnNotificationHandler> tarnHandler_;
  std::shared_ptr<QZCDovovezIVEUpdateService> updateService_;
  std::vector<std::shared_ptr<os::ObserverToken>> observations_;
};
