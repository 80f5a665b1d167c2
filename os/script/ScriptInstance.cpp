/*
 * Runs a page script in its own Duktape heap and turns what it passes to lumo.render into views.
 * renderWithURL reads the file on a background queue; evaluate then builds the heap on the main
 * thread, installs the native functions and the prelude, and runs the script through
 * protectedCall, which sets the deadline and handles the outcome. Native functions find their
 * instance by a pointer kept in the heap's stash, while presses and module callbacks enter the
 * heap through lumo.__press and lumo.__callback. Trees, arguments and results cross between the
 * two sides as JSON text.
 */
#include "os/script/ScriptInstance.h"

#include "os/script/BoundedHeap.h"

#include <duktape.h>

#include <cstdlib>
#include <cstring>

#include "os/foundation/AppHome.h"
#include "os/foundation/RunLoop.h"
#include "os/log/Log.h"
#include "os/script/ScriptRenderer.h"
#include "os/script/ScriptSource.h"

namespace os::script {

namespace {

// The leading \xFF byte makes this a hidden symbol in Duktape, a property key script code cannot
// spell. createHeap stores the instance pointer under it and instanceOf reads it back.
constexpr const char* kPageInstanceKey = "\xFF" "lumoInstance";

// Runs before any page script: the lumo object, console.log. Its loops are bounded by the data the
// page script built (which ran under the guard).
constexpr const char* kPagePrelude = R"JS(
var lumo = (function () {
  var handlers = [];
  var callbacks = {};
  var nextCallback = 0;
  function flatten(list, out) {
    for (var i = 0; i < list.length; i++) {
      var c = list[i];
      if (c === null || c === undefined || c === false) continue;
      if (Object.prototype.toString.call(c) === '[object Array]') flatten(c, out);
      else out.push(c);
    }
    return out;
  }
  function serialize(node) {
    if (typeof node === 'string' || typeof node === 'number') return String(node);
    if (!node || typeof node !== 'object' || typeof node.type !== 'string') return null;
    var props = {};
    for (var k in node.props) {
      var v = node.props[k];
      if (typeof v === 'function') { handlers.push(v); props[k] = { __handler: handlers.length - 1 }; }
      else props[k] = v;
    }
    var children = [];
    for (var i = 0; i < node.children.length; i++) {
      var c = serialize(node.children[i]);
      if (c !== null) children.push(c);
    }
    return { type: node.type, props: props, children: children };
  }
  return {
    createElement: function (type, props) {
      return { type: String(type), props: props || {}, children: flatten(Array.prototype.slice.call(arguments, 2), []) };
    },
    render: function (tree) {
      handlers = [];
      var s = serialize(tree);
      if (!s || typeof s !== 'object') throw new TypeError('lumo.render needs an element');
      __lumoRender(JSON.stringify(s));
    },
    __press: function (id) { var h = handlers[id]; if (h) h(); return !!h; },
    __callback: function (id, json, keepAlive) {
      var f = callbacks[id];
      if (!f) return false;
      if (!keepAlive) delete callbacks[id];
      f(JSON.parse(json));
      return true;
    },
    requireModule: function (name) {
      var methods = __lumoModuleMethods(String(name));
      if (methods === undefined) throw new Error('no native module named ' + name);
      var m = {};
      JSON.parse(methods).forEach(function (method) {
        m[method] = function () {
          // A function argument travels as a callback id; the native side calls it back by that id.
          var args = Array.prototype.slice.call(arguments).map(function (a) {
            if (typeof a !== 'function') return a;
            nextCallback++;
            callbacks['cb' + nextCallback] = a;
            return 'cb' + nextCallback;
          });
          var r = __lumoCallModule(String(name), method, JSON.stringify(args));
          return r === undefined ? undefined : JSON.parse(r);
        };
      });
      return m;
    }
  };
})();
var console = { log: function () { __lumoLog(Array.prototype.slice.call(arguments).map(String).join(' ')); } };
)JS";

std::optional<Value> parseJSONChecked(const char* text) {
  bool ok = false;
  Value v = os::parseJSON(text ? text : "", &ok);
  if (!ok) return std::nullopt;
  return v;
}

// Pushes the stash and the pointer and pops both, so the caller's arguments keep their places on
// the value stack. The raw pointer stays valid because the destructor takes the heap down with the
// instance.
ScriptInstance* instanceOf(duk_context* ctx) {
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, kPageInstanceKey);
  auto* instance = static_cast<ScriptInstance*>(duk_get_pointer(ctx, -1));
  duk_pop_2(ctx);
  return instance;
}

