#include "os/foundation/Process.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <typeinfo>


namespace os {

namespace {

std::mutex& hookMutex() {
  static std::mutex m;
  return m;
}
ExitHook& exitHook() {
  static ExitHook hook;
  return hook;
}
std::atomic<UncaughtExceptionHandler> currentHandler{nullptr};

std::string demangle(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(mangled);
}

}  // namespace

ExitHook setExitHook(ExitHook hook) {
  std::lock_guard<std::mutex> l(hookMutex());
  ExitHook previous = std::move(exitHook());
  exitHook() = std::move(hook);
  return previous;
}

void exitProcess(int code) {
  ExitHook hook;
  {
    std::lock_guard<std::mutex> l(hookMutex());
    hook = exitHook();
  }
  if (hook) {
    hook(code);
    return;
  }
  std::exit(code);
}

UncaughtExceptionHandler setUncaughtExceptionHandler(UncaughtExceptionHandler handler) {
  return currentHandler.exchange(handler);
}

UncaughtExceptionHandler uncaughtExceptionHandler() { return currentHandler.load(); }

namespace {
[[gnu::noinline]] void deliverUncaught(const std::string& name, const std::string& reason, Value userInfo) {
  UncaughtException e{name, reason, callStackSymbols(2), std::move(userInfo)};
  if (UncaughtExceptionHandler h = currentHandler.load()) h(e);
}
}  // namespace

void reportUncaught(const std::string& name, const std::string& reason, Value userInfo) {
  deliverUncaught(name, reason, std::move(userInfo));
  exitProcess(kUncaughtExceptionExitCode);
}

void installTerminateHandler() {
  std::set_terminate([] {
    std::string name = "std::terminate";
    std::string reason;
    if (std::exception_ptr ep = std::current_exception()) {
      if (const std::type_info* t = abi::__cxa_current_exception_type()) name = demangle(t->name());
      try {
        std::rethrow_exception(ep);
      } catch (const std::exception& ex) {
        reason = ex.what();
      } catch (...) {
      }
    }
    deliverUncaught(name, reason, nullptr);
    std::abort();  // a terminate handler must not return; the abort is the end
  });
}

std::string demangleFrameLine(const std::string& line) {
  // "binary(symbol+0x1f) [0x4005d4]": the symbol sits between the last '(' before " [" and '+' or ')'.
  size_t bracket = line.rfind(" [");
  size_t open = line.rfind('(', bracket == std::string::npos ? std::string::npos : bracket);
  if (open == std::string::npos) return line;
  size_t end = line.find_first_of("+)", open + 1);
  if (end == std::string::npos || end == open + 1) return line;
  std::string symbol = line.substr(open + 1, end - open - 1);
  if (symbol.rfind("_Z", 0) != 0) return line;
  std::string readable = demangle(symbol.c_str());
  if (readable == symbol) return line;
  return line.substr(0, open + 1) + readable + line.substr(end);
}

std::vector<std::string> callStackSymbols(int skip) {
  constexpr int kMaxFrames = 128;
  void* frames[kMaxFrames];
  int n = ::backtrace(frames, kMaxFrames);
  std::vector<std::string> out;
  char** symbols = ::backtrace_symbols(frames, n);
  int first = 1 + (skip > 0 ? skip : 0);  // this function's own frame is left out
  for (int i = first; i < n; ++i) {
    out.push_back(symbols ? demangleFrameLine(symbols[i]) : std::string("?"));
  }
  std::free(symbols);
  return out;
}

std::string callStackText(int skip) {
  auto frames = callStackSymbols(skip + 1);
  std::string text;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (i) text += '\n';
    text += frames[i];
  }
  return text;
}

}  // namespace os
