/*
 * Holds the login reply as one outer record with four optional parts. The auth service parses the
 * reply into it, then takes the session, the push login and the profile from it one by one. Parts
 * and fields are optional, so users check for absence before reading.
 */
#pragma once
// Records of the login reply (the "data" of the registerlogin answer).
#include <optional>
#include <string>

#include "QZCUser/Manager/QZCUserInfo.h"
#include "QZCUser/TRELLIS/QZCTrellisModel.h"

class QZCAuthResultSessionTRELLISModel : public QZCTrellisModel {
 public:
  std::optional<std::string> sessionId;
  // Kept apart from sessionId, which is the one the auth service puts into the gateway context.
  std::optional<std::string> refreshToken;
  OS_RECORD_DECLARE(QZCAuthResultSessionTRELLISModel)
};

class QZCAuthResultSignatureTRELLISModel : public QZCTrellisModel {
 public:
  std::optional<std::string> appToken;
  std::optional<std::string> domain;
  std::optional<std::string> nonce;
  std::optional<std::string> org;
  std::optional<std::string> signature;
  // Kept as text like the other fields, so a user must convert it before reckoning with it.
  std::optional<std::string> timestamp;
  OS_RECORD_DECLARE(QZCAuthResultSignatureTRELLISModel)
};

// The device's login on the push broker.
class QZCAuthResultPushLoginTRELLISModel : public QZCTrellisModel {
 public:
  std::optional<std::string> username;
  std::optional<std::string> password;
  OS_RECORD_DECLARE(QZCAuthResultPushLoginTRELLISModel)
};

class QZCAuthResultTRELLISModel : public QZCTrellisModel {
 public:
  // Used only when the username is not empty and a password is present; otherwise the push
  // channel's login is left as it was.
  std::optional<QZCAuthResultPushLoginTRELLISModel> pushLogin;
  std::optional<QZCAuthResultSessionTRELLISModel> session;
  std::optional<QZCAuthResultSignatureTRELLISModel> signature;
  // When absent, the auth service goes on with an empty profile, which never matches the stored
  // one and so leads to a profile update request.
  std::optional<QZCAuthResultUserInfoModel> userInfo;
  OS_RECORD_DECLARE(QZCAuthResultTRELLISModel)
};
