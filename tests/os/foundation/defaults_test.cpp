#include <gtest/gtest.h>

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
  void SetUp() override {
    UserDefaults::setStandardSuiteName("com.example.courier");
    UserDefaults::resetStandardUserDefaults();
    fs::remove_all(testsupport::home() / "Library" / "Preferences");  // every test starts with no stores
  }
  void TearDown() override {
    UserDefaults::resetStandardUserDefaults();
    UserDefaults::setStandardSuiteName("");
  }
  static fs::path prefs(const std::string& name) {
    return testsupport::home() / "Library" / "Preferences" / (name + ".json");
  }
  // Reads one key of a preferences file with jq, as another program would see the file.
  static std::string jq(const fs::path& file, const std::string& filter) {
    int status = 0;
    std::string out = testsupport::run("jq -c '" + filter + "' '" + file.string() + "' 2>&1", &status);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return status == 0 ? out : "jq failed: " + out;
  }
};

}  // namespace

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
  d.setInteger(-9007199254740993LL, "big");
  d.setObject(Value::array({1, 2}), "list");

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
  EXPECT_EQ(jq(file, "keys"), R"(["AUTO_ONLINE_STATUS_KEY","DWKAuthAppAccessTokenKey","account_id","profile"])");

  // Another program changes the file while the app is not running.
  testsupport::run("jq '.uid = 88' '" + file.string() + "' > '" + file.string() + ".new' && mv '" + file.string() +
                   ".new' '" + file.string() + "'");
  UserDefaults::resetStandardUserDefaults();

  auto& d = UserDefaults::standardUserDefaults();
  EXPECT_EQ(d.stringForKey("DWKAuthAppAccessTokenKey"), "token-abc");
  EXPECT_EQ(d.integerForKey("account_id"), 1700000000123LL);
  EXPECT_TRUE(d.boolForKey("AUTO_ONLINE_STATUS_KEY"));
  EXPECT_EQ(d.objectForKey("profile"), (Value{{"cpCode", "YTO"}}));
  EXPECT_EQ(d.integerForKey("uid"), 88);
  EXPECT_TRUE(d.objectForKey("removed").is_null());
  EXPECT_EQ(d.dictionaryRepresentation().size(), 5u);
}

TEST_F(UserDefaultsTest, SettingAbsentRemovesTheKey) {
  auto& d = UserDefaults::standardUserDefaults();
  d.setObject("x", "k");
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

  d.setObject(std::string(256 * 1024, 'z'), "bulky");
  {
    // The disk "fills up" part-way through the write.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit lim = saved;
    lim.rlim_cur = 8192;
    setrlimit(RLIMIT_FSIZE, &lim);
    EXPECT_FALSE(d.synchronize());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
  }
  EXPECT_EQ(testsupport::readFile(file), good);  // whole, not truncated
  EXPECT_EQ(jq(file, ".DWKAuthAppAccessTokenKey"), "\"first\"");
  for (const auto& e : fs::directory_iterator(file.parent_path())) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "left behind: " << e.path();
  }

  EXPECT_TRUE(d.synchronize());  // the change is still pending and now reaches the disk
  EXPECT_EQ(jq(file, ".bulky | length"), "262144");
}

TEST_F(UserDefaultsTest, UnreadableFileReadsAsEmptyAndIsReplacedOnWrite) {
  fs::path file = prefs("com.example.courier");
  testsupport::writeFile(file, "{\"trunc");
  auto& d = UserDefaults::standardUserDefaults();
  EXPECT_TRUE(d.dictionaryRepresentation().empty());
  d.setInteger(3, "kFavoriteTakingPackageMethod");
  ASSERT_TRUE(d.synchronize());
  EXPECT_EQ(jq(file, "."), R"({"kFavoriteTakingPackageMethod":3})");
}

TEST_F(UserDefaultsTest, StandardStoreIsNamedAfterTheBundleIdentifier) {
  fs::path resources = testsupport::freshDir("resources");
  testsupport::writeFile(resources / "Info.json", R"({"CFBundleIdentifier":"com.vendrel.courier.test"})");
  const char* old = std::getenv("COURIER_RESOURCES");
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
    queue.async([i] {
      UserDefaults::standardUserDefaults().setInteger(i, "bg" + std::to_string(i));
      if (i % 50 == 0) UserDefaults::standardUserDefaults().synchronize();
    });
    d.setInteger(i, "main" + std::to_string(i));
    if (i % 40 == 0) d.synchronize();
  }
  queue.barrier();
  ASSERT_TRUE(d.synchronize());
  EXPECT_EQ(d.dictionaryRepresentation().size(), 400u);
  EXPECT_EQ(jq(prefs("com.example.courier"), "length"), "400");
  EXPECT_EQ(jq(prefs("com.example.courier"), ".bg199 + .main199"), "398");
}
