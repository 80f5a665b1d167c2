/*
 * Runs the push connection's bindings as a small state machine on the main thread. A start
 * configures the push client, connects it and registers the app; the answer moves the status to
 * ready or failed and releases the user binds queued meanwhile. The user last asked for is
 * remembered apart from the user the client confirmed, and each connection event compares the two
 * and asks again where they differ. Client answers that change main-thread fields hop to the main
 * queue first. The client, broker login, device token and user id sit behind a mutex because other
 * threads read them.
 */
#include "QZCUser/TARN/QZCTarnManager.h"

#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Manager/QZCDeploymentSettings.h"
#include "base/QZXError.h"
#include "base/QZXLog.h"
#include "base/QZXLogManager.h"
#include "base/QZXStringCategory.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"

#include <algorithm>

namespace {

// The longest a user bind waits for a start that is still running; then it fails as a failed start.
constexpr double kStartWaitLimit = 30.0;

void onMain(const QZCTarnManager::CompletionHandler& handler, os::ErrorRef error) {
  // An empty handler is dropped here, so callers need not check theirs. The closure holds its own
  // copies of handler and error, which outlive the call that passed them.
  if (!handler) return;
  os::RunLoop::main().async([handler, error] { handler(error); });
}

// Errors that only say "not now": the push client keeps what was asked and applies it on its next
// connection, so the wrapper keeps wanting it too.
bool onlyNotNow(const os::ErrorRef& error) {
  // The domain is compared before the code, since another domain may use the same number for
  // something else. A null error is not "not now".
  if (!error || error->domain() != os::push::kErrorDomain) return false;
  auto code = error->code();
  return code == os::push::timedOut || code == os::push::stopped || code == os::push::noEndpoint ||
         code == os::push::notConfigured;
}

// An unbinding the push client ended because the broker login it spoke for is gone.
bool endedWithItsLogin(const os::ErrorRef& error) {
  if (!error || error->domain() != os::push::kErrorDomain) return false;
  auto code = error->code();
  return code == os::push::loginRefused || code == os::push::loginReplaced;
}

// A failure line that names nobody: the error's domain and code only (its reason may be the user id).
std::string errorWithoutReason(const char* what, const os::ErrorRef& error) {
  // Without an error object the line is just the given text, so nothing follows it.
  if (!error) return what;
  return os::format("%@ error = %@ %lld", std::string(what), error->domain(), error->code());
}

}  // namespace

os::ErrorRef QZCTarnManager::errorFor(QZCTarnErrorCode code) {
  switch (code) {
    case QZCTarnErrorEmptyUserId: return qzx_errorWithCode(code, std::string("用户ID不能为空"));
    case QZCTarnErrorNotStarted: return qzx_errorWithCode(code, std::string("还未初始化TARN，无法绑定UserId"));
    case QZCTarnErrorStartFailed: return qzx_errorWithCode(code, std::string("初始化TARN失败"));
    case QZCTarnErrorNoUserBound:
      return qzx_errorWithCode(code, std::string("还未绑定用户，待绑定用户成功后会自动尝试上传"));
    case QZCTarnErrorEmptyServiceId: return qzx_errorWithCode(code, std::string("ServiceID不能为空"));
  }
  // Reached only by a value outside the enum, which gets its code with an empty text.
  return qzx_errorWithCode(code, std::string());
}

std::shared_ptr<QZCTarnManager> QZCTarnManager::self() {
  // shared_from_this yields the base type, hence the cast. It needs an object already owned by a
  // shared_ptr, which is how sharedInstance creates it.
  return std::dynamic_pointer_cast<QZCTarnManager>(shared_from_this());
}

std::shared_ptr<QZCTarnManager> QZCTarnManager::sharedInstance() {
  static std::shared_ptr<QZCTarnManager> instance = std::make_shared<QZCTarnManager>();
  return instance;
}

std::string QZCTarnManager::centreHost() {
  os::Value s = QZCDeploymentSettings::named("push");
  return os::optionalString(s, "centreHost").value_or("");
}

std::optional<std::string> QZCTarnManager::centreAddress(long long environment) {
  // Only environments 0, 1 and 2 exist here. The settings key is the number as text, so
  // environment 1 is looked up under "1" and 3 gives no address.
  if (environment < 0 || environment > 2) return std::nullopt;
  os::Value s = QZCDeploymentSettings::named("push");
  return os::optionalString(os::valueForKey(s, "centreAddresses"), std::to_string(environment));
}

