// The HTTP client against peers that misbehave on purpose: redirects elsewhere, connections that
// die after a request was sent, replies trickled, cut inside their headers or far too large.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "os/foundation/RunLoop.h"
#include "os/net/HttpClient.h"
#include "os/net/TransportError.h"
#include "tests/os/net/Outcome.h"
#include "tests/os/net/RawPeer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/LoopbackServer.h"
#include "tests/support/net/WorkWait.h"

using namespace os::net;
using nettest::code;
using nettest::Outcome;
using nettest::RawPeer;
using testsupport::net::LoopbackServer;
using testsupport::net::Reply;

namespace {

const std::string kOkReply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";

class MisbehavingPeerTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::net::trustTestCA(); }
  void TearDown() override { testsupport::net::untrustTestCA(); }
};

std::shared_ptr<Outcome> sendAndWait(const std::shared_ptr<HttpClient>& client, HttpRequest request, double wait = 10) {
  auto out = Outcome::make();
  client->sendJSON(std::move(request), out->jsonCompletion());
  EXPECT_TRUE(out->wait(wait));
  return out;
}

HttpRequest requestTo(const std::string& method, const std::string& url) {
  HttpRequest r;
  r.method = method;
  r.url = url;
  r.parameters = {{"method", "vendrel.pobble.graborder.applytask"}, {"session_code", "S-1"}, {"sign", "ABC"}};
  return r;
}

}  // namespace

// A client that follows no redirect hands the 3xx to its caller; the other address hears nothing.
TEST_F(MisbehavingPeerTest, AClientThatFollowsNoRedirectReportsTheThreeHundredAsAnError) {
  LoopbackServer gateway(LoopbackServer::Tls::trusted), elsewhere;
  ASSERT_TRUE(elsewhere.start());
  elsewhere.reply("POST", "/router/rest", Reply::json(R"({"taken":true})"));
  ASSERT_TRUE(gateway.start());
  Reply moved = Reply::text("", 307);
  moved.headers = {{"Location", elsewhere.url("/router/rest")}};
  gateway.reply("POST", "/router/rest", moved);

  auto client = HttpClient::create();
  client->setFollowsRedirects(false);
  auto out = sendAndWait(client, requestTo("POST", gateway.url("/router/rest")));
  EXPECT_EQ(out->errorCode(), code(TransportErrorCode::httpStatus));
  EXPECT_EQ(out->response().status, 307);
  EXPECT_EQ(elsewhere.count(), 0u);
}

// Even a client that follows redirects never follows one from https to http: the form would go out
// in clear text.
TEST_F(MisbehavingPeerTest, NoRequestIsRedirectedFromHttpsToHttp) {
  LoopbackServer secure(LoopbackServer::Tls::trusted), plain;
  ASSERT_TRUE(plain.start());
  plain.reply("POST", "/router/rest", Reply::json("{}"));
  plain.reply("GET", "/router/rest", Reply::json("{}"));
  ASSERT_TRUE(secure.start());
  for (int status : {301, 302, 307, 308}) {
    Reply moved = Reply::text("", status);
    moved.headers = {{"Location", plain.url("/router/rest")}};
    secure.reply("POST", "/router/rest", moved);
    secure.reply("GET", "/router/rest", moved);
    for (const char* method : {"GET", "POST"}) {
      auto out = sendAndWait(HttpClient::create(), requestTo(method, secure.url("/router/rest")));
      EXPECT_EQ(out->errorCode(), code(TransportErrorCode::badServerResponse)) << status << " " << method;
    }
  }
  EXPECT_EQ(plain.count(), 0u);

  // https to https is still followed.
  LoopbackServer target(LoopbackServer::Tls::trusted);
  ASSERT_TRUE(target.start());
  target.reply("GET", "/there", Reply::json(R"({"at":"there"})"));
  Reply moved = Reply::text("", 302);
  moved.headers = {{"Location", target.url("/there")}};
  secure.reply("GET", "/hop", moved);
  auto out = sendAndWait(HttpClient::create(), requestTo("GET", secure.url("/hop")));
  EXPECT_EQ(out->errorCode(), 0);
  EXPECT_EQ(out->json(), os::Value::parse(R"({"at":"there"})"));
}

