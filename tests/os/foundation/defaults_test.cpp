/*
 * Exercises the UserDefaults key-value store from two sides: through its own getters and setters,
 * and through the JSON file it keeps under Library/Preferences of the test home, which jq reads as
 * an outside program would. Setters change a store shared by the handles of one suite, synchronize
 * writes it out, and after resetStandardUserDefaults the next access loads from disk again, so
 * tests use that reset to stand for an app restart. Later tests plant damaged files and check what
 * is kept, what is reported and which copies are put aside. The suite name, the damage reporter,
 * the environment and the file size limit are process-wide, so a test that changes one puts it
 * back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

#include "os/foundation/AppHome.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/UserDefaults.h"
#include "tests/support/TestSupport.h"

using os::UserDefaults;
using os::Value;
namespace fs = std::filesystem;

namespace {

class UserDefaultsTest : public ::testing::Test {
 protected:
  // Names the standard suite explicitly so that its file path is known to the tests. The directory
  // is removed last, so it starts out gone whatever the reset does to the files.
  void SetUp() override {
    UserDefaults::setStandardSuiteName("com.example.courier");
    UserDefaults::resetStandardUserDefaults();
    fs::remove_all(testsupport::home() / "Library" / "Preferences");  // every test starts with no stores
  }
  void TearDown() override {
    UserDefaults::resetStandardUserDefaults();
    UserDefaults::setStandardSuiteName("");
  }
  // Appends ".json" to the name instead of replacing an extension: suite names contain dots, and
  // replace_extension would turn "com.example.courier" into "com.example.json".
  static fs::path prefs(const std::string& name) {
    return testsupport::home() / "Library" / "Preferences" / (name + ".json");
  }
  // Reads one key of a preferences file with jq, as another program would see the file.
  static std::string jq(const fs::path& file, const std::string& filter) {
    // With -c the output is compact, which is why expected objects have no spaces. Error output is
    // merged in, so a failed run returns jq's message behind "jq failed: " and shows up in the
    // failed comparison. The filter is placed in single quotes for the shell and so must not
    // contain one itself.
    int status = 0;
    std::string out = testsupport::run("jq -c '" + filter + "' '" + file.string() + "' 2>&1", &status);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return status == 0 ? out : "jq failed: " + out;
  }
};

}  // namespace

// Each getter has its own form of absence: false, 0, 0.0, an empty optional for text, and a null
// Value for objects, arrays and dictionaries.
TEST_F(UserDefaultsTest, UnsetKeysReadAsThePlatformDefaults) {
  auto& d = UserDefaults::standardUserDefaults();
  EXPECT_FALSE(d.boolForKey("kHasShowedGuideView"));
  EXPECT_EQ(d.integerForKey("kFreshTeachingStep"), 0);
  EXPECT_EQ(d.doubleForKey("latestCheckVersionTimeKey"), 0.0);
  EXPECT_EQ(d.stringForKey("DWKAuthAppAccessTokenKey"), std::nullopt);
  EXPECT_TRUE(d.objectForKey("uid").is_null());
  EXPECT_TRUE(d.arrayForKey("list").is_null());
  EXPECT_TRUE(d.dictionaryForKey("dict").is_null());
}

TEST_F(UserDefaultsTest, TypedGettersReadStoredValuesThePlatformWay) {
  auto& d = UserDefaults::standardUserDefaults();
  d.setObject("12abc", "text");
  d.setObject("yes", "yes");
  d.setDouble(2.75, "double");
  d.setBool(true, "flag");
  // This is -(2^53 + 1), which a double cannot hold: passing through one would give
  // -9007199254740992. It shows that integers keep their own type in the store.
  d.setInteger(-9007199254740993LL, "big");
  d.setObject(Value::array({1, 2}), "list");

  // Conversion takes the leading digits, so "12abc" reads as 12, and below a fraction is cut off,
  // not rounded: 2.75 reads as 2.
  EXPECT_EQ(d.integerForKey("text"), 12);
  EXPECT_TRUE(d.boolForKey("yes"));
  EXPECT_EQ(d.integerForKey("double"), 2);
  EXPECT_EQ(d.stringForKey("double"), "2.75");       // a number reads as its text
  EXPECT_EQ(d.integerForKey("flag"), 1);
  EXPECT_EQ(d.stringForKey("flag"), std::nullopt);   // a boolean is not a text
  EXPECT_EQ(d.integerForKey("big"), -9007199254740993LL);
  EXPECT_EQ(d.stringForKey("list"), std::nullopt);
  EXPECT_EQ(d.arrayForKey("list"), Value::array({1, 2}));
  EXPECT_TRUE(d.dictionaryForKey("list").is_null());
}

TEST_F(UserDefaultsTest, ValuesSurviveAReopenOnlyThroughTheFile) {
  {
    auto& d = UserDefaults::standardUserDefaults();
    d.setObject("token-abc", "DWKAuthAppAccessTokenKey");
    d.setInteger(1700000000123LL, "account_id");
    d.setBool(true, "AUTO_ONLINE_STATUS_KEY");
    d.setObject(Value{{"cpCode", "YTO"}}, "profile");
    d.setObject("gone soon", "removed");
    d.removeObjectForKey("removed");
    ASSERT_TRUE(d.synchronize());
  }
  fs::path file = prefs("com.example.courier");
  EXPECT_EQ(jq(file, ".DWKAuthAppAccessTokenKey"), "\"token-abc\"");
  EXPECT_EQ(jq(file, ".account_id"), "1700000000123");
  // jq's keys come sorted by code point, hence capitals before lower case. The key that was set
  // and then removed before the write must not appear, not even as null.
  EXPECT_EQ(jq(file, "keys"), R"(["AUTO_ONLINE_STATUS_KEY","DWKAuthAppAccessTokenKey","account_id","profile"])");

  // Another program changes the file while the app is not running.
  testsupport::run("jq '.uid = 88' '" + file.string() + "' > '" + file.string() + ".new' && mv '" + file.string() +
                   ".new' '" + file.string() + "'");
  // Makes the next access load the file again, which is how uid, never set through the API, comes
  // to be seen.
  UserDefaults::resetStandardUserDefaults();

  auto& d = UserDefaults::standardUserDefaults();
  EXPECT_EQ(d.stringForKey("DWKAuthAppAccessTokenKey"), "token-abc");
  EXPECT_EQ(d.integerForKey("account_id"), 1700000000123LL);
  EXPECT_TRUE(d.boolForKey("AUTO_ONLINE_STATUS_KEY"));
  EXPECT_EQ(d.objectForKey("profile"), (Value{{"cpCode", "YTO"}}));
  EXPECT_EQ(d.integerForKey("uid"), 88);
  EXPECT_TRUE(d.objectForKey("removed").is_null());
  // Four keys written by the first block plus uid from the outside edit; the removed one does not
  // count.
  EXPECT_EQ(d.dictionaryRepresentation().size(), 5u);
}

TEST_F(UserDefaultsTest, SettingAbsentRemovesTheKey) {
  auto& d = UserDefaults::standardUserDefaults();
  d.setObject("x", "k");
  // A null Value acts as a removal and is not stored as a null entry, so the key is missing from
  // dictionaryRepresentation as well.
  d.setObject(Value(), "k");
  EXPECT_TRUE(d.objectForKey("k").is_null());
  EXPECT_FALSE(d.dictionaryRepresentation().contains("k"));
}

TEST_F(UserDefaultsTest, SuitesHaveTheirOwnFileAndHandlesShareOneStore) {
  UserDefaults first("ksy_cache");
  UserDefaults second("ksy_cache");
  first.setObject("v1", "KSY_LAST_APP_VERSION_KEY");
  EXPECT_EQ(second.stringForKey("KSY_LAST_APP_VERSION_KEY"), "v1");  // seen at once through another handle
  EXPECT_TRUE(UserDefaults::standardUserDefaults().objectForKey("KSY_LAST_APP_VERSION_KEY").is_null());

  UserDefaults shell("com.example.courier.shell");
  shell.setInteger(2, "kAppEnvironmentKey");
  // The value was set through the first handle; synchronizing the second writes it, because the
  // pending change belongs to the shared store and not to a handle.
  ASSERT_TRUE(second.synchronize());
  ASSERT_TRUE(shell.synchronize());
  EXPECT_EQ(jq(prefs("ksy_cache"), "."), R"({"KSY_LAST_APP_VERSION_KEY":"v1"})");
  EXPECT_EQ(jq(prefs("com.example.courier.shell"), "."), R"({"kAppEnvironmentKey":2})");
  EXPECT_FALSE(fs::exists(prefs("com.example.courier")));  // nothing was set in the standard store

  UserDefaults::resetStandardUserDefaults();
  EXPECT_EQ(UserDefaults("com.example.courier.shell").integerForKey("kAppEnvironmentKey"), 2);
}

TEST_F(UserDefaultsTest, SuiteNamesCannotPlaceTheFileOutsidePreferences) {
  UserDefaults sneaky("../../Documents/x");
  // The test fixes only that the file lies directly in Preferences, not how the name is rewritten.
  // The existence check further down ties filePathForSuite to the place synchronize really writes
  // to.
  fs::path file(UserDefaults::filePathForSuite("../../Documents/x"));
  EXPECT_EQ(file.parent_path(), testsupport::home() / "Library" / "Preferences");
  sneaky.setBool(true, "k");
  ASSERT_TRUE(sneaky.synchronize());
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(testsupport::home() / "Documents" / "x.json"));
}

TEST_F(UserDefaultsTest, FailedSynchronizeKeepsTheLastGoodFileAndRetriesLater) {
  auto& d = UserDefaults::standardUserDefaults();
  d.setObject("first", "DWKAuthAppAccessTokenKey");
  ASSERT_TRUE(d.synchronize());
  fs::path file = prefs("com.example.courier");
  std::string good = testsupport::readFile(file);

  // 256 KiB is far beyond the 8192-byte limit set below, so the write is bound to fail after it
  // has begun.
  d.setObject(std::string(256 * 1024, 'z'), "bulky");
  {
    // The disk "fills up" part-way through the write.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // A write past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; with the signal
    // ignored, the write fails with EFBIG instead. Only the soft limit is lowered, since an
    // unprivileged process can raise that again up to the hard limit.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit lim = saved;
    lim.rlim_cur = 8192;
    setrlimit(RLIMIT_FSIZE, &lim);
    EXPECT_FALSE(d.synchronize());
    // The limit covers the whole process and is inherited by children, so it is lifted before jq
    // runs, and before the signal gets its old handling back.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
  }
  EXPECT_EQ(testsupport::readFile(file), good);  // whole, not truncated
  EXPECT_EQ(jq(file, ".DWKAuthAppAccessTokenKey"), "\"first\"");
  // A failed write must also clean up after itself: no file with ".tmp" in its name may remain in
  // the directory.
  for (const auto& e : fs::directory_iterator(file.parent_path())) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "left behind: " << e.path();
  }

  // Nothing is set between the two calls, so this succeeds in writing "bulky" only if the failed
  // attempt left the change marked as pending.
  EXPECT_TRUE(d.synchronize());  // the change is still pending and now reaches the disk
  EXPECT_EQ(jq(file, ".bulky | length"), "262144");
}

// A file that does not read whole is never lost: a copy is kept aside, every key whose value reads is
// kept and written back at the next synchronize, and what was left out is reported. A file that is not
// even a file is moved aside.
TEST_F(UserDefaultsTest, ADamagedFileKeepsEveryKeyThatReadsAndIsKeptAside) {
  // A value that is itself JSON text, with escaped quotes and braces inside the string. Reading
  // past damage must not take those for the structure of the file.
  const std::string keeper = R"("QZCActionKeeper.duty.10001": "{\"kind\":\"duty\"}")";
  // One damaged file and its outcome. The kept keys are listed in sorted order, as the dictionary
  // yields them, not in file order; the dropped entries are pieces of text that the single report
  // must contain.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> kept;
    std::vector<std::string> dropped;
  };
  const Case cases[] = {
      {"a bad escape in one value", "{\"a\": 1, " + keeper + ", \"bad\": \"x\\ud800y\", \"z\": [true]}\n",
       {"QZCActionKeeper.duty.10001", "a", "z"}, {"bad"}},
      {"a bad escape in a key", "{\"a\": 1, \"k\\ud800\": 2, " + keeper + "}",
       {"QZCActionKeeper.duty.10001", "a"}, {"(a key that does not read)"}},
      {"a file cut off", "{\"a\": 1, " + keeper + ", \"b\": {\"c\": [1, 2", {"QZCActionKeeper.duty.10001", "a"}, {"b (cut off)"}},
      {"cut off after a pair", "{\"a\": 1, \"b\": \"two\"", {"a", "b"}, {"(the end of the file)"}},
      {"not a dictionary", "[1, 2, 3]", {}, {"(the whole file: not a dictionary)"}},
      {"a stray word", "{\"a\": 1, \"b\": tru, \"c\": \"}\"}", {"a", "c"}, {"b"}},
  };
  std::vector<std::string> reports;
  // The callback holds a reference to the local vector, so it has to be taken out before the test
  // returns.
  UserDefaults::setDamageReporter([&](const std::string& text) { reports.push_back(text); });
  fs::path file = prefs("com.example.courier");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UserDefaults::resetStandardUserDefaults();
    // Clears the copies left by the previous case too; the check below expects exactly one file
    // beside the store.
    fs::remove_all(file.parent_path());
    testsupport::writeFile(file, c.bytes);
    reports.clear();

    auto& d = UserDefaults::standardUserDefaults();
    std::vector<std::string> keys;
    // Kept in a named variable because items() only refers to the object it is called on; a
    // temporary would be destroyed before the loop body ran.
    const Value all = d.dictionaryRepresentation();
    for (const auto& item : all.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, c.kept);
    ASSERT_EQ(reports.size(), 1u);
    for (const auto& dropped : c.dropped) EXPECT_NE(reports[0].find(dropped), std::string::npos) << reports[0];
    // The damaged file as it was, beside the store.
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(file.parent_path())) {
      if (e.path() != file) aside.push_back(e.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(testsupport::readFile(aside[0]), c.bytes);
    EXPECT_NE(reports[0].find(aside[0].filename().string()), std::string::npos);

    // Written back from what read, with the change: jq reads it whole, and it reads whole next time.
    d.setInteger(3, "kFavoriteTakingPackageMethod");
    ASSERT_TRUE(d.synchronize());
    // The kept keys plus the one just set: in the first case 3 + 1 = 4.
    EXPECT_EQ(jq(file, "keys | length"), std::to_string(c.kept.size() + 1));
    EXPECT_EQ(jq(file, ".kFavoriteTakingPackageMethod"), "3");
    if (std::find(c.kept.begin(), c.kept.end(), "QZCActionKeeper.duty.10001") != c.kept.end()) {
      // Decoding the inner text with fromjson shows that its escapes came through the salvage and
      // the rewrite intact.
      EXPECT_EQ(jq(file, ".\"QZCActionKeeper.duty.10001\" | fromjson | .kind"), "\"duty\"");
    }
    UserDefaults::resetStandardUserDefaults();
    reports.clear();
    // This read loads the rewritten file. The absence of a new report proves that it was whole, so
    // one damage is reported once and not at every start.
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey("kFavoriteTakingPackageMethod"), 3);
    EXPECT_TRUE(reports.empty());
  }

  // Not a file at all: moved aside, and an empty store stands in its place.
  UserDefaults::resetStandardUserDefaults();
  fs::remove_all(file.parent_path());
  // Makes the store's own path a directory, and one with contents, so it can be neither read as a
  // file nor simply replaced by one.
  fs::create_directories(file / "inside");
  reports.clear();
  auto& d = UserDefaults::standardUserDefaults();
  EXPECT_TRUE(d.dictionaryRepresentation().empty());
  ASSERT_EQ(reports.size(), 1u);
  d.setBool(true, "fresh");
  ASSERT_TRUE(d.synchronize());
  EXPECT_EQ(jq(file, "."), R"({"fresh":true})");
  std::size_t dirs = 0;
  // Exactly one directory must remain: the one moved aside. Zero would mean it was deleted, and
  // two that the store's path is still a directory.
  for (const auto& e : fs::directory_iterator(file.parent_path())) dirs += fs::is_directory(e.path());
  EXPECT_EQ(dirs, 1u);
  UserDefaults::setDamageReporter(nullptr);
}

// A damaged file that cannot be kept aside (the disk is full) is never written over: the store keeps
// what read, in memory only, and synchronize says it did not write. Reports made before anyone listens
// come to the first listener.
TEST_F(UserDefaultsTest, ADamagedFileThatCannotBeKeptAsideIsNeverWrittenOver) {
  fs::path file = prefs("com.example.courier");
  // The padding makes the file larger than the 8192-byte limit, so a full copy cannot be written.
  // The file itself is planted before the limit is lowered.
  const std::string bytes = "{\"a\": 1, \"bulk\": \"" + std::string(16 * 1024, 'z') + "\", \"bad\": \"\\ud800\"}";
  testsupport::writeFile(file, bytes);
  UserDefaults::setDamageReporter(nullptr);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit lim = saved;
  lim.rlim_cur = 8192;
  setrlimit(RLIMIT_FSIZE, &lim);
  auto& d = UserDefaults::standardUserDefaults();
  // The store is loaded while the limit is in force, so the attempt to keep a copy falls in this
  // window and fails. The readable key is still served from memory.
  EXPECT_EQ(d.integerForKey("a"), 1);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  d.setInteger(2, "a");
  // Space is available again by now, yet the store still refuses: without a copy aside, writing
  // would destroy the only record of the damaged bytes.
  EXPECT_FALSE(d.synchronize());
  EXPECT_EQ(testsupport::readFile(file), bytes);
  std::vector<std::string> reports;
  UserDefaults::setDamageReporter([&](const std::string& text) { reports.push_back(text); });
  // The report arose during loading, when no reporter was set; it was held and handed over as soon
  // as one was installed.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("not written over"), std::string::npos) << reports[0];
  UserDefaults::setDamageReporter(nullptr);
}

// The tolerant reading on its own: the keys that read, whatever the rest.
TEST_F(UserDefaultsTest, TheReadablePartOfAStoresText) {
  std::vector<std::string> dropped;
  bool whole = true;
  // The value of "b" is the text }"], whose brackets and quote must not end the object early. Only
  // the top-level key "c" is lost; the nested null in "d" is a proper value and stays.
  Value v = UserDefaults::readableStore(R"({"a":{"b":"}\"]"},"c":"\ud800","d":[1,{"e":null}]})", &dropped, &whole);
  EXPECT_FALSE(whole);
  EXPECT_EQ(v, Value::parse(R"({"a":{"b":"}\"]"},"d":[1,{"e":null}]})"));
  EXPECT_EQ(dropped, std::vector<std::string>{"c"});
  dropped.clear();
  EXPECT_EQ(UserDefaults::readableStore(R"({"x": 1} )", &dropped, &whole), Value::parse(R"({"x":1})"));
  EXPECT_TRUE(whole);
  EXPECT_TRUE(dropped.empty());
  EXPECT_EQ(UserDefaults::readableStore("", &dropped, &whole), Value::object());
  EXPECT_FALSE(whole);
}

TEST_F(UserDefaultsTest, StandardStoreIsNamedAfterTheBundleIdentifier) {
  fs::path resources = testsupport::freshDir("resources");
  testsupport::writeFile(resources / "Info.json", R"({"CFBundleIdentifier":"com.vendrel.courier.test"})");
  const char* old = std::getenv("COURIER_RESOURCES");
  // Copied because the pointer from getenv may become invalid once the variable is changed.
  // Afterwards the pointer serves only to tell an unset variable from one set to nothing.
  std::string saved = old ? old : "";
  testsupport::setEnv("COURIER_RESOURCES", resources);
  UserDefaults::setStandardSuiteName("");  // back to the bundle identifier
  UserDefaults::resetStandardUserDefaults();

  EXPECT_EQ(UserDefaults::standardSuiteName(), "com.vendrel.courier.test");
  UserDefaults::standardUserDefaults().setObject("t", "DWKAuthAppAccessTokenKey");
  EXPECT_TRUE(UserDefaults::standardUserDefaults().synchronize());
  EXPECT_TRUE(fs::exists(prefs("com.vendrel.courier.test")));

  if (old) {
    testsupport::setEnv("COURIER_RESOURCES", saved);
  } else {
    testsupport::unsetEnv("COURIER_RESOURCES");
  }
}

TEST_F(UserDefaultsTest, BackgroundQueueAndMainThreadWriteTheSameStore) {
  os::Queue queue("defaults-writer");
  auto& d = UserDefaults::standardUserDefaults();
  for (int i = 0; i < 200; ++i) {
    // The index is captured by value, since the loop moves on before the block runs. Both threads
    // use keys of their own, so none of the 400 writes may be lost, even with synchronize calls
    // from either side in between.
    queue.async([i] {
      UserDefaults::standardUserDefaults().setInteger(i, "bg" + std::to_string(i));
      if (i % 50 == 0) UserDefaults::standardUserDefaults().synchronize();
    });
    d.setInteger(i, "main" + std::to_string(i));
    if (i % 40 == 0) d.synchronize();
  }
  // Waits for the queued blocks; without it the final write and the counts could come before the
  // last background keys.
  queue.barrier();
  ASSERT_TRUE(d.synchronize());
  EXPECT_EQ(d.dictionaryRepresentation().size(), 400u);
  EXPECT_EQ(jq(prefs("com.example.courier"), "length"), "400");
  EXPECT_EQ(jq(prefs("com.example.courier"), ".bg199 + .main199"), "398");
}

namespace {
// The copies kept aside of the store `file` (damaged or unreadable), by their content.
std::vector<std::string> copiesOf(const fs::path& file) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(file.parent_path())) {
    const std::string name = e.path().filename().string();
    if (name != file.filename().string() && name.rfind(file.filename().string() + ".", 0) == 0) {
      out.push_back(testsupport::readFile(e.path()));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

// A store damaged again and again keeps the newest three copies, the same damage seen again counting as
// new (its copy stays); every copy of every store goes on request (a courier's sign-out), the live
// stores and their values stay.
TEST_F(UserDefaultsTest, CopiesKeptAsideAreBoundedAndGoOnRequest) {
  // Takes the reports and drops them; with no reporter set they would be held for the next
  // listener.
  UserDefaults::setDamageReporter([](const std::string&) {});
  fs::path file = prefs("com.example.courier");
  // "n" always reads and "payment" never does, so each file is damaged but can be told apart by
  // its number.
  auto damage = [](int n) { return "{\"n\": " + std::to_string(n) + ", \"payment\": \"x\\ud800y\"}"; };
  // The reset comes first so that the access after the write loads the planted bytes. That access
  // is what puts the copy aside, which is why some callers ignore the result.
  auto readDamaged = [&](const fs::path& f, const std::string& bytes) {
    UserDefaults::resetStandardUserDefaults();
    testsupport::writeFile(f, bytes);
    return UserDefaults(f == file ? "" : f.stem().string()).dictionaryRepresentation();
  };
  for (int n : {1, 2, 3}) EXPECT_EQ(readDamaged(file, damage(n))["n"], n);
  EXPECT_EQ(copiesOf(file), (std::vector<std::string>{damage(1), damage(2), damage(3)}));
  readDamaged(file, damage(1));  // seen again: its copy is the newest now
  readDamaged(file, damage(4));
  // From oldest to newest the copies were 2, 3, 1 after the repeat, so the arrival of 4 pushes out
  // 2. Had the repeat not counted as new, 1 would have gone instead.
  EXPECT_EQ(copiesOf(file), (std::vector<std::string>{damage(1), damage(3), damage(4)}));
  for (int n : {5, 6, 7, 8}) readDamaged(file, damage(n));
  EXPECT_EQ(copiesOf(file), (std::vector<std::string>{damage(6), damage(7), damage(8)}));
  EXPECT_EQ(static_cast<int>(copiesOf(file).size()), UserDefaults::kCopiesKeptAside);

  // Another suite's copy, and the live stores written back.
  fs::path suite = prefs("ksy_cache");
  readDamaged(suite, "{\"KSY_CREMENTAL_10001_t\": 1, \"bad\": \"\\ud800\"}");
  UserDefaults::resetStandardUserDefaults();
  ASSERT_EQ(copiesOf(suite).size(), 1u);
  // Three copies of the standard store and one of ksy_cache. The live files are not counted, and
  // the second call below finds nothing left and returns 0.
  EXPECT_EQ(UserDefaults::removeCopiesKeptAside(), 4);
  EXPECT_TRUE(copiesOf(file).empty());
  EXPECT_TRUE(copiesOf(suite).empty());
  EXPECT_EQ(jq(file, ".n"), "8");
  EXPECT_EQ(jq(suite, ".KSY_CREMENTAL_10001_t"), "1");
  EXPECT_EQ(UserDefaults::removeCopiesKeptAside(), 0);
  UserDefaults::setDamageReporter(nullptr);
}
