#pragma once
// Sets the script-rendered UI engine up once per process (the host application's identity, the
// environment, the "urlRoute" module, the image loader, debug off, log level 1) and registers further
// native modules and components. The session service sets the identity and calls initLumoSDK before
// login. Main thread only.
#include <optional>
#include <string>

#include "os/script/ScriptEngine.h"

class QZCLumoManager {
 public:
  static QZCLumoManager& shareInstance();
  void setSDKGroup(std::string group, std::string name, std::string version);
  const std::optional<std::string>& sdkGroup() const { return group_; }
  const std::optional<std::string>& sdkName() const { return name_; }
  const std::optional<std::string>& sdkVersion() const { return version_; }
  // Once per process; later calls do nothing.
  void initLumoSDK();
  bool isInitialized() const { return initialized_; }

  void registerModule(const std::string& name, os::script::ScriptEngine::ModuleFactory factory);
  template <class T>
  void registerModule(const std::string& name) {
    os::script::ScriptEngine::shared().registerModule<T>(name);
  }
  void registerComponent(const std::string& name, os::script::ScriptEngine::ComponentFactory factory);

  // Back to a new process's state, the engine's included (tests).
  void reset();

 private:
  std::optional<std::string> group_, name_, version_;
  bool initialized_ = false;
};
