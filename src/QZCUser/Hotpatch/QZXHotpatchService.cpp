/*
 * Configuration replies enter through update(), which starts a download. The unpacked folder is
 * checked and moved on the work queue, and finishUpdate() on the main thread records the version
 * and runs it. initialize() takes the shorter path at launch: it checks what is already on disk
 * and hands it to the same enableHotpatch(). Members are touched on the main thread only, so queue
 * tasks work on captured copies. Their results are dropped when generation_, or for
 * installed-folder checks version_, has changed meanwhile. Each run is bracketed by a mark in the
 * user defaults that the next launch reads.
 */
#include "QZCUser/Hotpatch/QZXHotpatchService.h"

#include <algorithm>
#include <set>
#include <vector>

#include "QZCUser/ConfigCenter/QZXHotpatchUtils.h"
#include "QZCUser/Hotpatch/QZXRSA.h"
#include "QZCUser/Manager/QZCDeploymentSettings.h"
#include "base/QZXLog.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/UTF8.h"
#include "os/foundation/UserDefaults.h"
#include "os/script/PatchEngine.h"
#include "os/security/Digest.h"
#include "os/storage/ReplaceItem.h"

namespace fs = std::filesystem;

namespace {

// The service's file work (hashing, moving, removing), one task after the other.
os::Queue& workQueue() {
  // Checks of an installed folder and the move that replaces it share this queue, so a check
  // cannot read a folder while updateToVersion() is swapping it.
  static os::Queue queue("com.vendrel.hotpatch");
  return queue;
}

}  // namespace

// Data that is no object gives the defaults, whose version 0 fails isValid(), so update() drops
// it.
QZXHotpatchConfig QZXHotpatchConfig::fromJSON(const os::Value& data) {
  QZXHotpatchConfig config;
  if (!data.is_object()) return config;
  config.resourceUrl = os::stringValue(os::valueForKey(data, "resource_url"));
  config.remark = os::stringValue(os::valueForKey(data, "remark"));
  config.version = os::longLongValue(os::valueForKey(data, "version"));
  config.disable = os::boolValue(os::valueForKey(data, "disable"));
  return config;
}

QZXHotpatchService& QZXHotpatchService::shareInstance() {
  static QZXHotpatchService instance;
  return instance;
}

// appVersion_ must be initialized first, as currentVersion() builds its key from it; the
// declaration order in the class guarantees that.
QZXHotpatchService::QZXHotpatchService() : appVersion_(QZXConfigCenterAdapter::appVersion()), version_(currentVersion()) {}

void QZXHotpatchService::reset() {
  // Callbacks already queued captured the old number and give up when they compare it. checksOut_
  // is not zeroed here: those callbacks still count it down, and it would end below zero.
  ++generation_;
  initialized_ = false;
  version_ = currentVersion();
  updatingVersion_ = 0;
  config_ = {};
  isValidPatch_ = true;
  installed_.reset();
  runningVersion_ = 0;
  os::script::PatchEngine::shared().reset();
}

// Versions of one app version are sibling folders named by plain decimal numbers, such as
// VarNel/1.0.0/12. initialize() depends on that when it looks for earlier versions next to the
// installed one.
fs::path QZXHotpatchService::installPathFor(long long version) const {
  return QZXHotpatchUtils::getDocumentDir() / "VarNel" / appVersion_ / std::to_string(version);
}

long long QZXHotpatchService::currentVersion() const {
  // The key carries the app version, so an updated app starts again at 0 and ignores patches
  // installed for the previous one.
  return os::UserDefaults::standardUserDefaults().integerForKey("VarnelVersion_" + appVersion_);
}

namespace {

// Holds the version being run, and exists only from just before a run until just after it. A value
// found at launch therefore means the run never finished.
std::string runningKey(const std::string& appVersion) { return "VarnelRunning_" + appVersion; }
std::string setAsideKey(const std::string& appVersion) { return "VarnelSetAside_" + appVersion; }
std::string keyDigestsKey(const std::string& appVersion) { return "VarnelKeyDigests_" + appVersion; }
// Every version ever set aside (the key above keeps the last one).
std::string setAsideListKey(const std::string& appVersion) { return "VarnelSetAsideList_" + appVersion; }

}  // namespace

