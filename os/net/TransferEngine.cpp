#include "os/net/TransferEngine.h"

#include "os/net/NetSettings.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <map>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>

#include <curl/curl.h>
#include <openssl/err.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "os/net/TransportError.h"

namespace os::net::detail {

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr std::size_t kIdleHandlesKept = 16;
// libcurl counts a connection's idle time in whole seconds and drops it only above this limit, so a
// connection idle for up to 2.999 s is reused: 2 s under the 5 s after which servers commonly drop
// idle ones (a limit of 4 reused connections idle for 4.9 s).
constexpr int kIdleConnectionMaxAge = 2;  // seconds

// Request time-outs on the app's clock (os::net::setTimeoutsOnAppClock).
struct AppClockTimeouts {
  std::atomic<bool> on{false};
  std::mutex m;
  std::condition_variable checked;
  std::map<std::uint64_t, double> deadlines;  // a request out (its task id) -> its time-out on the app's clock
  std::uint64_t moves = 0, checks = 0;        // clock moves told, and looked at by the worker
};
AppClockTimeouts& appClockTimeouts() {
  static AppClockTimeouts a;
  return a;
}
double appClockNow() { return Date::now().timeIntervalSince1970(); }

std::string lowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

bool hasHeader(const Headers& headers, const std::string& name) {
  auto want = lowerAscii(name);
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return lowerAscii(h.first) == want; });
}

// Certificates of a PEM file; empty when the file cannot be read or holds none.
std::vector<X509*> readCertificates(const std::filesystem::path& file) {
  std::vector<X509*> out;
  BIO* bio = BIO_new_file(file.c_str(), "r");
  if (!bio) return out;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) out.push_back(cert);
  BIO_free(bio);
  ERR_clear_error();
  return out;
}

}  // namespace

// Trust stores, built once and reused by every handshake: parsing the system's bundle of
// authorities costs far more than a handshake on loopback. An extra CA file is read once per
// settings generation (see reloadSettings()), not looked at again for every request. Used on the
// worker thread only.
class TrustStores {
 public:
  ~TrustStores() {
    if (system_) X509_STORE_free(system_);
    for (auto& [key, entry] : extra_) {
      if (entry.store) X509_STORE_free(entry.store);
    }
  }

  // The system's authorities plus those of `caFile` (when given); null with `problem` set when the
  // file gives no certificate. The store is kept here; a caller that holds it takes its own reference.
  // `identity` receives the extra CA file's bytes as read (empty for the system's authorities alone).
  X509_STORE* storeFor(const std::optional<std::filesystem::path>& caFile, std::string* problem,
                       const std::string** identity) {
    static const std::string none;
    *identity = &none;
    X509_STORE* base = systemStore();
    if (!caFile) return base;
    auto key = caFile->string();
    auto generation = settingsGeneration();
    if (auto it = extra_.find(key); it != extra_.end() && it->second.generation == generation) {
      if (!it->second.store) *problem = "extra CA file " + key + " holds no readable certificate";
      *identity = &it->second.pem;
      return it->second.store;
    }
    auto certs = readCertificates(*caFile);
    if (certs.empty()) {
      *problem = "extra CA file " + key + " holds no readable certificate";
      if (auto it = extra_.find(key); it != extra_.end() && it->second.store) X509_STORE_free(it->second.store);
      extra_[key] = Entry{nullptr, generation, {}};
      return nullptr;
    }
    X509_STORE* store = X509_STORE_new();
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(base);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
      if (X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i))) X509_STORE_add_cert(store, cert);
    }
    addSystemDirectory(store);
    for (X509* cert : certs) {
      X509_STORE_add_cert(store, cert);  // a certificate already there is harmless
      X509_free(cert);
    }
    ERR_clear_error();
    if (auto it = extra_.find(key); it != extra_.end() && it->second.store) X509_STORE_free(it->second.store);
    std::ifstream in(*caFile, std::ios::binary);
    std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    extra_[key] = Entry{store, generation, std::move(pem)};
    *identity = &extra_[key].pem;
    return store;
  }

 private:
  X509_STORE* systemStore() {
    if (system_) return system_;
    // The authorities libcurl itself would load.
    if (CURL* probe = curl_easy_init()) {
      const char* file = nullptr;
      const char* dir = nullptr;
      curl_easy_getinfo(probe, CURLINFO_CAINFO, &file);
      curl_easy_getinfo(probe, CURLINFO_CAPATH, &dir);
      if (file) systemFile_ = file;
      if (dir) systemDir_ = dir;
      curl_easy_cleanup(probe);
    }
    system_ = X509_STORE_new();
    if (!systemFile_.empty()) X509_STORE_load_file(system_, systemFile_.c_str());
    addSystemDirectory(system_);
    ERR_clear_error();
    return system_;
  }

  // A folder of hashed certificate names is looked up during verification, not loaded: every store
  // gets the lookup itself. Without a file or a folder from libcurl, OpenSSL's defaults are used.
  void addSystemDirectory(X509_STORE* store) {
    if (!systemDir_.empty()) X509_STORE_load_path(store, systemDir_.c_str());
    if (systemFile_.empty() && systemDir_.empty()) X509_STORE_set_default_paths(store);
  }

  struct Entry {
    X509_STORE* store;  // null: the file gave no certificate
    std::uint64_t generation;
    std::string pem;  // the file's bytes
  };
  X509_STORE* system_ = nullptr;
  std::string systemFile_, systemDir_;
  std::map<std::string, Entry> extra_;
};

