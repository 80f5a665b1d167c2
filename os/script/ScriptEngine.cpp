#include "os/script/ScriptEngine.h"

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

void ScriptEngine::reset() { *this = ScriptEngine(); }

}  // namespace os::script
