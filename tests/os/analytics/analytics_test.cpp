/*
 * Sends records through the shared analytics client and checks what reaches its journal file.
 * Sending only queues a record, so the tests flush before they read the file, mostly through
 * analyticsJq, which does so itself and runs jq over the lines. The client, the clock and the
 * journal are shared by the whole process, so the fixture resets them around each test. Expected
 * strings hold the exact jq output, one line per record in the order sent.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "os/analytics/Analytics.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Device.h"
#include "os/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"

using os::Value;
using os::analytics::Analytics;
using os::analytics::CustomHitBuilder;
using os::analytics::EventIdCustomHitBuilder;
using os::analytics::PageHitBuilder;
using os::analytics::RequestAuthentication;

namespace {

// Empty on purpose: the page life cycle test needs just the class names, which show up in the
// journal as the page class and as the name of an unnamed page.
class GrabListScreen : public os::Object {};
class WalletScreen : public os::Object {};

// analyticsJq over the journal file, one compact result per line.
std::string analyticsJq(const std::string& filter) {
  // jq is a separate process and sees just what is on disk, so queued records must be written
  // first.
  Analytics::sharedInstance().flush();
  int status = -1;
  // The filter sits between single quotes for the shell, so it must not contain one itself; double
  // quotes are fine.
  std::string out = testsupport::run("jq -c '" + filter + "' '" + Analytics::journalPath().string() + "'", &status);
  EXPECT_EQ(status, 0) << filter;
  return out;
}

// Two tests search the output for this exact text, so it must not occur in any other field they
// send.
constexpr const char* kSecret = "3f16c57ec10bfb1d9625883dc5ac4b1b";

// Every test starts with a client as new and an empty journal.
class AnalyticsTest : public ::testing::Test {
 protected:
  void SetUp() override { clean(); }
  void TearDown() override { clean(); }
  static void clean() {
    // Reset and flush come before the removal: a record still queued by the last test could
    // otherwise be written after it and recreate the file.
    Analytics::sharedInstance().reset();
    Analytics::sharedInstance().flush();
    os::setClock(nullptr);
    std::error_code ec;
    // With the error code overload a failed removal does not throw.
    std::filesystem::remove(Analytics::journalPath(), ec);
  }
};

}  // namespace

TEST_F(AnalyticsTest, JournalIsUnderTheAppHomeOneJsonObjectPerLine) {
  EXPECT_EQ(Analytics::journalPath(), testsupport::home() / "Library" / "Analytics" / "journal.jsonl");
  auto& a = Analytics::sharedInstance();
  a.defaultTracker().send(CustomHitBuilder("refresh").build());
  a.defaultTracker().send(CustomHitBuilder("刷新").build());
  a.flush();
  std::string text = testsupport::readFile(Analytics::journalPath());
  // Two lines, each an object; analyticsJq reads them independently.
  EXPECT_EQ(analyticsJq(".label"), "\"refresh\"\n\"刷新\"\n");
  // jq would also accept both objects on one line, so the newline count is what proves one record
  // per line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

// Erasing takes every record sent before it, written or still queued, and none sent after it.
TEST_F(AnalyticsTest, AnErasedJournalHoldsOnlyWhatWasSentAfter) {
  auto& a = Analytics::sharedInstance();
  // No flush follows, so the erase may meet these records at any stage between queued and written.
  for (int i = 0; i < 50; ++i) a.defaultTracker().send(CustomHitBuilder("before").build());
  a.eraseJournal();
  a.defaultTracker().send(CustomHitBuilder("after").build());
  EXPECT_EQ(analyticsJq(".label"), "\"after\"\n");
  // The line above has put "after" on disk, so this erase has a written file to deal with, and the
  // file itself must go, not just its content.
  a.eraseJournal();
  a.flush();
  EXPECT_FALSE(std::filesystem::exists(Analytics::journalPath()));
  EXPECT_TRUE(a.journalRecords().empty());
}

TEST_F(AnalyticsTest, RecordsCarryVersionChannelKeyGlobalsAndTimeButNeverTheSecret) {
  // The manual clock stands still, so both records carry the same time; the half second shows that
  // fractions are kept.
  os::useManualClock(os::Date(1765584000.5));
  auto& a = Analytics::sharedInstance();
  a.setDeviceIdentifierProvider([] { return std::string("DEVICE-1"); });
  a.setAppVersion("3.1.0");
  a.setChannel("201200");
  a.setRequestAuthentication(RequestAuthentication("60718295", kSecret));
  a.defaultTracker().setGlobalProperty("cp_name", "顺丰");
  a.defaultTracker().send(PageHitBuilder().setPageName("Page_Wallet").setProperty("k", "v").build());

  a.setChannel(std::nullopt);  // an absent channel is left out of later records
  a.defaultTracker().setGlobalProperty("cp_name", std::nullopt);
  a.defaultTracker().send(CustomHitBuilder("x").build());

  // jq prints null for a key that is absent. The second record thus has no page, properties or
  // channel, while its emptied global properties remain as an empty object.
  EXPECT_EQ(analyticsJq("[.event,.page,.properties,.globalProperties,.appVersion,.channel,.appKey,.deviceId,.time]"),
            "[\"page_hit\",\"Page_Wallet\",{\"k\":\"v\"},{\"cp_name\":\"顺丰\"},\"3.1.0\",\"201200\",\"60718295\","
            "\"DEVICE-1\",1765584000.5]\n"
            "[\"custom\",null,null,{},\"3.1.0\",null,\"60718295\",\"DEVICE-1\",1765584000.5]\n");
  EXPECT_EQ(a.appKey(), "60718295");
  // Shows that the client did receive the secret, so the search below cannot pass merely because
  // it was never set.
  EXPECT_TRUE(a.hasAppSecret());
  std::string text = testsupport::readFile(Analytics::journalPath());
  EXPECT_EQ(text.find(kSecret), std::string::npos);
}

TEST_F(AnalyticsTest, DebugOutputPrintsEachRecordWithoutTheSecret) {
  auto& a = Analytics::sharedInstance();
  a.setRequestAuthentication(RequestAuthentication("hpx_52097318", kSecret));
  // Capturing starts before the first send, so output made while debugging is still off would be
  // caught too.
  testing::internal::CaptureStderr();
  a.defaultTracker().send(CustomHitBuilder("quiet").build());
  a.turnOnDebug();
  a.defaultTracker().send(CustomHitBuilder("loud").build());
  a.turnOffDebug();
  a.defaultTracker().send(CustomHitBuilder("quiet again").build());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("\"label\":\"loud\""), std::string::npos) << err;
  EXPECT_NE(err.find("hpx_52097318"), std::string::npos) << err;
  // One search covers both silent sends, since "quiet" is also the start of "quiet again".
  EXPECT_EQ(err.find("quiet"), std::string::npos) << err;
  EXPECT_EQ(err.find(kSecret), std::string::npos) << err;
}

TEST_F(AnalyticsTest, RecordBuildersGiveTheirFields) {
  auto& t = Analytics::sharedInstance().defaultTracker();
  // The number 1 is expected back as the string "1", and the nested object is expected to be left
  // out of the properties.
  t.send(EventIdCustomHitBuilder("2101", "Page_Scan", "Page_Scan-Input", "cp_name=A, n=1",
                                 Value{{"n", 1}, {"s", "x"}, {"nested", Value::object()}})
             .build());
  t.send(EventIdCustomHitBuilder("19999", std::nullopt).build());  // no page, no arguments
  t.send(PageHitBuilder().setPageName("P").setProperties(Value{{"a", "1"}, {"b", true}}).build());
  t.send(Value{{"no", "event"}});  // not a record: dropped
  t.send(Value("text"));

  // Five sends give three lines, because the last two leave nothing. The event without arguments
  // still has an empty properties object, and true comes out as "1".
  EXPECT_EQ(analyticsJq("[.event,.eventId,.page,.arg1,.arg2,.properties]"),
            "[\"event_id\",\"2101\",\"Page_Scan\",\"Page_Scan-Input\",\"cp_name=A, n=1\",{\"n\":\"1\",\"s\":\"x\"}]\n"
            "[\"event_id\",\"19999\",null,null,null,{}]\n"
            "[\"page_hit\",null,\"P\",null,null,{\"a\":\"1\",\"b\":\"1\"}]\n");
}

TEST_F(AnalyticsTest, PageLifeCycleUsesTheGivenNameAndMeasuresTimeInView) {
  os::useManualClock();
  auto& t = Analytics::sharedInstance().defaultTracker();
  auto grab = std::make_shared<GrabListScreen>();
  auto wallet = std::make_shared<WalletScreen>();

  // Not named yet, so this record carries the class name; the name given next applies to the later
  // records of the same appearance.
  t.pageAppear(grab);
  t.updatePageName(grab.get(), "Page_QZDTakingSDK_GrabList");
  os::RunLoop::main().advance(12.5);
  t.pageAppear(wallet);           // never named: its class name stands for it
  t.pageDisappear(grab);
  // The wallet appeared at 12.5 and leaves at 15.5, hence a duration of 3, while the grab list was
  // in view from 0 to 12.5.
  os::RunLoop::main().advance(3);
  t.pageDisappear(wallet);
  t.pageAppear(grab);             // a new appearance: the old name went with the last disappearance
  // With no appearance to measure from, the duration is null, and the given text serves as both
  // page and class.
  t.pageDisappear(os::analytics::Page(reinterpret_cast<const void*>(0x10), "Orphan"));  // never appeared

  EXPECT_EQ(analyticsJq("[.event,.page,.pageClass,.duration]"),
            "[\"page_appear\",\"GrabListScreen\",\"GrabListScreen\",null]\n"
            "[\"page_name\",\"Page_QZDTakingSDK_GrabList\",\"GrabListScreen\",null]\n"
            "[\"page_appear\",\"WalletScreen\",\"WalletScreen\",null]\n"
            "[\"page_disappear\",\"Page_QZDTakingSDK_GrabList\",\"GrabListScreen\",12.5]\n"
            "[\"page_disappear\",\"WalletScreen\",\"WalletScreen\",3]\n"
            "[\"page_appear\",\"GrabListScreen\",\"GrabListScreen\",null]\n"
            "[\"page_disappear\",\"Orphan\",\"Orphan\",null]\n");
}

TEST_F(AnalyticsTest, RealTimeDebugNeedsBothEntriesAndMarksRecordsWhileOn) {
  auto& a = Analytics::sharedInstance();
  struct Case {
    Value dict;
    bool accepted;
  };
  // The accepted entry must stay last: the loop then ends with the mode on, which the send after
  // it relies on.
  const std::vector<Case> cases = {
      {Value{{"debug_api_url", "https://debug.example.test/upload"}}, false},
      {Value{{"debug_key", "courier_ios_test"}}, false},
      {Value{{"debug_api_url", 1}, {"debug_key", "k"}}, false},
      {Value(nullptr), false},
      {Value{{"debug_api_url", "https://debug.example.test/upload"}, {"debug_key", "courier_ios_test"}}, true},
  };
  for (const auto& c : cases) {
    // Starts each case from off, so a refused dictionary has to leave the mode null by itself.
    a.turnOffRealTimeDebug();
    EXPECT_EQ(a.turnOnRealTimeDebug(c.dict), c.accepted) << c.dict.dump();
    EXPECT_EQ(a.realTimeDebug().is_null(), !c.accepted) << c.dict.dump();
  }
  a.defaultTracker().send(CustomHitBuilder("on").build());
  a.turnOffRealTimeDebug();
  a.defaultTracker().send(CustomHitBuilder("off").build());
  EXPECT_EQ(analyticsJq("[.label,.debugKey]"), "[\"on\",\"courier_ios_test\"]\n[\"off\",null]\n");
}

TEST_F(AnalyticsTest, DeviceIdentifierComesFromTheProviderOrTheDevice) {
  auto& a = Analytics::sharedInstance();
  a.defaultTracker().send(CustomHitBuilder("device").build());
  // Set between the two sends: the first record must keep the device's own identifier even if it
  // is written later.
  a.setDeviceIdentifierProvider([] { return std::string("UTDID-42"); });
  a.defaultTracker().send(CustomHitBuilder("provided").build());
  std::string vendor = os::device().identifierForVendor;
  // Stops the test here if the device gives no proper identifier, since the expected text below is
  // built from it.
  ASSERT_TRUE(os::isUUIDString(vendor));
  EXPECT_EQ(analyticsJq(".deviceId"), "\"" + vendor + "\"\n\"UTDID-42\"\n");
}

TEST_F(AnalyticsTest, RecordsFromManyThreadsEachLandWholeOnTheirOwnLine) {
  auto& t = Analytics::sharedInstance().defaultTracker();
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w) {
    // The worker number is captured by value because the loop goes on changing it; the tracker is
    // one object shared by the four threads.
    threads.emplace_back([&t, w] {
      for (int i = 0; i < 200; ++i) {
        t.send(PageHitBuilder().setPageName("P" + std::to_string(w)).setProperty("i", std::to_string(i)).build());
      }
    });
  }
  // Reading before the threads have ended could miss records not sent yet.
  for (auto& th : threads) th.join();
  // Per thread, its 200 records are all there and in the order sent.
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "\"" + std::to_string(i) + "\"\n";
  // Records of different threads may interleave in any order, so each thread's page is filtered
  // out and compared alone. A torn line would make jq fail, which analyticsJq reports.
  for (int w = 0; w < 4; ++w) {
    EXPECT_EQ(analyticsJq("select(.page==\"P" + std::to_string(w) + "\") | .properties.i"), expected) << w;
  }
  // 4 threads times 200 records: the total rules out strays that the four page filters would not
  // show.
  EXPECT_EQ(Analytics::sharedInstance().journalRecords().size(), 800u);
}
