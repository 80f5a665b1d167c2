/*
 * Holds one JSON configuration object per registered major key in memory, backed by a file per key
 * and a list file of the keys. initialize() loads these files, merges in keys registered earlier
 * and then queries the server. A reply runs through processRemoteConfig(), updateConfigWithJson()
 * and processNewConfigEntry(), which merges each entry and tells the observers, and ends in
 * saveConfig(). configurationVersions_ links the two ends: syncConfig() fills it with the versions
 * it reports, and saveConfig() writes only configurations newer than those. A generation counter,
 * raised by reset(), turns replies to earlier queries into no-ops.
 */
#include "QZCUser/ConfigCenter/QZXConfigCenterAdapter.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "QZCUser/ConfigCenter/QZXHotpatchUtils.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "base/QZXLog.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/RunLoop.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kQueryAPI = "vendrel.pardo.configcenter.query";

// The integer a version reads as: a number, or the leading digits of a text; 0 when absent.
// The largest configuration version taken (2^53, the largest whole number every JSON reader keeps exactly).
constexpr long long kMaxVersion = 9007199254740992LL;

// A configuration's version: a whole number or its decimal text; 0 when it has none; absent when it
// lies out of range (1e300, "99999999999999999999"), which makes the entry invalid.
std::optional<long long> versionNumber(const os::Value& v) {
  // Unsigned values are tested first and compared before any narrowing: 18446744073709551615 is
  // refused here, whereas a cast to long long would turn it into -1.
  if (v.is_number_unsigned()) {
    auto n = v.get<unsigned long long>();
    return n <= static_cast<unsigned long long>(kMaxVersion) ? std::optional<long long>(static_cast<long long>(n)) : std::nullopt;
  }
  if (v.is_number_integer()) {
    auto n = v.get<long long>();
    return n >= -kMaxVersion && n <= kMaxVersion ? std::optional<long long>(n) : std::nullopt;
  }
  if (v.is_number()) {
    double d = v.get<double>();
    // The negated form also refuses NaN, for which both comparisons are false. The test must come
    // before the cast, because converting a double outside the range of long long is undefined. A
    // fraction is cut off, so 3.9 reads as 3.
    if (!(d >= -static_cast<double>(kMaxVersion) && d <= static_cast<double>(kMaxVersion))) return std::nullopt;
    return static_cast<long long>(d);
  }
  if (v.is_string()) {
    long long n = os::longLongValue(v.get<std::string>());
    return n >= -kMaxVersion && n <= kMaxVersion ? std::optional<long long>(n) : std::nullopt;
  }
  // Null, booleans, arrays and objects end here as version 0, which is valid, unlike the absent
  // result for a number out of range.
  return 0;
}

}  // namespace

QZXConfigCenterAdapter& QZXConfigCenterAdapter::shareInstance() {
  static QZXConfigCenterAdapter instance;
  return instance;
}

QZXConfigCenterAdapter::QZXConfigCenterAdapter() : sessionManager_(QZCTrellisSessionManager::manager()) {}

void QZXConfigCenterAdapter::reset() {
  // Raised before the cancelling, so that a handler that runs because of cancel() already finds
  // its generation outdated and leaves the cleared state alone.
  ++generation_;
  // Queries of the process before are no longer anyone's.
  for (auto& task : queries_) {
    if (task) task->cancel();
  }
  queries_.clear();
  sessionManager_ = QZCTrellisSessionManager::manager();
  // Observers are dropped as well and must register again. Writes already on the queue aren't
  // cancelled.
  observers_.clear();
  globalConfiguration_.clear();
  configurationVersions_ = os::Value::object();
  majorKeyArray_.clear();
  tmpMajorKeyArray_.clear();
  // Lets the next initialize() load and query afresh; until then new keys are collected in
  // tmpMajorKeyArray_ again.
  initializeCompleted_ = false;
}

fs::path QZXConfigCenterAdapter::getConfigInstallPath() {
  // Version and channel are part of the path, so an app update or another channel starts without
  // stored files and doesn't read the old ones.
  return QZXHotpatchUtils::getDocumentDir() / "ConfigCenter" / appVersion() / channelId();
}

