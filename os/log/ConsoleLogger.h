#pragma once
// Writes log lines to the console (standard error by default), one line per message.
#include <atomic>
#include <memory>

#include "os/log/Logger.h"

namespace os::log {

class ConsoleLogger : public Logger {
 public:
  // The process-wide console logger (standard error), created on first use.
  static std::shared_ptr<ConsoleLogger> sharedInstance();

  // `fd` is the file descriptor written to; it is not closed by the logger.
  explicit ConsoleLogger(int fd = 2);

  // Colours by flag (errors red, warnings yellow). Stored always; applied only when the descriptor
  // is a terminal, so redirected output stays plain text.
  void setColorsEnabled(bool enabled) { colorsEnabled_ = enabled; }
  bool colorsEnabled() const { return colorsEnabled_; }

  void logMessage(const LogMessage& message) override;

 private:
  int fd_;
  std::atomic<bool> colorsEnabled_{false};
};

}  // namespace os::log
