#include "QZCUser/Auth/QZCAuthService.h"

#include "QZCUser/Auth/QZCAuthResultTRELLISModel.h"
#include "QZCUser/Auth/QZCSecurityService.h"
#include "QZCUser/ConfigCenter/QZXConfigCenterAdapter.h"
#include "QZCUser/Hotpatch/QZXHotpatchService.h"
#include "QZCUser/Manager/QZCCache.h"
#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Manager/QZCDeploymentSettings.h"
#include "QZCUser/Manager/QZCDovovezIVEUpdateService.h"
#include "QZCUser/Push/QZCPushService.h"
#include "QZCUser/Push/QZCTarnNotificationHandler.h"
#include "QZCUser/Skein/QZSimpleSkeinImp.h"
#include "QZCUser/Skein/QZSkein.h"
#include "QZCUser/TARN/QZCTarnManager.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "QZCUser/Utils/File/QZCFileManager.h"
#include "os/ui/Application.h"
#include "os/ui/Window.h"
#include "ui/QZWarningAlertView.h"
#include "base/QZXDictionaryCategory.h"
#include "base/QZXError.h"
#include "base/QZXLog.h"
#include "base/QZXLogManager.h"
#include "base/QZXStringCategory.h"
#include "location/LYRSyncChannel.h"
#include "location/LyrinUp.h"
#include "os/foundation/Device.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/ThreadChecker.h"
#include "os/foundation/Text.h"
#include "os/foundation/UserDefaults.h"
#include "os/notify/Notifications.h"
#include "os/web/WebContainer.h"
#include "sync/KSYInterface.h"
#include "os/ui/Image.h"
#include "ui/QZCHUD.h"
#include "ui/QZCHttpUAManager.h"
#include "ui/QZCLumoManager.h"
#include "ui/QZCURLRoute.h"

namespace {

constexpr const char* kLoginAPI = "vendrel.member.wireless.courier.registerlogin";
constexpr const char* kUpdateUserInfoAPI = "vendrel.member.wireless.courier.updateuserinfo";
constexpr const char* kDataSyncServiceId = "marlo";
constexpr const char* kLocationTopic = "trail_orderdispatch_up";
constexpr const char* kRequestNotSentMessage = "请求未发出: 未配置网关地址";

// The handler that was installed before the module's own, taken once per process (at the first login,
// even when there was none). Read by whichever thread raises.
std::atomic<os::UncaughtExceptionHandler> gPreviousExceptionHandler{nullptr};
std::atomic<bool> gPreviousExceptionHandlerTaken{false};

// Gateway endpoint of an environment: its hosts are deployment values, the paths are fixed.
struct Endpoints {
  std::string name;
  std::string baseURL;
  std::string baseURLForHTTPS;
};

std::optional<Endpoints> endpointsFor(long long environment) {
  static const char* names[] = {"线上环境", "预发环境", "日常环境"};
  static const char* paths[] = {"/router/rest", "/trellis/router/rest", "/router/rest"};
  if (environment < 0 || environment > 2) return std::nullopt;
  os::Value env = os::valueForKey(os::valueForKey(QZCDeploymentSettings::named("gateway"), "environments"),
                                  std::to_string(environment));
  auto host = os::optionalString(env, "host");
  auto httpsHost = os::optionalString(env, "httpsHost");
  Endpoints e;
  e.name = names[environment];
  // Both endpoints are reached over https: the plain-HTTP endpoint of the original deployment would
  // send the session in the clear.
  e.baseURL = host ? "https://" + *host + paths[environment] : "";
  e.baseURLForHTTPS = httpsHost ? "https://" + *httpsHost + paths[environment] : "";
  return e;
}

bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a && b && *a == *b;
}

}  // namespace

QZCAuthService& QZCAuthService::sharedInstance() {
  static std::shared_ptr<QZCAuthService> instance = [] {
    auto s = std::make_shared<QZCAuthService>();
    s->registerNotifications();
    return s;
  }();
  return *instance;
}

QZCAuthService::QZCAuthService()
    : sessionManager_(QZCTrellisSessionManager::manager()),
      securitySessionManager_(QZCTrellisSessionManager::manager()),
      tarnHandler_(std::make_shared<QZCTarnNotificationHandler>()),
      updateService_(std::make_shared<QZCDovovezIVEUpdateService>()) {
  securitySessionManager_->setUsingHTTPS(true);
}

QZCAuthService::~QZCAuthService() = default;

std::optional<std::string> QZCAuthService::appKey() const { return QZCConfigManager::sharedInstance().appKey(); }
std::optional<std::string> QZCAuthService::appSecret() const {
  return QZCConfigManager::sharedInstance().appSecret();
}

void QZCAuthService::printCallStackSymbols() {
  // The frames are taken here; naming them reads the binary's symbol table (tens of ms at the first
  // start and login of a launch, before the first request could leave), so they are named and logged
  // off the main thread.
  auto frames = os::callStackAddresses(1);
  os::Queue::global().async([frames = std::move(frames)] { printCallStackSymbols(frames); });
}

