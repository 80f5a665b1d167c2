#pragma once
// A destination of log lines. The central log (os::log::Log) hands the lines that pass the logger's
// level to logMessage or, several queued ones in order, to logMessages, one call at a time, on its
// own writer queue.
#include <functional>
#include <mutex>
#include <span>
#include <string>

#include "os/foundation/Object.h"
#include "os/log/LogMessage.h"

namespace os::log {

class Logger : public os::Object {
 public:
  // Turns a line into the text the logger writes. Without one the text is the message itself.
  // An empty result drops the line. A new formatter applies to the lines written after it is set
  // (lines still queued in the central log included).
  using Formatter = std::function<std::string(const LogMessage&)>;

  void setFormatter(Formatter formatter);
  Formatter formatter() const;

  // Writes one line. Called on the log's writer queue only, never concurrently.
  virtual void logMessage(const LogMessage& message) = 0;
  // Writes several lines in order, each as logMessage would (the default calls it for each). The
  // writer queue hands over the queued lines this way; a logger that can put several lines into its
  // destination at once overrides it. Same thread rule as logMessage.
  virtual void logMessages(std::span<const LogMessage* const> messages);
  // Pushes anything buffered to its destination. Called on the writer queue.
  virtual void flush() {}

 protected:
  // The formatter's text for `message`, or the message text when no formatter is set.
  std::string formattedText(const LogMessage& message) const;

 private:
  mutable std::mutex mutex_;  // the formatter is set from any thread and read on the writer queue
  Formatter formatter_;
};

}  // namespace os::log
