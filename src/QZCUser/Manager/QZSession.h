/*
 * Holds ten independent optional strings behind plain getters and setters, all absent at the
 * start. Setting one leaves the others as they were, so a change of user has to set or clear each
 * of them.
 */
#pragma once
// A process-wide record of a signed-in user's identity and of the credentials of an instant-messaging
// service. It only keeps what it is given; it is neither saved nor restored. Main thread only.
#include <optional>
#include <string>
#include <utility>

#include "os/foundation/Object.h"

class QZSession : public os::Object {
 public:
  // The one instance, created on first use (thread-safe).
  static QZSession& sharedInstance();

  // The getters return a reference to the field itself: a later set call changes what a kept
  // reference shows, so copy the value to keep the old one.
  const std::optional<std::string>& openId() const { return openId_; }
  // The setters take their value by copy and move it in, so a temporary string is not copied
  // again. Passing std::nullopt clears the field, while an empty string is stored as a value that
  // is present.
  void setOpenId(std::optional<std::string> v) { openId_ = std::move(v); }
  const std::optional<std::string>& userName() const { return userName_; }
  void setUserName(std::optional<std::string> v) { userName_ = std::move(v); }
  const std::optional<std::string>& phone() const { return phone_; }
  void setPhone(std::optional<std::string> v) { phone_ = std::move(v); }
  const std::optional<std::string>& avatarUrl() const { return avatarUrl_; }
  void setAvatarUrl(std::optional<std::string> v) { avatarUrl_ = std::move(v); }
  const std::optional<std::string>& sessionCode() const { return sessionCode_; }
  void setSessionCode(std::optional<std::string> v) { sessionCode_ = std::move(v); }
  const std::optional<std::string>& tamskAppKey() const { return tamskAppKey_; }
  void setTamskAppKey(std::optional<std::string> v) { tamskAppKey_ = std::move(v); }
  const std::optional<std::string>& tamskNonce() const { return tamskNonce_; }
  void setTamskNonce(std::optional<std::string> v) { tamskNonce_ = std::move(v); }
  const std::optional<std::string>& tamskDomain() const { return tamskDomain_; }
  void setTamskDomain(std::optional<std::string> v) { tamskDomain_ = std::move(v); }
  const std::optional<std::string>& tamskTimestamp() const { return tamskTimestamp_; }
  void setTamskTimestamp(std::optional<std::string> v) { tamskTimestamp_ = std::move(v); }
  // Kept apart from sessionCode: setting either leaves the other unchanged.
  const std::optional<std::string>& tamskSessionCode() const { return tamskSessionCode_; }
  void setTamskSessionCode(std::optional<std::string> v) { tamskSessionCode_ = std::move(v); }

 private:
  // Private, so that sharedInstance() is the only place that constructs one.
  QZSession() = default;

  std::optional<std::string> openId_;
  std::optional<std::string> userName_;
  std::optional<std::string> phone_;
  std::optional<std::string> avatarUrl_;
  std::optional<std::string> sessionCode_;
  std::optional<std::string> tamskAppKey_;
  std::optional<std::string> tamskNonce_;
  std::optional<std::string> tamskDomain_;
  std::optional<std::string> tamskTimestamp_;
  std::optional<std::string> tamskSessionCode_;
};
