/*
 * Finds pictures for the script engine by one of two paths, chosen by the start of the text. The
 * download path answers later through the completion and returns a handle that can cancel it; the
 * resource path calls the completion before loadImage returns.
 */
#include "ui/QZCLumoImageLoaderImplement.h"

#include "os/foundation/Text.h"
#include "os/webimage/WebImageManager.h"

namespace {

// The engine's handle on a load of the image cache.
class CachedImageOperation : public os::script::ScriptImageOperation {
 public:
  explicit CachedImageOperation(os::webimage::WebImageOperationRef operation) : operation_(std::move(operation)) {}
  void cancel() override {
    if (operation_) operation_->cancel();
  }

 private:
  os::webimage::WebImageOperationRef operation_;
};

// An empty name is refused too, so the completion then gets a null image.
bool isPlainName(const std::string& name) {
  return !name.empty() && !os::text::contains(name, "/") && !os::text::contains(name, "\\") &&
         !os::text::contains(name, "..");
}

}  // namespace

std::shared_ptr<os::script::ScriptImageOperation> QZCLumoImageLoaderImplement::loadImage(const std::string& url,
                                                                                       const os::ui::Rect&,
                                                                                       const os::Value&,
                                                                                       Completion completion) {
  // Searching back from position 0 can match only at the start, so this is a prefix test covering
  // "http:" and "https:" alike.
  if (url.rfind("http", 0) == 0) {
    auto operation = os::webimage::WebImageManager::shared().downloadImage(
        url, 0, [](std::int64_t, std::int64_t) {},
        [completion](os::ui::ImageRef image, os::ErrorRef error, os::webimage::CacheType, bool finished,
                     const std::string&) {
          if (completion) completion(image, error, finished);
        });
    return std::make_shared<CachedImageOperation>(operation);
  }
  if (completion) completion(isPlainName(url) ? os::ui::Image::named(url) : nullptr, nullptr, true);
  // The answer has already been given, so there is no operation to cancel.
  return nullptr;
}
