/*
 * Runs an HTTP or HTTPS server inside the test process and records what clients send to it.
 * start() picks the certificates, binds a port and runs the accept loop on its own thread; the
 * library's pool threads then pass every request to Impl::handle(), which logs it, picks a handler
 * and turns the Reply into a response. Those threads and the test share the routes, the log and
 * the stopping flag under one mutex, with a condition variable that ends waits early. Keep-alive
 * has to be chosen before start(), while routes may also be added later. A stopped server stays
 * stopped, as nothing clears its flag.
 */
#include "tests/support/net/LoopbackServer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <future>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

#include "os/net/HttpClient.h"
#include "tests/support/TestSupport.h"

namespace testsupport::net {

namespace {

std::string lower(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char holds for bytes above 0x7f.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Returns 0 to 15, or -1 for a character that is no hex digit, which decode() uses to tell an
// escape from a bare percent sign. For example 'b' gives 1 + 10 = 11.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding: %XX escapes and "+" as a space.
std::string decode(std::string_view s, bool plusIsSpace) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape counts only when two hex digits follow; otherwise the percent sign is copied as it
    // stands, so "100%" stays "100%". "%2F" gives 2 * 16 + 15 = 47, a slash.
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else if (s[i] == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits at "&" first and decodes afterwards, so an escaped "&" or "=" stays part of its name or
// value. Order and duplicates are kept. "a=1&&b" gives ("a", "1") and ("b", ""): the empty piece
// is skipped, and a name without "=" gets an empty value.
Fields parseForm(std::string_view text) {
  Fields out;
  if (text.empty()) return out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t amp = text.find('&', start);
    if (amp == std::string_view::npos) amp = text.size();
    auto pair = text.substr(start, amp - start);
    if (!pair.empty()) {
      auto eq = pair.find('=');
      if (eq == std::string_view::npos) {
        out.emplace_back(decode(pair, true), "");
      } else {
        // Only the first "=" separates, so "k=a=b" gives the value "a=b".
        out.emplace_back(decode(pair.substr(0, eq), true), decode(pair.substr(eq + 1), true));
      }
    }
    // For the last piece amp is text.size(), so start becomes one more than that and ends the
    // loop.
    start = amp + 1;
  }
  return out;
}

// Returns the first match; later fields with the same name can be read only from the Fields list
// itself. A field that is present but empty gives an empty string, not nullopt.
std::optional<std::string> find(const Fields& fields, const std::string& name, bool anyCase) {
  for (const auto& [k, v] : fields) {
    if (anyCase ? lower(k) == lower(name) : k == name) return v;
  }
  return std::nullopt;
}

std::string shellQuote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Looks for the "done" marker rather than the directory, and runs the script into the test home
// when the marker is absent. If the script fails, every path stays empty, which start() checks
// before it creates a TLS server.
TestCertificates makeCertificates() {
  TestCertificates c;
  // Made once per build (tests/support/net/make-test-pki); a process that finds none makes its own.
  std::filesystem::path dir = testsupport::binaryDir() / "test-pki";
  if (!std::filesystem::exists(dir / "done")) {
    dir = testsupport::home() / "test-tls";
    int status = 0;
    auto out = testsupport::run("(" + shellQuote(testsupport::sourceDir() / "tests/support/net/make-test-pki") + " " +
                                    shellQuote(dir) + ") 2>&1",
                                &status);
    if (status != 0) {
      std::cerr << "test certificates: openssl failed:\n" << out << std::endl;
      return c;
    }
  }
  c.caCert = dir / "ca.pem";
  c.caKey = dir / "ca.key";
  c.serverCert = dir / "server.pem";
  c.serverKey = dir / "server.key";
  c.selfSignedCert = dir / "self.pem";
  c.selfSignedKey = dir / "self.key";
  c.otherHostCert = dir / "other.pem";
  c.otherHostKey = dir / "other.key";
  return c;
}

}  // namespace

const TestCertificates& testCertificates() {
  // A function-local static is initialized once even when several threads arrive together, so the
  // script runs at most once per process. A failed result is kept as well.
  static TestCertificates certs = makeCertificates();
  return certs;
}

std::filesystem::path trustTestCA() {
  auto ca = testCertificates().caCert;
  testsupport::setEnv("COURIER_CA_FILE", ca);
  return ca;
}

void untrustTestCA() { testsupport::unsetEnv("COURIER_CA_FILE"); }

std::optional<std::string> Request::queryParam(const std::string& name) const { return find(queryParams, name, false); }
std::optional<std::string> Request::formParam(const std::string& name) const { return find(formParams, name, false); }
std::optional<std::string> Request::header(const std::string& name) const { return find(headers, name, true); }

Reply Reply::json(std::string body, int status) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Reply Reply::text(std::string body, int status, std::string contentType) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  return r;
}

struct LoopbackServer::Impl {
  Tls tls;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;

