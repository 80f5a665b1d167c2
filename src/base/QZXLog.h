#pragma once
// Logging for the courier module.
//
//   QZLogInfo("grab order %@ finished, %ld left", orderId, count);
//
// Each macro takes an os::format pattern and its arguments. The module's level is fixed at 7 (Error,
// Warn, Info): a call site tests its flag against that level before anything is formatted, so Debug
// and Verbose lines are never built nor written. Error lines are written synchronously (the macro
// returns once every logger has the line); the others are queued on the log's writer queue.
//
// Every line carries the call site's file, line and function name. The function name is the
// qualified C++ name of the enclosing function without return type and parameters, "Class::method"
// ("QZCAuthService::loginWithUserInfo"); inside a lambda it is the name of the function that holds
// the lambda; a free function gives its bare name.
#include <string>
#include <string_view>

#include "os/foundation/Format.h"
#include "os/log/Log.h"

// The module's log level: Error | Warn | Info.
inline constexpr unsigned kQZXLogLevel = 7;

// "Class::method" out of the compiler's pretty function name ("void Class::method(int) const").
constexpr std::string_view qzx_shortFunctionName(std::string_view pretty) {
  constexpr std::string_view kOperator = "operator";
  // Find the "(" that opens the parameter list: the first one outside template brackets that does
  // not belong to an operator's name.
  std::size_t open = std::string_view::npos;
  int depth = 0;
  for (std::size_t i = 0; i < pretty.size(); ++i) {
    if (pretty.substr(i, kOperator.size()) == kOperator) {
      i += kOperator.size();
      if (pretty.substr(i, 2) == "()") {
        i += 1;
        continue;
      }
      while (i < pretty.size() && pretty[i] != '(') ++i;
      if (i < pretty.size()) {
        open = i;
        break;
      }
      continue;
    }
    char c = pretty[i];
    if (c == '<') ++depth;
    if (c == '>' && depth > 0) --depth;
    if (c == '(' && depth == 0) {
      open = i;
      break;
    }
  }
  if (open == std::string_view::npos) return pretty;
  // Walk back to the blank that ends the return type (blanks inside template arguments do not count).
  std::size_t start = open;
  depth = 0;
  while (start > 0) {
    char c = pretty[start - 1];
    if (c == '>') ++depth;
    if (c == '<' && depth > 0) --depth;
    if (c == ' ' && depth == 0) break;
    --start;
  }
  return pretty.substr(start, open - start);
}

// Writes one line to the console (standard error) at once, the way the platform's console log does:
// "<yyyy-MM-dd HH:mm:ss.SSS> <process>[<pid>] <text>". Not a log line: no level, no log files.
void qzx_consoleLog(const std::string& text);

#define QZX_LOG_MAYBE(async, flag, ...)                                                                    \
  do {                                                                                                      \
    if ((kQZXLogLevel & (flag)) != 0) {                                                                     \
      static constexpr std::string_view qzxLogFunction_ = qzx_shortFunctionName(__PRETTY_FUNCTION__);     \
      ::os::log::Log::sharedInstance().log((flag), __FILE__, qzxLogFunction_, __LINE__,                     \
                                           ::os::format(__VA_ARGS__), (async));                             \
    }                                                                                                       \
  } while (0)

#define QZLogError(...) QZX_LOG_MAYBE(false, ::os::log::FlagError, __VA_ARGS__)
#define QZLogWarn(...) QZX_LOG_MAYBE(true, ::os::log::FlagWarn, __VA_ARGS__)
#define QZLogInfo(...) QZX_LOG_MAYBE(true, ::os::log::FlagInfo, __VA_ARGS__)
#define QZLogDebug(...) QZX_LOG_MAYBE(true, ::os::log::FlagDebug, __VA_ARGS__)
#define QZLogVerbose(...) QZX_LOG_MAYBE(true, ::os::log::FlagVerbose, __VA_ARGS__)

// A console line formatted with os::format.
#define QZXConsoleLog(...) qzx_consoleLog(::os::format(__VA_ARGS__))
