/*
 * Checks image downloads and their cache against a loopback TLS server. A request to the shared
 * manager is answered from memory, then from disk, then from the network, and the tests tell these
 * apart by the cache type in the answer and by the server's request count. Manager and cache
 * outlive a single test, so SetUp clears the decoder, key filter, failed addresses and both cache
 * levels first. Answers and disk work come back through blocks, so tests keep the main loop
 * turning until these have run. Progress tests hold back pieces of a reply through a gate, which
 * makes the order of reports predictable.
 */
#include <gtest/gtest.h>

#include "os/foundation/AppHome.h"
#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/GraphicsContext.h"
#include "os/webimage/WebImageManager.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/LoopbackServer.h"
#include "tests/support/net/PieceGate.h"
#include "tests/support/net/WorkWait.h"
#include "tests/support/ThreadWait.h"

using namespace os::webimage;
using testsupport::net::LoopbackServer;
using testsupport::net::PieceGate;
using testsupport::net::Reply;

namespace {

// Real encoded bytes, so that the downloaded body goes through actual decoding. The default width
// of 4 is what the first test looks for.
std::string pngOf(const os::ui::Color& c, double w = 4, double h = 3) {
  return os::ui::Image::withColor(c, {w, h})->pngData();
}

// What the completion block was given. `calls` tells whether it ran at all, which the other fields
// cannot: an untouched Answer has neither image nor error.
struct Answer {
  os::ui::ImageRef image;
  os::ErrorRef error;
  // Also the value of an answer that came from the network.
  CacheType type = CacheType::none;
  bool finished = false;
  int calls = 0;
};

class WebImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::setClock(nullptr);
    testsupport::net::trustTestCA();
    ASSERT_TRUE(server.start());
    server.reply("GET", "/red.png", red());
    server.reply("GET", "/missing.png", Reply::text("no", 404));
    server.reply("GET", "/text", Reply::text("not a picture"));
    WebImageManager::setForcedDecoder(nullptr);
    manager().setCacheKeyFilter(nullptr);
    manager().resetFailedURLs();
    cache().clearMemory();
    bool cleared = false;
    // Clearing the disk finishes later, so SetUp waits for the block; otherwise a file of an
    // earlier test could still answer a load.
    cache().clearDisk([&] { cleared = true; });
    os::RunLoop::main().waitUntil([&] { return cleared; }, testsupport::kThreadWaitSeconds);
  }
  void TearDown() override { testsupport::net::untrustTestCA(); }
  static Reply red() {
    Reply r;
    r.body = pngOf(os::ui::Color::red());
    r.contentType = "image/png";
    return r;
  }
  WebImageManager& manager() { return WebImageManager::shared(); }
  ImageCache& cache() { return manager().imageCache(); }
  // Turns the asynchronous download into a plain call: it waits for the first answer and returns
  // it. Tests that need progress or the operation itself call downloadImage directly.
  Answer load(const std::string& url, Options options = 0) {
    Answer a;
    manager().downloadImage(url, options, {}, [&](os::ui::ImageRef image, os::ErrorRef error, CacheType type,
                                                 bool finished, const std::string&) {
      a.image = image;
      a.error = error;
      a.type = type;
      a.finished = finished;
      ++a.calls;
    });
    // EXPECT and not ASSERT, because gtest's fatal checks can only be used in functions that
    // return void.
    EXPECT_TRUE(testsupport::waitForWork([&] { return a.calls > 0; }));
    return a;
  }
  // Made anew with the fixture for each test, so request counts start at zero.
  LoopbackServer server{LoopbackServer::Tls::trusted};
};

