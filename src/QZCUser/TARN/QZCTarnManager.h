#pragma once
// The only object that talks to the long-connection push client: starts the connection for the chosen
// environment, binds and unbinds the courier's user id, the device token and service ids, sends bytes
// to a service id and hands received bytes to a service's data handler. Every result that comes from
// the push client reaches its caller on the main queue; argument checks answer at once.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "os/foundation/Error.h"
#include "os/foundation/Object.h"
#include "os/push/PushClient.h"

enum QZCTarnInitializationStatus : long long {
  QZCTarnInitializationStatusNotStarted = 0,
  QZCTarnInitializationStatusStarting = 1,
  QZCTarnInitializationStatusReady = 2,
  QZCTarnInitializationStatusFailed = 3,
};

class QZCTarnManager : public os::Object, public os::push::RoutingPolicyProvider {
 public:
  using CompletionHandler = std::function<void(const os::ErrorRef& error)>;
  // (data id, data, error): either the first two or the error.
  using DataHandler = std::function<void(const std::optional<std::string>& dataId,
                                         const std::optional<std::string>& data, const os::ErrorRef& error)>;

  static std::shared_ptr<QZCTarnManager> sharedInstance();

  void startWithAppKey(const std::optional<std::string>& appKey, const std::optional<std::string>& appSecret);
  void bindUserId(const std::optional<std::string>& userId, CompletionHandler completionHandler);
  void unbindUserId(const std::optional<std::string>& userId, CompletionHandler completionHandler);
  void bindDeviceToken(const std::optional<std::string>& deviceToken, CompletionHandler completionHandler);
  void unbindDeviceTokenWithCompletionHandler(CompletionHandler completionHandler);
  void bindServiceId(const std::optional<std::string>& serviceId, CompletionHandler completionHandler,
                     DataHandler dataHandler);
  void unbindServiceId(const std::optional<std::string>& serviceId, CompletionHandler completionHandler);
  void sendData(const std::string& data, const std::string& serviceId, CompletionHandler completionHandler);

  // The unchecked forms: straight to the push client.
  void p_bindUserId(const std::string& userId, CompletionHandler completionHandler);
  void p_unbindUserId(const std::string& userId, CompletionHandler completionHandler);
  void p_bindDeviceToken(const std::optional<std::string>& deviceToken, CompletionHandler completionHandler);
  void p_unbindDeviceTokenWithCompletionHandler(CompletionHandler completionHandler);
  void p_bindServiceId(const std::string& serviceId, CompletionHandler completionHandler, DataHandler dataHandler);
  void p_unbindServiceId(const std::string& serviceId, CompletionHandler completionHandler);

  // Each byte as two lower-case hex digits.
  static std::string hexStringFromData(const std::string& data);

  long long initializationStatus() const { return status_.load(); }
  std::shared_ptr<os::push::PushClient> tsyTarnManager() const;
  std::optional<std::string> deviceToken() const;
  std::optional<std::string> userId() const;

  // The push centre of the deployment (host and one address per environment).
  static std::string centreHost();
  static std::optional<std::string> centreAddress(long long environment);

  // Routing-policy provider of the push client's network layer.
  std::optional<os::push::RoutingPolicy> policyForHost(const std::string& host, const std::string& scheme,
                                                      bool acceleration, bool successAisle) override;
  std::optional<std::string> schemeForHost(const std::string& host) override;
  std::optional<std::string> canonicalNameForHost(const std::string& host) override;

  // Back to a wrapper that has never started (between tests).
  void resetForTesting();

 private:
  void setUserId(std::optional<std::string> v);
  std::shared_ptr<os::push::PushClient> pushClient() const;
  std::mutex startMutex_;
  std::condition_variable startChanged_;
  std::atomic<long long> status_{QZCTarnInitializationStatusNotStarted};
  mutable std::mutex mutex_;  // userId and deviceToken are touched on the push client's threads too
  std::shared_ptr<os::push::PushClient> client_;
  std::optional<std::string> deviceToken_;
  std::optional<std::string> userId_;
};
