/*
 * Exercises the stores that keep a courier's data on disk: the profile and account files, the user
 * defaults, the file cache, the keychain token and the environment setting. The current uid, held
 * in the user defaults, links the two account stores: their file names follow it at the time of
 * the call, so a test sets the uid before it writes or asks for a path. The stores are reached
 * through shared instances or static calls, so state would carry over between tests if the fixture
 * did not clear it. Several tests check a result twice, through the store and in the file itself,
 * so that a value held only in memory does not pass.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "os/foundation/AppHome.h"
#include "os/foundation/UserDefaults.h"
#include "os/security/Keychain.h"
#include "shell/Business/Auth/Manager/DWKAuthPostmanInfoStorgageManager.h"
#include "shell/Business/Auth/Manager/DWKAuthTokenStore.h"
#include "shell/Business/Auth/Manager/DWKAuthUserStorageManager.h"
#include "shell/Business/Auth/Manager/DWKFileCache.h"
#include "shell/Business/Auth/Manager/DWKUserDefaults.h"
#include "shell/Business/Auth/NetPointSelect/DWKAddressPickerModel.h"
#include "shell/Utils/Config/DWKEnvironmentConfig.h"
#include "tests/support/TestSupport.h"

namespace {

class ShellStores : public ::testing::Test {
 protected:
  void SetUp() override {
    // Account files, cached lists, keychain entries and defaults each live below one of these
    // folders. Removing them puts the uid back to 0 and leaves no courier's files for the next
    // test.
    for (auto dir : {os::AppHome::documentsDirectory(), os::AppHome::libraryDirectory() / "Keychain",
                     os::AppHome::preferencesDirectory()}) {
      if (os::AppHome::fileExists(dir)) os::AppHome::removeItem(dir);
    }
    // Deleting the files is not enough: values already loaded into the shared defaults object
    // would outlive them, so that object is reset as well, after the files are gone.
    os::UserDefaults::resetStandardUserDefaults();
  }
  // Code and user id are fixed and only the name varies, so the name tells a test which write it
  // is reading back.
  static QZCUserInfo profile(const std::string& name) {
    QZCUserInfo u;
    u.cpCode = "SBX";
    u.cpUserId = "SBX1001";
    u.name = name;
    return u;
  }
};

unsigned modeOf(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // The mask drops the file type bits, so a regular file with mode 0100600 yields 0600. For a
  // missing path stat leaves the zeroed struct alone and the result is 0, which fails a 0600
  // check.
  return st.st_mode & 0777;
}

}  // namespace

TEST_F(ShellStores, AccountFilesAreNamedForTheCurrentUid) {
  auto& accounts = DWKAuthUserStorageManager::sharedInstance();
  EXPECT_EQ(accounts.getCurrentUid(), 0);
  // Without a stored uid the path is still given, built from the default: uid 0 becomes "0.plist".
  EXPECT_EQ(DWKAuthPostmanInfoStorgageManager::userInfoFilePath()->filename(), "0.plist");
  EXPECT_EQ(DWKAuthUserStorageManager::authUserInfoFilePath()->filename(), "0.plist");
  accounts.setCurrentUidToNSUserDefault(2088000000000001LL);
  // The path is worked out again on each call, so the new uid shows without recreating the store.
  EXPECT_EQ(DWKAuthPostmanInfoStorgageManager::userInfoFilePath()->filename(), "2088000000000001.plist");
  EXPECT_EQ(DWKAuthPostmanInfoStorgageManager::userInfoFilePath()->parent_path().filename(), "SDKUserInfo");
  EXPECT_EQ(DWKAuthUserStorageManager::authUserInfoFilePath()->parent_path().filename(), "AuthUserInfo");
}

TEST_F(ShellStores, ReadingBeforeAnyWriteGivesNothingAndMakesTheFolder) {
  EXPECT_FALSE(DWKAuthPostmanInfoStorgageManager::shareInstanced().readUserInfo());
  // The read creates the folder although it finds no file, so this check has to follow the read.
  EXPECT_TRUE(os::AppHome::isDirectory(DWKAuthPostmanInfoStorgageManager::userInfoDirectoryPath()));
  EXPECT_FALSE(DWKAuthUserStorageManager::sharedInstance().readAuthUserInfo());
}

TEST_F(ShellStores, ProfileAndAccountFilesRoundTripAsPrivateJSON) {
  auto& store = DWKAuthPostmanInfoStorgageManager::shareInstanced();
  ASSERT_TRUE(store.writeQZCUserInfo(profile("张三")));
  auto path = *DWKAuthPostmanInfoStorgageManager::userInfoFilePath();
  EXPECT_EQ(modeOf(path), 0600u);
  auto back = store.readUserInfo();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "张三");
  // Reading the raw file proves the format and the key name, which a round trip through the same
  // class would not.
  EXPECT_EQ(os::parseJSON(testsupport::readFile(path))["cpCode"], "SBX");

  DWKAuthUserModel account;
  account.accountId = 10001;
  account.mirelleUserId = "2088000000000001";
  account.status = 10;
  ASSERT_TRUE(DWKAuthUserStorageManager::sharedInstance().writeAuthUserInfo(account));
  auto accountPath = *DWKAuthUserStorageManager::authUserInfoFilePath();
  EXPECT_EQ(modeOf(accountPath), 0600u);
  EXPECT_EQ(os::parseJSON(testsupport::readFile(accountPath))["account_id"], 10001);
  auto readBack = DWKAuthUserStorageManager::sharedInstance().readAuthUserInfo();
  ASSERT_TRUE(readBack);
  // Compares the whole model, so a field that is lost or altered in the file fails here even if it
  // has no check of its own.
  EXPECT_EQ(*readBack, account);
}

// Each folder holds the files of the current uid only, and a sign-out takes them with the uid and the
// account id: the next courier on the phone reads none of the one before.
TEST_F(ShellStores, AnotherUidsFilesGoAndASignOutLeavesNoAccountFileOrId) {
  auto& accounts = DWKAuthUserStorageManager::sharedInstance();
  auto& store = DWKAuthPostmanInfoStorgageManager::shareInstanced();
  // Iteration order is unspecified, so comparing with a vector works because at most one name is
  // expected. The iterator throws on a missing folder, so the folder must exist when it is listed,
  // even if it is empty.
  auto names = [](const std::filesystem::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
    return out;
  };
  DWKAuthUserModel account;
  account.mirelleUserId = "2088000000000008";
  account.realName = "吴十";
  // The uid comes first because both writes below take their file name from it.
  accounts.setCurrentUidToNSUserDefault(2088000000000008LL);
  DWKUserDefaults::setUserDefaulstWithKey(kDWKAccountIDKey, 10008);
  ASSERT_TRUE(accounts.writeAuthUserInfo(account));
  ASSERT_TRUE(store.writeQZCUserInfo(profile("吴十")));
  // A courier whose session lapsed (no sign-out): the next one's sign-in replaces his files.
  accounts.setCurrentUidToNSUserDefault(2088000000000001LL);
  account.mirelleUserId = "2088000000000001";
  account.realName = "张三";
  ASSERT_TRUE(accounts.writeAuthUserInfo(account));
  ASSERT_TRUE(store.writeQZCUserInfo(profile("张三")));
  // Writing under the new uid is what removes 2088000000000008.plist; the listing would show two
  // names if old files were merely left unread.
  EXPECT_EQ(names(DWKAuthUserStorageManager::authUserInfoDirectoryPath()), std::vector<std::string>{"2088000000000001.plist"});
  EXPECT_EQ(names(DWKAuthPostmanInfoStorgageManager::userInfoDirectoryPath()), std::vector<std::string>{"2088000000000001.plist"});
  // The area he was located in, and the time of his last SMS-code check.
  ASSERT_TRUE(DWKFileCache::shareInstance().setCacheWithArray(
      {std::make_shared<DWKAddressPickerModel>("", "上海市", "", "上海市", "", "徐汇区")}, kDWKLocationAreaKey));
  DWKUserDefaults::setUserDefaulstWithKey(kDWKLastBindTimeKey, 1797000000123LL);

  dwk_forgetSignedOutCourier();
  EXPECT_FALSE(DWKFileCache::shareInstance().isCacheExistWithKey(kDWKLocationAreaKey));
  // The file is looked up on disk too, since the cache could report the key as absent while the
  // area list was still there.
  EXPECT_FALSE(std::filesystem::exists(*DWKFileCache::shareInstance().filePathWithKey(kDWKLocationAreaKey)));
  EXPECT_TRUE(DWKUserDefaults::userDefaultsValueForKey(kDWKLastBindTimeKey).is_null());
  EXPECT_TRUE(names(DWKAuthUserStorageManager::authUserInfoDirectoryPath()).empty());
  EXPECT_TRUE(names(DWKAuthPostmanInfoStorgageManager::userInfoDirectoryPath()).empty());
  EXPECT_EQ(accounts.getCurrentUid(), 0);
  EXPECT_TRUE(DWKUserDefaults::userDefaultsValueForKey(kDWKAccountIDKey).is_null());
  // On disk too: the defaults' file holds neither.
  std::string defaults;
  // All preference files are joined into one text, so the searches below do not depend on which
  // file held a value.
  for (const auto& e : std::filesystem::directory_iterator(os::AppHome::preferencesDirectory())) defaults += testsupport::readFile(e.path());
  EXPECT_EQ(defaults.find("2088000000000001"), std::string::npos) << defaults;
  EXPECT_EQ(defaults.find("DWKAccountIDKey"), std::string::npos) << defaults;
  EXPECT_EQ(defaults.find("1797000000123"), std::string::npos) << defaults;
  // The uid is 0 again, so this looks for 0.plist and must not fall back to an earlier courier's
  // profile.
  EXPECT_FALSE(store.readUserInfo());
}

TEST_F(ShellStores, AWriteThatFailsHalfwayKeepsTheOldProfile) {
  auto& store = DWKAuthPostmanInfoStorgageManager::shareInstanced();
  ASSERT_TRUE(store.writeQZCUserInfo(profile("旧")));
  std::string before = testsupport::readFile(*DWKAuthPostmanInfoStorgageManager::userInfoFilePath());

  // The file system refuses every byte past 64: the new profile is cut off in the middle.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process when a write crosses the limit. Ignored, it lets the write
  // fail with an error that the store can report.
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered; the hard limit stays as it was, so the process can raise the
  // soft one again without privileges.
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The 4000-character name pushes the file far past 64 bytes. The result is kept and checked only
  // after the limit is restored, because test output redirected to a file would run into the same
  // limit.
  bool written = store.writeQZCUserInfo(profile(std::string(4000, 'x')));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(written);
  // Byte equality shows that the old file was neither truncated nor partly overwritten.
  EXPECT_EQ(testsupport::readFile(*DWKAuthPostmanInfoStorgageManager::userInfoFilePath()), before);
  ASSERT_TRUE(store.readUserInfo());
  EXPECT_EQ(store.readUserInfo()->name, "旧");
  // No temporary file is left beside it.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(DWKAuthPostmanInfoStorgageManager::userInfoDirectoryPath())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(ShellStores, FileCacheKeepsAtMostCountElements) {
  auto& cache = DWKFileCache::shareInstance();
  std::vector<std::shared_ptr<DWKAddressPickerModel>> areas;
  for (const char* city : {"杭州市", "上海市", "北京市"}) {
    areas.push_back(std::make_shared<DWKAddressPickerModel>(std::nullopt, "省", std::nullopt, std::string(city),
                                                            std::nullopt, std::nullopt));
  }
  // The count is an upper bound, not a required size: three elements with a limit of 5 stay three.
  ASSERT_TRUE(cache.setCacheWithArray(DWKFileCache::listOf(areas), "k", 5));
  EXPECT_EQ(cache.getCacheWithKey("k").size(), 3u);
  // Writing under the same key replaces the earlier list, and the limit keeps the head: of 杭州市,
  // 上海市 and 北京市 the first two remain.
  ASSERT_TRUE(cache.setCacheWithArray(DWKFileCache::listOf(areas), "k", 2));
  auto two = cache.getCacheWithKey("k");
  ASSERT_EQ(two.size(), 2u);
  // The cache hands back elements of a general type, so the cast also checks that the concrete
  // model was rebuilt from the file.
  auto second = std::dynamic_pointer_cast<DWKAddressPickerModel>(two[1]);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->cityName, "上海市");
  // A field that was unset must come back unset, not as an empty string.
  EXPECT_FALSE(second->districtName);
  EXPECT_TRUE(cache.isCacheExistWithKey("k"));
  EXPECT_EQ(cache.filePathWithKey("k"), os::AppHome::documentsDirectory() / "k");

  ASSERT_TRUE(cache.clearCacheWithKey("k"));
  EXPECT_TRUE(cache.getCacheWithKey("k").empty());
  EXPECT_FALSE(cache.isCacheExistWithKey("k"));
  EXPECT_FALSE(cache.isCacheExistWithKey("never-written"));
  // Keys become file names directly under the documents directory, so this one would resolve to a
  // place outside it.
  EXPECT_FALSE(cache.setCacheWithArray({}, "../outside"));
}

TEST_F(ShellStores, UserDefaultsWriteThroughAndNullRemoves) {
  DWKUserDefaults::setUserDefaulstWithKey(kDWKAccountIDKey, 10001);
  EXPECT_EQ(DWKUserDefaults::userDefaultsValueForKey(kDWKAccountIDKey), 10001);
  // Flushed at once: a fresh read of the store file sees it.
  os::UserDefaults::resetStandardUserDefaults();
  EXPECT_EQ(DWKUserDefaults::userDefaultsValueForKey(kDWKAccountIDKey), 10001);
  // Null acts as removal, so a later read gives the same null as a key that was never set.
  DWKUserDefaults::setUserDefaulstWithKey(kDWKAccountIDKey, nullptr);
  EXPECT_TRUE(DWKUserDefaults::userDefaultsValueForKey(kDWKAccountIDKey).is_null());
}

TEST_F(ShellStores, TokenAndExpiryLiveInTheKeychainUnderFixedNames) {
  ASSERT_TRUE(DWKAuthTokenStore::setToken("TOKEN-1", 2000));
  auto keychain = os::security::Keychain::standard();
  // The literal names are deliberate: changing them in the store would leave tokens that are
  // already saved unfindable.
  EXPECT_EQ(keychain.get("DWKAuth", "DWKAuthAppAccessTokenKey"), "TOKEN-1");
  EXPECT_EQ(keychain.get("DWKAuth", "DWKAuthAppAccessTokenExpireTimeKey"), "2000");
  EXPECT_FALSE(keychain.get("DWKAuth", "TOKEN-1"));
  // Nothing of it in the user defaults.
  EXPECT_TRUE(os::UserDefaults::standardUserDefaults().objectForKey("DWKAuthAppAccessTokenKey").is_null());
  // The keychain folder is the one place where the token may appear, so it is excluded; wc then
  // turns "no matching file" into a plain 0.
  EXPECT_EQ(testsupport::run("grep -rl --exclude-dir=Keychain TOKEN-1 " + os::AppHome::root().string() + " | wc -l"), "0\n");

  EXPECT_TRUE(DWKAuthTokenStore::hasValidToken(1999));
  // The expiry moment itself no longer counts: with 2000 stored, 1999 is valid and 2000 is not.
  EXPECT_FALSE(DWKAuthTokenStore::hasValidToken(2000));
  ASSERT_TRUE(DWKAuthTokenStore::setToken("TOKEN-2", std::nullopt));
  // No expiry means the token does not lapse. This also shows that the earlier 2000 was cleared,
  // since it would have made this time too late.
  EXPECT_TRUE(DWKAuthTokenStore::hasValidToken(99999999999999));
  ASSERT_TRUE(DWKAuthTokenStore::setToken("", 5000));
  // Time 0 is well before 5000, so it is the empty token that makes this invalid.
  EXPECT_FALSE(DWKAuthTokenStore::hasValidToken(0));
  DWKAuthTokenStore::removeToken();
  EXPECT_FALSE(DWKAuthTokenStore::token());
  EXPECT_FALSE(DWKAuthTokenStore::expireTime());
}

TEST_F(ShellStores, EnvironmentIsZeroUntilSetAndKeptInItsOwnSuite) {
  auto& suite = DWKEnvironmentConfig::environmentUserDefaults();
  // Clearing the key first makes the expected 0 independent of anything an earlier test left in
  // this suite.
  suite.removeObjectForKey(kAppEnvironmentKey);
  EXPECT_EQ(DWKEnvironmentConfig::currentEnvironment(), 0);
  DWKEnvironmentConfig::setCurrentEnvironment(2);
  EXPECT_EQ(DWKEnvironmentConfig::currentEnvironment(), 2);
  EXPECT_TRUE(os::UserDefaults::standardUserDefaults().objectForKey(kAppEnvironmentKey).is_null());
  EXPECT_TRUE(os::AppHome::fileExists(os::UserDefaults::filePathForSuite(kDWKEnvironmentSuiteName)));
  // Leaves the environment unset, so that later tests in the same process start from 0.
  suite.removeObjectForKey(kAppEnvironmentKey);
}
