#include "os/log/Logger.h"

namespace os::log {

void Logger::setFormatter(Formatter formatter) {
  std::lock_guard lock(mutex_);
  formatter_ = std::move(formatter);
}

Logger::Formatter Logger::formatter() const {
  std::lock_guard lock(mutex_);
  return formatter_;
}

void Logger::logMessages(std::span<const LogMessage* const> messages) {
  for (const LogMessage* m : messages) {
    // A logger or formatter that throws loses its line, not the lines after it.
    try {
      logMessage(*m);
    } catch (...) {
    }
  }
}

std::string Logger::formattedText(const LogMessage& message) const {
  Formatter f = formatter();
  return f ? f(message) : message.message;
}

}  // namespace os::log
