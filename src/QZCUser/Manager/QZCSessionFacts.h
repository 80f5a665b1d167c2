#pragma once
// The facts of the current session that code below the session service reads: the signed-in
// courier's profile. The session service writes them at login and log-out; tracking, the web
// container set-up and the screens read them here instead of asking the session service, so
// nothing below it includes it. The app key, secret and environment are in QZCConfigManager.
// Main thread only.
#include <memory>
#include <string>

#include "QZCUser/Manager/QZCUserInfo.h"

class QZCSessionFacts {
 public:
  // The one instance, created on first use (thread-safe).
  static QZCSessionFacts& sharedInstance();

  // The signed-in courier's profile; nullptr before login and after log-out. The session service
  // completes this same object in place while the login runs.
  std::shared_ptr<QZCUserInfo> profile() const { return profile_; }
  void setProfile(std::shared_ptr<QZCUserInfo> profile);
  // The profile only while `courier` (a user id) is the one signed in: what an answer or a read of his
  // writes into the profile, so that one coming after another courier signed in changes nothing of the
  // other's. nullptr for an empty id.
  std::shared_ptr<QZCUserInfo> profileOf(const std::string& courier) const;

  void reset();  // back to no session (between tests)

 private:
  std::shared_ptr<QZCUserInfo> profile_;
};