void QZCAuthService::printCallStackSymbols(const std::vector<void*>& frames) {
  QZLogInfo("========调用栈信息========\n%@", os::callStackText(frames));
}

// ------------------------------------------------------------------------------------------- start

void QZCAuthService::startWithAppKey(const std::optional<std::string>& appKey,
                                     const std::optional<std::string>& appSecret) {
  OS_DCHECK_MAIN_THREAD();
  QZLogInfo("DovovezIVE initializing...");
  QZLogInfo("appKey = %@, deviceId = %@", appKey, os::identifierForVendor());
  printCallStackSymbols();
  if (qzx_isEmptyText(appKey)) {
    QZLogError("Don't forget: App key cann't be empty.");
    return;
  }
  auto& config = QZCConfigManager::sharedInstance();
  config.setAppKey(appKey);
  config.setAppSecret(appSecret);

  auto context = std::make_shared<QZCTrellisContext>();
  context->setAppKey(appKey);
  context->setAppSecret(appSecret);
  context->setSdkVersion(std::string(kQZCModuleVersion));
  if (signatureManager_) context->setSignatureManager(signatureManager_);
  QZCTrellisContext::setContext(context);

  if (auto endpoints = endpointsFor(config.environment())) {
    QZLogDebug("%@", endpoints->name);
    context->setBaseURL(endpoints->baseURL);
    context->setBaseURLForHTTPS(endpoints->baseURLForHTTPS);
    // Asked for, and reported as set; the transport verifies certificates all the same.
    securitySessionManager_->setAllowInvalidCertificates(true);
  }
  loadServicesBeforeLogin();
  QZLogInfo("DovovezIVE initialization completed.");
}

void QZCAuthService::setSignatureManager(std::shared_ptr<QZCTrellisSignatureProtocol> signer) {
  OS_DCHECK_MAIN_THREAD();
  signatureManager_ = std::move(signer);
  if (auto context = QZCTrellisContext::currentContext()) context->setSignatureManager(signatureManager_);
}

void QZCAuthService::loadServicesBeforeLogin() {
  setupTARN();
  registerForRemoteNotifications();
  setupURLRoute();
  setupLumoAdapter();
  os::web::WebContainer::shared().setApplicationName("ferrowSDK");
  QZXConfigCenterAdapter::shareInstance().initialize();
  QZXHotpatchService::shareInstance().initialize();
}

void QZCAuthService::setupTARN() { QZCTarnManager::sharedInstance()->startWithAppKey(appKey(), appSecret()); }

void QZCAuthService::registerForRemoteNotifications() {
  auto& center = os::notify::NotificationManager::shared();
  const unsigned types =
      os::notify::NotificationTypeBadge | os::notify::NotificationTypeSound | os::notify::NotificationTypeAlert;
  // Systems before 8 know only the remote-notification types, not settings.
  if (os::doubleValue(os::deviceDescription().systemVersion) >= 8) {
    os::notify::UserNotificationSettings settings;
    settings.types = types;
    center.registerUserNotificationSettings(settings);
    center.registerForRemoteNotifications();
  } else {
    center.registerForRemoteNotificationTypes(types);
  }
}

void QZCAuthService::setupURLRoute() {
  QZCURLRoute::createInstanceWithManagerBlock([](QZCURLRouteManager& manager) {
    manager.setRouterFileName("QZCURLRouteMapList.plist");
    manager.setWebControllerClass("QZWebViewController");
  });
}

void QZCAuthService::setupLumoAdapter() {
  auto& lumo = QZCLumoManager::shareInstance();
  lumo.setSDKGroup("vendrel", "vIV-Udirize", "0.0.1");
  lumo.initLumoSDK();
}

// ------------------------------------------------------------------------------------------- login

