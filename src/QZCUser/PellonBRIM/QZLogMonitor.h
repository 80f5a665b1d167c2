#pragma once
// Packs the signed-in courier's log files into one zip archive and uploads it to the object store's
// log bucket. Only his own files go (QZXLogManager: each file belongs to the courier signed in when it
// was written); another courier's, and nobody's (the launch, the sign-in pages), never do.
//
// What is packed is a copy of his logs in which secrets and personal data read "******" (QZCLogMask:
// every line was masked when it was written; the copy is masked again). The archive is written with
// mode 0600 into the temporary directory, on a queue of its own, and removed once its upload has ended,
// either way.
//
// Threads: call on the main thread. The completion and the progress block run on the main queue,
// every progress call before the completion.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZCUser/PellonBRIM/QZBRIMManager.h"
#include "os/foundation/Error.h"

inline constexpr const char* QZLogMonitorErrorDomain = "QZVeverurEDIErrorDomain";

enum QZLogMonitorErrorCode : long long {
  QZLogMonitorErrorDirectoryNotExists = 1,
  QZLogMonitorErrorNotADirectory = 2,
  QZLogMonitorErrorCreateZipFailed = 3,
  QZLogMonitorErrorUploadFailed = 4,
};

class QZLogMonitor : public std::enable_shared_from_this<QZLogMonitor> {
 public:
  using ProgressBlock = std::function<void(const QZBRIMProgress& progress)>;
  using Completion = std::function<void(const std::optional<std::string>& archiveName, const os::ErrorRef& error)>;

  // init: takes the signed-in courier's user id and makes the object-store manager.
  static std::shared_ptr<QZLogMonitor> create();

  void uploadLogArchiveWithProgress(ProgressBlock progress, Completion completion);
  void startUploadingWithProgress(ProgressBlock progress, Completion completion);
  // Runs the block now on the main thread, else queues it on the main queue.
  static void execBlockOnMainThread(std::function<void()> block);

  static std::string logsDirectory();
  std::string archivePath() const;
  const std::optional<std::string>& userId() const { return userId_; }
  const std::optional<std::string>& archiveName() const { return archiveName_; }
  std::shared_ptr<QZBRIMManager> brimManager() const { return brimManager_; }

  // The log text with every secret and personal value replaced by "******" (what the archive holds;
  // QZCLogMask.h).
  static std::string maskedLogText(const std::string& text);

 private:
  QZLogMonitor() = default;
  std::string p_archiveNameUseCurrentDate() const;
  // Writes the archive of masked copies of `files` to `archive`; false when it could not be made. Any thread.
  static bool packArchive(const std::vector<std::string>& files, const std::filesystem::path& archive);
  static std::string p_UUID();

  std::optional<std::string> userId_;
  std::optional<std::string> archiveName_;
  std::shared_ptr<QZBRIMManager> brimManager_;
};
