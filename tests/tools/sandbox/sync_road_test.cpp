// The sync client of a signed-in courier against the sandbox's sync server over its real mosquitto:
// sequences and topic data arrive, records reach the server once, across a broker restart and a reset.
#include <gtest/gtest.h>

#include "sync/KSYCache.h"
#include "sync/KSYDBHelper.h"
#include "sync/KSYInterface.h"
#include "sync/KSYSyncManager.h"
#include "tests/tools/sandbox/GrabRoadFixture.h"

namespace {

class Observer : public KSYDelegate {
 public:
  void marloDataChanged(const os::Value& item) override { changed.push_back(item); }
  void marloReseted() override { ++resets; }
  std::vector<os::Value> changed;
  int resets = 0;
};

class SyncRoadTest : public grabroad::GrabRoadTest {
 protected:
  void SetUp() override {
    // A phone new to this sandbox: nothing synced or stored by an earlier test.
    KSYCache().removeAllObjects();
    KSYDBHelper::sharedInstance().removeDB();
    KSYInterface::reset();
    grabroad::GrabRoadTest::SetUp();
    // The server answered the client's start.
    ASSERT_TRUE(waitFor([&] { return logged("MQTT marlo.request.3 ok"); }));
  }
  void TearDown() override {
    KSYInterface::registerLongConnectionProvider(nullptr);
    grabroad::GrabRoadTest::TearDown();
    KSYInterface::reset();
  }
  bool logged(const std::string& text) {
    for (const auto& line : logLines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  os::Value localData(const std::string& topic) {
    os::Value out;
    bool done = false;
    KSYInterface::queryLocalTopicDataWithTopic(topic, [&](const os::ErrorRef&, const std::optional<os::Value>& v) {
      out = v.value_or(os::Value());
      done = true;
    });
    EXPECT_TRUE(waitFor([&] { return done; }));
    return out;
  }
  std::int64_t put(const std::string& uuid, const os::Value& data) {
    std::string why;
    auto seq = sandbox_->syncServer().put("10001", "trail_sdk_config", uuid, os::jsonText(data), &why);
    EXPECT_TRUE(seq) << why;
    return seq.value_or(0);
  }
};

}  // namespace

TEST_F(SyncRoadTest, TopicDataArrivesInOrderAndRecordsAreStoredOnce) {
  auto observer = std::make_shared<Observer>();
  KSYInterface::observeTopic("trail_sdk_config", observer);
  for (int i = 1; i <= 10; ++i) put("cfg", {{"trail_default", {{"location_report_interval", 30 + i}, {"location_track_interval", 5}}}});
  // "10" after "9": the client ends with the tenth value.
  ASSERT_TRUE(waitFor([&] {
    os::Value data = localData("trail_sdk_config");
    return data.is_array() && data.size() == 1 && data[0]["trail_default"]["location_report_interval"] == 40;
  }));
  EXPECT_FALSE(observer->changed.empty());
  for (int i = 0; i < 3; ++i) KSYInterface::uplinkBussinesssDataByTopic("biz_up", 1, {{"n", i}});
  ASSERT_TRUE(waitFor([&] { return sandbox::uplinkedRecords(sandbox_->state(), "10001").size() == 3; }));
  // A bind sends what is still pending: nothing, once every result came back.
  ASSERT_TRUE(waitFor([&] {
    return KSYInterface::sharedInstance().syncManager()->uploadPersistenceManager().getDataNeededUpload("10001", 100).empty();
  }));
  KSYInterface::bindUserWithUserId("10001");
  os::RunLoop::main().advance(1);
  EXPECT_EQ(sandbox::uplinkedRecords(sandbox_->state(), "10001").size(), 3u);
}

// A signed-in courier at rest against the sandbox: its followed topics have no data yet. An idle minute
// (the manual clock, with the real time the broker and the server need between its seconds) sends a
// handful of sync requests at most; before, every answer asked again at once, 20-34 times a second.
TEST_F(SyncRoadTest, AnIdleMinuteSendsAHandfulOfSyncRequests) {
  auto syncRequests = [&] {
    int n = 0;
    for (const auto& line : logLines()) n += line.find("MQTT marlo.request.2 ") != std::string::npos;
    return n;
  };
  // What the start sent has been answered.
  os::RunLoop::main().waitUntil([] { return false; }, 1);
  int before = syncRequests();
  for (int second = 0; second < 60; ++second) {
    os::RunLoop::main().advance(1);
    os::RunLoop::main().waitUntil([] { return false; }, 0.05);
  }
  EXPECT_LE(syncRequests() - before, 3);
  // The start's configuration query was signed like every call, and accepted.
  EXPECT_TRUE(logged("vendrel.pardo.configcenter.query ok"));
  EXPECT_FALSE(logged("Missing signature"));
}

TEST_F(SyncRoadTest, NothingIsLostOrAppliedTwiceAcrossABrokerRestart) {
  auto observer = std::make_shared<Observer>();
  KSYInterface::observeTopic("trail_sdk_config", observer);
  put("a", {{"v", 1}});
  ASSERT_TRUE(waitFor([&] { return localData("trail_sdk_config").size() == 1; }));
  std::string why;
  sandbox_->broker().stop();
  // While the broker is away: records are stored on the phone, changes in the server's log.
  for (int i = 0; i < 5; ++i) KSYInterface::uplinkBussinesssDataByTopic("biz_up", 1, {{"away", i}});
  put("b", {{"v", 2}});
  put("c", {{"v", 3}});
  ASSERT_TRUE(sandbox_->broker().start(&why)) << why;
  ASSERT_TRUE(waitFor([&] { return sandbox::uplinkedRecords(sandbox_->state(), "10001").size() == 5; }, 60));
  ASSERT_TRUE(waitFor([&] { return localData("trail_sdk_config").size() == 3; }, 60)) << [&] {
    std::string all;
    for (const auto& l : logLines()) all += l + "\n";
    return all;
  }();
  // Each change applied once: one data call per item, and every record stored once.
  auto records = sandbox::uplinkedRecords(sandbox_->state(), "10001");
  std::set<long long> ids;
  for (const auto& r : records) ids.insert(os::longLongValue(r["local_id"]));
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_EQ(KSYInterface::sharedInstance().syncManager()->topicManager().localSequence("trail_sdk_config"), "3");
}

TEST_F(SyncRoadTest, AResetCommandClearsAndSyncsTheObservedTopicAgain) {
  auto observer = std::make_shared<Observer>();
  KSYInterface::observeTopic("trail_sdk_config", observer);
  put("a", {{"v", 1}});
  ASSERT_TRUE(waitFor([&] { return localData("trail_sdk_config").size() == 1; }));
  std::string why;
  ASSERT_TRUE(sandbox_->syncServer().command("10001", 2, &why)) << why;
  ASSERT_TRUE(waitFor([&] { return observer->resets == 1; }));
  // Followed again, synced again from the start.
  ASSERT_TRUE(waitFor([&] { return localData("trail_sdk_config").size() == 1; }));
  EXPECT_EQ(KSYInterface::topics(), (std::vector<std::string>{"trail_sdk_config"}));
}

TEST_F(SyncRoadTest, EnvelopesOfAnotherUserOrGroupAreDropped) {
  auto replies = sandbox_->syncServer().handle(
      "push/v1/60718295/up/marlo/DEV/10002/r-1",
      os::jsonText({{"protocol", "ksy"},
                    {"version", "1.0"},
                    {"content", {{"request_type", 3}, {"request_parameter", {{"group", "cpsdk_ios_60718295_v1"}, {"user_id", "10001"}, {"data", os::Value::array()}}}}}}));
  EXPECT_TRUE(replies.empty());
  EXPECT_TRUE(logged("dropped (user_id is not the upstream topic's user)"));
  replies = sandbox_->syncServer().handle(
      "push/v1/60718295/up/marlo/DEV/10001/r-2",
      os::jsonText({{"protocol", "ksy"},
                    {"version", 1.0},
                    {"content", {{"request_type", 3}, {"request_parameter", {{"group", "cpsdk_ios_60718295_v1"}, {"user_id", "10001"}, {"data", os::Value::array()}}}}}}));
  EXPECT_TRUE(replies.empty());
  EXPECT_TRUE(logged("dropped (version is not \"1.0\")"));
  os::Value good = {{"protocol", "ksy"},
                    {"version", "1.0"},
                    {"content", {{"request_type", 3}, {"request_parameter", {{"group", "cpsdk_ios_60718295_v1"}, {"user_id", "10001"}, {"data", os::Value::array()}}}}}};
  EXPECT_EQ(sandbox_->syncServer().handle("push/v1/60718295/up/marlo/DEV/10001/r-3", os::jsonText(good)).size(), 1u);
  // The same request id again is handled once.
  EXPECT_TRUE(sandbox_->syncServer().handle("push/v1/60718295/up/marlo/DEV/10001/r-3", os::jsonText(good)).empty());
  good["content"]["request_parameter"]["group"] = "cpsdk_ios_other_v1";
  EXPECT_TRUE(sandbox_->syncServer().handle("push/v1/60718295/up/marlo/DEV/10001/r-4", os::jsonText(good)).empty());
}

#include "location/LYRUploadLocationManager.h"
#include "location/LyrinUp.h"
#include "QZCUser/Auth/QZCAuthService.h"
#include "os/location/Location.h"

TEST_F(SyncRoadTest, PositionsReachTheTrailAtTheConfiguredPaceUntilLogOut) {
  auto points = [&] { return sandbox::trailPoints(sandbox_->state(), "10001").size(); };
  // The launch fix of the start, then a tick a minute.
  ASSERT_TRUE(waitFor([&] { return points() >= 1; }));
  auto first = sandbox::trailPoints(sandbox_->state(), "10001").front();
  ASSERT_TRUE(first.latitude && first.longitude);
  EXPECT_NEAR(*first.latitude, 30.274085, 1e-6);
  std::size_t before = points();
  os::RunLoop::main().advance(60);
  LYRUploadLocationManager::waitForQueuedTicks();
  ASSERT_TRUE(waitFor([&] { return points() > before; }));
  // The server changes the pace to 30/5: the timer restarts with 30 s.
  put("cfg", {{"trail_default", {{"location_report_interval", 30}, {"location_track_interval", 5}}}});
  ASSERT_TRUE(waitFor([&] { return LYRUploadLocationManager::sharedInstance().currentReportInterval() == 30; }));
  before = points();
  os::RunLoop::main().advance(30);
  LYRUploadLocationManager::waitForQueuedTicks();
  ASSERT_TRUE(waitFor([&] { return points() > before; }));
  // Signed out: nothing more, however long.
  bool done = false;
  QZCAuthService::sharedInstance().logoutWithCompletion([&] { done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
  LYRUploadLocationManager::waitForQueuedTicks();
  double loggedOut = os::Date::now().timeIntervalSince1970() * 1000;
  for (int i = 0; i < 6; ++i) os::RunLoop::main().advance(60);
  LYRUploadLocationManager::waitForQueuedTicks();
  os::RunLoop::main().drain();
  // What was sent before may still be on its way; nothing made after the log-out is among it.
  for (const auto& p : sandbox::trailPoints(sandbox_->state(), "10001")) {
    EXPECT_LE(os::longLongValue(os::parseJSON(p.record)["t"]), loggedOut) << p.record;
  }
  EXPECT_FALSE(os::location::sim::isTicking());
  EXPECT_FALSE(LyrinUp::isUploading());
}