std::shared_ptr<os::push::PushClient> QZCTarnManager::tsyTarnManager() const {
  // The pointer is copied under the lock, so the caller's client stays alive even if client_ is
  // replaced or reset afterwards.
  std::lock_guard<std::mutex> lock(mutex_);
  return client_;
}

std::shared_ptr<os::push::PushClient> QZCTarnManager::pushClient() const {
  // Before a start there is no stored client: the centre host's client, not started, answers for
  // itself (its own error reaches the caller).
  auto client = tsyTarnManager();
  return client ? client : os::push::PushClient::clientForHost(centreHost());
}

std::optional<std::string> QZCTarnManager::deviceToken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return deviceToken_;
}

std::optional<std::string> QZCTarnManager::userId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return userId_;
}

void QZCTarnManager::setUserId(std::optional<std::string> v) {
  std::lock_guard<std::mutex> lock(mutex_);
  userId_ = std::move(v);
}

std::string QZCTarnManager::hexStringFromData(const std::string& data) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  // The bytes are read as unsigned so that values from 0x80 up cannot become negative indexes. For
  // 0xAF the high half 10 gives "a" and the low half 15 gives "f", so "af" is appended.
  for (unsigned char c : data) {
    out += digits[c >> 4];
    out += digits[c & 0xF];
  }
  return out;
}

void QZCTarnManager::startWithAppKey(const std::optional<std::string>& appKey,
                                     const std::optional<std::string>& appSecret) {
  // With no key the status stays as it was and nothing is configured, so after a first call like
  // this a user bind still answers -2.
  if (qzx_isEmptyText(appKey)) {
    QZLogError("TARN appKey 不能为空");
    return;
  }
  // Set before anything is sent, so that user binds asked for from here on are queued in
  // pendingBinds_ instead of being refused as not started.
  status_ = QZCTarnInitializationStatusStarting;

  os::push::NetworkConfiguration config;
  long long env = QZCConfigManager::sharedInstance().environment();
  // An environment outside 0 to 2 is not copied, and the configuration keeps its own default.
  if (env >= 0 && env <= 2) config.environment = static_cast<int>(env);
  std::string host = centreHost();
  // The three environments share one host name; what tells them apart is the address filled in by
  // the next loop, an empty list where the settings have none.
  for (int e = 0; e <= 2; ++e) config.centreHosts[e] = host;
  for (int e = 0; e <= 2; ++e) {
    auto address = centreAddress(e);
    config.centreAddresses[e] = address ? std::vector<std::string>{*address} : std::vector<std::string>{};
  }
  config.clusterPublicKeyMode = "OPEN";
  config.prebuiltConnections = 0;
  config.appKey = *appKey;
  config.appSecret = appSecret;
  if (appSecret) config.securityComponentEnabled = false;
  // The client's network layer gets this object as its routing provider and asks policyForHost and
  // schemeForHost for the centre host.
  config.routingPolicyProvider = std::static_pointer_cast<os::push::RoutingPolicyProvider>(
      std::dynamic_pointer_cast<QZCTarnManager>(shared_from_this()));
  os::push::configure(config);

  auto client = os::push::PushClient::clientForHost(host);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    client_ = client;
    // A login that arrived before the start was only stored by setBrokerLogin. It is handed over
    // before client->start(), so the first connection can already use it.
    if (brokerLogin_) client->setBrokerLogin(brokerLogin_);
  }
  // The manager owns the client and the client keeps this handler, so a strong pointer here would
  // form a cycle that frees neither.
  std::weak_ptr<QZCTarnManager> weak = self();
  client->setConnectionHandler([weak](const os::push::ConnectionEvent& event) {
    // onConnectionEvent reads and changes fields that belong to the main thread, so the event is
    // carried there first.
    os::RunLoop::main().async([weak, event] {
      if (auto strong = weak.lock()) strong->onConnectionEvent(event);
    });
  });
  client->setCustomHostEnabled(true);
  client->start();
  bindApp();
}

void QZCTarnManager::setBrokerLogin(std::optional<os::push::BrokerLogin> login) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stored even when there is no client yet, for startWithAppKey to pass on. Both steps share one
  // lock, so a start on another thread cannot slip between them and miss the login.
  brokerLogin_ = login;
  if (client_) client_->setBrokerLogin(std::move(login));
}