// A message kept outside the native functions' frames: the interpreter throws with longjmp, which
// must not skip C++ destructors.
thread_local char pageThrownMessage[512];

// strncpy writes no terminator when the text fills the space, so the last byte is set by hand: a
// 600-byte message keeps its first 511 bytes.
void keepPageMessage(const std::string& text) {
  std::strncpy(pageThrownMessage, text.c_str(), sizeof(pageThrownMessage) - 1);
  pageThrownMessage[sizeof(pageThrownMessage) - 1] = 0;
}

// ---- native functions (no C++ object with a destructor may be alive where they throw) ----

bool renderImpl(duk_context* ctx) {
  auto* instance = instanceOf(ctx);
  std::optional<Value> tree = parseJSONChecked(duk_safe_to_string(ctx, 0));
  if (!tree) {
    keepPageMessage("lumo.render: the element tree is not valid");
    return false;
  }
  instance->renderTree(*tree);
  return true;
}

// duk_error leaves by longjmp, so it is called only after renderImpl has returned and its Value
// and strings are destroyed. The text waits in pageThrownMessage meanwhile.
duk_ret_t nativeRender(duk_context* ctx) {
  if (!renderImpl(ctx)) return duk_error(ctx, DUK_ERR_TYPE_ERROR, "%s", pageThrownMessage);
  return 0;
}

// Throws a RangeError when guardTick says no. A script may catch it, but timedOut_ stays set, so
// the next tick throws again and protectedCall fails the run even if the script returned normally.
duk_ret_t nativeTick(duk_context* ctx) {
  if (!instanceOf(ctx)->guardTick()) return duk_error(ctx, DUK_ERR_RANGE_ERROR, "script time or memory limit exceeded");
  duk_push_true(ctx);
  return 1;
}

// Gives the script a JSON array of method names, such as ["load","save"], from which
// lumo.requireModule builds one wrapper function per name.
bool moduleMethodsImpl(duk_context* ctx) {
  auto module = instanceOf(ctx)->module(duk_safe_to_string(ctx, 0));
  if (!module) return false;
  Value names = Value::array();
  for (const auto& [name, method] : module->exportedMethods()) names.push_back(name);
  duk_push_string(ctx, names.dump().c_str());
  return true;
}

duk_ret_t nativeModuleMethods(duk_context* ctx) {
  if (!moduleMethodsImpl(ctx)) return 0;  // undefined: no such module
  return 1;
}

// 1: a result pushed, 0: undefined, -1: an error in pageThrownMessage.
int callModuleImpl(duk_context* ctx) {
  std::string error;
  auto arguments = parseJSONChecked(duk_safe_to_string(ctx, 2));
  auto result = instanceOf(ctx)->callModule(duk_safe_to_string(ctx, 0), duk_safe_to_string(ctx, 1),
                                            arguments.value_or(Value::array()), error);
  // callModule reports failure through error and returns nullopt with it, so error is tested
  // first; otherwise a missing method would look to the script like one that returned undefined.
  if (!error.empty()) {
    keepPageMessage(error);
    return -1;
  }
  if (!result || result->is_null()) return 0;
  duk_push_string(ctx, result->dump().c_str());
  return 1;
}

duk_ret_t nativeCallModule(duk_context* ctx) {
  int r = callModuleImpl(ctx);
  if (r < 0) return duk_error(ctx, DUK_ERR_ERROR, "%s", pageThrownMessage);
  return r;
}

duk_ret_t pageNativeLog(duk_context* ctx) {
  instanceOf(ctx)->log(duk_safe_to_string(ctx, 0));
  return 0;
}

// The line of the page script where an error happened: the first frame of that file in the stack
// ("at f (page.js:3)"), else the "(line N" a syntax error names.
std::optional<int> scriptLine(const std::string& stack, const std::string& message, const std::string& fileName) {
  std::string marker = "(" + fileName + ":";
  if (auto at = stack.find(marker); !fileName.empty() && at != std::string::npos) {
    int line = std::atoi(stack.c_str() + at + marker.size());
    if (line > 0) return line;
  }
  if (auto at = message.find("(line "); at != std::string::npos) {
    int line = std::atoi(message.c_str() + at + 6);
    if (line > 0) return line;
  }
  return std::nullopt;
}

void pageFatalHandler(void*, const char* message) {
  // Only reached for an error outside any protected call, which this instance never makes.
  OS_LOG_ERROR(std::string("script engine fatal error: ") + (message ? message : ""));
  // Duktape does not allow its fatal handler to return, so the process ends here.
  std::abort();
}

}  // namespace