void QZCAuthService::loginWithUserInfo(const std::shared_ptr<QZCUserInfo>& userInfo, LoginSuccess success,
                                       Failure failure) {
  OS_DCHECK_MAIN_THREAD();
  QZLogInfo("DovovezIVE login. cpCode = %@, cpUserId = %@", userInfo ? userInfo->cpCode : std::nullopt,
            userInfo ? userInfo->cpUserId : std::nullopt);
  printCallStackSymbols();

  os::ErrorRef error;
  if (qzx_isEmptyText(appKey())) {
    error = qzx_errorWithCode(QZCAuthErrorInvalidArgument, std::string("初始化SDK失败: appkey不能为空"));
  }
  if (!userInfo || qzx_isEmptyText(userInfo->cpCode)) {
    error = qzx_errorWithCode(QZCAuthErrorInvalidArgument, std::string("初始化SDK失败: cpCode不能为空"));
  }
  if (!userInfo || qzx_isEmptyText(userInfo->cpUserId)) {
    error = qzx_errorWithCode(QZCAuthErrorInvalidArgument, std::string("初始化SDK失败: cpUserId不能为空"));
  }
  if (error) {
    os::RunLoop::main().async([failure, error] {
      if (failure) failure(error);
    });
    return;
  }

  setLogin(false);
  for (auto* field : {&userInfo->name, &userInfo->mobile, &userInfo->avatarUrl, &userInfo->company,
                      &userInfo->employeeNo, &userInfo->duty, &userInfo->workStation, &userInfo->city,
                      &userInfo->mirelleAccount}) {
    if (!*field) *field = std::string();
  }
  userInfo->companyType = userInfo->companyType.value_or(0);
  auto context = QZCTrellisContext::currentContext();
  userInfo->userAgent = context ? std::optional<std::string>(context->userAgent()) : std::nullopt;

  auto profile = userInfo->copyUserInfo();
  profile->deviceId = os::identifierForVendor();
  profile->loginId = os::format("%@|%@", userInfo->cpCode, userInfo->cpUserId);
  storeProfile(profile);
  // The lines of his login and of his session are his from here on.
  if (!qzx_isEmptyText(profile->qzUserId)) QZXLogManager::sharedInstance().courierDidSignIn(*profile->qzUserId);

  // Every login gets its own stamp: a reply that arrives after a newer login or after log-out
  // belongs to a login that no longer exists and changes nothing.
  const unsigned long long stamp = ++loginStamp_;
  os::Value params = os::Value::object();
  params["session_code"] = "";
  if (auto text = profile->toUserInfoTrellisModel()->toJSONString()) params["user_info"] = *text;
  if (accessToken_ && !accessToken_->empty()) params["token"] = *accessToken_;
  std::weak_ptr<QZCAuthService> weak = weak_from_this_as<QZCAuthService>();
  auto task = securitySessionManager_->POSTWithAPI(
      kLoginAPI, params,
      [weak, stamp, success, failure](const os::Value& data) {
        auto self = weak.lock();
        if (self && self->isCurrentLogin(stamp)) self->loginSucceeded(stamp, data, success, failure);
      },
      [weak, stamp, success, failure](const os::ErrorRef& e) {
        auto self = weak.lock();
        if (self && self->isCurrentLogin(stamp)) self->loginFailed(e, success, failure);
      });
  if (!task) reportNotSent(stamp, failure);
}

void QZCAuthService::reportNotSent(unsigned long long stamp, Failure failure) {
  // The gateway client drops a request it cannot address (no context, no endpoint for the
  // environment) without a word; the caller of a login still needs an answer, so it gets one.
  QZLogError("DovovezIVE request not sent: the gateway has no endpoint.");
  QZXLogManager::sharedInstance().courierDidSignOut(false);  // nobody is signed in
  std::weak_ptr<QZCAuthService> weak = weak_from_this_as<QZCAuthService>();
  os::RunLoop::main().async([weak, stamp, failure] {
    auto self = weak.lock();
    if (!self || !self->isCurrentLogin(stamp)) return;
    if (failure) failure(qzx_errorWithCode(-1, std::string(kRequestNotSentMessage)));
  });
}

bool QZCAuthService::isCurrentLogin(unsigned long long stamp) const { return stamp == loginStamp_; }

