#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/QZXDDLogFileFormatter.h"
#include "base/QZXLog.h"
#include "base/QZXLogManager.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/Clock.h"
#include "os/foundation/DateFormatter.h"
#include "os/foundation/RunLoop.h"
#include "os/log/ConsoleLogger.h"
#include "os/log/Log.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::run;

namespace {

os::log::LogMessage messageAt(double t, unsigned flag, const std::string& text) {
  os::log::LogMessage m;
  m.message = text;
  m.flag = flag;
  m.file = "/src/QZCUser/Auth/QZCAuthService.cpp";
  m.function = "QZCAuthService::loginWithUserInfo";
  m.line = 128;
  m.timestamp = os::Date(t);
  return m;
}

// The wall-clock text of a whole second in a zone, as the system's date tool prints it.
std::string wallClock(long seconds, const std::string& zone) {
  return run("TZ=" + zone + " date -d @" + std::to_string(seconds) + " '+%Y-%m-%d %H:%M:%S' | tr -d '\\n'");
}

std::vector<fs::path> logFiles(const std::string& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
  return out;
}

std::string allLogText(const std::string& dir) {
  std::string text;
  for (const auto& p : logFiles(dir)) text += readFile(p);
  return text;
}

}  // namespace

TEST(LogFileFormatter, LinesAreLaidOutByteForByteWithMillisecondsCut) {
  struct Case {
    double t;
    unsigned flag;
    std::string zone;
    std::string millis;
    std::string word;
  };
  const long base = 1765584000;  // a fixed instant
  const std::vector<Case> cases = {
      {base + 0.9996, 4, "Asia/Shanghai", "999", "Info"},      // cut, never rounded up to 1000
      {base + 0.0004, 1, "Asia/Shanghai", "000", "Error"},
      {base + 59.5, 2, "Asia/Shanghai", "500", "Warn"},
      {base + 0.25, 8, "UTC", "250", "Debug"},
      {base + 3600.0625, 16, "America/New_York", "062", "Verbose"},
      {base + 0.9996, 32, "Asia/Shanghai", "999", ""},         // unknown flag: empty word
      {base + 0.9996, 0, "Asia/Shanghai", "999", ""},
  };
  QZXDDLogFileFormatter formatter;
  for (const auto& c : cases) {
    ASSERT_TRUE(os::setDeviceTimeZone(c.zone));
    std::string expected = wallClock(static_cast<long>(c.t), c.zone) + "." + c.millis + " [" + c.word +
                           "] QZCAuthService::loginWithUserInfo #128 | 登录 %@ ok";
    EXPECT_EQ(formatter.formatLogMessage(messageAt(c.t, c.flag, "登录 %@ ok")), expected) << c.t << " " << c.zone;
  }
  os::setDeviceTimeZone("");
}