  // Guards stopping, routes, fallback, log and inFlight. It is mutable so that const readers such
  // as requests() and pause() can lock it.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  bool started = false;
  struct Route {
    std::string method, path;
    Handler handler;
  };
  std::vector<Route> routes;
  Handler fallback;
  std::vector<Request> log;
  // Raised when a request is logged and lowered once its delay is over and its body is set up.
  // Chunks are written by the library after that, so they no longer count here.
  std::size_t inFlight = 0;
  bool keepAlive = false;
  double keepAliveSeconds = 5;

  // Runs on a pool thread for each request, whatever its path, because start() registers the same
  // catch-all pattern for each method.
  void handle(const httplib::Request& in, httplib::Response& out) {
    Request r;
    r.method = upper(in.method);
    r.target = in.target;
    auto q = in.target.find('?');
    // The path is cut off before decoding, so an escaped "?" stays in it, and "+" is kept
    // literally. For "/a%20b?k=v" the path is "/a b" and the query "k=v". Without a "?", q is npos
    // and substr takes the whole target.
    r.path = decode(std::string_view(in.target).substr(0, q), false);
    if (q != std::string::npos) r.queryParams = parseForm(std::string_view(in.target).substr(q + 1));
    for (const auto& [k, v] : in.headers) r.headers.emplace_back(k, v);
    r.body = in.body;
    r.remotePort = in.remote_port;
    auto type = lower(in.get_header_value("Content-Type"));
    // Compares only the start of the type, so a suffix such as "; charset=utf-8" still counts as a
    // form.
    if (type.rfind("application/x-www-form-urlencoded", 0) == 0) r.formParams = parseForm(r.body);

    Handler handler;
    {
      // The handler is copied out under the lock but called after it is released. A handler can
      // therefore call on(), requests() or pause() on this server, which would deadlock if the
      // mutex were still held.
      std::lock_guard lock(mutex);
      log.push_back(r);
      ++inFlight;
      // Searching backwards lets the newest matching route win, and this is how a later on()
      // replaces an earlier one. It holds across "*" too: a "*" route added after a GET route for
      // the same path hides it. HEAD requests also match GET routes.
      for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
        if ((it->method == "*" || it->method == r.method || (r.method == "HEAD" && it->method == "GET")) &&
            it->path == r.path) {
          handler = it->handler;
          break;
        }
      }
      if (!handler) handler = fallback;
    }
    changed.notify_all();
    Reply reply = handler ? handler(r) : Reply::text("not found", 404);
    if (reply.delay > 0) pause(reply.delay);
    out.status = reply.status;
    for (const auto& [k, v] : reply.headers) out.set_header(k, v);
    if (reply.chunks.empty()) {
      out.set_content(reply.body, reply.contentType);
    } else {
      // The library stores and copies the provider as a std::function, so the position lives
      // behind a shared pointer that all copies advance together. Each request gets its own
      // counter.
      auto next = std::make_shared<size_t>(0);
      auto writeNext = [this, next, chunks = reply.chunks, interval = reply.chunkInterval,
                        before = reply.beforeChunk](httplib::DataSink& sink) {
        // The first chunk goes out at once, and the interval and then beforeChunk come before each
        // later one. Three chunks with an interval of 0.1 take at least 0.2 seconds.
        if (*next > 0 && interval > 0 && pause(interval)) return false;  // stopping: drop the connection
        if (*next > 0 && before && !before(*next)) return false;
        const auto& chunk = chunks[(*next)++];
        if (!sink.write(chunk.data(), chunk.size())) return false;
        // After the last chunk, done() tells the library that a chunked body is complete. The
        // sink's callback may be empty, hence the test.
        if (*next == chunks.size() && sink.done) sink.done();
        return true;
      };
      if (reply.announceLength) {
        // The announced length has to equal the bytes the chunks deliver: "ab" and "cde" give 5.
        // The provider ignores the offset it is passed, since writeNext keeps its own place.
        std::size_t total = 0;
        for (const auto& chunk : reply.chunks) total += chunk.size();
        out.set_content_provider(total, reply.contentType,
                                 [writeNext](size_t, size_t, httplib::DataSink& sink) { return writeNext(sink); });
      } else {
        out.set_chunked_content_provider(reply.contentType,
                                         [writeNext](size_t, httplib::DataSink& sink) { return writeNext(sink); });
      }
    }
    {
      std::lock_guard lock(mutex);
      --inFlight;
    }
    changed.notify_all();
  }

