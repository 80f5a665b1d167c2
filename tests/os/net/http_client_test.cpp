/*
 * Runs the HTTP client against a plain loopback server and checks both ends: what the server
 * received and what the completion reported. The usual path is to register a reply, start a
 * request with an Outcome's completion, wait for it, and then look at the outcome and at the
 * server's record of the request. The tests cover encoding of parameters, JSON and transport
 * failures, time-outs, cancelling, redirects, uploads, threads and concurrency. Reachability and
 * the time-out limit are shared by the whole process, so tests that change them must put them
 * back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>

#include "os/foundation/RunLoop.h"
#include "os/net/HttpClient.h"
#include "os/net/Reachability.h"
#include "os/net/TransportError.h"
#include "tests/os/net/Outcome.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/LoopbackServer.h"
#include "tests/support/ThreadWait.h"

using namespace os::net;
using nettest::code;
using nettest::Outcome;
using testsupport::net::LoopbackServer;
using testsupport::net::Reply;

namespace {

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reachability::shared().setStatus(Reachability::Status::viaWiFi);
    ASSERT_TRUE(server.start());
    client = HttpClient::create();
  }
  // Restored even if a test returned early, because a status of notReachable would make later
  // requests fail.
  void TearDown() override { Reachability::shared().setStatus(Reachability::Status::viaWiFi); }
  LoopbackServer server;
  std::shared_ptr<HttpClient> client;
};

}  // namespace

TEST_F(HttpClientTest, GetSendsParametersAsTheQueryString) {
  server.reply("GET", "/query", Reply::json(R"({"ok":true})"));
  auto out = Outcome::make();
  client->getJSON(server.url("/query?fixed=1"), {{"b", "x y"}, {"a", "&=+"}, {"名", "值"}}, out->jsonCompletion());
  ASSERT_TRUE(out->wait());
  EXPECT_EQ(out->error(), nullptr);
  auto req = server.last("/query");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->method, "GET");
  // Parameters follow the query already in the URL, in the order given and not sorted. Reserved
  // and non-ASCII characters are percent-encoded as UTF-8, and a space becomes %20.
  EXPECT_EQ(req->target, "/query?fixed=1&b=x%20y&a=%26%3D%2B&%E5%90%8D=%E5%80%BC");
  testsupport::net::Fields expected = {{"fixed", "1"}, {"b", "x y"}, {"a", "&=+"}, {"名", "值"}};
  // The server decodes the target again, so this shows that the encoding loses nothing, including
  // the &, = and + inside a value.
  EXPECT_EQ(req->queryParams, expected);
  EXPECT_TRUE(req->body.empty());
}

TEST_F(HttpClientTest, PostSendsParametersAsAFormBody) {
  server.reply("POST", "/form", Reply::json(R"({"ok":true})"));
  auto out = Outcome::make();
  client->postJSON(server.url("/form"), {{"method", "a.b.c"}, {"text", "取件 1+1"}}, out->jsonCompletion());
  ASSERT_TRUE(out->wait());
  EXPECT_EQ(out->error(), nullptr);
  auto req = server.last("/form");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->method, "POST");
  EXPECT_EQ(req->target, "/form");
  EXPECT_EQ(req->header("Content-Type"), "application/x-www-form-urlencoded");
  // In a form body a bare plus would be read as a space, so the one in 1+1 has to be sent as %2B.
  EXPECT_EQ(req->body, "method=a.b.c&text=%E5%8F%96%E4%BB%B6%201%2B1");
  testsupport::net::Fields expected = {{"method", "a.b.c"}, {"text", "取件 1+1"}};
  EXPECT_EQ(req->formParams, expected);
}

TEST_F(HttpClientTest, JsonRepliesAndTheirFailures) {
  struct Case {
    const char* name;
    Reply reply;
    // Empty for the failures and also for an empty body, which is a success without a value; the
    // error code tells the two apart.
    std::optional<os::Value> json;  // expected value on success
    long long error;                // expected code, 0 for success
  };
  const Case cases[] = {
      {"object", Reply::json(R"({"a":{"b":[1,"x"]}})"), os::Value::parse(R"({"a":{"b":[1,"x"]}})"), 0},
      {"array", Reply::json("[1,2]"), os::Value::parse("[1,2]"), 0},
      {"created, any content type", Reply::text(R"({"n":1})", 201), os::Value::parse(R"({"n":1})"), 0},
      {"empty body", Reply::json(""), std::nullopt, 0},
      {"html", Reply::text("<html>busy</html>", 200, "text/html"), std::nullopt, code(TransportErrorCode::notJSON)},
      {"truncated json", Reply::json(R"({"a":)"), std::nullopt, code(TransportErrorCode::notJSON)},
      {"server error with json", Reply::json(R"({"error":"boom"})", 500), std::nullopt,
       code(TransportErrorCode::httpStatus)},
      {"not found", Reply::text("", 404), std::nullopt, code(TransportErrorCode::httpStatus)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The index in the array gives each case its own path, from /json/0 on. This needs c to be a
    // reference into cases, not a copy.
    std::string path = std::string("/json/") + std::to_string(&c - cases);
    server.reply("GET", path, c.reply);
    auto out = Outcome::make();
    client->getJSON(server.url(path), {}, out->jsonCompletion());
    ASSERT_TRUE(out->wait());
    EXPECT_EQ(out->errorCode(), c.error);
    EXPECT_EQ(out->json(), c.json);
    // The reply itself is always passed along.
    EXPECT_EQ(out->response().status, c.reply.status);
    // Failed cases are checked as well: a caller can still read the body of a 500 or of a reply
    // that is not JSON.
    EXPECT_EQ(out->response().body, c.reply.body);
    if (c.error) {
      EXPECT_EQ(out->error()->domain(), "os.net");
      EXPECT_FALSE(out->error()->localizedDescription().value_or("").empty());
    }
  }
}

TEST_F(HttpClientTest, HttpErrorStatusNamesTheStatusAndTheUrlWithoutItsQuery) {
  server.reply("GET", "/fail", Reply::json(R"({"error":"boom"})", 500));
  auto out = Outcome::make();
  // The session goes out as a query parameter, which makes it part of the URL requested; the
  // checks below look for it in the error.
  client->getJSON(server.url("/fail"), {{"session", "secret-session"}}, out->jsonCompletion());
  ASSERT_TRUE(out->wait());
  auto error = out->error();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), code(TransportErrorCode::httpStatus));
  EXPECT_EQ(error->localizedDescription(), "请求失败(500)");
  EXPECT_EQ(error->userInfo().value(kErrorStatusCodeKey, 0), 500);
  // server.url("/fail") has no query, so equality here means that the parameters were cut off.
  EXPECT_EQ(error->userInfo().value(kErrorURLKey, ""), server.url("/fail"));
  EXPECT_EQ(error->description().find("secret-session"), std::string::npos);
}

TEST_F(HttpClientTest, ConnectionRefusedIsCannotConnect) {
  int port = testsupport::net::unusedPort();
  ASSERT_GT(port, 0);
  auto out = Outcome::make();
  client->getJSON("http://127.0.0.1:" + std::to_string(port) + "/x", {}, out->jsonCompletion());
  ASSERT_TRUE(out->wait());
  EXPECT_EQ(out->errorCode(), code(TransportErrorCode::cannotConnect));
  // No HTTP reply arrived, so the status keeps 0.
  EXPECT_EQ(out->response().status, 0);
}

TEST_F(HttpClientTest, UrlsThatAreNotHttpAreRefusedWithoutSending) {
  // Two other schemes, an empty string and an address without a scheme; each must end in a
  // completion, not in silence.
  for (std::string url : {std::string("ftp://127.0.0.1/x"), std::string("file:///etc/passwd"), std::string(""),
                          std::string("127.0.0.1/x")}) {
    auto out = Outcome::make();
    client->download(url, out->completion());
    ASSERT_TRUE(out->wait()) << url;
    EXPECT_EQ(out->errorCode(), code(TransportErrorCode::badURL)) << url;
  }
}

TEST_F(HttpClientTest, ARequestWithoutProgressForItsTimeoutTimesOut) {
  server.on("GET", "/slow", [](const auto&) {
    Reply r = Reply::json("{}");
    r.delay = 30;  // cut short when the server stops
    return r;
  });
  // Set on the client, so it applies to the request below, which brings no time-out of its own.
  client->setTimeoutInterval(0.3);
  auto out = Outcome::make();
  client->getJSON(server.url("/slow"), {}, out->jsonCompletion());
  ASSERT_TRUE(out->wait(10));
  EXPECT_EQ(out->errorCode(), code(TransportErrorCode::timedOut));
  // Slightly under 0.3 to allow for clock differences. The upper bound lies far below the 30 s
  // delay, so passing it means the time-out ended the request and not the reply.
  EXPECT_GE(out->elapsed(), 0.29);
  EXPECT_LT(out->elapsed(), 5.0);
  EXPECT_EQ(out->error()->localizedDescription(), "请求超时");
}

TEST_F(HttpClientTest, TheRequestTimeoutCountsIdleTimeAndTheResourceTimeoutTheWhole) {
  // A reply trickling in for about 1 s, a piece every 0.15 s.
  Reply trickle = Reply::text("", 200, "application/octet-stream");  // a type the server does not compress
  // Seven pieces, 0.15 s apart: the whole takes about 1 s, yet the connection is never idle for
  // much longer than 0.15 s.
  trickle.chunks = {"a", "b", "c", "d", "e", "f", "g"};
  trickle.chunkInterval = 0.15;
  server.reply("GET", "/trickle", trickle);
  // With 3.0 the gaps of 0.15 s stay within the idle limit and 0 sets no limit on the whole, so
  // the body arrives. With 0.6 and 0.4 the gaps are still short enough, but the whole passes 0.4
  // s. With 0.05 the first gap is already too long.
  struct Case {
    double timeout, resourceTimeout;
    long long error;
  } cases[] = {
      {3.0, 0, 0},                                      // never idle that long (room for a slow handshake)
      {0.6, 0.4, code(TransportErrorCode::timedOut)},   // the whole takes longer
      {0.05, 0, code(TransportErrorCode::timedOut)},    // idle between pieces
  };
  for (const auto& c : cases) {
    HttpRequest request;
    request.url = server.url("/trickle");
    request.timeout = c.timeout;
    request.resourceTimeout = c.resourceTimeout;
    auto out = Outcome::make();
    client->send(request, out->completion());
    ASSERT_TRUE(out->wait(10));
    EXPECT_EQ(out->errorCode(), c.error) << c.timeout << " " << c.resourceTimeout;
    if (!c.error) {
      EXPECT_EQ(out->response().body, "abcdefg");
    }
  }
}

// The simulated phone's limit cuts a longer time-out short (the client's 30 s, a request's own 20 s) and
// leaves a shorter one as it is; lifted, the client's own counts again.
TEST_F(HttpClientTest, TheRequestTimeoutLimitCutsEveryLongerTimeoutShort) {
  server.on("GET", "/slow", [](const auto&) {
    Reply r = Reply::json("{}");
    r.delay = 30;  // cut short when the server stops
    return r;
  });
  // The limit holds for the whole process. The destructor lifts it even when an ASSERT leaves the
  // test early, so that later tests keep their own time-outs.
  struct LimitLifted {
    ~LimitLifted() { setRequestTimeoutLimit(0); }
  } lifted;
  // The shorter time wins in each case: 0.3 against the client's 30, 0.3 against the request's 20,
  // and the request's 0.3 against a limit of 20. All three end after about 0.3 s, so the same
  // bounds serve for all.
  struct Case {
    double limit;
    std::optional<double> requestTimeout;
  } cases[] = {{0.3, std::nullopt}, {0.3, 20.0}, {20, 0.3}};
  for (const auto& c : cases) {
    setRequestTimeoutLimit(c.limit);
    HttpRequest request;
    request.url = server.url("/slow");
    // Without a value here the request falls back on the client's interval.
    request.timeout = c.requestTimeout;
    auto out = Outcome::make();
    client->send(request, out->completion());
    ASSERT_TRUE(out->wait(10));
    EXPECT_EQ(out->errorCode(), code(TransportErrorCode::timedOut)) << c.limit;
    EXPECT_GE(out->elapsed(), 0.29) << c.limit;
    EXPECT_LT(out->elapsed(), 5.0) << c.limit;
  }
  EXPECT_EQ(client->timeoutInterval(), 30.0);  // the client's own setting is left as it was
  setRequestTimeoutLimit(0);
  // 0 means that no limit is set, not that requests end at once.
  EXPECT_EQ(requestTimeoutLimit(), 0.0);
}

TEST_F(HttpClientTest, TheDefaultRequestTimeoutIsThirtySeconds) {
  EXPECT_EQ(client->timeoutInterval(), 30.0);
  // The shared client starts from the same default as a newly created one.
  EXPECT_EQ(HttpClient::shared()->timeoutInterval(), 30.0);
}

TEST_F(HttpClientTest, CancelEndsARunningRequestWithCancelledOnce) {
  server.on("GET", "/hang", [](const auto&) {
    Reply r = Reply::json("{}");
    r.delay = 30;
    return r;
  });
  auto out = Outcome::make();
  auto task = client->getJSON(server.url("/hang"), {}, out->jsonCompletion());
  // Waits until the server has the request, so the cancel meets a transfer in progress and not one
  // still in the queue.
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return server.count("/hang") == 1; }, testsupport::kThreadWaitSeconds));
  EXPECT_FALSE(task->isFinished());
  task->cancel();
  ASSERT_TRUE(out->wait(10));
  EXPECT_EQ(out->errorCode(), code(TransportErrorCode::cancelled));
  // Well under the 30 s delay: the cancel ended the request, not the reply.
  EXPECT_LT(out->elapsed(), 5.0);
  EXPECT_TRUE(task->isFinished());
  task->cancel();  // no second completion

  // The worker handles requests in order: once a later request has completed, a stray second
  // completion would have been delivered already.
  server.reply("GET", "/after", Reply::json("{}"));
  auto later = Outcome::make();
  client->getJSON(server.url("/after"), {}, later->jsonCompletion());
  ASSERT_TRUE(later->wait());
  // Checked after the later request, when a second completion for the first one would have been
  // counted.
  EXPECT_EQ(out->calls(), 1);
}

TEST_F(HttpClientTest, CancelAfterCompletionChangesNothing) {
  server.reply("GET", "/quick", Reply::json(R"({"v":1})"));
  auto out = Outcome::make();
  auto task = client->getJSON(server.url("/quick"), {}, out->jsonCompletion());
  ASSERT_TRUE(out->wait());
  // The task has finished, so this must neither report cancelled nor replace the result already
  // delivered.
  task->cancel();
  auto later = Outcome::make();
  client->getJSON(server.url("/quick"), {}, later->jsonCompletion());
  ASSERT_TRUE(later->wait());
  EXPECT_EQ(out->calls(), 1);
  EXPECT_EQ(out->error(), nullptr);
  EXPECT_EQ(out->json(), os::Value::parse(R"({"v":1})"));
}

TEST_F(HttpClientTest, CancelRightAfterStartStillCompletesOnceWithCancelled) {
  server.reply("GET", "/quick", Reply::json("{}"));
  auto out = Outcome::make();
  // The cancel may come before the worker has taken up the request. Whether the server sees it is
  // left open; what counts is one completion, with cancelled.
  client->getJSON(server.url("/quick"), {}, out->jsonCompletion())->cancel();
  ASSERT_TRUE(out->wait());
  auto later = Outcome::make();
  client->getJSON(server.url("/quick"), {}, later->jsonCompletion());
  ASSERT_TRUE(later->wait());
  EXPECT_EQ(out->calls(), 1);
  EXPECT_EQ(out->errorCode(), code(TransportErrorCode::cancelled));
}

TEST_F(HttpClientTest, DownloadGivesTheBytesStatusAndHeadersWhateverTheStatus) {
  std::string bytes;
  // 70000 bytes run through all 256 values many times, so a body cut at a NUL or changed as text
  // would not compare equal.
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i % 256);  // NUL bytes included
  // For a plain download a 404 is a reply like any other and sets no error, unlike in the JSON
  // calls, where it becomes httpStatus.
  for (int status : {200, 404}) {
    Reply r = Reply::text(bytes, status, "application/zip");
    r.headers = {{"X-Courier-Test", "t-" + std::to_string(status)}};
    server.reply("GET", "/file.zip", r);
    auto out = Outcome::make();
    client->download(server.url("/file.zip"), out->completion());
    ASSERT_TRUE(out->wait());
    EXPECT_EQ(out->error(), nullptr);
    auto response = out->response();
    EXPECT_EQ(response.status, status);
    EXPECT_EQ(response.body, bytes);
    // Header names are matched without regard to case: the server sent X-Courier-Test.
    EXPECT_EQ(response.header("x-courier-test"), "t-" + std::to_string(status));
    EXPECT_EQ(response.header("CONTENT-TYPE"), "application/zip");
    EXPECT_EQ(response.header("X-Absent"), std::nullopt);
    EXPECT_EQ(response.url, server.url("/file.zip"));
  }
}

TEST_F(HttpClientTest, RedirectsAreFollowedAndOnlyTheFinalHeadersAreKept) {
  Reply moved = Reply::text("", 302);
  // The Location is a bare path, so the client has to resolve it against the URL it requested.
  // X-Hop marks the first reply.
  moved.headers = {{"Location", "/target"}, {"X-Hop", "first"}};
  server.reply("GET", "/start", moved);
  server.reply("GET", "/target", Reply::json(R"({"at":"target"})"));
  auto out = Outcome::make();
  client->getJSON(server.url("/start"), {}, out->jsonCompletion());
  ASSERT_TRUE(out->wait());
  EXPECT_EQ(out->json(), os::Value::parse(R"({"at":"target"})"));
  // The response names the URL that finally answered, not the one asked for.
  EXPECT_EQ(out->response().url, server.url("/target"));
  EXPECT_EQ(out->response().header("X-Hop"), std::nullopt);
}

TEST_F(HttpClientTest, PutFileStreamsTheFileWithTheCallersHeaders) {
  auto dir = testsupport::freshDir("put");
  auto file = dir / "log-archive.zip";
  int status = -1;
  // 3145731 bytes are 3 MiB plus 3, so the last block of an upload in round-sized pieces is a
  // partial one.
  testsupport::run("openssl rand -out '" + file.string() + "' 3145731", &status);
  ASSERT_EQ(status, 0);
  // Content-MD5 carries the raw digest in base64. The newline is stripped because the text becomes
  // a header value.
  auto md5 = testsupport::run("openssl dgst -md5 -binary '" + file.string() + "' | base64 | tr -d '\\n'", &status);
  ASSERT_EQ(status, 0);
  server.reply("PUT", "/bucket/log-archive.zip", Reply::text("", 200));

  // The progress callback runs on the worker while these variables live on the test's stack, so
  // both sides take this lock.
  std::mutex m;
  std::int64_t sentSum = 0, lastTotal = 0, expected = 0;
  bool progressOnMain = false;
  auto out = Outcome::make();
  client->putFile(server.url("/bucket/log-archive.zip"), file,
                  {{"Content-MD5", md5}, {"Content-Type", "application/zip"}, {"x-meta-owner", "courier"}},
                  out->completion(), [&](std::int64_t now, std::int64_t total, std::int64_t all) {
                    std::lock_guard lock(m);
                    // The first argument is what was sent since the last call and the second the
                    // running total, so the sum of the first must reach the same 3145731.
                    sentSum += now;
                    lastTotal = total;
                    expected = all;
                    // Once true it stays true, so a single call on the main thread is enough to
                    // fail the test.
                    progressOnMain = progressOnMain || os::RunLoop::isMainThread();
                  });
  ASSERT_TRUE(out->wait(20));
  EXPECT_EQ(out->error(), nullptr);
  EXPECT_EQ(out->response().status, 200);
  auto req = server.last("/bucket/log-archive.zip");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->method, "PUT");
  // Compared inside EXPECT_TRUE so that a failure does not print two bodies of 3 MB.
  EXPECT_TRUE(req->body == testsupport::readFile(file));
  EXPECT_EQ(req->header("Content-MD5"), md5);
  EXPECT_EQ(req->header("Content-Type"), "application/zip");
  EXPECT_EQ(req->header("X-Meta-Owner"), "courier");
  EXPECT_EQ(req->header("Content-Length"), "3145731");
  std::lock_guard lock(m);
  EXPECT_EQ(sentSum, 3145731);
  EXPECT_EQ(lastTotal, 3145731);
  EXPECT_EQ(expected, 3145731);
  EXPECT_FALSE(progressOnMain);
}

TEST_F(HttpClientTest, PutOfAMissingFileFailsWithoutSending) {
  // A path that does not exist and an empty path must both fail in the same way.
  for (std::filesystem::path file : {testsupport::home() / "no-such.zip", std::filesystem::path()}) {
    auto out = Outcome::make();
    client->putFile(server.url("/bucket/x"), file, {}, out->completion());
    ASSERT_TRUE(out->wait());
    EXPECT_EQ(out->errorCode(), code(TransportErrorCode::cannotReadFile)) << file;
  }
  // Nothing may have reached the server, not even a request with an empty body.
  EXPECT_EQ(server.count(), 0u);
}

TEST_F(HttpClientTest, CompletionsRunOnTheWorkerNeverOnTheMainThread) {
  server.reply("GET", "/ok", Reply::json("{}"));
  server.reply("POST", "/ok", Reply::text("plain"));
  // Three ways to end: a good reply, a reply that is not JSON and a refused connection. Each must
  // complete on the worker, the failures included.
  std::vector<std::shared_ptr<Outcome>> outs;
  for (int i = 0; i < 3; ++i) outs.push_back(Outcome::make());
  client->getJSON(server.url("/ok"), {}, outs[0]->jsonCompletion());
  client->postJSON(server.url("/ok"), {}, outs[1]->jsonCompletion());  // a notJSON failure
  client->download("http://127.0.0.1:" + std::to_string(testsupport::net::unusedPort()), outs[2]->completion());
  for (auto& out : outs) {
    ASSERT_TRUE(out->wait());
    EXPECT_FALSE(out->ranOnMainThread());
  }
  EXPECT_EQ(outs[1]->errorCode(), code(TransportErrorCode::notJSON));
}

TEST_F(HttpClientTest, ManyConcurrentRequestsEachGetTheirOwnReply) {
  // Each handler waits until 8 requests are inside the server at once, which only happens when the
  // client runs them side by side.
  std::mutex m;
  std::condition_variable cv;
  int inside = 0, maxInside = 0;
  server.on("GET", "/echo", [&](const testsupport::net::Request& req) {
    std::unique_lock lock(m);
    ++inside;
    maxInside = std::max(maxInside, inside);
    cv.notify_all();
    // Waiting releases the lock, which lets other handlers in. The condition looks at maxInside,
    // which never falls, so requests after the first eight pass at once. The 5 s bound turns a
    // client that runs fewer side by side into a failed test and not a hang.
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return maxInside >= 8; });
    --inside;
    // Sends back the request's own number, so replies handed to the wrong completion show up
    // below.
    return Reply::json(os::Value{{"i", req.queryParam("i").value_or("?")}}.dump());
  });
  constexpr int kCount = 40;
  std::vector<std::shared_ptr<Outcome>> outs;
  for (int i = 0; i < kCount; ++i) {
    outs.push_back(Outcome::make());
    client->getJSON(server.url("/echo"), {{"i", std::to_string(i)}}, outs.back()->jsonCompletion());
  }
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(outs[i]->wait(20)) << i;
    EXPECT_EQ(outs[i]->error(), nullptr) << i;
    EXPECT_EQ(outs[i]->json(), (os::Value{{"i", std::to_string(i)}})) << i;
    // With 40 requests sharing the worker, each outcome must still be completed exactly once.
    EXPECT_EQ(outs[i]->calls(), 1);
  }
  EXPECT_EQ(server.count("/echo"), static_cast<size_t>(kCount));
  std::lock_guard lock(m);
  EXPECT_GE(maxInside, 8);
}

TEST_F(HttpClientTest, WithoutANetworkRequestsFailAtOnce) {
  server.reply("GET", "/ok", Reply::json("{}"));
  Reachability::shared().setStatus(Reachability::Status::notReachable);
  auto out = Outcome::make();
  client->getJSON(server.url("/ok"), {}, out->jsonCompletion());
  ASSERT_TRUE(out->wait());
  EXPECT_EQ(out->errorCode(), code(TransportErrorCode::notConnectedToInternet));
  // The failure comes from the reachability status alone; the server was running and saw no
  // request.
  EXPECT_EQ(server.count(), 0u);

  Reachability::shared().setStatus(Reachability::Status::viaWWAN);
  auto again = Outcome::make();
  client->getJSON(server.url("/ok"), {}, again->jsonCompletion());
  ASSERT_TRUE(again->wait());
  EXPECT_EQ(again->error(), nullptr);
  // Still 1 after two attempts: the refused request was not kept and sent once the network came
  // back.
  EXPECT_EQ(server.count(), 1u);
}

TEST_F(HttpClientTest, OtherMethodsAndRawBodies) {
  server.on("*", "/raw", [](const testsupport::net::Request& req) {
    // The value under query is the whole request target, path included, as expectedTarget is.
    return Reply::json(os::Value{{"method", req.method}, {"body", req.body}, {"query", req.target}}.dump());
  });
  // Where the parameters go depends on method and body. DELETE puts them in the query, PUT without
  // a body sends them as a form, and a request with a raw body keeps that body and moves them to
  // the query, even for a post.
  struct Case {
    std::string method, body;
    testsupport::net::Fields parameters;
    std::string expectedBody, expectedTarget;
  } cases[] = {
      {"DELETE", "", {{"id", "7"}}, "", "/raw?id=7"},
      {"PUT", "", {{"id", "7"}}, "id=7", "/raw"},
      {"post", R"({"x":1})", {{"id", "7"}}, R"({"x":1})", "/raw?id=7"},
      {"PATCH", "p", {}, "p", "/raw"},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    request.method = c.method;
    request.url = server.url("/raw");
    request.body = c.body;
    request.parameters = c.parameters;
    // Set only with a raw body, to check further down that the caller's type is sent and not
    // replaced by the form type.
    if (!c.body.empty()) request.headers = {{"Content-Type", "application/json"}};
    auto out = Outcome::make();
    client->sendJSON(request, out->jsonCompletion());
    ASSERT_TRUE(out->wait()) << c.method;
    ASSERT_EQ(out->error(), nullptr) << c.method;
    auto json = *out->json();
    EXPECT_EQ(json["body"], c.expectedBody) << c.method;
    EXPECT_EQ(json["query"], c.expectedTarget) << c.method;
    // Requests run one after another here, so the last one recorded belongs to this case.
    auto req = server.requests("/raw").back();
    EXPECT_EQ(req.method, json["method"].get<std::string>());
    if (!c.body.empty()) {
      EXPECT_EQ(req.header("Content-Type"), "application/json");
    }
  }
}
