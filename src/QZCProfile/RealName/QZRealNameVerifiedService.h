#pragma once
// The payment-account authorisation service: binding, unbinding and the bind status of the courier's
// payment account, with an SMS check first. The server signs an authorisation request, the payment
// app authorises it, and only the auth code that comes back goes on to the server, which decides;
// what the payment app reports is otherwise not trusted. A sign reply that is not text, and a bind
// reply that is not an object, are failures with a message (kQZRealNameBadReplyText), never a success
// without data.
//
// Main thread; blocks run once, on the main queue, in a later turn; empty blocks are skipped.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisModel.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Object.h"

inline constexpr const char* kQZRealNameErrorDomain = "QZRealNameVerifiedService";
inline constexpr const char* kQZRealNameBadReplyText = "服务返回数据异常，请稍后重试";
// The service's answers that an account is bound already (to a binding) or that none is (to an
// unbinding): what the courier asked for holds, so the pages settle the action from the bind status.
inline constexpr long long kQZRealNameAlreadyBoundCode = 2018;
inline constexpr long long kQZRealNameNotBoundCode = 2017;
// Shown while a binding or an unbinding whose answer never came is confirmed from the bind status.
// A binding or an unbinding still not seen in the bind status once its request can no longer be
// carried out.
inline constexpr const char* kQZRealNameNotDoneText = "操作未完成，请重试";

class QZCCourierBindedMirelleModel : public QZCTrellisModel {
 public:
  std::optional<std::string> mirelleLoginAccount;
  std::optional<std::string> encryptIdentityCard;
  std::optional<std::string> realName;
  OS_RECORD_DECLARE(QZCCourierBindedMirelleModel)
};

class QZRealNameVerifiedServiceNetworkProtocol {
 public:
  using Failure = std::function<void(const os::ErrorRef& error)>;
  using Done = std::function<void()>;
  virtual ~QZRealNameVerifiedServiceNetworkProtocol() = default;
  virtual void mirelleSignWithTargetId(const std::optional<std::string>& targetId,
                                       std::function<void(std::optional<std::string> info)> success, Failure failure) = 0;
  virtual void bindMirelleWithAuthString(const std::optional<std::string>& authCode,
                                         std::function<void(std::shared_ptr<QZCCourierBindedMirelleModel>)> success,
                                         Failure failure) = 0;
  virtual void unBindMirelleWithAuthString(const std::optional<std::string>& authCode, Done success, Failure failure) = 0;
  virtual void requestSMSCodeWithMobile(const std::optional<std::string>& mobile, Done success, Failure failure) = 0;
  virtual void verifySMSCodeWithSMSCode(const std::optional<std::string>& code, Done success, Failure failure) = 0;
  virtual void getCurrentAccountMirelleInfo(std::function<void(const os::Value& status)> success, Failure failure) = 0;
};

class QZRealNameVerifiedServiceNetworkIMP : public os::Object, public QZRealNameVerifiedServiceNetworkProtocol {
 public:
  QZRealNameVerifiedServiceNetworkIMP();
  std::shared_ptr<QZCTrellisSessionManager> sessionManager() const { return sessionManager_; }
  void mirelleSignWithTargetId(const std::optional<std::string>& targetId,
                               std::function<void(std::optional<std::string> info)> success, Failure failure) override;
  void bindMirelleWithAuthString(const std::optional<std::string>& authCode,
                                 std::function<void(std::shared_ptr<QZCCourierBindedMirelleModel>)> success,
                                 Failure failure) override;
  void unBindMirelleWithAuthString(const std::optional<std::string>& authCode, Done success, Failure failure) override;
  void requestSMSCodeWithMobile(const std::optional<std::string>& mobile, Done success, Failure failure) override;
  void verifySMSCodeWithSMSCode(const std::optional<std::string>& code, Done success, Failure failure) override;
  void getCurrentAccountMirelleInfo(std::function<void(const os::Value& status)> success, Failure failure) override;

 private:
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};

class QZRealNameVerifiedServiceIMP : public os::Object {
 public:
  using Failure = QZRealNameVerifiedServiceNetworkProtocol::Failure;
  using Done = QZRealNameVerifiedServiceNetworkProtocol::Done;

  std::shared_ptr<QZRealNameVerifiedServiceNetworkProtocol> networkIMP() const { return networkIMP_; }
  void setNetworkIMP(std::shared_ptr<QZRealNameVerifiedServiceNetworkProtocol> n) { networkIMP_ = std::move(n); }

  // A new request identifier: the milliseconds now plus a process-wide counter times 2^44, in base 62.
  std::string generateUniqueString();
  static std::string uniqueStringFor(std::uint64_t millis, std::uint64_t counter);
  // "QZ" and the app key's leading integer as 8 upper-case hexadecimal digits; absent without app key.
  std::optional<std::string> generateHostURLScheme() const;
  static std::optional<std::string> schemeForAppKey(const std::optional<std::string>& appKey);
  // True for a completed authorisation (status 9000, success "true", a sign type); then the open id
  // and the auth code, without their quotes. Nothing else of the result is used.
  bool verifyMirelleAuthResult(const os::Value& result, std::optional<std::string>* openId,
                               std::optional<std::string>* authCode) const;
  // The auth code of a completed authorisation whose open id and auth code are both present; nothing
  // otherwise (the binding and unbinding pages go on only with it).
  std::optional<std::string> authCodeOfMirelleAuthResult(const os::Value& result) const;
  static os::Value generateStringToDic(const std::string& text);

  void mirelleSignWithTargetId(const std::optional<std::string>& targetId,
                               std::function<void(std::optional<std::string> info)> success, Failure failure);
  void bindMirelleWithAuthString(const std::optional<std::string>& authCode,
                                 std::function<void(std::shared_ptr<QZCCourierBindedMirelleModel>)> success, Failure failure);
  void unBindMirelleWithAuthString(const std::optional<std::string>& authCode, Done success, Failure failure);
  void requestSMSCodeWithMobile(const std::optional<std::string>& mobile, Done success, Failure failure);
  void verifySMSCodeWithSMSCode(const std::optional<std::string>& code, Done success, Failure failure);
  void getCurrentAccountMirelleInfo(std::function<void(const os::Value& status)> success, Failure failure);

 private:
  std::shared_ptr<QZRealNameVerifiedServiceNetworkProtocol> networkIMP_;
};

class QZRealNameVerifiedServiceFactory {
 public:
  static std::shared_ptr<QZRealNameVerifiedServiceIMP> defaultServiceIMP();
  static std::shared_ptr<QZRealNameVerifiedServiceIMP> createServiceIMPWithNetwork(
      std::shared_ptr<QZRealNameVerifiedServiceNetworkProtocol> network);
};
