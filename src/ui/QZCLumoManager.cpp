/*
 * Holds the host's identity and hands it to the shared script engine in one guarded setup.
 * setSDKGroup has to come before initLumoSDK, which reads the three values once; values set later
 * stay in this object and do not reach the engine.
 */
#include "ui/QZCLumoManager.h"

#include <memory>

#include "ui/QZCLumoImageLoaderImplement.h"
#include "ui/QZCLumoURLRouteModule.h"

QZCLumoManager& QZCLumoManager::shareInstance() {
  static QZCLumoManager instance;
  return instance;
}

void QZCLumoManager::setSDKGroup(std::string group, std::string name, std::string version) {
  group_ = std::move(group);
  name_ = std::move(name);
  version_ = std::move(version);
}

void QZCLumoManager::initLumoSDK() {
  if (initialized_) return;
  // Set before the engine is touched, so a nested call during setup returns at once.
  initialized_ = true;
  auto& engine = os::script::ScriptEngine::shared();
  engine.setAppConfiguration({group_, name_, version_});
  engine.initEnvironment();
  engine.registerModule<QZCLumoURLRouteModule>("urlRoute");
  engine.registerImageLoaderHandler(std::make_shared<QZCLumoImageLoaderImplement>());
  engine.setDebugMode(false);
  engine.setLogLevel(1);
}

void QZCLumoManager::registerModule(const std::string& name, os::script::ScriptEngine::ModuleFactory factory) {
  os::script::ScriptEngine::shared().registerModule(name, std::move(factory));
}

void QZCLumoManager::registerComponent(const std::string& name, os::script::ScriptEngine::ComponentFactory factory) {
  os::script::ScriptEngine::shared().registerComponent(name, std::move(factory));
}

// Assigning a new manager also clears initialized_, which lets initLumoSDK run again.
void QZCLumoManager::reset() {
  *this = QZCLumoManager();
  os::script::ScriptEngine::shared().reset();
}
