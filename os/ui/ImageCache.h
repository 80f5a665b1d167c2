#pragma once
// The cache behind Image::named: decoded pictures kept under a bound on their pixel bytes. Once the
// pictures kept pass the bound, the least recently used leave first; a picture larger than the bound is
// never kept. A picture that left stays valid for whoever holds it (images are shared and immutable),
// and while anyone still holds it the cache hands out that same picture again instead of decoding a
// second copy. Every operation takes the cache's lock: any thread may call it, the loader given to
// imageForKey runs on the calling thread under that lock.
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "os/ui/Image.h"

namespace os::ui {

class ImageCache {
 public:
  // A few full phone screens of pixels at 2x (750 x 1334 x 4 bytes is about 3.8 MiB): every icon and
  // background of a screen stays, a single tall picture (a 750 x 6550 page is 18.7 MiB) does not.
  static constexpr size_t kDefaultLimitBytes = size_t{16} << 20;

  explicit ImageCache(size_t limitBytes = kDefaultLimitBytes) : limit_(limitBytes) {}
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  // The cache of Image::named.
  static ImageCache& shared();

  // The picture kept or still held under `key`; else what `load` gives (kept when it is one and fits).
  // A load that gives nothing is not remembered.
  ImageRef imageForKey(const std::string& key, const std::function<ImageRef()>& load);
  // The picture under `key` if it is kept or still held somewhere, without loading.
  ImageRef cachedImageForKey(const std::string& key);

  size_t limitBytes() const;
  // Lowers or raises the bound; pictures leave at once until the kept ones fit.
  void setLimitBytes(size_t bytes);
  // Pixel bytes and number of the pictures kept.
  size_t keptBytes() const;
  size_t keptCount() const;
  // Lets every kept picture go (those still held elsewhere stay valid).
  void removeAll();

 private:
  struct Entry {
    std::weak_ptr<const Image> image;                       // while anyone holds it
    ImageRef kept;                                          // while the cache keeps it
    std::list<std::string>::iterator position;              // in recent_, valid while kept
  };
  ImageRef findLocked(const std::string& key);
  void keepLocked(const std::string& key, Entry& entry, const ImageRef& image);
  void trimLocked();
  static size_t bytesOf(const Image& image) { return image.pixels().size(); }

  mutable std::mutex mutex_;
  size_t limit_;
  size_t kept_ = 0;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> recent_;  // kept keys, most recently used first
};

}  // namespace os::ui