long long QZXHotpatchService::setAsideVersion() const {
  return os::UserDefaults::standardUserDefaults().integerForKey(setAsideKey(appVersion_));
}

bool QZXHotpatchService::isSetAside(long long version) const {
  // 0 stands for no patch, and setAsideVersion() is also 0 when nothing was set aside; without
  // this test the two would match.
  if (version == 0) return false;
  if (version == setAsideVersion()) return true;
  os::Value list = os::UserDefaults::standardUserDefaults().objectForKey(setAsideListKey(appVersion_));
  if (!list.is_array()) return false;
  return std::any_of(list.begin(), list.end(), [&](const os::Value& v) { return os::longLongValue(v) == version; });
}

os::Value QZXHotpatchService::installedKeyDigests() const {
  os::Value digests = os::UserDefaults::standardUserDefaults().objectForKey(keyDigestsKey(appVersion_));
  // Callers index the result and call contains() on it, so anything but an object is replaced by
  // an empty one.
  return digests.is_object() ? digests : os::Value::object();
}

void QZXHotpatchService::rememberKeyDigest(const std::string& digest, long long version) {
  if (digest.empty()) return;
  os::Value digests = installedKeyDigests();
  // The first version seen with a digest stays. If a KEY came with version 5, the entry remains 5,
  // which is how updateToVersion() recognises the same KEY offered as 9.
  if (digests.contains(digest)) return;
  digests[digest] = version;
  auto& defaults = os::UserDefaults::standardUserDefaults();
  defaults.setObject(digests, keyDigestsKey(appVersion_));
  defaults.synchronize();
}

// Records the decision for later runs; a patch already evaluated in this process is not unloaded.
// The version goes both into the key for the last one and into the list, which holds it once
// however often this is called.
void QZXHotpatchService::setAside(long long version, const std::string& why) {
  QZLogWarn("script patch %ld set aside, it will not run again: %@", version, why);
  auto& defaults = os::UserDefaults::standardUserDefaults();
  defaults.setInteger(version, setAsideKey(appVersion_));
  os::Value list = defaults.objectForKey(setAsideListKey(appVersion_));
  if (!list.is_array()) list = os::Value::array();
  if (std::none_of(list.begin(), list.end(), [&](const os::Value& v) { return os::longLongValue(v) == version; })) {
    list.push_back(version);
  }
  defaults.setObject(list, setAsideListKey(appVersion_));
  defaults.synchronize();
}

void QZXHotpatchService::setAsideUnfinishedRun() {
  auto& defaults = os::UserDefaults::standardUserDefaults();
  long long unfinished = defaults.integerForKey(runningKey(appVersion_));
  if (unfinished == 0) return;
  // The mark is removed so that one unfinished run is counted once; the synchronize() in
  // setAside() writes the removal and the new entry together.
  defaults.removeObjectForKey(runningKey(appVersion_));
  setAside(unfinished, "the app ended while it ran");
}

void QZXHotpatchService::saveCurrentVersion() {
  auto& defaults = os::UserDefaults::standardUserDefaults();
  // Writes version_ as it stands, so the caller assigns it first.
  defaults.setInteger(version_, "VarnelVersion_" + appVersion_);
  defaults.synchronize();
}

std::string QZXHotpatchService::patchPublicKey() {
  return os::stringValue(os::valueForKey(QZCDeploymentSettings::named("hotpatch"), "publicKey"));
}

// ---------------------------------------------------------------------------------- the check

bool QZXHotpatchService::verifyPatchFile(const fs::path& file, const std::string& md5) {
  auto real = QZXHotpatchUtils::genMd5SignWithFile(file);
  // A file that cannot be hashed counts as a mismatch. The comparison is of exact text, so
  // upper-case digits would not match lower-case ones.
  if (!real || *real != md5) {
    QZLogDebug("patch file %@ md5 sign missmatched expected(%@), real(%@)", file.string(), md5, real.value_or(""));
    return false;
  }
  return true;
}

