// The location reporter on the manual clock with a sync channel that records what it is given: the
// records, the thinning, the pace from "trail_sdk_config", one-shot positions, and silence after stop.
#include <gtest/gtest.h>

#include <limits>
#include <mutex>

#include "location/LYRSyncChannel.h"
#include "location/LYRUploadInfoBuilder.h"
#include "location/LYRUploadLocationManager.h"
#include "location/LyrinUp.h"
#include "os/foundation/Clock.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "os/location/Location.h"

namespace {

// Stands in for the channel between the reporter and its server. It answers a config query later,
// from the main run loop, so a test sees new settings only after draining that loop. The mutex
// covers the uploads and topics, the two lists that uploadData fills.
class FakeChannel : public LYRSyncChannel {
 public:
  void observeTopic(const std::string& topic, std::function<void()> changed) override {
    observed = topic;
    onChange = std::move(changed);
  }
  void queryLocalTopicData(const std::string&, std::function<void(const std::optional<os::Value>&)> block) override {
    // The value is copied at the time of the query, so a config changed before the loop turns
    // doesn't alter an answer already on its way.
    auto values = config;
    os::RunLoop::main().async([block, values] { block(values); });
  }
  void uploadData(const os::Value& data, const std::string& topic) override {
    std::lock_guard lock(mutex);
    uploads.push_back(data);
    topics.push_back(topic);
  }
  // Leaving out track gives an entry with no track interval, which is how the tests make an
  // incomplete one. The config is stored before the observer is told, so a query made from that
  // call reads the new entry, and the drain delivers the answer before this returns. With no
  // observer yet, the entry is just kept for the first query.
  void setConfig(long long report, std::optional<long long> track) {
    os::Value entry = {{"location_report_interval", report}};
    if (track) entry["location_track_interval"] = *track;
    config = os::Value::array({{{"trail_default", entry}}});
    if (onChange) onChange();
    os::RunLoop::main().drain();
  }
  // Waits before taking the lock: a queued tick that uploads needs the same mutex, and holding it
  // during the wait could block both sides. The result is a copy, so later uploads don't change
  // it.
  std::vector<os::Value> sent() {
    LYRUploadLocationManager::waitForQueuedTicks();
    std::lock_guard lock(mutex);
    return uploads;
  }
  std::mutex mutex;
  std::vector<os::Value> uploads;
  std::vector<std::string> topics;
  // Empty until a test sets it; a query is then answered with no value and the reporter runs at
  // its own default pace.
  std::optional<os::Value> config;
  std::string observed;
  std::function<void()> onChange;
};

LYRLocationItem fixAt(std::int64_t ms, double lat = 30.27, double lon = 120.15) {
  LYRLocationItem item;
  os::location::Location l;
  l.coordinate = {lat, lon};
  item.location = l;
  item.timeStamp = ms;
  return item;
}

class LocationUploadTest : public ::testing::Test {
 protected:
  // The clock is replaced before anything is reset or started, so timers and timestamps run on
  // manual time. The channel goes in after the reset, so each test starts with an empty record of
  // its own.
  void SetUp() override {
    clock = os::useManualClock(os::Date(1797000000.0));
    os::location::sim::reset();
    LyrinUp::reset();
    channel = std::make_shared<FakeChannel>();
    LyrinUp::setSyncChannel(channel);
  }
  // The reporter is reset and its queued ticks awaited before the run loop, simulator and clock
  // are put back, so no tick runs against state that is being torn down.
  void TearDown() override {
    LyrinUp::reset();
    LYRUploadLocationManager::waitForQueuedTicks();
    os::RunLoop::main().reset();
    os::location::sim::reset();
    os::setClock(nullptr);
  }
  std::shared_ptr<os::ManualClock> clock;
  std::shared_ptr<FakeChannel> channel;
};

}  // namespace

// With 10 s, 0 is kept, 5000 is too close to it and 12000 is far enough. The error at 13000 stays
// although it comes 1 s later. 20000 is only 8 s after the last kept position, so it drops.
TEST(LocationThinning, OnePositionPerTrackIntervalAndEveryErrorItem) {
  LYRLocationItem error;
  error.timeStamp = 13000;
  error.errorCode = "0";
  error.errorMessage = "定位失败";
  auto kept = LYRUploadLocationManager::locationDatasBeUploaded({fixAt(0), fixAt(5000), fixAt(12000), error, fixAt(20000)}, 10);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].timeStamp, 0);
  EXPECT_EQ(kept[1].timeStamp, 12000);
  EXPECT_EQ(kept[2].timeStamp, 13000);
  EXPECT_TRUE(LYRUploadLocationManager::locationDatasBeUploaded({}, 10).empty());
}