namespace {

TransportErrorCode codeForCurl(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: return TransportErrorCode::timedOut;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return TransportErrorCode::cannotConnect;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE: return TransportErrorCode::connectionLost;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED: return TransportErrorCode::secureConnectionFailed;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP_RETURNED_ERROR: return TransportErrorCode::badServerResponse;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return TransportErrorCode::badURL;
    case CURLE_READ_ERROR:
    case CURLE_ABORTED_BY_CALLBACK: return TransportErrorCode::cannotReadFile;
    default: return TransportErrorCode::unknown;
  }
}

bool startsWithScheme(const std::string& url, const char* scheme) {
  auto n = std::strlen(scheme);
  return url.size() > n && lowerAscii(url.substr(0, n)) == scheme;
}

}  // namespace

// One transfer while the worker owns it.
struct Transfer {
  HttpTaskRef task;
  TransferSpec spec;

  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  FILE* file = nullptr;
  std::int64_t fileSize = 0;
  X509_STORE* trust = nullptr;  // a reference of its own: the cache may replace its entry meanwhile
  HttpResponse response;
  char errorText[CURL_ERROR_SIZE] = {0};
  SteadyClock::time_point lastActivity = SteadyClock::now();
  curl_off_t lastUp = 0, lastDown = 0;
  std::int64_t reportedSent = 0;
  bool headersComplete = false;  // the blank line that ends the reply's headers has arrived
  bool tooLarge = false;         // the body went over spec.maxBodySize
  std::optional<std::int64_t> expectedBody;  // announced body length of the current reply, once known
  int attempts = 0;              // requests written for the current URL (see onPrerequest)
  // A request of this transfer was about to be written on an established connection (TLS included):
  // from then on the server may have it. Before, nothing of it left the device.
  bool requestWritten = false;
  long redirectsAtLastAttempt = -1;
  bool resendRefused = false;

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headerList) curl_slist_free_all(headerList);
    if (file) std::fclose(file);
    if (trust) X509_STORE_free(trust);
  }

  double appActivity = 0;  // the app's clock at the last progress (time-outs on the app's clock only)
  void touch() {
    lastActivity = SteadyClock::now();
    if (auto& a = appClockTimeouts(); a.on.load(std::memory_order_relaxed)) {
      double now = appClockNow();
      if (now == appActivity) return;
      appActivity = now;
      std::lock_guard lock(a.m);
      if (auto it = a.deadlines.find(task->identifier()); it != a.deadlines.end()) it->second = now + spec.timeout;
    }
  }
  SteadyClock::time_point idleDeadline() const {
    return lastActivity + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(spec.timeout));
  }

  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    t->touch();
    // A cancelled transfer reads no further (the worker may not have seen the cancel yet).
    if (t->task->isCancelRequested()) return 0;
    if (t->spec.maxBodySize > 0 && t->response.body.size() + size * count > t->spec.maxBodySize) {
      t->tooLarge = true;
      return 0;  // ends the transfer: the rest is not read
    }
    t->response.body.append(data, size * count);
    if (t->spec.downloadProgress) {
      if (!t->expectedBody) t->expectedBody = t->announcedLength();
      try {
        t->spec.downloadProgress(static_cast<std::int64_t>(t->response.body.size()), *t->expectedBody);
      } catch (...) {
      }
      if (t->task->isCancelRequested()) return 0;  // cancelled from the progress call
    }
    return size * count;
  }

  // The body length the final reply announced; -1 when it announced none, or only that of an
  // encoded body (what arrives here is decoded).
  std::int64_t announcedLength() const {
    if (auto encoding = response.header("Content-Encoding"); encoding && lowerAscii(trim(*encoding)) != "identity") {
      return -1;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1;
    return length >= 0 ? static_cast<std::int64_t>(length) : -1;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    t->touch();
    std::string_view line(data, size * count);
    if (line.substr(0, 5) == "HTTP/") {
      t->response.headers.clear();  // a new reply (after 1xx or a redirect): only the final one counts
      t->headersComplete = false;
      t->expectedBody.reset();
    } else if (line == "\r\n" || line == "\n") {
      t->headersComplete = true;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      t->response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return size * count;
  }

  static size_t onRead(char* buffer, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    t->touch();
    size_t n = std::fread(buffer, 1, size * count, t->file);
    if (n == 0 && std::ferror(t->file)) return CURL_READFUNC_ABORT;
    return n;
  }

  static int onSeek(void* self, curl_off_t offset, int origin) {
    auto* t = static_cast<Transfer*>(self);
    return fseeko(t->file, static_cast<off_t>(offset), origin) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
  }

  static int onProgress(void* self, curl_off_t, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow) {
    auto* t = static_cast<Transfer*>(self);
    if (t->task->isCancelRequested()) return 1;  // ends the transfer; it reports cancelled
    if (downNow != t->lastDown || upNow != t->lastUp) t->touch();
    t->lastDown = downNow;
    t->lastUp = upNow;
    if (t->spec.uploadProgress && upNow > t->reportedSent) {
      std::int64_t expected = upTotal > 0 ? upTotal : t->fileSize;
      std::int64_t now = upNow - t->reportedSent;
      t->reportedSent = upNow;
      try {
        t->spec.uploadProgress(now, upNow, expected);
      } catch (...) {
      }
      if (t->task->isCancelRequested()) return 1;  // cancelled from the progress call
    }
    return 0;
  }

  // Called each time a request is about to be written on a connection. libcurl writes a request
  // again by itself when a reused connection dies before any reply byte came back; the server may
  // have acted on the first copy (a grab, a withdrawal), so the transfer ends instead and the
  // caller hears connectionLost. Following a redirect is a new request and goes ahead.
  static int onPrerequest(void* self, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(self);
    long redirects = 0;
    curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_COUNT, &redirects);
    if (redirects != t->redirectsAtLastAttempt) {
      t->redirectsAtLastAttempt = redirects;
      t->attempts = 0;
    }
    if (++t->attempts > 1) {
      t->resendRefused = true;
      return CURL_PREREQFUNC_ABORT;
    }
    t->requestWritten = true;
    return CURL_PREREQFUNC_OK;
  }

  static CURLcode onSslContext(CURL*, void* sslContext, void* self) {
    auto* t = static_cast<Transfer*>(self);
    if (t->trust) SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), t->trust);
    return CURLE_OK;
  }
};

