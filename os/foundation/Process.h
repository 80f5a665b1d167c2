#pragma once
// Process hooks: ending the process, the handler chain for exceptions nothing caught, and the call
// stack as text.
#include <functional>
#include <string>
#include <vector>

#include "os/foundation/Value.h"

namespace os {

// ---- ending the process ----

using ExitHook = std::function<void(int code)>;
// Replaces what exitProcess does and returns the previous hook (empty stands for the default, which
// ends the process with std::exit). Tests install a hook that records the code and returns.
ExitHook setExitHook(ExitHook hook);
// Ends the process with `code` through the installed hook. Returns only when a hook returns.
void exitProcess(int code);

// ---- core files ----

// Makes the process leave no core file however it ends, a crash included, as programs holding keys in
// memory do: its core file size limit goes to 0, soft and hard (no unprivileged program it starts
// raises it), and it is marked not dumpable, which also covers a core handler the system pipes cores to
// (the size limit does not stop that one) and keeps debuggers of the same user from reading its memory.
// Call at start, before any secret is read. False when either could not be set (the other is set all
// the same).
bool preventCoreFiles();

// ---- exceptions nothing caught ----

struct UncaughtException {
  std::string name;
  std::string reason;
  std::vector<std::string> callStackSymbols;  // where it was reported, innermost first
  Value userInfo;
};

// A plain function, so that an installer can tell whether its own handler is already installed and
// chain to the one it replaced without ever chaining to itself.
using UncaughtExceptionHandler = void (*)(const UncaughtException&);
// Installs `handler` (nullptr for none) and returns the one it replaces.
UncaughtExceptionHandler setUncaughtExceptionHandler(UncaughtExceptionHandler handler);
UncaughtExceptionHandler uncaughtExceptionHandler();

// The exit code of a process ended by an uncaught exception (that of an abort).
inline constexpr int kUncaughtExceptionExitCode = 134;
// Reports an exception that nothing caught: the installed handler runs with it (and may call the
// handler it replaced), then the process ends through exitProcess(kUncaughtExceptionExitCode).
void reportUncaught(const std::string& name, const std::string& reason, Value userInfo = nullptr);
// Hands C++ exceptions that leave a thread uncaught to the installed handler (name: the exception's
// type, reason: its what()); the process then aborts.
void installTerminateHandler();

// ---- call stack ----

// The current thread's call stack, innermost first, one text per frame with C++ names demangled
// where the symbol is known. `skip` leaves out that many innermost frames besides this function.
std::vector<std::string> callStackSymbols(int skip = 0);
// The same joined by "\n".
std::string callStackText(int skip = 0);
// The current thread's call stack as return addresses only, innermost first, `skip` as above: quick,
// nothing is read or named. callStackText(frames) names them later, on any thread (naming reads the
// binary's symbol table the first time, some ms: a caller on the main thread names them elsewhere).
std::vector<void*> callStackAddresses(int skip = 0);
std::string callStackText(const std::vector<void*>& frames);
// One frame line in the system's form ("binary(symbol+0x1f) [0x4005d4]") with its symbol demangled;
// the line as it is when it holds no C++ symbol.
std::string demangleFrameLine(const std::string& line);

}  // namespace os