TEST_F(WebImageTest, DownloadsOverVerifiedTLSThenAnswersFromMemoryThenFromDisk) {
  int decoded = 0;
  // Hands the image back unchanged and only counts. The count reaches 1 with the download, is not
  // raised by the answer from memory, and reaches 2 when the file is read from disk.
  WebImageManager::setForcedDecoder([&](os::ui::ImageRef image) {
    ++decoded;
    return image;
  });
  std::vector<std::pair<int64_t, int64_t>> progress;
  Answer a;
  manager().downloadImage(server.url("/red.png"), 0, [&](int64_t r, int64_t e) { progress.push_back({r, e}); },
                          [&](os::ui::ImageRef image, os::ErrorRef error, CacheType type, bool finished,
                              const std::string&) {
                            a.image = image;
                            a.error = error;
                            a.type = type;
                            a.finished = finished;
                            ++a.calls;
                          });
  ASSERT_TRUE(testsupport::waitForWork([&] { return a.calls > 0; }));
  ASSERT_NE(a.image, nullptr) << (a.error ? a.error->description() : "");
  EXPECT_EQ(a.type, CacheType::none);
  EXPECT_TRUE(a.finished);
  EXPECT_EQ(a.image->pixelWidth(), 4);
  EXPECT_EQ(decoded, 1);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().first, progress.back().second);
  EXPECT_EQ(server.count("/red.png"), 1u);

  auto again = load(server.url("/red.png"));
  EXPECT_EQ(again.type, CacheType::memory);
  EXPECT_EQ(server.count("/red.png"), 1u);

  // After a restart only the disk copy is left.
  std::string key = manager().cacheKeyForURL(server.url("/red.png"));
  // The answer may come before the file is written. Clearing memory without this wait could leave
  // no copy at all, and the next load would go to the server.
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return cache().diskImageExists(key); }, testsupport::kThreadWaitSeconds));
  // Going up twice from the file gives the caches directory, so the files lie in one folder
  // directly below it.
  EXPECT_EQ(cache().pathForKey(key).parent_path().parent_path(), os::AppHome::cachesDirectory());
  cache().clearMemory();
  auto fromDisk = load(server.url("/red.png"));
  ASSERT_NE(fromDisk.image, nullptr);
  EXPECT_EQ(fromDisk.type, CacheType::disk);
  EXPECT_EQ(decoded, 2);
  EXPECT_EQ(server.count("/red.png"), 1u);
  // Red at full and green at zero: the colour has survived being stored and read again.
  auto px = fromDisk.image->pixelAt(1, 1);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
}

TEST_F(WebImageTest, AnUntrustedServerFailsAndFailedURLsAreNotRetriedUnlessAsked) {
  LoopbackServer rogue(LoopbackServer::Tls::selfSigned);
  ASSERT_TRUE(rogue.start());
  rogue.reply("GET", "/red.png", red());
  auto a = load(rogue.url("/red.png"));
  EXPECT_EQ(a.image, nullptr);
  ASSERT_NE(a.error, nullptr);
  EXPECT_EQ(rogue.count("/red.png"), 0u);  // never answered over an unverified connection

  auto missing = load(server.url("/missing.png"));
  ASSERT_NE(missing.error, nullptr);
  EXPECT_EQ(missing.error->code(), 404);
  // The 404 has put the address on the list of failed ones, so this load is answered without a
  // request and the server's count stays at 1. With retryFailed the request goes out again, making
  // it 2.
  auto known = load(server.url("/missing.png"));
  EXPECT_EQ(known.error->code(), kErrorKnownFailure);
  EXPECT_EQ(server.count("/missing.png"), 1u);
  auto retried = load(server.url("/missing.png"), retryFailed);
  EXPECT_EQ(retried.error->code(), 404);
  EXPECT_EQ(server.count("/missing.png"), 2u);

  // The download itself succeeds here; the error comes from a body that is no picture.
  auto text = load(server.url("/text"));
  EXPECT_EQ(text.error->code(), kErrorNotAnImage);
  auto empty = load("");
  EXPECT_EQ(empty.error->code(), kErrorInvalidURL);
  // A file address is turned down with the same code as an empty one, so local files cannot be
  // loaded this way.
  auto file = load("file:///etc/passwd");
  EXPECT_EQ(file.error->code(), kErrorInvalidURL);
}

