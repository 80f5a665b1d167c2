#pragma once
// ScriptInstance: renders one script-rendered page. The script (a resource file) runs in its own
// interpreter heap (Duktape) and builds a tree of elements with lumo.createElement; lumo.render(tree)
// turns the tree into os::ui views under the instance's root view (the API: docs/script-pages.md).
//
//   auto instance = os::script::ScriptInstance::create();
//   instance->setViewController(page);
//   instance->setFrame({0, 0, 375, 603});
//   instance->setOnCreate([weakPage](os::ui::ViewRef view) { ... add view ... });
//   instance->setOnFailed([](const os::ErrorRef& e) { ... e->userInfo()["lineNumber"] ... });
//   instance->renderWithURL(path, {{"bundleUrl", url}, {"config", params}}, nullptr);
//
// renderWithURL reads the file off the main thread and runs the script on the main thread. Every run
// of script code (the script itself, a press handler) has the engine's time limit and the heap its
// memory limit; a run that throws, exceeds a limit or has a syntax error ends in the failure handler
// with the error's message and line, never in a crash. After a limit was exceeded the instance is
// finished: its heap is gone and it runs nothing more. The creation handler gets the root view once,
// at the first render; the render-finished handler after the script has run to its end.
//
// Main thread only.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Error.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"
#include "os/script/ScriptEngine.h"
#include "os/script/ScriptModule.h"
#include "os/ui/View.h"
#include "os/ui/ViewController.h"

struct duk_hthread;

namespace os::script {

inline constexpr const char* kScriptErrorDomain = "ScriptErrorDomain";
enum ScriptErrorCode : int {
  kScriptErrorMissingScript = 1,  // no script file, or it cannot be read
  kScriptErrorException = 2,      // the script threw (syntax errors included)
  kScriptErrorTimeLimit = 3,
  kScriptErrorMemoryLimit = 4,
  kScriptErrorNothingRendered = 5,
  kScriptErrorDestroyed = 6,
};

class ScriptInstance : public os::Object {
 public:
  using ViewHandler = std::function<void(os::ui::ViewRef view)>;
  using FailureHandler = std::function<void(const ErrorRef& error)>;

  static std::shared_ptr<ScriptInstance> create();
  ~ScriptInstance() override;

  std::shared_ptr<os::ui::ViewController> viewController() const { return viewController_.lock(); }
  void setViewController(std::weak_ptr<os::ui::ViewController> controller) { viewController_ = std::move(controller); }
  const os::ui::Rect& frame() const { return frame_; }
  void setFrame(const os::ui::Rect& frame);
  void setOnCreate(ViewHandler handler) { onCreate_ = std::move(handler); }
  void setOnFailed(FailureHandler handler) { onFailed_ = std::move(handler); }
  void setRenderFinish(ViewHandler handler) { renderFinish_ = std::move(handler); }

  // options: {"bundleUrl": text, "config": object}; data: handed to the script as lumo.data.
  void renderWithURL(const std::optional<std::filesystem::path>& script, const Value& options, const Value& data);
  // Ends the instance: its heap goes, pending work is dropped, handlers are not called any more.
  void destroy();
  bool isDestroyed() const { return destroyed_; }

  // The view the page is drawn in (nullptr before the first render).
  os::ui::ViewRef rootView() const { return root_; }
  // Runs the press handler with that id, as a tap on its element does. False when there is none.
  bool press(int handlerId);
  // The instance's id, unique in the process ("lumo-<n>"), by which the engine finds it.
  const std::string& instanceId() const { return instanceId_; }
  // Calls the script function a module method was given (it arrived there as this callback id) with
  // the value. Without keep-alive the function is forgotten after this call. False when the instance
  // is closed or has no such function.
  bool callBack(const std::string& callbackId, const Value& data, bool keepAlive);
  // The module object of that name for this instance, made on first use (nullptr when not registered).
  std::shared_ptr<ScriptModule> module(const std::string& name);
  // Everything the script wrote with console.log, in order.
  const std::vector<std::string>& consoleLines() const { return console_; }

  // ---- for the interpreter's native functions ----
  void renderTree(const Value& tree);
  bool guardTick();
  std::optional<Value> callModule(const std::string& name, const std::string& method, const Value& arguments,
                                  std::string& error);
  void log(const std::string& line);

  struct Allocator;

 private:
  ScriptInstance();
  std::weak_ptr<os::ui::ViewController> viewController_;
  os::ui::Rect frame_;
  ViewHandler onCreate_, renderFinish_;
  FailureHandler onFailed_;
  duk_hthread* ctx_ = nullptr;
  std::unique_ptr<Allocator> allocator_;
  os::ui::ViewRef root_;
  bool created_ = false;
  bool destroyed_ = false;
  bool rendered_ = false;
  bool timedOut_ = false;
  std::chrono::steady_clock::time_point deadline_;
  std::map<std::string, std::shared_ptr<ScriptModule>> modules_;
  std::vector<std::string> console_;
  std::string fileName_;
  std::string instanceId_;
  std::vector<std::shared_ptr<class ScriptImageOperation>> imageOperations_;

  void evaluate(const std::string& source, const std::string& fileName, const Value& options, const Value& data);
  bool createHeap();
  // Runs the function below the `args` arguments on the value stack (below its `this` too when
  // `method`) with the limits; false (after the failure handler) when it failed.
  bool protectedCall(int args, bool method = false);
  void failWith(int code, const std::string& message, const Value& extra = Value::object());
  void failFromError();
  void tearDownHeap();
};

}  // namespace os::script