// The coordinates are halves and quarters, exact in binary, so the printed numbers match the text
// digit for digit. Comparing the whole text also proves that an error record has no lat, lon or
// cs.
TEST(LocationRecords, LonLatAndCsExactlyWhenThereIsAFix) {
  struct Case {
    LYRLocationItem item;
    std::string json;
  };
  LYRLocationItem error;
  error.timeStamp = 5;
  error.errorCode = "AUTHOR_STATUS_ERROR";
  error.errorMessage = "iOS status = 2";
  std::vector<Case> cases = {
      {fixAt(1000, 30.5, 120.25), R"({"cs":2,"lat":30.5,"lon":120.25,"t":1000})"},
      {fixAt(2000, -33.5, -70.75), R"({"cs":2,"lat":-33.5,"lon":-70.75,"t":2000})"},
      {fixAt(3000, 51.5, -0.5), R"({"cs":2,"lat":51.5,"lon":-0.5,"t":3000})"},
      {error, R"({"ec":"AUTHOR_STATUS_ERROR","er":"iOS status = 2","t":5})"},
  };
  for (const auto& c : cases) EXPECT_EQ(os::jsonText(LYRUploadInfoBuilder::buildUploadInfoWithLocationItem(c.item)), c.json);
}

TEST_F(LocationUploadTest, PositionsGoUpAtTheConfiguredPaceAndANewIntervalRestartsTheTimer) {
  // Set directly, since nothing observes the channel yet; the entry is picked up by the query that
  // follows setTopic, once the loop is drained.
  channel->config = os::Value::array({{{"trail_default", {{"location_report_interval", 30}, {"location_track_interval", 5}}}}});
  LyrinUp::setTopic("trail_orderdispatch_up");
  os::RunLoop::main().drain();
  EXPECT_EQ(channel->observed, "trail_sdk_config");
  EXPECT_EQ(LYRUploadLocationManager::sharedInstance().configueItem().location_report_interval, 30);
  os::location::sim::setTrack({{30.27, 120.15}, {30.28, 120.16}, {30.29, 120.17}, {-30.3, -120.18}});
  LyrinUp::startUploadLocation();
  os::RunLoop::main().drain();
  auto sent = channel->sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(sent[0].is_object());  // the immediate upload: one record
  std::size_t before = sent.size();
  os::RunLoop::main().advance(30);
  sent = channel->sent();
  ASSERT_GT(sent.size(), before);
  EXPECT_TRUE(sent.back().is_array());  // a tick: an array
  // One position per 5 s at most out of one per second.
  EXPECT_LE(sent.back().size(), 7u);
  // 30 s at one position per 5 s gives about 6, and the bounds allow one either side for where the
  // edges fall. Unthinned, there would be about 30.
  EXPECT_GE(sent.back().size(), 5u);
  bool negative = false;
  // Error records carry no lat, so the key is checked before it is read.
  for (const auto& r : sent.back()) negative = negative || (r.contains("lat") && r["lat"].get<double>() < 0);
  EXPECT_TRUE(negative);
  // The same report interval again: no restart (no new immediate upload).
  before = channel->sent().size();
  // Only the track interval differs here, and it takes effect without touching the running timer.
  channel->setConfig(30, 10);
  EXPECT_EQ(channel->sent().size(), before);
  EXPECT_EQ(LYRUploadLocationManager::sharedInstance().configueItem().location_track_interval, 10);
  // An invalid entry is ignored; a new interval restarts.
  channel->setConfig(15, std::nullopt);
  // The report interval of 15 is valid by itself, but the entry lacks a track interval and is
  // dropped whole, so 30 stays.
  EXPECT_EQ(LYRUploadLocationManager::sharedInstance().currentReportInterval(), 30);
  channel->setConfig(15, 5);
  EXPECT_EQ(LYRUploadLocationManager::sharedInstance().currentReportInterval(), 15);
  // Counted after the restart, so the growth must come from a tick of the new timer. The old one
  // fired at 30 s and would next be due at 60 s, while this advance ends at 45 s.
  before = channel->sent().size();
  os::RunLoop::main().advance(15);
  EXPECT_GT(channel->sent().size(), before);
  for (const auto& t : channel->topics) EXPECT_EQ(t, "trail_orderdispatch_up");
}

