#include "ui/QZCLumoImageLoaderImplement.h"

#include <atomic>

#include "os/foundation/RunLoop.h"
#include "os/foundation/Text.h"
#include "os/net/HttpClient.h"

namespace {

class DownloadOperation : public os::script::ScriptImageOperation {
 public:
  explicit DownloadOperation(os::net::HttpTaskRef task) : task_(std::move(task)) {}
  void cancel() override {
    cancelled_->store(true);
    if (task_) task_->cancel();
  }
  std::shared_ptr<std::atomic<bool>> cancelled() const { return cancelled_; }
  void setTask(os::net::HttpTaskRef task) { task_ = std::move(task); }

 private:
  os::net::HttpTaskRef task_;
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

bool isPlainName(const std::string& name) {
  return !name.empty() && !os::text::contains(name, "/") && !os::text::contains(name, "\\") &&
         !os::text::contains(name, "..");
}

}  // namespace

std::shared_ptr<os::script::ScriptImageOperation> QZCLumoImageLoaderImplement::loadImage(const std::string& url,
                                                                                       const os::ui::Rect&,
                                                                                       const os::Value&,
                                                                                       Completion completion) {
  if (url.rfind("http", 0) == 0) {
    auto operation = std::make_shared<DownloadOperation>(nullptr);
    auto cancelled = operation->cancelled();
    operation->setTask(os::net::HttpClient::shared()->download(
        url, [completion, cancelled](const os::net::HttpResponse& response, os::ErrorRef error) {
          // Decoded off the main thread; handed over on it.
          os::ui::ImageRef image = !error && response.isSuccessStatus() ? os::ui::Image::withData(response.body) : nullptr;
          os::RunLoop::main().async([completion, cancelled, image, error] {
            if (cancelled->load() || !completion) return;
            completion(image, error, true);
          });
        }));
    return operation;
  }
  if (completion) completion(isPlainName(url) ? os::ui::Image::named(url) : nullptr, nullptr, true);
  return nullptr;
}
