#pragma once
// The only object that talks to the long-connection push client: starts the connection for the chosen
// environment, binds and unbinds the courier's user id, the device token and service ids, sends bytes
// to a service id and hands received bytes to a service's data handler. Every result that comes from
// the push client reaches its caller on the main queue; argument checks answer at once.
//
// It never blocks and never gives up on what was asked: a start, a user bind or a service bind that
// could not be confirmed (the broker away) reports its error to the caller as always, stays wanted,
// and is applied when the push channel comes up. A user bind asked for while the start is still
// running waits for the start's end (at most 30 s, then -3) without blocking the caller; when the
// start ends later, the last requested user is bound after all. When the channel comes back after a
// loss, kQZCTarnChannelDidRestoreNotification is posted on the main queue.
//
// Threads: call from the main thread (sendData also from other threads). Handlers run on the main
// queue in a later turn, argument errors included: a handler never runs inside the call that gave it.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Error.h"
#include "os/foundation/Object.h"
#include "os/foundation/RunLoop.h"
#include "os/push/PushClient.h"

enum QZCTarnInitializationStatus : long long {
  QZCTarnInitializationStatusNotStarted = 0,
  QZCTarnInitializationStatusStarting = 1,
  QZCTarnInitializationStatusReady = 2,
  QZCTarnInitializationStatusFailed = 3,
};

// The wrapper's own error codes (domain "QZDovovezIVEErrorDomain"); errors of the push client pass
// through unchanged.
enum QZCTarnErrorCode : long long {
  QZCTarnErrorEmptyUserId = -1,      // "用户ID不能为空"
  QZCTarnErrorNotStarted = -2,       // "还未初始化TARN，无法绑定UserId"
  QZCTarnErrorStartFailed = -3,      // "初始化TARN失败": the start failed, or did not end within 30 s
  QZCTarnErrorNoUserBound = -4,      // "还未绑定用户，待绑定用户成功后会自动尝试上传"
  QZCTarnErrorEmptyServiceId = -5,   // "ServiceID不能为空"
};

// Posted on the main queue when the push channel is up again after it was lost (userInfo:
// "sessionResumed" true when the broker kept what arrived meanwhile). Screens that reload on an
// order push reload then too.
inline constexpr const char* kQZCTarnChannelDidRestoreNotification = "QZCTarnChannelDidRestoreNotification";

class QZCTarnManager : public os::Object, public os::push::RoutingPolicyProvider {
 public:
  using CompletionHandler = std::function<void(const os::ErrorRef& error)>;
  // (data id, data, error): either the first two or the error.
  using DataHandler = std::function<void(const std::optional<std::string>& dataId,
                                         const std::optional<std::string>& data, const os::ErrorRef& error)>;

  static std::shared_ptr<QZCTarnManager> sharedInstance();

  void startWithAppKey(const std::optional<std::string>& appKey, const std::optional<std::string>& appSecret);
  // The broker login the service issued to this device at the courier's sign-in (kept in memory
  // only); the channel connects with it from now on, in place of the app key. Any thread.
  void setBrokerLogin(std::optional<os::push::BrokerLogin> login);
  void bindUserId(const std::optional<std::string>& userId, CompletionHandler completionHandler);
  // The same; when this bind ends with an error but the user is bound later (the start or the
  // channel came back), `boundLater` is called on the main queue then. A newer bind or an unbind
  // replaces it.
  void bindUserId(const std::optional<std::string>& userId, CompletionHandler completionHandler,
                  std::function<void()> boundLater);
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
  struct PendingBind {
    std::uint64_t id;
    std::string userId;
    CompletionHandler handler;
  };
  static os::ErrorRef errorFor(QZCTarnErrorCode code);
  std::shared_ptr<QZCTarnManager> self();
  void setUserId(std::optional<std::string> v);
  std::shared_ptr<os::push::PushClient> pushClient() const;
  // Main queue: the start's app registration answered.
  void startEnded(const os::ErrorRef& error);
  void bindApp();
  // Main queue: what is wanted and not confirmed is asked for again.
  void applyWanted();
  void onConnectionEvent(const os::push::ConnectionEvent& event);
  // Binds `userId` for the caller; errors that only mean "not now" keep the user wanted.
  void bindWantedUser(const std::string& userId, CompletionHandler completionHandler);

  std::atomic<long long> status_{QZCTarnInitializationStatusNotStarted};
  mutable std::mutex mutex_;  // userId and deviceToken are read on other threads too
  std::shared_ptr<os::push::PushClient> client_;
  std::optional<os::push::BrokerLogin> brokerLogin_;
  std::optional<std::string> deviceToken_;
  std::optional<std::string> userId_;
  // Main thread only.
  bool startInFlight_ = false;            // an app registration for the start is with the client
  std::optional<std::string> wantedUser_;  // the user last asked for, until unbound
  bool wantedUserConfirmed_ = false;
  bool userBindInFlight_ = false;
  std::function<void()> boundLater_;
  std::vector<PendingBind> pendingBinds_;  // asked for during the start
  std::uint64_t nextPendingId_ = 1;
};
