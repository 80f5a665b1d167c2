/*
 * Turns records, lists and plain values into JSON text and back. Writing builds a node, wraps it
 * in a document under a key, and dumps it; reading parses the document, picks the node under the
 * key and rebuilds objects through the class registry. Records take part in the recursion: their
 * own encode() and decode() may call back into the node functions here. A per-thread depth counter
 * therefore spans these calls and bounds the nesting on the way in.
 */
#include "os/foundation/KeyedArchive.h"

#include <typeinfo>

#include "os/foundation/AppHome.h"
#include "os/foundation/ClassRegistry.h"

namespace os {

namespace {

constexpr const char* kArchiverName = "KeyedArchiver";
constexpr int kArchiveVersion = 1;
// Archives come from files and stores that anyone may have changed; nesting beyond this is refused
// rather than followed down the stack.
constexpr int kMaxDepth = 200;

// Kept outside the functions because the recursion passes through each record's decode(), whose
// signature has no room for a depth.
thread_local int decodeDepth = 0;

// Counts one level for as long as it lives, and gives it back on early returns and exceptions too.
// The level being entered is included, so 200 is accepted and 201 refused. Lists and records both
// count: a record inside a top-level list is at level 2.
struct DepthGuard {
  DepthGuard() { ++decodeDepth; }
  ~DepthGuard() { --decodeDepth; }
  bool tooDeep() const { return decodeDepth > kMaxDepth; }
};

// The node stored under `key` of an archive; null when the bytes are not one or hold no such key.
Value topNode(std::string_view bytes, const std::string& key) {
  Value doc = parseJSON(bytes);  // refuses absurd nesting as well
  if (!doc.is_object()) return Value();
  auto archiver = doc.find("$archiver");
  if (archiver == doc.end() || *archiver != kArchiverName) return Value();
  auto top = doc.find("$top");
  if (top == doc.end() || !top->is_object()) return Value();
  auto node = top->find(key);
  if (node == top->end()) return Value();
  // `doc` is local and about to be destroyed, so the node is moved out instead of copying its
  // whole subtree.
  return std::move(*node);
}

}  // namespace

// typeid on a polymorphic object gives the most derived class, so subclasses get their own name
// without overriding. Renaming a class changes this name, and archives written before then no
// longer match it.
std::string Archivable::archiveClassName() const { return demangledClassName(typeid(*this)); }

// ---- archiver ----

Value KeyedArchiver::encodeObject(const Archivable& object) {
  Value fields = Value::object();
  // The record writes into its own dictionary, so its keys cannot collide with "$class" or
  // "$fields".
  object.encode(fields);
  Value node = Value::object();
  node["$class"] = object.archiveClassName();
  node["$fields"] = std::move(fields);
  return node;
}

Value KeyedArchiver::encodeItems(const std::vector<const Archivable*>& items) {
  Value list = Value::array();
  for (const Archivable* item : items) {
    // Skipping nulls shifts positions: {a, null, b} is stored as two nodes. A list of nulls alone
    // becomes an empty "$list", which reads back as an empty list and not as absent.
    if (item) list.push_back(encodeObject(*item));
  }
  Value node = Value::object();
  node["$list"] = std::move(list);
  return node;
}

std::string KeyedArchiver::archive(Value node, const std::string& key) {
  Value doc = Value::object();
  doc["$archiver"] = kArchiverName;
  doc["$version"] = kArchiveVersion;
  doc["$top"] = Value::object();
  doc["$top"][key] = std::move(node);
  // Texts that are not UTF-8 cannot be written as JSON; they are kept with replacement characters.
  return doc.dump(-1, ' ', false, Value::error_handler_t::replace);
}

std::string KeyedArchiver::archivedData(const Archivable& root, const std::string& key) {
  return archive(encodeObject(root), key);
}

std::string KeyedArchiver::archivedValueData(const Value& value, const std::string& key) {
  Value node = Value::object();
  // The wrapper keeps a stored null apart from a missing key, since topNode() returns a bare null
  // for the latter.
  node["$value"] = value;
  return archive(std::move(node), key);
}

bool KeyedArchiver::writeFile(const std::string& bytes, const std::filesystem::path& path) {
  return AppHome::writeFileAtomically(path, bytes);
}

bool KeyedArchiver::archiveRootObject(const Archivable& root, const std::filesystem::path& path,
                                      const std::string& key) {
  // The bytes are complete before the path is touched, so an encode() that throws leaves an
  // existing file as it was.
  return writeFile(archivedData(root, key), path);
}

bool KeyedArchiver::archiveValue(const Value& value, const std::filesystem::path& path, const std::string& key) {
  return writeFile(archivedValueData(value, key), path);
}

// ---- unarchiver ----

std::shared_ptr<Object> KeyedUnarchiver::decodeObject(const Value& node) {
  DepthGuard depth;
  // The object test also covers the null that topNode() returns for unusable bytes or a missing
  // key.
  if (depth.tooDeep() || !node.is_object()) return nullptr;
  auto cls = node.find("$class");
  auto fields = node.find("$fields");
  if (cls == node.end() || !cls->is_string() || fields == node.end()) return nullptr;
  try {
    std::shared_ptr<Object> object = ClassRegistry::shared().make(cls->get<std::string>());
    // A null from the registry stays null through this cast, so an object that was not made and
    // one that is not Archivable are refused by the same test below.
    auto archivable = std::dynamic_pointer_cast<Archivable>(object);
    if (!archivable || !archivable->decode(*fields)) return nullptr;
    return object;
  } catch (...) {
    // A record that reads a field of an unexpected type throws from the JSON accessors; the archive
    // is then unusable, which the caller sees as absent.
    return nullptr;
  }
}

std::optional<KeyedUnarchiver::ObjectList> KeyedUnarchiver::decodeList(const Value& node) {
  DepthGuard depth;
  if (depth.tooDeep() || !node.is_object()) return std::nullopt;
  auto list = node.find("$list");
  if (list == node.end() || !list->is_array()) return std::nullopt;
  ObjectList out;
  out.reserve(list->size());
  for (const auto& item : *list) {
    auto object = decodeObject(item);
    // All or nothing: if the second of three elements fails, the caller gets no list, not a
    // shorter one. An element that is itself a list node fails too, because it has no "$class";
    // nested lists have to sit inside a record.
    if (!object) return std::nullopt;
    out.push_back(std::move(object));
  }
  return out;
}

std::shared_ptr<Object> KeyedUnarchiver::unarchiveObject(std::string_view bytes, const std::string& key) {
  return decodeObject(topNode(bytes, key));
}

std::optional<KeyedUnarchiver::ObjectList> KeyedUnarchiver::unarchiveList(std::string_view bytes,
                                                                          const std::string& key) {
  return decodeList(topNode(bytes, key));
}

std::optional<Value> KeyedUnarchiver::unarchiveValue(std::string_view bytes, const std::string& key) {
  Value node = topNode(bytes, key);
  if (!node.is_object()) return std::nullopt;
  auto v = node.find("$value");
  // A record or list node under this key has no "$value" and so reads as absent, while a stored
  // null comes back as a present, null Value.
  if (v == node.end()) return std::nullopt;
  return *v;
}

std::shared_ptr<Object> KeyedUnarchiver::unarchiveObjectWithFile(const std::filesystem::path& path,
                                                                 const std::string& key) {
  auto bytes = AppHome::readFile(path);
  // An unreadable file and an unusable archive both end as nullptr, so callers cannot tell them
  // apart from the result.
  return bytes ? unarchiveObject(*bytes, key) : nullptr;
}

std::optional<KeyedUnarchiver::ObjectList> KeyedUnarchiver::unarchiveListWithFile(const std::filesystem::path& path,
                                                                                  const std::string& key) {
  auto bytes = AppHome::readFile(path);
  if (!bytes) return std::nullopt;
  return unarchiveList(*bytes, key);
}

std::optional<Value> KeyedUnarchiver::unarchiveValueWithFile(const std::filesystem::path& path,
                                                             const std::string& key) {
  auto bytes = AppHome::readFile(path);
  if (!bytes) return std::nullopt;
  return unarchiveValue(*bytes, key);
}

}  // namespace os