void QZCAuthService::loginSucceeded(unsigned long long stamp, const os::Value& data, LoginSuccess success,
                                    Failure failure) {
  // The stored profile is made by the login itself and only log-out (which ends the login) clears it.
  if (!userInfo()) return;
  QZLogInfo("DovovezIVE login succeeded.");
  auto reply = QZXJSONModel::modelWithJSON<QZCAuthResultTRELLISModel>(data);
  if (!reply) reply = std::make_shared<QZCAuthResultTRELLISModel>();
  auto remote = reply->userInfo ? reply->userInfo->toUserInfo() : std::make_shared<QZCUserInfo>();
  std::optional<std::string> session = reply->session ? reply->session->sessionId : std::nullopt;

  if (auto context = QZCTrellisContext::currentContext()) {
    context->setUserId(reply->userInfo ? reply->userInfo->qzUserId : std::nullopt);
    context->setSessionId(session);
  }
  sessionId_ = session;
  if (reply->userInfo && !qzx_isEmptyText(reply->userInfo->qzUserId)) {
    QZXLogManager::sharedInstance().courierDidSignIn(*reply->userInfo->qzUserId);
  }
  // The push channel connects with the device's own broker login from now on.
  if (reply->pushLogin && !qzx_isEmptyText(reply->pushLogin->username) && reply->pushLogin->password) {
    QZCTarnManager::sharedInstance()->setBrokerLogin(
        os::push::BrokerLogin{*reply->pushLogin->username, *reply->pushLogin->password});
  }

  if (checkIfNeedToUpdateWithRemoteUserInfo(*remote)) {
    std::weak_ptr<QZCAuthService> weak = weak_from_this_as<QZCAuthService>();
    updateUserInfoWithSuccess(
        [weak, stamp, remote, success] {
          auto self = weak.lock();
          if (!self || !self->isCurrentLogin(stamp)) return;
          QZLogInfo("updateUserInfo succeeded.");
          self->setupHUDSuccessIcon();
          if (auto profile = self->userInfo()) {
            profile->qzUserId = remote->qzUserId;
            profile->mobile = remote->mobile;
            profile->mirelleAccount = remote->mirelleAccount;
            profile->mirelleId = remote->mirelleId;
            profile->identityCard = remote->identityCard;
          }
          QZCSecurityService::sharedIntance().clearBindOrVerifyMobileIdentifier();
          self->commonEnding(remote, success);
        },
        [weak, stamp, failure](const os::ErrorRef& error) {
          auto self = weak.lock();
          if (!self || !self->isCurrentLogin(stamp)) return;
          QZLogInfo("updateUserInfo failed.");
          self->setLogin(false);
          // No half-logged-in state: the session taken from the login reply goes again.
          if (auto context = QZCTrellisContext::currentContext()) {
            context->setUserId(std::nullopt);
            context->setSessionId(std::nullopt);
          }
          self->sessionId_.reset();
          QZXLogManager::sharedInstance().courierDidSignOut(false);
          if (failure) failure(error);
        });
  } else {
    auto oldLoginId = userInfo()->loginId;
    QZCSecurityService::clearIdentifier(oldLoginId);
    resetUserInfoFromRemote(*remote);
    if (userInfo()->loginId != oldLoginId) QZCSecurityService::clearIdentifier(userInfo()->loginId);
    setupHUDSuccessIcon();
    commonEnding(remote, success);
  }
  loginTimeSetUps(remote);
}

void QZCAuthService::loginTimeSetUps(const std::shared_ptr<QZCUserInfo>& remote) {
  auto& ua = QZCHttpUAManager::sharedInstance();
  if (ua.isUseDefaultUASetting()) ua.setUpVireo();
  if (updateVersion_) updateVersionWithCpCode(remote->cpCode);
}

void QZCAuthService::commonEnding(const std::shared_ptr<QZCUserInfo>& remote, LoginSuccess success) {
  std::shared_ptr<QZCUserInfo> report = userInfo();
  if (qzx_isEmptyText(remote->mobile)) {
    QZCSecurityService::sharedIntance().setBindMobileIdentifier();
    report = nullptr;
  }
  loadServicesAfterLogin();
  setLogin(true);
  if (success) success(report);
  os::NotificationCenter::defaultCenter().postNotificationName(QZCUserLoginNotification);
}

void QZCAuthService::loginFailed(const os::ErrorRef& error, LoginSuccess success, Failure failure) {
  QZLogError("DovovezIVE login failed. error = %@", error);
  if (error && error->code() == QZCAuthErrorMobileNeedsVerification) {
    lastDeviceRefusal_ = error;
    QZCSecurityService::sharedIntance().setVerifyMobileIdentifier();
    loadServicesAfterLogin();
    setLogin(true);
    if (success) success(nullptr);
    return;
  }
  // Nobody is signed in: what follows is nobody's (his lines of the attempt stay his).
  QZXLogManager::sharedInstance().courierDidSignOut(false);
  if (failure) failure(error);
}

void QZCAuthService::updateUserInfoWithSuccess(std::function<void()> success, Failure failure) {
  OS_DCHECK_MAIN_THREAD();
  os::Value params = os::Value::object();
  if (userInfo()) {
    if (auto text = userInfo()->toUserInfoTrellisModel()->toJSONString()) params["user_info"] = *text;
  }
  auto task = securitySessionManager_->POSTWithAPI(
      kUpdateUserInfoAPI, params,
      [success](const os::Value&) {
        if (success) success();
      },
      [failure](const os::ErrorRef& error) {
        if (failure) failure(error);
      });
  if (!task) {
    QZLogError("updateUserInfo not sent: the gateway has no endpoint.");
    os::RunLoop::main().async([failure] {
      if (failure) failure(qzx_errorWithCode(-1, std::string(kRequestNotSentMessage)));
    });
  }
}

bool QZCAuthService::checkIfNeedToUpdateWithRemoteUserInfo(const QZCUserInfo& remote) const {
  if (!userInfo()) return true;
  auto profile = userInfo();
  const QZCUserInfo& local = *profile;
  bool same = sameText(local.name, remote.name) && sameText(local.avatarUrl, remote.avatarUrl) &&
              sameText(local.company, remote.company) && sameText(local.employeeNo, remote.employeeNo) &&
              sameText(local.duty, remote.duty) && sameText(local.workStation, remote.workStation) &&
              sameText(local.city, remote.city) && sameText(local.userAgent, remote.userAgent) &&
              local.companyType && remote.companyType && *local.companyType == *remote.companyType;
  return !same;
}

