#pragma once
// Reads again, with a growing wait, a state that an unanswered request left unknown: the first read
// comes the first wait (2 s unless given) after schedule(), each further one waits twice as long as the
// one before, at most 60 s, until stop(). A read that settles the state calls stop(); one that fails calls schedule() again.
// Nothing is scheduled while the state is known, so nothing repeats while idle.
//
// The read runs on the main run loop; the object itself is used on the main thread only. Destroying
// it drops a read still waiting.
#include <functional>
#include <memory>

#include "os/foundation/RunLoop.h"

class QZCConfirmRetry {
 public:
  static constexpr double kFirstWait = 2;
  static constexpr double kLongestWait = 60;
  // Seconds after which an unanswered request can no longer be carried out: the gateway refuses a stamp
  // more than 10 minutes from its own clock, which may itself be up to 10 minutes from the phone's. An
  // outcome still unknown after this is settled by what the server holds.
  static constexpr double kStampLifetime = 1200;

  explicit QZCConfirmRetry(std::function<void()> read, double firstWait = kFirstWait);
  ~QZCConfirmRetry();
  QZCConfirmRetry(const QZCConfirmRetry&) = delete;
  QZCConfirmRetry& operator=(const QZCConfirmRetry&) = delete;

  // The next read after the current wait (which then doubles); a read already waiting is kept.
  void schedule();
  // No further read; the next schedule() starts again with the first wait.
  void stop();
  bool isScheduled() const;
  // The wait the next schedule() will use.
  double nextWait() const { return wait_; }

 private:
  std::shared_ptr<std::function<void()>> read_;
  os::TimerRef timer_;
  double firstWait_;
  double wait_;
};
