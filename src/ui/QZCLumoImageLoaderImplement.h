#pragma once
// The image loader of script-rendered pages: an address starting with "http" is loaded through the
// shared image download cache (memory, disk, then a TLS-verified download); any other text is the
// name of a picture among the app's resources, handed over at once (nullptr when there is none; a
// name with "/", "\" or ".." finds nothing). Main thread; the completion runs on the main thread.
#include "os/script/ScriptEngine.h"

class QZCLumoImageLoaderImplement : public os::script::ScriptImageLoader {
 public:
  std::shared_ptr<os::script::ScriptImageOperation> loadImage(const std::string& url, const os::ui::Rect& frame,
                                                              const os::Value& userInfo, Completion completion) override;
};
