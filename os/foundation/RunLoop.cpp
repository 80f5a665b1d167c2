#include "os/foundation/RunLoop.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <thread>
#include <unordered_map>
#include <vector>

namespace os {

namespace {
// Static initialisation runs on the thread that starts the process: that is the main thread.
std::thread::id gMainThread = std::this_thread::get_id();
std::mutex gMainThreadMutex;

constexpr double kMinimumTimerInterval = 0.0001;
constexpr int kDrainLimit = 1000000;  // a task that keeps re-posting itself cannot hang the loop forever
}  // namespace

// ---------------------------------------------------------------------------------------------- Timer

Timer::Timer(RunLoop* loop, double interval, bool repeats, Block block)
    : loop_(loop),
      interval_(std::max(interval, kMinimumTimerInterval)),
      repeats_(repeats),
      block_(block ? std::make_shared<Block>(std::move(block)) : nullptr) {}

// -------------------------------------------------------------------------------------------- RunLoop

struct RunLoop::Impl {
  struct Entry {
    Task task;                   // a delayed task, or
    TimerRef timer;              // a timer tick
    uint64_t timerSeq = 0;
    const void* target = nullptr;
  };
  using Key = std::pair<double, uint64_t>;  // fire date, insertion order

  mutable std::mutex m;
  std::condition_variable cv;
  std::deque<Task> posted;
  std::map<Key, Entry> timed;
  std::unordered_map<const Timer*, double> timerFireDates;
  uint64_t order = 0;

