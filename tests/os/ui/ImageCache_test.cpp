// The bounded cache behind Image::named: least recently used pictures leave once the kept bytes pass
// the bound, a picture larger than the bound is never kept, and a picture still held somewhere is
// handed out again instead of being decoded twice.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "os/ui/ImageCache.h"

using namespace os::ui;

namespace {

// A square picture of side * side pixels: side * side * 4 bytes.
ImageRef square(int side) { return Image::withColor(Color::red(), {double(side), double(side)}, 1); }

// Loads count how often each key had to be decoded.
struct Loads {
  std::map<std::string, int> count;
  std::function<ImageRef()> of(const std::string& key, int side) {
    return [this, key, side] {
      ++count[key];
      return square(side);
    };
  }
};

}  // namespace

TEST(ImageCache, TheLeastRecentlyUsedLeaveOnceTheBoundIsPassed) {
  ImageCache cache(1000);  // 10 x 10 pictures are 400 bytes: two fit
  Loads loads;
  cache.imageForKey("a", loads.of("a", 10));
  cache.imageForKey("b", loads.of("b", 10));
  EXPECT_EQ(cache.keptBytes(), 800u);
  cache.imageForKey("a", loads.of("a", 10));  // used again: b is now the oldest
  cache.imageForKey("c", loads.of("c", 10));
  EXPECT_EQ(cache.keptCount(), 2u);
  EXPECT_EQ(cache.keptBytes(), 800u);
  EXPECT_TRUE(cache.cachedImageForKey("a"));
  EXPECT_TRUE(cache.cachedImageForKey("c"));
  EXPECT_FALSE(cache.cachedImageForKey("b"));  // nobody holds it any more
  cache.imageForKey("b", loads.of("b", 10));
  EXPECT_EQ(loads.count, (std::map<std::string, int>{{"a", 1}, {"b", 2}, {"c", 1}}));
  EXPECT_LE(cache.keptBytes(), cache.limitBytes());
}

TEST(ImageCache, APictureStillHeldIsHandedOutAgainAfterItLeft) {
  ImageCache cache(1000);
  Loads loads;
  ImageRef held = cache.imageForKey("a", loads.of("a", 10));
  cache.imageForKey("b", loads.of("b", 10));
  cache.imageForKey("c", loads.of("c", 10));  // a leaves the cache...
  EXPECT_EQ(cache.keptBytes(), 800u);
  ImageRef again = cache.imageForKey("a", loads.of("a", 10));  // ...but is still in use
  EXPECT_EQ(again, held);
  EXPECT_EQ(loads.count["a"], 1);
  EXPECT_EQ(held->pixelAt(5, 5), (std::array<uint8_t, 4>{255, 0, 0, 255}));  // valid all along
}

TEST(ImageCache, PicturesLargerThanTheBoundAreNeverKept) {
  struct Case {
    size_t limit;
    int side;
    bool kept;
  } cases[] = {{1000, 15, true}, {1000, 16, false}, {ImageCache::kDefaultLimitBytes, 750, true},
               {ImageCache::kDefaultLimitBytes, 2100, false}};
  for (const auto& c : cases) {
    ImageCache cache(c.limit);
    Loads loads;
    std::weak_ptr<const Image> weak;
    {
      ImageRef image = cache.imageForKey("big", loads.of("big", c.side));
      weak = image;
      EXPECT_EQ(cache.imageForKey("big", loads.of("big", c.side)), image) << c.side;  // held: the same one
      EXPECT_EQ(cache.keptCount(), c.kept ? 1u : 0u) << c.side;
    }
    EXPECT_EQ(weak.expired(), !c.kept) << c.side;  // freed with its last holder unless kept
    cache.imageForKey("big", loads.of("big", c.side));
    EXPECT_EQ(loads.count["big"], c.kept ? 1 : 2) << c.side;
  }
}

TEST(ImageCache, ALowerBoundAndRemoveAllLetPicturesGo) {
  ImageCache cache(4000);
  Loads loads;
  for (const char* key : {"a", "b", "c", "d"}) cache.imageForKey(key, loads.of(key, 10));
  EXPECT_EQ(cache.keptBytes(), 1600u);
  cache.setLimitBytes(900);
  EXPECT_EQ(cache.keptCount(), 2u);
  EXPECT_TRUE(cache.cachedImageForKey("d"));
  EXPECT_FALSE(cache.cachedImageForKey("a"));
  cache.removeAll();
  EXPECT_EQ(cache.keptBytes(), 0u);
  EXPECT_EQ(cache.keptCount(), 0u);
  EXPECT_FALSE(cache.cachedImageForKey("d"));
}

TEST(ImageCache, AFailedLoadIsNotRemembered) {
  ImageCache cache;
  int tries = 0;
  auto missing = [&]() -> ImageRef {
    ++tries;
    return nullptr;
  };
  EXPECT_FALSE(cache.imageForKey("missing", missing));
  EXPECT_FALSE(cache.imageForKey("missing", missing));
  EXPECT_EQ(tries, 2);
  EXPECT_EQ(cache.keptCount(), 0u);
}
