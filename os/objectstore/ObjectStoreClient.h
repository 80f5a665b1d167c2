#pragma once
// Client of an S3-compatible object store: PUT of one file as an object, path-style
// (<endpoint>/<bucket>/<key>), signed with AWS Signature Version 4 and a temporary credential from a
// CredentialProvider, with the file's Content-MD5 (RFC 1864) and SHA-256 computed from disk.
//
// Threads: every put runs on the client's worker queue; the provider's getter, the progress calls
// and the completion run on object-store worker threads (progress: the network worker; completion:
// the object store's worker queue, one serial queue of the process), never on the main queue. A caller that touches app state re-posts.
//
// Retries: a put that fails by transport, by a 5xx answer, or because the store refused the credential
// (expired or unknown: the kept credential is then dropped and a new one fetched) is sent again, at
// most maxRetryCount more times. Other refusals (digest, signature, access, missing bucket) end it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "os/foundation/Error.h"
#include "os/foundation/RunLoop.h"
#include "os/objectstore/Credentials.h"

namespace os::net {
class HttpClient;
}

namespace os::objectstore {

inline constexpr const char* kErrorDomain = "os.objectstore";
// The store's refusal code ("SignatureDoesNotMatch", ...) and HTTP status in a refusal's userInfo.
inline constexpr const char* kErrorStoreCodeKey = "storeCode";
inline constexpr const char* kErrorStatusKey = "statusCode";

enum class ErrorCode : long long {
  noCredentials = 1,      // the provider gave no usable credential
  cannotReadFile = 2,     // the file cannot be read (nothing was sent)
  refused = 3,            // the store answered with a refusal (storeCode, statusCode)
  transport = 4,          // the request did not get an answer (the transport error is "underlying")
  invalidRequest = 5,     // an empty bucket or key, or a bad endpoint
};

struct Configuration {
  int maxRetryCount = 2;
  double requestTimeout = 30;     // seconds without progress
  double resourceTimeout = 86400;  // seconds for a whole transfer
};

// Progress of one put: bytes sent now, in all, expected in all.
using Progress = std::function<void(std::int64_t sentNow, std::int64_t totalSent, std::int64_t expected)>;

struct PutObjectRequest {
  std::string bucket;
  std::string key;
  std::filesystem::path file;
  std::string contentMD5;  // Base64 of the file's MD5; computed from the file when empty
  std::string contentType = "application/octet-stream";
  Progress progress;
};

// What an answer other than 2xx says: the store's code and message from its XML body (the first
// <Code> and <Message>; "HTTP<status>" and a plain sentence when missing), whether the store refused
// the credential (the kept one is then dropped) and whether the put is worth sending again.
struct StoreRefusal {
  std::string code;
  std::string message;
  bool credentialRefused = false;
  bool retry = false;
};
StoreRefusal readRefusal(int status, const std::string& body);

// The Base64 text of the MD5 digest of a file's bytes, read in pieces; absent when unreadable.
std::optional<std::string> base64MD5OfFile(const std::filesystem::path& file);

class ObjectStoreClient : public std::enable_shared_from_this<ObjectStoreClient> {
 public:
  using Completion = std::function<void(ErrorRef error)>;  // nil on success

  // `endpoint`: "https://host[:port]" (http refused at put time); `region`: the signing region.
  static std::shared_ptr<ObjectStoreClient> create(std::string endpoint, std::string region,
                                                   std::shared_ptr<CredentialProvider> provider,
                                                   Configuration configuration = {});
  ~ObjectStoreClient();

  std::string endpoint() const;
  void setEndpoint(std::string endpoint);
  const Configuration& configuration() const { return configuration_; }

  // Starts the put; the completion is called exactly once, on the client's worker queue.
  void putObject(PutObjectRequest request, Completion completion);

 private:
  ObjectStoreClient(std::string endpoint, std::string region, std::shared_ptr<CredentialProvider> provider,
                    Configuration configuration);
  struct Attempt;
  void attempt(std::shared_ptr<Attempt> a);
  void finish(std::shared_ptr<Attempt> a, ErrorRef error);

  mutable std::mutex mutex_;
  std::string endpoint_;
  std::string region_;
  std::shared_ptr<CredentialProvider> provider_;
  Configuration configuration_;
  std::shared_ptr<net::HttpClient> http_;
};

}  // namespace os::objectstore