void QZCAuthService::resetUserInfoFromRemote(const QZCUserInfo& remote) {
  if (!userInfo()) storeProfile(std::make_shared<QZCUserInfo>());
  auto profile = userInfo();
  QZCUserInfo& u = *profile;
  u.cpCode = remote.cpCode;
  u.cpUserId = remote.cpUserId;
  u.name = remote.name;
  u.mobile = remote.mobile;
  u.avatarUrl = remote.avatarUrl;
  u.company = remote.company;
  u.companyType = remote.companyType;
  u.employeeNo = remote.employeeNo;
  u.duty = remote.duty;
  u.city = remote.city;
  u.workStation = remote.workStation;
  u.mirelleAccount = remote.mirelleAccount;
  u.mirelleId = remote.mirelleId;
  u.qzUserId = remote.qzUserId;
  u.deviceId = remote.deviceId;
  u.identityCard = remote.identityCard;
  // The mobile flags live under the login id: a server profile without one keeps the id the login made
  // from the company code and the company user id, so the flags stay reachable.
  if (!qzx_isEmptyText(remote.loginId)) {
    u.loginId = remote.loginId;
  } else if (qzx_isEmptyText(u.loginId) && !qzx_isEmptyText(u.cpCode) && !qzx_isEmptyText(u.cpUserId)) {
    u.loginId = os::format("%@|%@", u.cpCode, u.cpUserId);
  }
}

void QZCAuthService::setupHUDSuccessIcon() {
  qz_setLazyConfigBlock([] { qz_setHUDIcon(os::ui::Image::named("qz_common_hud_success"), QZHUDIconType::success); });
}

// ------------------------------------------------------------------------------ after-login services

void QZCAuthService::resumeServicesAfterVerification() {
  OS_DCHECK_MAIN_THREAD();
  auto& security = QZCSecurityService::sharedIntance();
  if (!isLogin() || security.ifNeedBindMobile() || security.ifNeedVerifyMobile()) return;
  bindUser();
  setupMarlo();
  startUploadingLocation();
}

void QZCAuthService::loadServicesAfterLogin() {
  QZSimpleSkeinImp::sharedInstance();
  registerPushNotificationHandlers();
  // A courier held for mobile binding or device verification has not passed yet: the services that act
  // for him (push user, data sync, location upload) start with the login that lifts the marker.
  auto& security = QZCSecurityService::sharedIntance();
  if (!security.ifNeedBindMobile() && !security.ifNeedVerifyMobile()) {
    bindUser();
    setupMarlo();
    startUploadingLocation();
  }
  auto previous = os::setUncaughtExceptionHandler(&QZCAuthService::uncaughtExceptionHandler);
  // Taken once: a later login finds its own handler installed and must not chain to itself.
  if (!gPreviousExceptionHandlerTaken.exchange(true) && previous != &QZCAuthService::uncaughtExceptionHandler) {
    gPreviousExceptionHandler = previous;
  }
}

void QZCAuthService::registerPushNotificationHandlers() {
  QZCPushService::sharedInstance().registerNotificationHandler(tarnHandler_,
                                                               QZCTarnNotificationHandler::staticTopicName());
}

void QZCAuthService::bindUser() {
  OS_DCHECK_MAIN_THREAD();
  auto userId = userInfo() ? userInfo()->qzUserId : std::nullopt;
  // Position records wait until the push user is bound (a record sent without him is dropped by the
  // server); a new bind holds them again until it is made.
  setPushUserBound(false);
  auto bindOrderTopic = [] {
    QZCPushService::sharedInstance().bindServiceId(QZCTarnNotificationHandler::staticTopicName(), nullptr);
    // Sync requests sent before the push user was bound went out without him; the server could not
    // take them. The protocol starts again now that he is bound, and the held positions go out.
    auto& self = QZCAuthService::sharedInstance();
    if (!self.isLogin()) return;
    KSYInterface::restartAfterReconnect();
    self.setPushUserBound(true);
  };
  // A bind that failed while the push channel was away is made later by the push wrapper; the order
  // topic follows it then.
  QZCPushService::sharedInstance().bindUserId(
      userId, [bindOrderTopic](const os::ErrorRef& error) { if (!error) bindOrderTopic(); }, bindOrderTopic);
}

void QZCAuthService::setupMarlo() {
  auto key = appKey();
  if (qzx_isEmptyText(key)) return;
  KSYInterface::debugMode(true);
  KSYInterface::initializedWithGroup(os::format("cpsdk_ios_%@_v1", key), this);
  KSYInterface::initTopics({kLocationTopic});
  auto profile = userInfo();
  if (profile && !qzx_isEmptyText(profile->qzUserId)) KSYInterface::bindUserWithUserId(*profile->qzUserId);
  // What the server sends on the sync service reaches the client's inbound entry (sequences, topic
  // data, uplink results, commands), on the main queue.
  QZCTarnManager::sharedInstance()->bindServiceId(
      std::string(kDataSyncServiceId), [](const os::ErrorRef&) {},
      [](const std::optional<std::string>&, const std::optional<std::string>& data, const os::ErrorRef& error) {
        if (!error && data) KSYInterface::receiveDataFromRemote(data);
      });
}

