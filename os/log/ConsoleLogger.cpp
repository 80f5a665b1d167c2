#include "os/log/ConsoleLogger.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace os::log {

std::shared_ptr<ConsoleLogger> ConsoleLogger::sharedInstance() {
  static std::shared_ptr<ConsoleLogger> shared = std::make_shared<ConsoleLogger>(STDERR_FILENO);
  return shared;
}

ConsoleLogger::ConsoleLogger(int fd) : fd_(fd) {}

void ConsoleLogger::logMessage(const LogMessage& message) {
  std::string text = formattedText(message);
  if (text.empty()) return;
  if (text.back() != '\n') text += '\n';
  if (colorsEnabled_ && isatty(fd_)) {
    const char* colour = message.flag == FlagError ? "\033[31m" : message.flag == FlagWarn ? "\033[33m" : nullptr;
    if (colour) {
      text.pop_back();
      text = colour + text + "\033[0m\n";
    }
  }
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to report a console failure
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace os::log
