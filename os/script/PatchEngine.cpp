/*
 * Runs patch scripts in one Duktape heap and lets them call the C++ functions that extensions
 * define. evaluateScript starts the heap when needed, sets the deadline of the run, then compiles
 * and calls the script. A call to an extension function passes through the prelude's wrapper as
 * JSON text to nativeCall and on to PatchEngine::call, and the result returns the same way. The
 * heap, its allocator and functions_ end together in tearDown, while extensions_ outlasts them so
 * that start can set up the next heap alike.
 */
#include "os/script/PatchEngine.h"

#include "os/script/BoundedHeap.h"

#include <duktape.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "os/foundation/AppHome.h"
#include "os/log/Log.h"
#include "os/script/ScriptEngine.h"

namespace os::script {

namespace {

// Duktape hides keys that begin with the byte 0xFF from ordinary script code.
constexpr const char* kEngineKey = "\xFF" "patchEngine";

// Runs before any patch: console.log, and the way extension functions are called (their arguments
// travel as JSON text).
constexpr const char* kPrelude = R"JS(
var console = { log: function () { __patchLog(Array.prototype.slice.call(arguments).map(String).join(' ')); } };
var __patchDefine = function (name) {
  var g = new Function('return this')();
  g[name] = function () {
    var args = Array.prototype.slice.call(arguments).map(function (a) {
      return (a === undefined || typeof a === 'function') ? null : a;
    });
    var r = __patchCall(name, JSON.stringify(args));
    return r === undefined ? undefined : JSON.parse(r);
  };
};
)JS";

// Kept apart from the engine object, so the registered classes survive both a discarded heap and
// reset.
std::map<std::string, PatchEngine::Extension>& extensionClasses() {
  static std::map<std::string, PatchEngine::Extension> classes;  // main thread only
  return classes;
}

// Finds the engine through the pointer that start puts in the heap's stash. Both pushed values are
// popped again, since the native functions' own arguments lie on the same stack.
PatchEngine* engineOf(duk_context* ctx) {
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, kEngineKey);
  auto* engine = static_cast<PatchEngine*>(duk_get_pointer(ctx, -1));
  duk_pop_2(ctx);
  return engine;
}

// The interpreter throws with longjmp, which must not skip C++ destructors: messages wait here and
// the native functions throw only once no C++ object of theirs is alive.
thread_local char thrownMessage[512];

void keepMessage(const std::string& text) {
  // strncpy writes no terminator when the text fills the space, hence the next line; a longer
  // message is cut to 511 bytes.
  std::strncpy(thrownMessage, text.c_str(), sizeof(thrownMessage) - 1);
  thrownMessage[sizeof(thrownMessage) - 1] = 0;
}

duk_ret_t nativeLog(duk_context* ctx) {
  engineOf(ctx)->log(duk_safe_to_string(ctx, 0));
  return 0;
}

// 1: a result pushed, 0: undefined, -1: an error in thrownMessage.
int callImpl(duk_context* ctx) {
  bool ok = false;
  Value arguments = os::parseJSON(duk_safe_to_string(ctx, 1), &ok);
  // Text that does not parse to an array calls the function with an empty argument list instead of
  // failing.
  auto result = engineOf(ctx)->call(duk_safe_to_string(ctx, 0), ok && arguments.is_array() ? arguments : Value::array());
  if (!result) {
    keepMessage("no such function");
    return -1;
  }
  if (!result->error.empty()) {
    keepMessage(result->error);
    return -1;
  }
  if (result->value.is_null()) return 0;
  duk_push_string(ctx, result->value.dump().c_str());
  return 1;
}

// By the time duk_error jumps, callImpl has returned and its strings and values are destroyed. The
// "%s" keeps percent signs in the message from being read as format directives.
duk_ret_t nativeCall(duk_context* ctx) {
  int r = callImpl(ctx);
  if (r < 0) return duk_error(ctx, DUK_ERR_ERROR, "%s", thrownMessage);
  return r;
}

void fatalHandler(void*, const char* message) {
  // Only reached for an error outside any protected call, which the engine never makes.
  OS_LOG_ERROR(std::string("patch engine fatal error: ") + (message ? message : ""));
  // Duktape requires that a fatal handler does not return.
  std::abort();
}

// The casts to unsigned char are needed because the ctype functions are undefined for negative
// values.
bool plainIdentifier(const std::string& name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$') return false;
  }
  return true;
}

}  // namespace

// The heap's byte count and limit.
struct PatchEngine::Allocator : detail::BoundedHeap {};

PatchEngine& PatchEngine::shared() {
  static PatchEngine engine;
  return engine;
}

PatchEngine::~PatchEngine() { tearDown(); }

void PatchEngine::registerExtensionClass(const std::string& className, Extension setUp) {
  extensionClasses()[className] = std::move(setUp);
}

bool PatchEngine::start() {
  if (ctx_) return true;
  allocator_ = std::make_unique<Allocator>();
  allocator_->limit = ScriptEngine::shared().memoryLimit();
  // The allocation functions cast their void pointer straight back to BoundedHeap, so exactly that
  // base pointer must be passed.
  ctx_ = duk_create_heap(&Allocator::alloc, &Allocator::realloc, &Allocator::free,
                         static_cast<detail::BoundedHeap*>(allocator_.get()), &fatalHandler);
  if (!ctx_) {
    allocator_.reset();
    return false;
  }
  // The pointer goes in before any script code runs, because the native functions look it up on
  // each call.
  duk_push_global_stash(ctx_);
  duk_push_pointer(ctx_, this);
  duk_put_prop_string(ctx_, -2, kEngineKey);
  duk_pop(ctx_);
  struct {
    const char* name;
    duk_c_function fn;
    duk_idx_t nargs;
  } natives[] = {{"__patchLog", nativeLog, 1}, {"__patchCall", nativeCall, 2}};
  for (auto& n : natives) {
    duk_push_c_function(ctx_, n.fn, n.nargs);
    duk_put_global_string(ctx_, n.name);
  }
  // Extensions come after the prelude, since defineFunction calls the __patchDefine it creates.
  if (duk_peval_string_noresult(ctx_, kPrelude) != 0) {
    tearDown();
    return false;
  }
  functions_.clear();
  for (const auto& name : extensions_) setUpExtension(name);
  return true;
}

