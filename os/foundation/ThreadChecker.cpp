/*
 * Stops the process when code runs on the wrong thread. Both checks, for the main thread and for a
 * bound sequence, end in one function that prints the place and aborts.
 */
#include "os/foundation/ThreadChecker.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "os/foundation/RunLoop.h"

namespace os {

bool SequenceChecker::calledOnValidSequence() const {
  const std::thread::id self = std::this_thread::get_id();
  // A default id belongs to no thread and means unbound. When the exchange fails it writes the
  // real owner into `expected`, so the last comparison needs no second load, and two racing first
  // calls cannot both bind.
  std::thread::id expected{};
  // The first checked call binds the checker; later calls compare.
  if (owner_.compare_exchange_strong(expected, self)) return true;
  return expected == self;
}

namespace detail {

void threadCheckFailed(const char* what, const char* where, const char* operation, const char* file, int line) {
  std::ostringstream id;
  id << std::this_thread::get_id();
  std::fprintf(stderr, "%s must run on %s, but %s (%s:%d) ran on thread %s\n", what, where, operation, file, line,
               id.str().c_str());
  std::fflush(stderr);
  std::abort();
}

void checkMainThread(const char* operation, const char* file, int line) {
  if (!RunLoop::isMainThread()) threadCheckFailed("Main-thread code", "the main thread", operation, file, line);
}

void checkSequence(const SequenceChecker& checker, const char* operation, const char* file, int line) {
  if (!checker.calledOnValidSequence()) {
    threadCheckFailed("Sequence-bound code", "the sequence it is bound to", operation, file, line);
  }
}

}  // namespace detail

}  // namespace os
