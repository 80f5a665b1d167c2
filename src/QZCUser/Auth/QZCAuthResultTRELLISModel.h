#pragma once
// Records of the login reply (the "data" of the registerlogin answer).
#include <optional>
#include <string>

#include "QZCUser/Manager/QZCUserInfo.h"
#include "QZCUser/TRELLIS/QZCTrellisModel.h"

class QZCAuthResultSessionTRELLISModel : public QZCTrellisModel {
 public:
  std::optional<std::string> sessionId;
  std::optional<std::string> refreshToken;
  OS_RECORD(QZCAuthResultSessionTRELLISModel, QZCTrellisModel, OS_FIELD(sessionId), OS_FIELD(refreshToken))
};

class QZCAuthResultSignatureTRELLISModel : public QZCTrellisModel {
 public:
  std::optional<std::string> appToken;
  std::optional<std::string> domain;
  std::optional<std::string> nonce;
  std::optional<std::string> org;
  std::optional<std::string> signature;
  std::optional<std::string> timestamp;
  OS_RECORD(QZCAuthResultSignatureTRELLISModel, QZCTrellisModel, OS_FIELD(appToken), OS_FIELD(domain),
            OS_FIELD(nonce), OS_FIELD(org), OS_FIELD(signature), OS_FIELD(timestamp))
};

class QZCAuthResultTRELLISModel : public QZCTrellisModel {
 public:
  std::optional<QZCAuthResultSessionTRELLISModel> session;
  std::optional<QZCAuthResultSignatureTRELLISModel> signature;
  std::optional<QZCAuthResultUserInfoModel> userInfo;
  OS_RECORD(QZCAuthResultTRELLISModel, QZCTrellisModel, OS_FIELD(session), OS_FIELD(signature), OS_FIELD(userInfo))
};