// The date and time part of a line is kept from one line to the next while the second and the zone
// stay the same: a formatter that has stamped other lines before must give the very text of one
// that has not, across seconds, days, a daylight-saving change, a clock set back and zone changes.
TEST(LogFileFormatter, AKeptTimeStampNeverOutlivesItsSecondOrZone) {
  struct Case {
    double t;
    std::string zone;
    std::string expected;  // the time stamp the line starts with
  };
  const double midnight = 1765641600;  // 2025-12-14 00:00:00 in Shanghai
  const double fallBack = 1762063200;  // 2025-11-02 01:59:59 EDT is followed by 01:00:00 EST
  const std::vector<Case> cases = {
      {midnight - 1.5, "Asia/Shanghai", "2025-12-13 23:59:58.500"},
      {midnight - 0.0625, "Asia/Shanghai", "2025-12-13 23:59:59.937"},
      {midnight, "Asia/Shanghai", "2025-12-14 00:00:00.000"},       // next second and next day
      {midnight + 0.75, "Asia/Shanghai", "2025-12-14 00:00:00.750"},
      {midnight + 0.75, "UTC", "2025-12-13 16:00:00.750"},          // same second, another zone
      {midnight + 0.875, "Asia/Shanghai", "2025-12-14 00:00:00.875"},  // and back
      {midnight - 86400, "Asia/Shanghai", "2025-12-13 00:00:00.000"},  // a clock set back a day
      {fallBack - 0.5, "America/New_York", "2025-11-02 01:59:59.500"},
      {fallBack, "America/New_York", "2025-11-02 01:00:00.000"},
      {fallBack + 3599, "America/New_York", "2025-11-02 01:59:59.000"},
      // Less than half a microsecond before a second: the calendar reads it as the next second
      // while the milliseconds are those of the one before. Kept or not, the text is the same.
      {midnight + 4.5, "Asia/Shanghai", "2025-12-14 00:00:04.500"},
      {midnight + 4.9999998, "Asia/Shanghai", ""},
  };
  QZXDDLogFileFormatter kept;
  std::string zone;
  for (const auto& c : cases) {
    // The zone is set only when it changes: setting it builds the formatter's calendar afresh.
    if (c.zone != zone) {
      ASSERT_TRUE(os::setDeviceTimeZone(c.zone));
      zone = c.zone;
    }
    const os::log::LogMessage m = messageAt(c.t, 4, "line");
    const std::string line = kept.formatLogMessage(m);
    EXPECT_EQ(line, QZXDDLogFileFormatter().formatLogMessage(m)) << std::fixed << c.t << " " << c.zone;
    if (!c.expected.empty()) {
      EXPECT_EQ(line, c.expected + " [Info] QZCAuthService::loginWithUserInfo #128 | line") << c.zone;
      EXPECT_EQ(c.expected.substr(0, 19), wallClock(static_cast<long>(std::floor(c.t)), c.zone));
    }
  }
  os::setDeviceTimeZone("");
}

// Console lines keep their stamp's formatter; each line must still show the device's zone and locale
// of its moment, as a formatter made for that line does.
TEST(ConsoleLog, EachLineIsStampedInTheZoneAndLocaleOfItsMoment) {
  auto clock = os::useManualClock(os::Date(1765641599.5));  // 2025-12-13 23:59:59.500 in Shanghai
  const fs::path file = testsupport::freshDir("console") / "stderr.txt";
  const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(out, 0);
  const int saved = ::dup(2);
  ::dup2(out, 2);
  struct Step {
    double t;
    std::string zone, locale;
  };
  const std::vector<Step> steps = {
      {1765641599.5, "Asia/Shanghai", "en_US_POSIX"}, {1765641600.25, "Asia/Shanghai", "en_US_POSIX"},
      {1765641600.25, "UTC", "en_US_POSIX"},          {1765641600.25, "UTC", "ar_EG"},
      {1765641600.25, "Asia/Shanghai", "en_US_POSIX"},
  };
  std::vector<std::string> expected;
  for (const auto& s : steps) {
    ASSERT_TRUE(os::setDeviceTimeZone(s.zone));
    os::setDeviceLocale(s.locale);
    clock->set(os::Date(s.t));
    expected.push_back(os::DateFormatter("yyyy-MM-dd HH:mm:ss.SSS").stringFromDate(os::Date(s.t)));
    qzx_consoleLog("console line");
  }
  ::dup2(saved, 2);
  ::close(saved);
  ::close(out);
  os::setDeviceTimeZone("");
  os::setDeviceLocale("");
  os::setClock(nullptr);
  EXPECT_EQ(expected[0], "2025-12-13 23:59:59.500");
  EXPECT_EQ(expected[2], "2025-12-13 16:00:00.250");
  EXPECT_NE(expected[3], expected[2]);  // another locale's digits
  const std::string text = readFile(file);
  const std::string tail = "[" + std::to_string(getpid()) + "] console line\n";
  std::string want;
  for (const auto& stamp : expected) want += stamp + " " + program_invocation_short_name + tail;
  EXPECT_EQ(text, want);
}

TEST(LogMacros, FunctionNameIsClassAndOperationWithoutSignature) {
  static_assert(qzx_shortFunctionName("void QZCFoo::bar(int)") == "QZCFoo::bar");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"static std::function<void()> QZCFoo::make()", "QZCFoo::make"},
      {"QZCFoo::QZCFoo()", "QZCFoo::QZCFoo"},
      {"QZCFoo::bar(int)::<lambda(int)>", "QZCFoo::bar"},
      {"bool QZCFoo::operator()(int) const", "QZCFoo::operator()"},
      {"bool QZCFoo::operator<(const QZCFoo&) const", "QZCFoo::operator<"},
      {"void QZCFoo::t(T) [with T = std::__cxx11::basic_string<char>]", "QZCFoo::t"},
      {"std::map<int, std::string> Repo<A, B>::all() const", "Repo<A, B>::all"},
      {"void qz_postError(os::ui::View&, const std::string&)", "qz_postError"},
      {"int main()", "main"},
  };
  for (const auto& [pretty, expected] : cases) EXPECT_EQ(qzx_shortFunctionName(pretty), expected) << pretty;
}

class LogManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = os::useManualClock();
    // Start from an empty log directory with no open file.
    auto& manager = QZXLogManager::sharedInstance();
    os::log::Log::sharedInstance().flush();
    manager.fileLogger()->rollLogFile();
    std::error_code ec;
    manager.courierDidSignOut(false);
    os::log::Log::sharedInstance().flush();
    for (const auto& e : fs::directory_iterator(manager.logsDirectory(), ec)) fs::remove(e.path(), ec);
  }
  // The courier's files as the manager lists them, once every line logged before has been written.
  static std::vector<std::string> filesOf(const std::optional<std::string>& courier) {
    std::promise<std::vector<std::string>> listed;
    QZXLogManager::sharedInstance().logFilesOfCourier(courier, [&](std::vector<std::string> paths) {
      listed.set_value(std::move(paths));
    });
    return listed.get_future().get();
  }
  // Name and content of every log file, newest first.
  static std::vector<std::string> filesAndLines() {
    std::vector<std::string> out;
    auto manager = QZXLogManager::sharedInstance().fileLogger()->logFileManager();
    for (const auto& p : manager->sortedLogFilePaths()) {
      std::string lines;
      std::string text = readFile(p);
      for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        lines += " " + line.substr(line.rfind("| ") + 2);
      }
      out.push_back(manager->tagOfLogFile(p.filename().string()).value_or("?") + ":" + lines);
    }
    return out;
  }
  void TearDown() override { os::setClock(nullptr); }
  std::shared_ptr<os::ManualClock> clock_;
};

TEST_F(LogManagerTest, WritesIntoTheCachesLogDirectoryOnlyLinesUpToInfo) {
  const std::string dir = QZXLogManager::sharedInstance().logsDirectory();
  EXPECT_EQ(fs::path(dir), testsupport::home() / "Library" / "Caches" / "QZVeverurEDILogs");

  QZLogError("error %d", 1);
  // Error lines are synchronous: the line is in the file when the call returns.
  EXPECT_NE(allLogText(dir).find("[Error] LogManagerTest_WritesIntoTheCachesLogDirectoryOnlyLinesUpToInfo_Test::TestBody #"),
            std::string::npos)
      << allLogText(dir);

  QZLogWarn("warn %@", std::string("w"));
  QZLogInfo("info %@", os::Value::object({{"k", "v"}}));
  QZLogDebug("debug line");
  QZLogVerbose("verbose line");
  os::log::Log::sharedInstance().flush();
  const std::string text = allLogText(dir);
  EXPECT_NE(text.find("[Warn]"), std::string::npos);
  EXPECT_NE(text.find("| warn w\n"), std::string::npos);
  EXPECT_NE(text.find("[Info]"), std::string::npos);
  EXPECT_EQ(text.find("debug line"), std::string::npos);
  EXPECT_EQ(text.find("verbose line"), std::string::npos);
  EXPECT_EQ(text.find("[Verbose]"), std::string::npos);  // set-up lines are Verbose too: never written
  // The time stamp is that of the manual clock in the device's zone.
  EXPECT_EQ(text.substr(0, 23), wallClock(1765584000, "Asia/Shanghai") + ".000");
}