// Builds the chain of proof from the outside in: the public key recovers a text from "sign", that
// text must be the MD5 of "KEY", and only then is "KEY" parsed. Its contents are not interpreted
// before they are proven.
std::optional<os::Value> QZXHotpatchService::getKeyMapsFromPath(const fs::path& dir, std::string* keyDigest) {
  auto sign = os::AppHome::readFile(dir / "sign");
  auto key = os::AppHome::readFile(dir / "KEY");
  if (!sign || !key) {
    QZLogDebug("patch(%@) is cruppt, couldn't find sign info", dir.string());
    return std::nullopt;
  }
  auto signedText = QZXRSA::decryptData(*sign, patchPublicKey());
  if (!signedText || !os::text::isValidUTF8(*signedText)) {
    QZLogDebug("sign file in the patch(%@) is broken", dir.string());
    return std::nullopt;
  }
  std::string keyMd5 = os::security::md5Hex(*key);
  // The whole recovered text is compared, so even a trailing line break inside the signature makes
  // the patch fail.
  if (keyMd5 != *signedText) {
    QZLogDebug("patch(%@) is cruppt, key sign mismatch with that on servers(%@-%@)", dir.string(), keyMd5, *signedText);
    return std::nullopt;
  }
  auto map = QZXHotpatchUtils::json2Obj(*key);
  if (!map || !map->is_object()) {
    QZLogDebug("parse key file failed");
    return std::nullopt;
  }
  // Written only on success; a caller's string is left as it was when the check fails.
  if (keyDigest) *keyDigest = keyMd5;
  return map;
}

// Passes a folder as a whole or not at all: one script that is unlisted, unreadable or changed
// rejects it. It uses no member, which lets the work queue call it.
std::optional<QZXVerifiedPatch> QZXHotpatchService::verifyPatch(const fs::path& dir) {
  QZLogDebug("verify patch in directory: %@", dir.string());
  std::error_code ec;
  // The error_code overload makes a missing folder an ordinary failure instead of an exception, as
  // on a first launch when version 0 has no folder.
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  std::string keyDigest;
  auto keyMap = getKeyMapsFromPath(dir, &keyDigest);
  if (!keyMap) {
    QZLogDebug("keyMap load failed");
    return std::nullopt;
  }
  // symlink_status() does not follow links, so a main.js that is a link is refused here. Otherwise
  // the folder could pass and yet have no main.js among its scripts.
  if (!fs::is_regular_file(fs::symlink_status(dir / "main.js", ec))) {
    QZLogDebug("couldn't find main patch file in patch dir(%@)", dir.string());
    return std::nullopt;
  }
  QZXVerifiedPatch patch;
  patch.keyMap = *keyMap;
  patch.keyDigest = keyDigest;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string relative = it->path().lexically_relative(dir).string();
    // Files with another extension need no entry in "KEY", and they never reach `scripts`, so they
    // cannot be run.
    if (it->path().extension() != ".js") continue;
    const os::Value& expected = os::valueForKey(*keyMap, it->path().filename().string());
    if (!expected.is_string()) {
      QZLogDebug("patch file %@ md5 sign is missed", relative);
      return std::nullopt;
    }
    // The bytes hashed are the bytes kept: what runs later is exactly what was checked.
    auto bytes = os::AppHome::readFile(it->path());
    if (!bytes || os::security::md5Hex(*bytes) != expected.get<std::string>()) {
      QZLogDebug("patch file %@ md5 sign missmatched expected(%@), real(%@)", it->path().string(),
                 expected.get<std::string>(), bytes ? os::security::md5Hex(*bytes) : std::string());
      QZLogDebug("patch file %@ md5 sign not match with record", relative);
      return std::nullopt;
    }
    // A link is checked like any file but never run: include() takes only the patch's own files.
    if (it->is_regular_file() && !it->is_symlink()) patch.scripts[relative] = *bytes;
  }
  // An error while walking also ends the loop, so it has to be told apart from a finished walk; a
  // folder read only in part must not pass.
  if (ec) return std::nullopt;
  QZLogDebug("patch(%@) verification pass", dir.string());
  return patch;
}