// The server's numbers are read only where they fit: an entry with a number out of range is invalid and
// ignored like any invalid entry (the last valid one stays), never cast or multiplied past its type.
TEST_F(LocationUploadTest, OutOfRangeIntervalsMakeTheEntryInvalid) {
  LyrinUp::setTopic("trail_orderdispatch_up");
  channel->setConfig(30, 5);
  os::RunLoop::main().drain();
  ASSERT_EQ(LYRUploadLocationManager::sharedInstance().configueItem().location_track_interval, 5);
  struct Case {
    const char* what;
    os::Value report, track;
    bool taken;
  };
  // 2147483647 is the last value accepted and 2147483648 the first refused. Numbers may come as
  // text or with a fraction. Every accepted case has a track interval other than 5, which is how
  // the loop tells it from the fallback.
  const Case cases[] = {
      {"the largest interval", 2147483647, 2147483647, true},
      {"a whole number as text", "45", "7", true},
      {"track interval INT64_MAX as text", 30, "9223372036854775807", false},
      {"track interval INT64_MAX", 30, std::int64_t{9223372036854775807}, false},
      {"track interval UINT64_MAX", 30, std::uint64_t{18446744073709551615u}, false},
      {"track interval past INT64 as text", 30, "99999999999999999999", false},
      {"track interval 1e300", 30, 1e300, false},
      {"report interval 1e300", 1e300, 5, false},
      {"report interval -1e300", -1e300, 5, false},
      {"track interval one past the largest", 30, 2147483648LL, false},
      {"a fraction", 30.5, 6, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores 30 and 5 before each case, so a refused entry has a known value to fall back to
    // whatever the previous case left behind.
    channel->setConfig(30, 5);  // a valid entry first
    channel->config = os::Value::array({{{"trail_default", {{"location_report_interval", c.report}, {"location_track_interval", c.track}}}}});
    // Called without a check for an empty function: setTopic above has already made the reporter
    // register its observer.
    channel->onChange();
    os::RunLoop::main().drain();
    auto item = LYRUploadLocationManager::sharedInstance().configueItem();
    if (c.taken) {
      EXPECT_NE(item.location_track_interval, 5);
    } else {
      EXPECT_EQ(item.location_report_interval, 30);
      EXPECT_EQ(item.location_track_interval, 5);
    }
  }
}

// Thinning with the largest intervals: positions an interval apart are kept, and nothing overflows.
TEST(LocationThinning, TheLargestIntervalsThinWithoutOverflow) {
  // The limit is inclusive: a position one millisecond short of the interval is dropped, one
  // exactly at it is kept.
  constexpr std::int64_t kMaxMillis = LYRLocationConfigueItem::kMaxInterval * 1000;
  auto kept = LYRUploadLocationManager::locationDatasBeUploaded({fixAt(0), fixAt(5000), fixAt(kMaxMillis - 1)},
                                                                LYRLocationConfigueItem::kMaxInterval);
  EXPECT_EQ(kept.size(), 1u);
  kept = LYRUploadLocationManager::locationDatasBeUploaded({fixAt(0), fixAt(kMaxMillis)}, LYRLocationConfigueItem::kMaxInterval);
  EXPECT_EQ(kept.size(), 2u);
  // An interval no entry may give (the multiplication would overflow): it saturates, nothing wraps.
  kept = LYRUploadLocationManager::locationDatasBeUploaded(
      {fixAt(0), fixAt(5000), fixAt(10000)}, std::numeric_limits<std::int64_t>::max());
  // In 64-bit two's complement the product would wrap to -1000 ms; every position would then count
  // as far enough apart and 3 would be kept.
  EXPECT_EQ(kept.size(), 1u);
}

TEST_F(LocationUploadTest, AfterStopAnHourSendsNothingAndNothingRuns) {
  LyrinUp::setTopic("trail_orderdispatch_up");
  LyrinUp::startUploadLocation();
  os::RunLoop::main().advance(61);
  ASSERT_FALSE(channel->sent().empty());
  // Shows that the simulator really was ticking, so the opposite check after the stop means
  // something.
  EXPECT_TRUE(os::location::sim::isTicking());
  LyrinUp::stopUploadLocation();
  // Read after the stop, and sent waits for queued ticks, so an upload already under way counts as
  // earlier and not as a leak.
  std::size_t before = channel->sent().size();
  // An activation while signed out uploads nothing either.
  os::NotificationCenter::defaultCenter().postNotificationName("UIApplicationDidBecomeActiveNotification");
  os::RunLoop::main().advance(3600);
  EXPECT_EQ(channel->sent().size(), before);
  EXPECT_FALSE(os::location::sim::isTicking());
  EXPECT_EQ(os::location::sim::activeUpdateCount(), 0);
  EXPECT_FALSE(LyrinUp::isUploading());
}

// A stop is a courier's sign-out: what his run collected and had not sent yet is never sent by the next
// run, whoever starts it (before, the next start's first tick sent it through the next channel).
TEST_F(LocationUploadTest, WhatAStoppedRunCollectedIsNeverSentByTheNextRun) {
  // Flattens both upload shapes, the single record of an immediate upload and the array of a tick,
  // into one list of latitudes. Records without a fix are skipped.
  auto latitudes = [](const std::vector<os::Value>& uploads) {
    std::vector<double> out;
    for (const auto& u : uploads) {
      for (const auto& r : u.is_array() ? u : os::Value::array({u})) {
        if (r.contains("lat")) out.push_back(r["lat"].get<double>());
      }
    }
    return out;
  };
  LyrinUp::setTopic("trail_orderdispatch_up");
  os::location::sim::setPosition(os::location::Coordinate{31.188512, 121.436517});
  LyrinUp::startUploadLocation();
  os::RunLoop::main().drain();
  os::RunLoop::main().advance(30);  // half a report interval: his positions are collected, not sent
  // Kept to the end of the test, to show that neither the stop nor the next run adds anything to
  // the first channel.
  std::size_t his = channel->sent().size();
  ASSERT_GE(his, 1u);  // the start's own fix
  LyrinUp::stopUploadLocation();
  // The next courier starts on the same phone, elsewhere, with a channel of his own.
  auto next = std::make_shared<FakeChannel>();
  LyrinUp::setSyncChannel(next);
  LyrinUp::setTopic("trail_orderdispatch_up");
  os::location::sim::setPosition(os::location::Coordinate{39.959311, 116.298122});
  LyrinUp::startUploadLocation();
  os::RunLoop::main().drain();
  // Goes past the first tick of the second run, the moment when leftovers of the first would be
  // sent. The two places lie almost nine degrees of latitude apart, so one stray record fails the
  // check below.
  os::RunLoop::main().advance(61);
  auto sent = latitudes(next->sent());
  ASSERT_FALSE(sent.empty());
  for (double lat : sent) EXPECT_NEAR(lat, 39.959311, 1e-6);
  EXPECT_EQ(channel->sent().size(), his);
  for (double lat : latitudes(channel->sent())) EXPECT_NEAR(lat, 31.188512, 1e-6);
}

// Three requests made before the loop turns share one fix from the simulator. Both callbacks get
// it, and the upload between them sends one record, not one per request.
TEST_F(LocationUploadTest, OneShotResultsReachEveryPendingConsumer) {
  LyrinUp::setTopic("trail_orderdispatch_up");
  int first = 0, second = 0;
  int fixesBefore = os::location::sim::fixRequestCount();
  LyrinUp::immediateGetLocation([&](const LyrinLocationItem& item) { first += item.location ? 1 : 0; });
  LyrinUp::immediateUploadLocation();
  LyrinUp::immediateGetLocation([&](const LyrinLocationItem& item) { second += item.location ? 1 : 0; });
  // The callbacks capture locals by reference, so they have to run here, while those are still in
  // scope.
  os::RunLoop::main().drain();
  EXPECT_EQ(os::location::sim::fixRequestCount() - fixesBefore, 1);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  ASSERT_EQ(channel->sent().size(), 1u);
  EXPECT_TRUE(channel->sent()[0].is_object());
  // A refused permission comes as an error item.
  os::location::sim::setAuthorizationStatus(os::location::AuthorizationStatus::denied);
  LyrinLocationItem got;
  LyrinUp::immediateGetLocation([&](const LyrinLocationItem& item) { got = item; });
  os::RunLoop::main().drain();
  EXPECT_EQ(got.errorCode, "AUTHOR_STATUS_ERROR");
  // 2 is the platform's raw value for a denied authorization.
  EXPECT_EQ(got.errorMessage, "iOS status = 2");
  EXPECT_FALSE(got.location);
}

TEST_F(LocationUploadTest, TheCollectorTurnsFailuresAndRefusalsIntoItems) {
  auto& collector = LYRUploadLocationManager::sharedInstance().collector();
  collector.startCollectLocation();
  // A second start must not open a second stream of updates, or each position would be collected
  // twice.
  collector.startCollectLocation();
  EXPECT_EQ(os::location::sim::activeUpdateCount(), 1);
  os::RunLoop::main().drain();
  os::location::sim::setFailing(true);
  os::RunLoop::main().advance(1);
  os::location::sim::setAuthorizationStatus(os::location::AuthorizationStatus::authorizedAlways);
  os::location::sim::setAuthorizationStatus(os::location::AuthorizationStatus::denied);
  os::RunLoop::main().drain();
  auto items = collector.popLocations();
  // One fix, one failure and one refusal, in the order they happened. The switch to
  // authorizedAlways in between adds no item.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(items[0].location.has_value());
  EXPECT_EQ(items[1].errorCode, "0");
  EXPECT_EQ(items[2].errorCode, "AUTHOR_STATUS_ERROR");
  EXPECT_EQ(items[2].errorMessage, "iOS status = 2");
  // Popping hands the items over and empties the collector, so the same position is not returned
  // twice.
  EXPECT_TRUE(collector.popLocations().empty());
  collector.stopCollectLocation();
  EXPECT_FALSE(os::location::sim::isTicking());
}
