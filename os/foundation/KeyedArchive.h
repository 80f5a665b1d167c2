#pragma once
// Keyed archives: records, lists of records and plain values written as self-describing JSON, with
// the class name of every record recorded so that the unarchiver can make it again through
// os::ClassRegistry.
//
//   {"$archiver":"KeyedArchiver","$version":1,
//    "$top":{"root":{"$list":[{"$class":"DWKAddressPickerModel","$fields":{"cityName":"杭州市"}}]}}}
//
// A record node is {"$class": name, "$fields": what the record's encode() wrote}; a list node is
// {"$list": [nodes]}; a plain value is {"$value": value}. Unarchiving never throws: an unknown or
// unregistered class, a record that refuses its fields, or bytes that are not such an archive give
// an absent result.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

namespace os {

inline constexpr const char* kArchiveRootKey = "root";

// A record that can be archived. Its class must derive from os::Object as well and be registered
// in os::ClassRegistry under archiveClassName() to be unarchived.
class Archivable {
 public:
  virtual ~Archivable() = default;
  // The name recorded in the archive: the C++ class name without namespaces unless overridden.
  virtual std::string archiveClassName() const;
  // Writes the record's fields into `coder` (a dictionary). Nested records and lists of records go
  // in as KeyedArchiver::encodeObject / encodeList nodes.
  virtual void encode(Value& coder) const = 0;
  // Reads the fields back from what encode() wrote. Returning false rejects the archive.
  virtual bool decode(const Value& coder) = 0;
};

class KeyedArchiver {
 public:
  static std::string archivedData(const Archivable& root, const std::string& key = kArchiveRootKey);
  template <class T>
    requires std::is_base_of_v<Archivable, T>
  static std::string archivedData(const std::vector<std::shared_ptr<T>>& list,
                                  const std::string& key = kArchiveRootKey) {
    return archive(encodeList(list), key);
  }
  static std::string archivedValueData(const Value& value, const std::string& key = kArchiveRootKey);

  // The same written atomically to a file; false when the file could not be written.
  static bool archiveRootObject(const Archivable& root, const std::filesystem::path& path,
                                const std::string& key = kArchiveRootKey);
  template <class T>
    requires std::is_base_of_v<Archivable, T>
  static bool archiveList(const std::vector<std::shared_ptr<T>>& list, const std::filesystem::path& path,
                          const std::string& key = kArchiveRootKey) {
    return writeFile(archivedData(list, key), path);
  }
  static bool archiveValue(const Value& value, const std::filesystem::path& path,
                           const std::string& key = kArchiveRootKey);

  // Nodes for nested records inside encode(). Null elements of a list are left out.
  static Value encodeObject(const Archivable& object);
  template <class T>
    requires std::is_base_of_v<Archivable, T>
  static Value encodeList(const std::vector<std::shared_ptr<T>>& list) {
    std::vector<const Archivable*> items;
    items.reserve(list.size());
    for (const auto& p : list) items.push_back(p.get());
    return encodeItems(items);
  }

 private:
  static Value encodeItems(const std::vector<const Archivable*>& items);
  static std::string archive(Value node, const std::string& key);
  static bool writeFile(const std::string& bytes, const std::filesystem::path& path);
};

class KeyedUnarchiver {
 public:
  using ObjectList = std::vector<std::shared_ptr<Object>>;

  // The record stored under `key`; nullptr when there is none or it cannot be made.
  static std::shared_ptr<Object> unarchiveObject(std::string_view bytes, const std::string& key = kArchiveRootKey);
  template <class T>
  static std::shared_ptr<T> unarchiveObjectAs(std::string_view bytes, const std::string& key = kArchiveRootKey) {
    return std::dynamic_pointer_cast<T>(unarchiveObject(bytes, key));
  }
  // The list stored under `key`; absent when there is none or any element cannot be made.
  static std::optional<ObjectList> unarchiveList(std::string_view bytes, const std::string& key = kArchiveRootKey);
  // The same with every element a T; absent when one is not.
  template <class T>
  static std::optional<std::vector<std::shared_ptr<T>>> unarchiveListOf(std::string_view bytes,
                                                                        const std::string& key = kArchiveRootKey) {
    return castList<T>(unarchiveList(bytes, key));
  }
  // The plain value stored under `key`.
  static std::optional<Value> unarchiveValue(std::string_view bytes, const std::string& key = kArchiveRootKey);

  // The same read from a file; absent when the file cannot be read.
  static std::shared_ptr<Object> unarchiveObjectWithFile(const std::filesystem::path& path,
                                                         const std::string& key = kArchiveRootKey);
  static std::optional<ObjectList> unarchiveListWithFile(const std::filesystem::path& path,
                                                         const std::string& key = kArchiveRootKey);
  static std::optional<Value> unarchiveValueWithFile(const std::filesystem::path& path,
                                                     const std::string& key = kArchiveRootKey);

  // Nodes written by KeyedArchiver::encodeObject / encodeList, inside decode().
  static std::shared_ptr<Object> decodeObject(const Value& node);
  template <class T>
  static std::shared_ptr<T> decodeObjectAs(const Value& node) {
    return std::dynamic_pointer_cast<T>(decodeObject(node));
  }
  static std::optional<ObjectList> decodeList(const Value& node);
  template <class T>
  static std::optional<std::vector<std::shared_ptr<T>>> decodeListOf(const Value& node) {
    return castList<T>(decodeList(node));
  }

 private:
  template <class T>
  static std::optional<std::vector<std::shared_ptr<T>>> castList(const std::optional<ObjectList>& list) {
    if (!list) return std::nullopt;
    std::vector<std::shared_ptr<T>> out;
    out.reserve(list->size());
    for (const auto& o : *list) {
      auto t = std::dynamic_pointer_cast<T>(o);
      if (!t) return std::nullopt;
      out.push_back(std::move(t));
    }
    return out;
  }
};

}  // namespace os