TransferEngine& TransferEngine::shared() {
  static TransferEngine engine;
  return engine;
}

TransferEngine::TransferEngine() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Writing to a connection the peer has closed must be an error, not the end of the process.
  std::signal(SIGPIPE, SIG_IGN);
  trustStores_ = std::make_unique<TrustStores>();
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  multi_ = curl_multi_init();
  thread_ = std::thread([this] { run(); });
}

TransferEngine::~TransferEngine() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
  // Transfers still running at exit are dropped without a completion.
  for (auto& t : active_) curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);
  active_.clear();
  incoming_.clear();
  for (void* easy : idleHandles_) curl_easy_cleanup(static_cast<CURL*>(easy));
  idleHandles_.clear();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
  trustStores_.reset();
  if (wakeFd_ >= 0) close(wakeFd_);
}

void TransferEngine::wake() {
  // The caller's one write, no lock held: a worker woken at once on the same processor finds the
  // engine's lock free instead of sleeping on it until the caller gets the processor back.
  if (wakeFd_ >= 0) {
    std::uint64_t one = 1;
    while (write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    return;
  }
  std::lock_guard lock(mutex_);
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void TransferEngine::closeIdleConnections(std::function<void()> done) {
  {
    std::lock_guard lock(mutex_);
    closeAsked_ = true;
    if (done) closeDone_.push_back(std::move(done));
  }
  wake();
}

// The pool lives in the multi handle: with no transfer running, a new handle replaces it and the old
// one closes every connection it kept (TLS close_notify included).
void TransferEngine::closePoolWhenIdle() {
  if (closeWaiters_.empty() || !active_.empty()) return;
  CURLM* old = nullptr;
  {
    std::lock_guard lock(mutex_);
    old = static_cast<CURLM*>(multi_);
    multi_ = curl_multi_init();
  }
  curl_multi_cleanup(old);
  auto waiters = std::move(closeWaiters_);
  closeWaiters_.clear();
  for (auto& done : waiters) {
    if (!done) continue;
    try {
      done();
    } catch (...) {
      std::fprintf(stderr, "os.net: a connection-closing completion threw\n");
    }
  }
}

HttpTaskRef TransferEngine::start(TransferSpec spec) {
  auto t = std::make_unique<Transfer>();
  HttpTaskRef task;
  {
    std::lock_guard lock(mutex_);
    task = t->task = std::make_shared<HttpTask>(nextId_++, spec.method, spec.url);
    t->spec = std::move(spec);
    if (auto& a = appClockTimeouts(); a.on.load()) {
      // Counted from now on the app's clock, before the worker takes it: the clock may move meanwhile.
      t->appActivity = appClockNow();
      std::lock_guard clockLock(a.m);
      a.deadlines[task->identifier()] = t->appActivity + t->spec.timeout;
    }
    incoming_.push_back(std::move(t));
  }
  wake();
  return task;
}

void TransferEngine::cancel(std::uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    cancels_.push_back(id);
  }
  wake();
}

void TransferEngine::run() {
  for (;;) {
    std::deque<std::unique_ptr<Transfer>> incoming;
    std::vector<std::uint64_t> cancels;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      incoming.swap(incoming_);
      cancels.swap(cancels_);
      if (closeAsked_) {
        closeAsked_ = false;
        // A marker entry even without a completion: it is what asks for the close.
        closeWaiters_.push_back(nullptr);
        for (auto& done : closeDone_) closeWaiters_.push_back(std::move(done));
        closeDone_.clear();
      }
    }
    // Closed before the new transfers start, so that they open connections of their own.
    closePoolWhenIdle();
    auto* multi = static_cast<CURLM*>(multi_);
    for (auto& t : incoming) begin(std::move(t));
    for (std::uint64_t id : cancels) {
      auto it = std::find_if(active_.begin(), active_.end(), [id](const auto& t) { return t->task->identifier() == id; });
      if (it == active_.end()) continue;  // finished already
      auto t = std::move(*it);
      active_.erase(it);
      auto url = t->spec.url;
      bool written = t->requestWritten;
      finish(std::move(t), makeTransportError(TransportErrorCode::cancelled, url, {}, 0, written));
    }

    int running = 0;
    curl_multi_perform(multi, &running);

    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      CURLcode rc = msg->data.result;
      auto it = std::find_if(active_.begin(), active_.end(), [easy](const auto& t) { return t->easy == easy; });
      if (it == active_.end()) continue;
      auto t = std::move(*it);
      active_.erase(it);
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      t->response.status = status;
      char* effective = nullptr;
      curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
      if (effective) t->response.url = effective;
      ErrorRef error = errorFor(*t, rc);
      finish(std::move(t), std::move(error));
    }

    closePoolWhenIdle();  // asked while transfers ran: they have ended now

    // Request time-out: a transfer that made no progress for its time-out ends as timed out (on the
    // app's clock when asked: the clock's moves told before it is read are all looked at here).
    auto now = SteadyClock::now();
    auto& clockTimeouts = appClockTimeouts();
    const bool appClock = clockTimeouts.on.load();
    std::uint64_t clockMoves = 0;
    if (appClock) {
      std::lock_guard lock(clockTimeouts.m);
      clockMoves = clockTimeouts.moves;
    }
    const double appNow = appClock ? appClockNow() : 0;
    std::optional<SteadyClock::time_point> nextDeadline;
    for (size_t i = 0; i < active_.size();) {
      auto deadline = active_[i]->idleDeadline();
      if (appClock ? active_[i]->appActivity + active_[i]->spec.timeout <= appNow : deadline <= now) {
        auto t = std::move(active_[i]);
        active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(i));
        auto url = t->spec.url;
        bool written = t->requestWritten;
        finish(std::move(t), makeTransportError(TransportErrorCode::timedOut, url,
                                                written ? "no progress within the request time-out"
                                                        : "no connection within the request time-out",
                                                0, written));
        continue;
      }
      if (!appClock) nextDeadline = nextDeadline ? std::min(*nextDeadline, deadline) : deadline;
      ++i;
    }
    if (appClock) {
      std::lock_guard lock(clockTimeouts.m);
      if (clockMoves > clockTimeouts.checks) {
        clockTimeouts.checks = clockMoves;
        clockTimeouts.checked.notify_all();
      }
    }
    // With nothing running the worker sleeps until woken (a new transfer, a cancel, a close, the
    // end); with transfers, until their sockets, libcurl's own timers or the earliest time-out.
    // Work queued since the top of this turn is taken at once: its wake-up may have gone to a
    // multi handle the pool's close replaced.
    long long waitMs = std::numeric_limits<int>::max();
    if (nextDeadline) {
      waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(*nextDeadline - SteadyClock::now()).count() + 1;
    }
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || closeAsked_ || !incoming_.empty() || !cancels_.empty()) waitMs = 0;
    }
    curl_waitfd woken{wakeFd_, CURL_WAIT_POLLIN, 0};
    curl_multi_poll(static_cast<CURLM*>(multi_), &woken, wakeFd_ >= 0 ? 1 : 0,
                    static_cast<int>(std::clamp<long long>(waitMs, 0, std::numeric_limits<int>::max())), nullptr);
    if (woken.revents != 0) {
      std::uint64_t count = 0;
      while (read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
      }
    }
    turns_.fetch_add(1, std::memory_order_relaxed);
  }
}

