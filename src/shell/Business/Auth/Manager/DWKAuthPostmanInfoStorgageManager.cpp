/*
 * Keeps the courier's profile as JSON in a file named after the current uid. Writing and reading
 * both ask DWKAuthUserStorageManager for that uid at the time of the call, so it must be set
 * before either. The write goes through dwk_writeAccountFile, which also deletes the files of
 * other uids in the folder.
 */
#include "shell/Business/Auth/Manager/DWKAuthPostmanInfoStorgageManager.h"

#include "base/QZXLog.h"
#include "os/foundation/AppHome.h"
#include "shell/Business/Auth/Manager/DWKAuthUserStorageManager.h"

namespace {
constexpr const char* kDirectoryName = "SDKUserInfo";
}

DWKAuthPostmanInfoStorgageManager& DWKAuthPostmanInfoStorgageManager::shareInstanced() {
  static DWKAuthPostmanInfoStorgageManager instance;
  return instance;
}

std::filesystem::path DWKAuthPostmanInfoStorgageManager::userInfoDirectoryPath() {
  return os::AppHome::documentsDirectory() / kDirectoryName;
}

// Reads come through here too, so even a lookup may create the folder. For uid 42 the path ends in
// SDKUserInfo/42.plist.
std::optional<std::filesystem::path> DWKAuthPostmanInfoStorgageManager::userInfoFilePath() {
  auto dir = userInfoDirectoryPath();
  if (!os::AppHome::isDirectory(dir) && !os::AppHome::createDirectory(dir, true)) {
    QZLogError("创建文件夹失败 %@", dir.string());
    return std::nullopt;
  }
  return dir / (std::to_string(DWKAuthUserStorageManager::sharedInstance().getCurrentUid()) + ".plist");
}

bool DWKAuthPostmanInfoStorgageManager::writeQZCUserInfo(const QZCUserInfo& userInfo) {
  return dwk_writeAccountFile(userInfoFilePath(), userInfo.modelToJSONString());
}

std::shared_ptr<QZCUserInfo> DWKAuthPostmanInfoStorgageManager::readUserInfo() {
  auto path = userInfoFilePath();
  if (!path) return nullptr;
  auto bytes = os::AppHome::readFile(*path);
  if (!bytes) return nullptr;
  return QZXJSONModel::modelWithJSONData<QZCUserInfo>(*bytes);
}
