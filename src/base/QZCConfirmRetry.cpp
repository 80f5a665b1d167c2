/*
 * Delays one read at a time on a one-shot timer of the main run loop. Both the destructor and
 * stop() cancel the timer, and its weak hold on the read covers a firing after the owner is gone.
 */
#include "base/QZCConfirmRetry.h"

#include <algorithm>

QZCConfirmRetry::QZCConfirmRetry(std::function<void()> read, double firstWait)
    : read_(std::make_shared<std::function<void()>>(std::move(read))), firstWait_(firstWait), wait_(firstWait) {}

QZCConfirmRetry::~QZCConfirmRetry() {
  if (timer_) timer_->invalidate();
}

void QZCConfirmRetry::schedule() {
  if (isScheduled()) return;
  std::weak_ptr<std::function<void()>> weakRead = read_;
  timer_ = os::RunLoop::main().scheduleTimer(wait_, false, [weakRead](os::Timer&) {
    // The owner may have gone while the read waited.
    if (auto read = weakRead.lock()) {
      if (*read) (*read)();
    }
  });
  // Doubled on scheduling, whether or not the read ever runs: from 2 the waits go 4, 8, 16, 32,
  // then 60, not 64.
  wait_ = std::min(wait_ * 2, kLongestWait);
}

void QZCConfirmRetry::stop() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  wait_ = firstWait_;
}

bool QZCConfirmRetry::isScheduled() const { return timer_ && timer_->isValid(); }
