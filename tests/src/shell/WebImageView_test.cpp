/*
 * Checks how the shell's web image view loads, caches, replaces and drops pictures, using a
 * loopback HTTPS server with a fast, a slow and a missing image. Loads go through the shared
 * WebImageManager, whose cache outlives a single test, so SetUp empties both its layers first. The
 * tests tell the source of a picture by two signs: the cache type given to the completion handler
 * and the number of requests the server has counted. Callbacks arrive while the main run loop is
 * being turned, which is what the wait helper does.
 */
#include <gtest/gtest.h>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Snapshot.h"
#include "os/webimage/WebImageManager.h"
#include "shell/UI/Common/DWKWebImageView.h"
#include "shell/Utils/Category/DWKWebImageManagerCategory.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/LoopbackServer.h"
#include "tests/support/net/WorkWait.h"
#include "tests/support/ThreadWait.h"
#include <optional>

using namespace os::ui;
using testsupport::net::LoopbackServer;
using testsupport::net::Reply;

namespace {

// The picture has the same 60 by 40 size as the views, so pixel positions in the checks match
// positions in the view.
Reply png(const Color& c, double delay = 0) {
  Reply r;
  r.body = Image::withColor(c, {60, 40})->pngData();
  r.contentType = "image/png";
  r.delay = delay;
  return r;
}

class WebImageViewTest : public ::testing::Test {
 protected:
  // The installed clock is cleared because other fixtures put in a manual one, while the reply
  // delay and the timed waits here need time that passes by itself.
  void SetUp() override {
    os::setClock(nullptr);
    testsupport::net::trustTestCA();
    ASSERT_TRUE(server.start());
    server.reply("GET", "/logo.png", png(Color::rgb(0x1A87F6)));
    server.reply("GET", "/slow.png", png(Color::red(), 0.6));
    server.reply("GET", "/missing.png", Reply::text("", 404));
    auto& cache = os::webimage::WebImageManager::shared().imageCache();
    cache.clearMemory();
    // Clearing the disk finishes through a callback, so the run loop is turned until it has come.
    // A copy left from an earlier run would make the first load report disk instead of none.
    bool done = false;
    cache.clearDisk([&] { done = true; });
    os::RunLoop::main().waitUntil([&] { return done; }, testsupport::kThreadWaitSeconds);
    view->setBackgroundColor(Color::white());
  }
  void TearDown() override { testsupport::net::untrustTestCA(); }
  // Without a length, a wait for what the app's work brings about; with one, a wait of that length.
  bool wait(const std::function<bool()>& pred, std::optional<double> seconds = std::nullopt) {
    return seconds ? os::RunLoop::main().waitUntil(pred, *seconds) : testsupport::waitForWork(pred);
  }
  // Members are destroyed in reverse order, so the fixture lets go of the view before the server
  // goes away.
  LoopbackServer server{LoopbackServer::Tls::trusted};
  std::shared_ptr<DWKWebImageView> view = std::make_shared<DWKWebImageView>(Rect(0, 0, 60, 40));
  ImageRef placeholder = Image::withColor(Color::lightGray(), {60, 40});
};

TEST_F(WebImageViewTest, LoadsOverHTTPSThenFromMemoryThenFromDiskAfterARestart) {
  int succeeded = 0;
  // Starts at a value the first load must not report, so the later check for none passes only if
  // the handler really set it. secondKind and thirdKind are primed the same way.
  os::webimage::CacheType kind = os::webimage::CacheType::memory;
  std::vector<std::pair<int64_t, int64_t>> progress;
  bool progressOnMain = true;
  view->setImageWithURL(server.url("/logo.png"), placeholder,
                        [&](int64_t r, int64_t e) {
                          progress.push_back({r, e});
                          progressOnMain = progressOnMain && os::RunLoop::isMainThread();
                        },
                        [&](ImageRef, os::webimage::CacheType type) {
                          ++succeeded;
                          kind = type;
                        },
                        nullptr);
  // The run loop has not turned since the call, so the download cannot have been delivered yet and
  // the placeholder must be showing.
  EXPECT_EQ(view->image(), placeholder);
  ASSERT_TRUE(wait([&] { return succeeded == 1; }));
  EXPECT_EQ(kind, os::webimage::CacheType::none);
  EXPECT_NE(view->image(), placeholder);
  EXPECT_EQ(view->url(), server.url("/logo.png"));
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(progressOnMain);
  // The download's own figures: the whole body, of the length the server announced.
  const auto logoSize = static_cast<int64_t>(png(Color::rgb(0x1A87F6)).body.size());
  EXPECT_EQ(progress.back(), std::make_pair(logoSize, logoSize));
  testsupport::writeScreen("DWKWebImageView", snapshot(*view));
  auto shown = view->image();
  // Index 2 is the blue channel: 0x1A87F6 ends in 0xF6. The point (30, 20) is the middle of the
  // picture.
  EXPECT_EQ(shown->pixelAt(30, 20)[2], 0xF6);

  // From memory: at once, no placeholder, no request.
  auto second = std::make_shared<DWKWebImageView>(Rect(0, 0, 60, 40));
  os::webimage::CacheType secondKind = os::webimage::CacheType::none;
  second->setImageWithURL(server.url("/logo.png"), placeholder, nullptr,
                          [&](ImageRef, os::webimage::CacheType type) { secondKind = type; }, nullptr);
  // There is no wait before this check on purpose: a memory hit has to call the handler inside
  // setImageWithURL itself.
  EXPECT_EQ(secondKind, os::webimage::CacheType::memory);
  EXPECT_EQ(second->image(), shown);
  EXPECT_EQ(server.count("/logo.png"), 1u);

  // After a restart only the disk copy is left.
  auto& cache = os::webimage::WebImageManager::shared().imageCache();
  // The disk copy may be written after the completion handler has run. If memory were cleared
  // before the file exists, the third load would go to the server and the count of 1 below would
  // fail.
  ASSERT_TRUE(wait([&] { return cache.diskImageExists(dwk_cacheKeyForURL(server.url("/logo.png"))); },
                   testsupport::kThreadWaitSeconds));
  cache.clearMemory();
  auto third = std::make_shared<DWKWebImageView>(Rect(0, 0, 60, 40));
  os::webimage::CacheType thirdKind = os::webimage::CacheType::none;
  bool thirdDone = false;
  third->setImageWithURL(server.url("/logo.png"), placeholder, nullptr,
                         [&](ImageRef, os::webimage::CacheType type) {
                           thirdKind = type;
                           thirdDone = true;
                         },
                         nullptr);
  // Unlike the memory hit, a disk hit may be delivered later, so this one is waited for.
  ASSERT_TRUE(wait([&] { return thirdDone; }));
  EXPECT_EQ(thirdKind, os::webimage::CacheType::disk);
  EXPECT_EQ(server.count("/logo.png"), 1u);
}

TEST_F(WebImageViewTest, ALaterLoadWinsAndFailuresKeepThePlaceholder) {
  int slowAnswers = 0, logoAnswers = 0;
  // Both handlers raise the same counter, so a superseded load is caught whether it reports
  // success or failure.
  view->setImageWithURL(server.url("/slow.png"), placeholder, nullptr,
                        [&](ImageRef, os::webimage::CacheType) { ++slowAnswers; }, [&](os::ErrorRef) { ++slowAnswers; });
  view->setImageWithURL(server.url("/logo.png"), placeholder, nullptr,
                        [&](ImageRef, os::webimage::CacheType) { ++logoAnswers; }, nullptr);
  ASSERT_TRUE(wait([&] { return logoAnswers == 1; }));
  wait([] { return false; }, 0.8);  // longer than the slow reply takes, had it not been cancelled
  EXPECT_EQ(slowAnswers, 0);
  // The slow picture is red and has no blue, so 0xF6 here proves that the logo was not
  // overwritten.
  EXPECT_EQ(view->image()->pixelAt(5, 5)[2], 0xF6);

  // A failed download without a failure handler leaves the placeholder.
  auto failing = std::make_shared<DWKWebImageView>(Rect(0, 0, 60, 40));
  failing->setImageWithURL(server.url("/missing.png"), placeholder);
  // The count only shows that the request reached the server. The short wait after it gives the
  // 404 time to come back and be handled before the placeholder is checked.
  ASSERT_TRUE(wait([&] { return server.count("/missing.png") == 1; }));
  wait([] { return false; }, 0.3);
  EXPECT_EQ(failing->image(), placeholder);
  os::ErrorRef error;
  failing->setImageWithURL(server.url("/missing.png"), placeholder, nullptr, nullptr,
                           [&](os::ErrorRef e) { error = e; });
  ASSERT_TRUE(wait([&] { return error != nullptr; }));
  // The error's code is the HTTP status itself.
  EXPECT_EQ(error->code(), 404);
  EXPECT_EQ(server.count("/missing.png"), 2u);  // failed URLs are tried again
  // Cancelling also makes the view forget its URL, even with no download running.
  failing->cancelCurrentImageLoad();
  EXPECT_FALSE(failing->url().has_value());

  // Store and remove by URL.
  dwk_storeImage(placeholder, "https://h.example/a.png", false);
  EXPECT_EQ(os::webimage::WebImageManager::shared().imageCache().imageFromMemoryCache("https://h.example/a.png"),
            placeholder);
  dwk_removeImageForURL("https://h.example/a.png");
  EXPECT_EQ(os::webimage::WebImageManager::shared().imageCache().imageFromMemoryCache("https://h.example/a.png"),
            nullptr);
}

TEST_F(WebImageViewTest, CacheImagesAreHandedOutAsDecodedFromTheirBytes) {
  dwk_installForcedDecodingReplacement();
  auto image = Image::withColor(Color::red(), {2, 2});
  // With the replacement installed, forceDecode must return the very image it was given, not a
  // redrawn copy.
  EXPECT_EQ(os::webimage::WebImageManager::forceDecode(image), image);
}

}  // namespace
