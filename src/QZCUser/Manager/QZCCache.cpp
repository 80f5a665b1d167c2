#include "QZCUser/Manager/QZCCache.h"

#include "QZCUser/Manager/QZCSessionFacts.h"
#include "base/QZXLog.h"

QZCCache& QZCCache::sharedCache() {
  static QZCCache cache(os::storage::Cache::named("QZXCache"));
  return cache;
}

QZCCache::QZCCache(std::shared_ptr<os::storage::Cache> store) : store_(std::move(store)) {}

std::optional<std::string> QZCCache::courierKey(const std::optional<std::string>& key) {
  if (!key) return std::nullopt;
  auto profile = QZCSessionFacts::sharedInstance().profile();
  if (!profile || !profile->qzUserId || profile->qzUserId->empty()) return std::nullopt;
  // The user id after a separator no key of the app holds: "<key>\x1F<user id>".
  return *key + '\x1f' + *profile->qzUserId;
}

std::shared_ptr<QZXJSONModel> QZCCache::objectForKey(const std::optional<std::string>& key) {
  auto stored = courierKey(key);
  if (!stored) return nullptr;
  os::Value archived = store_->objectForKey(stored);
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
  auto stored = courierKey(key);
  if (!stored) {
    // A reply that came after its courier signed out: it is nobody's to keep.
    QZLogWarn("no courier to keep a cache entry for. key: %@", key);
    return false;
  }
  return store_->setObject(value->encode(), stored);
}

void QZCCache::removeObjectForKey(const std::optional<std::string>& key) {
  if (auto stored = courierKey(key)) store_->removeObjectForKey(stored);
}

void QZCCache::removeAllObjects() { store_->removeAllObjects(); }
