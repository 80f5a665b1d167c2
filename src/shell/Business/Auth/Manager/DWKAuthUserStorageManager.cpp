#include "shell/Business/Auth/Manager/DWKAuthUserStorageManager.h"

#include "base/QZXLog.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/UserDefaults.h"
#include "shell/Business/Auth/Manager/DWKUserDefaults.h"

namespace {
constexpr const char* kAuthUserDirectoryName = "AuthUserInfo";
}

bool dwk_writeAccountFile(const std::optional<std::filesystem::path>& path, const std::string& json) {
  if (!path || path->empty()) return false;
  os::ErrorRef error;
  if (!os::AppHome::writeFileAtomically(*path, json, &error, 0600)) {
    QZLogError("Write file failed. path = %@, error = %@", path->string(), error ? error->description() : "");
    return false;
  }
  return true;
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
