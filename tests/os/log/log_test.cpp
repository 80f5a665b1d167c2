#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/log/ConsoleLogger.h"
#include "os/log/FileLogger.h"
#include "os/log/Log.h"
#include "os/log/LogFileManager.h"
#include "tests/os/log/LogTestSupport.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace os::log;
using logtest::MemoryLogger;
using logtest::splitLines;
using testsupport::readFile;

namespace {

// The shared log's loggers, taken away before and after a test that adds its own to it: a logger left
// there (holding a pointer into a finished test's stack) would receive the next tests' lines.
struct SharedLoggersReset {
  SharedLoggersReset() { Log::sharedInstance().removeAllLoggers(); }
  ~SharedLoggersReset() {
    Log::sharedInstance().flush();
    Log::sharedInstance().removeAllLoggers();
  }
};

std::string flagWord(unsigned flag) {
  switch (flag) {
    case FlagError: return "Error";
    case FlagWarn: return "Warn";
    case FlagInfo: return "Info";
    case FlagDebug: return "Debug";
    case FlagVerbose: return "Verbose";
    default: return "";
  }
}

// Everything in the log files of a manager, oldest file first.
std::string allLogText(const LogFileManager& manager) {
  auto files = manager.sortedLogFilePaths();
  std::string out;
  for (auto it = files.rbegin(); it != files.rend(); ++it) out += readFile(*it);
  return out;
}

}  // namespace

