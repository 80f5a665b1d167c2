#pragma once
// The script-rendered UI engine's process-wide set-up: who the host application is, the environment,
// the native modules and components scripts may use, the image loader, the debug switch and the log
// level. Pages are rendered by ScriptInstance (ScriptInstance.h); the script API is in
// docs/script-pages.md.
//
// Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Error.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"
#include "os/script/ScriptModule.h"
#include "os/ui/Geometry.h"
#include "os/ui/Image.h"
#include "os/ui/View.h"

namespace os::script {

class ScriptInstance;

// A running image request; cancel stops it (its completion is then not called).
class ScriptImageOperation {
 public:
  virtual ~ScriptImageOperation() = default;
  virtual void cancel() = 0;
};

// Loads the images of <image src="..."> elements.
class ScriptImageLoader {
 public:
  // image (nullptr when none), error, finished. Called on the main thread.
  using Completion = std::function<void(os::ui::ImageRef image, ErrorRef error, bool finished)>;
  virtual ~ScriptImageLoader() = default;
  // Returns the running request, or nullptr when the completion has already been called.
  virtual std::shared_ptr<ScriptImageOperation> loadImage(const std::string& url, const os::ui::Rect& frame,
                                                          const Value& userInfo, Completion completion) = 0;
};

struct ScriptAppConfiguration {
  std::optional<std::string> appGroup, appName, appVersion;
};

class ScriptEngine {
 public:
  using ModuleFactory = std::function<std::shared_ptr<ScriptModule>()>;
  // Makes the view of a custom element from its props (its size comes from the element's style).
  using ComponentFactory = std::function<std::shared_ptr<os::ui::View>(const Value& props)>;

  static ScriptEngine& shared();

  void setAppConfiguration(ScriptAppConfiguration configuration) { configuration_ = std::move(configuration); }
  const ScriptAppConfiguration& appConfiguration() const { return configuration_; }
  // Makes the engine ready for pages; done once (later calls do nothing).
  void initEnvironment();
  bool isEnvironmentReady() const { return environmentReady_; }

  void registerModule(const std::string& name, ModuleFactory factory);
  template <class T>
  void registerModule(const std::string& name) {
    registerModule(name, [] { return std::static_pointer_cast<ScriptModule>(std::make_shared<T>()); });
  }
  ModuleFactory moduleFactory(const std::string& name) const;

  // Instances by id, held weakly (ScriptInstance::create registers each).
  void registerInstance(const std::shared_ptr<ScriptInstance>& instance);
  // Calls back into the live instance of that id; a closed or unknown instance gets nothing (false).
  bool callBack(const std::string& instanceId, const std::string& callbackId, const Value& data, bool keepAlive);
  std::vector<std::string> moduleNames() const;

  void registerComponent(const std::string& name, ComponentFactory factory);
  ComponentFactory componentFactory(const std::string& name) const;

  void registerImageLoaderHandler(std::shared_ptr<ScriptImageLoader> loader) { imageLoader_ = std::move(loader); }
  std::shared_ptr<ScriptImageLoader> imageLoader() const { return imageLoader_; }

  // Debug mode: console.log lines of scripts reach the log at Info level (else Debug).
  void setDebugMode(bool debug) { debug_ = debug; }
  bool debugMode() const { return debug_; }
  // 0 off, 1 errors, 2 warnings, 3 info, 4 debug: what the engine itself logs.
  void setLogLevel(int level) { logLevel_ = level; }
  int logLevel() const { return logLevel_; }

  // Limits of every script run (a render or a press handler): time in seconds and heap bytes.
  double timeLimit() const { return timeLimit_; }
  void setTimeLimit(double seconds) { timeLimit_ = seconds; }
  std::size_t memoryLimit() const { return memoryLimit_; }
  void setMemoryLimit(std::size_t bytes) { memoryLimit_ = bytes; }

  // Back to a new process's state (tests).
  void reset();

 private:
  ScriptAppConfiguration configuration_;
  bool environmentReady_ = false;
  std::map<std::string, ModuleFactory> modules_;
  std::map<std::string, std::weak_ptr<ScriptInstance>> instances_;
  std::map<std::string, ComponentFactory> components_;
  std::shared_ptr<ScriptImageLoader> imageLoader_;
  bool debug_ = false;
  int logLevel_ = 1;
  double timeLimit_ = 0.5;
  std::size_t memoryLimit_ = 32u << 20;
};

}  // namespace os::script