// ---------------------------------------------------------------------------------- start

void QZXHotpatchService::defineInclude() {
  // Only registers the set-up under its name; initialize() must call this before it passes that
  // name to addExtensions().
  os::script::PatchEngine::registerExtensionClass(kQZXVarNelLoaderInclude, [](os::script::PatchContext& context) {
    context.defineFunction("include", [](const os::Value& arguments) -> os::script::PatchCallResult {
      std::string name = arguments.is_array() && !arguments.empty() ? os::stringValue(arguments[0]) : std::string();
      // A loose filter: ".js" may stand anywhere in the name. What decides is the lookup in
      // runScript(), which knows only verified files.
      if (name.empty() || name.find(".js") == std::string::npos) return {};
      QZXHotpatchService::shareInstance().runScript(name);
      return {};
    });
  });
}

void QZXHotpatchService::initialize() {
  if (initialized_) return;
  initialized_ = true;
  defineInclude();
  // Has to come before isSetAside() is asked below, so that a version that ended the last process
  // is already excluded, and before a new run overwrites the mark.
  setAsideUnfinishedRun();
  auto& engine = os::script::PatchEngine::shared();
  engine.start();
  engine.addExtensions({kQZXVarNelLoaderInclude});
  // The centre holds its observers; this one lives as long as the process.
  QZXConfigCenterAdapter::shareInstance().registerObserver(
      kQZXHotPatchMajorKey, std::shared_ptr<QZXConfigChangeObserver>(this, [](QZXConfigChangeObserver*) {}));
  long long version = version_;
  unsigned generation = generation_;
  // The installed version; when it was set aside, the versions before it that were not, newest first:
  // the first whose folder still passes the check runs in its place (the folders are read on the queue).
  bool setAsideNewest = isSetAside(version);
  std::set<long long> setAside;
  if (setAsideNewest) {
    os::Value list = os::UserDefaults::standardUserDefaults().objectForKey(setAsideListKey(appVersion_));
    if (list.is_array()) {
      for (const auto& v : list) setAside.insert(os::longLongValue(v));
    }
    // Covers a last version that is missing from the list; the set absorbs the duplicate when it
    // is in both.
    setAside.insert(setAsideVersion());
  }
  fs::path installed = installPathFor(version);
  // Counted down in the main-thread callback; until then isSettled() stays false.
  ++checksOut_;
  workQueue().async([this, version, installed, setAsideNewest, setAside, generation] {
    std::vector<std::pair<long long, fs::path>> candidates;
    // An installed version that was not set aside is the only candidate. If its folder is damaged
    // no older version steps in; update() fetches it again when the centre names it.
    if (!setAsideNewest) {
      candidates.emplace_back(version, installed);
    } else {
      std::error_code ec;
      for (fs::directory_iterator it(installed.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Eighteen digits always fit a long long, whose largest value has nineteen, so std::stoll
        // cannot throw on a name that gets past this line.
        if (name.empty() || name.size() > 18 || name.find_first_not_of("0123456789") != std::string::npos) continue;
        long long earlier = std::stoll(name);
        // With 12 set aside, folders 9, 10, 12 and 14 present and 10 set aside as well, only 9 is
        // left: 14 is not earlier than the installed version.
        if (earlier > 0 && earlier < version && !setAside.count(earlier)) candidates.emplace_back(earlier, it->path());
      }
      // Directory order is unspecified, and the loop below takes the first folder that passes.
      std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    }
    std::optional<QZXVerifiedPatch> patch;
    long long runs = 0;
    for (const auto& [candidate, dir] : candidates) {
      patch = verifyPatch(dir);
      if (patch) {
        runs = candidate;
        break;
      }
    }
    os::RunLoop::main().async([this, version, generation, patch, runs, setAsideNewest] {
      // Comes before every early return, or a dropped result would leave the service unsettled for
      // good.
      --checksOut_;
      // An update that ended meanwhile has run its own patch.
      if (generation != generation_ || version != version_ || installed_) return;
      if (setAsideNewest) {
        if (!patch) {
          QZLogWarn("script patch %ld not run: it was set aside", version);
          return;
        }
        QZLogWarn("script patch %ld not run: it was set aside; version %ld, the one before it, runs instead", version, runs);
      } else {
        isValidPatch_ = patch.has_value();
        if (!patch) {
          QZLogDebug("patch file is invalid");
          return;
        }
      }
      // What was installed before its KEY was remembered is remembered now.
      rememberKeyDigest(patch->keyDigest, runs);
      // Both fields must be set before enableHotpatch(), which reads the version to mark and the
      // scripts to run from them.
      installed_ = patch;
      runningVersion_ = runs;
      enableHotpatch();
    });
  });
}

void QZXHotpatchService::enableHotpatch() {
  if (!isValidPatch_ || !installed_) return;
  // Also reached after an install: if version 12 was set aside and its damaged folder is fetched
  // again, the files are replaced but still not run.
  if (isSetAside(runningVersion_)) {
    QZLogWarn("script patch %ld not run: it was set aside", runningVersion_);
    return;
  }
  QZLogDebug("start to run patch file");
  // Noted on disk before the run and cleared after it: a run the process never comes back from is
  // found at the next start and set aside.
  auto& defaults = os::UserDefaults::standardUserDefaults();
  defaults.setInteger(runningVersion_, runningKey(appVersion_));
  defaults.synchronize();
  // The script may install another patch and change runningVersion_, so the blame below goes to
  // the version that began this run.
  long long version = runningVersion_;
  runScript("main.js");
  bool stopped = os::script::PatchEngine::shared().lastRunHitLimit();
  defaults.removeObjectForKey(runningKey(appVersion_));
  defaults.synchronize();
  // A script that merely fails is not set aside; only a run for which lastRunHitLimit() is true
  // is.
  if (stopped) setAside(version, os::script::PatchEngine::shared().lastError());
}

void QZXHotpatchService::runScript(const std::string& relativePath) {
  if (!installed_) return;
  // Only a file of the installed patch, by its path inside the folder, as it was verified.
  fs::path normal = fs::path(relativePath).lexically_normal();
  // Normalizing turns "./lib/../a.js" into "a.js", which can be found, while "../a.js" keeps its
  // dots and matches no key, since the keys are paths inside the folder.
  auto it = installed_->scripts.find(normal.string());
  if (normal.is_absolute() || it == installed_->scripts.end()) return;
  std::string source = it->second;  // the script may install another patch while it runs
  auto& engine = os::script::PatchEngine::shared();
  engine.start();
  engine.evaluateScript(os::text::isValidUTF8(source) ? std::optional<std::string>(source) : std::nullopt,
                        normal.filename().string());
}

// ---------------------------------------------------------------------------------- updates

void QZXHotpatchService::update(const std::string& majorKey, const os::Value& data) {
  if (majorKey != kQZXHotPatchMajorKey) return;
  QZXHotpatchConfig config = QZXHotpatchConfig::fromJSON(data);
  // Drops version 0 and below, which covers replies without a usable version.
  if (!config.isValid()) return;
  if (config.disable) {
    // What disabling should undo is not settled: nothing is installed, what runs keeps running.
    QZLogDebug("remove current patch");
    return;
  }
  // One download per version: a reply repeating the version being fetched changes nothing.
  if (updatingVersion_ != 0 && config.version <= updatingVersion_) return;
  if (config.version > version_) {
    updateToVersion(config);
    return;
  }
  if (config.version < version_) {
    QZLogDebug("the patch version on servers(%@) is lower or same with current(%@), ingnor it ", config.version, version_);
    return;
  }
  // The installed version again: fetched anew only when its folder no longer passes the check.
  long long version = version_;
  unsigned generation = generation_;
  fs::path dir = installPathFor(version);
  ++checksOut_;
  workQueue().async([this, config, version, generation, dir] {
    bool valid = verifyPatch(dir).has_value();
    os::RunLoop::main().async([this, config, version, generation, valid] {
      --checksOut_;
      // Even a damaged folder is left alone if an update began in the meantime, since two fetches
      // would then compete.
      if (valid || generation != generation_ || version != version_ || updatingVersion_ != 0) return;
      QZLogDebug("try to fix invalid patch");
      updateToVersion(config);
    });
  });
}

// Downloads into a temporary folder and checks it there, so a bad download never touches an
// installed version. The download callback reads generation_ and calls finishUpdate() directly, so
// it must arrive on the main thread.
void QZXHotpatchService::updateToVersion(const QZXHotpatchConfig& config) {
  config_ = config;
  updatingVersion_ = config.version;
  long long version = config.version;
  unsigned generation = generation_;
  fs::path unzip = os::AppHome::temporaryDirectory() /
                   ("patch_" + appVersion_ + "_" + std::to_string(version) + "_unzip");
  fs::path target = installPathFor(version);
  // Copied here because the queue must not read the service's state; the replay test uses the
  // digests known when the download began.
  os::Value digests = installedKeyDigests();
  QZXHotpatchUtils::downRemoteResourceWithUrl(
      config.resourceUrl, unzip, [this, version, generation, unzip, target, digests](os::ErrorRef error) {
        if (generation != generation_) return;
        if (error) {
          QZLogWarn("script patch %ld could not be fetched: %@", version, error->description());
          workQueue().async([unzip] { QZXHotpatchUtils::removeFile(unzip); });
          finishUpdate(version, false, std::nullopt);
          return;
        }
        workQueue().async([this, version, generation, unzip, target, digests] {
          auto patch = verifyPatch(unzip);
          // A digest stored with 5 is refused when offered as 9, but accepted when offered as 5
          // again, which is what repairing a damaged folder needs.
          bool replayed = patch && digests.contains(patch->keyDigest) &&
                          os::longLongValue(digests[patch->keyDigest]) != version;
          bool moved = false;
          if (replayed) {
            // A signed KEY proves the files, not the number they are offered under: an old patch offered
            // again as a newer version would roll the app back.
            QZLogWarn("script patch %ld refused: the same files were installed before as version %ld", version,
                      os::longLongValue(digests[patch->keyDigest]));
            patch.reset();
          } else if (patch) {
            std::error_code ec;
            // The first install for an app version has no parent folder yet. An error here is not
            // examined, as the move then fails and reports it.
            fs::create_directories(target.parent_path(), ec);
            os::ErrorRef moveError;
            moved = os::storage::replaceItem(unzip, target, &moveError);
            if (!moved) QZLogDebug("failed to mov to target dir %@, reason:%@", target.string(), moveError->description());
          } else {
            QZLogWarn("script patch %ld refused: it does not pass the signature check", version);
          }
          if (!moved) QZXHotpatchUtils::removeFile(unzip);
          os::RunLoop::main().async([this, version, generation, moved, patch, replayed] {
            if (generation != generation_) return;
            // Only a failed check marks the patch invalid. A replay, whose `patch` was reset
            // above, and a failed move leave the flag as it was.
            if (!patch && !replayed) isValidPatch_ = false;
            finishUpdate(version, moved, moved ? patch : std::nullopt);
          });
        });
      });
}

void QZXHotpatchService::finishUpdate(long long version, bool installed, std::optional<QZXVerifiedPatch> patch) {
  // Cleared on failure too, so the next reply naming this version can start a new attempt;
  // version_ is unchanged in that case.
  updatingVersion_ = 0;
  if (!installed || !patch) {
    QZLogDebug("update patch to version(%ld) failed", version);
    return;
  }
  version_ = version;
  // Saved before the script runs: if version 12 crashes the app, the next launch finds 12 both
  // installed and marked as running, sets it aside and looks for an earlier one.
  saveCurrentVersion();
  // Reads the digest from `patch`, so it has to precede the std::move below.
  rememberKeyDigest(patch->keyDigest, version);
  isValidPatch_ = true;
  installed_ = std::move(patch);
  runningVersion_ = version;
  QZLogDebug("update patch to version(%ld) complete", version);
  enableHotpatch();
}
