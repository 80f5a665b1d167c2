// Whether a failed request may have reached the server, as the transport tells from what the transfer
// did: one that never left the device (no network, refused, unknown host, TLS or connection never
// established) proves nothing was done; one written before the failure (a time-out or a connection
// closed after the server read it) may have been acted on.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/foundation/RunLoop.h"
#include "os/net/HttpClient.h"
#include "os/net/Reachability.h"
#include "os/net/TransportError.h"
#include "tests/os/net/Outcome.h"
#include "tests/os/net/RawPeer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/LoopbackServer.h"

using namespace os::net;
using nettest::code;
using nettest::Outcome;
using nettest::RawPeer;
using testsupport::net::LoopbackServer;
using testsupport::net::Reply;

namespace {

// A listener on 127.0.0.1 whose queue of connections waiting to be accepted is full and never taken:
// the kernel drops further connection attempts, so a client's connect hangs until its time-out.
class FullListener {
 public:
  FullListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 0) != 0) return;
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Fill the queue; attempts that do not complete at once stay pending without harm.
    for (int i = 0; i < 4; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      fillers_.push_back(fd);
    }
  }
  ~FullListener() {
    for (int fd : fillers_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

class ReachedServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reachability::shared().setStatus(Reachability::Status::viaWiFi);
    testsupport::net::trustTestCA();
  }
  void TearDown() override {
    Reachability::shared().setStatus(Reachability::Status::viaWiFi);
    testsupport::net::untrustTestCA();
  }
};

std::string withScheme(const std::string& url, const std::string& scheme) {
  return scheme + url.substr(url.find("://"));
}

}  // namespace

TEST_F(ReachedServerTest, OnlyARequestWrittenOnAnEstablishedConnectionMayHaveReachedTheServer) {
  // Peers that take the request and then fail to answer.
  auto silentAfterReading = [](RawPeer::Connection& c) {
    if (!c.readRequest()) return;
    while (!c.stopping()) ::usleep(10000);
  };
  auto closeAfterReading = [](RawPeer::Connection& c) { (void)c.readRequest(); };
  // A plain TCP peer that reads whatever comes and never says a word: no TLS handshake completes.
  auto silent = [](RawPeer::Connection& c) { (void)c.readRequest(); };
  RawPeer httpSilentAfter(false, silentAfterReading), httpsSilentAfter(true, silentAfterReading);
  RawPeer httpClosing(false, closeAfterReading), httpsClosing(true, closeAfterReading);
  RawPeer noHandshake(false, silent);
  for (RawPeer* peer : {&httpSilentAfter, &httpsSilentAfter, &httpClosing, &httpsClosing, &noHandshake}) {
    ASSERT_TRUE(peer->start());
  }
  LoopbackServer untrusted(LoopbackServer::Tls::selfSigned), failing, redirecting;
  untrusted.reply("POST", "/router/rest", Reply::json("{}"));
  failing.reply("POST", "/router/rest", Reply::json(R"({"error":"busy"})", 502));
  ASSERT_TRUE(untrusted.start());
  ASSERT_TRUE(failing.start());
  FullListener full;
  ASSERT_GT(full.port(), 0);
  int closedPort = testsupport::net::unusedPort();
  ASSERT_GT(closedPort, 0);
  std::string closed = "http://127.0.0.1:" + std::to_string(closedPort) + "/router/rest";
  Reply moved = Reply::text("", 307);
  moved.headers = {{"Location", closed}};
  redirecting.reply("POST", "/router/rest", moved);
  ASSERT_TRUE(redirecting.start());

  struct Case {
    const char* name;
    std::string url;
    TransportErrorCode code;
    bool reached;
    bool offline = false;
  } cases[] = {
      {"connection refused", closed, TransportErrorCode::cannotConnect, false},
      {"unknown host", "http://no-such-host.invalid/router/rest", TransportErrorCode::cannotConnect, false},
      {"untrusted certificate", untrusted.url("/router/rest"), TransportErrorCode::secureConnectionFailed, false},
      {"no TLS handshake before the time-out", withScheme(noHandshake.url("/router/rest"), "https"),
       TransportErrorCode::timedOut, false},
      {"no connection before the time-out", "http://127.0.0.1:" + std::to_string(full.port()) + "/router/rest",
       TransportErrorCode::timedOut, false},
      {"no network", failing.url("/router/rest"), TransportErrorCode::notConnectedToInternet, false, true},
      {"read, then no answer", httpSilentAfter.url("/router/rest"), TransportErrorCode::timedOut, true},
      {"read over TLS, then no answer", httpsSilentAfter.url("/router/rest"), TransportErrorCode::timedOut, true},
      {"read, then closed", httpClosing.url("/router/rest"), TransportErrorCode::badServerResponse, true},
      {"read over TLS, then closed", httpsClosing.url("/router/rest"), TransportErrorCode::badServerResponse, true},
      {"answered 502", failing.url("/router/rest"), TransportErrorCode::httpStatus, true},
      {"redirected to a closed port", redirecting.url("/router/rest"), TransportErrorCode::cannotConnect, true},
  };
  auto client = HttpClient::create();
  for (const auto& c : cases) {
    // A second where the time-out is the case; elsewhere the server's doing decides, however slowly a
    // loaded machine gets through the handshake to it.
    client->setTimeoutInterval(c.code == TransportErrorCode::timedOut ? 1 : 10);
    Reachability::shared().setStatus(c.offline ? Reachability::Status::notReachable : Reachability::Status::viaWiFi);
    HttpRequest request;
    request.method = "POST";
    request.url = c.url;
    request.parameters = {{"method", "vendrel.pobble.courier.online.update"}, {"online_state", "0"}};
    auto out = Outcome::make();
    client->sendJSON(request, out->jsonCompletion());
    ASSERT_TRUE(out->wait(15)) << c.name;
    ASSERT_TRUE(out->error()) << c.name;
    EXPECT_EQ(out->errorCode(), code(c.code)) << c.name << ": " << out->error()->description();
    EXPECT_EQ(mayHaveReachedServer(out->error()), c.reached) << c.name << ": " << out->error()->description();
    EXPECT_EQ(out->error()->userInfo().value(kErrorMayHaveReachedServerKey, !c.reached), c.reached) << c.name;
  }
  Reachability::shared().setStatus(Reachability::Status::viaWiFi);
  // What the peers saw agrees: nothing reached the ones that never got a request.
  EXPECT_EQ(untrusted.count(), 0u);
  EXPECT_EQ(noHandshake.requests(), 0);
  EXPECT_EQ(failing.count(), 1u);  // the answered one, not the one without a network
  EXPECT_EQ(httpSilentAfter.requests(), 1);
  EXPECT_EQ(httpsClosing.requests(), 1);
}

