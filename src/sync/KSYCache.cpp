/*
 * Gives all KSYCache objects one process-wide defaults suite, so they see each other's changes.
 * Mutators change the suite first and synchronize once at the end; a failed write is at most
 * logged, and the caller is not told.
 */
#include "sync/KSYCache.h"

#include "base/QZXLog.h"
#include "os/foundation/UserDefaults.h"

namespace {
os::UserDefaults& suite() {
  static os::UserDefaults defaults(KSYCache::kSuiteName);
  return defaults;
}
}  // namespace

os::Value KSYCache::objectForKey(const std::string& key) const { return suite().objectForKey(key); }

// Goes through the batch form, so a single value gets the same write and failure log.
void KSYCache::setObject(const os::Value& value, const std::string& key) { setObjects({{key, value}}); }

void KSYCache::setObjects(const std::vector<std::pair<std::string, os::Value>>& values) {
  for (const auto& [key, value] : values) suite().setObject(value, key);
  if (!suite().synchronize()) QZLogError("the sync cache could not be written");
}

void KSYCache::removeObjectForKey(const std::string& key) {
  suite().removeObjectForKey(key);
  suite().synchronize();
}

void KSYCache::removeObjectsForKeys(const std::vector<std::string>& keys) {
  // Without keys nothing changes, so the file write is spared.
  if (keys.empty()) return;
  for (const auto& key : keys) suite().removeObjectForKey(key);
  if (!suite().synchronize()) QZLogError("the sync cache could not be written");
}

std::vector<std::string> KSYCache::keys() const {
  std::vector<std::string> out;
  os::Value all = suite().dictionaryRepresentation();
  for (auto it = all.begin(); it != all.end(); ++it) out.push_back(it.key());
  return out;
}

void KSYCache::removeAllObjects() {
  // The loop walks a separate snapshot, so removals from the suite do not disturb it.
  os::Value all = suite().dictionaryRepresentation();
  for (auto it = all.begin(); it != all.end(); ++it) suite().removeObjectForKey(it.key());
  suite().synchronize();
}