TEST_F(WebImageTest, CancelledOperationsNeverAnswerAndKeyFiltersShareOneEntry) {
  Reply slow = red();
  slow.delay = 0.5;
  server.reply("GET", "/slow.png", slow);
  int calls = 0;
  auto op = manager().downloadImage(server.url("/slow.png"), 0, {},
                                    [&](os::ui::ImageRef, os::ErrorRef, CacheType, bool, const std::string&) { ++calls; });
  op->cancel();
  EXPECT_TRUE(op->isCancelled());
  // The condition is never true, so this simply runs the main loop for 1.0 second, past the
  // server's delay of 0.5, when a late answer would have shown up.
  os::RunLoop::main().waitUntil([&] { return false; }, 1.0);
  EXPECT_EQ(calls, 0);

  // Cuts the address at the question mark. Without one, find gives npos and substr keeps the whole
  // address.
  manager().setCacheKeyFilter([](const std::string& url) { return url.substr(0, url.find('?')); });
  auto first = load(server.url("/red.png?size=small"));
  ASSERT_NE(first.image, nullptr);
  // Both sizes shorten to the same key, so the second is answered with the picture stored for the
  // first.
  auto second = load(server.url("/red.png?size=large"));
  EXPECT_EQ(second.type, CacheType::memory);
  EXPECT_EQ(manager().cacheKeyForURL(server.url("/red.png?x=1")), server.url("/red.png"));

  // Storing and removing by key.
  auto blue = os::ui::Image::withColor(os::ui::Color::blue(), {2, 2});
  bool stored = false;
  // The `true` asks for the disk copy as well, and the block runs once that is written, so the
  // file can be checked right after the wait.
  cache().storeImage(blue, "k", true, {}, [&] { stored = true; });
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return stored; }, testsupport::kThreadWaitSeconds));
  // Compares references: memory gives back the very object that was stored, not a copy.
  EXPECT_EQ(cache().imageFromMemoryCache("k"), blue);
  EXPECT_TRUE(cache().diskImageExists("k"));
  bool removed = false;
  cache().removeImage("k", true, [&] { removed = true; });
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return removed; }, testsupport::kThreadWaitSeconds));
  EXPECT_EQ(cache().imageFromMemoryCache("k"), nullptr);
  EXPECT_FALSE(cache().diskImageExists("k"));
}

TEST_F(WebImageTest, MemoryCacheDropsTheLeastRecentlyUsedPastItsCost) {
  // A cache of its own in a fresh directory, so its cost counts these three images and nothing
  // from the shared one.
  ImageCache own(testsupport::freshDir("own-cache"));
  auto a = os::ui::Image::withColor(os::ui::Color::red(), {10, 10});  // 400 bytes
  auto b = os::ui::Image::withColor(os::ui::Color::green(), {10, 10});
  auto c = os::ui::Image::withColor(os::ui::Color::blue(), {10, 10});
  // Room for exactly two images of 10 x 10 pixels at 4 bytes each.
  own.setMaxMemoryCost(800);
  own.storeImage(a, "a", false);
  own.storeImage(b, "b", false);
  // This read is part of the setup too: it makes "b" the one unused for longest. Without it, "a"
  // would be dropped below.
  EXPECT_EQ(own.imageFromMemoryCache("a"), a);  // a is now the most recent
  // Brings the cost to 1200, over the limit of 800, so "b" goes. The 800 that remain equal the
  // limit and are allowed to stay.
  own.storeImage(c, "c", false);
  EXPECT_EQ(own.imageFromMemoryCache("b"), nullptr);
  EXPECT_EQ(own.imageFromMemoryCache("a"), a);
  EXPECT_EQ(own.imageFromMemoryCache("c"), c);
  EXPECT_EQ(own.memoryCost(), 800u);
}

struct Report {
  int64_t received = 0;
  int64_t expected = 0;
  // Noted inside the progress block, as the thread cannot be told afterwards.
  bool onMainThread = false;
};

// A PNG in three pieces, each written once the ones before it were reported.
Reply inPieces(const std::string& png, bool announceLength, const std::shared_ptr<PieceGate>& gate) {
  Reply r;
  r.contentType = "image/png";
  // Whole-number division; the last piece takes the remainder. 100 bytes would be split into 33,
  // 33 and 34.
  std::size_t third = png.size() / 3;
  r.chunks = {png.substr(0, third), png.substr(third, third), png.substr(2 * third)};
  r.announceLength = announceLength;
  // Has to follow the filling of `chunks`, because the gate is given the pieces it is to wait for.
  r.beforeChunk = gate->afterReported(r.chunks);
  return r;
}

