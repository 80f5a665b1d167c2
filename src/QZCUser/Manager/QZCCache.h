#pragma once
// The shared memory-and-disk key-value store ("QZXCache") in which screens keep the last server
// records they need again. Values are records; they are archived with their class names, so a record
// class read back from the cache must be registered (OS_RECORD_REGISTER).
//
// Every entry belongs to the courier signed in when it was stored: it is kept under its key and his
// user id (QZCSessionFacts' profile), so a screen reads only the signed-in courier's own entry, never
// one another courier left; with nobody signed in nothing is read or stored. A sign-out removes every
// entry (removeAllObjects), and the disk store overwrites what it deletes. Main thread.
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
  // Every entry of every courier, from memory and disk.
  void removeAllObjects();

  explicit QZCCache(std::shared_ptr<os::storage::Cache> store);

 private:
  // The store's key of the signed-in courier's entry under `key`; absent without a key or a courier.
  static std::optional<std::string> courierKey(const std::optional<std::string>& key);
  std::shared_ptr<os::storage::Cache> store_;
};
