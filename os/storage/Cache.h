#pragma once
// A named memory-and-disk key-value cache.
//
// Every operation is synchronous: a value set is in memory and on disk before setObject returns, and a
// read looks in memory first, then on disk. The memory layer keeps the most recently used entries up
// to a count limit; the disk layer is one SQLite file per store, kept across restarts:
// <app home>/Library/Caches/<name>/cache.sqlite. All operations may be called from any thread.
//
// Values are os::Value (kept on disk as JSON text) or raw bytes. A missing key, an empty key or an
// absent (null) value is refused: nothing is stored and an error line is logged; nothing throws.
#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

namespace os::storage {

class Database;
class Statement;

class Cache : public os::Object {
 public:
  struct Options {
    std::size_t countLimit = 200;  // entries kept in memory; 0 keeps none there
    // Folder of the disk file; empty means <app home>/Library/Caches/<name>.
    std::filesystem::path directory;
  };

  // The process-wide store with this name, made on first use (thread-safe).
  static std::shared_ptr<Cache> named(const std::string& name);

  explicit Cache(std::string name);
  Cache(std::string name, Options options);
  ~Cache() override;

  const std::string& name() const { return name_; }
  // The SQLite file of the disk layer.
  const std::filesystem::path& path() const { return path_; }
  // False when the disk file could not be opened; the cache then works in memory only.
  bool hasDiskStore() const;

  // The value stored under `key`, or absent (null) when there is none or it was stored as bytes.
  Value objectForKey(const std::optional<std::string>& key);
  // The bytes stored under `key`, or absent when there are none or a value was stored there.
  std::optional<std::string> dataForKey(const std::optional<std::string>& key);
  bool containsObjectForKey(const std::optional<std::string>& key);

  // Stores in both layers, replacing what the key held. False when refused (nil key or value) or when
  // the disk write failed (the memory layer still holds the value then).
  bool setObject(const std::optional<Value>& value, const std::optional<std::string>& key);
  bool setData(const std::optional<std::string>& bytes, const std::optional<std::string>& key);

  void removeObjectForKey(const std::optional<std::string>& key);
  void removeAllObjects();
  // Empties the memory layer only (what a memory warning does); the disk keeps everything.
  void removeAllMemoryObjects();

  std::string className() const override { return "Cache"; }

 private:
  using Entry = std::variant<Value, std::string>;  // a value or raw bytes
  struct Node {
    Entry entry;
    std::list<std::string>::iterator position;
  };

  bool store(Entry entry, const std::string& key);
  std::optional<Entry> lookup(const std::string& key);
  void remember(const std::string& key, Entry entry);
  void forget(const std::string& key);
  void openDisk();
  std::optional<Entry> readDisk(const std::string& key);
  bool writeDisk(const std::string& key, const Entry& entry);
  bool removeDisk(const std::string& key);

  std::string name_;
  Options options_;
  std::filesystem::path path_;

  std::mutex mutex_;
  std::list<std::string> recency_;  // most recently used first
  std::unordered_map<std::string, Node> memory_;
  std::shared_ptr<Database> db_;
  std::unique_ptr<Statement> select_, upsert_, remove_, removeAll_;
};

}  // namespace os::storage
