#pragma once
// The sandbox's S3-style object store: path-style PUT on its own loopback HTTPS port, every request
// checked as an S3 store checks it (AWS Signature Version 4 with the temporary credentials the gateway
// issued through "vendrel.pardo.sdklog.getbrimstsinfo", their session token and expiry, Content-MD5
// and the signed payload hash) and refused with S3's XML error answers. Objects are files under
// <state>/objects/<bucket>/<key>, each written atomically.
//
// Credentials are rows of the table `store_credentials`; each is scoped to the user it was issued to:
//   - an account A in sign-in, before it has a session ("signin:A", issued against its sign-in proof):
//     "pardoapp" keys "<digits>-A" followed by the end or anything but a digit;
//   - a courier U: "pardo-log-ios" keys beginning "U_", and "pardoapp" keys "<digits>-U" as above.
// An object larger than the setting "objectstore.max.bytes" (default 20 MiB) is refused.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/foundation/Value.h"
#include "tools/sandbox/Certificates.h"
#include "tools/sandbox/SandboxState.h"

namespace httplib {
class Server;
}

namespace sandbox {

class RequestLog;

inline constexpr const char* kLogBucket = "pardo-log-ios";
inline constexpr const char* kVerificationBucket = "pardoapp";
// The signing region of the store (setting "objectstore.region" replaces it).
inline constexpr const char* kStoreRegion = "cn-hangzhou";
// How long an issued credential lives (setting "objectstore.credential.lifetime", seconds).
inline constexpr std::int64_t kCredentialLifetimeSeconds = 900;

struct StoreCredential {
  std::string accessKeyId, secret, token, userId;
  std::int64_t expires = 0;  // ms since 1970
};

inline constexpr std::int64_t kDefaultMaxObjectBytes = 20 * 1024 * 1024;
// The scope of a credential issued to an account in sign-in.
inline std::string signInScope(std::int64_t accountId) { return "signin:" + std::to_string(accountId); }

// Issues a credential for the user with the configured lifetime.
StoreCredential issueStoreCredential(SandboxState& state, const std::string& userId);
std::optional<StoreCredential> storeCredential(SandboxState& state, const std::string& accessKeyId);
// Makes every issued credential end `seconds` from now (or keeps an earlier end); the number changed.
int shortenStoreCredentials(SandboxState& state, std::int64_t seconds);
// The wire form of a credential: "access_key_id", "access_key_secret", "security_token", "expiration".
os::Value storeCredentialWire(const StoreCredential& credential);
// Whether the user's credential may write the key in the bucket (see above).
bool storeScopeAllows(const std::string& userId, const std::string& bucket, const std::string& key);

struct StoredObject {
  std::string bucket, key;
  std::int64_t size = 0;
  std::string md5Hex;
};
std::vector<StoredObject> listStoredObjects(const std::filesystem::path& stateDir);

struct StoreReply {
  int status = 200;
  std::string body;  // XML for refusals
  std::string code;  // the S3 code of a refusal, empty on success
  std::string etag;
};

class ObjectStore {
 public:
  ObjectStore(SandboxState& state, std::filesystem::path stateDir, RequestLog& log);
  ~ObjectStore();

  bool start(const CertificateFiles& certificates, int port, std::string* error);
  void stop();
  int port() const { return port_; }

  // Checks and serves one request (the HTTP layer's work without the transport). `target` is the path
  // as sent (percent-encoded, query included); header names in any case.
  StoreReply handle(const std::string& method, const std::string& target,
                    const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body);

 private:
  SandboxState& state_;
  std::filesystem::path stateDir_;
  RequestLog& log_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace sandbox
