#pragma once
// Class operations added to the image download cache's manager, and the replacement of its forced
// decoding: installed before the entry point runs (with this file's code), every cached image is
// handed out as decoded from its bytes and drawn only when shown. Main thread only.
#include <string>

#include "os/ui/Image.h"

// The cache's key of a URL: the manager's key filter applied to it when set, else the URL itself.
std::string dwk_cacheKeyForURL(const std::string& url);
// Stores the image under the URL's key in the shared cache, in memory and (toDisk) on disk.
void dwk_storeImage(os::ui::ImageRef image, const std::string& url, bool toDisk);
void dwk_storeImage(os::ui::ImageRef image, const std::string& url);
void dwk_removeImageForURL(const std::string& url);
// Installs the forced-decoding replacement (idempotent; also done at load time).
void dwk_installForcedDecodingReplacement();
