#pragma once
// The shared memory-and-disk key-value store ("QZXCache") in which screens keep the last server
// records they need again. Values are records; they are archived with their class names, so a record
// class read back from the cache must be registered (OS_RECORD_REGISTER).
#include <memory>
#include <optional>
#include <string>

#include "base/QZXJSONModel.h"
#include "os/storage/Cache.h"

class QZCCache {
 public:
  static QZCCache& sharedCache();

  // The stored record, or nullptr. Reads memory, then disk, before returning.
  std::shared_ptr<QZXJSONModel> objectForKey(const std::optional<std::string>& key);
  template <class T>
  std::shared_ptr<T> objectForKey(const std::optional<std::string>& key) {
    return std::dynamic_pointer_cast<T>(objectForKey(key));
  }
  // Stores the record in memory and on disk before returning. A nil key or record stores nothing: the
  // refusal is logged as an error ("setting nil key or value to QZCache! ...") and false returned.
  bool setObject(const QZXJSONModel* value, const std::optional<std::string>& key);
  bool setObject(const std::shared_ptr<const QZXJSONModel>& value, const std::optional<std::string>& key) {
    return setObject(value.get(), key);
  }
  void removeObjectForKey(const std::optional<std::string>& key);
  void removeAllObjects();

  explicit QZCCache(std::shared_ptr<os::storage::Cache> store);

 private:
  std::shared_ptr<os::storage::Cache> store_;
};