TEST_F(LogManagerTest, LinesOnTheManualClockCarryTheirOwnSecondDayAndZone) {
  const std::string dir = QZXLogManager::sharedInstance().logsDirectory();
  ASSERT_TRUE(os::setDeviceTimeZone("Asia/Shanghai"));
  const double midnight = 1765641600;  // 2025-12-14 00:00:00 in Shanghai
  const std::vector<std::pair<double, std::string>> steps = {
      {midnight - 1.25, ""}, {midnight - 0.5, ""}, {midnight - 0.0625, ""}, {midnight, ""},
      {midnight + 0.125, "UTC"}, {midnight + 1, ""}, {midnight + 1, "Asia/Shanghai"},
  };
  std::string expected;
  int n = 0;
  for (const auto& [t, zone] : steps) {
    if (!zone.empty()) {
      ASSERT_TRUE(os::setDeviceTimeZone(zone));
    }
    clock_->set(os::Date(t));
    const long logLine = __LINE__ + 1;
    QZLogInfo("step %d", n);
    // Each line is formatted before the next step moves the clock or the zone.
    os::log::Log::sharedInstance().flush();
    const std::string millis = std::to_string(1000 + static_cast<int>((t - std::floor(t)) * 1000)).substr(1);
    expected += wallClock(static_cast<long>(std::floor(t)), os::deviceTimeZoneName()) + "." + millis +
                " [Info] LogManagerTest_LinesOnTheManualClockCarryTheirOwnSecondDayAndZone_Test::TestBody #" +
                std::to_string(logLine) + " | step " + std::to_string(n++) + "\n";
  }
  os::setDeviceTimeZone("");
  EXPECT_EQ(allLogText(dir), expected);
}

TEST(LogOwner, ACouriersFilesAreTaggedWithHisIdInAFileNamesLetters) {
  EXPECT_EQ(QZXLogManager::ownerTag(std::string("10008")), "courier-10008");
  EXPECT_EQ(QZXLogManager::ownerTag(std::string("u_1-A")), "courier-u_1-A");
  EXPECT_EQ(QZXLogManager::ownerTag(std::string("a b/c")), "courier-x6120622f63");
  EXPECT_EQ(QZXLogManager::ownerTag(std::string()), "");
  EXPECT_EQ(QZXLogManager::ownerTag(std::nullopt), "");
  EXPECT_LE(QZXLogManager::ownerTag(std::string(300, '.')).size(), 100u);
}

// Each file holds the lines of the courier signed in when they were written, or nobody's. A sign-in
// removes every file that is not the courier's; a sign-out every file there is; a courier's files are
// what is listed for him, nobody's for nobody.
TEST_F(LogManagerTest, EachFileIsItsCouriersAndSignInsAndSignOutsRemoveWhatOthersMayNotSend) {
  auto& manager = QZXLogManager::sharedInstance();
  QZLogError("launch");
  manager.courierDidSignIn("10008");
  QZLogError("a1");
  EXPECT_EQ(filesAndLines(), (std::vector<std::string>{"courier-10008: a1"})) << "the launch's file went";
  ASSERT_EQ(filesOf(std::string("10008")).size(), 1u);
  EXPECT_NE(filesOf(std::string("10008"))[0].find(" courier-10008.log"), std::string::npos);
  EXPECT_TRUE(filesOf(std::string("10001")).empty());
  EXPECT_TRUE(filesOf(std::nullopt).empty()) << "nobody's lines go with no upload";

  // His session ends without a sign-out (a failed sign-in): his file stays, the next lines are nobody's.
  manager.courierDidSignOut(false);
  QZLogError("nobody");
  EXPECT_EQ(filesAndLines(), (std::vector<std::string>{": nobody", "courier-10008: a1"}));
  // Another courier signs in: nothing of the first, nor the nobody's lines after him, stays.
  manager.courierDidSignIn("10001");
  QZLogError("b1");
  os::RunLoop::main().advance(86400);  // a day later: a new file, still his
  QZLogError("b2");
  EXPECT_EQ(filesAndLines(), (std::vector<std::string>{"courier-10001: b2", "courier-10001: b1"}));
  EXPECT_EQ(filesOf(std::string("10001")).size(), 2u);
  EXPECT_TRUE(filesOf(std::string("10008")).empty());
  // He signs in again (a relaunch): his own files stay.
  manager.courierDidSignIn("10001");
  EXPECT_EQ(filesOf(std::string("10001")).size(), 2u);

  // He signs out: every file goes; what is logged after is nobody's.
  manager.courierDidSignOut(true);
  QZLogError("tail");
  EXPECT_EQ(filesAndLines(), (std::vector<std::string>{": tail"}));
  EXPECT_TRUE(filesOf(std::string("10001")).empty());
}

