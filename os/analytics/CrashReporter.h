#pragma once
// The crash reporter: started once at launch with the app key, app version and channel, it records
// every exception that nothing caught before the process ends.
//
// Its journal is <home>/Library/CrashReporter/journal.jsonl, one JSON object a line:
//   {"event":"start","appKey":..,"appVersion":..,"channel":..,"time":..}
//   {"event":"crash","name":..,"reason":..,"callStack":[..],"userInfo":..,
//    "appKey":..,"appVersion":..,"channel":..,"time":..}
// A crash line is on disk before the reporter hands the exception on.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/analytics/Journal.h"
#include "os/foundation/Process.h"
#include "os/foundation/Value.h"

namespace os::analytics {

class CrashReporter {
 public:
  // The process-wide reporter (created on first use, thread-safe, never destroyed).
  static CrashReporter& sharedInstance();

  // Starts the reporter: installs its uncaught-exception handler in front of the one installed
  // before (which it then calls after recording), routes C++ exceptions that leave a thread
  // uncaught to that handler chain, and records a "start" line. Only the first start counts: a
  // later one changes nothing and returns false.
  bool start(const std::string& appKey, const std::string& appVersion, const std::string& channel);
  bool isStarted() const;
  std::optional<std::string> appKey() const;
  std::optional<std::string> appVersion() const;
  std::optional<std::string> channel() const;

  // Records an exception nothing caught ("crash" line, written before returning). False, and nothing
  // is recorded, while the reporter is not started.
  bool recordException(const UncaughtException& exception);

  static std::filesystem::path journalPath();
  std::vector<Value> journalRecords();

  // Back to a reporter never started (tests): the handler it replaced is installed again when its
  // own is still in place. The journal file is left as it is.
  void reset();

 private:
  CrashReporter();
  static void handleUncaught(const UncaughtException& exception);

  mutable std::mutex mutex_;
  bool started_ = false;
  std::string appKey_, appVersion_, channel_;
  UncaughtExceptionHandler previous_ = nullptr;
  Journal journal_;
};

}  // namespace os::analytics