std::uint64_t TransferEngine::turns() const { return turns_.load(std::memory_order_relaxed); }

ErrorRef TransferEngine::errorFor(const Transfer& t, int result) {
  auto rc = static_cast<CURLcode>(result);
  const std::string& url = t.spec.url;
  // Whether the server may have the request is what the transfer did, whatever the code says: a
  // time-out while connecting never left the device, a refused TLS handshake neither.
  const bool written = t.requestWritten;
  // Asked before the completion was called: whatever the transfer got to, it reports cancelled.
  if (t.task->isCancelRequested()) return makeTransportError(TransportErrorCode::cancelled, url, {}, 0, written);
  if (t.resendRefused) {
    return makeTransportError(TransportErrorCode::connectionLost, url,
                              "the connection was lost after the request was sent; it was not sent again", 0, true);
  }
  if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    return makeTransportError(TransportErrorCode::replyTooLarge, url,
                              "the reply is larger than " + std::to_string(t.spec.maxBodySize) + " bytes", 0, written);
  }
  if (rc == CURLE_OK) {
    // libcurl takes a connection that closes inside the headers for the end of a reply.
    if (!t.headersComplete && t.spec.method != "HEAD") {
      return makeTransportError(TransportErrorCode::connectionLost, url, "the connection closed inside the reply's headers",
                                0, true);
    }
    return nullptr;
  }
  std::string detail = t.errorText[0] ? std::string(t.errorText) : std::string(curl_easy_strerror(rc));
  if (rc == CURLE_UNSUPPORTED_PROTOCOL && startsWithScheme(url, "https://")) {
    long redirects = 0;
    curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_COUNT, &redirects);
    char* redirectURL = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &redirectURL);
    if (redirects > 0 || redirectURL) {
      return makeTransportError(TransportErrorCode::badServerResponse, url,
                                "refused a redirect from https to another scheme: " + detail, 0, written);
    }
  }
  return makeTransportError(codeForCurl(rc), url, detail, 0, written);
}