TEST_F(WebImageTest, ProgressReportsEachPieceOfTheDownloadOnTheMainQueueBeforeTheAnswer) {
  const std::string png = pngOf(os::ui::Color::green(), 40, 30);
  const auto total = static_cast<int64_t>(png.size());
  for (bool announceLength : {true, false}) {
    SCOPED_TRACE(announceLength ? "with a length" : "without a length");
    auto gate = PieceGate::make();
    // A separate path for each round; with the same one, the second would be answered from the
    // cache and report no pieces.
    std::string path = announceLength ? "/sized.png" : "/chunked.png";
    server.reply("GET", path, inPieces(png, announceLength, gate));
    std::vector<Report> reports;
    std::size_t reportsAtAnswer = 0;
    Answer a;
    manager().downloadImage(
        server.url(path), 0,
        [&](int64_t received, int64_t expected) {
          reports.push_back({received, expected, os::RunLoop::isMainThread()});
          // Tells the gate how many bytes have been reported, which lets the server write the next
          // piece.
          gate->received(received);
        },
        [&](os::ui::ImageRef image, os::ErrorRef error, CacheType, bool, const std::string&) {
          a.image = image;
          a.error = error;
          ++a.calls;
          // Kept at the moment of the answer, so that a report arriving later shows up as a
          // difference at the end.
          reportsAtAnswer = reports.size();
          gate->ended();
        });
    ASSERT_TRUE(testsupport::waitForWork([&] { return a.calls > 0; }));
    ASSERT_NE(a.image, nullptr) << (a.error ? a.error->description() : "");
    EXPECT_EQ(a.image->pixelWidth(), 40);
    ASSERT_GE(reports.size(), 4u);  // the start, then each piece at least once
    EXPECT_EQ(reports.front().received, 0);
    // At the start the size is not known yet, so -1 is expected even in the round whose reply
    // announces its length.
    EXPECT_EQ(reports.front().expected, -1);
    for (std::size_t i = 1; i < reports.size(); ++i) {
      EXPECT_GT(reports[i].received, reports[i - 1].received);
      // Without an announced length the expected size stays at -1 to the end, although the bytes
      // received still add up to the total.
      EXPECT_EQ(reports[i].expected, announceLength ? total : -1);
    }
    for (const auto& r : reports) EXPECT_TRUE(r.onMainThread);
    EXPECT_EQ(reports.back().received, total);
    EXPECT_EQ(reportsAtAnswer, reports.size());  // every report came before the answer
  }
}

TEST_F(WebImageTest, CancellingFromTheProgressBlockStopsReportsAndTheAnswer) {
  auto gate = PieceGate::make();
  server.reply("GET", "/pieces.png", inPieces(pngOf(os::ui::Color::blue(), 40, 30), true, gate));
  std::vector<Report> reports;
  int answers = 0;
  // Declared ahead of the call because the progress block needs it to cancel the download it
  // belongs to.
  WebImageOperationRef op;
  op = manager().downloadImage(
      server.url("/pieces.png"), 0,
      [&](int64_t received, int64_t expected) {
        reports.push_back({received, expected, os::RunLoop::isMainThread()});
        // Passes over the opening report of 0 bytes, so the cancel falls in the middle of a
        // transfer, with pieces still to come.
        if (received > 0) {
          op->cancel();
          gate->ended();  // the pieces still held are dropped
        }
      },
      [&](os::ui::ImageRef, os::ErrorRef, CacheType, bool, const std::string&) { ++answers; });
  ASSERT_TRUE(testsupport::waitForWork([&] { return op->isCancelled(); }));
  const auto reportsAtCancel = reports.size();
  // Nothing more has come by the time the server is done with the request and the main queue with
  // what was posted to it meanwhile.
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return server.inFlight() == 0; }, testsupport::kThreadWaitSeconds));
  bool flushed = false;
  // Posted after the server has finished, so once this block has run, so has what was queued on
  // the main loop before it.
  os::RunLoop::main().async([&] { flushed = true; });
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return flushed; }, testsupport::kThreadWaitSeconds));
  EXPECT_EQ(reports.size(), reportsAtCancel);
  EXPECT_EQ(answers, 0);
  // The part received before the cancel must not end up in the cache as a picture.
  EXPECT_EQ(cache().imageFromMemoryCache(manager().cacheKeyForURL(server.url("/pieces.png"))), nullptr);
}

}  // namespace