  void insert(double fire, Entry e) { timed.emplace(Key{fire, ++order}, std::move(e)); }
};

RunLoop::RunLoop() : impl_(std::make_unique<Impl>()) {}
RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main() {
  static RunLoop* loop = new RunLoop();  // never destroyed: other threads may post during exit
  return *loop;
}

bool RunLoop::isMainThread() {
  std::lock_guard<std::mutex> lock(gMainThreadMutex);
  return std::this_thread::get_id() == gMainThread;
}

void RunLoop::bindMainThread() {
  std::lock_guard<std::mutex> lock(gMainThreadMutex);
  gMainThread = std::this_thread::get_id();
}

void RunLoop::async(Task task) {
  if (!task) return;
  {
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->posted.push_back(std::move(task));
  }
  impl_->cv.notify_all();
}

void RunLoop::after(double delay, Task task, const void* target) {
  if (!task) return;
  double fire = Date::now().timeIntervalSince1970() + std::max(0.0, delay);
  {
    std::lock_guard<std::mutex> lock(impl_->m);
    Impl::Entry e;
    e.task = std::move(task);
    e.target = target;
    impl_->insert(fire, std::move(e));
  }
  impl_->cv.notify_all();
}

void RunLoop::cancelPerforms(const void* target) {
  if (!target) return;
  std::lock_guard<std::mutex> lock(impl_->m);
  for (auto it = impl_->timed.begin(); it != impl_->timed.end();) {
    if (!it->second.timer && it->second.target == target) it = impl_->timed.erase(it);
    else ++it;
  }
}

TimerRef RunLoop::scheduleTimer(double interval, bool repeats, std::function<void(Timer&)> block) {
  TimerRef t(new Timer(this, interval, repeats, std::move(block)));
  t->setFireDate(Date::now().addingTimeInterval(t->interval_));
  return t;
}

void RunLoop::reschedule(const TimerRef& t) {
  // Called with the fire date already stored; adds the tick for the timer's current generation.
  std::lock_guard<std::mutex> lock(impl_->m);
  Impl::Entry e;
  e.timer = t;
  e.timerSeq = t->seq_;
  impl_->insert(impl_->timerFireDates[t.get()], std::move(e));
}

std::shared_ptr<Timer::Block> Timer::invalidateTakingBlock() {
  if (!valid_.exchange(false)) return nullptr;
  std::lock_guard<std::mutex> lock(loop_->impl_->m);
  ++seq_;  // any queued tick is now stale
  loop_->impl_->timerFireDates.erase(this);
  return std::move(block_);
}

void Timer::invalidate() {
  auto released = invalidateTakingBlock();
  // What the block captured may own the caller (a view keeping this timer, kept only by the block):
  // let it go in a later turn, after the caller has returned.
  if (released) loop_->async([released = std::move(released)] {});
}

bool Timer::isValid() const { return valid_.load(); }

std::shared_ptr<Timer::Block> Timer::block() const {
  std::lock_guard<std::mutex> lock(loop_->impl_->m);
  return block_;
}

void Timer::runBlock() {
  // The local reference keeps the block alive while it runs, even if it invalidates its own timer.
  if (auto b = block()) (*b)(*this);
}

void Timer::fire() {
  if (!isValid()) return;
  auto keep = shared_from_this();
  runBlock();
  if (!repeats_) invalidate();
}

Date Timer::fireDate() const {
  std::lock_guard<std::mutex> lock(loop_->impl_->m);
  auto it = loop_->impl_->timerFireDates.find(this);
  return it == loop_->impl_->timerFireDates.end() ? Date::distantFuture() : Date(it->second);
}

void Timer::setFireDate(Date d) {
  if (!isValid()) return;
  {
    std::lock_guard<std::mutex> lock(loop_->impl_->m);
    ++seq_;
    loop_->impl_->timerFireDates[this] = d.timeIntervalSince1970();
  }
  loop_->reschedule(shared_from_this());
  loop_->impl_->cv.notify_all();
}

bool RunLoop::runOne(Date limit) {
  Task task;
  TimerRef timer;
  {
    std::lock_guard<std::mutex> lock(impl_->m);
    if (!impl_->posted.empty()) {
      task = std::move(impl_->posted.front());
      impl_->posted.pop_front();
    } else {
      double now = Date::now().timeIntervalSince1970();
      double bound = std::min(now, limit.timeIntervalSince1970());
      while (!impl_->timed.empty()) {
        auto it = impl_->timed.begin();
        if (it->first.first > bound) break;
        Impl::Entry e = std::move(it->second);
        impl_->timed.erase(it);
        if (e.timer) {
          if (!e.timer->isValid() || e.timer->seq_ != e.timerSeq) continue;  // stale tick
          timer = std::move(e.timer);
        } else {
          task = std::move(e.task);
        }
        break;
      }
    }
  }
  if (task) {
    task();
    return true;
  }
  if (!timer) return false;

  double scheduled = 0;
  uint64_t seqBefore = 0;
  {
    std::lock_guard<std::mutex> lock(impl_->m);
    scheduled = impl_->timerFireDates[timer.get()];
    seqBefore = timer->seq_;
  }
  timer->runBlock();
  if (!timer->repeats_) {
    timer->invalidate();
    return true;
  }
  if (!timer->isValid()) return true;
  {
    std::lock_guard<std::mutex> lock(impl_->m);
    if (timer->seq_ != seqBefore) return true;  // the block moved the fire date itself
    // Keep the rhythm: the next tick is the first one after now; ticks missed while late are skipped.
    double now = Date::now().timeIntervalSince1970();
    double next = scheduled + timer->interval_;
    if (next <= now) next = scheduled + timer->interval_ * (std::floor((now - scheduled) / timer->interval_) + 1);
    ++timer->seq_;
    impl_->timerFireDates[timer.get()] = next;
  }
  reschedule(timer);
  return true;
}

void RunLoop::drain() { drainCounting(); }

int RunLoop::drainCounting() {
  Date limit = Date::distantFuture();
  for (int i = 0; i < kDrainLimit; ++i) {
    if (!runOne(limit)) return i;
  }
  std::fprintf(stderr, "RunLoop: drain stopped after %d tasks (a task keeps re-posting itself)\n", kDrainLimit);
  return kDrainLimit;
}

bool RunLoop::runOnce(Date limit) {
  if (drainCounting() > 0) return true;
  waitForWork(limit);
  return drainCounting() > 0;
}

bool RunLoop::runNext(Date notAfter) { return runOne(notAfter); }

void RunLoop::waitForWork(Date limit) {
  const double until = limit.timeIntervalSince1970();
  if (clock().isManual()) {
    auto* manual = static_cast<ManualClock*>(&clock());
    double next = until;
    {
      std::lock_guard<std::mutex> lock(impl_->m);
      if (!impl_->posted.empty()) return;
      for (auto it = impl_->timed.begin(); it != impl_->timed.end();) {
        const auto& e = it->second;
        if (e.timer && (!e.timer->isValid() || e.timer->seq_ != e.timerSeq)) {
          it = impl_->timed.erase(it);  // a stale tick must not stop the clock
          continue;
        }
        next = std::min(next, it->first.first);
        break;
      }
    }
    if (std::isfinite(next) && next < Date::distantFuture().timeIntervalSince1970() &&
        next > Date::now().timeIntervalSince1970()) {
      manual->set(Date(next));
    }
    return;
  }
  std::unique_lock<std::mutex> lock(impl_->m);
  if (!impl_->posted.empty()) return;
  double now = Date::now().timeIntervalSince1970();
  double wake = until;
  if (!impl_->timed.empty()) wake = std::min(wake, impl_->timed.begin()->first.first);
  if (wake >= Date::distantFuture().timeIntervalSince1970()) {
    impl_->cv.wait(lock);  // woken by posted work or a timer scheduled meanwhile
  } else if (wake > now) {
    impl_->cv.wait_for(lock, std::chrono::duration<double>(wake - now));
  }
}

void RunLoop::advance(double seconds) {
  if (!clock().isManual()) {
    runUntil(Date::now().addingTimeInterval(seconds));
    return;
  }
  auto* manual = static_cast<ManualClock*>(&clock());
  double target = Date::now().timeIntervalSince1970() + std::max(0.0, seconds);
  for (int i = 0; i < kDrainLimit; ++i) {
    drain();
    double next = 0;
    {
      std::lock_guard<std::mutex> lock(impl_->m);
      // Skip stale timer ticks so they do not stop the clock needlessly.
      while (!impl_->timed.empty()) {
        auto it = impl_->timed.begin();
        const auto& e = it->second;
        if (e.timer && (!e.timer->isValid() || e.timer->seq_ != e.timerSeq)) {
          impl_->timed.erase(it);
          continue;
        }
        break;
      }
      if (impl_->timed.empty() || impl_->timed.begin()->first.first > target) {
        next = -1;
      } else {
        next = impl_->timed.begin()->first.first;
      }
    }
    if (next < 0) {
      if (Date::now().timeIntervalSince1970() < target) manual->set(Date(target));
      drain();
      return;
    }
    if (next > Date::now().timeIntervalSince1970()) manual->set(Date(next));
  }
}

void RunLoop::runUntil(Date date) {
  if (clock().isManual()) {
    double delta = date.timeIntervalSince(Date::now());
    if (delta > 0) advance(delta);
    else drain();
    return;
  }
  for (;;) {
    drain();
    Date now = Date::now();
    if (now >= date) return;
    double wait = date.timeIntervalSince(now);
    std::unique_lock<std::mutex> lock(impl_->m);
    if (!impl_->posted.empty()) continue;
    if (!impl_->timed.empty()) wait = std::min(wait, impl_->timed.begin()->first.first - now.timeIntervalSince1970());
    if (wait > 0) impl_->cv.wait_for(lock, std::chrono::duration<double>(wait));
  }
}

bool RunLoop::waitUntil(const std::function<bool()>& pred, double timeout) {
  using Steady = std::chrono::steady_clock;
  auto span = [](double seconds) {
    return std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(std::max(0.0, seconds)));
  };
  const Steady::time_point deadline = Steady::now() + span(timeout);
  // What the predicate reads may change on another thread or in another process that posts nothing
  // here (a server's thread, a child process): the predicate is asked again after a pause that starts
  // short, for what comes at once, and doubles up to kLongestPause while nothing comes. Work posted
  // here (a thread that changes what the predicate reads can post an empty task) wakes it at once.
  constexpr double kFirstPause = 0.001, kLongestPause = 0.025;
  double pause = kFirstPause;
  for (;;) {
    const int ran = drainCounting();
    if (pred()) return true;
    if (ran > 0) pause = kFirstPause;  // work came: what follows it may come soon too
    std::unique_lock<std::mutex> lock(impl_->m);
    if (!impl_->posted.empty()) continue;
    const Steady::time_point now = Steady::now();
    if (now >= deadline) break;
    Steady::time_point wake = std::min(deadline, now + span(pause));
    if (!impl_->timed.empty() && !clock().isManual()) {
      wake = std::min(wake, now + span(impl_->timed.begin()->first.first - Date::now().timeIntervalSince1970()));
    }
    impl_->cv.wait_until(lock, wake);
    pause = std::min(pause * 2, kLongestPause);
  }
  drain();
  return pred();
}

