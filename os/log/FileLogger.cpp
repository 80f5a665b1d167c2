#include "os/log/FileLogger.h"

#include "os/foundation/AppHome.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <vector>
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

void FileLogger::setFileTag(std::string tag) {
  if (!tag.empty() && !LogFileManager::isValidTag(tag)) tag.clear();
  std::lock_guard lock(mutex_);
  if (tag == tag_) return;
  tag_ = std::move(tag);
  closeLocked();
}

std::string FileLogger::fileTag() const {
  std::lock_guard lock(mutex_);
  return tag_;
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
  const LogMessage* one = &message;
  logMessages(std::span<const LogMessage* const>(&one, 1));
}

bool FileLogger::openLocked(os::Date date) {
  if (!manager_) return false;
  auto path = manager_->createNewLogFile(date, tag_);
  if (!path) return false;  // no log directory: the line is lost, there is nowhere else to put it
  fd_ = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd_ < 0) return false;
  currentPath_ = *path;
  created_ = date;
  size_ = 0;
  return true;
}

namespace {
// write(2) until all is written; `written` tells how far it got when it fails.
bool writeBytes(int fd, const char* data, size_t size, size_t& written) {
  written = 0;
  while (written < size) {
    ssize_t n = ::write(fd, data + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

void FileLogger::logMessages(std::span<const LogMessage* const> messages) {
  // The texts of all lines in one buffer (formatted before the lock: a formatter may ask the logger
  // for its settings), each ending in a line break; lines whose text is empty are dropped.
  struct Line {
    os::Date timestamp;
    size_t end;  // offset in `bytes` just after the line
  };
  std::string bytes;
  std::vector<Line> lines;
  lines.reserve(messages.size());
  for (const LogMessage* m : messages) {
    std::string text;
    try {
      text = formattedText(*m);
    } catch (...) {
      continue;  // a formatter that throws loses its line, not the lines after it
    }
    if (text.empty()) continue;
    bytes += text;
    if (text.back() != '\n') bytes += '\n';
    lines.push_back({m->timestamp, bytes.size()});
  }
  auto start = [&](size_t i) { return i == 0 ? size_t{0} : lines[i - 1].end; };

  // The lines go to the files exactly as they would one at a time (the same rolls before the same
  // lines, the same line lost on a failed write), but the lines bound for one file are handed to the
  // system in one write.
  std::lock_guard lock(mutex_);
  size_t runStart = 0;  // the first byte of the lines counted into the open file but not yet written
  size_t i = 0;         // the next line
  // Writes the run up to byte `to`. On a failure the line being written is lost and the file closed;
  // `i` goes on with the line after it, which starts a fresh file as a line after a failed one does.
  auto writeRun = [&](size_t to) {
    size_t written = 0;
    if (to <= runStart || writeBytes(fd_, bytes.data() + runStart, to - runStart, written)) {
      runStart = std::max(runStart, to);
      return true;
    }
    const size_t failedAt = runStart + written;
    size_t lost = 0;
    while (lines[lost].end <= failedAt) ++lost;
    closeLocked();
    runStart = lines[lost].end;
    i = lost + 1;
    return false;
  };
  for (;;) {
    while (i < lines.size()) {
      const size_t lineStart = start(i);
      if (fd_ >= 0 && rollingFrequency_ > 0 && lines[i].timestamp.timeIntervalSince(created_) >= rollingFrequency_) {
        if (!writeRun(lineStart)) continue;
        closeLocked();
      }
      if (fd_ < 0) {
        if (!openLocked(lines[i].timestamp)) {
          runStart = lines[i++].end;  // nowhere to put this line: it is lost
          continue;
        }
        runStart = lineStart;
      }
      size_ += lines[i].end - lineStart;
      ++i;
      if (maximumFileSize_ > 0 && size_ >= maximumFileSize_) {
        if (!writeRun(lines[i - 1].end)) continue;
        closeLocked();
      }
    }
    if (fd_ < 0 || writeRun(bytes.size())) break;  // a closed file has nothing left to write
  }
}

}  // namespace os::log
