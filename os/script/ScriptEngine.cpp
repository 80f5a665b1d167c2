/*
 * Keeps the registries behind script pages: module and component factories by name, and running
 * instances by id, through which callBack routes a result to its page. Instances are held weakly,
 * so being registered does not keep a page alive.
 */
#include "os/script/ScriptEngine.h"
#include "os/script/ScriptInstance.h"

namespace os::script {

ScriptEngine& ScriptEngine::shared() {
  static ScriptEngine engine;
  return engine;
}

void ScriptEngine::initEnvironment() { environmentReady_ = true; }

void ScriptEngine::registerModule(const std::string& name, ModuleFactory factory) {
  if (name.empty() || !factory) return;
  modules_[name] = std::move(factory);
}

ScriptEngine::ModuleFactory ScriptEngine::moduleFactory(const std::string& name) const {
  auto it = modules_.find(name);
  // An unknown name gives an empty function, which the caller must test before calling.
  return it == modules_.end() ? ModuleFactory() : it->second;
}

std::vector<std::string> ScriptEngine::moduleNames() const {
  std::vector<std::string> names;
  for (const auto& [name, f] : modules_) names.push_back(name);
  return names;
}

void ScriptEngine::registerComponent(const std::string& name, ComponentFactory factory) {
  if (name.empty() || !factory) return;
  components_[name] = std::move(factory);
}

ScriptEngine::ComponentFactory ScriptEngine::componentFactory(const std::string& name) const {
  auto it = components_.find(name);
  return it == components_.end() ? ComponentFactory() : it->second;
}

// Assigns over the same object, so references obtained from shared() stay valid.
void ScriptEngine::reset() { *this = ScriptEngine(); }

void ScriptEngine::registerInstance(const std::shared_ptr<ScriptInstance>& instance) {
  if (!instance) return;
  // Ended instances are swept at each registration, which keeps their entries from piling up.
  std::erase_if(instances_, [](const auto& entry) { return entry.second.expired(); });
  instances_[instance->instanceId()] = instance;
}

bool ScriptEngine::callBack(const std::string& instanceId, const std::string& callbackId, const Value& data,
                            bool keepAlive) {
  auto it = instances_.find(instanceId);
  if (it == instances_.end()) return false;
  // The strong reference keeps the instance alive until its callBack returns.
  auto instance = it->second.lock();
  if (!instance || instance->isDestroyed()) return false;
  return instance->callBack(callbackId, data, keepAlive);
}

}  // namespace os::script
