#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "os/foundation/Clock.h"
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
    bool isLog;
  };
  const std::vector<Case> cases = {
      {"app id 2025-12-13--08-00-00-000.log", true},
      {"app id 2025-12-13--08-00-00-000 2.log", true},
      {"app id 2025-12-13--08-00-00-000 17.log", true},
      {"app id 2025-12-13--08-00-00-000 1.log", false},
      {"app id 2025-12-13--08-00-00-000 x.log", false},
      {"app id 2025-12-13--08-00-00-000.txt", false},
      {"app id 2025-12-13--08-00-00.log", false},
      {"app id 2025-12-13 08:00:00.000.log", false},
      {"app 2025-12-13--08-00-00-000.log", false},
      {"other 2025-12-13--08-00-00-000.log", false},
      {"app id 2025-12-13--08-00-00-000.log.zip", false},
  };
  for (const Case& c : cases) EXPECT_EQ(manager.isLogFile(c.name), c.isLog) << c.name;
  EXPECT_EQ(manager.newLogFileName(os::Date(1765584000.9996)), "app id " + stampOf(1765584000) + "-999.log");
}