// This list lies in the same folder as the per-key files, so a major key called "majorkey" would
// collide with it; loading and saving both skip that name.
fs::path QZXConfigCenterAdapter::majorKeyFile() { return getConfigInstallPath() / "majorkey"; }

// ---------------------------------------------------------------------------------- start

void QZXConfigCenterAdapter::initialize() {
  if (initializeCompleted_) return;
  // Must come before the merge, because loadConfig() empties majorKeyArray_ and would discard the
  // keys added below.
  loadConfig();
  if (!tmpMajorKeyArray_.empty()) {
    for (const auto& key : tmpMajorKeyArray_) {
      // The waiting list may name a key several times, once per early registration, and may repeat
      // keys from the file; each is added once.
      if (std::find(majorKeyArray_.begin(), majorKeyArray_.end(), key) == majorKeyArray_.end()) {
        majorKeyArray_.push_back(key);
      }
    }
    tmpMajorKeyArray_.clear();
    sortMajorKeyArray();
    saveMajorKeys();
  }
  // Has to be set before syncConfig(), which returns at once while it is false.
  initializeCompleted_ = true;
  syncConfig();
}

void QZXConfigCenterAdapter::loadConfig() {
  majorKeyArray_.clear();
  auto list = readConfigFile(majorKeyFile());
  if (list && list->is_array()) {
    for (const auto& key : *list) {
      if (key.is_string()) majorKeyArray_.push_back(key.get<std::string>());
    }
    QZLogDebug("load major key completed");
  } else {
    QZLogDebug("no major key is found");
  }
  for (const auto& key : majorKeyArray_) {
    // A key names its file: only a plain file name is read.
    if (key.empty() || key == "." || key == ".." || key.find('/') != std::string::npos || key == "majorkey") continue;
    auto config = readConfigFile(getConfigInstallPath() / key);
    // A missing or malformed file leaves the key registered but without configuration, so the next
    // query reports no version for it. Loading calls no observer; those registered earlier get
    // these values when a reply is processed.
    if (config && config->is_object()) globalConfiguration_[key] = *config;
  }
  sortMajorKeyArray();
}

std::optional<os::Value> QZXConfigCenterAdapter::readConfigFile(const fs::path& file) {
  auto text = os::AppHome::readFile(file);
  if (!text) {
    QZLogDebug("read config file(%@) failed, reason:(file not exist)", file.string());
    return std::nullopt;
  }
  bool ok = false;
  os::Value v = os::parseJSON(*text, &ok);
  if (!ok) {
    QZLogDebug("read config file(%@) failed, reason:(%@)", file.string(), std::string("not JSON"));
    return std::nullopt;
  }
  return v;
}

// Orders keys the way people read numbers in names and otherwise ignores case. As the comparator
// of the sort it must stay a strict order: equal strings give false both ways.
bool QZXConfigCenterAdapter::majorKeyLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    if (std::isdigit(ca) && std::isdigit(cb)) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      // Compare the runs by value: without leading zeros, a longer run is larger.
      std::size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      // For "key2" and "key10" the runs are "2" and "10", so 1 < 2 puts "key2" first, where a
      // plain text comparison would put it last. One digit is always kept, so "000" counts as "0".
      if (ei - si != ej - sj) return ei - si < ej - sj;
      // Runs of equal length sort the same as text and as numbers, so no conversion is needed and
      // long runs of digits can't overflow.
      int c = a.compare(si, ei - si, b, sj, ej - sj);
      if (c != 0) return c < 0;
      i = ei;
      j = ej;
      continue;
    }
    int la = std::tolower(ca), lb = std::tolower(cb);
    if (la != lb) return la < lb;
    ++i;
    ++j;
  }
  // At least one string is used up here, so the one that ended is the shorter and goes first:
  // "key" before "key1".
  if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
  // "a01" and "a1" get this far, since their runs have the same value; "a01" goes first because
  // '0' is less than '1'.
  return a < b;  // equal but for case or zeros: a fixed order all the same
}

void QZXConfigCenterAdapter::sortMajorKeyArray() {
  std::stable_sort(majorKeyArray_.begin(), majorKeyArray_.end(), majorKeyLess);
}

