// The object store's replies and credentials: a refusal's status and XML body (the first line is the
// status, the rest the body), the credential reply of the gateway and its expiration text, and a
// provider holding such a credential. A refusal always names a code and a message; a refused
// credential is always sent again with a fresh one.
// Links: courier_session os_objectstore
#include <string>
#include <thread>

#include "QZCUser/PellonBRIM/QZBRIMFederationTokenTRELLISModel.h"
#include "base/QZXJSONModel.h"
#include "fuzz/FuzzTarget.h"
#include "os/foundation/Value.h"
#include "os/objectstore/Credentials.h"
#include "os/objectstore/ObjectStoreClient.h"

FUZZ_TARGET(objectstore_reply) {
  auto cut = input.find('\n');
  std::string first(input.substr(0, cut));
  std::string body = cut == std::string_view::npos ? std::string() : std::string(input.substr(cut + 1));
  int status = 0;
  for (char c : first.substr(0, 3)) status = c >= '0' && c <= '9' ? status * 10 + (c - '0') : status;
  auto refusal = os::objectstore::readRefusal(status, body);
  FUZZ_CHECK(!refusal.code.empty() && !refusal.message.empty());
  FUZZ_CHECK(!refusal.credentialRefused || refusal.retry);
  FUZZ_CHECK(refusal.retry == (refusal.credentialRefused || status >= 500));

  (void)os::objectstore::parseExpiration(std::string(input));
  auto reply = QZXJSONModel::modelWithJSON<QZBRIMFederationTokenTRELLISModel>(os::parseJSON(input));
  if (!reply) return;
  auto token = reply->toDataModel();
  os::objectstore::Credentials credentials{reply->accessKeyId.value_or(""), reply->accessKeySecret.value_or(""),
                                           reply->securityToken.value_or(""), reply->expiration.value_or("")};
  (void)os::objectstore::parseExpiration(credentials.expiration);
  int fetched = 0;
  os::objectstore::CredentialProvider provider([&]() -> std::optional<os::objectstore::Credentials> {
    ++fetched;
    return credentials;
  });
  // The provider is asked off the main thread only, as the store's workers ask it.
  std::thread([&] {
    (void)provider.credentials();
    (void)provider.credentials();
    provider.invalidate();
    (void)provider.credentials();
  }).join();
  FUZZ_CHECK(fetched >= 1 && fetched <= 3);
  (void)token;
}
