#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/DateFormatter.h"
#include "os/foundation/RunLoop.h"
#include "os/log/FileLogger.h"
#include "os/log/Log.h"
#include "os/log/LogFileManager.h"
#include "tests/os/log/LogTestSupport.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace os::log;
using logtest::fileNames;
using testsupport::readFile;
using testsupport::run;
using testsupport::writeFile;

namespace {

// "yyyy-MM-dd--HH-mm-ss" of a time in the test's zone, from date(1).
std::string stampOf(long long seconds) {
  int status = -1;
  std::string out = run("date -d @" + std::to_string(seconds) + " +%Y-%m-%d--%H-%M-%S", &status);
  EXPECT_EQ(status, 0);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A 50-byte line (with its line break) numbered n.
std::string fixedLine(int n) {
  char head[32];
  std::snprintf(head, sizeof head, "line %02d ", n);
  std::string s = head;
  s.resize(49, 'x');
  return s;
}

}  // namespace

TEST(FileLogger, SizeRollingKeepsOnlyTheNewestFiles) {
  os::useManualClock();  // every file gets the same time stamp: names must stay unique and ordered
  fs::path dir = testsupport::freshDir("logs");
  // Files that are not this manager's log files are never touched.
  writeFile(dir / "notes.txt", "keep");
  writeFile(dir / "other 2000-01-01--00-00-00-000.log", "keep");

  auto manager = std::make_shared<LogFileManager>(dir, "test");
  manager->setMaximumNumberOfLogFiles(3);
  auto logger = std::make_shared<FileLogger>(manager);
  logger->setMaximumFileSize(100);  // two 50-byte lines per file
  Log log;
  log.addLogger(logger);
  for (int i = 1; i <= 40; ++i) log.log(FlagInfo, "f.cpp", "fn", i, fixedLine(i), true);
  log.flush();

  std::vector<std::string> names = fileNames(dir);
  ASSERT_EQ(names.size(), 5u) << ::testing::PrintToString(names);
  EXPECT_TRUE(std::count(names.begin(), names.end(), "notes.txt"));
  EXPECT_TRUE(std::count(names.begin(), names.end(), "other 2000-01-01--00-00-00-000.log"));

  // The survivors hold exactly the last six lines, two per file.
  std::vector<fs::path> sorted = manager->sortedLogFilePaths();
  ASSERT_EQ(sorted.size(), 3u);
  std::set<std::string> contents;
  for (const auto& p : sorted) contents.insert(readFile(p));
  std::set<std::string> expected;
  for (int i = 35; i <= 40; i += 2) expected.insert(fixedLine(i) + "\n" + fixedLine(i + 1) + "\n");
  EXPECT_EQ(contents, expected);
  // Newest first, although they were all made in the same millisecond (20 files: numbers past 9).
  EXPECT_EQ(readFile(sorted[0]), fixedLine(39) + "\n" + fixedLine(40) + "\n");
  EXPECT_EQ(readFile(sorted[2]), fixedLine(35) + "\n" + fixedLine(36) + "\n");
  std::string base = "test " + stampOf(1765584000) + "-000";
  EXPECT_EQ(sorted[0].filename(), base + " 20.log");
  EXPECT_EQ(sorted[2].filename(), base + " 18.log");
}

TEST(FileLogger, RollsByFrequencyOnTheManualClock) {
  os::useManualClock(os::Date(1765584000.0));
  fs::path dir = testsupport::freshDir("logs");
  auto manager = std::make_shared<LogFileManager>(dir, "courier");
  auto logger = std::make_shared<FileLogger>(manager);
  logger->setMaximumFileSize(0);
  logger->setRollingFrequency(60);
  Log log;
  log.addLogger(logger);

  auto line = [&](const char* text) { log.log(FlagInfo, "f.cpp", "fn", 1, text, false); };
  line("a");
  os::RunLoop::main().advance(30);
  line("b");
  os::RunLoop::main().advance(30);  // the first file is now 60 s old
  line("c");
  os::RunLoop::main().advance(59.5);
  line("d");
  os::RunLoop::main().advance(0.75);
  line("e");
  log.flush();

  const std::vector<std::string> names = {
      "courier " + stampOf(1765584000) + "-000.log",
      "courier " + stampOf(1765584060) + "-000.log",
      "courier " + stampOf(1765584120) + "-250.log",
  };
  EXPECT_EQ(fileNames(dir), names);
  EXPECT_EQ(readFile(dir / names[0]), "a\nb\n");
  EXPECT_EQ(readFile(dir / names[1]), "c\nd\n");
  EXPECT_EQ(readFile(dir / names[2]), "e\n");
  EXPECT_EQ(logger->currentLogFilePath(), dir / names[2]);
}

TEST(FileLogger, DefaultPrefixIsTheAppIdentifierAndRollLogFileStartsANewFile) {
  os::useManualClock(os::Date(1765584000.5));
  fs::path dir = testsupport::freshDir("logs") / "QZVeverurEDILogs";  // created on first line
  auto manager = std::make_shared<LogFileManager>(dir);
  std::string id = run("jq -j .CFBundleIdentifier \"$COURIER_RESOURCES/Info.json\"");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(manager->prefix(), id);
  EXPECT_EQ(manager->maximumNumberOfLogFiles(), 5u);

  auto logger = std::make_shared<FileLogger>(manager);
  EXPECT_EQ(logger->maximumFileSize(), 1048576u);
  EXPECT_EQ(logger->rollingFrequency(), 86400.0);
  EXPECT_EQ(logger->currentLogFilePath(), std::nullopt);
  Log log;
  log.addLogger(logger);
  log.log(FlagWarn, "f.cpp", "fn", 1, "one", false);
  logger->rollLogFile();
  log.log(FlagWarn, "f.cpp", "fn", 1, "two", false);

  std::string base = id + " " + stampOf(1765584000) + "-500";
  EXPECT_EQ(fileNames(dir), (std::vector<std::string>{base + " 2.log", base + ".log"}));
  EXPECT_EQ(readFile(dir / (base + ".log")), "one\n");
  EXPECT_EQ(readFile(dir / (base + " 2.log")), "two\n");
  ASSERT_EQ(manager->sortedLogFilePaths().size(), 2u);
  EXPECT_EQ(manager->sortedLogFilePaths()[0], dir / (base + " 2.log"));
}

TEST(FileLogger, RecognisesOnlyItsOwnFileNames) {
  LogFileManager manager(testsupport::freshDir("logs"), "app id");
  struct Case {
    std::string name;
    std::optional<std::string> tag;  // absent: no log file
  };
  const std::vector<Case> cases = {
      {"app id 2025-12-13--08-00-00-000.log", ""},
      {"app id 2025-12-13--08-00-00-000 2.log", ""},
      {"app id 2025-12-13--08-00-00-000 17.log", ""},
      {"app id 2025-12-13--08-00-00-000 1.log", std::nullopt},
      {"app id 2025-12-13--08-00-00-000 x.log", "x"},
      {"app id 2025-12-13--08-00-00-000 courier-10008.log", "courier-10008"},
      {"app id 2025-12-13--08-00-00-000 2 courier-10008.log", "courier-10008"},
      {"app id 2025-12-13--08-00-00-000 courier-10008 2.log", std::nullopt},
      {"app id 2025-12-13--08-00-00-000 1 courier-10008.log", std::nullopt},
      {"app id 2025-12-13--08-00-00-000 2 3.log", std::nullopt},
      {"app id 2025-12-13--08-00-00-000 a b.log", std::nullopt},
      {"app id 2025-12-13--08-00-00-000  x.log", std::nullopt},
      {"app id 2025-12-13--08-00-00-000 x.y.log", std::nullopt},
      {"app id 2025-12-13--08-00-00-000.txt", std::nullopt},
      {"app id 2025-12-13--08-00-00.log", std::nullopt},
      {"app id 2025-12-13 08:00:00.000.log", std::nullopt},
      {"app 2025-12-13--08-00-00-000.log", std::nullopt},
      {"other 2025-12-13--08-00-00-000.log", std::nullopt},
      {"app id 2025-12-13--08-00-00-000.log.zip", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(manager.isLogFile(c.name), c.tag.has_value()) << c.name;
    EXPECT_EQ(manager.tagOfLogFile(c.name), c.tag) << c.name;
  }
  EXPECT_EQ(manager.newLogFileName(os::Date(1765584000.9996)), "app id " + stampOf(1765584000) + "-999.log");
  EXPECT_EQ(manager.newLogFileName(os::Date(1765584000.9996), "courier-7"),
            "app id " + stampOf(1765584000) + "-999 courier-7.log");
  for (const char* tag : {"x", "courier-10008", "a_b", "7a"}) EXPECT_TRUE(LogFileManager::isValidTag(tag)) << tag;
  for (const char* tag : {"", "10008", "a b", "a.b", "a/b", "张三"}) EXPECT_FALSE(LogFileManager::isValidTag(tag)) << tag;
}

// Files carry the tag set when they were started: a change of tag closes the current file, so the
// lines on either side of it land in files of their own tags, numbered on within one millisecond.
TEST(FileLogger, ATagNamesTheFilesAndAChangeOfTagStartsANewFile) {
  os::useManualClock(os::Date(1765584000.5));
  fs::path dir = testsupport::freshDir("logs");
  auto manager = std::make_shared<LogFileManager>(dir, "app");
  auto logger = std::make_shared<FileLogger>(manager);
  Log log;
  log.addLogger(logger);
  log.log(FlagWarn, "f.cpp", "fn", 1, "launch", false);
  logger->setFileTag("courier-1");
  log.log(FlagWarn, "f.cpp", "fn", 1, "his", false);
  logger->setFileTag("courier-1");  // the same tag: the same file
  log.log(FlagWarn, "f.cpp", "fn", 1, "his too", false);
  logger->setFileTag("no good");  // an invalid tag counts as none
  EXPECT_EQ(logger->fileTag(), "");
  log.log(FlagWarn, "f.cpp", "fn", 1, "nobody's", false);
  std::string base = "app " + stampOf(1765584000) + "-500";
  EXPECT_EQ(fileNames(dir), (std::vector<std::string>{base + " 2 courier-1.log", base + " 3.log", base + ".log"}));
  EXPECT_EQ(readFile(dir / (base + ".log")), "launch\n");
  EXPECT_EQ(readFile(dir / (base + " 2 courier-1.log")), "his\nhis too\n");
  EXPECT_EQ(readFile(dir / (base + " 3.log")), "nobody's\n");
  // Newest first, whatever their tags.
  auto sorted = manager->sortedLogFilePaths();
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted[0].filename(), base + " 3.log");
  EXPECT_EQ(sorted[1].filename(), base + " 2 courier-1.log");
}

// The phone keeps its own zone whatever the host's is, and its log lines are stamped in it: the names
// of the files holding them are too. A host in UTC and a phone in Shanghai: 00:00 UTC is 08:00.
TEST(FileLogger, FileNamesAreDatedInThePhonesZoneNotTheHosts) {
  struct Restore {
    ~Restore() {
      testsupport::setEnv("TZ", saved);
      ::tzset();
      os::setDeviceTimeZone("");
    }
    std::string saved = std::getenv("TZ") ? std::getenv("TZ") : "";
  } restore;
  testsupport::setEnv("TZ", "UTC");
  ::tzset();
  LogFileManager manager(testsupport::freshDir("zone-logs"), "app id");
  const struct {
    const char* phoneZone;
    double date;
    const char* name;
  } cases[] = {
      {"Asia/Shanghai", 1765584000.25, "app id 2025-12-13--08-00-00-250.log"},
      {"Asia/Shanghai", 1765555200, "app id 2025-12-13--00-00-00-000.log"},  // 16:00 UTC the day before
      {"UTC", 1765584000.25, "app id 2025-12-13--00-00-00-250.log"},
      {"America/New_York", 1765584000, "app id 2025-12-12--19-00-00-000.log"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(os::setDeviceTimeZone(c.phoneZone)) << c.phoneZone;
    EXPECT_EQ(manager.newLogFileName(os::Date(c.date)), c.name) << c.phoneZone;
  }
}

namespace {

struct Step {
  double t;          // seconds after the start
  int length;        // bytes of the line with its line break; 0: an empty text, dropped
};

// Every log file of a directory (name and content), by name.
std::vector<std::pair<std::string, std::string>> filesOf(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& name : fileNames(dir)) out.emplace_back(name, readFile(dir / name));
  return out;
}

std::vector<LogMessage> messagesOf(const std::vector<Step>& steps) {
  std::vector<LogMessage> out;
  for (size_t i = 0; i < steps.size(); ++i) {
    LogMessage m;
    m.flag = FlagInfo;
    m.timestamp = os::Date(1765584000.0 + steps[i].t);
    if (steps[i].length > 0) {
      m.message = "line " + std::to_string(i) + " ";
      m.message.resize(static_cast<size_t>(steps[i].length - 1), 'x');
    }
    out.push_back(m);
  }
  return out;
}

std::shared_ptr<FileLogger> loggerIn(const fs::path& dir) {
  auto manager = std::make_shared<LogFileManager>(dir, "t");
  manager->setMaximumNumberOfLogFiles(4);
  auto logger = std::make_shared<FileLogger>(manager);
  logger->setMaximumFileSize(100);
  logger->setRollingFrequency(60);
  return logger;
}

// Hands `messages` to one logger line by line and to another all at once; the files must match.
void expectSameFilesOneByOneAndAtOnce(const std::vector<LogMessage>& messages, const std::string& name) {
  const fs::path one = testsupport::freshDir(name + "-one"), all = testsupport::freshDir(name + "-all");
  auto single = loggerIn(one), batch = loggerIn(all);
  for (const LogMessage& m : messages) single->logMessage(m);
  std::vector<const LogMessage*> pointers;
  for (const LogMessage& m : messages) pointers.push_back(&m);
  batch->logMessages(pointers);
  EXPECT_EQ(filesOf(all), filesOf(one)) << name;
  EXPECT_FALSE(filesOf(one).empty()) << name;
}

}  // namespace

// Lines handed over together are written in one go, yet the files are byte for byte those of the
// same lines written one at a time: the same rolls by size and by age before the same lines, the
// same oldest files deleted.
TEST(FileLogger, LinesHandedOverTogetherFillTheSameFilesAsOneByOne) {
  const std::vector<std::pair<std::string, std::vector<Step>>> cases = {
      {"size", {{0, 40}, {0, 40}, {0, 20}, {0, 50}, {0, 50}, {0, 99}, {0, 101}, {0, 1}, {0, 60}, {0, 60}}},
      {"age", {{0, 30}, {30, 30}, {59.5, 30}, {60, 30}, {61, 30}, {200, 30}, {200, 30}, {500, 30}}},
      {"both", {{0, 60}, {10, 60}, {20, 30}, {90, 30}, {90, 80}, {91, 10}, {151, 10}, {151, 95}, {152, 5}}},
      {"empty texts", {{0, 0}, {0, 50}, {0, 0}, {0, 50}, {0, 0}, {70, 0}, {70, 20}}},
      {"more files than kept", {{0, 100}, {1, 100}, {2, 100}, {3, 100}, {4, 100}, {5, 100}, {6, 50}}},
  };
  os::useManualClock();
  for (const auto& [name, steps] : cases) expectSameFilesOneByOneAndAtOnce(messagesOf(steps), name);
  os::setClock(nullptr);
}

// Writes nine 45-byte lines one at a time and all at once, with files limited to 120 bytes by the
// system: 0 when both give the same files, shaped as expected.
int failedWritesChild() {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{120, 120};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
  std::vector<Step> steps(9, Step{0, 45});
  std::vector<LogMessage> messages = messagesOf(steps);
  const fs::path one = testsupport::freshDir("failing-one"), all = testsupport::freshDir("failing-all");
  auto single = loggerIn(one), batch = loggerIn(all);
  single->setMaximumFileSize(0);
  batch->setMaximumFileSize(0);
  for (const LogMessage& m : messages) single->logMessage(m);
  std::vector<const LogMessage*> pointers;
  for (const LogMessage& m : messages) pointers.push_back(&m);
  batch->logMessages(pointers);
  // Each file takes two lines and the first 30 bytes of a third, which is lost; nine lines fill three
  // files.
  auto files = filesOf(one);
  if (files.size() != 3 || files[0].second.size() != 120 || files[2].second.size() != 120) return 3;
  return files == filesOf(all) ? 0 : 1;
}

// A write that fails part way loses the line it was writing; the lines after it start a fresh file,
// as they do after a failed line written alone.
TEST(FileLoggerDeathTest, AFailedWriteLosesOneLineAndTheNextStartsAFreshFile) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(std::_Exit(failedWritesChild()), ::testing::ExitedWithCode(0), "");
}
