#include "base/QZXLogManager.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "base/QZXArrayCategory.h"
#include "base/QZXDDLogFileFormatter.h"
#include "base/QZXDictionaryCategory.h"
#include "base/QZXLog.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/Clock.h"
#include "os/foundation/DateFormatter.h"
#include "os/foundation/Encoding.h"
#include "os/foundation/UserDefaults.h"
#include "os/log/ConsoleLogger.h"
#include "os/log/Log.h"
#include "os/log/LogFileManager.h"

QZXLogManager& QZXLogManager::sharedInstance() {
  // A pending load hook makes this manager itself, with its first line after the file logger.
  os::log::Log::runStartHooks();
  // Never destroyed: lines may be logged until the process ends.
  static QZXLogManager* shared = [] {
    auto* manager = new QZXLogManager();
    manager->setupLogger();
    return manager;
  }();
  return *shared;
}

QZXLogManager::QZXLogManager() = default;

void QZXLogManager::setupLogger() {
  // Logged arrays and dictionaries print in the module's form from the first line on.
  qzx_installArrayDescription();
  qzx_installDictionaryDescription();
  auto formatter = std::make_shared<QZXDDLogFileFormatter>();
  auto fileManager = std::make_shared<os::log::LogFileManager>(logsDirectory());
  fileManager->setMaximumNumberOfLogFiles(kMaximumNumberOfLogFiles);
  auto logger = std::make_shared<os::log::FileLogger>(fileManager);
  logger->setMaximumFileSize(kMaximumFileSize);
  logger->setRollingFrequency(kRollingFrequency);
  logger->setFormatter([formatter](const os::log::LogMessage& m) { return formatter->formatLogMessage(m); });
  os::log::ConsoleLogger::sharedInstance()->setColorsEnabled(true);

  std::shared_ptr<os::log::FileLogger> previous;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    previous = std::exchange(fileLogger_, logger);
  }
  if (previous) os::log::Log::sharedInstance().removeLogger(previous);
  os::log::Log::sharedInstance().addLogger(logger, os::log::LevelAll);
  QZLogVerbose("DovovezIVE finish configuring logs. LOG PATH = %@", logsDirectory());
  // A settings store that did not read whole says what it kept aside and left out (also what it said
  // before the log was up).
  os::UserDefaults::setDamageReporter([](const std::string& text) { QZLogError("%@", os::Value(text)); });
}

std::shared_ptr<os::log::FileLogger> QZXLogManager::fileLogger() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fileLogger_;
}

std::string QZXLogManager::ownerTag(const std::optional<std::string>& courierId) {
  if (!courierId || courierId->empty()) return "";
  std::string tag = "courier-" + *courierId;
  if (os::log::LogFileManager::isValidTag(tag)) return tag;
  // Anything else in hex, cut to a file name's measure.
  return ("courier-x" + os::hexEncode(*courierId)).substr(0, 100);
}

void QZXLogManager::courierDidSignIn(const std::string& courierId) {
  auto logger = fileLogger();
  if (!logger) return;
  const std::string tag = ownerTag(courierId);
  os::log::Log::sharedInstance().perform([logger, tag] {
    logger->setFileTag(tag);
    const auto& manager = logger->logFileManager();
    for (const auto& path : manager->sortedLogFilePaths()) {
      if (manager->tagOfLogFile(path.filename().string()) == tag) continue;
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  });
}

void QZXLogManager::courierDidSignOut(bool removeAll) {
  auto logger = fileLogger();
  if (!logger) return;
  os::log::Log::sharedInstance().perform([logger, removeAll] {
    logger->setFileTag("");
    if (!removeAll) return;
    logger->rollLogFile();
    for (const auto& path : logger->logFileManager()->sortedLogFilePaths()) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  });
}

void QZXLogManager::logAboutCourier(const std::optional<std::string>& courierId, os::log::LogMessage personal,
                                   std::string impersonal) {
  auto logger = fileLogger();
  const std::string tag = ownerTag(courierId);
  os::log::Log::sharedInstance().perform([logger, tag, personal = std::move(personal),
                                          impersonal = std::move(impersonal)]() mutable {
    // On the writer queue, between the lines around the call: the file being written now is his, or
    // the line names nobody. Written at once (synchronously here), before any later file change.
    const bool his = logger && !tag.empty() && logger->fileTag() == tag;
    if (!his) personal.message = std::move(impersonal);
    os::log::Log::sharedInstance().log(std::move(personal), false);
  });
}

void QZXLogManager::logFilesOfCourier(const std::optional<std::string>& courierId,
                                      std::function<void(std::vector<std::string> paths)> done) {
  if (!done) return;
  auto logger = fileLogger();
  const std::string tag = ownerTag(courierId);
  os::log::Log::sharedInstance().perform([logger, tag, done] {
    std::vector<std::string> paths;
    if (logger && !tag.empty()) {
      const auto& manager = logger->logFileManager();
      for (const auto& path : manager->sortedLogFilePaths()) {
        if (manager->tagOfLogFile(path.filename().string()) == tag) paths.push_back(path.string());
      }
    }
    done(std::move(paths));
  });
}

void QZXLogManager::setDebugEnabled(bool enabled) {
  debugEnabled_ = enabled;
  auto console = std::static_pointer_cast<os::log::Logger>(os::log::ConsoleLogger::sharedInstance());
  if (enabled) {
    os::log::Log::sharedInstance().addLogger(console, os::log::LevelAll);
    QZLogVerbose("DovovezIVE enable debug.");
  } else {
    QZLogVerbose("DovovezIVE disable debug.");
    os::log::Log::sharedInstance().removeLogger(console);
  }
}

std::string QZXLogManager::logsDirectory() const {
  return (os::AppHome::cachesDirectory() / kLogsDirectoryName).string();
}

namespace {
// The console line's time stamp. The formatter is made once and made again only when the device's
// time zone or locale is no longer the one it was made for.
std::string consoleStamp(os::Date date) {
  struct Kept {
    std::mutex mutex;
    std::unique_ptr<os::DateFormatter> formatter;
  };
  static Kept* kept = new Kept();  // never destroyed: console lines may come until the process ends
  const std::string zone = os::deviceTimeZoneName();
  const std::string locale = os::deviceLocale();
  std::lock_guard<std::mutex> lock(kept->mutex);
  if (!kept->formatter || kept->formatter->timeZone() != zone || kept->formatter->locale() != locale) {
    kept->formatter = std::make_unique<os::DateFormatter>("yyyy-MM-dd HH:mm:ss.SSS", zone, locale);
  }
  return kept->formatter->stringFromDate(date);
}
}  // namespace

void qzx_consoleLog(const std::string& text) {
  std::string stamp = consoleStamp(os::Date::now());
  static const std::string process = [] {
    std::string name = program_invocation_short_name ? program_invocation_short_name : "courier";
    return name;
  }();
  // Through the same filter as every log line (the mask of what is never written in the clear).
  std::string line = stamp + " " + process + "[" + std::to_string(getpid()) + "] " +
                     os::log::Log::sharedInstance().filteredText(text) + "\n";
  // One write, so lines of different threads do not interleave.
  size_t off = 0;
  while (off < line.size()) {
    ssize_t n = ::write(2, line.data() + off, line.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
}
