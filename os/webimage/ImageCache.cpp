/*
 * Keeps images in two layers. Lookups try the memory map first and then a file on the io_ queue,
 * and a file hit is put back into memory. memory_, recency_ and cost_ describe the same set of
 * images and change together under lock_. The functions ending in Locked expect the caller to hold
 * that lock, which is not recursive.
 */
#include "os/webimage/ImageCache.h"

#include "os/foundation/AppHome.h"
#include "os/security/Digest.h"

namespace os::webimage {

ImageCache& ImageCache::shared() {
  // Not destroyed at exit, so jobs still waiting on io_ do not lose the cache they use.
  static ImageCache* cache = new ImageCache(os::AppHome::cachesDirectory() / "com.courier.webimage");
  return *cache;
}

ImageCache::ImageCache(std::filesystem::path directory)
    : directory_(std::move(directory)), io_(std::make_unique<os::Queue>("com.courier.webimage.io")) {}

ImageCache::~ImageCache() = default;

std::filesystem::path ImageCache::pathForKey(const std::string& key) const {
  return directory_ / os::security::md5Hex(key);
}

void ImageCache::setMaxMemoryCost(std::size_t bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  maxCost_ = bytes;
  // Lowering the limit evicts at once, not at the next store.
  trimLocked();
}

std::size_t ImageCache::memoryCost() const {
  std::lock_guard<std::mutex> guard(lock_);
  return cost_;
}

os::ui::ImageRef ImageCache::imageFromMemoryCache(const std::string& key) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = memory_.find(key);
  if (it == memory_.end()) return nullptr;
  // splice moves the list node without invalidating iterators, so the stored position stays
  // correct.
  recency_.splice(recency_.begin(), recency_, it->second.position);
  return it->second.image;
}

void ImageCache::eraseLocked(const std::string& key) {
  auto it = memory_.find(key);
  if (it == memory_.end()) return;
  cost_ -= it->second.cost;
  recency_.erase(it->second.position);
  memory_.erase(it);
}

void ImageCache::putInMemory(const std::string& key, const os::ui::ImageRef& image) {
  if (!image) return;
  std::lock_guard<std::mutex> guard(lock_);
  // Removing the old entry first keeps the key from standing twice in recency_ and its cost from
  // being counted twice.
  eraseLocked(key);
  recency_.push_front(key);
  Entry e{image, image->pixels().size(), recency_.begin()};
  cost_ += e.cost;
  memory_.emplace(key, std::move(e));
  trimLocked();
}

// Drops images from the old end until the cost fits. With a limit of 100 and costs of 40, 30 and
// 50 from oldest to newest, the total of 120 loses the 40 and stops at 80.
void ImageCache::trimLocked() {
  // The newest image stays even when it alone is over the limit.
  while (cost_ > maxCost_ && recency_.size() > 1) {
    // eraseLocked destroys the list node that holds this key, so it is given a copy.
    eraseLocked(std::string(recency_.back()));
  }
}

void ImageCache::queryCache(const std::string& key, std::function<os::ui::ImageRef(os::ui::ImageRef)> decode,
                            std::function<void(os::ui::ImageRef, CacheType)> done) {
  if (auto image = imageFromMemoryCache(key)) {
    // Posted even for a memory hit, so done does not run inside queryCache and callers see the
    // same order for both layers.
    os::RunLoop::main().async([done, image] {
      if (done) done(image, CacheType::memory);
    });
    return;
  }
  auto path = pathForKey(key);
  io_->async([this, key, path, decode, done] {
    os::ui::ImageRef image;
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
      image = os::ui::Image::withContentsOfFile(path);
      // A decoder that returns null turns the hit into a miss, reported as CacheType::none.
      if (image && decode) image = decode(image);
    }
    // Put in memory before the answer is posted.
    if (image) putInMemory(key, image);
    os::RunLoop::main().async([done, image] {
      if (done) done(image, image ? CacheType::disk : CacheType::none);
    });
  });
}

void ImageCache::storeImage(os::ui::ImageRef image, const std::string& key, bool toDisk, std::string data,
                            std::function<void()> done) {
  // Nothing is stored for a null image, and done is not called.
  if (!image) return;
  putInMemory(key, image);
  if (!toDisk) {
    if (done) os::RunLoop::main().async(done);
    return;
  }
  auto path = pathForKey(key);
  auto dir = directory_;
  // Captures copies of the paths and not the cache itself. A PNG encoding, when one is needed, is
  // also made on this queue, away from the caller.
  io_->async([image, path, dir, data = std::move(data), done] {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    os::AppHome::writeFileAtomically(path, data.empty() ? image->pngData() : data);
    if (done) os::RunLoop::main().async(done);
  });
}

void ImageCache::removeImage(const std::string& key, bool fromDisk, std::function<void()> done) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    eraseLocked(key);
  }
  if (!fromDisk) {
    if (done) os::RunLoop::main().async(done);
    return;
  }
  auto path = pathForKey(key);
  // Uses the same queue as the writes, so a store asked for earlier is written first and then
  // removed.
  io_->async([path, done] {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (done) os::RunLoop::main().async(done);
  });
}

void ImageCache::clearMemory() {
  std::lock_guard<std::mutex> guard(lock_);
  memory_.clear();
  recency_.clear();
  cost_ = 0;
}

void ImageCache::clearDisk(std::function<void()> done) {
  auto dir = directory_;
  io_->async([dir, done] {
    std::error_code ec;
    // Removes the directory too; storeImage creates it again before it writes. Images in memory
    // stay.
    std::filesystem::remove_all(dir, ec);
    if (done) os::RunLoop::main().async(done);
  });
}

// Does not wait for io_, so a store still in the queue is not seen yet.
bool ImageCache::diskImageExists(const std::string& key) const {
  std::error_code ec;
  return std::filesystem::exists(pathForKey(key), ec);
}

}  // namespace os::webimage
