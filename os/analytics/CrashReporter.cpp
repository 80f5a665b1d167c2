/*
 * Keeps one process-wide reporter that writes uncaught exceptions to a journal and then passes
 * them to the handler it displaced. start() stores the app's details and hooks the handler in;
 * from then on handleUncaught() records through recordException() before calling previous_. One
 * mutex guards the started flag, the details and previous_, and it is released before journal
 * lines are written or another handler is called.
 */
#include "os/analytics/CrashReporter.h"

#include "os/foundation/AppHome.h"

namespace os::analytics {

CrashReporter& CrashReporter::sharedInstance() {
  static CrashReporter* instance = new CrashReporter();  // never destroyed: a crash may come during exit
  return *instance;
}

CrashReporter::CrashReporter() : journal_("os.analytics.crash", &CrashReporter::journalPath) {}

std::filesystem::path CrashReporter::journalPath() {
  return AppHome::libraryDirectory() / "CrashReporter" / "journal.jsonl";
}

bool CrashReporter::start(const std::string& appKey, const std::string& appVersion, const std::string& channel) {
  {
    std::lock_guard lock(mutex_);
    if (started_) return false;
    started_ = true;
    appKey_ = appKey;
    appVersion_ = appVersion;
    channel_ = channel;
    // The swap happens under the lock, so an exception arriving on another thread cannot read
    // previous_ before it is set.
    UncaughtExceptionHandler previous = setUncaughtExceptionHandler(&CrashReporter::handleUncaught);
    // Never chain to ourselves, whatever was installed before.
    previous_ = previous == &CrashReporter::handleUncaught ? nullptr : previous;
  }
  installTerminateHandler();
  journal_.append({{"event", "start"}, {"appKey", appKey}, {"appVersion", appVersion}, {"channel", channel}});
  return true;
}

void CrashReporter::reset() {
  // Flushing comes before the lock, so other callers are not held up by the disk.
  journal_.flush();
  std::lock_guard lock(mutex_);
  if (started_ && uncaughtExceptionHandler() == &CrashReporter::handleUncaught) setUncaughtExceptionHandler(previous_);
  started_ = false;
  appKey_.clear();
  appVersion_.clear();
  channel_.clear();
  previous_ = nullptr;
}

bool CrashReporter::isStarted() const {
  std::lock_guard lock(mutex_);
  return started_;
}

std::optional<std::string> CrashReporter::appKey() const {
  std::lock_guard lock(mutex_);
  if (!started_) return std::nullopt;
  return appKey_;
}

std::optional<std::string> CrashReporter::appVersion() const {
  std::lock_guard lock(mutex_);
  if (!started_) return std::nullopt;
  return appVersion_;
}

std::optional<std::string> CrashReporter::channel() const {
  std::lock_guard lock(mutex_);
  if (!started_) return std::nullopt;
  return channel_;
}

bool CrashReporter::recordException(const UncaughtException& exception) {
  // The details are copied under the lock and the line is written after it. appendNow() bypasses
  // the queue, so a crash line can land ahead of a "start" line still waiting there.
  Value rec;
  {
    std::lock_guard lock(mutex_);
    if (!started_) return false;
    rec = {{"event", "crash"},        {"name", exception.name},   {"reason", exception.reason},
           {"callStack", Value::array()}, {"appKey", appKey_},  {"appVersion", appVersion_},
           {"channel", channel_}};
  }
  for (const auto& frame : exception.callStackSymbols) rec["callStack"].push_back(frame);
  if (!exception.userInfo.is_null()) rec["userInfo"] = exception.userInfo;
  journal_.appendNow(std::move(rec));
  return true;
}

void CrashReporter::handleUncaught(const UncaughtException& exception) {
  CrashReporter& reporter = sharedInstance();
  reporter.recordException(exception);
  UncaughtExceptionHandler previous;
  {
    // previous_ is copied out because the mutex is not recursive: a previous handler that asks
    // this reporter for its app key would otherwise deadlock.
    std::lock_guard lock(reporter.mutex_);
    previous = reporter.previous_;
  }
  if (previous) previous(exception);
}

std::vector<Value> CrashReporter::journalRecords() { return journal_.records(); }

}  // namespace os::analytics
