#pragma once
// The image download cache's store: decoded images in memory (least recently used go first past a
// cost limit) and their encoded bytes on disk under the app home's Caches folder, one file per key
// named by the key's MD5. Thread-safe: the memory cache may be read from any thread; disk reads and
// writes run on the cache's own serial queue, and their answers come on the main queue.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "os/foundation/RunLoop.h"
#include "os/ui/Image.h"

namespace os::webimage {

// Where an image came from.
enum class CacheType { none = 0, disk = 1, memory = 2 };

class ImageCache {
 public:
  // The shared cache in Caches/"com.courier.webimage".
  static ImageCache& shared();
  // A cache of its own in `directory` (made when first written).
  explicit ImageCache(std::filesystem::path directory);
  ~ImageCache();
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  const std::filesystem::path& directory() const { return directory_; }
  // The file of a key (the key's MD5 in lower-case hexadecimal, under the directory).
  std::filesystem::path pathForKey(const std::string& key) const;

  // Memory: cost = pixel bytes; past the limit the least recently used images go.
  void setMaxMemoryCost(std::size_t bytes);
  std::size_t memoryCost() const;
  os::ui::ImageRef imageFromMemoryCache(const std::string& key);

  // Memory, then disk (on the cache's queue); `done` runs on the main queue with the image and where
  // it was found (CacheType::none and nullptr when nowhere). A disk hit is decoded through `decode`
  // (when given) off the main thread and then kept in memory too.
  void queryCache(const std::string& key, std::function<os::ui::ImageRef(os::ui::ImageRef)> decode,
                  std::function<void(os::ui::ImageRef, CacheType)> done);

  // Keeps the image in memory and, with `toDisk`, writes `data` (its PNG encoding when empty) to disk
  // on the cache's queue, atomically. `done` (optional) runs on the main queue when it is stored.
  void storeImage(os::ui::ImageRef image, const std::string& key, bool toDisk, std::string data = {},
                  std::function<void()> done = {});
  // Removes the key's image from memory and, with `fromDisk`, its file.
  void removeImage(const std::string& key, bool fromDisk = true, std::function<void()> done = {});
  void clearMemory();
  // Removes every file of the cache (on the queue).
  void clearDisk(std::function<void()> done = {});
  // Whether the key has a file (checked on the calling thread).
  bool diskImageExists(const std::string& key) const;

 private:
  struct Entry {
    os::ui::ImageRef image;
    std::size_t cost = 0;
    std::list<std::string>::iterator position;
  };
  std::filesystem::path directory_;
  mutable std::mutex lock_;
  std::map<std::string, Entry> memory_;
  std::list<std::string> recency_;  // front = most recently used
  std::size_t cost_ = 0, maxCost_ = 64u * 1024u * 1024u;
  std::unique_ptr<os::Queue> io_;
  void putInMemory(const std::string& key, const os::ui::ImageRef& image);
  void trimLocked();
  void eraseLocked(const std::string& key);
};

}  // namespace os::webimage
