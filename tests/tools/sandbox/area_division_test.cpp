// The division query and the area file the sandbox serves beside its gateway, and the app's area
// table refreshed from them.
#include <gtest/gtest.h>

#include "os/foundation/AppHome.h"
#include "os/foundation/UserDefaults.h"
#include "shell/Business/Auth/Manager/DWKUserDefaults.h"
#include "shell/Business/Auth/NetPointSelect/Manager/DWKAddressDatabaseManager.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tests/support/net/WorkWait.h"

namespace {

// Runs each test against a sandbox with the app's area table, cached area file and stored
// preferences cleared first. One test queries the gateway directly and downloads the offered file
// with curl; the other lets the app's address manager do the same work through refresh(). Both
// turn on the version: the sandbox offers a file only when the version sent differs from its own,
// so a leftover stored version would spoil the first refresh.
class AreaDivisionTest : public sandboxtest::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    DWKAddressDatabaseManager::resetForTesting();
    for (const auto& path : {os::AppHome::cachesDirectory() / "area.json", os::AppHome::preferencesDirectory()}) {
      if (os::AppHome::fileExists(path)) os::AppHome::removeItem(path);
    }
    os::UserDefaults::resetStandardUserDefaults();
  }
  void TearDown() override {
    DWKAddressDatabaseManager::resetForTesting();
    SandboxTest::TearDown();
  }

  // Turns the asynchronous fetch into a plain result by waiting until the callback has set the
  // optional. A fetch that never answers also returns false, but the expectation inside fails the
  // test, so it can't pass for "up to date".
  bool refresh() {
    std::optional<bool> replaced;
    DWKAddressDatabaseManager::sharedInstance().fetchAreaDataFromServerAndSaveToFile([&](bool r) { replaced = r; });
    EXPECT_TRUE(testsupport::waitForWork([&] { return replaced.has_value(); }));
    return replaced.value_or(false);
  }

  // The statement sits inside double quotes on a shell command line, so it must hold no double
  // quote, dollar sign or backtick. The 10-second timeout waits out a lock held by the running
  // sandbox.
  void sql(const std::string& statement) {
    int status = 0;
    testsupport::run("sqlite3 -cmd '.timeout 10000' " + (dir_ / "sandbox.db").string() + " \"" + statement + "\"", &status);
    ASSERT_EQ(status, 0) << statement;
  }
};

TEST_F(AreaDivisionTest, TheQueryOffersTheFileOnlyToAnOlderCopy) {
  auto older = call("GET", "vendrel.pardo.app.division.query", {{"version", "0"}});
  ASSERT_TRUE(older.ok) << (older.error ? older.error->description() : "");
  EXPECT_EQ(os::stringValue(older.data["version"]), "1");
  std::string url = os::stringValue(older.data["address_file_url"]);
  EXPECT_EQ(url, "https://localhost:" + std::to_string(sandbox_->gateway().port()) + "/area/1/area.json");

  auto current = call("GET", "vendrel.pardo.app.division.query", {{"version", "1"}});
  ASSERT_TRUE(current.ok);
  EXPECT_FALSE(current.data.contains("address_file_url"));

  // The file holds the table the bundle ships, as jq reads both.
  auto file = testsupport::freshDir("area-file") / "served.json";
  int status = 0;
  testsupport::run("curl -sf --cacert " + (dir_ / "ca.pem").string() + " -o " + file.string() + " '" + url + "'",
                   &status);
  ASSERT_EQ(status, 0);
  // Sorting the keys makes the comparison one of content, not of layout or key order.
  std::string served = testsupport::run("jq -S . " + file.string());
  std::string bundled = testsupport::run("jq -S . " + (testsupport::sourceDir() / "resources" / "area.json").string());
  // Without this, two failed jq runs would compare equal as empty strings.
  EXPECT_FALSE(served.empty());
  EXPECT_EQ(served, bundled);
  // Another version than the current one is not served.
  testsupport::run("curl -sf --cacert " + (dir_ / "ca.pem").string() + " -o /dev/null '" +
                       url.substr(0, url.find("/area/")) + "/area/0/area.json'",
                   &status);
  // With -f, curl turns an HTTP error status into a non-zero exit.
  EXPECT_NE(status, 0);
}

TEST_F(AreaDivisionTest, TheAppTakesANewDistrictWhenTheVersionMovesOn) {
  EXPECT_TRUE(refresh());
  EXPECT_EQ(os::stringValue(DWKUserDefaults::userDefaultsValueForKey(kDWKCityJsonFileVersionKey)), "1");
  EXPECT_TRUE(os::AppHome::fileExists(os::AppHome::cachesDirectory() / "area.json"));
  EXPECT_FALSE(refresh());  // up to date: nothing downloaded

  // The high position puts the new district last under 330100, where back() looks for it below.
  sql("INSERT INTO areas (code, name, parent, position) VALUES ('330199', '测试新区', '330100', 100000)");
  // The version moves only after the row is in; at version 1 the app would again find nothing to
  // download.
  sandbox_->state().setSetting("area.version", "2");
  EXPECT_TRUE(refresh());
  const auto& hangzhou = DWKAddressDatabaseManager::sharedInstance().districtDict().at("330100");
  EXPECT_EQ(hangzhou.back().areaCode, "330199");
  EXPECT_EQ(hangzhou.back().areaName, "测试新区");
  EXPECT_EQ(os::stringValue(DWKUserDefaults::userDefaultsValueForKey(kDWKCityJsonFileVersionKey)), "2");
  auto log = logLines();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.find("GET vendrel.pardo.app.division.query ok") != std::string::npos;
  }));
}

}  // namespace