// A line about a courier names him in his own file only: logged while another courier's lines or
// nobody's are written (a late answer to his sign-out), it is written without his name; the decision
// follows the sign-ins and sign-outs logged before and after it, from whatever thread.
TEST_F(LogManagerTest, ALineAboutACourierNamesHimOnlyInHisOwnFile) {
  auto& manager = QZXLogManager::sharedInstance();
  auto about = [](const std::string& courier, const std::string& what) {
    QZLogAboutCourier(os::log::FlagInfo, courier, what + " (someone)", "%@ (%@)", what, courier);
  };
  manager.courierDidSignIn("10008");
  about("10008", "his own");
  about("10001", "another's");
  manager.courierDidSignOut(true);
  about("10008", "after his sign-out");
  std::thread late([&] { about("10008", "from another thread"); });
  late.join();
  manager.courierDidSignIn("10001");
  about("10008", "under the next courier");
  about("10001", "the next courier's own");
  os::log::Log::sharedInstance().flush();
  EXPECT_EQ(filesAndLines(),
            (std::vector<std::string>{"courier-10001: under the next courier (someone) the next courier's own (10001)"}));
  manager.courierDidSignOut(true);
  about("10001", "nobody's");
  QZLogAboutCourier(os::log::FlagError, std::nullopt, std::string("no courier"), "no courier (%@)", std::string("?"));
  os::log::Log::sharedInstance().flush();
  EXPECT_EQ(filesAndLines(), (std::vector<std::string>{": nobody's (someone) no courier"}));
}

TEST_F(LogManagerTest, RollingDailyKeepsAtMostTwentyFiles) {
  const std::string dir = QZXLogManager::sharedInstance().logsDirectory();
  for (int day = 0; day < 26; ++day) {
    QZLogError("day %d", day);
    os::RunLoop::main().advance(86400);
  }
  os::log::Log::sharedInstance().flush();
  auto files = logFiles(dir);
  EXPECT_EQ(files.size(), 20u);
  const std::string text = allLogText(dir);
  EXPECT_NE(text.find("| day 25\n"), std::string::npos);
  EXPECT_NE(text.find("| day 6\n"), std::string::npos);
  EXPECT_EQ(text.find("| day 5\n"), std::string::npos);  // the oldest six files are gone
}

TEST_F(LogManagerTest, AFileIsRolledOnceItReachesTwoMebibytes) {
  const std::string dir = QZXLogManager::sharedInstance().logsDirectory();
  const std::string big(700 * 1024, 'x');
  for (int i = 0; i < 4; ++i) QZLogError("%@", big);  // 3 lines pass 2 MiB, the 4th opens a new file
  auto files = logFiles(dir);
  ASSERT_EQ(files.size(), 2u);
  std::vector<uintmax_t> sizes = {fs::file_size(files[0]), fs::file_size(files[1])};
  std::sort(sizes.begin(), sizes.end());
  EXPECT_LT(sizes[0], 2097152u);
  EXPECT_GE(sizes[1], 2097152u);
}

TEST_F(LogManagerTest, DebugSwitchAttachesAndDetachesTheConsoleLogger) {
  auto& manager = QZXLogManager::sharedInstance();
  auto console = os::log::ConsoleLogger::sharedInstance();
  auto attached = [&] {
    for (const auto& [logger, mask] : os::log::Log::sharedInstance().allLoggers())
      if (logger == console) return true;
    return false;
  };
  EXPECT_FALSE(manager.isDebugEnabled());
  manager.setDebugEnabled(false);  // already off: harmless
  EXPECT_FALSE(attached());
  manager.setDebugEnabled(true);
  EXPECT_TRUE(manager.isDebugEnabled());
  EXPECT_TRUE(attached());
  EXPECT_TRUE(console->colorsEnabled());
  manager.setDebugEnabled(false);
  EXPECT_FALSE(manager.isDebugEnabled());
  EXPECT_FALSE(attached());
  // The file logger stays attached throughout.
  bool fileAttached = false;
  for (const auto& [logger, mask] : os::log::Log::sharedInstance().allLoggers())
    if (logger == manager.fileLogger()) fileAttached = mask == os::log::LevelAll;
  EXPECT_TRUE(fileAttached);
}
