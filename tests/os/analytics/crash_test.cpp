#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "os/analytics/CrashReporter.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Process.h"
#include "tests/support/TestSupport.h"

using os::Value;
using os::analytics::CrashReporter;

namespace {

std::vector<std::string> previousHeard;
void previousHandler(const os::UncaughtException& e) { previousHeard.push_back(e.name + ": " + e.reason); }

std::string crashJq(const std::string& filter) {
  int status = -1;
  std::string out =
      testsupport::run("jq -c '" + filter + "' '" + CrashReporter::journalPath().string() + "'", &status);
  EXPECT_EQ(status, 0) << filter;
  return out;
}

// Every test starts with a reporter never started, an empty journal and the process hooks as a new
// process has them.
class CrashReporterTest : public ::testing::Test {
 protected:
  void SetUp() override { clean(); }
  void TearDown() override { clean(); }
  static void clean() {
    CrashReporter::sharedInstance().reset();
    os::setUncaughtExceptionHandler(nullptr);
    os::setExitHook(nullptr);
    os::setClock(nullptr);
    previousHeard.clear();
    std::error_code ec;
    std::filesystem::remove(CrashReporter::journalPath(), ec);
  }
};

using CrashReporterDeathTest = CrashReporterTest;

}  // namespace

TEST_F(CrashReporterTest, OnlyTheFirstStartCounts) {
  auto& r = CrashReporter::sharedInstance();
  EXPECT_FALSE(r.isStarted());
  EXPECT_TRUE(r.start("60718295", "3.1.0", "201200"));
  EXPECT_FALSE(r.start("other", "9.9", "x"));
  EXPECT_EQ(r.appKey(), "60718295");
  EXPECT_EQ(r.channel(), "201200");
  r.journalRecords();  // flush
  EXPECT_EQ(CrashReporter::journalPath(), testsupport::home() / "Library" / "CrashReporter" / "journal.jsonl");
  EXPECT_EQ(crashJq("[.event,.appKey,.appVersion,.channel]"), "[\"start\",\"60718295\",\"3.1.0\",\"201200\"]\n");
}

TEST_F(CrashReporterTest, RecordsAnUncaughtExceptionThenHandsItToThePreviousHandlerOnce) {
  os::useManualClock(os::Date(1765584000.0));
  os::setUncaughtExceptionHandler(&previousHandler);
  std::vector<int> exitCodes;
  os::setExitHook([&](int code) {
    exitCodes.push_back(code);
    // The crash line is on disk before the process would end.
    EXPECT_EQ(crashJq("select(.event==\"crash\") | .name"), "\"NSInvalidArgumentException\"\n");
  });
  auto& r = CrashReporter::sharedInstance();
  ASSERT_TRUE(r.start("60718295", "3.1.0", "201200"));
  r.start("60718295", "3.1.0", "201200");  // a second start must not chain the reporter to itself

  os::reportUncaught("NSInvalidArgumentException", "key cannot be nil", Value{{"key", "k"}});

  EXPECT_EQ(previousHeard, (std::vector<std::string>{"NSInvalidArgumentException: key cannot be nil"}));
  EXPECT_EQ(exitCodes, (std::vector<int>{os::kUncaughtExceptionExitCode}));
  r.journalRecords();
  EXPECT_EQ(crashJq("select(.event==\"crash\") | [.reason,.userInfo,.appKey,.appVersion,.channel,.time]"),
            "[\"key cannot be nil\",{\"key\":\"k\"},\"60718295\",\"3.1.0\",\"201200\",1765584000]\n");
  EXPECT_EQ(crashJq("select(.event==\"crash\") | (.callStack | length > 0)"), "true\n");
}

TEST_F(CrashReporterTest, NothingIsRecordedBeforeStart) {
  auto& r = CrashReporter::sharedInstance();
  EXPECT_FALSE(r.recordException(os::UncaughtException{"E", "r", {}, nullptr}));
  EXPECT_TRUE(r.journalRecords().empty());
  EXPECT_FALSE(r.appKey().has_value());
}

TEST_F(CrashReporterDeathTest, CppExceptionLeavingAThreadIsRecordedBeforeTheProcessAborts) {
  // The child is this program started again (a fork of a process with threads running may not start
  // threads of its own, and under the thread sanitizer cannot); it works in this process's app home.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        CrashReporter::sharedInstance().start("60718295", "3.1.0", "201200");
        std::thread([] { throw std::runtime_error("printer link lost"); }).join();
      },
      "");
  EXPECT_EQ(crashJq("select(.event==\"crash\") | [.name,.reason]"), "[\"std::runtime_error\",\"printer link lost\"]\n");
}
