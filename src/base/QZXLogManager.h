#pragma once
// Sets up the module's logging once: rolling log files in "QZVeverurEDILogs" under the app's Caches
// directory (2 MiB a file, a new file every 24 hours, at most 20 files), each line laid out by
// QZXDDLogFileFormatter; and the console logger while debugging is on.
//
// Every log file belongs to the courier who was signed in when its lines were written: its name ends in
// his tag ("... courier-10008.log"). Lines written while nobody is signed in (the launch, the sign-in
// pages, what follows a sign-out) go to files without a tag, as every file written before files had
// owners did; those are nobody's and no upload takes them. A courier's sign-in removes every file that
// is not his, a sign-out every file there is; an upload takes only the signed-in courier's files.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/QZXLog.h"
#include "os/foundation/Object.h"
#include "os/log/FileLogger.h"
#include "os/log/LogMessage.h"

class QZXLogManager : public os::Object {
 public:
  static constexpr const char* kLogsDirectoryName = "QZVeverurEDILogs";
  static constexpr unsigned long long kMaximumFileSize = 2097152;
  static constexpr double kRollingFrequency = 86400;
  static constexpr unsigned kMaximumNumberOfLogFiles = 20;

  // The shared log manager, created once (thread-safe); creating it sets the file logger up.
  static QZXLogManager& sharedInstance();

  // Builds the file logger and attaches it to the process log for all levels.
  void setupLogger();

  // Attaches (true) or detaches (false) the console logger.
  void setDebugEnabled(bool enabled);
  bool isDebugEnabled() const { return debugEnabled_; }

  // The log directory: "QZVeverurEDILogs" in the app's Caches directory.
  std::string logsDirectory() const;

  // The attached file logger (absent before setupLogger).
  std::shared_ptr<os::log::FileLogger> fileLogger() const;

  // The file tag of a courier's lines: "courier-<user id>" (an id of other characters than letters,
  // digits, "_" and "-" is written in hex); "" for nobody's.
  static std::string ownerTag(const std::optional<std::string>& courierId);

  // Each of these takes effect exactly between the lines logged before and after the call (on the
  // log's writer queue); they return at once. Any thread.
  //
  // The courier is signed in: his lines go to files of his own from the next line on, and every log
  // file that is not his is removed (another courier's, nobody's): none of them may go with his upload.
  void courierDidSignIn(const std::string& courierId);
  // Nobody is signed in any more: lines go to nobody's files from the next line on. A sign-out
  // (`removeAll`) also removes every log file there is, his own and the lines of his launch and sign-in
  // before them: nothing of his is left for the next courier to read or send. Removed rather than kept
  // for his return, because a courier who signs out of a phone others use expects to leave nothing
  // of his on it, and his logs serve only an upload he makes while signed in; the lines logged after
  // (his sign-out's last answers among them) are nobody's, which no upload takes.
  void courierDidSignOut(bool removeAll);
  // A line about a courier that may be logged once he is no longer the one signed in (the answer to
  // his sign-out's unbinding, a late answer to a request of his): `personal` names him and is written
  // only while his lines are the ones written (his own file); at any other moment, another courier's
  // lines or nobody's, `impersonal`, which names nobody, is written in its place. Decided on the writer
  // queue, in order with the lines and the sign-ins and sign-outs around it; returns at once. Any thread.
  // QZLogAboutCourier below builds both texts at the call site.
  void logAboutCourier(const std::optional<std::string>& courierId, os::log::LogMessage personal,
                       std::string impersonal);

  // The courier's log files (absent: none), newest first, as they stand after every line logged before
  // the call. `done` runs on the log's writer queue: keep it short.
  void logFilesOfCourier(const std::optional<std::string>& courierId,
                         std::function<void(std::vector<std::string> paths)> done);

 private:
  QZXLogManager();

  std::atomic<bool> debugEnabled_{false};
  mutable std::mutex mutex_;  // guards fileLogger_
  std::shared_ptr<os::log::FileLogger> fileLogger_;
};

// A line about the courier `courierId` (see logAboutCourier): the os::format pattern and arguments make
// the line that names him; `impersonal` (a std::string) is written instead while his lines are not the
// ones written.
//
//   QZLogAboutCourier(::os::log::FlagInfo, userId, "TARN解绑用户ID成功.", "TARN解绑用户ID成功. userId = %@", userId);
#define QZLogAboutCourier(qzxFlag, qzxCourierId, qzxImpersonal, ...)                                           \
  do {                                                                                                         \
    if ((kQZXLogLevel & (qzxFlag)) != 0) {                                                                     \
      static constexpr std::string_view qzxLogFunction_ = qzx_shortFunctionName(__PRETTY_FUNCTION__);          \
      ::os::log::LogMessage qzxLine_;                                                                          \
      qzxLine_.message = ::os::format(__VA_ARGS__);                                                            \
      qzxLine_.flag = (qzxFlag);                                                                               \
      qzxLine_.file = __FILE__;                                                                                \
      qzxLine_.function = std::string(qzxLogFunction_);                                                        \
      qzxLine_.line = __LINE__;                                                                                \
      qzxLine_.timestamp = ::os::Date::now();                                                                  \
      QZXLogManager::sharedInstance().logAboutCourier((qzxCourierId), std::move(qzxLine_), (qzxImpersonal));   \
    }                                                                                                          \
  } while (0)