// The start's app registration: without a token at first; again after a failed start, with the
// token that a bound user carries.
void QZCTarnManager::bindApp() {
  // While this is set, applyWanted does not send a second registration; startEnded clears it.
  startInFlight_ = true;
  std::optional<std::string> token = userId() ? deviceToken() : std::nullopt;
  std::weak_ptr<QZCTarnManager> weak = self();
  p_bindDeviceToken(token, [weak](const os::ErrorRef& error) {
    if (auto strong = weak.lock()) strong->startEnded(error);
  });
}

void QZCTarnManager::startEnded(const os::ErrorRef& error) {
  startInFlight_ = false;
  if (error) {
    QZLogError("TARN初始化失败. error = %@", error);
    status_ = QZCTarnInitializationStatusFailed;
    // Binds that waited for the start learn that it failed; their users stay wanted.
    auto waiting = std::move(pendingBinds_);
    pendingBinds_.clear();
    for (auto& bind : waiting) {
      if (bind.handler) bind.handler(errorFor(QZCTarnErrorStartFailed));
    }
    // A connection event that came while the registration was in flight did nothing in
    // applyWanted, so the channel's state is checked once more here.
    if (pushClient()->isConnected()) applyWanted();  // the channel came up just after the time-out
    return;
  }
  QZLogInfo("TARN初始化成功.");
  status_ = QZCTarnInitializationStatusReady;
  auto waiting = std::move(pendingBinds_);
  pendingBinds_.clear();
  // Queued binds go out in the order they were asked for. Each sets userBindInFlight_, so the
  // applyWanted below adds nothing to them. It matters when the queue no longer holds the wanted
  // user: a start that ends after 45 s finds his entry removed at 30 s with -3, and binds him now
  // without a handler.
  for (auto& bind : waiting) bindWantedUser(bind.userId, std::move(bind.handler));
  applyWanted();
}

void QZCTarnManager::applyWanted() {
  // A user bind needs a registered app, so after a failed start only the registration is repeated;
  // startEnded then comes back here for the user. During a first start, or before one, nothing is
  // done.
  if (status_ == QZCTarnInitializationStatusFailed) {
    if (!startInFlight_) bindApp();
    return;
  }
  if (status_ == QZCTarnInitializationStatusReady && wantedUser_ && !wantedUserConfirmed_ && !userBindInFlight_) {
    // The null handler marks a bind made on the manager's own account, which is what lets
    // bindWantedUser run boundLater_ on success.
    bindWantedUser(*wantedUser_, nullptr);
  }
}

void QZCTarnManager::onConnectionEvent(const os::push::ConnectionEvent& event) {
  // A lost channel needs no action: what was confirmed stays recorded, and the next connected
  // event does the work.
  if (!event.connected) return;
  if (event.restored) {
    QZLogInfo("TARN连接已恢复. sessionResumed = %d", event.sessionResumed ? 1 : 0);
    os::NotificationCenter::defaultCenter().postNotificationName(kQZCTarnChannelDidRestoreNotification, {},
                                                                 os::Value{{"sessionResumed", event.sessionResumed}});
  }
  applyWanted();
}

void QZCTarnManager::bindUserId(const std::optional<std::string>& userId, CompletionHandler completionHandler) {
  bindUserId(userId, std::move(completionHandler), nullptr);
}

void QZCTarnManager::bindUserId(const std::optional<std::string>& userId, CompletionHandler completionHandler,
                                std::function<void()> boundLater) {
  if (qzx_isEmptyText(userId)) {
    onMain(completionHandler, errorFor(QZCTarnErrorEmptyUserId));
    return;
  }
  if (status_ == QZCTarnInitializationStatusNotStarted) {
    onMain(completionHandler, errorFor(QZCTarnErrorNotStarted));
    return;
  }
  // Recorded only after both checks, so a refused call leaves the earlier wanted user untouched.
  // Asking for the same user again makes him unconfirmed until the client answers anew.
  wantedUser_ = *userId;
  wantedUserConfirmed_ = false;
  boundLater_ = std::move(boundLater);
  if (status_ == QZCTarnInitializationStatusStarting) {
    // Applied when the start ends; the caller hears -3 if that takes longer than the bound.
    auto id = nextPendingId_++;
    // Entries are told apart by id and not by user, since the same user may be queued twice with
    // different handlers, each with its own time limit.
    pendingBinds_.push_back(PendingBind{id, *userId, std::move(completionHandler)});
    std::weak_ptr<QZCTarnManager> weak = self();
    os::RunLoop::main().after(
        kStartWaitLimit,
        [weak, id] {
          auto strong = weak.lock();
          if (!strong) return;
          auto& pending = strong->pendingBinds_;
          auto it = std::find_if(pending.begin(), pending.end(), [id](const PendingBind& b) { return b.id == id; });
          // No entry means that the start ended or an unbind removed it first, and its handler was
          // dealt with there.
          if (it == pending.end()) return;
          auto handler = std::move(it->handler);
          // Erased before the handler runs, because a handler that binds again could grow the
          // vector and invalidate the iterator. wantedUser_ is left alone, so the bind can still
          // happen later.
          pending.erase(it);
          if (handler) handler(errorFor(QZCTarnErrorStartFailed));
        },
        this);
    return;
  }
  if (status_ == QZCTarnInitializationStatusFailed) {
    onMain(completionHandler, errorFor(QZCTarnErrorStartFailed));
    // The caller has its -3 on the way, yet the user stays wanted, and a successful new
    // registration will bind him and call boundLater.
    applyWanted();  // the start is tried again when the channel is there
    return;
  }
  bindWantedUser(*userId, std::move(completionHandler));
}