namespace {

// The location reporter's way to the sync client: its configuration topic and its direct uploads.
// One channel stands for one courier: what goes through it is his, and is sent for him only.
class LocationSyncChannel : public LYRSyncChannel {
 public:
  explicit LocationSyncChannel(std::string courier) : courier_(std::move(courier)) {}
  void observeTopic(const std::string& topic, std::function<void()> changed) override {
    auto observer = std::make_shared<Observer>(std::move(changed));
    observers_.push_back(observer);  // the sync client holds observers weakly
    KSYInterface::observeTopic(topic, observer);
  }
  void queryLocalTopicData(const std::string& topic,
                           std::function<void(const std::optional<os::Value>&)> block) override {
    KSYInterface::queryLocalTopicDataWithTopic(
        topic, [block](const os::ErrorRef&, const std::optional<os::Value>& values) { block(values); });
  }
  // Any thread (the location upload's queue).
  void uploadData(const os::Value& data, const std::string& topic) override {
    QZCAuthService::sharedInstance().uploadPosition(data, topic, courier_);
  }

 private:
  class Observer : public KSYDelegate {
   public:
    explicit Observer(std::function<void()> changed) : changed_(std::move(changed)) {}
    void marloDataChanged(const os::Value&) override {
      if (changed_) changed_();
    }
    void marloReseted() override {
      if (changed_) changed_();
    }

   private:
    std::function<void()> changed_;
  };
  std::vector<std::shared_ptr<Observer>> observers_;
  const std::string courier_;
};

}  // namespace

void QZCAuthService::uploadPosition(const os::Value& data, const std::string& topic, const std::string& courier) {
  {
    std::lock_guard lock(heldPositionsMutex_);
    // A position of a courier who signed out (or of another one) is never sent.
    if (courier.empty() || courier != positionsCourier_) return;
    if (!pushUserBound_) {
      heldPositions_.emplace_back(data, topic);
      // A courier whose bind never comes keeps only his latest positions.
      if (heldPositions_.size() > kQZCHeldPositionsLimit) heldPositions_.pop_front();
      return;
    }
  }
  KSYInterface::uploadDataForUser(data, topic, courier);
}

void QZCAuthService::setPushUserBound(bool bound) {
  std::deque<std::pair<os::Value, std::string>> held;
  std::string courier;
  {
    std::lock_guard lock(heldPositionsMutex_);
    pushUserBound_ = bound;
    if (bound) held.swap(heldPositions_);
    courier = positionsCourier_;
  }
  for (const auto& [data, topic] : held) KSYInterface::uploadDataForUser(data, topic, courier);
}

void QZCAuthService::startUploadingLocation() {
  auto profile = userInfo();
  std::string courier = profile ? profile->qzUserId.value_or("") : "";
  {
    std::lock_guard lock(heldPositionsMutex_);
    if (positionsCourier_ != courier) heldPositions_.clear();  // never another courier's
    positionsCourier_ = courier;
  }
  LyrinUp::setSyncChannel(std::make_shared<LocationSyncChannel>(courier));
  LyrinUp::setTopic(kLocationTopic);
  LyrinUp::startUploadLocation();
  // Tracking records carry the reporter's last fix; tracking sits below the reporter and is told.
  QZSkein::setLocationProvider([]() -> std::optional<QZSkein::Location> {
    auto last = LyrinUp::syncGetLocation();
    if (!last) return std::nullopt;
    return QZSkein::Location{last->latitude, last->longitude};
  });
}

void QZCAuthService::uncaughtExceptionHandler(const os::UncaughtException& exception) {
  std::string stack;
  for (const auto& line : exception.callStackSymbols) {
    if (!stack.empty()) stack += "\n";
    stack += line;
  }
  std::string text =
      os::format("name: %@\nreason: %@\ncallStackSymbols:\n%@", exception.name, exception.reason, stack);
  QZLogError("========异常内容========\n%@", text);
  if (auto previous = gPreviousExceptionHandler.load()) previous(exception);
}

void QZCAuthService::sendDataToRemote(const std::string& data, DataSyncCallBack callBack) {
  QZCTarnManager::sharedInstance()->sendData(data, kDataSyncServiceId, [callBack](const os::ErrorRef& error) {
    if (callBack) callBack(error, os::Value());
  });
}

// ------------------------------------------------------------------------------------------ logout

void QZCAuthService::unbindUser() {
  OS_DCHECK_MAIN_THREAD();
  auto userId = userInfo() ? userInfo()->qzUserId : std::nullopt;
  QZCPushService::sharedInstance().unbindUserId(userId, [](const os::ErrorRef&) {});
}

