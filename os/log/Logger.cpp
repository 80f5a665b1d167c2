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

std::string Logger::formattedText(const LogMessage& message) const {
  Formatter f = formatter();
  return f ? f(message) : message.message;
}

}  // namespace os::log
