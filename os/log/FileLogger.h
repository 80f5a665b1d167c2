#pragma once
// Writes log lines to rolling files of one directory (see LogFileManager).
//
// A new file is started for the first line, when a line arrives once the current file is
// rollingFrequency seconds old (by the lines' time stamps, that is os::Date::now()), and after a
// line has brought the current file to maximumFileSize bytes or more. Each new file makes the
// manager delete the oldest files beyond its maximum. Lines are written unbuffered, so a line is in
// the file when logMessage (or logMessages) returns; a line that does not end in a line break gets
// one. Lines handed over together that go to one file are written to it with one write(2).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "os/log/LogFileManager.h"
#include "os/log/Logger.h"

namespace os::log {

class FileLogger : public Logger {
 public:
  explicit FileLogger(std::shared_ptr<LogFileManager> manager);
  ~FileLogger() override;

  const std::shared_ptr<LogFileManager>& logFileManager() const { return manager_; }

  // Bytes after which the file is rolled; 0 = no limit. Default 1,048,576.
  uint64_t maximumFileSize() const;
  void setMaximumFileSize(uint64_t bytes);
  // Seconds after which the file is rolled; 0 or less = never. Default 86,400.
  double rollingFrequency() const;
  void setRollingFrequency(double seconds);

  // The tag of the files started from now on (LogFileManager names them with it; "" none, the
  // default). A tag other than the current file's closes that file: the next line starts a file of the
  // new tag. An invalid tag counts as none. Call it in order with the lines (Log::perform) when the
  // line on either side of the change matters.
  void setFileTag(std::string tag);
  std::string fileTag() const;

  // The file being written; nullopt before the first line and right after a roll.
  std::optional<std::filesystem::path> currentLogFilePath() const;
  // Closes the current file; the next line starts a new one.
  void rollLogFile();

  void logMessage(const LogMessage& message) override;
  void logMessages(std::span<const LogMessage* const> messages) override;

 private:
  void closeLocked();
  // Starts a new file created at `date`; false when there is none to write to.
  bool openLocked(os::Date date);

  std::shared_ptr<LogFileManager> manager_;
  mutable std::mutex mutex_;  // guards everything below
  uint64_t maximumFileSize_ = 1024 * 1024;
  double rollingFrequency_ = 86400;
  int fd_ = -1;
  std::string tag_;
  std::filesystem::path currentPath_;
  os::Date created_;
  uint64_t size_ = 0;
};

}  // namespace os::log
