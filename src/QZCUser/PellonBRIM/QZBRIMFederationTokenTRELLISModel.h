#pragma once
// The object store's temporary credential: as the gateway sends it, and as the upload manager uses it.
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisModel.h"

class QZBRIMFederationTokenModel;

// "access_key_id", "access_key_secret", "security_token", "expiration" of the gateway's reply.
class QZBRIMFederationTokenTRELLISModel : public QZCTrellisModel {
 public:
  std::optional<std::string> accessKeyId;
  std::optional<std::string> accessKeySecret;
  std::optional<std::string> securityToken;
  std::optional<std::string> expiration;  // the credential's end, "yyyy-MM-dd'T'HH:mm:ssZ"

  QZBRIMFederationTokenModel toDataModel() const;
  OS_RECORD_DECLARE(QZBRIMFederationTokenTRELLISModel)
};

class QZBRIMFederationTokenModel {
 public:
  std::optional<std::string> accessKeyId;
  std::optional<std::string> accessKeySecret;
  std::optional<std::string> securityToken;
  std::optional<std::string> expirationDateString;
};
