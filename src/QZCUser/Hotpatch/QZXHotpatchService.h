#pragma once
// Script hot patches: the configuration centre's "kHostPatchConfig" names the current patch version
// and its zip archive; the service downloads a newer one over https, has it verified (a "sign" over
// the MD5 of "KEY" under the patch key of settings/hotpatch.json, "KEY" listing the MD5 of every
// ".js" file), puts it in Documents/VarNel/1.0.0/<version>, records the version in the user defaults
// and evaluates its "main.js" in the script patch engine (os/script/PatchEngine.h) at once and at
// every later start. Scripts load more files of the installed patch with include("name.js").
//
// A patch must never keep the app from starting: a run stopped by the engine's time or memory limit,
// or one the process never came back from (a crash, a kill while it ran: the version is noted in the
// user defaults before the run and cleared after it), sets that version aside: it is logged and not
// run again; a newer version is. Until one comes, a start runs the newest earlier version that was not
// set aside and whose folder still passes the check, so the fix it brought is not lost with the version
// that failed. And an old patch cannot come back under a new number: the MD5 of
// every installed patch's "KEY" is kept with its version, and a "KEY" seen before with another
// version is refused.
//
// Main thread only. Files are hashed, unpacked and moved on a queue of the service's own; every
// update ends on the main queue, where the version changes and scripts run.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "QZCUser/ConfigCenter/QZXConfigCenterAdapter.h"
#include "os/foundation/Value.h"

inline constexpr const char* kQZXHotPatchMajorKey = "kHostPatchConfig";
inline constexpr const char* kQZXVarNelLoaderInclude = "QZXVarNelLoaderInclude";

// The configuration of "kHostPatchConfig".
struct QZXHotpatchConfig {
  std::string resourceUrl;  // "resource_url"
  std::string remark;       // "remark"
  long long version = 0;    // "version"
  bool disable = false;     // "disable"

  static QZXHotpatchConfig fromJSON(const os::Value& data);
  bool isValid() const { return version > 0; }
};

// A patch folder that passed the check: its key map and the bytes of its scripts as they were hashed
// (by path relative to the folder), so that what runs is what was verified.
struct QZXVerifiedPatch {
  os::Value keyMap;
  std::string keyDigest;  // the MD5 text of its "KEY", as its "sign" proves it
  std::map<std::string, std::string> scripts;
};

class QZXHotpatchService : public QZXConfigChangeObserver {
 public:
  static QZXHotpatchService& shareInstance();

  // Starts the engine with the include extension, observes "kHostPatchConfig", verifies the installed
  // patch and evaluates its "main.js" when it passes. Runs once per process; later calls return at once.
  void initialize();
  bool isInitialized() const { return initialized_; }
  // Back to a new process's state (tests): files and user defaults stay; updates under way are dropped.
  void reset();

  // "kHostPatchConfig" changed: a newer version (or the installed one when its folder fails the check)
  // is downloaded and installed; "disable" installs nothing.
  void update(const std::string& majorKey, const os::Value& data) override;

  long long version() const { return version_; }
  // Whether a download and install is under way.
  bool isUpdating() const { return updatingVersion_ != 0; }
  // Nothing under way: no version being fetched or installed and no installed folder being checked.
  bool isSettled() const { return updatingVersion_ == 0 && checksOut_ == 0; }
  bool isValidPatch() const { return isValidPatch_; }
  // The install folder of the installed version, and its "main.js".
  std::filesystem::path getInstallPath() const { return installPathFor(version_); }
  std::filesystem::path getMainEntry() const { return getInstallPath() / "main.js"; }
  std::filesystem::path installPathFor(long long version) const;
  // The user default's version ("VarnelVersion_1.0.0"; 0 when unset).
  long long currentVersion() const;
  // The version set aside last because it ran past its limit or did not come back at a start (0: none).
  long long setAsideVersion() const;
  // Whether the version was ever set aside.
  bool isSetAside(long long version) const;
  // The version whose patch runs in this process (0: none): the installed one, or the one before it
  // when the installed one was set aside.
  long long runningVersion() const { return installed_ ? runningVersion_ : 0; }
  // The version each installed "KEY" came with: {MD5 text: version}.
  os::Value installedKeyDigests() const;

  // ---- the check (any thread; nothing of the service but the folder given)
  // The folder's key map when its "sign" proves "KEY" under the patch key, else absent; `keyDigest`
  // receives the MD5 text of "KEY".
  static std::optional<os::Value> getKeyMapsFromPath(const std::filesystem::path& dir, std::string* keyDigest = nullptr);
  // Whether the file's MD5 text equals `md5` exactly.
  static bool verifyPatchFile(const std::filesystem::path& file, const std::string& md5);
  // The folder's patch when it passes every step of the check, else absent.
  static std::optional<QZXVerifiedPatch> verifyPatch(const std::filesystem::path& dir);
  // The patch key's PEM text (settings/hotpatch.json, "publicKey").
  static std::string patchPublicKey();

 private:
  QZXHotpatchService();
  void updateToVersion(const QZXHotpatchConfig& config);
  void finishUpdate(long long version, bool installed, std::optional<QZXVerifiedPatch> patch);
  void enableHotpatch();
  // Sets aside a version that did not come back from its last run (noted before it).
  void setAsideUnfinishedRun();
  void setAside(long long version, const std::string& why);
  void rememberKeyDigest(const std::string& digest, long long version);
  void runScript(const std::string& relativePath);
  void saveCurrentVersion();
  // Defines include() in the engine (the extension's set-up).
  static void defineInclude();

  std::string appVersion_;
  long long version_ = 0;
  long long updatingVersion_ = 0;  // the version being fetched, 0 when none
  int checksOut_ = 0;               // folder checks sent to the work queue whose outcome is still to come
  QZXHotpatchConfig config_;
  bool isValidPatch_ = true;
  bool initialized_ = false;
  std::optional<QZXVerifiedPatch> installed_;  // the verified patch that runs: of version_, or the one before
  long long runningVersion_ = 0;                 // its version
  unsigned generation_ = 0;
};
