#include "QZCUser/TARN/QZCTarnManager.h"

#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Manager/QZCDeploymentSettings.h"
#include "base/QZXError.h"
#include "base/QZXLog.h"
#include "base/QZXStringCategory.h"
#include "os/foundation/RunLoop.h"

#include <chrono>

namespace {

// The longest a user bind waits for a start that is still running; then it fails as a failed start.
constexpr double kStartWaitLimit = 30.0;
constexpr double kStartWaitSlice = 0.5;

void onMain(const QZCTarnManager::CompletionHandler& handler, os::ErrorRef error) {
  if (!handler) return;
  os::RunLoop::main().async([handler, error] { handler(error); });
}

}  // namespace

std::shared_ptr<QZCTarnManager> QZCTarnManager::sharedInstance() {
  static std::shared_ptr<QZCTarnManager> instance = std::make_shared<QZCTarnManager>();
  return instance;
}

std::string QZCTarnManager::centreHost() {
  os::Value s = QZCDeploymentSettings::named("push");
  return os::optionalString(s, "centreHost").value_or("");
}

std::optional<std::string> QZCTarnManager::centreAddress(long long environment) {
  if (environment < 0 || environment > 2) return std::nullopt;
  os::Value s = QZCDeploymentSettings::named("push");
  return os::optionalString(os::valueForKey(s, "centreAddresses"), std::to_string(environment));
}

std::shared_ptr<os::push::PushClient> QZCTarnManager::tsyTarnManager() const {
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
  for (unsigned char c : data) {
    out += digits[c >> 4];
    out += digits[c & 0xF];
  }
  return out;
}

void QZCTarnManager::startWithAppKey(const std::optional<std::string>& appKey,
                                     const std::optional<std::string>& appSecret) {
  if (qzx_isEmptyText(appKey)) {
    QZLogError("TARN appKey 不能为空");
    return;
  }
  status_ = QZCTarnInitializationStatusStarting;

  os::push::NetworkConfiguration config;
  long long env = QZCConfigManager::sharedInstance().environment();
  if (env >= 0 && env <= 2) config.environment = static_cast<int>(env);
  std::string host = centreHost();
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
  config.routingPolicyProvider = std::static_pointer_cast<os::push::RoutingPolicyProvider>(
      std::dynamic_pointer_cast<QZCTarnManager>(shared_from_this()));
  os::push::configure(config);

  auto client = os::push::PushClient::clientForHost(host);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    client_ = client;
  }
  client->setCustomHostEnabled(true);
  client->start();

  std::weak_ptr<QZCTarnManager> weak = std::dynamic_pointer_cast<QZCTarnManager>(shared_from_this());
  p_bindDeviceToken(std::nullopt, [weak](const os::ErrorRef& error) {
    auto self = weak.lock();
    if (!self) return;
    if (error) {
      QZLogError("TARN初始化失败. error = %@", error);
      self->status_ = QZCTarnInitializationStatusFailed;
    } else {
      QZLogInfo("TARN初始化成功.");
      self->status_ = QZCTarnInitializationStatusReady;
    }
    std::lock_guard<std::mutex> lock(self->startMutex_);
    self->startChanged_.notify_all();
  });
}

void QZCTarnManager::bindUserId(const std::optional<std::string>& userId, CompletionHandler completionHandler) {
  if (qzx_isEmptyText(userId)) {
    if (completionHandler) completionHandler(qzx_errorWithCode(-1, std::string("用户ID不能为空")));
    return;
  }
  if (status_ == QZCTarnInitializationStatusNotStarted) {
    if (completionHandler) completionHandler(qzx_errorWithCode(-2, std::string("还未初始化TARN，无法绑定UserId")));
    return;
  }
  // A start still running: keep the caller's run loop turning in short slices so that the start's
  // result can arrive, but give up after a bounded wait (then it counts as a failed start).
  os::Date began = os::Date::now();
  while (status_ == QZCTarnInitializationStatusStarting &&
         os::Date::now().timeIntervalSince(began) < kStartWaitLimit) {
    if (!os::RunLoop::isMainThread()) {
      // Another thread has no run loop of ours to turn: it only waits for the start's result.
      std::unique_lock<std::mutex> lock(startMutex_);
      startChanged_.wait_for(lock, std::chrono::duration<double>(kStartWaitSlice),
                             [this] { return status_ != QZCTarnInitializationStatusStarting; });
      continue;
    }
    os::Date sliceEnd = os::Date::now().addingTimeInterval(kStartWaitSlice);
    os::RunLoop::main().waitUntil([this] { return status_ != QZCTarnInitializationStatusStarting; },
                                  kStartWaitSlice);
    if (status_ != QZCTarnInitializationStatusStarting) break;
    os::RunLoop::main().runUntil(sliceEnd);
  }
  if (status_ == QZCTarnInitializationStatusFailed || status_ == QZCTarnInitializationStatusStarting) {
    if (completionHandler) completionHandler(qzx_errorWithCode(-3, std::string("初始化TARN失败")));
    return;
  }
  p_bindUserId(*userId, std::move(completionHandler));
}

