/*
 * Formats each message, makes sure it ends in a line break, colours it if wanted and writes it
 * straight to a descriptor the logger does not own.
 */
#include "os/log/ConsoleLogger.h"

#include "os/foundation/AppHome.h"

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
      // The break moves behind the reset code, so "x\n" becomes colour, "x", reset, "\n" and the
      // colour ends with its line.
      text.pop_back();
      text = colour + text + "\033[0m\n";
    }
  }
  (void)os::writeAll(fd_, text);  // nowhere to report a console failure
}

}  // namespace os::log
