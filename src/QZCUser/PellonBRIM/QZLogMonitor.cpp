#include "QZCUser/PellonBRIM/QZLogMonitor.h"

#include <filesystem>
#include <initializer_list>
#include <string_view>

#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/Manager/QZCUserInfo.h"
#include "base/QZXLog.h"
#include "base/QZXLogManager.h"
#include "QZCUser/Utils/QZCLogMask.h"
#include "os/analytics/Analytics.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/Clock.h"
#include "os/foundation/DateFormatter.h"
#include "os/foundation/Format.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/Device.h"
#include "os/storage/Zip.h"
#include "os/foundation/Text.h"

namespace fs = std::filesystem;

namespace {

os::ErrorRef monitorError(QZLogMonitorErrorCode code, const std::string& message) {
  return os::makeError(QZLogMonitorErrorDomain, code, message);
}

// Only letters, digits, "_" and "-" of an id reach a file name.
std::string fileNameSafe(const std::string& id) {
  std::string out;
  for (char c : id) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') out += c;
  }
  return out;
}

}  // namespace

std::string QZLogMonitor::maskedLogText(const std::string& text) { return QZCLogMask::maskedText(text); }

std::shared_ptr<QZLogMonitor> QZLogMonitor::create() {
  std::shared_ptr<QZLogMonitor> monitor(new QZLogMonitor());
  auto profile = QZCSessionFacts::sharedInstance().profile();
  monitor->userId_ = profile ? profile->qzUserId : std::nullopt;
  monitor->brimManager_ = QZBRIMManager::create();
  return monitor;
}

void QZLogMonitor::execBlockOnMainThread(std::function<void()> block) {
  if (!block) return;
  if (os::RunLoop::isMainThread()) {
    block();
  } else {
    os::RunLoop::main().async(std::move(block));
  }
}

std::string QZLogMonitor::logsDirectory() {
  return (os::AppHome::cachesDirectory() / QZXLogManager::kLogsDirectoryName).string();
}

std::string QZLogMonitor::archivePath() const {
  return (os::AppHome::temporaryDirectory() / archiveName_.value_or("")).string();
}

std::string QZLogMonitor::p_UUID() { return os::makeUUIDString(); }

std::string QZLogMonitor::p_archiveNameUseCurrentDate() const {
  static const os::DateFormatter stamp("yyyy-MM-dd_HH-mm-ss-SSS", "", os::kPOSIXLocale);
  std::string owner = userId_ && !userId_->empty() ? *userId_ : os::analytics::Analytics::sharedInstance().deviceIdentifier();
  owner = fileNameSafe(owner);
  if (owner.empty()) owner = fileNameSafe(p_UUID());
  return owner + os::format("_%@.zip", stamp.stringFromDate(os::Date::now()));
}

namespace {
// Where archives are packed: never the main thread, which does no file work.
os::Queue& packingQueue() {
  static auto* queue = new os::Queue("courier.log-archive");  // never destroyed: an upload may outlive main
  return *queue;
}
}  // namespace

void QZLogMonitor::uploadLogArchiveWithProgress(ProgressBlock progress, Completion completion) {
  archiveName_ = p_archiveNameUseCurrentDate();
  // Errors reach the completion in a later turn of the main queue: a handler never runs inside the call
  // that was given it.
  auto fail = [completion](const os::ErrorRef& error) {
    os::RunLoop::main().async([completion, error] {
      if (completion) completion(std::nullopt, error);
    });
  };
  // The signed-in courier's own log files only, as they stand after every line he logged before the
  // tap: another courier's files, and nobody's (the launch's, the sign-in pages'), never go with it.
  auto self = shared_from_this();
  const std::string name = *archiveName_;
  const fs::path archive = archivePath();
  QZXLogManager::sharedInstance().logFilesOfCourier(
      userId_, [self, name, archive, progress, completion, fail](std::vector<std::string> files) {
        packingQueue().async([self, name, archive, progress, completion, fail, files = std::move(files)] {
          fs::path folder = logsDirectory();
          std::error_code ec;
          if (!fs::exists(folder, ec)) {
            return fail(monitorError(QZLogMonitorErrorDirectoryNotExists, "Directory not exists: " + folder.string()));
          }
          if (!fs::is_directory(folder, ec)) return fail(monitorError(QZLogMonitorErrorNotADirectory, "Not a directory"));
          if (!packArchive(files, archive)) {
            return fail(monitorError(QZLogMonitorErrorCreateZipFailed, "Create zip file failed."));
          }
          os::RunLoop::main().async([self, name, progress, completion] {
            self->archiveName_ = name;  // this upload's, should another call have begun meanwhile
            self->startUploadingWithProgress(progress, completion);
          });
        });
      });
}

bool QZLogMonitor::packArchive(const std::vector<std::string>& files, const fs::path& archive) {
  // A masked copy of each file in a private folder is what gets packed. Every line was masked when it
  // was written; the copy is masked again all the same, for a file a logger wrote some other way.
  std::error_code ec;
  fs::path staging = os::AppHome::temporaryDirectory() / ("logs-" + p_UUID());
  bool copied = fs::create_directories(staging, ec) && !ec;
  if (copied) fs::permissions(staging, fs::perms::owner_all, fs::perm_options::replace, ec);
  for (const auto& file : files) {
    if (!copied) break;
    auto text = os::AppHome::readFile(file);
    if (!text) continue;  // rolled away since it was listed
    copied = os::AppHome::writeFileAtomically(staging / fs::path(file).filename(), maskedLogText(*text), nullptr, 0600);
  }
  os::ErrorRef packed = copied ? os::storage::Zip::pack(staging, archive) : monitorError(QZLogMonitorErrorCreateZipFailed, "");
  fs::remove_all(staging, ec);
  if (packed) {
    fs::remove(archive, ec);
    return false;
  }
  fs::permissions(archive, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  return true;
}

void QZLogMonitor::startUploadingWithProgress(ProgressBlock progress, Completion completion) {
  std::string name = archiveName_.value_or("");
  std::string path = archivePath();
  brimManager_->uploadFileWithPath(
      path, QZBRIMManager::bucketNamed("log"),
      [self = shared_from_this(), progress](const QZBRIMProgress&) {
        // The page shows it: on the main queue, with the counts of the latest report when it runs.
        if (!progress) return;
        os::RunLoop::main().async([self, progress] { progress(self->brimManager_->uploadProgress()); });
      },
      [self = shared_from_this(), name, path, completion](const os::ErrorRef& error) {
        // The archive holds the courier's logs: it does not outlive its upload.
        std::error_code ec;
        fs::remove(path, ec);
        execBlockOnMainThread([name, error, completion] {
          if (!completion) return;
          if (error) {
            completion(std::nullopt, monitorError(QZLogMonitorErrorUploadFailed, os::format("upload file(%@) failed.", name)));
          } else {
            completion(name, nullptr);
          }
        });
      });
}