void TransferEngine::begin(std::unique_ptr<Transfer> t) {
  const TransferSpec& s = t->spec;
  const std::string& url = s.url;
  // Every refusal here comes before anything was sent: the server cannot have the request.
  if (t->task->isCancelRequested()) {
    return finish(std::move(t), makeTransportError(TransportErrorCode::cancelled, url, {}, 0, false));
  }
  if (s.offline) {
    return finish(std::move(t), makeTransportError(TransportErrorCode::notConnectedToInternet, url, {}, 0, false));
  }
  bool https = startsWithScheme(url, "https://");
  if (!https && !startsWithScheme(url, "http://")) {
    return finish(std::move(t), makeTransportError(TransportErrorCode::badURL, url,
                                                   "only http and https URLs are supported", 0, false));
  }
  if (s.bodyFile) {
    std::error_code ec;
    auto size = std::filesystem::file_size(*s.bodyFile, ec);
    if (!ec) t->file = std::fopen(s.bodyFile->c_str(), "rb");
    if (ec || !t->file) {
      return finish(std::move(t), makeTransportError(TransportErrorCode::cannotReadFile, url,
                                                     "cannot read " + s.bodyFile->string(), 0, false));
    }
    t->fileSize = static_cast<std::int64_t>(size);
  }
  std::string problem;
  const std::string* trustIdentity = nullptr;
  t->trust = trustStores_->storeFor(s.caFile ? s.caFile : extraCAFileFromSettingsFile(), &problem, &trustIdentity);
  if (!t->trust) {
    // Plain http goes ahead without the extra CA; a redirect to https would then fail verification.
    if (https) {
      return finish(std::move(t), makeTransportError(TransportErrorCode::secureConnectionFailed, url, problem, 0, false));
    }
    t->trust = trustStores_->storeFor(std::nullopt, &problem, &trustIdentity);
  }
  if (t->trust) X509_STORE_up_ref(t->trust);

  CURL* easy = nullptr;
  if (!idleHandles_.empty()) {
    easy = static_cast<CURL*>(idleHandles_.back());
    idleHandles_.pop_back();
  } else {
    easy = curl_easy_init();
  }
  if (!easy) {
    return finish(std::move(t), makeTransportError(TransportErrorCode::unknown, url, "cannot create a transfer", 0, false));
  }
  t->easy = easy;
  Transfer* self = t.get();
  auto ms = [](double seconds) { return static_cast<long>(std::max(1.0, seconds * 1000.0)); };

  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, self);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, self->errorText);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // A request that started on https is never redirected to plain http (its parameters would go out
  // in clear text); one that follows no redirect hands the 3xx reply to its caller.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, s.followRedirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Transfer::onPrerequest);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, self);
  // Servers commonly drop an idle connection after 5 s; one idle for 3 s is not used again.
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(kIdleConnectionMaxAge));
  if (s.maxBodySize > 0) curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(s.maxBodySize));
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  // On the app's clock the time-out is the worker's own (the machine's speed must not end a connect):
  // the machine's limit is only a backstop.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, ms(appClockTimeouts().on.load() ? std::max(s.timeout, 60.0) : s.timeout));
  if (s.resourceTimeout > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, ms(s.resourceTimeout));

  // Certificates are always verified; the extra CA is added to the system's authorities.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // The trust store comes from TrustStores (the system's authorities, loaded once, plus the extra
  // CA), so libcurl loads none of its own.
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  // libcurl reuses a connection or a TLS session only for a request of the same TLS settings; the
  // extra CA's bytes among them keep one verified under other trust from being used again.
  if (!trustIdentity->empty()) {
    curl_blob blob{const_cast<char*>(trustIdentity->data()), trustIdentity->size(), CURL_BLOB_COPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  }
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Transfer::onSslContext);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, self);

  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, self);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, self);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, self);

  const std::string& method = s.method;
  if (t->file) {
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::onRead);
    curl_easy_setopt(easy, CURLOPT_READDATA, self);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Transfer::onSeek);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, self);
    if (method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->fileSize));
    } else {
      curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(t->fileSize));
      if (method != "PUT") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
  } else if (s.hasBody) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, s.body.c_str());
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  curl_slist* list = nullptr;
  for (const auto& [name, value] : s.headers) list = curl_slist_append(list, (name + ": " + value).c_str());
  if (!hasHeader(s.headers, "Content-Type") && (s.hasBody || t->file)) {
    // Encoded parameters say so; other bodies carry no type unless the caller gives one.
    list = curl_slist_append(list, s.formBody ? "Content-Type: application/x-www-form-urlencoded" : "Content-Type:");
  }
  if (!hasHeader(s.headers, "Expect")) list = curl_slist_append(list, "Expect:");
  t->headerList = list;
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

  t->touch();
  if (curl_multi_add_handle(static_cast<CURLM*>(multi_), easy) != CURLM_OK) {
    return finish(std::move(t), makeTransportError(TransportErrorCode::unknown, url, "cannot start the transfer", 0, false));
  }
  active_.push_back(std::move(t));
}

