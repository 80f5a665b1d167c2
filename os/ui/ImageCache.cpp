/*
 * Each key maps to an entry with a weak reference and, while the picture counts against the bound,
 * a strong one. `entry.kept`, the key's place in `recent_` and the byte sum `kept_` must change
 * together. Public methods lock `mutex_` once, then call the `Locked` helpers, which expect it
 * held.
 */
#include "os/ui/ImageCache.h"

namespace os::ui {

ImageCache& ImageCache::shared() {
  static ImageCache cache;
  return cache;
}

ImageRef ImageCache::findLocked(const std::string& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  Entry& entry = it->second;
  if (entry.kept) {
    // Splicing relinks the node without copying it, so `entry.position` stays valid.
    recent_.splice(recent_.begin(), recent_, entry.position);
    return entry.kept;
  }
  ImageRef held = entry.image.lock();
  if (!held) {
    entries_.erase(it);
    return nullptr;
  }
  // Still in use somewhere: it is kept again, as if loaded now.
  keepLocked(key, entry, held);
  trimLocked();
  return held;
}

void ImageCache::keepLocked(const std::string& key, Entry& entry, const ImageRef& image) {
  entry.image = image;
  // Returning here leaves only the weak reference, with `recent_` and `kept_` untouched.
  if (bytesOf(*image) > limit_) return;  // never kept; found again only while someone holds it
  entry.kept = image;
  recent_.push_front(key);
  entry.position = recent_.begin();
  kept_ += bytesOf(*image);
}

// With a 16 MiB limit and three 6 MiB pictures, 18 exceeds 16, so the back one goes and 12 remain.
void ImageCache::trimLocked() {
  while (kept_ > limit_ && !recent_.empty()) {
    auto it = entries_.find(recent_.back());
    recent_.pop_back();
    if (it == entries_.end()) continue;
    // Subtracted before the reset, which may free the picture being measured.
    kept_ -= bytesOf(*it->second.kept);
    it->second.kept.reset();
    if (it->second.image.expired()) entries_.erase(it);
  }
}

ImageRef ImageCache::imageForKey(const std::string& key, const std::function<ImageRef()>& load) {
  std::lock_guard lock(mutex_);
  if (auto found = findLocked(key)) return found;
  // `load` must not call back into this cache: `mutex_` is not recursive.
  ImageRef image = load ? load() : nullptr;
  if (!image) return nullptr;
  // Names of pictures nobody holds any more are dropped as new ones come, so the table stays small.
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (!it->second.kept && it->second.image.expired()) it = entries_.erase(it);
    else ++it;
  }
  keepLocked(key, entries_[key], image);
  trimLocked();
  return image;
}

ImageRef ImageCache::cachedImageForKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  return findLocked(key);
}

size_t ImageCache::limitBytes() const {
  std::lock_guard lock(mutex_);
  return limit_;
}

void ImageCache::setLimitBytes(size_t bytes) {
  std::lock_guard lock(mutex_);
  limit_ = bytes;
  trimLocked();
}

size_t ImageCache::keptBytes() const {
  std::lock_guard lock(mutex_);
  return kept_;
}

size_t ImageCache::keptCount() const {
  std::lock_guard lock(mutex_);
  return recent_.size();
}

void ImageCache::removeAll() {
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    it->second.kept.reset();
    // Checked after the reset, since the cache's own reference would keep it from expiring.
    if (it->second.image.expired()) it = entries_.erase(it);
    else ++it;
  }
  recent_.clear();
  kept_ = 0;
}

}  // namespace os::ui