void QZCTarnManager::p_bindUserId(const std::string& userId, CompletionHandler completionHandler) {
  // Unlike bindUserId this does not make the user wanted. Unless he already is, a failure of any
  // kind clears userId_ and no later connection repeats the bind.
  bindWantedUser(userId, std::move(completionHandler));
}

void QZCTarnManager::bindWantedUser(const std::string& userId, CompletionHandler completionHandler) {
  userBindInFlight_ = true;
  std::weak_ptr<QZCTarnManager> weak = self();
  pushClient()->bindUser(userId, [weak, userId, completionHandler](os::ErrorRef error) {
    os::RunLoop::main().async([weak, userId, completionHandler, error] {
      auto self = weak.lock();
      if (!self) return;
      self->userBindInFlight_ = false;
      // Compared when the answer arrives, not when the bind was sent. If A was asked for and then
      // B, A's answer finds B wanted and must not mark B as confirmed; after an unbind the
      // comparison is false too.
      bool wanted = self->wantedUser_ == userId;
      if (error) {
        // Answered maybe after he signed out and another courier signed in: named in his own file only.
        QZLogAboutCourier(::os::log::FlagError, userId, errorWithoutReason("TARN绑定用户ID失败.", error),
                          "TARN绑定用户ID失败. error = %@", error);
        // A bind the client still holds is not undone here; any other failure is.
        if (!(wanted && onlyNotNow(error))) self->setUserId(std::nullopt);
        if (completionHandler) completionHandler(error);
        return;
      }
      QZLogAboutCourier(::os::log::FlagInfo, userId, std::string("TARN绑定用户ID成功."), "TARN绑定用户ID成功. userId = %@",
                        userId);
      self->setUserId(userId);
      std::function<void()> later;
      if (wanted) {
        self->wantedUserConfirmed_ = true;
        // The caller heard of this bind already when it was done again on its behalf.
        if (!completionHandler) later = std::move(self->boundLater_);
        // Dropped even when it is not run: a caller whose handler receives this success needs no
        // second notice.
        self->boundLater_ = nullptr;
      }
      // The caller is answered once, after the token step, so the error it sees may be the token's
      // although the user is bound. The later callback runs whatever became of the token.
      auto finish = [completionHandler, later](const os::ErrorRef& tokenError) {
        if (completionHandler) completionHandler(tokenError);
        if (later) later();
      };
      // A token that arrived before any user was bound was only stored, and is registered now.
      if (auto token = self->deviceToken()) {
        self->p_bindDeviceToken(token, finish);
      } else {
        finish(nullptr);
      }
    });
  });
}

void QZCTarnManager::unbindUserId(const std::optional<std::string>& userId, CompletionHandler completionHandler) {
  if (qzx_isEmptyText(userId)) {
    onMain(completionHandler, errorFor(QZCTarnErrorEmptyUserId));
    return;
  }
  // Only his own unbind ends the wish. Signing out A after B was asked for leaves B wanted. It is
  // cleared before the client is asked, so a bind answer still under way cannot confirm him.
  if (wantedUser_ == *userId) {
    wantedUser_.reset();
    boundLater_ = nullptr;
  }
  // A bind of this user still waiting for the start is not made any more.
  auto waiting = std::move(pendingBinds_);
  pendingBinds_.clear();
  for (auto& bind : waiting) {
    if (bind.userId != *userId) {
      pendingBinds_.push_back(std::move(bind));
    } else if (bind.handler) {
      bind.handler(errorFor(QZCTarnErrorStartFailed));
    }
  }
  p_unbindUserId(*userId, std::move(completionHandler));
}

