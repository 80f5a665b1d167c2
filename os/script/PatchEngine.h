#pragma once
// The script patch engine: one JavaScript heap of its own (apart from the script pages of
// ScriptInstance) in which patch scripts are evaluated. Scripts get only what extensions add and
// console.log, which writes to the log; there is no file, network, timer or module loading. Every
// evaluation runs under the pages' limits (ScriptEngine::timeLimit and memoryLimit), enforced by the
// interpreter's own interrupt: every instruction of the heap counts, code made by eval or new Function
// included, and nothing a script can reach turns it off. A run stopped by a limit throws the heap away;
// the next start makes a fresh one with the same extensions.
//
// Extensions are classes known by name: registerExtensionClass binds a name to the function that sets
// up a heap (the engine calls it with its context, now and for every later fresh heap).
//
// Main thread only; extension functions are called on it while a script runs, within its limits.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Value.h"

struct duk_hthread;

namespace os::script {

// A function an extension defines for scripts: the arguments as the script passed them (an array of
// JSON values; functions and undefined read as null); the result goes back to the script (null gives
// undefined). An error text throws an Error in the script instead.
struct PatchCallResult {
  Value value;
  std::string error;
};
using PatchFunction = std::function<PatchCallResult(const Value& arguments)>;

class PatchEngine;

// What an extension's set-up receives.
class PatchContext {
 public:
  // Defines the global script function `name` (a plain identifier).
  bool defineFunction(const std::string& name, PatchFunction function);
  PatchEngine& engine() { return engine_; }

 private:
  friend class PatchEngine;
  explicit PatchContext(PatchEngine& engine) : engine_(engine) {}
  PatchEngine& engine_;
};

class PatchEngine {
 public:
  using Extension = std::function<void(PatchContext& context)>;

  static PatchEngine& shared();
  // Binds a class name to its set-up (a later binding of the same name replaces it).
  static void registerExtensionClass(const std::string& className, Extension setUp);

  // Makes the heap; nothing when it is made already. False when it cannot be made within the limits.
  bool start();
  bool isStarted() const { return ctx_ != nullptr; }
  // Adds extensions by class name, each once; an unknown name is logged and skipped.
  void addExtensions(const std::vector<std::string>& classNames);

  // Evaluates a script (no text evaluates nothing); `name` names it in errors. True when it ran to its
  // end; otherwise the reason is in lastError() and the log. Starts the engine when needed.
  bool evaluateScript(const std::optional<std::string>& source, const std::string& name = "main.js");
  // The same with a file's bytes, named after the file.
  bool evaluateFile(const std::filesystem::path& file);
  const std::string& lastError() const { return lastError_; }
  // Whether the last evaluation was stopped by the time or memory limit.
  bool lastRunHitLimit() const { return lastRunHitLimit_; }

  // Back to a new process's state (tests): no heap, no extensions added. Classes stay registered.
  void reset();

  ~PatchEngine();

 private:
  friend class PatchContext;
  PatchEngine() = default;
  struct Allocator;
  void tearDown();
  bool setUpExtension(const std::string& className);

 public:  // for the engine's native functions
  void log(const std::string& line);
  std::optional<PatchCallResult> call(const std::string& name, const Value& arguments);

 private:
  duk_hthread* ctx_ = nullptr;
  std::unique_ptr<Allocator> allocator_;
  std::vector<std::string> extensions_;
  std::map<std::string, PatchFunction> functions_;
  int depth_ = 0;  // evaluations running (an extension may evaluate another script)
  bool lastRunHitLimit_ = false;
  std::string lastError_;
};

}  // namespace os::script
