#include "os/foundation/Clock.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace os {

namespace {
// Never destroyed: threads still running while the process exits (a push connection logging its last
// words) read the clock after static destructors have run.
std::mutex& clockMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::shared_ptr<Clock>& installed() {
  static auto* c = new std::shared_ptr<Clock>(std::make_shared<RealClock>());
  return *c;
}
// Clocks once installed stay alive for the process: callers may hold a reference from clock().
std::vector<std::shared_ptr<Clock>>& retired() {
  static auto* v = new std::vector<std::shared_ptr<Clock>>;
  return *v;
}
}  // namespace

Date RealClock::now() const {
  auto t = std::chrono::system_clock::now().time_since_epoch();
  return Date(std::chrono::duration<double>(t).count());
}

Date ManualClock::now() const { return Date(now_.load()); }
void ManualClock::set(Date d) { now_.store(d.timeIntervalSince1970()); }

Date Date::now() { return clock().now(); }

Clock& clock() {
  std::lock_guard<std::mutex> lock(clockMutex());
  return *installed();
}

void setClock(std::shared_ptr<Clock> c) {
  std::lock_guard<std::mutex> lock(clockMutex());
  retired().push_back(installed());
  installed() = c ? std::move(c) : std::make_shared<RealClock>();
}

std::shared_ptr<ManualClock> useManualClock(Date start) {
  auto c = std::make_shared<ManualClock>(start);
  setClock(c);
  return c;
}

}  // namespace os