void QZCTarnManager::p_bindUserId(const std::string& userId, CompletionHandler completionHandler) {
  auto client = pushClient();
  std::weak_ptr<QZCTarnManager> weak = std::dynamic_pointer_cast<QZCTarnManager>(shared_from_this());
  client->bindUser(userId, [weak, userId, completionHandler](os::ErrorRef error) {
    auto self = weak.lock();
    if (!self) return;
    if (error) {
      QZLogError("TARN绑定用户ID失败. error = %@", error);
      self->setUserId(std::nullopt);
      onMain(completionHandler, error);
      return;
    }
    QZLogInfo("TARN绑定用户ID成功. userId = %@", userId);
    self->setUserId(userId);
    auto token = self->deviceToken();
    if (token) {
      self->p_bindDeviceToken(token, completionHandler);
    } else {
      onMain(completionHandler, nullptr);
    }
  });
}

void QZCTarnManager::unbindUserId(const std::optional<std::string>& userId, CompletionHandler completionHandler) {
  if (qzx_isEmptyText(userId)) {
    if (completionHandler) completionHandler(qzx_errorWithCode(-1, std::string("用户ID不能为空")));
    return;
  }
  p_unbindUserId(*userId, std::move(completionHandler));
}

void QZCTarnManager::p_unbindUserId(const std::string& userId, CompletionHandler completionHandler) {
  auto client = pushClient();
  std::weak_ptr<QZCTarnManager> weak = std::dynamic_pointer_cast<QZCTarnManager>(shared_from_this());
  client->unbindUser(userId, [weak, userId, completionHandler](os::ErrorRef error) {
    auto self = weak.lock();
    if (!self) return;
    if (error) {
      QZLogError("TARN解绑用户ID失败. error = %@", error);
      onMain(completionHandler, error);
      return;
    }
    QZLogInfo("TARN解绑用户ID成功. userId = %@", userId);
    self->setUserId(std::nullopt);
    self->unbindDeviceTokenWithCompletionHandler(completionHandler);
  });
}

void QZCTarnManager::bindDeviceToken(const std::optional<std::string>& deviceToken,
                                     CompletionHandler completionHandler) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    deviceToken_ = deviceToken;
  }
  if (qzx_isEmptyText(userId())) {
    if (completionHandler) {
      completionHandler(qzx_errorWithCode(-4, std::string("还未绑定用户，待绑定用户成功后会自动尝试上传")));
    }
    return;
  }
  p_bindDeviceToken(deviceToken, std::move(completionHandler));
}

void QZCTarnManager::p_bindDeviceToken(const std::optional<std::string>& deviceToken,
                                       CompletionHandler completionHandler) {
  auto client = pushClient();
  std::weak_ptr<QZCTarnManager> weak = std::dynamic_pointer_cast<QZCTarnManager>(shared_from_this());
  client->bindApp(deviceToken, [weak, completionHandler](os::ErrorRef error) {
    auto self = weak.lock();
    if (error) {
      QZLogError("TARN绑定DeviceToken失败. error = %@", error);
    } else {
      QZLogInfo("TARN绑定DeviceToken成功. deviceToken = %@",
                self ? hexStringFromData(self->deviceToken().value_or("")) : std::string());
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
    if (completionHandler) completionHandler(qzx_errorWithCode(-5, std::string("ServiceID不能为空")));
    return;
  }
  p_bindServiceId(*serviceId, std::move(completionHandler), std::move(dataHandler));
}

void QZCTarnManager::p_bindServiceId(const std::string& serviceId, CompletionHandler completionHandler,
                                     DataHandler dataHandler) {
  auto client = pushClient();
  client->bindService(
      serviceId,
      [serviceId, completionHandler](os::ErrorRef error) {
        if (error) QZLogError("TARN绑定ServiceId失败. error = %@", error);
        else QZLogInfo("TARN绑定ServiceId成功. serviceId = %@", serviceId);
        onMain(completionHandler, error);
      },
      [dataHandler](os::ErrorRef error, std::optional<os::push::Delivery> delivery) {
        if (error || !delivery) {
          QZLogError("TARN接收数据错误. error = %@,", error);
          if (dataHandler) {
            os::RunLoop::main().async([dataHandler, error] { dataHandler(std::nullopt, std::nullopt, error); });
          }
          return;
        }
        QZLogInfo("收到TARN数据: dataId = %@, length = %lu", delivery->dataId,
                  static_cast<unsigned long>(delivery->resultData.size()));
        if (dataHandler) {
          os::RunLoop::main().async([dataHandler, d = std::move(*delivery)] {
            dataHandler(d.dataId, d.resultData, nullptr);
          });
        }
      });
}

void QZCTarnManager::unbindServiceId(const std::optional<std::string>& serviceId,
                                     CompletionHandler completionHandler) {
  if (qzx_isEmptyText(serviceId)) {
    if (completionHandler) completionHandler(qzx_errorWithCode(-5, std::string("ServiceID不能为空")));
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
  client->send(data, serviceId, userId(), [serviceId, completionHandler](os::ErrorRef error) {
    if (error) QZLogError("TARN发送数据失败. serviceId = %@, error = %@", serviceId, error);
    else QZLogDebug("TARN发送数据成功. serviceId = %@", serviceId);
    onMain(completionHandler, error);
  });
}

std::optional<os::push::RoutingPolicy> QZCTarnManager::policyForHost(const std::string& host, const std::string&,
                                                                    bool, bool) {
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
  std::lock_guard<std::mutex> lock(mutex_);
  if (client_) client_->stop();
  client_.reset();
  deviceToken_.reset();
  userId_.reset();
}
