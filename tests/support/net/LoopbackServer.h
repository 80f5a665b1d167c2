#pragma once
// A real HTTP or HTTPS server on 127.0.0.1 for network tests (cpp-httplib on a free port).
//
//   testsupport::net::LoopbackServer server;                    // plain HTTP; Tls::trusted for HTTPS
//   server.on("GET", "/echo", [](const auto& req) { return Reply::json(R"({"ok":true})"); });
//   server.reply("POST", "/router", Reply::json(R"({"a":1})"));
//   ASSERT_TRUE(server.start());
//   client->getJSON(server.url("/echo"), {{"k", "v"}}, ...);
//   os::RunLoop::main().waitUntil([&] { return server.count("/echo") == 1; }, 5);
//   EXPECT_EQ(server.last("/echo")->queryParam("k"), "v");
//
// Handlers run on the server's threads. Every request is recorded (before its handler runs) with its
// query parameters, form parameters, headers and body. A path without a handler answers 404.
// Certificates for HTTPS are made for each test process with the openssl command-line tool:
// a test CA, a server certificate for localhost and 127.0.0.1 signed by it, a self-signed one and
// one for another host name signed by the CA. trustTestCA() makes the HTTP client trust the test CA
// through its COURIER_CA_FILE setting.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport::net {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct TestCertificates {
  std::filesystem::path caCert, caKey;                  // the test CA
  std::filesystem::path serverCert, serverKey;          // localhost + 127.0.0.1, signed by the test CA
  std::filesystem::path selfSignedCert, selfSignedKey;  // localhost + 127.0.0.1, self-signed
  std::filesystem::path otherHostCert, otherHostKey;    // "other.invalid" only, signed by the test CA
};
// Made on first use (openssl CLI) in the test process's home; empty paths when openssl failed.
const TestCertificates& testCertificates();
// Points COURIER_CA_FILE at the test CA and returns its path; untrustTestCA() unsets it.
std::filesystem::path trustTestCA();
void untrustTestCA();

struct Request {
  std::string method;
  std::string path;    // decoded path, without the query
  std::string target;  // path and query as sent
  Fields queryParams;  // decoded, in order
  Fields formParams;   // decoded application/x-www-form-urlencoded body, in order
  Fields headers;
  std::string body;
  int remotePort = 0;  // the client's end of the connection: requests of one connection share it

  std::optional<std::string> queryParam(const std::string& name) const;
  std::optional<std::string> formParam(const std::string& name) const;
  std::optional<std::string> header(const std::string& name) const;  // any case
};

struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  Fields headers;
  double delay = 0;  // seconds to wait before answering; stop() cuts the wait short
  // When not empty, the body is sent as these chunks (chunked transfer encoding) with
  // `chunkInterval` seconds between them, instead of `body`. Use a content type the server does not
  // compress (application/octet-stream): a gzip-encoded stream reaches the client only at its end.
  std::vector<std::string> chunks;
  double chunkInterval = 0;
  // With chunks: sent with a Content-Length of their total (no chunked encoding), still one write each.
  bool announceLength = false;
  // With chunks: called on the server's thread before chunk `index` (1, 2, ...) is written, after the
  // interval; it may wait, say until the client has seen the chunks before. False drops the connection.
  std::function<bool(std::size_t index)> beforeChunk;

  static Reply json(std::string body, int status = 200);
  static Reply text(std::string body, int status = 200, std::string contentType = "text/plain");
};

class LoopbackServer {
 public:
  enum class Tls { none, trusted, selfSigned, otherHost };
  using Handler = std::function<Reply(const Request&)>;

  explicit LoopbackServer(Tls tls = Tls::none);
  ~LoopbackServer();  // stops
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Connections kept open after a reply for further requests, as real servers do (before start();
  // off by default: one request per connection). Each waits up to `idleSeconds` for its next request.
  void setKeepAlive(bool keep, double idleSeconds = 5);

  // Binds a free port on 127.0.0.1 and starts serving. False when the server cannot start.
  bool start();
  // Stops serving and waits for the handler threads; cuts waits in replies and pause() short. With
  // keep-alive, the process's HTTP client first closes the connections it keeps
  // (closeClientConnections()), so the server stops at once rather than after its idle wait.
  void stop();
  bool isStopped() const;

  int port() const;
  // "http://127.0.0.1:PORT" or, with TLS, "https://localhost:PORT".
  std::string baseURL() const;
  std::string url(const std::string& pathAndQuery) const;

  // Routes: exact path, method in any case or "*" for any. A later route for the same method and
  // path replaces the earlier one.
  void on(const std::string& method, const std::string& path, Handler handler);
  void reply(const std::string& method, const std::string& path, Reply reply);
  // What a request without a route gets (404 by default).
  void setFallback(Handler handler);

  // Recorded requests, oldest first; the path filter is exact.
  std::vector<Request> requests() const;
  std::vector<Request> requests(const std::string& path) const;
  std::size_t count(const std::string& path) const;
  std::size_t count() const;
  std::optional<Request> last(const std::string& path) const;
  void clearRequests();

  // For handlers: waits up to `seconds` and returns early (true) when the server is stopping.
  bool pause(double seconds) const;

  // Requests whose handler has been entered but has not returned yet.
  std::size_t inFlight() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A free TCP port on 127.0.0.1 with nothing listening on it (bound, then released), below the kernel's range
// for outgoing connections where the system allows it, so that no connection takes it meanwhile.
int unusedPort();

// Closes the connections the process's HTTP client (os::net) keeps for reuse and waits (up to 5 s)
// until they are closed: a server waiting on one of them for a next request then ends its wait at
// once. Fixtures call it before stopping a server that keeps connections alive.
void closeClientConnections();

}  // namespace testsupport::net
