/*
 * Empties the sync cache when the stored version is missing or differs from the running one.
 */
#include "sync/KSYClearCacheUtils.h"

#include "sync/KSYCache.h"
#include "sync/KSYContext.h"
#include "sync/KSYTopicManager.h"
#include "sync/KSYUplinkPersistenceManager.h"

void KSYClearCacheUtils::clearAllCacheIfNeeded() {
  KSYCache cache;
  std::string version = KSYUtils::appVersion();
  const os::Value stored = cache.objectForKey(kKSYLastAppVersionKey);
  if (stored.is_string() && stored.get<std::string>() == version) return;
  cache.removeAllObjects();
  // Must follow the wipe, which would remove it and so cause another wipe next time.
  cache.setObject(version, kKSYLastAppVersionKey);
  KSYUplinkPersistenceManager().deleteUploadedData();
}
