#include "QZCUser/Manager/QZCCache.h"

#include "os/foundation/Format.h"
#include "os/log/Log.h"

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
    os::log::Log::sharedInstance().log(
        os::log::FlagError, __FILE__, __func__, __LINE__,
        os::format("setting nil key or value to QZCache! key: %@, value %@", key,
                   value ? std::optional<std::string>(value->className()) : std::nullopt),
        false);
    return false;
  }
  return store_->setObject(value->encode(), key);
}

void QZCCache::removeObjectForKey(const std::optional<std::string>& key) { store_->removeObjectForKey(key); }

void QZCCache::removeAllObjects() { store_->removeAllObjects(); }
