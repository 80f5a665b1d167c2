#include "os/log/FileLogger.h"

#include "os/foundation/AppHome.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace os::log {

FileLogger::FileLogger(std::shared_ptr<LogFileManager> manager) : manager_(std::move(manager)) {}

FileLogger::~FileLogger() {
  std::lock_guard lock(mutex_);
  closeLocked();
}

uint64_t FileLogger::maximumFileSize() const {
  std::lock_guard lock(mutex_);
  return maximumFileSize_;
}

void FileLogger::setMaximumFileSize(uint64_t bytes) {
  std::lock_guard lock(mutex_);
  maximumFileSize_ = bytes;
}

double FileLogger::rollingFrequency() const {
  std::lock_guard lock(mutex_);
  return rollingFrequency_;
}

void FileLogger::setRollingFrequency(double seconds) {
  std::lock_guard lock(mutex_);
  rollingFrequency_ = seconds;
}

std::optional<std::filesystem::path> FileLogger::currentLogFilePath() const {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return std::nullopt;
  return currentPath_;
}

void FileLogger::rollLogFile() {
  std::lock_guard lock(mutex_);
  closeLocked();
}

void FileLogger::closeLocked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  currentPath_.clear();
  size_ = 0;
}

void FileLogger::logMessage(const LogMessage& message) {
  std::string text = formattedText(message);
  if (text.empty()) return;
  if (text.back() != '\n') text += '\n';

  std::lock_guard lock(mutex_);
  if (fd_ >= 0 && rollingFrequency_ > 0 && message.timestamp.timeIntervalSince(created_) >= rollingFrequency_) {
    closeLocked();
  }
  if (fd_ < 0) {
    if (!manager_) return;
    auto path = manager_->createNewLogFile(message.timestamp);
    if (!path) return;  // no log directory: the line is lost, there is nowhere else to put it
    fd_ = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ < 0) return;
    currentPath_ = *path;
    created_ = message.timestamp;
    size_ = 0;
  }
  if (!os::writeAll(fd_, text)) {
    closeLocked();  // the next line tries a fresh file
    return;
  }
  size_ += text.size();
  if (maximumFileSize_ > 0 && size_ >= maximumFileSize_) closeLocked();
}

}  // namespace os::log
