// The area table: loaded from the downloaded copy or the bundle's, refreshed through the division
// query against the loopback gateway, which also serves the area file (HTTPS, test CA).
#include <gtest/gtest.h>

#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/UserDefaults.h"
#include "shell/Business/Auth/Manager/DWKUserDefaults.h"
#include "shell/Business/Auth/NetPointSelect/Manager/DWKAddressDatabaseManager.h"
#include "tests/support/TestSupport.h"
#include "tests/support/gateway/TestGateway.h"
#include "tests/support/net/WorkWait.h"

namespace {

using Reply = testsupport::net::Reply;

// A small area file: provinces in this order, each with one city and its districts.
std::string areaFile(const std::vector<std::pair<std::string, std::string>>& provinces, const std::string& suffix = "") {
  os::Value area = os::Value::object();
  area["1"] = os::Value::array();
  for (const auto& [code, name] : provinces) {
    area["1"].push_back({{"areaId", code}, {"areaName", name + suffix}, {"fatherAreaId", "1"}});
    std::string city = code.substr(0, 2) + "0100";
    area[code] = os::Value::array({{{"areaId", city}, {"areaName", name + "一市"}, {"fatherAreaId", code}}});
    area[city] = os::Value::array({{{"areaId", city.substr(0, 4) + "01"}, {"areaName", "一区"}, {"fatherAreaId", city}}});
  }
  return os::jsonText(os::Value{{"addressArea", area}});
}

std::vector<std::string> provinceNames(const DWKAddressDatabaseManager& m) {
  std::vector<std::string> out;
  for (const auto& p : m.provinceArray()) out.push_back(p.areaName.value_or("(nil)"));
  return out;
}

class AreaTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock(os::Date(1765600000.0));
    ASSERT_TRUE(gateway_.start());
    auto context = std::make_shared<QZCTrellisContext>();
    context->setAppKey("60718295");
    context->setSdkVersion("3.4.0");
    context->setBaseURL(gateway_.baseURL());
    context->setBaseURLForHTTPS(gateway_.baseURL());
    QZCTrellisContext::setContext(context);
    DWKAddressDatabaseManager::resetForTesting();
    for (const auto& path : {os::AppHome::cachesDirectory() / "area.json", os::AppHome::preferencesDirectory()}) {
      if (os::AppHome::fileExists(path)) os::AppHome::removeItem(path);
    }
    os::UserDefaults::resetStandardUserDefaults();
  }
  void TearDown() override {
    DWKAddressDatabaseManager::resetForTesting();
    QZCTrellisContext::setContext(nullptr);
    gateway_.stop();
    os::RunLoop::main().reset();
  }

  // The file the gateway's server serves at /files/area.json, and the query answer pointing there.
  void offerFile(Reply reply, const std::string& version = "7") {
    gateway_.server().reply("GET", "/files/area.json", std::move(reply));
    std::string url = gateway_.server().url("/files/area.json");
    gateway_.succeed(kDWKDivisionQueryAPI, {{"version", version}, {"address_file_url", url}});
  }

  // Runs a refresh to its end; whether a downloaded file replaced the table.
  bool refresh() {
    std::optional<bool> replaced;
    DWKAddressDatabaseManager::sharedInstance().fetchAreaDataFromServerAndSaveToFile([&](bool r) { replaced = r; });
    EXPECT_TRUE(testsupport::waitForWork([&] { return replaced.has_value(); }));
    return replaced.value_or(false);
  }

  static os::Value storedVersion() { return DWKUserDefaults::userDefaultsValueForKey(kDWKCityJsonFileVersionKey); }
  static std::filesystem::path downloaded() { return os::AppHome::cachesDirectory() / "area.json"; }

  testsupport::TestGateway gateway_;
};

TEST_F(AreaTablesTest, FirstStartLoadsTheBundleCopyAndAsksWithVersionZero) {
  auto& table = DWKAddressDatabaseManager::sharedInstance();
  ASSERT_TRUE(table.hasAreaData());
  EXPECT_EQ(provinceNames(table).front(), "浙江省");
  const auto& hangzhou = table.districtDict().at("330100");
  auto yuhang = std::find_if(hangzhou.begin(), hangzhou.end(), [](const auto& d) { return d.areaCode == "330110"; });
  ASSERT_NE(yuhang, hangzhou.end());
  EXPECT_EQ(yuhang->areaName, "余杭区");
  EXPECT_EQ(yuhang->parentAreaCode, "330100");
  EXPECT_EQ(table.cityDict().at("330000").front().areaName, "杭州市");

  // A reply without a file address: nothing is downloaded, the version is kept at once.
  gateway_.succeed(kDWKDivisionQueryAPI, {{"version", "3"}});
  EXPECT_FALSE(refresh());
  ASSERT_EQ(gateway_.count(kDWKDivisionQueryAPI), 1u);
  EXPECT_EQ(os::stringValue(gateway_.last(kDWKDivisionQueryAPI)->at("version")), "0");
  EXPECT_EQ(os::stringValue(storedVersion()), "3");
  EXPECT_FALSE(os::AppHome::fileExists(downloaded()));
  EXPECT_TRUE(gateway_.problems().empty());

  // The next query sends the kept version.
  EXPECT_FALSE(refresh());
  EXPECT_EQ(os::stringValue(gateway_.last(kDWKDivisionQueryAPI)->at("version")), "3");
}