void QZCTarnManager::p_unbindUserId(const std::string& userId, CompletionHandler completionHandler) {
  auto client = pushClient();
  std::weak_ptr<QZCTarnManager> weak = self();
  client->unbindUser(userId, [weak, userId, completionHandler](os::ErrorRef error) {
    auto self = weak.lock();
    if (!self) return;
    if (error) {
      // The answer comes after his sign-out, maybe after the next courier's sign-in: it names him (the
      // error may too) only in his own log file.
      QZLogAboutCourier(::os::log::FlagError, userId, errorWithoutReason("TARN解绑用户ID失败.", error),
                        "TARN解绑用户ID失败. error = %@", error);
      // Ended with the broker login it spoke for (refused once the service revoked it, or replaced by
      // the next courier's): that login's binding is gone with it, so he is bound no more.
      if (endedWithItsLogin(error)) self->setUserId(std::nullopt);
      onMain(completionHandler, error);
      return;
    }
    QZLogAboutCourier(::os::log::FlagInfo, userId, std::string("TARN解绑用户ID成功."), "TARN解绑用户ID成功. userId = %@",
                      userId);
    // The user goes first and the app registration second, and the caller hears the result of the
    // second step. deviceToken_ is kept, so the next user's bind registers it again.
    self->setUserId(std::nullopt);
    self->unbindDeviceTokenWithCompletionHandler(completionHandler);
  });
}

void QZCTarnManager::bindDeviceToken(const std::optional<std::string>& deviceToken,
                                     CompletionHandler completionHandler) {
  {
    // The token is kept even when the call then answers -4, so that bindWantedUser can register it
    // later. The lock is confined to this block because userId() below takes the same
    // non-recursive mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    deviceToken_ = deviceToken;
  }
  if (qzx_isEmptyText(userId())) {
    onMain(completionHandler, errorFor(QZCTarnErrorNoUserBound));
    return;
  }
  p_bindDeviceToken(deviceToken, std::move(completionHandler));
}

void QZCTarnManager::p_bindDeviceToken(const std::optional<std::string>& deviceToken,
                                       CompletionHandler completionHandler) {
  auto client = pushClient();
  // App registration and token registration are the same client call; the start uses it too, with
  // no token while no user is bound.
  client->bindApp(deviceToken, [completionHandler](os::ErrorRef error) {
    if (error) {
      QZLogError("TARN绑定DeviceToken失败. error = %@", error);
    } else {
      // The token identifies the device to the notification service: logged masked, as every
      // token is.
      QZLogInfo("TARN绑定DeviceToken成功. deviceToken = %@", std::string("******"));
    }
    onMain(completionHandler, error);
  });
}

void QZCTarnManager::unbindDeviceTokenWithCompletionHandler(CompletionHandler completionHandler) {
  p_unbindDeviceTokenWithCompletionHandler(std::move(completionHandler));
}

void QZCTarnManager::p_unbindDeviceTokenWithCompletionHandler(CompletionHandler completionHandler) {
  auto client = pushClient();
  client->unbindApp([completionHandler](os::ErrorRef error) {
    if (error) QZLogError("TARN解绑DeviceToken失败. error = %@", error);
    else QZLogInfo("TARN解绑DeviceToken成功.");
    onMain(completionHandler, error);
  });
}

void QZCTarnManager::bindServiceId(const std::optional<std::string>& serviceId, CompletionHandler completionHandler,
                                   DataHandler dataHandler) {
  if (qzx_isEmptyText(serviceId)) {
    onMain(completionHandler, errorFor(QZCTarnErrorEmptyServiceId));
    return;
  }
  p_bindServiceId(*serviceId, std::move(completionHandler), std::move(dataHandler));
}

