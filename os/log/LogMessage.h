#pragma once
// One log line as the loggers receive it, and the flags and levels that classify lines.
#include <string>

#include "os/foundation/Clock.h"

namespace os::log {

// Every line carries exactly one flag.
enum Flag : unsigned {
  FlagError = 1,
  FlagWarn = 2,
  FlagInfo = 4,
  FlagDebug = 8,
  FlagVerbose = 16,
};

// A level is a mask of flags: a line passes a level when (level & flag) != 0.
enum Level : unsigned {
  LevelOff = 0,
  LevelError = FlagError,                      // 1
  LevelWarn = LevelError | FlagWarn,           // 3
  LevelInfo = LevelWarn | FlagInfo,            // 7
  LevelDebug = LevelInfo | FlagDebug,          // 15
  LevelVerbose = LevelDebug | FlagVerbose,     // 31
  LevelAll = 0xFFFFFFFFu,
};

struct LogMessage {
  std::string message;   // the text of the line
  unsigned flag = 0;     // one of Flag (other values pass through untouched)
  std::string file;      // source file of the call site, as the compiler names it
  std::string function;  // function name of the call site
  long line = 0;         // line number of the call site
  os::Date timestamp;    // when the line was logged (os::Date::now() at the call)

  // The last path component of `file` without its extension ("a/b/QZCFoo.cpp" -> "QZCFoo").
  std::string fileName() const;
};

}  // namespace os::log