void RunLoop::reset() {
  // Destroying a dropped task or block can free objects whose destructors post work or invalidate
  // timers of this loop: destroy them outside the lock, and drop what that destruction queued too.
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    std::deque<Task> posted;
    std::map<Impl::Key, Impl::Entry> timed;
    {
      std::lock_guard<std::mutex> lock(impl_->m);
      posted.swap(impl_->posted);
      timed.swap(impl_->timed);
    }
    if (posted.empty() && timed.empty()) return;
    for (auto& [k, e] : timed) {
      if (e.timer) e.timer->invalidateTakingBlock();  // the block goes here, not in a later turn
    }
  }
}

void RunLoop::waitForPostedWork(Date limit) {
  if (!clock().isManual()) return waitForWork(limit);
  std::unique_lock<std::mutex> lock(impl_->m);
  impl_->cv.wait(lock, [this] { return !impl_->posted.empty(); });
}

Date RunLoop::nextDueDate() const {
  std::lock_guard<std::mutex> lock(impl_->m);
  for (const auto& [key, e] : impl_->timed) {
    if (e.timer && (!e.timer->isValid() || e.timer->seq_ != e.timerSeq)) continue;  // a stale tick
    return Date(key.first);
  }
  return Date::distantFuture();
}

size_t RunLoop::postedTaskCount() const {
  std::lock_guard<std::mutex> lock(impl_->m);
  return impl_->posted.size();
}

