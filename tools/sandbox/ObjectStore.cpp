/*
 * Serves a small S3-style upload store over HTTPS and keeps the temporary credentials that sign
 * the uploads. issueStoreCredential() puts a credential in the sandbox's database, the client
 * signs a PUT with it, and ObjectStore::handle() looks it up by access key id, recomputes the
 * signature and checks the body before writing the object below the state folder. handle() stops
 * at the first check that fails and answers with an XML error. The credential functions hold
 * SandboxState's lock while they use the table; start() and stop() frame the server's life.
 */
#include "tools/sandbox/ObjectStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/sandbox/Listen.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>

#include "os/foundation/AppHome.h"
#include "os/foundation/Text.h"
#include "os/objectstore/Signer.h"
#include "os/security/Digest.h"
#include "tools/sandbox/Gateway.h"

namespace sandbox {

namespace fs = std::filesystem;
using os::storage::Statement;

namespace {

// Run by the constructor and by each credential function, because credentials can be issued or
// read without an ObjectStore having been made. IF NOT EXISTS makes the repeats harmless.
void ensureStoreSchema(SandboxState& state) {
  state.databaseHandle()->exec(
      "CREATE TABLE IF NOT EXISTS store_credentials (access_key_id TEXT PRIMARY KEY, secret TEXT NOT NULL, "
      "token TEXT NOT NULL, user_id TEXT NOT NULL, expires INTEGER NOT NULL)");
}

std::string lower(std::string s) {
  // The cast to unsigned char matters: tolower() is undefined for the negative values a plain char
  // can hold.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string xmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// `code` goes into the XML unescaped, so it must stay a fixed word chosen by the caller. The
// message and the resource can repeat text from the request and are escaped.
StoreReply refusal(int status, const std::string& code, const std::string& message, const std::string& resource) {
  StoreReply r;
  r.status = status;
  r.code = code;
  r.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code + "</Code><Message>" + xmlEscape(message) +
           "</Message><Resource>" + xmlEscape(resource) + "</Resource><RequestId>" + randomHex(8) +
           "</RequestId></Error>";
  return r;
}

// Milliseconds are cut off, not rounded: 1999 gives "1970-01-01T00:00:01Z".
std::string isoUtc(std::int64_t ms) {
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// "20261214T091500Z" -> ms since 1970; absent when malformed.
std::optional<std::int64_t> parseAmzDate(const std::string& text) {
  std::tm tm{};
  // strptime() is content when text is left over after the pattern, so the length is checked as
  // well.
  if (text.size() != 16 || !::strptime(text.c_str(), "%Y%m%dT%H%M%SZ", &tm)) return std::nullopt;
  // timegm() reads the fields as UTC; mktime() would shift them by the machine's zone.
  return static_cast<std::int64_t>(::timegm(&tm)) * 1000;
}

// The key becomes a file path below the bucket's folder, so it must not be absolute, hold a NUL
// that would cut the path short, or have a "." or ".." part that leads elsewhere. "a//b" is
// refused too, since two spellings would name one file.
bool validKey(const std::string& key) {
  if (key.empty() || key.size() > 1024 || key.front() == '/') return false;
  if (key.find('\0') != std::string::npos) return false;
  for (const auto& part : os::text::split(key, "/")) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

bool knownBucket(const std::string& bucket) { return bucket == kLogBucket || bucket == kVerificationBucket; }

// Writes the bytes under a temporary name in the same folder, syncs them and renames them over the
// object, so a reader sees the old object or the whole new one.
bool writeObject(const fs::path& file, const std::string& bytes) {
  // Couriers' logs and pictures: folders (0700) and objects (0600) are the sandbox's user's alone.
  if (!os::AppHome::createDirectory(file.parent_path())) return false;
  std::error_code ec;
  // The random name keeps two uploads of the same key from writing into one temporary file.
  // listStoredObjects() skips names by this ".upload-" prefix, so the two must change together.
  fs::path tmp = file.parent_path() / (".upload-" + randomHex(8));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t written = 0;
  // write() may take only part of the bytes, so the loop carries on from where it stopped. An
  // error or a zero ends it, and the length comparison below then counts the upload as failed.
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  bool ok = written == bytes.size() && ::fsync(fd) == 0;
  // close() stands first so that the descriptor is closed even when writing or syncing has failed.
  ok = ::close(fd) == 0 && ok;
  if (ok) fs::rename(tmp, file, ec);
  if (!ok || ec) {
    // Reached after a failed write, sync, close or rename; the half-made file goes and an older
    // object under the key stays as it was.
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

}  // namespace

StoreCredential issueStoreCredential(SandboxState& state, const std::string& userId) {
  auto lock = state.lock();
  ensureStoreSchema(state);
  std::int64_t lifetime = os::longLongValue(state.setting("objectstore.credential.lifetime").value_or(""));
  // A setting that reads as 0 or less falls back to the built-in lifetime, so a credential is not
  // issued already expired.
  if (lifetime <= 0) lifetime = kCredentialLifetimeSeconds;
  // The lifetime is in seconds and `expires` in milliseconds since 1970: 900 seconds adds 900000
  // to the clock.
  StoreCredential c{"STS." + randomHex(10), randomHex(20), randomHex(32), userId, nowMillis() + lifetime * 1000};
  auto s = state.databaseHandle()->prepare(
      "INSERT INTO store_credentials (access_key_id, secret, token, user_id, expires) VALUES (?, ?, ?, ?, ?)");
  s->bind(1, c.accessKeyId);
  s->bind(2, c.secret);
  s->bind(3, c.token);
  s->bind(4, c.userId);
  s->bind(5, c.expires);
  s->execute();
  return c;
}

// Finds a credential whether or not it has expired; the caller must compare `expires` with the
// clock, as handle() does.
std::optional<StoreCredential> storeCredential(SandboxState& state, const std::string& accessKeyId) {
  auto lock = state.lock();
  ensureStoreSchema(state);
  auto s = state.databaseHandle()->prepare(
      "SELECT access_key_id, secret, token, user_id, expires FROM store_credentials WHERE access_key_id = ?");
  s->bind(1, accessKeyId);
  if (s->step() != Statement::Result::Row) return std::nullopt;
  return StoreCredential{s->text(0), s->text(1), s->text(2), s->text(3), s->int64(4)};
}

int shortenStoreCredentials(SandboxState& state, std::int64_t seconds) {
  auto lock = state.lock();
  ensureStoreSchema(state);
  // The WHERE clause lets the update only bring an end forward. With 60 seconds, a credential good
  // for another 900 is cut to 60, while one with 30 left keeps its 30. The return value counts the
  // credentials cut.
  auto s = state.databaseHandle()->prepare("UPDATE store_credentials SET expires = ? WHERE expires > ?");
  std::int64_t end = nowMillis() + seconds * 1000;
  s->bind(1, end);
  s->bind(2, end);
  s->execute();
  return state.databaseHandle()->changes();
}

// What the client is sent: the user id stays behind, and the expiry loses its milliseconds, so the
// text can name a moment up to 999 ms before the one the store enforces.
os::Value storeCredentialWire(const StoreCredential& c) {
  return os::Value{{"access_key_id", c.accessKeyId},
                   {"access_key_secret", c.secret},
                   {"security_token", c.token},
                   {"expiration", isoUtc(c.expires)}};
}

namespace {

// The largest object the store keeps: the setting "objectstore.max.bytes", else 20 MiB.
std::int64_t maxObjectBytes(SandboxState& state) {
  auto text = state.setting("objectstore.max.bytes");
  // At most 12 digits pass the pattern, so stoll() cannot overflow; any other text leaves the
  // default in force.
  if (text && os::text::matchesRegex(*text, R"([1-9][0-9]{0,11})")) return std::stoll(*text);
  return kDefaultMaxObjectBytes;
}

}  // namespace

// Decides whether a credential's user may write this key. An id of the form "signin:42" is judged
// as user 42, but only in the verification bucket.
bool storeScopeAllows(const std::string& userId, const std::string& bucket, const std::string& key) {
  if (userId.rfind("signin:", 0) == 0) {
    return bucket == kVerificationBucket && storeScopeAllows(userId.substr(7), bucket, key);
  }
  // Credentials issued before sign-in proofs ("0") write nothing any more.
  if (userId.empty() || userId == "0" || !std::isdigit(static_cast<unsigned char>(userId[0]))) return false;
  // The underscore ends the id: user 4 needs "4_" in front and so cannot write "42_a.log", which
  // belongs to user 42.
  if (bucket == kLogBucket) return key.rfind(userId + "_", 0) == 0;
  if (bucket == kVerificationBucket) {
    // The key must be digits, "-", the user id, and then no further digit. For user 42 and
    // "1700-42.jpg", i stops at 4, the id matches at 5 and 6, and key[7] is ".", so it is allowed.
    // "1700-421.jpg" has a "1" there and is refused as another user's.
    std::size_t i = 0;
    while (i < key.size() && std::isdigit(static_cast<unsigned char>(key[i]))) ++i;
    if (i == 0 || i >= key.size() || key[i] != '-') return false;
    if (key.compare(i + 1, userId.size(), userId) != 0) return false;
    std::size_t after = i + 1 + userId.size();
    return after == key.size() || !std::isdigit(static_cast<unsigned char>(key[after]));
  }
  return false;
}

std::vector<StoredObject> listStoredObjects(const fs::path& stateDir) {
  std::vector<StoredObject> out;
  for (const char* bucket : {kVerificationBucket, kLogBucket}) {
    fs::path root = stateDir / "objects" / bucket;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) continue;
    // The error-code forms are used for walking, so a folder that cannot be read ends this
    // bucket's walk with what was found so far.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_regular_file() || it->path().filename().string().rfind(".upload-", 0) == 0) continue;
      auto md5 = os::security::digestFile(os::security::DigestAlgorithm::MD5, it->path());
      // The key is the path relative to the bucket's folder, which is how handle() laid the file
      // out. A file whose digest cannot be read is listed with an empty one.
      out.push_back({bucket, fs::relative(it->path(), root).string(), static_cast<std::int64_t>(it->file_size()),
                     md5 ? os::hexEncode(*md5) : ""});
    }
  }
  // Directory iteration has no set order; sorting by bucket and then key makes the list
  // repeatable.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return std::tie(a.bucket, a.key) < std::tie(b.bucket, b.key); });
  return out;
}

ObjectStore::ObjectStore(SandboxState& state, fs::path stateDir, RequestLog& log)
    : state_(state), stateDir_(std::move(stateDir)), log_(log) {
  auto lock = state_.lock();
  ensureStoreSchema(state_);
}

// Stopping here joins the accept thread before the members go; destroying a std::thread that is
// still joinable ends the program.
ObjectStore::~ObjectStore() { stop(); }

StoreReply ObjectStore::handle(const std::string& method, const std::string& target,
                               const std::vector<std::pair<std::string, std::string>>& headers,
                               const std::string& body) {
  // Header names match in any letter case, but `name` itself must be given in lower case. When a
  // header is repeated, the first one counts.
  auto headerValue = [&](const std::string& name) -> std::optional<std::string> {
    for (const auto& [n, v] : headers) {
      if (lower(n) == name) return v;
    }
    return std::nullopt;
  };
  // Two forms of the path are kept: the raw one goes into the signature as the client sent it, the
  // decoded one names the bucket and key. "/b/a%20c" is signed as it stands and stored under the
  // key "a c".
  std::string rawPath = target.substr(0, target.find('?'));
  std::string query = target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);
  auto decoded = os::text::percentDecode(rawPath);
  if (!decoded) return refusal(400, "InvalidURI", "Couldn't parse the specified URI.", rawPath);
  std::string path = decoded->empty() ? "/" : *decoded;
  std::string resource = path;
  // The search starts at 1 to pass the leading slash: in "/b/42_x" it finds 2, giving bucket "b"
  // and key "42_x". With no second slash the key is empty and validKey() turns it away.
  std::size_t slash = path.find('/', 1);
  std::string bucket = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string key = slash == std::string::npos ? "" : path.substr(slash + 1);
  if (method != "PUT") return refusal(405, "MethodNotAllowed", "The specified method is not allowed against this resource.", resource);
  if (!knownBucket(bucket)) return refusal(404, "NoSuchBucket", "The specified bucket does not exist", resource);
  if (!validKey(key)) return refusal(400, "InvalidArgument", "The object key is not valid.", resource);
  if (static_cast<std::int64_t>(body.size()) > maxObjectBytes(state_)) {
    return refusal(400, "EntityTooLarge", "Your proposed upload exceeds the maximum allowed size", resource);
  }

  // The Authorization header: algorithm, credential scope, signed header names, signature.
  std::string auth = headerValue("authorization").value_or("");
  if (auth.empty()) return refusal(403, "AccessDenied", "Access Denied", resource);
  std::string prefix = std::string(os::objectstore::kAlgorithm) + " ";
  if (auth.rfind(prefix, 0) != 0) {
    return refusal(400, "AuthorizationHeaderMalformed", "The authorization header is malformed; only " + std::string(os::objectstore::kAlgorithm) + " is accepted.", resource);
  }
  std::string credentialPart, signedHeaders, signature;
  // The three fields may come in any order, with blanks after the commas; the numbers 11, 14 and
  // 10 are the lengths of the prefixes cut off.
  for (auto part : os::text::split(auth.substr(prefix.size()), ",")) {
    part.erase(0, part.find_first_not_of(' '));
    if (part.rfind("Credential=", 0) == 0) credentialPart = part.substr(11);
    else if (part.rfind("SignedHeaders=", 0) == 0) signedHeaders = part.substr(14);
    else if (part.rfind("Signature=", 0) == 0) signature = part.substr(10);
  }
  // The five parts are access key id, date, region, service and "aws4_request", as in
  // "STS.ab/20261214/<region>/s3/aws4_request".
  auto scope = os::text::split(credentialPart, "/");
  if (scope.size() != 5 || signedHeaders.empty() || signature.empty() || scope[4] != "aws4_request") {
    return refusal(400, "AuthorizationHeaderMalformed", "The authorization header is malformed.", resource);
  }
  std::string region = state_.setting("objectstore.region").value_or(kStoreRegion);
  if (scope[2] != region || scope[3] != "s3") {
    return refusal(400, "AuthorizationHeaderMalformed",
                   "The authorization header is malformed; the region '" + scope[2] + "' is wrong; expecting '" + region + "'",
                   resource);
  }
  auto credential = storeCredential(state_, scope[0]);
  if (!credential) {
    return refusal(403, "InvalidAccessKeyId", "The AWS Access Key Id you provided does not exist in our records.", resource);
  }
  auto token = headerValue("x-amz-security-token");
  if (!token) return refusal(403, "AccessDenied", "Access Denied (no security token)", resource);
  if (*token != credential->token) return refusal(400, "InvalidToken", "The provided token is malformed or otherwise invalid.", resource);
  std::int64_t now = nowMillis();
  // A credential is already out at the very millisecond of `expires`.
  if (now >= credential->expires) return refusal(400, "ExpiredToken", "The provided token has expired.", resource);
  std::string amzDateText = headerValue("x-amz-date").value_or("");
  auto requestTime = parseAmzDate(amzDateText);
  // The day in the credential scope must be the day of x-amz-date: "20261214T091500Z" needs the
  // scope date "20261214".
  if (!requestTime || amzDateText.substr(0, 8) != scope[1]) {
    return refusal(403, "AccessDenied", "The request date is missing or does not match the credential scope.", resource);
  }
  if (std::llabs(*requestTime - now) > 15 * 60 * 1000) {
    return refusal(403, "RequestTimeTooSkewed", "The difference between the request time and the current time is too large.", resource);
  }

  // The signature recomputed from what arrived: the headers the client named, the path as sent.
  auto names = os::text::split(signedHeaders, ";");
  // A header left out of the signature could arrive altered without the comparison below noticing,
  // so those the later checks rely on must be among the signed names.
  for (const char* needed : {"host", "x-amz-date", "x-amz-content-sha256", "x-amz-security-token", "content-md5"}) {
    if (std::find(names.begin(), names.end(), needed) == names.end()) {
      return refusal(403, "AccessDenied", std::string("The header ") + needed + " must be signed.", resource);
    }
  }
  os::objectstore::SigningRequest seen;
  seen.method = method;
  seen.host = headerValue("host").value_or("");
  seen.path = rawPath;
  seen.query = query;
  // The hash enters the signature as the client stated it; whether it fits the body is checked
  // once the signature has matched.
  seen.payloadHash = headerValue("x-amz-content-sha256").value_or("");
  for (const auto& name : names) {
    // The host has its own field in the signing request, so it is not added a second time. If it
    // is missing, that field is empty and the signature check refuses the request.
    if (name == "host") continue;
    auto value = headerValue(name);
    if (!value) return refusal(403, "SignatureDoesNotMatch", "A signed header is missing: " + name, resource);
    seen.headers.emplace_back(name, *value);
  }
  os::objectstore::SigningKey signingKey{credential->accessKeyId, credential->secret, region, "s3"};
  std::string expected = os::objectstore::authorization(seen, signingKey, amzDateText);
  // authorization() returns a whole header value; the signature is what follows its last "=".
  std::string expectedSignature = expected.substr(expected.rfind('=') + 1);
  if (seen.host.empty() || expectedSignature != signature) {
    return refusal(403, "SignatureDoesNotMatch",
                   "The request signature we calculated does not match the signature you provided. Check your key and signing method.",
                   resource);
  }
  // A client may declare the payload unsigned and skip this comparison. The body is still tied to
  // the signature, because the signed Content-MD5 must match it below.
  if (seen.payloadHash != "UNSIGNED-PAYLOAD" && seen.payloadHash != os::hexEncode(os::security::sha256(body))) {
    return refusal(400, "XAmzContentSHA256Mismatch", "The provided 'x-amz-content-sha256' header does not match what was computed.", resource);
  }
  std::string md5Text = headerValue("content-md5").value_or("");
  auto md5 = os::base64Decode(md5Text);
  if (!md5 || md5->size() != 16) return refusal(400, "InvalidDigest", "The Content-MD5 you specified was invalid.", resource);
  if (*md5 != os::security::md5(body)) {
    return refusal(400, "BadDigest", "The Content-MD5 you specified did not match what we received.", resource);
  }
  // The permission comes from the user id stored with the credential, not from anything the
  // request says about its sender.
  if (!storeScopeAllows(credential->userId, bucket, key)) return refusal(403, "AccessDenied", "Access Denied", resource);
  if (!writeObject(stateDir_ / "objects" / bucket / key, body)) {
    return refusal(500, "InternalError", "We encountered an internal error. Please try again.", resource);
  }
  StoreReply ok;
  // The ETag is the hex MD5 of the body within double quotes, which are part of the value.
  ok.etag = "\"" + os::hexEncode(*md5) + "\"";
  return ok;
}

bool ObjectStore::start(const CertificateFiles& certificates, int port, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  server_ = std::make_unique<httplib::SSLServer>(certificates.serverCert.c_str(), certificates.serverKey.c_str());
  if (!server_->is_valid()) return fail("cannot load the server certificate " + certificates.serverCert.string());
  // The library turns larger bodies away before handle() sees them, so 64 MiB is the ceiling even
  // when "objectstore.max.bytes" allows more.
  server_->set_payload_max_length(64 * 1024 * 1024);
  server_->set_keep_alive_timeout(5);
  server_->set_tcp_nodelay(true);
  // Runs on the server's worker threads and uses this object, which must therefore outlive the
  // server.
  auto dispatch = [this](const httplib::Request& in, httplib::Response& out) {
    auto started = std::chrono::steady_clock::now();
    std::vector<std::pair<std::string, std::string>> headers(in.headers.begin(), in.headers.end());
    StoreReply reply = handle(in.method, in.target, headers, in.body);
    out.status = reply.status;
    if (!reply.etag.empty()) out.set_header("ETag", reply.etag);
    if (!reply.body.empty()) out.set_content(reply.body, "application/xml");
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // The query is left out of the log line.
    std::string target = in.target.substr(0, in.target.find('?'));
    log_.write(in.method, "store:" + target,
               reply.code.empty() ? "ok" : "refused " + std::to_string(reply.status) + " " + reply.code, ms);
  };
  server_->Put(R"(/.*)", dispatch);
  // The other methods are routed too, so that handle() refuses them with the store's own XML error
  // and they are logged.
  server_->Get(R"(/.*)", dispatch);
  server_->Post(R"(/.*)", dispatch);
  server_->Delete(R"(/.*)", dispatch);
  return listenOnLoopback(*server_, port, thread_, &port_, "the object store", error);
}

// The order matters: the accept thread uses *server_, so the loop is ended and the thread joined
// before the server is destroyed. Called before start() or a second time, it finds nothing to do.
void ObjectStore::stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

}  // namespace sandbox