void QZXConfigCenterAdapter::saveMajorKeys() {
  os::Value list = os::Value::array();
  for (const auto& key : majorKeyArray_) list.push_back(key);
  // The text is made before queueing, so the write doesn't touch majorKeyArray_ from another
  // thread.
  std::string text = os::jsonText(list);
  writeQueue().async([text] { saveContent(text, majorKeyFile()); });
}

os::Queue& QZXConfigCenterAdapter::writeQueue() {
  // Files are written off the main thread, one after the other in the order they were asked for.
  static os::Queue queue("com.vendrel.configcenter.write");
  return queue;
}

void QZXConfigCenterAdapter::waitForWrites() { writeQueue().barrier(); }

bool QZXConfigCenterAdapter::saveContent(const std::string& content, const fs::path& file) {
  // An empty list of keys still gets written, because its text is "[]" and not empty.
  if (content.empty()) {
    QZLogDebug("content is empty");
    return false;
  }
  os::ErrorRef error;
  fs::path parent = file.parent_path();
  if (!os::AppHome::isDirectory(parent) && !os::AppHome::createDirectory(parent, true, &error)) {
    QZLogDebug("save(%@)failed. create pararent path(%@)failed, reason(%@)", file.string(), parent.string(),
               error ? error->description() : std::string());
    return false;
  }
  // A temporary file renamed over the old one: a kill leaves the old content or the new, never a part.
  if (!os::AppHome::writeFileAtomically(file, content, &error)) {
    QZLogDebug("save content to file(%@) failed", file.string());
    return false;
  }
  QZLogDebug("save content to file(%@) successed", file.string());
  return true;
}

// ---------------------------------------------------------------------------------- observers

void QZXConfigCenterAdapter::registerObserver(const std::string& majorKey,
                                              const std::shared_ptr<QZXConfigChangeObserver>& observer) {
  if (!observer) return;
  // The centre shares ownership of the observer until it is unregistered or reset() runs.
  // Duplicates aren't filtered: an observer registered twice for a key is told twice per change.
  observers_[majorKey].push_back(observer);
  if (auto it = globalConfiguration_.find(majorKey); it != globalConfiguration_.end()) {
    os::Value copy = it->second;  // the observer may change what the centre holds
    // Called synchronously, before registerObserver() returns, so the observer must be ready for
    // update() when it registers.
    observer->update(majorKey, copy);
  }
  updateMajorKey(majorKey);
}

void QZXConfigCenterAdapter::unregisterObserver(const std::string& majorKey, const QZXConfigChangeObserver* observer) {
  auto it = observers_.find(majorKey);
  if (it == observers_.end()) return;
  // Removes every registration of this observer under the key; the pointer is only compared. The
  // key itself stays in majorKeyArray_ and goes on being synchronised.
  std::erase_if(it->second, [observer](const auto& held) { return held.get() == observer; });
}

void QZXConfigCenterAdapter::notifyAllWithKey(const std::string& majorKey) {
  auto it = observers_.find(majorKey);
  if (it == observers_.end()) return;
  auto list = it->second;  // an observer may unregister while it is told
  auto config = globalConfiguration_.find(majorKey);
  // Taken as a copy, so each observer in this round gets data from the same moment even if one of
  // them changes the centre. Without a configuration they get an empty object.
  os::Value data = config == globalConfiguration_.end() ? os::Value::object() : config->second;
  for (const auto& observer : list) observer->update(majorKey, data);
}

void QZXConfigCenterAdapter::updateMajorKey(const std::string& majorKey) {
  if (!initializeCompleted_) {
    // No check for duplicates and no query yet; initialize() does both for all waiting keys
    // together.
    tmpMajorKeyArray_.push_back(majorKey);
    return;
  }
  // A second observer for a known key stops here and causes neither a write nor a query.
  if (std::find(majorKeyArray_.begin(), majorKeyArray_.end(), majorKey) != majorKeyArray_.end()) return;
  QZLogDebug("new major key（%@) is added, need to resycn config", majorKey);
  majorKeyArray_.push_back(majorKey);
  sortMajorKeyArray();
  saveMajorKeys();
  syncConfig();
}

// ---------------------------------------------------------------------------------- queries