TEST(Log, LoggersReceiveTheLinesOfTheirLevel) {
  Log log;
  auto warn = std::make_shared<MemoryLogger>();
  auto all = std::make_shared<MemoryLogger>();
  auto info = std::make_shared<MemoryLogger>();
  log.addLogger(warn, LevelWarn);
  log.addLogger(all);
  log.addLogger(info, LevelInfo);
  for (unsigned flag : {1u, 2u, 4u, 8u, 16u, 32u}) log.log(flag, "f.cpp", "fn", 1, std::to_string(flag), true);
  log.flush();
  EXPECT_EQ(warn->lines(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(info->lines(), (std::vector<std::string>{"1", "2", "4"}));
  EXPECT_EQ(all->lines(), (std::vector<std::string>{"1", "2", "4", "8", "16", "32"}));

  // Adding again replaces the mask (no second delivery); removal stops delivery.
  log.addLogger(warn, FlagVerbose);
  log.removeLogger(info);
  log.log(FlagVerbose, "f.cpp", "fn", 1, "v", true);
  log.log(FlagError, "f.cpp", "fn", 1, "e", false);
  log.flush();
  EXPECT_EQ(warn->lines(), (std::vector<std::string>{"1", "2", "v"}));
  EXPECT_EQ(info->lines().size(), 3u);
  EXPECT_EQ(all->lines().back(), "e");
  EXPECT_EQ(log.allLoggers().size(), 2u);

  log.removeAllLoggers();
  log.log(FlagError, "f.cpp", "fn", 1, "after", false);
  EXPECT_EQ(all->lines().back(), "e");
  EXPECT_TRUE(log.allLoggers().empty());
}

// Queued lines logged in a row reach the writer together; a logger change, a synchronous line or a
// flush between them still takes effect exactly between the lines logged before and after it.
TEST(Log, LoggerChangesTakeEffectBetweenTheQueuedLinesAroundThem) {
  Log log;
  auto first = std::make_shared<MemoryLogger>();
  auto second = std::make_shared<MemoryLogger>();
  // Keeps the writer busy on the first line, so the lines after it pile up behind it.
  auto gate = std::make_shared<std::promise<void>>();
  auto slow = std::make_shared<MemoryLogger>();
  slow->setFormatter([opened = gate->get_future().share()](const LogMessage& m) {
    opened.wait();
    return m.message;
  });
  log.addLogger(slow);
  log.addLogger(first);
  auto line = [&log](const std::string& text, bool async = true) { log.log(FlagInfo, "f.cpp", "fn", 1, text, async); };
  line("a1");
  line("a2");
  log.addLogger(second);
  line("b1");
  line("b2");
  log.removeLogger(first);
  line("c1");
  log.addLogger(first, FlagError);
  line("d1");
  std::thread error([&] { line("e1", false); });  // waits for the writer like any synchronous line
  gate->set_value();
  error.join();
  line("f1");
  log.removeAllLoggers();
  line("g1");
  log.flush();
  EXPECT_EQ(slow->lines(), (std::vector<std::string>{"a1", "a2", "b1", "b2", "c1", "d1", "e1", "f1"}));
  EXPECT_EQ(first->lines(), (std::vector<std::string>{"a1", "a2", "b1", "b2"}));
  EXPECT_EQ(second->lines(), (std::vector<std::string>{"b1", "b2", "c1", "d1", "e1", "f1"}));
}

// The filter is the one place every line passes before any logger: queued and synchronous lines alike,
// each logger (file or not) gets the filtered text, and a line the filter fails is written nowhere.
TEST(Log, EveryLinePassesTheTextFilterBeforeAnyLogger) {
  os::useManualClock(os::Date(1765584000.25));
  Log log;
  auto memory = std::make_shared<MemoryLogger>();
  auto manager = std::make_shared<LogFileManager>(testsupport::freshDir("logs"), "t");
  auto file = std::make_shared<FileLogger>(manager);
  log.addLogger(memory);
  log.addLogger(file);
  std::atomic<int> calls{0};
  log.setTextFilter([&calls](std::string_view text) {
    ++calls;
    if (text == "boom") throw std::runtime_error("no");
    std::string out(text);
    for (size_t at = out.find("13800000001"); at != std::string::npos; at = out.find("13800000001")) out.replace(at, 11, "***");
    return out;
  });
  log.log(FlagInfo, "f.cpp", "fn", 1, "queued 13800000001", true);
  log.log(FlagError, "f.cpp", "fn", 1, "at once 13800000001", false);
  log.log(FlagInfo, "f.cpp", "fn", 1, "boom", true);
  log.log(FlagError, "f.cpp", "fn", 1, "boom", false);
  log.log(FlagInfo, "f.cpp", "fn", 1, "after", true);
  log.flush();
  const std::vector<std::string> expected = {"queued ***", "at once ***", "after"};
  EXPECT_EQ(memory->lines(), expected);
  EXPECT_EQ(splitLines(allLogText(*manager)), expected);
  EXPECT_EQ(calls.load(), 5) << "one pass a line, whatever the number of loggers";
  EXPECT_EQ(log.filteredText("call 13800000001"), "call ***");
  log.setTextFilter(nullptr);
  EXPECT_EQ(log.filteredText("call 13800000001"), "call 13800000001");
}

// A task performed on the writer runs after the lines logged before it and before those logged after.
TEST(Log, PerformedTasksRunBetweenTheLinesAroundThem) {
  Log log;
  auto memory = std::make_shared<MemoryLogger>();
  log.addLogger(memory);
  std::vector<size_t> seen;  // lines the logger had when each task ran (writer queue only)
  for (int round = 0; round < 3; ++round) {
    log.log(FlagInfo, "f.cpp", "fn", 1, "a", true);
    log.log(FlagInfo, "f.cpp", "fn", 1, "b", true);
    log.perform([&] { seen.push_back(memory->lines().size()); });
  }
  log.log(FlagInfo, "f.cpp", "fn", 1, "c", true);
  log.flush();
  EXPECT_EQ(seen, (std::vector<size_t>{2, 4, 6}));
  EXPECT_EQ(memory->lines().size(), 7u);
}

TEST(Log, FormatterOutputIsWhatLandsInTheFileByteForByte) {
  os::useManualClock(os::Date(1765584000.25));
  fs::path dir = testsupport::freshDir("logs");
  auto manager = std::make_shared<LogFileManager>(dir, "t");
  auto logger = std::make_shared<FileLogger>(manager);
  logger->setFormatter([](const LogMessage& m) {
    char head[64];
    std::snprintf(head, sizeof head, "%.3f %s:", m.timestamp.timeIntervalSince1970(), m.fileName().c_str());
    return std::string(head) + " [" + flagWord(m.flag) + "] " + m.function + " #" + std::to_string(m.line) +
           " | " + m.message;
  });
  Log log;
  log.addLogger(logger);
  log.log(FlagInfo, "/src/QZCUser/QZXLogManager.mm", "-[QZXLogManager setupLogger]", 42, "开始 \t tab", true);
  log.log(FlagError, "QZCFoo.cpp", "bar", 7, "two\nlines", false);
  log.log(32, "x", "f", 0, "already ends\n", true);
  log.flush();
  EXPECT_EQ(allLogText(*manager),
            "1765584000.250 QZXLogManager: [Info] -[QZXLogManager setupLogger] #42 | 开始 \t tab\n"
            "1765584000.250 QZCFoo: [Error] bar #7 | two\nlines\n"
            "1765584000.250 x: [] f #0 | already ends\n");

  // An empty formatted text drops the line; without a formatter the message itself is written.
  logger->setFormatter([](const LogMessage& m) { return m.flag == FlagDebug ? std::string() : m.message; });
  log.log(FlagDebug, "x", "f", 0, "dropped", true);
  log.flush();  // a formatter applies to the lines written after it is set
  logger->setFormatter(nullptr);
  log.log(FlagDebug, "x", "f", 0, "plain", true);
  log.flush();
  EXPECT_EQ(splitLines(allLogText(*manager)).back(), "plain");
  EXPECT_EQ(allLogText(*manager).find("dropped"), std::string::npos);
}

TEST(Log, ErrorLinesAreWrittenBeforeTheCallReturns) {
  SharedLoggersReset reset;
  fs::path dir = testsupport::freshDir("logs");
  auto manager = std::make_shared<LogFileManager>(dir, "t");
  auto fileLogger = std::make_shared<FileLogger>(manager);
  // Sees whether the caller had already returned when the line was written.
  struct Probe : Logger {
    std::atomic<bool> returned{false};  // its own: the log may hand it a line after the test has ended
    std::atomic<int> writtenAfterReturn{0};
    std::atomic<int> written{0};
    void logMessage(const LogMessage&) override {
      if (returned.load()) ++writtenAfterReturn;
      ++written;
    }
  };
  auto probe = std::make_shared<Probe>();
  std::atomic<bool>& returned = probe->returned;
  Log& log = Log::sharedInstance();
  log.addLogger(fileLogger);
  log.addLogger(probe);
  for (int i = 0; i < 50; ++i) {
    returned = false;
    OS_LOG_ERROR("failure " + std::to_string(i));
    returned = true;
    auto lines = splitLines(allLogText(*manager));
    ASSERT_EQ(lines.size(), static_cast<size_t>(i + 1));
    EXPECT_EQ(lines.back(), "failure " + std::to_string(i));
    EXPECT_EQ(probe->written.load(), i + 1);
  }
  EXPECT_EQ(probe->writtenAfterReturn.load(), 0);
}

TEST(Log, AsynchronousLinesAreWrittenByFlush) {
  SharedLoggersReset reset;
  fs::path dir = testsupport::freshDir("logs");
  auto manager = std::make_shared<LogFileManager>(dir, "t");
  Log& log = Log::sharedInstance();
  log.addLogger(std::make_shared<FileLogger>(manager));
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    expected.push_back("info " + std::to_string(i));
    OS_LOG_INFO(expected.back());
  }
  log.flush();
  EXPECT_EQ(splitLines(allLogText(*manager)), expected);
}

TEST(Log, MacrosCarryTheCallSiteAndTestTheLevelFirst) {
  SharedLoggersReset reset;
  os::useManualClock(os::Date(1765584000.0));
  auto memory = std::make_shared<MemoryLogger>();
  Log& log = Log::sharedInstance();
  log.addLogger(memory);
  int built = 0;
  auto text = [&](const char* s) {
    ++built;
    return std::string(s);
  };

  setLogLevel(LevelInfo);  // the app's level: error, warn, info
  const int first = __LINE__ + 1;
  OS_LOG_ERROR(text("e"));
  OS_LOG_WARN(text("w"));
  OS_LOG_INFO_IN("-[QZCFoo bar:]", text("i"));
  OS_LOG_DEBUG(text("d"));
  OS_LOG_VERBOSE_IN("-[QZCFoo baz]", text("v"));
  log.flush();
  EXPECT_EQ(built, 3);  // lines below the level are never built

  auto messages = memory->messages();
  ASSERT_EQ(messages.size(), 3u);
  const std::vector<std::tuple<unsigned, std::string, std::string, long>> expected = {
      {FlagError, "e", "TestBody", first},
      {FlagWarn, "w", "TestBody", first + 1},
      {FlagInfo, "i", "-[QZCFoo bar:]", first + 2},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& [flag, message, function, line] = expected[i];
    EXPECT_EQ(messages[i].flag, flag);
    EXPECT_EQ(messages[i].message, message);
    EXPECT_EQ(messages[i].function, function);
    EXPECT_EQ(messages[i].line, line);
    EXPECT_EQ(messages[i].fileName(), "log_test");
    EXPECT_EQ(fs::path(messages[i].file).filename(), "log_test.cpp");
    EXPECT_EQ(messages[i].timestamp, os::Date(1765584000.0));
  }

  setLogLevel(LevelVerbose);
  OS_LOG_VERBOSE(text("v2"));
  log.flush();
  EXPECT_EQ(memory->lines().back(), "v2");
}

TEST(Log, ConcurrentLoggingLosesNothing) {
  fs::path dir = testsupport::freshDir("logs");
  auto manager = std::make_shared<LogFileManager>(dir, "t");
  manager->setMaximumNumberOfLogFiles(0);  // keep every file: all lines must be found
  auto logger = std::make_shared<FileLogger>(manager);
  logger->setMaximumFileSize(64 * 1024);
  Log log;
  log.addLogger(logger);

  constexpr int kThreads = 8, kLines = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kLines; ++i) {
        bool error = i % 10 == 0;
        log.log(error ? FlagError : FlagInfo, "f.cpp", "worker", i,
                "thread " + std::to_string(t) + " line " + std::to_string(i), !error);
      }
    });
  }
  for (auto& th : threads) th.join();
  log.flush();

  EXPECT_GT(manager->sortedLogFilePaths().size(), 3u);  // the lines were spread over rolled files
  std::vector<int> next(kThreads, 0);
  int total = 0;
  for (const std::string& line : splitLines(allLogText(*manager))) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(i, next[t]) << "lines of one thread stay in order";
    next[t] = i + 1;
    ++total;
  }
  EXPECT_EQ(total, kThreads * kLines);
}

TEST(ConsoleLogger, WritesOneLinePerMessageAndKeepsRedirectedOutputPlain) {
  fs::path file = testsupport::freshDir("console") / "out.txt";
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  auto console = std::make_shared<ConsoleLogger>(fd);
  EXPECT_FALSE(console->colorsEnabled());
  console->setColorsEnabled(true);  // not a terminal: no colour codes in the file
  EXPECT_TRUE(console->colorsEnabled());
  Log log;
  log.addLogger(console);
  log.log(FlagError, "f.cpp", "fn", 1, "出错了", false);
  log.log(FlagInfo, "f.cpp", "fn", 1, "ends\n", true);
  log.flush();
  console->setFormatter([](const LogMessage& m) { return "<" + m.message + ">"; });
  log.log(FlagWarn, "f.cpp", "fn", 1, "w", true);
  log.flush();
  ::close(fd);
  EXPECT_EQ(readFile(file), "出错了\nends\n<w>\n");
  EXPECT_EQ(ConsoleLogger::sharedInstance(), ConsoleLogger::sharedInstance());
}
