#include "os/simulator/FrameLoop.h"

#include <algorithm>

#include "os/foundation/RunLoop.h"

namespace os::simulator {

FrameLoop::FrameLoop(double frameInterval, Screen screen) : interval_(frameInterval), screen_(std::move(screen)) {}

Date FrameLoop::nextLookDate() const {
  // After work: at the next frame. Otherwise only when something moves with the clock.
  Date wanted = workSinceLook_ ? Date::distantPast() : (screen_.nextMove ? screen_.nextMove() : Date::distantFuture());
  if (wanted.timeIntervalSince1970() >= Date::distantFuture().timeIntervalSince1970()) return Date::distantFuture();
  Date frame = lastLook_.addingTimeInterval(interval_);
  return wanted.timeIntervalSince1970() > frame.timeIntervalSince1970() ? wanted : frame;
}

void FrameLoop::run(const std::function<bool()>& ended) {
  auto& loop = RunLoop::main();
  while (!ended()) {
    Date due = nextLookDate();
    if (Date::now().timeIntervalSince1970() < due.timeIntervalSince1970()) {
      ++turns_;
      if (loop.runOnce(due)) workSinceLook_ = true;
      continue;  // the look waits for its frame; more work may come first
    }
    // The screen is looked at after everything ready has run.
    if (loop.runOnce(Date::distantPast())) workSinceLook_ = true;
    if (ended()) break;
    workSinceLook_ = false;
    lastLook_ = Date::now();
    ++looks_;
    if (screen_.look) screen_.look();
  }
}

}  // namespace os::simulator