std::optional<os::Value> QZXConfigCenterAdapter::queryConfigWithKey(const std::string& majorKey) const {
  auto it = globalConfiguration_.find(majorKey);
  if (it == globalConfiguration_.end()) return std::nullopt;
  return it->second;
}

os::Value QZXConfigCenterAdapter::queryConfigWithKey(const std::string& majorKey, const std::string& subKey,
                                                     const os::Value& defaultValue) const {
  auto it = globalConfiguration_.find(majorKey);
  if (it == globalConfiguration_.end() || !it->second.is_object()) return defaultValue;
  auto sub = it->second.find(subKey);
  // The default stands in only for a missing sub key; one that is present with a null value
  // returns that null.
  return sub == it->second.end() ? defaultValue : *sub;
}

os::Value QZXConfigCenterAdapter::queryWithMajorKey(const std::string& majorKey, const std::string& subKey,
                                                    const os::Value& defaultValue) const {
  return queryConfigWithKey(majorKey, subKey, defaultValue);
}

// ---------------------------------------------------------------------------------- the server

void QZXConfigCenterAdapter::syncConfig() {
  if (!initializeCompleted_) return;
  // Rebuilt from memory for each query. If "a" holds version 5 and "b" has no configuration, the
  // result is {"a": 5} and "b" is left out.
  configurationVersions_ = os::Value::object();
  sortMajorKeyArray();
  for (const auto& key : majorKeyArray_) {
    auto it = globalConfiguration_.find(key);
    if (it == globalConfiguration_.end() || !it->second.is_object()) continue;
    auto version = it->second.find("version");
    if (version != it->second.end() && !version->is_null()) configurationVersions_[key] = *version;
  }
  os::Value parameters = {{"channel_id", channelId()},
                          {"app_version", appVersion()},
                          {"version", "0"},
                          {"detail", QZXHotpatchUtils::toJsonString(configurationVersions_).value_or("")}};
  // Both handlers keep this number and compare it when the answer comes, so an answer to a query
  // from before reset() changes nothing.
  unsigned generation = generation_;
  // Finished tasks are dropped here so that the list doesn't grow with every query; it exists for
  // reset() to cancel those still running.
  std::erase_if(queries_, [](const os::net::HttpTaskRef& task) { return !task || task->isFinished(); });
  auto task = sessionManager_->GETWithAPI(
      kQueryAPI, parameters,
      [this, generation](const os::Value& data) {
        if (generation != generation_) return;
        if (data.is_object() && !data.empty()) processRemoteConfig(data);
      },
      [generation, this](const os::ErrorRef& error) {
        if (generation != generation_) return;
        QZLogDebug("query remote config failed, error=%@", error ? error->description() : std::string());
      });
  if (task) queries_.push_back(task);
}

void QZXConfigCenterAdapter::processRemoteConfig(const os::Value& data) {
  if (!data.is_object()) return;
  if (auto resource = data.find("resource"); resource != data.end() && resource->is_string()) {
    readResource(resource->get<std::string>());
  }
  auto newConfig = data.find("newconfig");
  // Without "newconfig" no observer is told and nothing is saved.
  if (newConfig == data.end()) return;
  std::optional<os::Value> parsed;
  // The configuration arrives as JSON text inside the JSON reply. If it is no string, parsed stays
  // absent and the update below still runs, telling observers of unchanged data.
  if (newConfig->is_string()) parsed = QZXHotpatchUtils::json2Obj(newConfig->get<std::string>());
  updateConfigWithJson(parsed);
  // Kept, so that the next start begins from what the server last said.
  saveConfig();
}

void QZXConfigCenterAdapter::updateConfigWithJson(const std::optional<os::Value>& newConfig) {
  auto keys = majorKeyArray_;  // an observer may register a new key while it is told
  // Goes by the registered keys, not by the reply: an entry for an unregistered key is ignored,
  // and a registered key missing from the reply is processed with a null entry.
  for (const auto& key : keys) {
    os::Value entry;
    if (newConfig && newConfig->is_object()) {
      if (auto it = newConfig->find(key); it != newConfig->end()) entry = *it;
    }
    processNewConfigEntry(entry, key);
  }
}