// The heap goes first: destroying it frees its blocks through the allocator, which must still
// exist then.
void PatchEngine::tearDown() {
  if (ctx_) duk_destroy_heap(ctx_);
  ctx_ = nullptr;
  allocator_.reset();
  functions_.clear();
}

void PatchEngine::reset() {
  tearDown();
  extensions_.clear();
  lastError_.clear();
  depth_ = 0;
}

bool PatchEngine::setUpExtension(const std::string& className) {
  auto it = extensionClasses().find(className);
  if (it == extensionClasses().end()) {
    OS_LOG_WARN("patch engine: no extension class named " + className);
    return false;
  }
  // The context lives only during the set-up call, so a set-up must not keep a reference to it.
  PatchContext context(*this);
  it->second(context);
  return true;
}

void PatchEngine::addExtensions(const std::vector<std::string>& classNames) {
  for (const auto& name : classNames) {
    if (std::find(extensions_.begin(), extensions_.end(), name) != extensions_.end()) continue;
    if (!extensionClasses().count(name)) {
      OS_LOG_WARN("patch engine: no extension class named " + name);
      continue;
    }
    extensions_.push_back(name);
    // Without a heap the name is only noted, and start sets it up later.
    if (ctx_) setUpExtension(name);
  }
}

// Defines two halves: the C++ function under its name in functions_, and a script global that
// passes that name to __patchCall. For "add" the code run is __patchDefine("add"); so a heap must
// exist already.
bool PatchContext::defineFunction(const std::string& name, PatchFunction function) {
  auto& engine = engine_;
  if (!plainIdentifier(name) || !engine.ctx_) return false;
  engine.functions_[name] = std::move(function);
  std::string define = "__patchDefine(" + Value(name).dump() + ");";
  return duk_peval_string_noresult(engine.ctx_, define.c_str()) == 0;
}

std::optional<PatchCallResult> PatchEngine::call(const std::string& name, const Value& arguments) {
  auto it = functions_.find(name);
  if (it == functions_.end()) return std::nullopt;
  auto function = it->second;  // the function may redefine itself
  return function(arguments);
}

void PatchEngine::log(const std::string& line) { OS_LOG_INFO("patch: " + line); }

bool PatchEngine::evaluateScript(const std::optional<std::string>& source, const std::string& name) {
  lastRunHitLimit_ = false;
  if (!source) {
    lastError_ = "no script text";
    return false;
  }
  if (!start()) {
    lastError_ = "the patch engine could not start within its memory limit";
    OS_LOG_WARN(lastError_);
    return false;
  }
  // Only the outermost evaluation sets the clock; a nested one shares what is left. With a limit
  // of 2 seconds, a script evaluated 1.5 seconds into the run has 0.5 left.
  if (depth_ == 0) {
    // The interpreter's interrupt ends the run at this time, whatever code runs: the script's own,
    // code it makes with eval or new Function, or a script an extension evaluates meanwhile.
    allocator_->timedOut = false;
    allocator_->exceeded = false;
    allocator_->deadline = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(ScriptEngine::shared().timeLimit()));
  }
  ++depth_;
  // The compile call takes the file name from the top of the stack, so it is pushed first.
  duk_push_string(ctx_, name.c_str());
  int rc = duk_pcompile_lstring_filename(ctx_, 0, source->data(), source->size());
  // Compiling leaves a function or an error on the stack, and the call replaces the function with
  // its result or error. Either way one value remains for the pop below.
  if (rc == 0) rc = duk_pcall(ctx_, 0);
  --depth_;
  // Copied before tearDown can delete the allocator that holds the flags.
  bool timedOut = allocator_->timedOut;
  bool limit = timedOut || allocator_->exceeded;
  lastRunHitLimit_ = limit;
  if (rc != 0) {
    // Copied into a string because the text belongs to the heap and may go with the pop.
    std::string message = duk_safe_to_string(ctx_, -1);
    lastError_ = limit ? (timedOut ? "the patch ran past its time limit" : "the patch ran past its memory limit")
                       : message;
    OS_LOG_WARN("patch script " + name + " failed: " + lastError_);
  }
  duk_pop(ctx_);
  if (depth_ == 0) allocator_->deadline.reset();
  // A run stopped by a limit leaves the heap in no known state: the outermost evaluation throws it away.
  if (limit && depth_ == 0) tearDown();
  // A script can catch the error a limit raises and end normally with rc 0; the run still counts
  // as failed.
  return rc == 0 && !limit;
}

bool PatchEngine::evaluateFile(const std::filesystem::path& file) {
  auto bytes = os::AppHome::readFile(file);
  if (!bytes) {
    lastError_ = "the script cannot be read: " + file.filename().string();
    OS_LOG_WARN("patch engine: " + lastError_);
    return false;
  }
  return evaluateScript(*bytes, file.filename().string());
}

}  // namespace os::script