  // The wait releases the mutex, so other requests go on meanwhile. Returns true when the server
  // is stopping, also if it was before the call, and false when the full time has passed.
  bool pause(double seconds) const {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping; });
  }
};

LoopbackServer::LoopbackServer(Tls tls) : impl_(std::make_unique<Impl>()) { impl_->tls = tls; }

LoopbackServer::~LoopbackServer() { stop(); }

bool LoopbackServer::start() {
  auto& d = *impl_;
  // A repeated call binds nothing; it only reports whether the first one got a port.
  if (d.started) return d.port > 0;
  d.started = true;
  // A client that gives up (time-out, cancel) closes its end while a reply is still being written.
  std::signal(SIGPIPE, SIG_IGN);
  if (d.tls == Tls::none) {
    d.server = std::make_unique<httplib::Server>();
  } else {
    const auto& c = testCertificates();
    std::filesystem::path cert = c.serverCert, key = c.serverKey;
    if (d.tls == Tls::selfSigned) cert = c.selfSignedCert, key = c.selfSignedKey;
    if (d.tls == Tls::otherHost) cert = c.otherHostCert, key = c.otherHostKey;
    if (cert.empty()) return false;
    d.server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  }
  if (!d.server->is_valid()) return false;
  // A thread stays with its connection while a handler pauses or an idle kept connection waits, so
  // the pool needs room for many of these at once. The library takes ownership of the pool.
  d.server->new_task_queue = [] { return new httplib::ThreadPool(32); };
  if (d.keepAlive) {
    // As real servers: a connection serves many requests, and waits this long for the next one.
    d.server->set_keep_alive_max_count(1000000);
    // The library takes whole seconds, so fractions are rounded up with a minimum of 1: 0.2
    // becomes 1 and 2.5 becomes 3.
    d.server->set_keep_alive_timeout(static_cast<time_t>(std::max(1.0, std::ceil(d.keepAliveSeconds))));
  } else {
    // One request per connection. The wait for a connection's first request stays generous for
    // loaded machines.
    d.server->set_keep_alive_max_count(1);
    d.server->set_keep_alive_timeout(3);
  }
  d.server->set_payload_max_length(64 * 1024 * 1024);
  // Routing is left to handle() rather than to the library, so routes added while the server runs
  // take effect with the next request.
  auto dispatch = [this](const httplib::Request& in, httplib::Response& out) { impl_->handle(in, out); };
  d.server->Get(".*", dispatch);
  d.server->Post(".*", dispatch);
  d.server->Put(".*", dispatch);
  d.server->Patch(".*", dispatch);
  d.server->Delete(".*", dispatch);
  d.server->Options(".*", dispatch);
  int listening = -1;
  // This callback replaces the library's default socket options, so address reuse has to be set
  // here as well. It also gives access to the listening socket's descriptor, which is needed for
  // the second listen() below.
  d.server->set_socket_options([&listening, keepAlive = d.keepAlive](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // A reply goes out in more than one write (headers, then body): on a kept connection Nagle's
    // algorithm would hold the body back until the client's delayed acknowledgement (40 ms).
    // Accepted connections take the option from the listening socket.
    if (keepAlive) ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    listening = sock;
  });
  d.port = d.server->bind_to_any_port("127.0.0.1");
  if (d.port <= 0) return false;
  // The library listens with a backlog of 5: a burst of connections beyond that would be dropped and
  // retried by the client a second later. Listening again only raises the backlog.
  if (listening >= 0) ::listen(listening, 512);
  // The socket is listening already; requests wait in its backlog until the loop accepts them.
  d.thread = std::thread([server = d.server.get()] { server->listen_after_bind(); });
  // stop() only takes effect once the accept loop runs, so wait for it to start (bounded only against a
  // hang: a loaded machine starts the thread late, never not at all).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!d.server->is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  return d.server->is_running();
}

void LoopbackServer::setKeepAlive(bool keep, double idleSeconds) {
  impl_->keepAlive = keep;
  impl_->keepAliveSeconds = idleSeconds;
}

