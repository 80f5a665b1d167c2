/*
 * Gets an image for an address from the cache or the network. downloadImage turns down bad and
 * previously failed addresses, asks the cache, and calls download on a miss. A finished transfer
 * goes from the network worker to the decode queue and then to the main queue, where the cache and
 * failed_ are updated and the completion runs. failed_ has no lock, which is why it is left to the
 * main thread. The operation's cancelled flag is checked again at the later steps, since a cancel
 * can come between them.
 */
#include "os/webimage/WebImageManager.h"

#include <cstdio>

#include "os/ui/GraphicsContext.h"

namespace os::webimage {

namespace {

// Guards decoder(), which is set by callers and read from the cache and decode queues.
std::mutex& decoderLock() {
  static std::mutex m;
  return m;
}

WebImageManager::Decoder& decoder() {
  static WebImageManager::Decoder d;
  return d;
}

os::ErrorRef error(long code, const std::string& message) { return os::makeError(kErrorDomain, code, message); }

// rfind with position 0 is a plain prefix test; it is case-sensitive.
bool isWebURL(const std::string& url) { return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0; }

// "@2x" / "@3x" before the extension of the URL's file name gives the image's scale.
double scaleOfURL(const std::string& url) {
  auto end = url.find_first_of("?#");
  std::string path = url.substr(0, end);
  if (path.find("@3x.") != std::string::npos) return 3;
  if (path.find("@2x.") != std::string::npos) return 2;
  return 1;
}

os::Queue& decodeQueue() {
  static os::Queue* q = new os::Queue("com.courier.webimage.decode");
  return *q;
}

}  // namespace

void WebImageOperation::cancel() {
  // The flag matters even without a transfer: during the cache lookup task_ is not set yet, and
  // the flag alone keeps the download from starting.
  cancelled_ = true;
  if (task_) task_->cancel();
}

WebImageManager& WebImageManager::shared() {
  static WebImageManager* manager = new WebImageManager(ImageCache::shared());
  return *manager;
}

WebImageManager::WebImageManager(ImageCache& cache) : cache_(cache), client_(os::net::HttpClient::create()) {}

std::string WebImageManager::cacheKeyForURL(const std::string& url) const {
  // The filter changes the cache key alone; failed_ goes by the address itself.
  return keyFilter_ ? keyFilter_(url) : url;
}

void WebImageManager::setForcedDecoder(Decoder d) {
  std::lock_guard<std::mutex> guard(decoderLock());
  decoder() = std::move(d);
}

// Serves both as the cache's decode step and as the last step after a download. A decoder that was
// set replaces the drawing below, and its result is returned as it is, null included.
os::ui::ImageRef WebImageManager::forceDecode(os::ui::ImageRef image) {
  if (!image) return image;
  Decoder d;
  {
    std::lock_guard<std::mutex> guard(decoderLock());
    // Copied out so that the decoder runs without the lock; a slow one does not block others, and
    // it may call setForcedDecoder itself.
    d = decoder();
  }
  if (d) return d(image);
  // Drawn once into a bitmap of its own, ready to draw.
  os::ui::GraphicsContext ctx(image->size(), false, image->scale());
  if (!ctx.isValid()) return image;
  ctx.canvas().drawImage(*image, os::ui::Rect(0, 0, image->size().width, image->size().height));
  auto drawn = ctx.image();
  // If drawing gives nothing, the image is still returned undrawn, so a failure here does not lose
  // it.
  return drawn ? drawn : image;
}

// Call on the main thread, where downloads change the set.
void WebImageManager::resetFailedURLs() { failed_.clear(); }

WebImageOperationRef WebImageManager::downloadImage(const std::string& url, Options options, Progress progress,
                                                    Completion completion) {
  auto op = std::make_shared<WebImageOperation>();
  // Holds the operation until the answer has run, and looks at the flag then, so a cancel made
  // after posting still silences the completion.
  auto answer = [op, completion, url](os::ui::ImageRef image, os::ErrorRef err, CacheType type) {
    if (!op->isCancelled() && completion) completion(image, err, type, true, url);
  };
  if (url.empty() || !isWebURL(url)) {
    // Posted rather than called, so the caller has the returned operation before its completion
    // runs.
    os::RunLoop::main().async([answer] { answer(nullptr, error(kErrorInvalidURL, "Trying to load an invalid URL"), CacheType::none); });
    return op;
  }
  if (!(options & retryFailed) && failed_.count(url)) {
    os::RunLoop::main().async(
        [answer] { answer(nullptr, error(kErrorKnownFailure, "This URL failed before"), CacheType::none); });
    return op;
  }
  std::string key = cacheKeyForURL(url);
  // Skips the lookup; a successful download then replaces what is stored under the key.
  if (options & refreshCached) {
    download(op, url, key, options, std::move(progress), std::move(completion));
    return op;
  }
  cache_.queryCache(key, &WebImageManager::forceDecode,
                    [this, op, url, key, options, progress, completion, answer](os::ui::ImageRef image, CacheType type) {
                      if (op->isCancelled()) return;
                      if (image) return answer(image, nullptr, type);
                      download(op, url, key, options, progress, completion);
                    });
  return op;
}

void WebImageManager::download(const WebImageOperationRef& op, const std::string& url, const std::string& key,
                               Options options, Progress progress, Completion completion) {
  // Runs directly, before the transfer starts. With refreshCached that is before downloadImage has
  // returned the operation.
  if (progress) progress(0, -1);
  ImageCache* cache = &cache_;
  // The operation lives until it has answered, even when its caller lets go of it.
  WebImageOperationRef keep = op;
  // Each piece of the body is reported as it arrives, hopping from the network worker to the main
  // queue; those hops are posted before the completion's, so they come first.
  os::net::DownloadProgress pieces;
  if (progress) {
    pieces = [keep, progress](std::int64_t received, std::int64_t expected) {
      os::RunLoop::main().async([keep, progress, received, expected] {
        if (!keep->isCancelled()) progress(received, expected);
      });
    };
  }
  // Keeping the task in the operation lets cancel reach the transfer itself.
  op->task_ = client_->download(url, [this, keep, url, key, options, completion, cache](
                                         const os::net::HttpResponse& response, os::ErrorRef transportError) {
    // On the network worker: decoding happens on the decode queue, the answer on the main queue.
    std::string body = response.body;
    long status = response.status;
    // The closure copies the body and status, so it does not depend on the response after this
    // callback returns.
    decodeQueue().async([=, this] {
      os::ui::ImageRef image;
      os::ErrorRef err = transportError;
      // A transport error takes precedence. Otherwise a status outside 200 to 299 becomes the
      // error's code, so 404 gives code 404 and the body is not decoded.
      if (!err && (status < 200 || status >= 300)) err = error(status, "HTTP status " + std::to_string(status));
      if (!err) {
        image = os::ui::Image::withData(body, scaleOfURL(url));
        if (!image || image->pixelWidth() == 0) {
          image = nullptr;
          err = error(kErrorNotAnImage, "Downloaded image has 0 pixels");
        } else {
          image = forceDecode(image);
        }
      }
      os::RunLoop::main().async([=, this] {
        // Checked before the cache and failed_ are touched, so a cancelled download is neither
        // stored nor remembered as failed.
        if (keep->isCancelled()) return;
        if (image) {
          failed_.erase(url);
          // Passing the body makes the file hold the bytes as they were received instead of a new
          // PNG encoding. With cacheMemoryOnly no file is written.
          cache->storeImage(image, key, !(options & cacheMemoryOnly), body);
          if (completion) completion(image, nullptr, CacheType::none, true, url);
        } else {
          // Cancelled transfers never get here; a URL that failed is remembered.
          failed_.insert(url);
          // By now the address is in failed_, whether the transfer, the status or the decoding
          // failed, so later calls without retryFailed end early until it is reset or a download
          // succeeds.
          if (completion) completion(nullptr, err, CacheType::none, true, url);
        }
      });
    });
  }, std::move(pieces));
}

}  // namespace os::webimage
