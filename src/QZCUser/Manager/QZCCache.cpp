#include "QZCUser/Manager/QZCCache.h"

#include "base/QZXLog.h"

QZCCache& QZCCache::sharedCache() {
  static QZCCache cache(os::storage::Cache::named("QZXCache"));
  return cache;
}

QZCCache::QZCCache(std::shared_ptr<os::storage::Cache> store) : store_(std::move(store)) {}

std::shared_ptr<QZXJSONModel> QZCCache::objectForKey(const std::optional<std::string>& key) {
  if (!key) return nullptr;
  os::Value archived = store_->objectForKey(key);
  if (archived.is_null()) return nullptr;
  return std::dynamic_pointer_cast<QZXJSONModel>(os::model::unarchive(archived));
}

bool QZCCache::setObject(const QZXJSONModel* value, const std::optional<std::string>& key) {
  if (!key || !value) {
    // A programming error: reported loudly, but the app goes on.
    QZLogError("setting nil key or value to QZCache! key: %@, value %@", key,
               value ? std::optional<std::string>(value->className()) : std::nullopt);
    return false;
  }
  return store_->setObject(value->encode(), key);
}

void QZCCache::removeObjectForKey(const std::optional<std::string>& key) { store_->removeObjectForKey(key); }

void QZCCache::removeAllObjects() { store_->removeAllObjects(); }