void TransferEngine::finish(std::unique_ptr<Transfer> t, ErrorRef error) {
  t->task->finished_.store(true);
  if (auto& a = appClockTimeouts(); a.on.load()) {
    std::lock_guard lock(a.m);
    a.deadlines.erase(t->task->identifier());
  }
  auto completion = std::move(t->spec.completion);
  HttpResponse response = std::move(t->response);
  if (completion) {
    try {
      completion(response, std::move(error));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "os.net: a completion threw: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "os.net: a completion threw\n");
    }
  }
  // Put away after the completion has been called, so that whoever waits for the answer (woken on
  // another processor) is not kept waiting for it.
  if (t->easy) {
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);
    // The handle is kept for a later transfer (its caches stay warm); the connection itself lives
    // in the shared pool either way.
    if (idleHandles_.size() < kIdleHandlesKept) {
      curl_easy_reset(t->easy);
      idleHandles_.push_back(t->easy);
      t->easy = nullptr;
    }
  }
}

}  // namespace os::net::detail

namespace os::net {

void setTimeoutsOnAppClock(bool on) { detail::appClockTimeouts().on.store(on); }
bool timeoutsOnAppClock() { return detail::appClockTimeouts().on.load(); }

void appClockMoved() {
  auto& a = detail::appClockTimeouts();
  {
    std::lock_guard lock(a.m);
    ++a.moves;
  }
  detail::TransferEngine::shared().wake();
}

bool waitForTimeoutCheck(double seconds) {
  auto& a = detail::appClockTimeouts();
  std::unique_lock lock(a.m);
  std::uint64_t target = a.moves;
  return a.checked.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return a.checks >= target; });
}

Date nextRequestDeadline() {
  auto& a = detail::appClockTimeouts();
  std::lock_guard lock(a.m);
  double earliest = Date::distantFuture().timeIntervalSince1970();
  for (const auto& [id, deadline] : a.deadlines) earliest = std::min(earliest, deadline);
  return Date(earliest);
}

}  // namespace os::net
