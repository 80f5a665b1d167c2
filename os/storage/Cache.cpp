/*
 * Implements a two-layer key-value cache, with a hash map plus recency list in front of an SQLite
 * table that is reached through four statements prepared once. Public calls filter out nil keys,
 * take mutex_, then go through lookup() or store(), which keep the two layers in step. A disk hit
 * is copied back into memory, and a write goes to disk first and memory second. db_ is null when
 * setup failed, and the disk helpers then return early, leaving memory to work alone. The helpers
 * take no lock themselves, so they must run with mutex_ held.
 */
#include "os/storage/Cache.h"

#include <cstdlib>
#include <iostream>
#include <map>

#include "os/foundation/AppHome.h"
#include "os/storage/Database.h"

namespace os::storage {

namespace {

// Error lines of the cache. Written to the standard error stream until the cache is moved onto the
// shared logger.
void logError(const std::string& message) { std::cerr << "[os.storage] Error: " << message << std::endl; }

// These numbers are written to the kind column and outlive the process, so changing them would
// make existing files read back wrongly. They also match the alternatives of Entry: index 0 is a
// Value, index 1 is raw bytes.
enum Kind : int { kValueKind = 0, kBytesKind = 1 };

// An absent key and an empty one are treated alike by every public operation, so the helpers below
// can dereference the key freely.
bool isNilKey(const std::optional<std::string>& key) { return !key || key->empty(); }

// Keeps the two refused forms apart in the log: an absent key prints as (null), an empty one as a
// pair of quotes.
std::string keyText(const std::optional<std::string>& key) {
  if (!key) return "(null)";
  return "\"" + *key + "\"";
}

}  // namespace

// The map holds a shared_ptr for the rest of the process, so a named store is not closed when its
// last user lets go. The lock stays held while the store is built, so two threads asking for a new
// name cannot open it twice.
std::shared_ptr<Cache> Cache::named(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<Cache>> stores;
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = stores[name];
  if (!slot) slot = std::make_shared<Cache>(name);
  return slot;
}

Cache::Cache(std::string name) : Cache(std::move(name), Options()) {}

// A given directory replaces the default folder entirely and the name is not added to it:
// directory /a/b gives /a/b/cache.sqlite. Caches given the same directory therefore share one file
// while each keeps its own memory layer.
Cache::Cache(std::string name, Options options) : name_(std::move(name)), options_(std::move(options)) {
  std::filesystem::path dir =
      options_.directory.empty() ? os::AppHome::cachesDirectory() / name_ : options_.directory;
  path_ = dir / "cache.sqlite";
  openDisk();
}

Cache::~Cache() {
  // Statements first: each holds the database.
  select_.reset();
  upsert_.reset();
  remove_.reset();
  removeAll_.reset();
  db_.reset();
}

void Cache::openDisk() {
  ErrorRef error;
  auto db = Database::open(path_, &error);
  if (!db) {
    logError("cache \"" + name_ + "\" cannot open its disk store " + path_.string() + ": " +
             error->localizedDescription().value_or(""));
    return;
  }
  db->setBusyTimeout(2.0);
  // Write-ahead logging with normal syncing: a set stays synchronous but costs no full sync of the
  // file each time; a power cut can lose the last few sets, which a cache may. What is deleted or
  // replaced is overwritten with zeros, not left readable in free pages.
  if (!db->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA secure_delete = ON", &error) ||
      !db->exec("CREATE TABLE IF NOT EXISTS entries ("
                "key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value BLOB NOT NULL)",
                &error) ||
      !(select_ = db->prepare("SELECT kind, value FROM entries WHERE key = ?", &error)) ||
      !(upsert_ = db->prepare("INSERT OR REPLACE INTO entries (key, kind, value) VALUES (?, ?, ?)", &error)) ||
      !(remove_ = db->prepare("DELETE FROM entries WHERE key = ?", &error)) ||
      !(removeAll_ = db->prepare("DELETE FROM entries", &error))) {
    logError("cache \"" + name_ + "\" cannot use its disk store " + path_.string() + ": " +
             error->localizedDescription().value_or(""));
    // Some statements may already exist, and each one owns a share of the database. Dropping them
    // lets the connection close when the local db goes out of scope.
    select_.reset();
    upsert_.reset();
    remove_.reset();
    removeAll_.reset();
    return;
  }
  db_ = std::move(db);
}

// Reads db_ without the lock: it is assigned only while the cache is being constructed and reset
// only in the destructor.
bool Cache::hasDiskStore() const { return db_ != nullptr; }

// ---- memory layer (callers hold mutex_) ----

void Cache::remember(const std::string& key, Entry entry) {
  // Without this test a limit of 0 would insert the entry and evict it again at once.
  if (options_.countLimit == 0) return;
  auto it = memory_.find(key);
  if (it != memory_.end()) {
    it->second.entry = std::move(entry);
    // splice moves the list node without copying it, so the iterator kept in the Node stays valid.
    recency_.splice(recency_.begin(), recency_, it->second.position);
    return;
  }
  // The key goes into the list first because the Node stores the iterator to it. With a limit of
  // 200, adding a 201st key makes the size 201, and the loop drops the key at the back, the one
  // unused for longest. Evicted entries stay on disk.
  recency_.push_front(key);
  memory_.emplace(key, Node{std::move(entry), recency_.begin()});
  while (memory_.size() > options_.countLimit) {
    // The map entry goes first, since its key is read from the list node that pop_back destroys.
    memory_.erase(recency_.back());
    recency_.pop_back();
  }
}

void Cache::forget(const std::string& key) {
  auto it = memory_.find(key);
  if (it == memory_.end()) return;
  // The position lives inside the map node, so the list must be trimmed before that node is
  // erased.
  recency_.erase(it->second.position);
  memory_.erase(it);
}

// ---- disk layer (callers hold mutex_) ----

std::optional<Cache::Entry> Cache::readDisk(const std::string& key) {
  // Text that does not parse, or parses to null, counts as a missing key and is not logged; only
  // an SQLite failure is.
  if (!db_) return std::nullopt;
  select_->reset();
  select_->bindText(1, key);
  std::optional<Entry> result;
  auto r = select_->step();
  if (r == Statement::Result::Row) {
    if (select_->int64(0) == kBytesKind) {
      result = Entry(std::in_place_index<1>, select_->blob(1));
    } else {
      bool ok = false;
      Value v = parseJSON(select_->text(1), &ok);
      if (ok && !v.is_null()) result = Entry(std::in_place_index<0>, std::move(v));
    }
  } else if (r == Statement::Result::Error) {
    logError("cache \"" + name_ + "\" cannot read key " + keyText(key) + ": " +
             select_->lastError()->localizedDescription().value_or(""));
  }
  // Ends the read. A SELECT left on its row would keep a read transaction open and hold back the
  // checkpoint in removeAllObjects().
  select_->reset();
  return result;
}

// The statement is reset before binding because SQLite refuses new bindings on one that is in the
// middle of a run. Both parameters after the key depend on the variant index, so kind and value
// cannot disagree.
bool Cache::writeDisk(const std::string& key, const Entry& entry) {
  if (!db_) return false;
  upsert_->reset();
  upsert_->bindText(1, key);
  if (entry.index() == 0) {
    upsert_->bindInt64(2, kValueKind);
    upsert_->bindText(3, jsonText(std::get<0>(entry)));
  } else {
    upsert_->bindInt64(2, kBytesKind);
    upsert_->bindBlob(3, std::get<1>(entry));
  }
  if (!upsert_->execute()) {
    logError("cache \"" + name_ + "\" cannot write key " + keyText(key) + ": " +
             upsert_->lastError()->localizedDescription().value_or(""));
    return false;
  }
  return true;
}

// Deleting a key that has no row still succeeds; false means there is no disk store or SQLite
// reported an error.
bool Cache::removeDisk(const std::string& key) {
  if (!db_) return false;
  remove_->reset();
  remove_->bindText(1, key);
  if (!remove_->execute()) {
    logError("cache \"" + name_ + "\" cannot remove key " + keyText(key) + ": " +
             remove_->lastError()->localizedDescription().value_or(""));
    return false;
  }
  return true;
}

// ---- operations ----

std::optional<Cache::Entry> Cache::lookup(const std::string& key) {
  auto it = memory_.find(key);
  if (it != memory_.end()) {
    recency_.splice(recency_.begin(), recency_, it->second.position);
    return it->second.entry;
  }
  auto found = readDisk(key);
  // Passes a copy, because found is still to be returned.
  if (found) remember(key, *found);
  return found;
}

bool Cache::store(Entry entry, const std::string& key) {
  // The disk write comes first because the next line moves the entry away. Its result does not
  // stop the memory update.
  bool written = writeDisk(key, entry);
  remember(key, std::move(entry));
  return written;
}

Value Cache::objectForKey(const std::optional<std::string>& key) {
  if (isNilKey(key)) return Value();
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = lookup(*key);
  // A key holding bytes answers as absent here, but the lookup has still loaded it into memory and
  // marked it as recently used.
  if (!found || found->index() != 0) return Value();
  return std::get<0>(*found);
}

std::optional<std::string> Cache::dataForKey(const std::optional<std::string>& key) {
  if (isNilKey(key)) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = lookup(*key);
  if (!found || found->index() != 1) return std::nullopt;
  return std::get<1>(*found);
}

bool Cache::containsObjectForKey(const std::optional<std::string>& key) {
  if (isNilKey(key)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return lookup(*key).has_value();
}

bool Cache::setObject(const std::optional<Value>& value, const std::optional<std::string>& key) {
  // A stored null could not be told apart from a missing key in objectForKey(), so null and
  // discarded JSON values are refused.
  bool nilValue = !value || value->is_null() || value->is_discarded();
  if (isNilKey(key) || nilValue) {
    // The value itself is not printed: it may hold what should not reach a log.
    logError("cache \"" + name_ + "\" refuses a nil key or value; key: " + keyText(key) +
             ", value: " + (nilValue ? "(null)" : "present"));
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return store(Entry(std::in_place_index<0>, *value), *key);
}

bool Cache::setData(const std::optional<std::string>& bytes, const std::optional<std::string>& key) {
  // Only absent bytes are refused. An empty string is accepted and comes back as an empty string,
  // not as absent.
  if (isNilKey(key) || !bytes) {
    logError("cache \"" + name_ + "\" refuses a nil key or value; key: " + keyText(key) +
             ", value: " + (bytes ? "present" : "(null)"));
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return store(Entry(std::in_place_index<1>, *bytes), *key);
}

void Cache::removeObjectForKey(const std::optional<std::string>& key) {
  if (isNilKey(key)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  forget(*key);
  removeDisk(*key);
}

void Cache::removeAllObjects() {
  std::lock_guard<std::mutex> lock(mutex_);
  memory_.clear();
  recency_.clear();
  // No reset is needed beforehand, as execute() leaves the statement reset after each run.
  if (db_ && !removeAll_->execute()) {
    logError("cache \"" + name_ + "\" cannot remove all entries: " +
             removeAll_->lastError()->localizedDescription().value_or(""));
  }
  // The write-ahead log still holds the pages as they were before: they go into the file (zeroed
  // where deleted) and the log is emptied, so nothing removed stays readable on disk.
  ErrorRef error;
  if (db_ && !db_->exec("PRAGMA wal_checkpoint(TRUNCATE)", &error)) {
    logError("cache \"" + name_ + "\" cannot empty its write-ahead log: " + error->localizedDescription().value_or(""));
  }
}

void Cache::removeAllMemoryObjects() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Map and list are cleared together, since each Node holds an iterator into the list.
  memory_.clear();
  recency_.clear();
}

}  // namespace os::storage
