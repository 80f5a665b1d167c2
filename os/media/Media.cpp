/*
 * Keeps the mutex-guarded list of sound events that record() fills and tests copy or clear.
 */
#include "os/media/Media.h"

#include <mutex>

#include "os/media/AudioOutput.h"
#include "os/media/MediaRecord.h"

namespace os::media {

namespace {
std::mutex gMutex;
std::vector<sim::Event> gEvents;
}  // namespace

void record(sim::Event event) {
  std::lock_guard lock(gMutex);
  gEvents.push_back(std::move(event));
}

namespace sim {

std::vector<Event> events() {
  std::lock_guard lock(gMutex);
  // Returns a copy, made under the lock, so later events do not disturb the caller.
  return gEvents;
}

void reset() {
  std::lock_guard lock(gMutex);
  gEvents.clear();
}

void waitForMediaQueue() { mediaQueue().barrier(); }

}  // namespace sim

}  // namespace os::media