void QZCAuthService::setAccessToken(std::optional<std::string> token) {
  OS_DCHECK_MAIN_THREAD();
  accessToken_ = std::move(token);
}

void QZCAuthService::logoutWithCompletion(std::function<void()> completion) {
  OS_DCHECK_MAIN_THREAD();
  ++loginStamp_;  // a login still waiting for its reply ends here
  accessToken_.reset();
  auto profile = userInfo();
  const std::optional<std::string> qzUserId = profile ? profile->qzUserId : std::nullopt;
  const std::optional<std::string> loginId = profile ? profile->loginId : std::nullopt;
  // The phone forgets him before the service hears of it: a phone that dies from here on finishes the
  // forgetting at its next launch, and one that never reaches the service has forgotten him all the same.
  auto& defaults = os::UserDefaults::standardUserDefaults();
  defaults.setBool(true, QZCSignOutUnderWayKey);
  if (!defaults.synchronize()) QZLogError("The sign-out's mark could not be written; the sign-out goes on.");
  // The host removes his token and account files here, at once.
  if (auto d = delegate_.lock()) d->authServiceUserWillLogout(*this, qzUserId);
  LyrinUp::stopUploadLocation();
  // Tracking records carry a position for a signed-in courier only, as the reporter sends them.
  QZSkein::setLocationProvider(nullptr);
  {
    // Positions collected or held for him are sent no more.
    std::lock_guard lock(heldPositionsMutex_);
    pushUserBound_ = false;
    positionsCourier_.clear();
    heldPositions_.clear();
  }
  forgetSignedOutCourier(loginId);
  // Now the service is told. While his session still holds, the sync client hands his pending records
  // to the push channel once more (they leave ahead of the unbinding below, which ends his sessions,
  // proofs, broker login and access token at the service), then forgets him and its transport: nothing
  // more is sent for him, and nothing of his stays in its outbox or cache. Without network neither
  // reaches the service: his token stays valid there until it runs out, and the phone holds it no more.
  KSYInterface::signOutUser();
  KSYInterface::registerLongConnectionProvider(nullptr);
  unbindUser();
  setLogin(false);
  storeProfile(nullptr);
  if (auto context = QZCTrellisContext::currentContext()) {
    context->setSessionId(std::nullopt);
    context->setUserId(std::nullopt);
  }
  // His log files go (the lines logged from here on are nobody's and no upload takes them).
  QZXLogManager::sharedInstance().courierDidSignOut(true);
  defaults.removeObjectForKey(QZCSignOutUnderWayKey);
  defaults.synchronize();
  os::RunLoop::main().async([completion] {
    if (completion) completion();
    os::NotificationCenter::defaultCenter().postNotificationName(QZCUserLogoutNotification);
  });
}

void QZCAuthService::forgetSignedOutCourier(const std::optional<std::string>& loginId) {
  auto& defaults = os::UserDefaults::standardUserDefaults();
  // His automatic on-duty setting and his pending markers (kept under his login id) go; a new sign-in
  // learns both from the service again.
  defaults.removeObjectForKey("AUTO_ONLINE_STATUS_KEY");
  if (loginId) {
    QZCSecurityService::clearIdentifier(loginId);
  } else {
    QZCSecurityService::clearAllIdentifiers();
  }
  // Copies of damaged settings files kept aside may hold anything of his: they go with him (what of
  // them read is in the live files, where it was kept or removed as above).
  int copies = os::UserDefaults::removeCopiesKeptAside();
  if (copies > 0) QZLogInfo("Removed %@ settings copies kept aside.", std::to_string(copies));
  defaults.synchronize();
  // The shared cache's entries and the usage records go too.
  QZCCache::sharedCache().removeAllObjects();
  QZSimpleSkeinImp::courierDidSignOut();
}

bool QZCAuthService::finishCutOffSignOut() {
  OS_DCHECK_MAIN_THREAD();
  auto& defaults = os::UserDefaults::standardUserDefaults();
  if (!defaults.boolForKey(QZCSignOutUnderWayKey)) return false;
  QZLogInfo("A sign-out was cut off: the phone forgets its courier now.");
  if (auto d = delegate_.lock()) d->authServiceUserWillLogout(*this, std::nullopt);
  forgetSignedOutCourier(std::nullopt);
  QZXLogManager::sharedInstance().courierDidSignOut(true);
  defaults.removeObjectForKey(QZCSignOutUnderWayKey);
  defaults.synchronize();
  return true;
}

void QZCAuthService::resetForTesting() {
  ++loginStamp_;
  setLogin(false);
  sessionId_.reset();
  storeProfile(nullptr);
  phoneNumber_.reset();
  delegate_.reset();
  updateInBackground_ = true;
  updateVersion_ = true;
  securitySessionManager_ = QZCTrellisSessionManager::manager();
  securitySessionManager_->setUsingHTTPS(true);
  sessionManager_ = QZCTrellisSessionManager::manager();
  tarnHandler_ = std::make_shared<QZCTarnNotificationHandler>();
  gPreviousExceptionHandler = nullptr;
  gPreviousExceptionHandlerTaken = false;
  signatureManager_.reset();
  std::lock_guard lock(heldPositionsMutex_);
  pushUserBound_ = false;
  positionsCourier_.clear();
  heldPositions_.clear();
}