// ---------------------------------------------------------------------------------- the heap

// The heap's byte count and limit.
struct ScriptInstance::Allocator : detail::BoundedHeap {};

// The constructor is private, hence new instead of make_shared. A shared_ptr must own the object,
// since rendering calls shared_from_this.
std::shared_ptr<ScriptInstance> ScriptInstance::create() {
  static unsigned long long counter = 0;  // main thread only
  auto instance = std::shared_ptr<ScriptInstance>(new ScriptInstance());
  instance->instanceId_ = "lumo-" + std::to_string(++counter);
  ScriptEngine::shared().registerInstance(instance);
  return instance;
}

// lumo.__callback looks up the function, drops it unless keepAlive is set, and parses the JSON
// text. protectedCall replaces the function, this and the arguments with one result, leaving two
// values to pop.
bool ScriptInstance::callBack(const std::string& callbackId, const Value& data, bool keepAlive) {
  if (!ctx_ || destroyed_) return false;
  duk_get_global_string(ctx_, "lumo");
  duk_get_prop_string(ctx_, -1, "__callback");
  duk_dup(ctx_, -2);  // this = lumo
  duk_push_string(ctx_, callbackId.c_str());
  duk_push_string(ctx_, data.dump().c_str());
  duk_push_boolean(ctx_, keepAlive);
  if (!protectedCall(3, true)) return false;
  bool ran = duk_to_boolean(ctx_, -1);
  duk_pop_2(ctx_);  // result, lumo
  return ran;
}

ScriptInstance::ScriptInstance() = default;

ScriptInstance::~ScriptInstance() { tearDownHeap(); }

// Resizes the root view only: the elements inside keep the layout of the last render, and the next
// renderTree uses the new width.
void ScriptInstance::setFrame(const os::ui::Rect& frame) {
  frame_ = frame;
  if (root_) root_->setFrame(frame);
}

bool ScriptInstance::createHeap() {
  allocator_ = std::make_unique<Allocator>();
  // Set before the heap exists, because Duktape allocates through these functions from the start.
  // A later setMemoryLimit affects only the next heap.
  allocator_->limit = ScriptEngine::shared().memoryLimit();
  ctx_ = duk_create_heap(&Allocator::alloc, &Allocator::realloc, &Allocator::free,
                         static_cast<detail::BoundedHeap*>(allocator_.get()), &pageFatalHandler);
  if (!ctx_) return false;
  duk_push_global_stash(ctx_);
  duk_push_pointer(ctx_, this);
  duk_put_prop_string(ctx_, -2, kPageInstanceKey);
  duk_pop(ctx_);
  struct {
    const char* name;
    duk_c_function fn;
    duk_idx_t nargs;
  } natives[] = {{"__lumoRender", nativeRender, 1},
                 {kScriptGuardFunction, nativeTick, 0},
                 {"__lumoModuleMethods", nativeModuleMethods, 1},
                 {"__lumoCallModule", nativeCallModule, 3},
                 {"__lumoLog", pageNativeLog, 1}};
  for (auto& n : natives) {
    duk_push_c_function(ctx_, n.fn, n.nargs);
    duk_put_global_string(ctx_, n.name);
  }
  return duk_peval_string_noresult(ctx_, kPagePrelude) == 0;
}

// Destroys the heap before the allocator through which it frees its memory. Modules go too, so the
// next heap gets new ones. The root view is left alone, and a second call finds nothing to do.
void ScriptInstance::tearDownHeap() {
  for (auto& op : imageOperations_)
    if (op) op->cancel();
  imageOperations_.clear();
  if (ctx_) duk_destroy_heap(ctx_);
  ctx_ = nullptr;
  allocator_.reset();
  modules_.clear();
}

void ScriptInstance::destroy() {
  destroyed_ = true;
  tearDownHeap();
  onCreate_ = nullptr;
  onFailed_ = nullptr;
  renderFinish_ = nullptr;
}

// ---------------------------------------------------------------------------------- rendering