void QZCTarnManager::p_bindServiceId(const std::string& serviceId, CompletionHandler completionHandler,
                                     DataHandler dataHandler) {
  auto client = pushClient();
  // Two callbacks with different lives: the first answers the bind itself, the second takes
  // deliveries for the service.
  client->bindService(
      serviceId,
      [serviceId, completionHandler](os::ErrorRef error) {
        if (error) QZLogError("TARN绑定ServiceId失败. error = %@", error);
        else QZLogInfo("TARN绑定ServiceId成功. serviceId = %@", serviceId);
        onMain(completionHandler, error);
      },
      [dataHandler](os::ErrorRef error, std::optional<os::push::Delivery> delivery) {
        // A missing delivery is treated as an error even when the error is null, so the data
        // handler must expect all three arguments to be empty.
        if (error || !delivery) {
          QZLogError("TARN接收数据错误. error = %@,", error);
          if (dataHandler) {
            os::RunLoop::main().async([dataHandler, error] { dataHandler(std::nullopt, std::nullopt, error); });
          }
          return;
        }
        // Only the id and the byte count are logged, never the content.
        QZLogInfo("收到TARN数据: dataId = %@, length = %lu", delivery->dataId,
                  static_cast<unsigned long>(delivery->resultData.size()));
        if (dataHandler) {
          // The delivery is moved into the closure, so its bytes are not copied on the way to the
          // main queue.
          os::RunLoop::main().async([dataHandler, d = std::move(*delivery)] {
            dataHandler(d.dataId, d.resultData, nullptr);
          });
        }
      });
}

void QZCTarnManager::unbindServiceId(const std::optional<std::string>& serviceId,
                                     CompletionHandler completionHandler) {
  if (qzx_isEmptyText(serviceId)) {
    onMain(completionHandler, errorFor(QZCTarnErrorEmptyServiceId));
    return;
  }
  p_unbindServiceId(*serviceId, std::move(completionHandler));
}

void QZCTarnManager::p_unbindServiceId(const std::string& serviceId, CompletionHandler completionHandler) {
  auto client = pushClient();
  client->unbindService(serviceId, [serviceId, completionHandler](os::ErrorRef error) {
    if (error) QZLogError("TARN解绑ServiceId失败. error = %@", error);
    else QZLogInfo("TARN解绑ServiceId成功. serviceId = %@", serviceId);
    onMain(completionHandler, error);
  });
}

void QZCTarnManager::sendData(const std::string& data, const std::string& serviceId,
                              CompletionHandler completionHandler) {
  auto client = pushClient();
  // The user id is read through the locked getter since this method may run on another thread.
  // Without a bound user it is passed as absent and the send still goes to the client.
  client->send(data, serviceId, userId(), [serviceId, completionHandler](os::ErrorRef error) {
    if (error) QZLogError("TARN发送数据失败. serviceId = %@, error = %@", serviceId, error);
    else QZLogDebug("TARN发送数据成功. serviceId = %@", serviceId);
    onMain(completionHandler, error);
  });
}

std::optional<os::push::RoutingPolicy> QZCTarnManager::policyForHost(const std::string& host, const std::string&,
                                                                    bool, bool) {
  // No policy is given for other hosts, nor for an environment without an address. The environment
  // is read on each call, so a change shows in the next answer.
  if (host != centreHost()) return std::nullopt;
  auto address = centreAddress(QZCConfigManager::sharedInstance().environment());
  if (!address) return std::nullopt;
  os::push::RoutingPolicy policy;
  policy.type = 0;
  policy.host = host;
  policy.aisles.push_back(os::push::Aisle{"http2", *address, 443, true});
  return policy;
}

std::optional<std::string> QZCTarnManager::schemeForHost(const std::string& host) {
  if (host == centreHost()) return std::string("https");
  return std::nullopt;
}

std::optional<std::string> QZCTarnManager::canonicalNameForHost(const std::string&) { return std::nullopt; }

void QZCTarnManager::resetForTesting() {
  status_ = QZCTarnInitializationStatusNotStarted;
  // Drops the 30 s timers, which were scheduled with this object as their owner.
  os::RunLoop::main().cancelPerforms(this);
  startInFlight_ = false;
  wantedUser_.reset();
  wantedUserConfirmed_ = false;
  userBindInFlight_ = false;
  boundLater_ = nullptr;
  pendingBinds_.clear();
  // The fields above belong to the main thread and need no lock; those below are read elsewhere
  // too.
  std::lock_guard<std::mutex> lock(mutex_);
  if (client_) {
    // The handler is removed before the stop, so that stopping cannot deliver an event into the
    // state just reset.
    client_->setConnectionHandler(nullptr);
    client_->stop();
  }
  client_.reset();
  brokerLogin_.reset();
  deviceToken_.reset();
  userId_.reset();
}
