#pragma once
// Helpers shared by the log tests.
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "os/log/Logger.h"
#include "tests/support/TestSupport.h"

namespace logtest {

// Keeps every line it is given (formatted) with its flag.
class MemoryLogger : public os::log::Logger {
 public:
  void logMessage(const os::log::LogMessage& m) override {
    std::string text = formattedText(m);
    std::lock_guard lock(mutex_);
    lines_.push_back(text);
    messages_.push_back(m);
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<os::log::LogMessage> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<os::log::LogMessage> messages_;
};

// Names of the regular files in a directory, sorted by name.
inline std::vector<std::string> fileNames(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.is_regular_file()) out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Splits text into lines (without their line breaks); a final line break ends the last line.
inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

}  // namespace logtest
