#pragma once
// The image download cache: images by URL, from memory, from disk or downloaded through os/net (TLS
// always verified), decoded off the main thread, passed through the forced-decoding hook and kept in
// the cache under the URL's cache key. Every answer and progress report comes on the main queue;
// an operation cancelled before its answer never answers.
//
//   auto op = os::webimage::WebImageManager::shared().downloadImage(url, os::webimage::retryFailed, {},
//       [](os::ui::ImageRef image, os::ErrorRef error, os::webimage::CacheType type, bool finished,
//          const std::string& url) { ... });
//   op->cancel();
//
// Main thread only (the answers included).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "os/foundation/Error.h"
#include "os/net/HttpClient.h"
#include "os/webimage/ImageCache.h"

namespace os::webimage {

inline constexpr const char* kErrorDomain = "WebImageErrorDomain";
// Error codes besides HTTP statuses (which are reported as the code) and transport errors (passed on).
inline constexpr long kErrorInvalidURL = -1000;       // empty or not http(s)
inline constexpr long kErrorKnownFailure = -1100;     // failed before and not to be retried
inline constexpr long kErrorNotAnImage = -1;          // the bytes are not a PNG or JPEG

using Options = unsigned;
inline constexpr Options retryFailed = 1u << 0;       // try a URL again even when it failed before
inline constexpr Options cacheMemoryOnly = 1u << 1;   // keep the downloaded image in memory only
inline constexpr Options refreshCached = 1u << 2;     // download even when cached

// Bytes received so far and expected in all (-1 when the server did not say). A download reports
// (0, -1) as it starts, then each piece of the body as it arrives, so the last report holds the
// whole body; an image found in the cache gets no report.
using Progress = std::function<void(std::int64_t received, std::int64_t expected)>;
// image or error; where the image came from; finished is true for the last answer of a load.
using Completion = std::function<void(os::ui::ImageRef image, os::ErrorRef error, CacheType cacheType, bool finished,
                                      const std::string& url)>;

class WebImageOperation {
 public:
  // No answer or progress comes after this; a running download is stopped.
  void cancel();
  bool isCancelled() const { return cancelled_; }

 private:
  friend class WebImageManager;
  bool cancelled_ = false;
  os::net::HttpTaskRef task_;
};
using WebImageOperationRef = std::shared_ptr<WebImageOperation>;

class WebImageManager {
 public:
  using CacheKeyFilter = std::function<std::string(const std::string& url)>;
  using Decoder = std::function<os::ui::ImageRef(os::ui::ImageRef)>;

  static WebImageManager& shared();
  explicit WebImageManager(ImageCache& cache);

  ImageCache& imageCache() { return cache_; }
  // The cache key of a URL: the filter's answer when a filter is set, else the URL itself.
  std::string cacheKeyForURL(const std::string& url) const;
  void setCacheKeyFilter(CacheKeyFilter filter) { keyFilter_ = std::move(filter); }
  const CacheKeyFilter& cacheKeyFilter() const { return keyFilter_; }

  // Forced decoding: every image read from disk or downloaded passes through it (off the main
  // thread) before it is cached and handed out. The default draws the image once into a new bitmap so
  // it is ready to draw; replacing it with a function that returns its argument leaves images as
  // decoded from their bytes. Set it before loading.
  static void setForcedDecoder(Decoder decoder);
  static os::ui::ImageRef forceDecode(os::ui::ImageRef image);

  // Looks in the cache, then downloads. Absent URL text gives the invalid-URL error.
  WebImageOperationRef downloadImage(const std::string& url, Options options, Progress progress,
                                     Completion completion);
  // Forgets the URLs that failed.
  void resetFailedURLs();

 private:
  ImageCache& cache_;
  CacheKeyFilter keyFilter_;
  std::set<std::string> failed_;
  std::shared_ptr<os::net::HttpClient> client_;
  void download(const WebImageOperationRef& op, const std::string& url, const std::string& key, Options options,
                Progress progress, Completion completion);
};

}  // namespace os::webimage
