#pragma once
// The sign-in account file: Documents/AuthUserInfo/<uid>.plist, the JSON of the last app login's
// record of the current uid; and the current uid itself ("uid" in the standard user defaults).
//
// Files are written whole to a temporary file (mode 0600) and renamed over the old one, so a failed
// write leaves the previous file as it was. Main thread.
//
// The files hold one courier's mobile, real name and payment account: each folder keeps the file of
// the current uid only (writing it removes any other uid's, which no sign-in reads again), and a
// sign-out removes them with the uid and the account id (dwk_forgetSignedOutCourier).
#include <filesystem>
#include <memory>
#include <optional>

#include "shell/Business/Auth/DWKAuthUserModel.h"

class DWKAuthUserStorageManager {
 public:
  static DWKAuthUserStorageManager& sharedInstance();

  // False when the record could not be written (the old file stays).
  bool writeAuthUserInfo(const DWKAuthUserModel& model);
  std::shared_ptr<DWKAuthUserModel> readAuthUserInfo();

  static std::filesystem::path authUserInfoDirectoryPath();
  // The file of the current uid, creating the folder first; absent when the folder cannot be made.
  static std::optional<std::filesystem::path> authUserInfoFilePath();

  void setCurrentUidToNSUserDefault(long long uid);
  long long getCurrentUid() const;
};

// Writes JSON text to a per-uid account file atomically with mode 0600, then removes the other files of
// its folder (other uids'); logs and answers false on failure. Shared by the two account-file stores.
bool dwk_writeAccountFile(const std::optional<std::filesystem::path>& path, const std::string& json);

// A courier signed out: his sign-in account file and his profile file go, and so do the current uid
// (his payment user id), the account id and the time of his last SMS-code check ("account_id") in the
// user defaults, and the area he was located in or picked ("DWKLocationAreaKey"). His next sign-in
// needs none of them (the sign-in pages write them again); the automatic login at launch has no token
// to use them with.
void dwk_forgetSignedOutCourier();
