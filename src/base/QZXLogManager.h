#pragma once
// Sets up the module's logging once: rolling log files in "QZVeverurEDILogs" under the app's Caches
// directory (2 MiB a file, a new file every 24 hours, at most 20 files), each line laid out by
// QZXDDLogFileFormatter; and the console logger while debugging is on.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "os/foundation/Object.h"
#include "os/log/FileLogger.h"

class QZXLogManager : public os::Object {
 public:
  static constexpr const char* kLogsDirectoryName = "QZVeverurEDILogs";
  static constexpr unsigned long long kMaximumFileSize = 2097152;
  static constexpr double kRollingFrequency = 86400;
  static constexpr unsigned kMaximumNumberOfLogFiles = 20;

  // The shared log manager, created once (thread-safe); creating it sets the file logger up.
  static QZXLogManager& sharedInstance();

  // Builds the file logger and attaches it to the process log for all levels.
  void setupLogger();

  // Attaches (true) or detaches (false) the console logger.
  void setDebugEnabled(bool enabled);
  bool isDebugEnabled() const { return debugEnabled_; }

  // The log directory: "QZVeverurEDILogs" in the app's Caches directory.
  std::string logsDirectory() const;

  // The attached file logger (absent before setupLogger).
  std::shared_ptr<os::log::FileLogger> fileLogger() const;

 private:
  QZXLogManager();

  std::atomic<bool> debugEnabled_{false};
  mutable std::mutex mutex_;  // guards fileLogger_
  std::shared_ptr<os::log::FileLogger> fileLogger_;
};
