#pragma once
// A cache of small lists kept as keyed archives, one file per key directly in the documents
// directory. The launch and the outlet page keep the located or picked area here
// ("DWKLocationAreaKey"). Main thread.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/KeyedArchive.h"
#include "os/foundation/Object.h"

inline constexpr const char* kDWKLocationAreaKey = "DWKLocationAreaKey";

class DWKFileCache {
 public:
  using List = std::vector<std::shared_ptr<os::Archivable>>;
  using ObjectList = std::vector<std::shared_ptr<os::Object>>;

  static DWKFileCache& shareInstance();

  // "<documents>/<key>"; absent for a key that is empty or would leave the documents directory.
  std::optional<std::filesystem::path> filePathWithKey(const std::string& key) const;
  // A new list with the archived elements, or an empty one when there is no list with elements.
  ObjectList getCacheWithKey(const std::string& key) const;
  // True when the key's file holds a list with at least one element.
  bool isCacheExistWithKey(const std::string& key) const;
  // Archives the list (atomically); whether the write succeeded.
  bool setCacheWithArray(const List& list, const std::string& key);
  // Archives at most the first `count` elements.
  bool setCacheWithArray(const List& list, const std::string& key, std::size_t count);
  // Puts an empty list in place of the key's file.
  bool clearCacheWithKey(const std::string& key);

  template <class T>
  static List listOf(const std::vector<std::shared_ptr<T>>& items) {
    return List(items.begin(), items.end());
  }

 private:
  std::optional<ObjectList> read(const std::string& key) const;
};