size_t RunLoop::pendingTaskCount() const {
  std::lock_guard<std::mutex> lock(impl_->m);
  return impl_->posted.size() + impl_->timed.size();
}

void performOnMainAndWait(const Task& task) {
  if (RunLoop::isMainThread()) {
    task();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto fut = done->get_future();
  RunLoop::main().async([&task, done] {
    task();
    done->set_value();
  });
  fut.wait();
}

// ---------------------------------------------------------------------------------------------- Queue

namespace {
thread_local const void* tCurrentQueue = nullptr;
// Tasks of every Queue posted and not yet finished, and who hears that none is left.
std::atomic<std::size_t> gQueueTasks{0};
std::mutex gQueueIdleMutex;
std::function<void()> gQueueIdleObserver;

void queueTaskFinished() {
  if (gQueueTasks.fetch_sub(1) != 1) return;  // the observer hears only of the last one
  std::function<void()> observer;
  {
    std::lock_guard<std::mutex> lock(gQueueIdleMutex);
    observer = gQueueIdleObserver;
  }
  if (observer) observer();
}
}  // namespace

std::size_t Queue::tasksPending() { return gQueueTasks.load(); }

void Queue::setIdleObserver(std::function<void()> observer) {
  std::lock_guard<std::mutex> lock(gQueueIdleMutex);
  gQueueIdleObserver = std::move(observer);
}

struct Queue::Impl {
  std::mutex m;
  std::condition_variable cv;
  std::deque<Task> tasks;
  std::vector<std::thread> threads;
  bool stopping = false;
  int workers = 1;
  size_t running = 0;
};

Queue::Queue(std::string label) : Queue(std::move(label), 1) {}

Queue::Queue(std::string label, int workers) : label_(std::move(label)), impl_(std::make_unique<Impl>()) {
  impl_->workers = workers;
}

Queue::~Queue() {
  {
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  for (auto& t : impl_->threads) {
    if (t.get_id() == std::this_thread::get_id()) t.detach();
    else t.join();
  }
}

void Queue::async(Task task) {
  if (!task) return;
  std::lock_guard<std::mutex> lock(impl_->m);
  gQueueTasks.fetch_add(1);
  impl_->tasks.push_back(std::move(task));
  // Threads start lazily so an unused queue costs nothing.
  if (impl_->threads.size() < static_cast<size_t>(impl_->workers) &&
      impl_->tasks.size() + impl_->running > impl_->threads.size()) {
    impl_->threads.emplace_back([this] {
      tCurrentQueue = this;
      for (;;) {
        Task t;
        {
          std::unique_lock<std::mutex> lock(impl_->m);
          impl_->cv.wait(lock, [this] { return impl_->stopping || !impl_->tasks.empty(); });
          if (impl_->tasks.empty()) return;  // stopping and nothing left
          t = std::move(impl_->tasks.front());
          impl_->tasks.pop_front();
          ++impl_->running;
        }
        t();
        {
          std::lock_guard<std::mutex> lock(impl_->m);
          --impl_->running;
        }
        queueTaskFinished();
      }
    });
  }
  impl_->cv.notify_one();
}

void Queue::sync(const Task& task) {
  if (isCurrent()) {
    task();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto fut = done->get_future();
  async([&task, done] {
    task();
    done->set_value();
  });
  fut.wait();
}

bool Queue::isCurrent() const { return tCurrentQueue == this; }

void Queue::barrier() {
  sync([] {});
}

Queue& Queue::global() {
  static Queue* q = new Queue("global", 4);  // never destroyed
  return *q;
}

// ------------------------------------------------------------------------------------- synchronized

namespace {
struct ObjectLock {
  std::recursive_mutex mutex;
  int users = 0;
};
std::mutex gLockTableMutex;
std::unordered_map<const void*, ObjectLock*>& lockTable() {
  static auto* t = new std::unordered_map<const void*, ObjectLock*>();
  return *t;
}
}  // namespace

void synchronized(const void* object, const std::function<void()>& body) {
  ObjectLock* l;
  {
    std::lock_guard<std::mutex> g(gLockTableMutex);
    auto& slot = lockTable()[object];
    if (!slot) slot = new ObjectLock();
    ++slot->users;
    l = slot;
  }
  struct Release {
    const void* object;
    ObjectLock* l;
    ~Release() {
      l->mutex.unlock();
      std::lock_guard<std::mutex> g(gLockTableMutex);
      if (--l->users == 0) {
        lockTable().erase(object);
        delete l;
      }
    }
  };
  l->mutex.lock();
  Release release{object, l};
  body();
}

}  // namespace os