// The answer is part of the error's user information: an error that wraps it with that information
// keeps it; errors made without a transfer (an answer of the server, of unknown origin) may have reached.
TEST(ReachedServer, TheAnswerSurvivesWrappingAndDefaultsToMayHaveReached) {
  auto neverLeft = makeTransportError(TransportErrorCode::timedOut, "https://gw.example/router/rest?sign=x", {}, 0, false);
  EXPECT_FALSE(mayHaveReachedServer(neverLeft));
  auto wrapped = os::makeError("QZDovovezIVEErrorDomain", -1001, neverLeft->userInfo());
  EXPECT_FALSE(mayHaveReachedServer(wrapped));

  struct Case {
    TransportErrorCode code;
    bool reached;
  } byCode[] = {{TransportErrorCode::notConnectedToInternet, false}, {TransportErrorCode::cannotConnect, false},
                {TransportErrorCode::secureConnectionFailed, false}, {TransportErrorCode::badURL, false},
                {TransportErrorCode::timedOut, true},                {TransportErrorCode::connectionLost, true},
                {TransportErrorCode::badServerResponse, true},       {TransportErrorCode::httpStatus, true},
                {TransportErrorCode::notJSON, true},                 {TransportErrorCode::unknown, true}};
  for (const auto& c : byCode) {
    EXPECT_EQ(mayHaveReachedServer(makeTransportError(c.code, "https://gw.example/")), c.reached)
        << static_cast<long long>(c.code);
  }
  EXPECT_TRUE(mayHaveReachedServer(os::makeError("QZDovovezIVEErrorDomain", 31, "重复请求")));
  EXPECT_TRUE(mayHaveReachedServer(nullptr));
}
