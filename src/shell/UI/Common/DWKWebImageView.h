#pragma once
// An image view showing a picture from a URL through the image download cache: the memory cache
// answers at once, otherwise the placeholder shows while the picture downloads (failed URLs are
// tried again). An answer for a URL the view no longer shows is dropped. Main thread only; the
// handlers run on the main thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "os/foundation/Error.h"
#include "os/ui/ImageView.h"
#include "os/webimage/WebImageManager.h"

class DWKWebImageView : public os::ui::ImageView {
 public:
  using Progress = std::function<void(std::int64_t receivedSize, std::int64_t expectedSize)>;
  using Succeed = std::function<void(os::ui::ImageRef image, os::webimage::CacheType cacheType)>;
  using Failed = std::function<void(os::ErrorRef error)>;

  using os::ui::ImageView::ImageView;
  ~DWKWebImageView() override;

  // The URL text of the load in progress or last started; absent after cancelCurrentImageLoad.
  const std::optional<std::string>& url() const { return url_; }

  void setImageWithURL(const std::string& url);
  void setImageWithURL(const std::string& url, os::ui::ImageRef placeholder);
  void setImageWithURL(const std::string& url, os::ui::ImageRef placeholder, Progress progress, Succeed succeed,
                       Failed failed);
  // The same, but a downloaded picture only goes to the success handler (a memory hit is shown).
  void getImageWithURL(const std::string& url, os::ui::ImageRef placeholder, Progress progress, Succeed succeed,
                       Failed failed);
  void cancelCurrentImageLoad();

 private:
  std::optional<std::string> url_;
  os::webimage::WebImageOperationRef operation_;
  void load(const std::string& url, os::ui::ImageRef placeholder, Progress progress, Succeed succeed, Failed failed,
            bool showDownloaded);
};
