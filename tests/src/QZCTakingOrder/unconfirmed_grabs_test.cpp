// The kept unconfirmed grabs: what the defaults file holds for a courier, read back after a relaunch,
// never another courier's, and a stored text that does not read counting as no grab.
#include <gtest/gtest.h>

#include <filesystem>

#include "QZCTakingOrder/GrabOrder/QZCUnconfirmedGrabs.h"
#include "os/foundation/UserDefaults.h"
#include "tests/support/TestSupport.h"

namespace {

class UnconfirmedGrabsTest : public ::testing::Test {
 protected:
  void SetUp() override { forget(); }
  void TearDown() override { forget(); }
  static void forget() {
    for (const char* courier : {"10001", "10002"}) QZCUnconfirmedGrabs::store(courier, {});
  }
  static void storeText(const std::string& courier, const os::Value& value) {
    auto& defaults = os::UserDefaults::standardUserDefaults();
    defaults.setObject(value, QZCUnconfirmedGrabs::defaultsKey(courier));
    ASSERT_TRUE(defaults.synchronize());
  }
};

const QZCUnconfirmedGrab kOne{"TG1", {"9000001"}, 1, 1765800000123};
const QZCUnconfirmedGrab kTwo{"TG2", {"9000002", "9000003"}, 2, 1765800060000};

// Kept in the defaults file, as jq reads it there, and read back after the defaults are read anew.
TEST_F(UnconfirmedGrabsTest, KeptGrabsAreReadBackAfterARelaunchForTheirCourierOnly) {
  ASSERT_TRUE(QZCUnconfirmedGrabs::keep("10001", kOne));
  ASSERT_TRUE(QZCUnconfirmedGrabs::keep("10001", kTwo));
  os::UserDefaults::resetStandardUserDefaults();
  std::string file = os::UserDefaults::filePathForSuite(os::UserDefaults::standardSuiteName());
  EXPECT_EQ(testsupport::run("jq -r '.\"QZCUnconfirmedGrabs.10001\" | fromjson | [.courier_id, (.grabs[] | .group_id, "
                             "(.order_ids | join(\",\")), .tasks, .sent_at_ms)] | join(\" \")' " + file),
            "10001 TG1 9000001 1 1765800000123 TG2 9000002,9000003 2 1765800060000\n");
  EXPECT_EQ(QZCUnconfirmedGrabs::load("10001"), (std::vector<QZCUnconfirmedGrab>{kOne, kTwo}));
  EXPECT_TRUE(QZCUnconfirmedGrabs::load("10002").empty());

  // Another courier's text, even under this courier's key, is never his.
  storeText("10002", os::Value(QZCUnconfirmedGrabs::text("10001", {kOne})));
  EXPECT_TRUE(QZCUnconfirmedGrabs::load("10002").empty());

  ASSERT_TRUE(QZCUnconfirmedGrabs::remove("10001", "TG1"));
  EXPECT_EQ(QZCUnconfirmedGrabs::load("10001"), std::vector<QZCUnconfirmedGrab>{kTwo});
  ASSERT_TRUE(QZCUnconfirmedGrabs::remove("10001", "TG2"));
  os::UserDefaults::resetStandardUserDefaults();
  EXPECT_TRUE(os::UserDefaults::standardUserDefaults().objectForKey(QZCUnconfirmedGrabs::defaultsKey("10001")).is_null());
}

// What does not read counts as no grab; an entry that does not read is left out, the others kept.
TEST_F(UnconfirmedGrabsTest, AStoredTextThatDoesNotReadCountsAsNoGrab) {
  const std::string good = R"({"group_id":"TG1","order_ids":["9000001"],"tasks":1,"sent_at_ms":1765800000123})";
  struct Case {
    os::Value stored;
    std::vector<QZCUnconfirmedGrab> read;
  };
  const std::vector<Case> cases = {
      {os::Value("not json {"), {}},
      {os::Value(""), {}},
      {os::Value(R"([1,2])"), {}},
      {os::Value(R"({"courier_id":"10001"})"), {}},
      {os::Value(R"({"courier_id":"10001","grabs":{}})"), {}},
      {os::Value(R"({"courier_id":10001,"grabs":[)" + good + "]}"), {}},
      {os::Value(R"({"grabs":[)" + good + "]}"), {}},
      {os::Value(R"({"courier_id":"10002","grabs":[)" + good + "]}"), {}},
      {os::Value(42), {}},
      {os::Value::object(), {}},
      {os::Value(R"({"courier_id":"10001","grabs":[)" + good + "]}"), {kOne}},
      {os::Value(R"({"courier_id":"10001","grabs":[7,{"group_id":""},)" + good +
                 R"(,{"group_id":"TG3","order_ids":[9000004],"tasks":1,"sent_at_ms":1},)"
                 R"({"group_id":"TG4","order_ids":[],"tasks":-1,"sent_at_ms":1},)"
                 R"({"group_id":"TG5","order_ids":[],"tasks":1,"sent_at_ms":"1"},)"
                 R"({"group_id":"TG6","order_ids":[],"tasks":1001,"sent_at_ms":1}]})"),
       {kOne}},
  };
  for (const auto& c : cases) {
    storeText("10001", c.stored);
    EXPECT_EQ(QZCUnconfirmedGrabs::load("10001"), c.read) << c.stored.dump();
  }
  // A new grab kept over a text that did not read replaces it.
  storeText("10001", os::Value("not json {"));
  ASSERT_TRUE(QZCUnconfirmedGrabs::keep("10001", kTwo));
  EXPECT_EQ(QZCUnconfirmedGrabs::load("10001"), std::vector<QZCUnconfirmedGrab>{kTwo});
}

}  // namespace