// -------------------------------------------------------------------------------- background task

void QZCAuthService::registerNotifications() {
  auto& center = os::NotificationCenter::defaultCenter();
  std::weak_ptr<QZCAuthService> weak = weak_from_this_as<QZCAuthService>();
  observations_.push_back(center.addObserverForName(os::ui::kApplicationDidEnterBackgroundNotification, nullptr,
                                                    [weak](const os::Notification&) {
                                                      if (auto self = weak.lock()) self->enterBackground();
                                                    }));
  observations_.push_back(center.addObserverForName(os::ui::kApplicationWillEnterForegroundNotification, nullptr,
                                                    [weak](const os::Notification&) {
                                                      if (auto self = weak.lock()) self->enterForeground();
                                                    }));
  // Back on the push channel the sync protocol starts again and pending records go out, as at a bind.
  observations_.push_back(center.addObserverForName(kQZCTarnChannelDidRestoreNotification, nullptr,
                                                    [weak](const os::Notification&) {
                                                      auto self = weak.lock();
                                                      if (self && self->isLogin()) KSYInterface::restartAfterReconnect();
                                                    }));
  // The courier's per-user folders are named after the signed-in courier.
  QZCFileManager::setUserIdProvider([weak]() -> std::optional<std::string> {
    auto self = weak.lock();
    auto profile = self ? self->userInfo() : nullptr;
    return profile ? profile->qzUserId : std::nullopt;
  });
}

void QZCAuthService::enterBackground() {
  auto& app = os::ui::Application::sharedApplication();
  if (backgroundTaskIdentifier_ != os::ui::kBackgroundTaskInvalid) app.endBackgroundTask(backgroundTaskIdentifier_);
  std::weak_ptr<QZCAuthService> weak = weak_from_this_as<QZCAuthService>();
  backgroundTaskIdentifier_ = app.beginBackgroundTaskWithExpirationHandler([weak] {
    auto self = weak.lock();
    if (!self) return;
    // A task left running past its time gets the app ended by the system, whatever the updating
    // setting says: it is ended in both cases.
    os::ui::Application::sharedApplication().endBackgroundTask(self->backgroundTaskIdentifier_);
    self->backgroundTaskIdentifier_ = os::ui::kBackgroundTaskInvalid;
  });
}

void QZCAuthService::enterForeground() {
  if (backgroundTaskIdentifier_ == os::ui::kBackgroundTaskInvalid) return;
  os::ui::Application::sharedApplication().endBackgroundTask(backgroundTaskIdentifier_);
  backgroundTaskIdentifier_ = os::ui::kBackgroundTaskInvalid;
}

// ---------------------------------------------------------------------------------- update prompts

void QZCAuthService::updateVersionWithCpCode(const std::optional<std::string>& cpCode) {
  OS_DCHECK_MAIN_THREAD();
  std::weak_ptr<QZCAuthService> weak = weak_from_this_as<QZCAuthService>();
  updateService_->updateVersionWithCpCode(
      cpCode, [weak](os::Result<std::shared_ptr<QZCCourierUpdateModel>> result) {
        auto self = weak.lock();
        if (!self || !result || !*result) return;  // a failed check asks nothing of the courier
        const QZCCourierUpdateModel& model = **result;
        if (model.needForceUpdate) self->showForceUpdateView(model);
        else if (model.needUpdate) self->showUpdateView(model);
      });
}

namespace {
// Opens the download address, then ends the process one second later.
void goUpdate(const std::optional<std::string>& downloadUrl) {
  os::ui::Application::sharedApplication().openURL(downloadUrl.value_or(""));
  os::RunLoop::main().after(1.0, [] { os::exitProcess(0); });
}
}  // namespace

void QZCAuthService::showUpdateView(const QZCCourierUpdateModel& model) {
  auto url = model.downloadUrl;
  auto alert = QZWarningAlertView::initAlertWithTitle(std::string("发现新版本"), model.updateDescription, std::string(""),
                                                      std::string("暂不升级"), std::string("立即升级"), nullptr,
                                                      [url] { goUpdate(url); });
  alert->showInView(os::ui::Application::sharedApplication().keyWindow());
}

void QZCAuthService::showForceUpdateView(const QZCCourierUpdateModel& model) {
  auto url = model.downloadUrl;
  auto alert = QZWarningAlertView::initAlertWithTitle(std::string("发现新版本"), model.updateDescription, std::string(""),
                                                      std::string("立即升级"), std::string(""),
                                                      [url] { goUpdate(url); }, nullptr);
  alert->showInView(os::ui::Application::sharedApplication().keyWindow());
}
