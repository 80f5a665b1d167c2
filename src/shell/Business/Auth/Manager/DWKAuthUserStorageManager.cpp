#include "shell/Business/Auth/Manager/DWKAuthUserStorageManager.h"

#include <vector>

#include "base/QZXLog.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/UserDefaults.h"
#include "shell/Business/Auth/Manager/DWKAuthPostmanInfoStorgageManager.h"
#include "shell/Business/Auth/Manager/DWKFileCache.h"
#include "shell/Business/Auth/Manager/DWKUserDefaults.h"

namespace {
constexpr const char* kAuthUserDirectoryName = "AuthUserInfo";
}

namespace {
// Removes every file of the folder but `keep` (none when empty).
void removeFilesBut(const std::filesystem::path& folder, const std::filesystem::path& keep = {}) {
  std::error_code ec;
  std::vector<std::filesystem::path> others;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path() != keep) others.push_back(it->path());
  }
  for (const auto& p : others) {
    // The file's name is a courier's payment user id: the log names its folder only.
    if (!os::AppHome::removeItem(p)) QZLogError("Remove file failed. folder = %@", folder.string());
  }
}
}  // namespace

bool dwk_writeAccountFile(const std::optional<std::filesystem::path>& path, const std::string& json) {
  if (!path || path->empty()) return false;
  os::ErrorRef error;
  if (!os::AppHome::writeFileAtomically(*path, json, &error, 0600)) {
    // The file's name is the courier's payment user id: the log names its folder only.
    QZLogError("Write file failed. folder = %@, error = %@", path->parent_path().string(),
               error ? error->description() : "");
    return false;
  }
  // Another courier's file beside it would never be read again: it holds his data, so it goes.
  removeFilesBut(path->parent_path(), *path);
  return true;
}

void dwk_forgetSignedOutCourier() {
  removeFilesBut(DWKAuthUserStorageManager::authUserInfoDirectoryPath());
  removeFilesBut(DWKAuthPostmanInfoStorgageManager::userInfoDirectoryPath());
  if (auto area = DWKFileCache::shareInstance().filePathWithKey(kDWKLocationAreaKey); area && os::AppHome::fileExists(*area)) {
    if (!os::AppHome::removeItem(*area)) QZLogError("Remove file failed. path = %@", area->string());
  }
  auto& defaults = os::UserDefaults::standardUserDefaults();
  defaults.removeObjectForKey(kDWKCurrentUidKey);
  defaults.removeObjectForKey(kDWKAccountIDKey);
  defaults.removeObjectForKey(kDWKLastBindTimeKey);
  defaults.synchronize();
}

DWKAuthUserStorageManager& DWKAuthUserStorageManager::sharedInstance() {
  static DWKAuthUserStorageManager instance;
  return instance;
}

std::filesystem::path DWKAuthUserStorageManager::authUserInfoDirectoryPath() {
  return os::AppHome::documentsDirectory() / kAuthUserDirectoryName;
}

std::optional<std::filesystem::path> DWKAuthUserStorageManager::authUserInfoFilePath() {
  auto dir = authUserInfoDirectoryPath();
  if (!os::AppHome::isDirectory(dir) && !os::AppHome::createDirectory(dir, true)) {
    QZLogError("Make dir failed. path = %@", dir.string());
    return std::nullopt;
  }
  return dir / (std::to_string(sharedInstance().getCurrentUid()) + ".plist");
}

bool DWKAuthUserStorageManager::writeAuthUserInfo(const DWKAuthUserModel& model) {
  return dwk_writeAccountFile(authUserInfoFilePath(), model.modelToJSONString());
}

std::shared_ptr<DWKAuthUserModel> DWKAuthUserStorageManager::readAuthUserInfo() {
  auto path = authUserInfoFilePath();
  if (!path) return nullptr;
  auto bytes = os::AppHome::readFile(*path);
  if (!bytes) return nullptr;
  return QZXJSONModel::modelWithJSONData<DWKAuthUserModel>(*bytes);
}

void DWKAuthUserStorageManager::setCurrentUidToNSUserDefault(long long uid) {
  // Written without flushing: the next write of the shell's keys takes it to disk.
  os::UserDefaults::standardUserDefaults().setInteger(uid, kDWKCurrentUidKey);
}

long long DWKAuthUserStorageManager::getCurrentUid() const {
  return os::UserDefaults::standardUserDefaults().integerForKey(kDWKCurrentUidKey);
}
