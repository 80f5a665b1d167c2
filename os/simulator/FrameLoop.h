#pragma once
// The simulator's main loop: the app's work runs on the main run loop, and the screen is looked at
// (drawn again in the window, written headless) only when something may have changed: after some
// work ran, or at the moment something shown next moves with the clock alone (an animation, a
// scrolling marquee). At most one look per frame interval. While nothing happens the main thread
// sleeps until work comes: an idle screen costs no wake-up and no look.
//
//   FrameLoop loop(1.0 / 60, {[&] { drawIfNeeded(); }, [&] { return frames.nextFrameDate(); }});
//   loop.run([&] { return ended; });
//
// The look keeps its place in time among the timers: once work has changed something, no timer or
// delayed task due after the look's frame runs before the look, however late the main thread runs
// (a loaded machine, a sanitizer). So a text shown for a moment (a toast of 1.5 s) is looked at
// before the timer that takes it away, and a script waiting for it sees it.
//
// Main thread only. Times are Date::now()'s (the manual clock in tests).
#include <functional>

#include "os/foundation/Clock.h"

namespace os::simulator {

class FrameLoop {
 public:
  struct Screen {
    std::function<void()> look;      // looks at the screen: draws or writes what changed
    std::function<Date()> nextMove;  // when the screen next changes with the clock alone (distantFuture: never)
  };

  FrameLoop(double frameInterval, Screen screen);

  // Turns the main run loop until `ended` (asked after each turn) is true. The first look comes at once.
  void run(const std::function<bool()>& ended);

  // When the screen is looked at next if no work comes meanwhile (Date::distantFuture(): only after work).
  Date nextLookDate() const;
  // Turns of the run loop so far: each is a wake-up of the main thread (work ran, or a look was due).
  int turns() const { return turns_; }
  int looks() const { return looks_; }

 private:
  double interval_;
  Screen screen_;
  bool workSinceLook_ = true;
  Date firstWork_ = Date::distantPast();  // when the first work since the last look began
  Date lastLook_ = Date::distantPast();
  // Runs ready work a piece at a time, none due after the next look; true when any ran.
  bool runReady();
  int turns_ = 0, looks_ = 0;
};

}  // namespace os::simulator
