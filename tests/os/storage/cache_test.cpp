/*
 * Tests a key-value cache that keeps recent entries in memory and all of them in an SQLite file.
 * The tests look at the file from outside with the sqlite3 and jq command-line tools, which must
 * be installed, and compare that with what the cache returns. To tell the layers apart they reopen
 * a store in the same folder, drop its memory, or delete its rows behind its back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "os/storage/Cache.h"
#include "tests/support/TestSupport.h"

using os::Value;
using os::storage::Cache;
using testsupport::freshDir;
using testsupport::run;

namespace {

// The SQL is passed inside double quotes, so strings in it must use single quotes. Errors are
// folded into the output to show up in the failure message. The tool ends its output with a
// newline, which the expected texts include.
std::string sqliteTool(const std::filesystem::path& db, const std::string& sql) {
  int status = -1;
  std::string out = run("sqlite3 '" + db.string() + "' \"" + sql + "\" 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

// Compact, key-sorted JSON as jq prints it.
std::string jq(const std::string& json) {
  // Passing the JSON through a file spares it from shell quoting, which the quotes in the profile
  // would break.
  testsupport::writeFile(testsupport::home() / "jq-in.json", json);
  int status = -1;
  std::string out = run("jq -cS . '" + (testsupport::home() / "jq-in.json").string() + "'", &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

// The folder decides which database is opened, so two calls with the same folder give two caches
// over one file. The count limit bounds the memory layer, not the disk.
std::shared_ptr<Cache> makeCache(const std::filesystem::path& dir, size_t countLimit = 200) {
  Cache::Options options;
  options.directory = dir;
  options.countLimit = countLimit;
  return std::make_shared<Cache>("TestStore", options);
}

// Covers the shapes that storage could spoil: text outside ASCII, nesting, a fraction, a null
// inside an object and escaped quotes.
const char* kProfileJSON =
    R"({"name":"王师傅","tags":["a","b"],"nested":{"n":1.5,"ok":true,"none":null},"quote":"it's \"here\""})";

}  // namespace

TEST(Cache, NamedStoreLivesUnderTheAppHomeCachesFolder) {
  auto cache = Cache::named("QZXCache");
  // Compares pointers: asking for the same name again must give the same cache object, not a
  // second one on the same file.
  EXPECT_EQ(cache, Cache::named("QZXCache"));
  EXPECT_NE(cache, Cache::named("Other"));
  EXPECT_EQ(cache->path(), testsupport::home() / "Library" / "Caches" / "QZXCache" / "cache.sqlite");
  ASSERT_TRUE(cache->hasDiskStore());
  ASSERT_TRUE(cache->setObject(Value::parse(kProfileJSON), "__qz_cache_postmanExtendInfo_"));
  // The disk layer holds the value as JSON text that another tool reads back as the same document.
  EXPECT_EQ(jq(sqliteTool(cache->path(), "SELECT value FROM entries WHERE key = '__qz_cache_postmanExtendInfo_'")),
            jq(kProfileJSON));
}

TEST(Cache, ValuesAndBytesSurviveReopening) {
  auto dir = freshDir("reopen");
  // The length is given because the first byte is zero; without it the string would end there and
  // be empty.
  const std::string bytes("\x00\x01png\xff", 6);
  const std::vector<std::pair<std::string, Value>> values = {
      {"profile", Value::parse(kProfileJSON)},
      {"number", 42},
      {"text", "快递员"},
      {"flag", false},
      {"list", Value::parse("[1, \"two\", {\"three\": 3}]")},
  };
  {
    // The block destroys this cache before the next one opens, so what is read afterwards can only
    // come from the file.
    auto cache = makeCache(dir);
    for (const auto& [key, value] : values) EXPECT_TRUE(cache->setObject(value, key));
    EXPECT_TRUE(cache->setData(bytes, "image"));
    // Empty bytes are a real entry. They come back as an empty string, while a key without bytes
    // gives nullopt.
    EXPECT_TRUE(cache->setData(std::string(), "empty"));
  }
  auto reopened = makeCache(dir);
  for (const auto& [key, value] : values) {
    EXPECT_EQ(reopened->objectForKey(key), value) << key;
  }
  EXPECT_EQ(reopened->dataForKey("image"), bytes);
  EXPECT_EQ(reopened->dataForKey("empty"), std::string());
  // A key holds a value or bytes; asking for the other kind finds nothing.
  EXPECT_TRUE(reopened->objectForKey("image").is_null());
  EXPECT_EQ(reopened->dataForKey("number"), std::nullopt);
  EXPECT_TRUE(reopened->objectForKey("never written").is_null());
  EXPECT_FALSE(reopened->containsObjectForKey("never written"));
}

TEST(Cache, RemovalsReachBothLayersAndLastAfterReopening) {
  auto dir = freshDir("remove");
  {
    auto cache = makeCache(dir);
    for (const char* key : {"a", "b", "c"}) cache->setObject(key, key);
    cache->removeObjectForKey("b");
    EXPECT_TRUE(cache->objectForKey("b").is_null());
    EXPECT_EQ(cache->objectForKey("a"), "a");
    // The cache is still open here, so the removal must have reached the file at once and not only
    // when the store closes.
    EXPECT_EQ(sqliteTool(cache->path(), "SELECT group_concat(key) FROM entries ORDER BY key"), "a,c\n");
    cache->removeAllObjects();
    EXPECT_TRUE(cache->objectForKey("a").is_null());
    EXPECT_TRUE(cache->objectForKey("c").is_null());
  }
  auto reopened = makeCache(dir);
  for (const char* key : {"a", "b", "c"}) EXPECT_FALSE(reopened->containsObjectForKey(key)) << key;
  EXPECT_EQ(sqliteTool(reopened->path(), "SELECT count(*) FROM entries"), "0\n");
}

// What a removal takes away is gone from the disk, not left readable in the database's free pages or
// its write-ahead log: a person with the phone reading the store's files finds none of it.
TEST(Cache, RemovedEntriesLeaveNoBytesInTheStoresFiles) {
  auto dir = freshDir("erase");
  const std::string kept = "KEPT-courier-10001";
  {
    auto cache = makeCache(dir);
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(cache->setObject(Value{{"name", "吴十"}, {"mobile", "13800000008"}, {"n", i}}, "info-" + std::to_string(i)));
    }
    // The second write to this key must erase the first value too: overwriting counts as a
    // removal.
    ASSERT_TRUE(cache->setObject(Value{{"name", "张三"}, {"mobile", "13800000001"}}, std::string("replaced")));
    ASSERT_TRUE(cache->setObject(Value{{"name", kept}}, std::string("replaced")));
    cache->removeObjectForKey(std::string("info-0"));
    cache->removeAllObjects();
    ASSERT_TRUE(cache->setObject(Value{{"name", kept}}, std::string("after")));
    std::string all;
    // Reads the raw bytes of every file in the folder while the cache is open, so that files
    // SQLite keeps beside the database during use are searched as well.
    for (const auto& file : std::filesystem::directory_iterator(dir)) all += testsupport::readFile(file.path());
    for (const char* gone : {"吴十", "13800000008", "张三", "13800000001"}) {
      EXPECT_EQ(all.find(gone), std::string::npos) << gone << " is still in the files";
    }
    // Shows that the search can find stored text at all; without this, the checks above would also
    // pass if the files could not be searched this way.
    EXPECT_NE(all.find(kept), std::string::npos);  // what was stored since is there
  }
  EXPECT_EQ(sqliteTool(dir / "cache.sqlite", "SELECT count(*) FROM entries"), "1\n");
}

TEST(Cache, NilKeyOrValueIsRefusedWithAnErrorLine) {
  auto cache = makeCache(freshDir("nil"));
  // The calls are wrapped in functions so that each one runs while stderr is captured, and each
  // must print its own error line.
  struct Case {
    const char* what;
    std::function<bool()> set;
  } cases[] = {
      {"absent key", [&] { return cache->setObject(Value("v"), std::nullopt); }},
      {"empty key", [&] { return cache->setObject(Value("v"), std::string()); }},
      {"absent value", [&] { return cache->setObject(std::nullopt, "k"); }},
      {"null value", [&] { return cache->setObject(Value(), "k"); }},
      {"absent bytes", [&] { return cache->setData(std::nullopt, "k"); }},
      {"bytes with absent key", [&] { return cache->setData(std::string("x"), std::nullopt); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.set());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("refuses a nil key or value"), std::string::npos) << err;
  }
  // Three of the refused calls used this key, so neither layer may have kept anything from them.
  EXPECT_FALSE(cache->containsObjectForKey("k"));
  EXPECT_EQ(sqliteTool(cache->path(), "SELECT count(*) FROM entries"), "0\n");
}

TEST(Cache, MemoryLayerKeepsTheMostRecentlyUsedEntries) {
  // With room for two entries, the third write has to push one out of memory.
  auto cache = makeCache(freshDir("lru"), 2);
  cache->setObject(1, "a");
  cache->setObject(2, "b");
  // Reading counts as use. Without this line "a" would be the oldest entry and would leave in
  // place of "b".
  EXPECT_EQ(cache->objectForKey("a"), 1);  // "a" is now the most recent
  cache->setObject(3, "c");                // "b" leaves memory
  // With the disk emptied behind the cache's back, only what memory holds can still be read.
  sqliteTool(cache->path(), "DELETE FROM entries");
  EXPECT_EQ(cache->objectForKey("a"), 1);
  EXPECT_EQ(cache->objectForKey("c"), 3);
  EXPECT_TRUE(cache->objectForKey("b").is_null());

  // A read from disk goes back into memory.
  cache->setObject(4, "d");  // memory: d, c
  // Memory is empty now, so the next read of "d" must come from the disk. The rows are then
  // deleted, and the read after that can only succeed from memory.
  cache->removeAllMemoryObjects();
  EXPECT_EQ(cache->objectForKey("d"), 4);
  sqliteTool(cache->path(), "DELETE FROM entries");
  EXPECT_EQ(cache->objectForKey("d"), 4);
  EXPECT_TRUE(cache->objectForKey("c").is_null());
}

TEST(Cache, WorksInMemoryWhenTheDiskStoreCannotBeOpened) {
  auto blocker = freshDir("nodisk") / "file";
  testsupport::writeFile(blocker, "x");
  testing::internal::CaptureStderr();
  auto cache = makeCache(blocker);  // a folder path that is a file
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot open its disk store"), std::string::npos) << err;
  EXPECT_FALSE(cache->hasDiskStore());
  // False means the value did not reach the disk, not that it was dropped. A refused nil differs:
  // it is kept nowhere.
  EXPECT_FALSE(cache->setObject("v", "k"));  // not on disk
  EXPECT_EQ(cache->objectForKey("k"), "v");  // but still in memory
}

TEST(Cache, ConcurrentUseFromManyThreadsKeepsEveryWrite) {
  auto dir = freshDir("threads");
  auto cache = makeCache(dir, 16);  // far fewer than the keys, so entries keep leaving memory
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is copied because the loop changes it while threads run. The rest is used
    // by reference, which holds because the threads are joined before those variables go.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 60; ++i) {
        std::string key = "t" + std::to_string(t) + "-" + std::to_string(i);
        cache->setObject(Value{{"t", t}, {"i", i}}, key);
        if (cache->objectForKey(key) != Value{{"t", t}, {"i", i}}) ++mismatches;
        // Goes back to the thread's first key, which other threads' writes may have pushed out of
        // memory, so the read may have to come from the disk.
        if (cache->objectForKey("t" + std::to_string(t) + "-0") != Value{{"t", t}, {"i", 0}}) ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  // Lets go of the only owner, closing the store before the same folder is opened again.
  cache.reset();
  auto reopened = makeCache(dir);
  // 8 threads with 60 keys each make 480 rows, none lost or written under another's key.
  EXPECT_EQ(sqliteTool(reopened->path(), "SELECT count(*) FROM entries"), "480\n");
  EXPECT_EQ(reopened->objectForKey("t7-59"), (Value{{"t", 7}, {"i", 59}}));
}