// The first request is answered and the connection kept; the second, sent on that same connection,
// is read and then the connection dies. The transport must not send it again on its own.
TEST_F(MisbehavingPeerTest, ARequestOnAReusedConnectionThatDiesIsNotSentAgain) {
  for (bool tls : {false, true}) {
    for (const char* method : {"GET", "POST"}) {
      RawPeer peer(tls, [](RawPeer::Connection& c) {
        if (!c.readRequest()) return;
        if (c.index() == 1) {
          c.write(kOkReply);
          c.readRequest();  // the second request arrives... and the connection goes away
          return;
        }
        c.write(kOkReply);  // a copy sent anew would be answered here
        while (c.readRequest()) c.write(kOkReply);
      });
      ASSERT_TRUE(peer.start());
      auto client = HttpClient::create();
      auto first = sendAndWait(client, requestTo(method, peer.url("/router/rest")));
      EXPECT_EQ(first->errorCode(), 0);
      auto second = sendAndWait(client, requestTo(method, peer.url("/router/rest")));
      EXPECT_EQ(second->errorCode(), code(TransportErrorCode::connectionLost)) << method << " tls " << tls;
      EXPECT_EQ(peer.requests(), 2) << method << " tls " << tls;

      // The caller may send it again; that goes out on a new connection.
      auto third = sendAndWait(client, requestTo(method, peer.url("/router/rest")));
      EXPECT_EQ(third->errorCode(), 0);
      EXPECT_EQ(peer.requests(), 3);
    }
  }
}

// A kept connection serves the next request at once, but one left idle for 3 s is not used again:
// servers commonly drop idle connections after 5 s, and a request written on one they have just
// dropped is lost (it is never sent twice). libcurl counts idle time in whole seconds.
TEST_F(MisbehavingPeerTest, AConnectionIdleForThreeSecondsIsNotUsedAgain) {
  std::mutex mutex;
  std::vector<int> connectionOfRequest;
  RawPeer peer(false, [&](RawPeer::Connection& c) {
    while (c.readRequest()) {
      {
        std::lock_guard lock(mutex);
        connectionOfRequest.push_back(c.index());
      }
      c.write(kOkReply);
    }
  });
  ASSERT_TRUE(peer.start());
  auto client = HttpClient::create();
  EXPECT_EQ(sendAndWait(client, requestTo("GET", peer.url("/router/rest")))->errorCode(), 0);
  EXPECT_EQ(sendAndWait(client, requestTo("GET", peer.url("/router/rest")))->errorCode(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));  // the idle time is what is tested
  EXPECT_EQ(sendAndWait(client, requestTo("GET", peer.url("/router/rest")))->errorCode(), 0);
  std::lock_guard lock(mutex);
  ASSERT_EQ(connectionOfRequest.size(), 3u);
  EXPECT_EQ(connectionOfRequest[1], connectionOfRequest[0]);
  EXPECT_NE(connectionOfRequest[2], connectionOfRequest[0]);
}

// One byte a second keeps a transfer from ever being idle: the whole-request limit ends it.
TEST_F(MisbehavingPeerTest, ATrickledReplyEndsAtTheWholeRequestLimit) {
  RawPeer peer(true, [](RawPeer::Connection& c) {
    if (!c.readRequest()) return;
    c.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n");
    // The peer's own pace, not a wait of the test: one byte every 0.1 s until the client hangs up.
    while (!c.stopping() && c.write(" ")) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  ASSERT_TRUE(peer.start());
  auto client = HttpClient::create();
  client->setResourceTimeout(1.0);
  auto out = sendAndWait(client, requestTo("GET", peer.url("/router/rest")));
  EXPECT_EQ(out->errorCode(), code(TransportErrorCode::timedOut));
  EXPECT_GE(out->elapsed(), 0.9);
  EXPECT_LT(out->elapsed(), 5.0);
  EXPECT_EQ(client->timeoutInterval(), kDefaultRequestTimeout);  // idle time is still bounded as before
}

// A reply cut inside its headers is the connection's failure, like a cut body.
TEST_F(MisbehavingPeerTest, AReplyCutInsideItsHeadersIsALostConnection) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"inside a header", "HTTP/1.1 200 OK\r\nContent-Type: applica"},
      {"after a header line", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"},
      {"inside the body", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"a\":"},
  };
  for (const auto& k : cases) {
    RawPeer peer(true, [&](RawPeer::Connection& c) {
      if (c.readRequest()) c.write(k.bytes);
    });
    ASSERT_TRUE(peer.start());
    auto out = sendAndWait(HttpClient::create(), requestTo("GET", peer.url("/router/rest")));
    EXPECT_EQ(out->errorCode(), code(TransportErrorCode::connectionLost)) << k.name;
    auto raw = Outcome::make();
    HttpClient::create()->send(requestTo("GET", peer.url("/router/rest")), raw->completion());
    ASSERT_TRUE(raw->wait());
    EXPECT_EQ(raw->errorCode(), code(TransportErrorCode::connectionLost)) << k.name;
  }
}

