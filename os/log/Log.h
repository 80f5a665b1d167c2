#pragma once
// The central log: loggers with their levels, and one serial writer queue that hands every line
// to them.
//
// Asynchronous lines are queued and the call returns at once; synchronous lines (errors, through
// the macros below) return only after every logger has written them. Lines reach each logger in
// the order they were logged from one thread. flush() waits until everything logged before it has
// been written.
//
// Asynchronous lines logged in a row travel to the writer queue together: the first one posts one
// task that writes all of them, the others only join its batch, so a burst of lines costs one
// hand-over, not one per line. Any other operation (a logger change, a synchronous line, a flush)
// closes the batch, so it takes effect in order with the lines around it.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/foundation/RunLoop.h"
#include "os/log/Logger.h"
#include "os/log/LogMessage.h"

namespace os::log {

class Log {
 public:
  // The process-wide log used by the macros (created on first use, never destroyed).
  static Log& sharedInstance();

  Log();
  ~Log();  // writes what is pending first
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // A logger receives the lines whose flag is in `levelMask`. Adding a logger again replaces its
  // mask. Both take effect in order with the lines logged around them.
  void addLogger(std::shared_ptr<Logger> logger, unsigned levelMask = LevelAll);
  void removeLogger(const std::shared_ptr<Logger>& logger);
  void removeAllLoggers();
  // The loggers with their masks, once everything queued before has been handled.
  std::vector<std::pair<std::shared_ptr<Logger>, unsigned>> allLoggers();

  // Logs one line stamped with os::Date::now().
  void log(unsigned flag, std::string_view file, std::string_view function, long line, std::string text,
           bool asynchronous);
  // Logs a prepared message as it is.
  void log(LogMessage message, bool asynchronous);

  // Waits until every line logged before has been written, then flushes every logger.
  void flush();

  // What every line's text passes through before any logger sees it: the one place where what must
  // never be written in the clear is masked. Applied on the writer queue, to the lines written after it
  // is set (set it at start-up, before the first line); an empty filter lets lines through unchanged.
  // Any thread. A filter that throws loses its line: nothing unfiltered is written in its place.
  using TextFilter = std::function<std::string(std::string_view)>;
  void setTextFilter(TextFilter filter);
  // The text as the filter makes it, for a writer outside the loggers (a direct console line). Any thread.
  std::string filteredText(std::string_view text) const;

  // Runs `task` on the writer queue after every line logged before this call has been handed to the
  // loggers and before any line logged after it; returns at once. A task that changes where lines go
  // (a logger's file, its files on disk) takes effect exactly between the lines around the call.
  void perform(std::function<void()> task);

  // Work to run once when logging starts: on the thread that first uses the log after the hook was
  // added (a line, a logger change, a flush), before that use. A library whose load hook runs before
  // main adds its set-up here instead of doing it then: no thread may start before main, and the
  // environment (the app home, the time zone) is only settled once main has run. Lines logged by a
  // hook itself are logged normally.
  static void addStartHook(std::function<void()> hook);
  // Runs the pending start hooks now (nothing when none is pending or when called from a hook).
  static void runStartHooks();

 private:
  struct Batch;
  void write(LogMessage& message);
  std::shared_ptr<const TextFilter> textFilter() const;
  // Posts `task` to the writer queue after the open batch, which it closes.
  void post(os::Task task);
  // Runs `task` on the writer queue after everything posted before and waits for it (at once when
  // called on the writer queue).
  void runAndWait(const os::Task& task);
  void drain(const std::shared_ptr<Batch>& batch);

  std::vector<std::pair<std::shared_ptr<Logger>, unsigned>> loggers_;  // touched on queue_ only
  std::mutex batchMutex_;  // guards open_ and the lines of every batch; posts happen under it
  std::shared_ptr<Batch> open_;  // posted, not yet taken by the writer: new lines join it
  std::vector<LogMessage> spare_;  // empty; its storage is reused by the next batch
  mutable std::mutex filterMutex_;  // guards filter_
  std::shared_ptr<const TextFilter> filter_;
  os::Queue queue_;
};

// The level the OS_LOG_* macros test a line against before building it. Default LevelAll.
unsigned logLevel();
void setLogLevel(unsigned levelMask);

}  // namespace os::log

// Logs `text` (a std::string expression, evaluated only when the line passes `level`) with the
// call site's file and line and the given function name.
#define OS_LOG_MAYBE(async, level, flag, function, text)                                              \
  do {                                                                                                 \
    if (((level) & (flag)) != 0)                                                                       \
      ::os::log::Log::sharedInstance().log((flag), __FILE__, (function), __LINE__, (text), (async));   \
  } while (0)

// Error lines are synchronous: the macro returns after the line is written. The others are queued.
#define OS_LOG_ERROR(text) OS_LOG_MAYBE(false, ::os::log::logLevel(), ::os::log::FlagError, __func__, text)
#define OS_LOG_WARN(text) OS_LOG_MAYBE(true, ::os::log::logLevel(), ::os::log::FlagWarn, __func__, text)
#define OS_LOG_INFO(text) OS_LOG_MAYBE(true, ::os::log::logLevel(), ::os::log::FlagInfo, __func__, text)
#define OS_LOG_DEBUG(text) OS_LOG_MAYBE(true, ::os::log::logLevel(), ::os::log::FlagDebug, __func__, text)
#define OS_LOG_VERBOSE(text) OS_LOG_MAYBE(true, ::os::log::logLevel(), ::os::log::FlagVerbose, __func__, text)

// The same with a function name given by the caller (e.g. "-[QZCFoo bar:]").
#define OS_LOG_ERROR_IN(function, text) \
  OS_LOG_MAYBE(false, ::os::log::logLevel(), ::os::log::FlagError, function, text)
#define OS_LOG_WARN_IN(function, text) OS_LOG_MAYBE(true, ::os::log::logLevel(), ::os::log::FlagWarn, function, text)
#define OS_LOG_INFO_IN(function, text) OS_LOG_MAYBE(true, ::os::log::logLevel(), ::os::log::FlagInfo, function, text)
#define OS_LOG_DEBUG_IN(function, text) \
  OS_LOG_MAYBE(true, ::os::log::logLevel(), ::os::log::FlagDebug, function, text)
#define OS_LOG_VERBOSE_IN(function, text) \
  OS_LOG_MAYBE(true, ::os::log::logLevel(), ::os::log::FlagVerbose, function, text)
