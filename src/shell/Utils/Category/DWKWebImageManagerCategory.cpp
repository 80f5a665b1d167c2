/*
 * Stores and removes images in the shared web image cache by URL, and replaces the cache's forced
 * decoder during static initialisation. Storing and removing both take their key from
 * dwk_cacheKeyForURL, so an image is removed under the key it was stored with.
 */
#include "shell/Utils/Category/DWKWebImageManagerCategory.h"

#include "os/webimage/WebImageManager.h"

namespace {
// Before the entry point: images from the cache are decoded only when drawn.
const bool kReplaced = (dwk_installForcedDecodingReplacement(), true);
}  // namespace

// The new decoder returns the image it was given, so no decoding work is done at this step.
void dwk_installForcedDecodingReplacement() {
  os::webimage::WebImageManager::setForcedDecoder([](os::ui::ImageRef image) { return image; });
}

std::string dwk_cacheKeyForURL(const std::string& url) {
  (void)kReplaced;
  return os::webimage::WebImageManager::shared().cacheKeyForURL(url);
}

void dwk_storeImage(os::ui::ImageRef image, const std::string& url, bool toDisk) {
  os::webimage::WebImageManager::shared().imageCache().storeImage(std::move(image), dwk_cacheKeyForURL(url), toDisk);
}

void dwk_storeImage(os::ui::ImageRef image, const std::string& url) { dwk_storeImage(std::move(image), url, true); }

void dwk_removeImageForURL(const std::string& url) {
  os::webimage::WebImageManager::shared().imageCache().removeImage(dwk_cacheKeyForURL(url));
}