void QZXConfigCenterAdapter::processNewConfigEntry(const os::Value& entry, const std::string& majorKey) {
  bool whole = entry.is_object() && os::boolValue(entry.value("iswholeupdate", os::Value(false)));
  const os::Value* data = nullptr;
  if (entry.is_object()) {
    if (auto it = entry.find("data"); it != entry.end() && it->is_object()) data = &*it;
  }
  // A version out of range makes the entry invalid: it changes nothing, as an entry without data.
  if (data && data->contains("version") && !versionNumber((*data)["version"])) {
    QZLogWarn("configuration of majorKey(%@) refused: its version is out of range", majorKey);
    data = nullptr;
  }
  // Creates the configuration if there was none, so after a processed reply each key handled has
  // at least an empty object.
  os::Value& config = globalConfiguration_[majorKey];
  if (!config.is_object()) config = os::Value::object();
  if (whole) {
    // A whole update with empty data clears the configuration, while one without valid data leaves
    // it as it was. Nulls inside the data are kept here, unlike in the merge below.
    if (data) config = *data;
  } else if (data && !data->empty()) {
    for (auto it = data->begin(); it != data->end(); ++it) {
      // In a partial update null means delete: {"version":1,"a":1,"b":2} merged with
      // {"version":2,"b":null,"c":3} gives {"version":2,"a":1,"c":3}.
      if (it->is_null()) config.erase(it.key());
      else config[it.key()] = *it;
    }
  }
  // Runs even when nothing changed, and before the new state is written to disk.
  notifyAllWithKey(majorKey);
}

void QZXConfigCenterAdapter::saveConfig() {
  for (const auto& key : majorKeyArray_) {
    auto it = globalConfiguration_.find(key);
    if (it == globalConfiguration_.end()) {
      QZLogDebug("no configuration found for majorKey(%@)", key);
      continue;
    }
    QZLogDebug("save configuration for majorKey(%@)", key);
    if (key.empty() || key == "." || key == ".." || key.find('/') != std::string::npos || key == "majorkey") continue;
    auto reported = versionNumber(os::valueForKey(configurationVersions_, key));
    auto current = versionNumber(os::valueForKey(it->second, "version"));
    // Entries from the server were already checked on arrival, but one loaded from a file comes
    // here unchecked.
    if (!current) {
      QZLogWarn("configuration of majorKey(%@) not stored: its version is out of range", key);
      continue;
    }
    // With 5 reported and 7 now held, the file is written; with 5 and 5 it isn't, so a change that
    // doesn't raise the version stays in memory. A missing or out-of-range reported version counts
    // as 0, as does a missing current one, and 0 against 0 isn't written either.
    if (reported.value_or(0) >= *current) continue;
    auto text = QZXHotpatchUtils::toJsonString(it->second);
    if (!text) {
      QZLogDebug("config is empty");
      continue;
    }
    // Brought up to date at once, so a second save of the same version before the next query is
    // skipped.
    configurationVersions_[key] = it->second["version"];
    fs::path file = getConfigInstallPath() / key;
    // The block owns its copies of text, path and key, because the configuration may change again
    // before the queue gets to it.
    writeQueue().async([text = *text, file, key] {
      if (saveContent(text, file)) QZLogDebug("save (%@) success", key);
    });
  }
}

void QZXConfigCenterAdapter::readResource(const std::string& url) {
  fs::path dir = os::AppHome::temporaryDirectory() / QZXHotpatchUtils::getTempFileName();
  QZXHotpatchUtils::downRemoteResourceWithUrl(url, dir, [dir](os::ErrorRef error) {
    QZLogDebug("down load config file to tmpDir(%@)", dir.string());
    // A failed download is logged without returning, so the folder is removed in that case too.
    if (error) QZLogWarn("the configuration archive could not be fetched: %@", error->description());
    // Read off the main thread, then the folder goes: nothing of the archive stays behind.
    os::Queue::global().async([dir] {
      // Reading and removing share one block to keep their order: the folder must not go before
      // the file has been read.
      auto config = readConfigFile(dir / "newconfig");
      if (!config) QZLogDebug("config is empty");
      QZXHotpatchUtils::removeFile(dir);
    });
  });
}
