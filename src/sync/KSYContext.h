#pragma once
// The shared ground of the topic data-sync client: the context every part of it uses (sync group,
// bound user, transport, topic observers), the "ksy" envelope of outgoing messages, the client's
// protocols and helpers.
//
// Threads: the context is used on the main thread, except that a direct upload may build an envelope
// and hand it to the transport from another thread (group, user and transport are read under a lock).
// Observers are always called on the main queue, in a later turn. The transport answers on the main
// queue.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Error.h"
#include "os/foundation/Value.h"

// The transport through which the sync client sends its bytes (the session service sends them on the
// push channel's service "marlo"). Answers once, on the main queue, with an error or nil.
class KSYLongConnectionProviderProtocol {
 public:
  virtual ~KSYLongConnectionProviderProtocol() = default;
  virtual void sendDataToRemote(const std::string& data,
                                std::function<void(const os::ErrorRef& error, const os::Value& result)> callBack) = 0;
};

// A topic observer. Called on the main queue.
class KSYDelegate {
 public:
  virtual ~KSYDelegate() = default;
  // A business-data item of the observed topic was applied.
  virtual void marloDataChanged(const os::Value& item) = 0;
  // The server reset the client: every topic's local data is gone.
  virtual void marloReseted() {}
  virtual void marloUplinkSuccess(const os::Value& item) { (void)item; }
  virtual void marloUplinkFailed(const os::Value& item) { (void)item; }
};

// A failure-reporting hook (the app sets none).
class KSYAppMonitorProtocol {
 public:
  virtual ~KSYAppMonitorProtocol() = default;
  virtual void commitFailWithPage(const std::string& page, const std::string& monitorPoint,
                                  const std::string& errorCode, const std::string& errorMsg) = 0;
};

// The values of "request_type".
enum KSYRequestType : int {
  KSYRequestTypeInitTopics = 1,
  KSYRequestTypeSync = 2,
  KSYRequestTypeRequestSequence = 3,
  KSYRequestTypeUplink = 4,
  KSYRequestTypeDirectUpload = 5,
  KSYRequestTypeUninitTopics = 6,
};

// The values of "response_type" and "command_type" of inbound envelopes.
enum KSYResponseType : int { KSYResponseTypeSequence = 1, KSYResponseTypeBusinessData = 2, KSYResponseTypeUplinkResult = 3 };
enum KSYCommandType : int { KSYCommandTypeRestart = 1, KSYCommandTypeReset = 2 };

class KSYContext {
 public:
  using SendCallBack = std::function<void(const os::ErrorRef& error, const os::Value& result)>;

  std::optional<std::string> group() const;
  void setGroup(std::optional<std::string> group);
  std::optional<std::string> userId() const;
  void setUserId(std::optional<std::string> userId);
  KSYLongConnectionProviderProtocol* longConnectionProvider() const;
  void setLongConnectionProvider(KSYLongConnectionProviderProtocol* provider);

  // Observers by topic, held weakly.
  void addDelegate(const std::string& topic, const std::shared_ptr<KSYDelegate>& delegate);
  void removeDelegate(const KSYDelegate* delegate);
  // Topics that have at least one live observer, in name order.
  std::vector<std::string> observedTopics() const;
  // Calls `call` on every live observer of every topic (once per topic it is held under), on the main
  // queue in a later turn.
  void performAllDelegates(std::function<void(KSYDelegate&)> call);
  // The same for the observers of one topic.
  void performDelegatesOfTopic(const std::string& topic, std::function<void(KSYDelegate&)> call);

  // Hands the bytes to the transport; false (and the block is never called) without one.
  bool sendDataToRemote(const std::string& data, SendCallBack callBack);
  // Builds the bytes and hands them to the transport only while `userId` is the bound user, who stays
  // bound until they are handed over: once setUserId has unbound a courier, nothing built for him is
  // sent. False (nothing built, the block never called) for another user or without a transport. Any
  // thread; `build` must not change the bound user.
  bool sendDataToRemoteForUser(const std::string& userId, const std::function<std::string()>& build,
                               SendCallBack callBack);

 private:
  mutable std::mutex mutex_;
  std::mutex userChangeMutex_;  // held by a change of the bound user and by a send for a user, taken before mutex_
  std::optional<std::string> group_;
  std::optional<std::string> userId_;
  KSYLongConnectionProviderProtocol* provider_ = nullptr;
  std::map<std::string, std::vector<std::weak_ptr<KSYDelegate>>> delegates_;
};

// The envelope of every outgoing message, as pretty-printed UTF-8 JSON:
// {"protocol":"ksy","version":"1.0","app_version":…,"content":{"request_type":N,
//  "request_parameter":{"group":…,"user_id":…,["topic":…,]"data":…}}}
class KSYRequestBuilder {
 public:
  static std::string buildRequestData(const KSYContext& context, int requestType, const os::Value& data);
  static std::string buildRequestData(const KSYContext& context, const std::string& topic, int requestType,
                                      const os::Value& data);
};

class KSYUtils {
 public:
  static KSYUtils& sharedInstance();
  // The app's short version ("CFBundleShortVersionString").
  static std::string appVersion();
  static void setEnableLog(bool enabled);
  static void commitFailWithPage(const std::string& page, const std::string& monitorPoint, const std::string& errorCode,
                                 const std::string& errorMsg);
  void setAppMonitorDelegate(std::shared_ptr<KSYAppMonitorProtocol> delegate);

 private:
  std::mutex mutex_;
  std::shared_ptr<KSYAppMonitorProtocol> appMonitorDelegate_;
};

// Sequences of the protocol: digit texts compare as the numbers they are ("10" is above "9"); other
// texts compare as texts. Negative, 0 or positive.
int KSYCompareSequences(const std::string& a, const std::string& b);