void ScriptInstance::renderWithURL(const std::optional<std::filesystem::path>& script, const Value& options,
                                   const Value& data) {
  if (destroyed_) return;
  std::weak_ptr<ScriptInstance> weak = std::static_pointer_cast<ScriptInstance>(shared_from_this());
  if (!script) {
    os::RunLoop::main().async([weak] {
      if (auto self = weak.lock()) self->failWith(kScriptErrorMissingScript, "no script to render");
    });
    return;
  }
  std::filesystem::path path = *script;
  // The file is read off the main thread; the script runs on it.
  os::Queue::global().async([weak, path, options, data] {
    auto bytes = os::AppHome::readFile(path);
    os::RunLoop::main().async([weak, bytes, path, options, data] {
      // The instance may have been released or destroyed while the file was read. The strong
      // reference held from here keeps it alive until evaluate returns, even if a handler drops
      // the last other one.
      auto self = weak.lock();
      if (!self || self->destroyed_) return;
      if (!bytes) {
        self->failWith(kScriptErrorMissingScript, "the script cannot be read: " + path.filename().string());
        return;
      }
      self->evaluate(*bytes, path.filename().string(), options, data);
    });
  });
}

void ScriptInstance::evaluate(const std::string& source, const std::string& fileName, const Value& options,
                              const Value& data) {
  // A repeated render starts with a new heap, new modules and cleared flags. root_, created_ and
  // console_ carry over, so the same root view is refilled and onCreate_ does not fire twice.
  tearDownHeap();
  rendered_ = false;
  timedOut_ = false;
  if (!createHeap()) {
    failWith(kScriptErrorMemoryLimit, "the script engine could not start within its memory limit");
    tearDownHeap();
    return;
  }
  // The values become a JSON literal in a small function call. Without options, lumo.config is {}
  // and lumo.bundleUrl is null.
  Value page = Value::object();
  page["config"] = options.is_object() && options.contains("config") ? options["config"] : Value::object();
  page["bundleUrl"] = options.is_object() && options.contains("bundleUrl") ? options["bundleUrl"] : Value();
  page["data"] = data;
  const auto& app = ScriptEngine::shared().appConfiguration();
  page["app"] = Value{{"group", app.appGroup.value_or("")}, {"name", app.appName.value_or("")},
                      {"version", app.appVersion.value_or("")}};
  std::string setup = "(function (p) { lumo.config = p.config; lumo.bundleUrl = p.bundleUrl; lumo.data = p.data;"
                      " lumo.app = p.app; })(" + page.dump() + ");";
  if (duk_peval_string_noresult(ctx_, setup.c_str()) != 0) {
    failWith(kScriptErrorException, "the page options could not be given to the script");
    tearDownHeap();
    return;
  }
  fileName_ = fileName;
  // The guarded text is what gets compiled, so the line numbers in errors count the lines of
  // guardLoops' output.
  std::string guarded = guardLoops(source);
  duk_push_string(ctx_, fileName.c_str());
  if (duk_pcompile_lstring_filename(ctx_, 0, guarded.data(), guarded.size()) != 0) {
    failFromError();
    return;
  }
  if (!protectedCall(0)) return;
  duk_pop(ctx_);
  // The script must have called lumo.render by the time it ends. The heap is kept after this
  // failure, so a module callback can still render later.
  if (!rendered_) {
    failWith(kScriptErrorNothingRendered, "the script rendered nothing (lumo.render was not called)");
    return;
  }
  if (renderFinish_) renderFinish_(root_);
}

// The deadline starts anew with each call, so a press gets the full limit whatever the first run
// used. With a limit of 0.5, guardTick starts refusing half a second after this point.
bool ScriptInstance::protectedCall(int args, bool method) {
  deadline_ = std::chrono::steady_clock::now() +
              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                  std::chrono::duration<double>(ScriptEngine::shared().timeLimit()));
  int rc = method ? duk_pcall_method(ctx_, args) : duk_pcall(ctx_, args);
  // The flags are tested before rc, since a script that caught the limit error returns normally.
  // Time wins when both limits were passed.
  if (timedOut_ || (allocator_ && allocator_->exceeded)) {
    bool time = timedOut_;
    std::optional<int> line;
    if (rc != 0 && duk_is_object(ctx_, -1)) {
      if (duk_get_prop_string(ctx_, -1, "stack")) line = scriptLine(duk_safe_to_string(ctx_, -1), "", fileName_);
      duk_pop(ctx_);
    }
    failWith(time ? kScriptErrorTimeLimit : kScriptErrorMemoryLimit,
             time ? "the script ran past its time limit" : "the script ran past its memory limit",
             line ? Value{{"lineNumber", *line}} : Value::object());
    tearDownHeap();  // a script stopped by a limit never runs again
    return false;
  }
  if (rc != 0) {
    failFromError();
    return false;
  }
  return true;
}

