#pragma once
// A test's wait for what the app's work brings about, bounded by that work, not by the machine's speed:
// a loaded machine (a sanitizer build beside other work) makes every answer late, never absent.
//
//   ASSERT_TRUE(testsupport::waitForWork([&] { return page->data() != nullptr; }));
//
// It runs the main queue's work until `done` holds. While a request of the app is out
// (os::net::requestsInFlight: its answer or its time-out is still to come) or work waits on the main
// queue, the wait goes on. It gives up, answering done(), once `idleSeconds` in all have passed with no
// request out and nothing to run (what it waits for did not come of the app's work), or after
// kHangGuardSeconds whatever goes on: a hang, reported before the test's own time bound ends it.
// A manual clock does not move here. Threads: main thread only.
#include <chrono>
#include <functional>

#include "os/foundation/RunLoop.h"
#include "os/net/HttpClient.h"

namespace testsupport {

inline constexpr double kHangGuardSeconds = 240;

inline bool waitForWork(const std::function<bool()>& done, double idleSeconds = 30) {
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  const Clock::time_point start = Clock::now();
  Clock::time_point last = start;
  double idle = 0;
  for (;;) {
    bool busy = os::net::requestsInFlight() > 0 || os::RunLoop::main().postedTaskCount() > 0;
    if (os::RunLoop::main().waitUntil(done, 0.05)) return true;
    busy = busy || os::net::requestsInFlight() > 0;
    Clock::time_point now = Clock::now();
    if (!busy) idle += seconds(now - last);
    last = now;
    if (idle >= idleSeconds || seconds(now - start) >= kHangGuardSeconds) return done();
  }
}

}  // namespace testsupport
