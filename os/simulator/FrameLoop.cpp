#include "os/simulator/FrameLoop.h"

#include <algorithm>

#include "os/foundation/RunLoop.h"

namespace os::simulator {

FrameLoop::FrameLoop(double frameInterval, Screen screen) : interval_(frameInterval), screen_(std::move(screen)) {}

namespace {
constexpr int kMostPiecesPerTurn = 1000000;  // a task that keeps posting itself cannot hold the look off forever
}  // namespace

Date FrameLoop::nextLookDate() const {
  // After work: at the next frame, and not before the work began. Otherwise only when something
  // moves with the clock.
  Date wanted = workSinceLook_ ? firstWork_ : (screen_.nextMove ? screen_.nextMove() : Date::distantFuture());
  if (wanted.timeIntervalSince1970() >= Date::distantFuture().timeIntervalSince1970()) return Date::distantFuture();
  Date frame = lastLook_.addingTimeInterval(interval_);
  return wanted.timeIntervalSince1970() > frame.timeIntervalSince1970() ? wanted : frame;
}

bool FrameLoop::runReady() {
  auto& loop = RunLoop::main();
  bool ran = false;
  Date horizon = nextLookDate();
  for (int i = 0; i < kMostPiecesPerTurn; ++i) {
    Date began = Date::now();
    if (!loop.runNext(horizon)) break;
    ran = true;
    if (!workSinceLook_) {
      // Something may have changed from `began` on: the look is due at its frame, and what comes due
      // after that waits for it.
      workSinceLook_ = true;
      firstWork_ = began;
      horizon = nextLookDate();
    }
  }
  return ran;
}

void FrameLoop::run(const std::function<bool()>& ended) {
  auto& loop = RunLoop::main();
  // The first look comes at once, after what is due by now.
  if (workSinceLook_ && firstWork_.timeIntervalSince1970() <= Date::distantPast().timeIntervalSince1970()) {
    firstWork_ = Date::now();
  }
  while (!ended()) {
    Date due = nextLookDate();
    if (Date::now().timeIntervalSince1970() < due.timeIntervalSince1970()) {
      ++turns_;
      if (!runReady()) {
        loop.waitForWork(due);
        runReady();
      }
      continue;  // the look waits for its frame; more work may come first
    }
    // The screen is looked at after everything ready by its frame has run.
    runReady();
    if (ended()) break;
    workSinceLook_ = false;
    lastLook_ = Date::now();
    ++looks_;
    if (screen_.look) screen_.look();
  }
}

}  // namespace os::simulator