TEST_F(AreaTablesTest, ADownloadReplacesTheTableOnceAndThenKeepsItsVersion) {
  auto& table = DWKAddressDatabaseManager::sharedInstance();
  std::string file = areaFile({{"440000", "广东"}, {"330000", "浙江"}}, "省份");
  offerFile(Reply::json(file), "7");
  EXPECT_TRUE(refresh());
  // Each province once, with the new file's names and order.
  EXPECT_EQ(provinceNames(table), (std::vector<std::string>{"广东省份", "浙江省份"}));
  EXPECT_EQ(table.cityDict().at("440000").front().areaName, "广东一市");
  EXPECT_EQ(table.districtDict().at("440100").front().areaCode, "440101");
  // Lists the new file does not name stay as they were.
  EXPECT_FALSE(table.districtDict().at("330200").empty());
  EXPECT_EQ(os::stringValue(storedVersion()), "7");
  EXPECT_EQ(testsupport::readFile(downloaded()), file);

  // The downloaded copy wins over the bundle's at the next start.
  DWKAddressDatabaseManager::resetForTesting();
  EXPECT_EQ(provinceNames(DWKAddressDatabaseManager::sharedInstance()), (std::vector<std::string>{"广东省份", "浙江省份"}));
}

TEST_F(AreaTablesTest, AFailedDownloadKeepsTheTableTheStoredCopyAndTheVersion) {
  std::string earlier = areaFile({{"330000", "浙江"}}, "省");
  testsupport::writeFile(downloaded(), earlier);
  DWKUserDefaults::setUserDefaulstWithKey(kDWKCityJsonFileVersionKey, "5");
  auto& table = DWKAddressDatabaseManager::sharedInstance();
  ASSERT_EQ(provinceNames(table), std::vector<std::string>{"浙江省"});

  struct Case {
    const char* what;
    Reply reply;
    bool httpAddress;
  };
  std::string good = areaFile({{"110000", "北京"}});
  std::vector<Case> cases = {
      {"status 500 with an area file", Reply::json(good, 500), false},
      {"a body without provinces", Reply::json(R"({"addressArea":{"330000":[]}})"), false},
      {"a body that is not JSON", Reply::text("<html>maintenance</html>", 200, "text/html"), false},
      {"an empty body", Reply::text("", 200), false},
      {"an http address", Reply::json(good), true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    gateway_.server().clearRequests();
    offerFile(c.reply, "9");
    if (c.httpAddress) {
      std::string url = "http://127.0.0.1:" + std::to_string(gateway_.server().port()) + "/files/area.json";
      gateway_.succeed(kDWKDivisionQueryAPI, {{"version", "9"}, {"address_file_url", url}});
    }
    EXPECT_FALSE(refresh());
    EXPECT_EQ(gateway_.server().count("/files/area.json"), c.httpAddress ? 0u : 1u);
    EXPECT_EQ(provinceNames(table), std::vector<std::string>{"浙江省"});
    EXPECT_EQ(os::stringValue(storedVersion()), "5");
    EXPECT_EQ(testsupport::readFile(downloaded()), earlier);
    // The next query asks for the file again.
    EXPECT_EQ(os::stringValue(gateway_.last(kDWKDivisionQueryAPI)->at("version")), "5");
  }
}

TEST_F(AreaTablesTest, AQueryFailureChangesNothing) {
  auto& table = DWKAddressDatabaseManager::sharedInstance();
  auto before = table.provinceArray();
  gateway_.failBusiness(kDWKDivisionQueryAPI, "500", "系统繁忙");
  EXPECT_FALSE(refresh());
  EXPECT_EQ(table.provinceArray(), before);
  EXPECT_TRUE(storedVersion().is_null());
}

TEST_F(AreaTablesTest, ADownloadedCopyWithoutProvincesGivesWayToTheBundleCopy) {
  testsupport::writeFile(downloaded(), "not an area file");
  EXPECT_EQ(provinceNames(DWKAddressDatabaseManager::sharedInstance()).front(), "浙江省");
}

TEST_F(AreaTablesTest, ParsingRowsAndMissingLevels) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> provinces;  // empty: the list stays as it was
  };
  std::vector<Case> cases = {
      {"not JSON", "{", {}},
      {"no addressArea", R"({"area":{"1":[{"areaId":"1","areaName":"x"}]}})", {}},
      {"no rows under 1", R"({"addressArea":{"1":[],"330000":[]}})", {}},
      {"a row without areaId, a code without entry",
       R"({"addressArea":{"1":[{"areaName":"无码省"},{"areaId":"990000","areaName":"空省"}]}})",
       {"无码省", "空省"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DWKAddressDatabaseManager::resetForTesting();
    auto& table = DWKAddressDatabaseManager::sharedInstance();
    auto before = provinceNames(table);
    bool gave = table.setAreaPropertiesByOringalJSONString(c.text);
    EXPECT_EQ(gave, !c.provinces.empty());
    EXPECT_EQ(provinceNames(table), c.provinces.empty() ? before : c.provinces);
    if (!c.provinces.empty()) {
      // A code without entry gets an empty child list; a row without a code gets none.
      ASSERT_TRUE(table.cityDict().count("990000"));
      EXPECT_TRUE(table.cityDict().at("990000").empty());
      EXPECT_FALSE(table.provinceArray().front().areaCode.has_value());
    }
  }
  EXPECT_FALSE(DWKAddressDatabaseManager::sharedInstance().setAreaPropertiesByOringalJSONString(std::nullopt));
}

// Repeated codes: the first row of a code stands for it at its level and each list of the file is read
// once, so a file whose rows all share codes costs what its size costs (it took seconds and hundreds
// of megabytes when every province row read the city list again and every city row the districts).
TEST_F(AreaTablesTest, RepeatedCodesAreMergedIntoTheirFirstRow) {
  auto row = [](const std::string& id, const std::string& name, const std::string& father) {
    return os::Value{{"areaId", id}, {"areaName", name}, {"fatherAreaId", father}};
  };
  // n rows of one code at every level.
  auto repeated = [&](int n) {
    os::Value area = os::Value::object();
    area["1"] = os::Value::array();
    area["330000"] = os::Value::array();
    area["330100"] = os::Value::array();
    for (int i = 0; i < n; ++i) {
      area["1"].push_back(row("330000", "浙江省" + std::to_string(i), "1"));
      area["330000"].push_back(row("330100", "杭州市" + std::to_string(i), "330000"));
      area["330100"].push_back(row("330110", "余杭区" + std::to_string(i), "330100"));
    }
    return os::jsonText(os::Value{{"addressArea", area}});
  };
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> provinces, cities, districts;  // of 330000 and 330100
  };
  std::vector<Case> cases = {
      {"one province, city and district", repeated(1), {"浙江省0"}, {"杭州市0"}, {"余杭区0"}},
      {"every level repeats one code", repeated(3), {"浙江省0"}, {"杭州市0"}, {"余杭区0"}},
      {"a file of 3000 rows sharing codes", repeated(1000), {"浙江省0"}, {"杭州市0"}, {"余杭区0"}},
      {"a city under two provinces stays with the first",
       os::jsonText(os::Value{{"addressArea",
                               {{"1", os::Value::array({row("330000", "浙江省", "1"), row("320000", "江苏省", "1")})},
                                {"330000", os::Value::array({row("330100", "杭州市", "330000")})},
                                {"320000", os::Value::array({row("330100", "假杭州", "320000"), row("320100", "南京市", "320000")})},
                                {"330100", os::Value::array({row("330110", "余杭区", "330100")})}}}}),
       {"浙江省", "江苏省"}, {"杭州市"}, {"余杭区"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto table = DWKAddressDatabaseManager::parseAreaFile(c.text);
    ASSERT_TRUE(table);
    auto names = [](const DWKAddressDatabaseManager::AreaList& list) {
      std::vector<std::string> out;
      for (const auto& r : list) out.push_back(r.areaName.value_or("(nil)"));
      return out;
    };
    EXPECT_EQ(names(table->provinces), c.provinces);
    EXPECT_EQ(names(table->cities["330000"]), c.cities);
    EXPECT_EQ(names(table->districts["330100"]), c.districts);
    if (c.provinces.size() > 1) {
      EXPECT_EQ(names(table->cities["320000"]), (std::vector<std::string>{"南京市"}));
    }
  }
}

// A file larger than any area file is refused before it is parsed: downloaded, stored or given.
TEST_F(AreaTablesTest, AnOversizedFileIsRefusedBeforeParsing) {
  std::string valid = areaFile({{"330000", "浙江省"}});
  std::string padded = valid.substr(0, valid.size() - 1) + ",\"pad\":\"" +
                       std::string(DWKAddressDatabaseManager::maxAreaFileSize(), 'x') + "\"}";
  EXPECT_TRUE(DWKAddressDatabaseManager::parseAreaFile(valid));
  EXPECT_FALSE(DWKAddressDatabaseManager::parseAreaFile(padded));
  // A stored copy that large is not read: the bundle's table stands.
  testsupport::writeFile(downloaded(), padded);
  DWKAddressDatabaseManager::resetForTesting();
  EXPECT_EQ(provinceNames(DWKAddressDatabaseManager::sharedInstance()).front(), "浙江省");
  EXPECT_GT(DWKAddressDatabaseManager::sharedInstance().provinceArray().size(), 1u);  // the bundle's six
}

}  // namespace
