/*
 * Sends one file to an object store as a signed https PUT and reports the outcome through a
 * completion. putObject packs its parameters into an Attempt and moves to one serial queue, where
 * the file is hashed before the first send. attempt then signs and sends, and the answer hops back
 * to that queue, to end in finish or in another attempt. The Attempt carries the digests, the
 * retry count and the completion from one send to the next. The queued lambdas hold a shared
 * pointer to the client, so it outlives its running puts.
 */
#include "os/objectstore/ObjectStoreClient.h"

#include "os/net/HttpClient.h"
#include "os/net/TransportError.h"
#include "os/objectstore/Signer.h"
#include "os/security/Digest.h"

namespace os::objectstore {

namespace {

// The process's object-store worker: made once and never destroyed, so a put that ends while its
// client is being released never has to stop the queue it runs on.
Queue& workerQueue() {
  static Queue* queue = new Queue("com.courier.objectstore");
  return *queue;
}

// The message replaces an NSLocalizedDescription already in extra; the other entries stay as the
// error's details.
ErrorRef makeStoreError(ErrorCode code, const std::string& message, Value extra = Value::object()) {
  Value info = std::move(extra);
  info["NSLocalizedDescription"] = message;
  return makeError(kErrorDomain, static_cast<long long>(code), info);
}

// The text of the first <name>...</name> of an XML answer.
std::string xmlElement(const std::string& body, const std::string& name) {
  // The tag must match exactly, so an element with attributes is not found, and entities stay
  // undecoded. A missing or unclosed element gives an empty text, which readRefusal takes as
  // absent.
  std::string open = "<" + name + ">", close = "</" + name + ">";
  auto start = body.find(open);
  if (start == std::string::npos) return {};
  start += open.size();
  auto end = body.find(close, start);
  return end == std::string::npos ? std::string() : body.substr(start, end - start);
}

// "https://host:port/base" -> host part and path prefix; false for anything but https.
bool splitEndpoint(const std::string& endpoint, std::string* host, std::string* basePath) {
  static const std::string scheme = "https://";
  // The comparison is case-sensitive, so a scheme in capitals is refused too.
  if (endpoint.compare(0, scheme.size(), scheme) != 0) return false;
  std::string rest = endpoint.substr(scheme.size());
  // After the scheme, "store:9000/base/" gives the host "store:9000" and the path "/base";
  // "store:9000" alone gives an empty path. Dropping the trailing slashes keeps attempt, which
  // adds its own "/", from doubling them.
  auto slash = rest.find('/');
  *host = rest.substr(0, slash);
  *basePath = slash == std::string::npos ? "" : rest.substr(slash);
  while (!basePath->empty() && basePath->back() == '/') basePath->pop_back();
  // User info before "@" would land in the host, and so would a query or fragment that follows it
  // without a slash; these make the endpoint invalid.
  return !host->empty() && host->find_first_of("@?# ") == std::string::npos;
}

}  // namespace

StoreRefusal readRefusal(int status, const std::string& body) {
  StoreRefusal refusal;
  refusal.code = xmlElement(body, "Code");
  refusal.message = xmlElement(body, "Message");
  if (refusal.code.empty()) refusal.code = "HTTP" + std::to_string(status);
  if (refusal.message.empty()) refusal.message = "The object store refused the request.";
  refusal.credentialRefused = refusal.code == "ExpiredToken" || refusal.code == "InvalidAccessKeyId" ||
                              refusal.code == "InvalidToken" || refusal.code == "TokenRefreshRequired";
  // A 503 with an empty body becomes "HTTP503" and is retried for its status; a 403 with
  // ExpiredToken is retried for its code; a 403 with SignatureDoesNotMatch is final, as the same
  // request would fail again.
  refusal.retry = refusal.credentialRefused || status >= 500;
  return refusal;
}

std::optional<std::string> base64MD5OfFile(const std::filesystem::path& file) {
  auto digest = security::digestFile(security::DigestAlgorithm::MD5, file);
  if (!digest) return std::nullopt;
  return base64Encode(*digest);
}

struct ObjectStoreClient::Attempt {
  PutObjectRequest request;
  Completion completion;
  std::string md5;
  std::string sha256;
  int retriesLeft = 0;
};

std::shared_ptr<ObjectStoreClient> ObjectStoreClient::create(std::string endpoint, std::string region,
                                                             std::shared_ptr<CredentialProvider> provider,
                                                             Configuration configuration) {
  // The constructor is private, so std::make_shared cannot reach it. The client must be owned by a
  // shared_ptr, because putObject and attempt call shared_from_this, which throws without such an
  // owner.
  return std::shared_ptr<ObjectStoreClient>(
      new ObjectStoreClient(std::move(endpoint), std::move(region), std::move(provider), configuration));
}

ObjectStoreClient::ObjectStoreClient(std::string endpoint, std::string region,
                                     std::shared_ptr<CredentialProvider> provider, Configuration configuration)
    : endpoint_(std::move(endpoint)),
      region_(std::move(region)),
      provider_(std::move(provider)),
      configuration_(configuration),
      http_(net::HttpClient::create()) {
  http_->setTimeoutInterval(configuration_.requestTimeout);
  http_->setResourceTimeout(configuration_.resourceTimeout);
  // The signature covers host and path and would not fit another address, so a redirect comes back
  // as an answer other than 2xx and ends as a refusal.
  http_->setFollowsRedirects(false);
}

ObjectStoreClient::~ObjectStoreClient() = default;

std::string ObjectStoreClient::endpoint() const {
  // The endpoint is the one field that changes after construction; the worker queue reads it while
  // other threads may set it.
  std::lock_guard lock(mutex_);
  return endpoint_;
}

void ObjectStoreClient::setEndpoint(std::string endpoint) {
  // Each attempt reads the endpoint anew, so a change also reaches the retries of puts already
  // running.
  std::lock_guard lock(mutex_);
  endpoint_ = std::move(endpoint);
}

void ObjectStoreClient::putObject(PutObjectRequest request, Completion completion) {
  auto a = std::make_shared<Attempt>();
  a->request = std::move(request);
  a->completion = std::move(completion);
  // A negative count means no retries; a count of 2 allows three sends in all.
  a->retriesLeft = std::max(0, configuration_.maxRetryCount);
  workerQueue().async([self = shared_from_this(), a] {
    if (a->request.bucket.empty() || a->request.key.empty()) {
      return self->finish(a, makeStoreError(ErrorCode::invalidRequest, "The bucket and the object key must not be empty."));
    }
    // Both digests are taken from disk in pieces; the file is never held whole.
    auto sha = security::digestFile(security::DigestAlgorithm::SHA256, a->request.file);
    // An MD5 given by the caller saves a second pass over the file and is sent as given.
    std::optional<std::string> md5 = a->request.contentMD5.empty() ? base64MD5OfFile(a->request.file)
                                                                   : std::optional<std::string>(a->request.contentMD5);
    if (!sha || !md5) {
      return self->finish(a, makeStoreError(ErrorCode::cannotReadFile,
                                            "The file cannot be read: " + a->request.file.string()));
    }
    // Retries reuse these digests, so the file must stay unchanged until the completion runs;
    // otherwise the body no longer matches the signed hash.
    a->sha256 = hexEncode(*sha);
    a->md5 = *md5;
    self->attempt(a);
  });
}

// Runs on the worker queue, for the first send and for each retry, and signs afresh each time with
// the current time and credential.
void ObjectStoreClient::attempt(std::shared_ptr<Attempt> a) {
  std::string host, basePath;
  if (!splitEndpoint(endpoint(), &host, &basePath)) {
    return finish(a, makeStoreError(ErrorCode::invalidRequest, "The object store's endpoint must be an https URL."));
  }
  auto credentials = provider_ ? provider_->credentials() : std::nullopt;
  if (!credentials) {
    return finish(a, makeStoreError(ErrorCode::noCredentials, "No valid credentials to sign the request."));
  }
  SigningRequest signing;
  signing.method = "PUT";
  signing.host = host;
  // One string is both signed and sent, since the store checks the signature against the path it
  // receives. Base "/base", bucket "b" and key "a b.txt" give "/base/b/a%20b.txt".
  signing.path = basePath + "/" + encodeKeyPath(a->request.bucket) + "/" + encodeKeyPath(a->request.key);
  signing.payloadHash = a->sha256;
  signing.headers = {{"Content-MD5", a->md5}, {"Content-Type", a->request.contentType}};
  SigningKey key{credentials->accessKeyId, credentials->secretAccessKey, region_, kDefaultService};
  std::string authorization = signRequest(signing, key, credentials->sessionToken, Date::now());
  // Copy only after signRequest, which adds the date, token and payload hash headers that must
  // travel with the request. Authorization and Expect are appended to the copy and stay unsigned.
  net::Headers headers = signing.headers;
  headers.emplace_back("Authorization", authorization);
  // curl would otherwise wait for a "100 Continue" the store may not send.
  headers.emplace_back("Expect", "");

  auto self = shared_from_this();
  http_->putFile("https://" + host + signing.path, a->request.file, headers,
                  [self, a](const net::HttpResponse& response, ErrorRef error) {
                    // Off the network worker at once: a retry may wait for a credential.
                    workerQueue().async([self, a, response, error] {
                      if (!error && response.isSuccessStatus()) return self->finish(a, nullptr);
                      ErrorRef failure;
                      bool retry = false;
                      if (error) {
                        // A file that cannot be read ends the put whatever retries are left.
                        if (net::isTransportError(error, net::TransportErrorCode::cannotReadFile)) {
                          return self->finish(a, makeStoreError(ErrorCode::cannotReadFile,
                                                                "The file cannot be read: " + a->request.file.string()));
                        }
                        failure = makeStoreError(ErrorCode::transport, error->localizedDescription().value_or("transport failure"),
                                                 Value{{"underlying", error->localizedDescription().value_or("")}});
                        retry = true;
                      } else {
                        StoreRefusal refusal = readRefusal(response.status, response.body);
                        failure = makeStoreError(ErrorCode::refused, refusal.code + ": " + refusal.message,
                                                 Value{{kErrorStoreCodeKey, refusal.code}, {kErrorStatusKey, response.status}});
                        // Dropped before the retry, so that the next attempt asks for another
                        // credential, and also when no retries are left, so that a later put does
                        // not start with the refused one.
                        if (refusal.credentialRefused && self->provider_) self->provider_->invalidate();
                        retry = refusal.retry;
                      }
                      // The retry starts at once, without a delay. When the count is used up, the
                      // caller gets the failure of the last send.
                      if (retry && a->retriesLeft > 0) {
                        --a->retriesLeft;
                        return self->attempt(a);
                      }
                      self->finish(a, failure);
                    });
                  },
                  a->request.progress);
}

void ObjectStoreClient::finish(std::shared_ptr<Attempt> a, ErrorRef error) {
  // The completion is moved out before it is called, so a second finish on the same Attempt would
  // call nothing, and what it captured is released when this call ends.
  Completion completion = std::move(a->completion);
  a->completion = nullptr;
  if (completion) completion(std::move(error));
}

}  // namespace os::objectstore
