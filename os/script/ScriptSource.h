#pragma once
// Makes page scripts stoppable (the patch engine uses the interpreter's own interrupt instead, see
// PatchEngine.h): every loop of a page script tests a guard function at each turn: "while (c)" becomes "while (__lumoTick() && (c))",
// "for (a; c; b)" becomes "for (a; __lumoTick() && (c); b)" (an empty condition becomes the guard
// alone) and "do ... while (c)" gets the same as "while". The guard throws once the run's time is
// over, so no loop outlives the time limit; recursion is bounded by the interpreter's own call depth.
// Insertions stay on their line, so error line numbers are those of the original script. Strings,
// comments and regular expression literals are left alone.
#include <string>

namespace os::script {

inline constexpr const char* kScriptGuardFunction = "__lumoTick";

std::string guardLoops(const std::string& source);

}  // namespace os::script
