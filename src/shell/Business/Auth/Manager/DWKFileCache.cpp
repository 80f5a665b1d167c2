/*
 * Maps a key to one archive file and replaces the whole list on each store. Both lookups share
 * read, so a key without a valid path comes out as an empty list or false, and the stores answer
 * false for it. Clearing is just a store of an empty list.
 */
#include "shell/Business/Auth/Manager/DWKFileCache.h"

#include "os/foundation/AppHome.h"

DWKFileCache& DWKFileCache::shareInstance() {
  static DWKFileCache instance;
  return instance;
}

std::optional<std::filesystem::path> DWKFileCache::filePathWithKey(const std::string& key) const {
  return os::AppHome::childPath(os::AppHome::documentsDirectory(), key);
}

std::optional<DWKFileCache::ObjectList> DWKFileCache::read(const std::string& key) const {
  auto path = filePathWithKey(key);
  if (!path) return std::nullopt;
  return os::KeyedUnarchiver::unarchiveListWithFile(*path);
}

DWKFileCache::ObjectList DWKFileCache::getCacheWithKey(const std::string& key) const {
  auto list = read(key);
  return list ? *list : ObjectList();
}

bool DWKFileCache::isCacheExistWithKey(const std::string& key) const {
  auto list = read(key);
  // The empty test is needed because clearCacheWithKey leaves a file behind that holds an empty
  // list.
  return list && !list->empty();
}

bool DWKFileCache::setCacheWithArray(const List& list, const std::string& key) {
  auto path = filePathWithKey(key);
  if (!path) return false;
  os::AppHome::createDirectory(path->parent_path(), true);
  return os::KeyedArchiver::archiveList(list, *path);
}

bool DWKFileCache::setCacheWithArray(const List& list, const std::string& key, std::size_t count) {
  // With count 3, a list of 5 keeps elements 0 to 2 and a list of 3 is stored as it is. The early
  // return also keeps begin() + count inside the list.
  if (list.size() <= count) return setCacheWithArray(list, key);
  return setCacheWithArray(List(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count)), key);
}

bool DWKFileCache::clearCacheWithKey(const std::string& key) { return setCacheWithArray(List(), key); }
