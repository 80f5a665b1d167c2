/*
 * Shows an image from a URL, with one load at a time per view. The public set and get calls end in
 * load, which cancels the running load, tries the memory cache, and on a miss shows the
 * placeholder and downloads. operation_ is the running download and url_ the URL last asked for,
 * against which a late answer is checked.
 */
#include "shell/UI/Common/DWKWebImageView.h"

#include "shell/Utils/Category/DWKWebImageManagerCategory.h"

DWKWebImageView::~DWKWebImageView() {
  if (operation_) operation_->cancel();
}

void DWKWebImageView::setImageWithURL(const std::string& url) { setImageWithURL(url, nullptr); }

void DWKWebImageView::setImageWithURL(const std::string& url, os::ui::ImageRef placeholder) {
  setImageWithURL(url, std::move(placeholder), nullptr, nullptr, nullptr);
}

void DWKWebImageView::setImageWithURL(const std::string& url, os::ui::ImageRef placeholder, Progress progress,
                                      Succeed succeed, Failed failed) {
  load(url, std::move(placeholder), std::move(progress), std::move(succeed), std::move(failed), true);
}

void DWKWebImageView::getImageWithURL(const std::string& url, os::ui::ImageRef placeholder, Progress progress,
                                      Succeed succeed, Failed failed) {
  load(url, std::move(placeholder), std::move(progress), std::move(succeed), std::move(failed), false);
}

void DWKWebImageView::cancelCurrentImageLoad() {
  if (operation_) {
    operation_->cancel();
    operation_.reset();
  }
  url_.reset();
}

void DWKWebImageView::load(const std::string& url, os::ui::ImageRef placeholder, Progress progress, Succeed succeed,
                           Failed failed, bool showDownloaded) {
  cancelCurrentImageLoad();
  url_ = url;
  auto& manager = os::webimage::WebImageManager::shared();
  // A hit is answered at once, before load returns, and sets the image even when showDownloaded is
  // false; the placeholder is skipped.
  if (auto cached = manager.imageCache().imageFromMemoryCache(dwk_cacheKeyForURL(url))) {
    setImage(cached);
    if (succeed) succeed(cached, os::webimage::CacheType::memory);
    return;
  }
  std::string thisLoad = url;
  setImage(placeholder);
  // Weak, so that a download does not keep the view alive.
  std::weak_ptr<DWKWebImageView> weak = std::static_pointer_cast<DWKWebImageView>(shared_from_this());
  // The cache reports each piece of the download on the main queue already; without a handler it
  // is asked for no reports at all.
  operation_ = manager.downloadImage(
      url, os::webimage::retryFailed, std::move(progress),
      [weak, thisLoad, succeed, failed, showDownloaded](os::ui::ImageRef image, os::ErrorRef error,
                                                        os::webimage::CacheType type, bool, const std::string&) {
        auto self = weak.lock();
        // Load A, then B before A answers: A's answer finds url_ at B and is dropped without
        // calling either handler. After cancelCurrentImageLoad url_ holds no value, which equals
        // no URL.
        if (!self || self->url_ != thisLoad) return;  // the view shows another URL now
        self->operation_.reset();
        if (image) {
          if (showDownloaded) self->setImage(image);
          if (succeed) succeed(image, type);
        } else if (error) {
          if (failed) failed(error);
        }
      });
}