// JSON replies are capped; the cap holds whether the peer announces the length or not.
TEST_F(MisbehavingPeerTest, JsonRepliesOverEightMegabytesAreRefused) {
  std::string big = "[\"" + std::string(kMaxJSONReplySize, 'x') + "\"]";
  std::string fits = "[\"" + std::string(kMaxJSONReplySize - 8, 'x') + "\"]";
  LoopbackServer server;
  server.reply("GET", "/big", Reply::json(big));
  server.reply("GET", "/fits", Reply::json(fits));
  ASSERT_TRUE(server.start());
  RawPeer chunked(false, [&](RawPeer::Connection& c) {
    if (!c.readRequest()) return;
    c.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
    std::string piece(1 << 20, ' ');
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    for (int i = 0; i < 12 && c.write(size + piece + "\r\n"); ++i) {
    }
    c.write("0\r\n\r\n");
  });
  ASSERT_TRUE(chunked.start());
  auto client = HttpClient::create();
  // Megabytes over TLS: a sanitizer build under load takes many times the usual few hundred milliseconds.
  constexpr double kBound = 60;
  auto tooBig = sendAndWait(client, requestTo("GET", server.url("/big")), kBound);
  EXPECT_EQ(tooBig->errorCode(), code(TransportErrorCode::replyTooLarge));
  auto noLength = sendAndWait(client, requestTo("GET", chunked.url("/")), kBound);
  EXPECT_EQ(noLength->errorCode(), code(TransportErrorCode::replyTooLarge));
  auto ok = sendAndWait(client, requestTo("GET", server.url("/fits")), kBound);
  EXPECT_EQ(ok->errorCode(), 0);
  ASSERT_TRUE(ok->json());
  EXPECT_EQ(ok->json()->at(0).get_ref<const std::string&>().size(), kMaxJSONReplySize - 8);
  // A plain download has no such cap.
  auto raw = Outcome::make();
  client->download(server.url("/big"), raw->completion());
  ASSERT_TRUE(raw->wait(kBound));
  EXPECT_EQ(raw->errorCode(), 0);
  EXPECT_EQ(raw->response().body.size(), big.size());
}

// A usual JSON reply is parsed on the network worker itself (a hand-over to another thread costs
// more than its parse); one over kParseOnWorkerLimit is parsed off the worker, so that it holds up no
// other transfer. A download's completion names the worker's thread.
TEST_F(MisbehavingPeerTest, SmallJsonIsParsedOnTheNetworkWorkerAndLargeJsonOffIt) {
  LoopbackServer server;
  const std::string large = "[\"" + std::string(kParseOnWorkerLimit, 'x') + "\"]";
  server.reply("GET", "/small", Reply::json(R"({"a":1})"));
  server.reply("GET", "/large", Reply::json(large));
  ASSERT_TRUE(server.start());
  auto client = HttpClient::create();
  std::mutex m;
  std::thread::id worker, smallParser, largeParser;
  std::atomic<int> done{0};
  client->download(server.url("/small"), [&](const HttpResponse&, os::ErrorRef) {
    std::lock_guard lock(m);
    worker = std::this_thread::get_id();
    ++done;
  });
  client->getJSON(server.url("/small"), {}, [&](std::optional<os::Value> json, os::ErrorRef error, const HttpResponse&) {
    std::lock_guard lock(m);
    smallParser = std::this_thread::get_id();
    EXPECT_FALSE(error);
    EXPECT_EQ(json, os::Value::parse(R"({"a":1})"));
    ++done;
  });
  client->getJSON(server.url("/large"), {}, [&](std::optional<os::Value> json, os::ErrorRef error, const HttpResponse&) {
    std::lock_guard lock(m);
    largeParser = std::this_thread::get_id();
    EXPECT_FALSE(error);
    ASSERT_TRUE(json && json->is_array());
    EXPECT_EQ(json->at(0).get_ref<const std::string&>().size(), kParseOnWorkerLimit);
    ++done;
  });
  ASSERT_TRUE(testsupport::waitForWork([&] { return done == 3; }));
  std::lock_guard lock(m);
  EXPECT_EQ(smallParser, worker);
  EXPECT_NE(largeParser, worker);
  EXPECT_NE(largeParser, std::this_thread::get_id());
  EXPECT_NE(smallParser, std::this_thread::get_id());
}

// Asked to, a client delivers on the main queue: never inside the call, on the main thread.
TEST_F(MisbehavingPeerTest, AClientCanDeliverOnTheMainQueue) {
  LoopbackServer server;
  server.reply("GET", "/j", Reply::json(R"({"a":1})"));
  ASSERT_TRUE(server.start());
  auto client = HttpClient::create();
  client->setDeliversOnMainQueue(true);
  auto json = Outcome::make(), raw = Outcome::make(), refused = Outcome::make();
  client->getJSON(server.url("/j"), {}, json->jsonCompletion());
  client->download(server.url("/j"), raw->completion());
  client->getJSON("ftp://127.0.0.1/", {}, refused->jsonCompletion());
  EXPECT_EQ(refused->calls(), 0);
  for (auto& out : {json, raw, refused}) {
    ASSERT_TRUE(out->wait());
    EXPECT_TRUE(out->ranOnMainThread());
  }
  EXPECT_EQ(json->json(), os::Value::parse(R"({"a":1})"));
  EXPECT_EQ(refused->errorCode(), code(TransportErrorCode::badURL));
}