void LoopbackServer::stop() {
  auto& d = *impl_;
  {
    // The flag is set under the mutex so that a thread about to wait in pause() cannot miss it. It
    // also makes a second call, such as the destructor's after an explicit stop(), return at once.
    std::lock_guard lock(d.mutex);
    if (d.stopping) return;
    d.stopping = true;
  }

  d.changed.notify_all();  // replies waiting in pause() go out now
  // The server's threads wait on each idle kept-alive connection for its next request, and stop()
  // waits for them: the client closing its connections ends those waits.
  if (d.keepAlive && d.started && d.port > 0) closeClientConnections();
  if (d.server) d.server->stop();
  // Joining last ensures that the accept loop has returned before the server object it uses is
  // destroyed.
  if (d.thread.joinable()) d.thread.join();
}

bool LoopbackServer::isStopped() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->stopping;
}

int LoopbackServer::port() const { return impl_->port; }

std::string LoopbackServer::baseURL() const {
  if (impl_->tls == Tls::none) return "http://127.0.0.1:" + std::to_string(impl_->port);
  return "https://localhost:" + std::to_string(impl_->port);
}

std::string LoopbackServer::url(const std::string& pathAndQuery) const { return baseURL() + pathAndQuery; }

void LoopbackServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.push_back({method == "*" ? method : upper(method), path, std::move(handler)});
}

void LoopbackServer::reply(const std::string& method, const std::string& path, Reply reply) {
  // The handler keeps its own Reply and returns a copy for each request, so the same answer can be
  // served any number of times.
  on(method, path, [reply = std::move(reply)](const Request&) { return reply; });
}

void LoopbackServer::setFallback(Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(handler);
}

// Returns a copy taken under the lock, so the caller can go through it while further requests
// arrive or clearRequests() empties the log.
std::vector<Request> LoopbackServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::vector<Request> LoopbackServer::requests(const std::string& path) const {
  std::vector<Request> out;
  std::lock_guard lock(impl_->mutex);
  for (const auto& r : impl_->log) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

std::size_t LoopbackServer::count(const std::string& path) const { return requests(path).size(); }

std::size_t LoopbackServer::count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log.size();
}

std::optional<Request> LoopbackServer::last(const std::string& path) const {
  auto all = requests(path);
  if (all.empty()) return std::nullopt;
  return all.back();
}

void LoopbackServer::clearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
}

bool LoopbackServer::pause(double seconds) const { return impl_->pause(seconds); }

std::size_t LoopbackServer::inFlight() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->inFlight;
}

void closeClientConnections() {
  // The callback shares ownership of the promise: if the wait below gives up after 5 seconds, a
  // late callback still finds a live promise to set.
  auto closed = std::make_shared<std::promise<void>>();
  auto done = closed->get_future();
  os::net::closeIdleConnections([closed] { closed->set_value(); });
  done.wait_for(std::chrono::seconds(5));  // a transfer still running holds the close up; bounded
}

int unusedPort() {
  // Binds without listening, reads back the port and releases it. Returns 0 on failure; with
  // wanted 0 the kernel chooses the port.
  auto tryBind = [](int wanted) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(wanted));
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      socklen_t len = sizeof addr;
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
  };
  // Below the kernel's range for outgoing connections: a server a test stops and starts again on its
  // port (a broker's outage) finds it free, whatever connections other tests made meanwhile.
  int ephemeralLow = 32768;
  if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range) range >> ephemeralLow;
  constexpr int kLowest = 10000;
  // Draws only when at least 1000 ports lie between kLowest and the kernel's range. With 32768 the
  // draws run from 10000 to 32767; with 1024 the difference is negative and the kernel chooses
  // instead.
  if (ephemeralLow - kLowest >= 1000) {
    // The generator is shared by all callers in the process, so drawing is serialized. Its random
    // seed makes test processes running side by side unlikely to try the same ports.
    static std::mutex drawing;
    static std::mt19937 draws{std::random_device{}()};
    for (int attempt = 0; attempt < 64; ++attempt) {
      int wanted;
      {
        std::lock_guard lock(drawing);
        wanted = std::uniform_int_distribution<int>(kLowest, ephemeralLow - 1)(draws);
      }
      // A port in use makes tryBind return 0, which never equals a drawn number, so the loop draws
      // again.
      if (tryBind(wanted) == wanted) return wanted;
    }
  }
  return tryBind(0);
}

}  // namespace testsupport::net