// Ids are positions in the handlers array, which lumo.render empties before numbering again: a
// tree with two functions among its props gives 0 and 1. For an id without a handler __press
// returns false.
bool ScriptInstance::press(int handlerId) {
  if (!ctx_ || destroyed_) return false;
  duk_get_global_string(ctx_, "lumo");
  duk_get_prop_string(ctx_, -1, "__press");
  duk_dup(ctx_, -2);  // this = lumo
  duk_push_int(ctx_, handlerId);
  if (!protectedCall(1, true)) return false;
  bool ran = duk_to_boolean(ctx_, -1);
  duk_pop_2(ctx_);  // result, lumo
  return ran;
}

// Replaces the whole content on each lumo.render, without comparing it to the old tree; only the
// root view is kept.
void ScriptInstance::renderTree(const Value& tree) {
  rendered_ = true;
  if (!root_) {
    root_ = std::make_shared<os::ui::View>(frame_);
    root_->setClipsToBounds(true);
  }
  for (auto& op : imageOperations_)
    if (op) op->cancel();
  imageOperations_.clear();
  // Walks a copy, because removeFromSuperview changes the list of subviews.
  for (auto& v : std::vector(root_->subviews())) v->removeFromSuperview();
  std::weak_ptr<ScriptInstance> weak = std::static_pointer_cast<ScriptInstance>(shared_from_this());
  // The renderer adds the new requests to imageOperations_, where the next render or tearDownHeap
  // finds them to cancel.
  ScriptRenderer renderer(weak, imageOperations_);
  root_->addSubview(renderer.build(tree, frame_.width()));
  // onCreate_ runs inside lumo.render, before the script has ended; renderFinish_ waits for
  // evaluate.
  if (!created_) {
    created_ = true;
    if (onCreate_) onCreate_(root_);
  }
}

bool ScriptInstance::guardTick() {
  if (timedOut_ || (allocator_ && allocator_->exceeded)) return false;
  if (std::chrono::steady_clock::now() > deadline_) {
    timedOut_ = true;
    return false;
  }
  return true;
}

// Keeps one object per name until tearDownHeap. A failed lookup is not stored, so a module
// registered later is still found. The link back is weak, which avoids an ownership cycle with
// modules_.
std::shared_ptr<ScriptModule> ScriptInstance::module(const std::string& name) {
  if (auto it = modules_.find(name); it != modules_.end()) return it->second;
  auto factory = ScriptEngine::shared().moduleFactory(name);
  if (!factory) return nullptr;
  auto module = factory();
  if (!module) return nullptr;
  module->setInstance(std::static_pointer_cast<ScriptInstance>(shared_from_this()));
  modules_[name] = module;
  return module;
}

std::optional<Value> ScriptInstance::callModule(const std::string& name, const std::string& method,
                                                const Value& arguments, std::string& error) {
  auto m = module(name);
  if (!m) {
    error = "no native module named " + name;
    return std::nullopt;
  }
  auto methods = m->exportedMethods();
  auto it = methods.find(method);
  if (it == methods.end()) {
    error = name + " has no method " + method;
    return std::nullopt;
  }
  return it->second(arguments.is_array() ? arguments : Value::array());
}

void ScriptInstance::log(const std::string& line) {
  console_.push_back(line);
  if (ScriptEngine::shared().debugMode()) OS_LOG_INFO("script: " + line);
  else OS_LOG_DEBUG("script: " + line);
}

// ---------------------------------------------------------------------------------- failures

void ScriptInstance::failWith(int code, const std::string& message, const Value& extra) {
  Value info = extra.is_object() ? extra : Value::object();
  info["message"] = message;
  auto error = makeError(kScriptErrorDomain, code, info);
  if (ScriptEngine::shared().logLevel() >= 1) OS_LOG_WARN("script page failed: " + message);
  if (onFailed_) onFailed_(error);
}

// Expects the error on top of the stack and removes it. The stack property is read first, because
// the conversion to text replaces the error object. After throw 'x' there is no object, so a line
// can come only from the message.
void ScriptInstance::failFromError() {
  Value info = Value::object();
  std::string stack;
  if (duk_is_object(ctx_, -1)) {
    if (duk_get_prop_string(ctx_, -1, "stack")) stack = duk_safe_to_string(ctx_, -1);
    duk_pop(ctx_);
  }
  std::string message = duk_safe_to_string(ctx_, -1);  // turns the error into its text in place
  duk_pop(ctx_);
  if (auto line = scriptLine(stack, message, fileName_)) info["lineNumber"] = *line;
  info["fileName"] = fileName_;
  failWith(kScriptErrorException, message, info);
}

}  // namespace os::script
