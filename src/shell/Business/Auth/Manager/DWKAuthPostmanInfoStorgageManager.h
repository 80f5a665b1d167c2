#pragma once
// The courier profile file handed to the courier module: Documents/SDKUserInfo/<uid>.plist, the JSON
// of the profile of the current uid. Written atomically with mode 0600 (a failed write keeps the old
// file). Main thread. (The class name is spelled so.)
#include <filesystem>
#include <memory>
#include <optional>

#include "QZCUser/Manager/QZCUserInfo.h"

class DWKAuthPostmanInfoStorgageManager {
 public:
  static DWKAuthPostmanInfoStorgageManager& shareInstanced();

  // False when the profile could not be written (the old file stays).
  bool writeQZCUserInfo(const QZCUserInfo& userInfo);
  // The stored profile of the current uid; nullptr when missing or unreadable.
  std::shared_ptr<QZCUserInfo> readUserInfo();

  static std::filesystem::path userInfoDirectoryPath();
  static std::optional<std::filesystem::path> userInfoFilePath();
};
