#pragma once
// A native module that scripts reach with lumo.requireModule(name): an object exporting methods by
// name. Each script instance makes its own module object on first use and links it weakly to itself.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

namespace os::script {

class ScriptInstance;

class ScriptModule : public os::Object {
 public:
  // Arguments as the script passed them (an array of JSON values); the result goes back to the script
  // (null gives undefined). Called on the main thread while the script runs, within its time limit.
  using Method = std::function<Value(const Value& arguments)>;

  // The methods scripts may call, by name.
  virtual std::map<std::string, Method> exportedMethods() = 0;

  // The instance that made this module (set by the engine).
  std::shared_ptr<ScriptInstance> instance() const { return instance_.lock(); }
  void setInstance(std::weak_ptr<ScriptInstance> instance) { instance_ = std::move(instance); }

 private:
  std::weak_ptr<ScriptInstance> instance_;
};

}  // namespace os::script
