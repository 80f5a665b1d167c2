/*
 * Checks the progress calls of a download against a TLS loopback server that sends its reply in
 * pieces. ProgressLog wraps the client's progress and completion callbacks: it stores each call,
 * tells the gate how much was received, and notes how many calls there were when the completion
 * ran. The gate holds back the server's next piece until the earlier ones are reported, which
 * makes the number of calls predictable. The tests cover totals, redirects, empty and compressed
 * bodies, and cancelling from inside a progress call or from another thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <memory>
#include <numeric>
#include <vector>

#include "os/foundation/RunLoop.h"
#include "os/net/HttpClient.h"
#include "os/net/NetSettings.h"
#include "os/net/Reachability.h"
#include "os/net/TransportError.h"
#include "tests/os/net/Outcome.h"
#include "tests/support/net/LoopbackServer.h"
#include "tests/support/net/PieceGate.h"
#include "tests/support/net/WorkWait.h"

using namespace os::net;
using nettest::code;
using nettest::Outcome;
using testsupport::net::LoopbackServer;
using testsupport::net::PieceGate;
using testsupport::net::Reply;

namespace {

// received is the running total of the body, not the size of the latest piece. expected is the
// announced total, or -1 when that is unknown.
struct ProgressCall {
  std::int64_t received = 0;
  std::int64_t expected = 0;
  bool onMainThread = false;
};

// What the progress calls of one transfer reported; the gate lets the server write each piece of
// the reply only once the client reported the ones before it.
class ProgressLog : public std::enable_shared_from_this<ProgressLog> {
 public:
  static std::shared_ptr<ProgressLog> make() { return std::make_shared<ProgressLog>(); }

  // The optional follow-up runs last and outside the lock, so it may cancel the task or read this
  // log without blocking on mutex_.
  DownloadProgress progress(std::function<void(std::int64_t received)> then = {}) {
    return [self = shared_from_this(), then](std::int64_t received, std::int64_t expected) {
      {
        std::lock_guard lock(self->mutex_);
        self->calls_.push_back({received, expected, os::RunLoop::isMainThread()});
      }
      // The call is stored before the gate hears of it, so once the server sends the next piece,
      // the log already holds the report that released it.
      self->gate->received(received);
      if (then) then(received);
    };
  }
  HttpClient::Completion completion(const std::shared_ptr<Outcome>& out) {
    return [self = shared_from_this(), inner = out->completion()](const HttpResponse& response, os::ErrorRef error) {
      {
        std::lock_guard lock(self->mutex_);
        // A count taken at the completion. If it differs from the final number of calls, progress
        // was reported after the end.
        self->callsAtCompletion_ = self->calls_.size();
      }
      // The gate is told before the outcome is recorded, so a test whose wait() has returned knows
      // the gate has been told as well.
      self->gate->ended();
      inner(response, std::move(error));
    };
  }
  std::vector<ProgressCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::size_t callsAtCompletion() const {
    std::lock_guard lock(mutex_);
    return callsAtCompletion_;
  }

  const std::shared_ptr<PieceGate> gate = PieceGate::make();

 private:
  mutable std::mutex mutex_;
  std::vector<ProgressCall> calls_;
  std::size_t callsAtCompletion_ = 0;
};

std::vector<std::string> pieces(std::size_t count, std::size_t size) {
  std::vector<std::string> out;
  // Each piece is filled with its own letter: pieces(4, 65536) gives 64 KiB each of a, b, c and d.
  // Lost or swapped pieces then show in the joined body.
  for (std::size_t i = 0; i < count; ++i) out.emplace_back(size, static_cast<char>('a' + i));
  return out;
}

std::string joined(const std::vector<std::string>& parts) {
  return std::accumulate(parts.begin(), parts.end(), std::string());
}

class DownloadProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The status is shared by the whole process, and requests fail without being sent when it is
    // notReachable, so each test starts from a known one.
    Reachability::shared().setStatus(Reachability::Status::viaWiFi);
    testsupport::net::trustTestCA();
    reloadSettings();
    ASSERT_TRUE(server.start());
  }
  void TearDown() override {
    testsupport::net::untrustTestCA();
    reloadSettings();
  }
  // A body in `parts`, each written (and flushed) once the client reported the ones before it.
  void serve(const std::string& path, const std::vector<std::string>& parts, bool announceLength, ProgressLog& log) {
    Reply reply;
    reply.contentType = "application/octet-stream";
    reply.chunks = parts;
    reply.announceLength = announceLength;
    // The gate gets the same pieces that the server sends, since it works out from their sizes how
    // much must have been reported before each one.
    reply.beforeChunk = log.gate->afterReported(parts);
    server.reply("GET", path, reply);
  }
  LoopbackServer server{LoopbackServer::Tls::trusted};
};

}  // namespace

TEST_F(DownloadProgressTest, EachPieceIsReportedOnTheWorkerUpToTheTotalBeforeTheCompletion) {
  const auto parts = pieces(4, 64 * 1024);
  const auto total = static_cast<std::int64_t>(joined(parts).size());
  struct Case {
    const char* name;
    bool announceLength;
    bool redirected;      // reached through a redirect whose own body is not reported
    bool deliversOnMain;  // the client's completions go to the main queue; progress stays on the worker
    // The value that each call of the case must report as expected: 4 pieces of 65536 bytes make
    // 262144, and -1 goes with the chunked reply.
    std::int64_t expected;
  };
  const Case cases[] = {
      {"with a length", true, false, false, total},
      {"chunked, without a length", false, false, false, -1},
      {"after a redirect", true, true, false, total},
      {"client delivering on the main queue", true, false, true, total},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = ProgressLog::make();
    // Each case has its own path, while /moved is registered again in every round and points to
    // the current one.
    std::string path = "/pieces" + std::to_string(n++);
    serve(path, parts, c.announceLength, *log);
    // The redirect carries 25 bytes of its own. If they were reported, the counts or the expected
    // total would no longer match the final body.
    Reply moved = Reply::text("this body moved elsewhere", 302);
    moved.headers = {{"Location", path}};
    server.reply("GET", "/moved", moved);
    auto client = HttpClient::create();
    client->setDeliversOnMainQueue(c.deliversOnMain);
    auto out = Outcome::make();
    client->download(server.url(c.redirected ? "/moved" : path), log->completion(out), log->progress());
    ASSERT_TRUE(out->wait(30));
    // The message is evaluated only if the assertion fails, so a null error is not dereferenced on
    // success.
    ASSERT_EQ(out->error(), nullptr) << out->error()->description();
    EXPECT_EQ(out->response().body, joined(parts));
    EXPECT_EQ(out->response().header("Content-Length").has_value(), c.announceLength);

    auto calls = log->calls();
    // At least, not exactly: one piece may reach the client in several reads and so be reported
    // several times.
    ASSERT_GE(calls.size(), parts.size());  // the server waited for each piece to be reported
    EXPECT_EQ(log->callsAtCompletion(), calls.size());  // none after the completion
    std::int64_t last = 0;
    for (const auto& call : calls) {
      // Starting from 0 and strictly rising, so a call without new bytes or a count that starts
      // over fails here.
      EXPECT_GT(call.received, last);
      last = call.received;
      EXPECT_EQ(call.expected, c.expected);
      EXPECT_FALSE(call.onMainThread);
    }
    EXPECT_EQ(calls.back().received, total);
  }
}

TEST_F(DownloadProgressTest, RepliesWithoutABodyGetNoCallAndExistingCallersNeedNone) {
  server.reply("GET", "/empty", Reply::text("", 204));
  auto log = ProgressLog::make();
  auto client = HttpClient::create();
  auto out = Outcome::make();
  client->download(server.url("/empty"), log->completion(out), log->progress());
  ASSERT_TRUE(out->wait(30));
  EXPECT_EQ(out->error(), nullptr);
  EXPECT_EQ(out->response().status, 204);
  // A 204 has no body, so not even a call with 0 bytes is expected.
  EXPECT_TRUE(log->calls().empty());

  server.reply("GET", "/plain", Reply::text("plain"));
  auto plain = Outcome::make();
  // The progress argument is left out here, and the download must work the same without it.
  client->download(server.url("/plain"), plain->completion());
  ASSERT_TRUE(plain->wait(30));
  EXPECT_EQ(plain->response().body, "plain");
}

TEST_F(DownloadProgressTest, AnEncodedBodyReportsItsLengthAsUnknown) {
  // A text reply large enough for the server to compress it: the announced length would be that of
  // the compressed bytes, not of the ones reported.
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i) + " of a compressible reply\n";
  Reply reply = Reply::text(text);
  server.reply("GET", "/text", reply);
  HttpRequest request;
  request.url = server.url("/text");
  auto log = ProgressLog::make();
  request.downloadProgress = log->progress();
  auto out = Outcome::make();
  HttpClient::create()->send(request, log->completion(out));
  ASSERT_TRUE(out->wait(30));
  ASSERT_EQ(out->error(), nullptr);
  EXPECT_EQ(out->response().body, text);
  auto calls = log->calls();
  ASSERT_FALSE(calls.empty());
  // The count is of decoded bytes, the ones the caller gets in the body, and not of those that
  // crossed the network.
  EXPECT_EQ(calls.back().received, static_cast<std::int64_t>(text.size()));
  auto encoding = out->response().header("Content-Encoding");
  // Guards the test itself: without compression the -1 checked below would have another cause.
  ASSERT_TRUE(encoding.has_value()) << "the server sent the text as it is";
  EXPECT_NE(*encoding, "identity");
  for (const auto& call : calls) EXPECT_EQ(call.expected, -1);
}

TEST_F(DownloadProgressTest, CancellingFromAProgressCallStopsTheCallsAndReportsCancelled) {
  const auto parts = pieces(4, 32 * 1024);
  auto log = ProgressLog::make();
  serve("/pieces", parts, true, *log);
  struct Held {
    std::mutex lock;
    HttpTaskRef task;
    int cancels = 0;
  };
  // Shared with the callback, which runs on the worker and needs the task that download() has yet
  // to return.
  auto held = std::make_shared<Held>();
  auto out = Outcome::make();
  {
    // Holding the lock across download() makes an early callback wait until the task is assigned;
    // without it, the callback could call cancel() through an empty reference.
    std::lock_guard lock(held->lock);  // the first call may come before download() returns
    held->task = HttpClient::create()->download(server.url("/pieces"), log->completion(out),
                                                log->progress([held](std::int64_t) {
                                                  std::lock_guard inner(held->lock);
                                                  ++held->cancels;
                                                  held->task->cancel();  // on the worker, inside the call
                                                }));
  }
  ASSERT_TRUE(out->wait(30));
  EXPECT_EQ(out->errorCode(), code(TransportErrorCode::cancelled));
  EXPECT_EQ(log->calls().size(), 1u);  // nothing after the call that cancelled
  auto task = held->task;
  EXPECT_EQ(held->cancels, 1);
  // The server holds the second piece until the first is reported in full, so the one call can
  // cover 32768 bytes at most.
  EXPECT_LE(log->calls().front().received, static_cast<std::int64_t>(parts.front().size()));
  EXPECT_TRUE(task->isFinished());
  task->cancel();  // again, after the completion: nothing more
  EXPECT_EQ(out->calls(), 1);
}

TEST_F(DownloadProgressTest, CancellingFromAnotherThreadAfterProgressStopsTheCalls) {
  const auto parts = pieces(3, 32 * 1024);
  auto log = ProgressLog::make();
  Reply reply;
  reply.contentType = "application/octet-stream";
  reply.chunks = parts;
  reply.announceLength = true;
  // This gate opens by hand instead of by progress, so the test decides when the rest of the reply
  // may go out.
  reply.beforeChunk = log->gate->untilOpened();  // the second piece goes out only after the cancel
  server.reply("GET", "/pieces", reply);
  auto out = Outcome::make();
  auto task = HttpClient::create()->download(server.url("/pieces"), log->completion(out), log->progress());
  // Waits for a first report, so that the cancel meets a transfer already under way.
  ASSERT_TRUE(testsupport::waitForWork([&] { return !log->calls().empty(); }));
  task->cancel();
  // Opened after the cancel: the server is now free to send the other pieces, and none of them may
  // show up as progress.
  log->gate->open();
  ASSERT_TRUE(out->wait(30));
  EXPECT_EQ(out->errorCode(), code(TransportErrorCode::cancelled));
  for (const auto& call : log->calls()) {
    // More than the 32768 bytes of the first piece would mean that data sent after the cancel was
    // still reported.
    EXPECT_LE(call.received, static_cast<std::int64_t>(parts.front().size()));
  }
  EXPECT_EQ(log->callsAtCompletion(), log->calls().size());
}
