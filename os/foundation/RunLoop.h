#pragma once
// The main run loop and the queues around it.
//
// All app code runs on the main run loop. Other threads hand work to it with RunLoop::main().async().
// Timers and delayed tasks fire in the order of their fire dates; under the manual clock nothing fires
// until the test calls advance().
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "os/foundation/Clock.h"

namespace os {

using Task = std::function<void()>;

class RunLoop;

// A timer scheduled on a run loop. Repeating timers that are late fire once and then keep their
// rhythm (missed ticks are skipped, as the platform does).
//
// Invalidating a timer releases its block (and so what the block captured), as the platform's timer
// releases its target: an object that keeps its timer while the block keeps the object is freed once
// the timer is invalidated, even if it never fired. The block is destroyed in a later turn of the
// timer's loop, never inside invalidate(), so an object whose method invalidates the timer that alone
// keeps it is not destroyed under that method; a block that is running when it is released finishes
// first. RunLoop::reset() destroys the blocks of the timers it drops at once.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  void invalidate();
  bool isValid() const;
  void fire();                     // runs the block now; a one-shot timer is then invalidated
  Date fireDate() const;
  void setFireDate(Date d);        // Date::distantFuture() pauses the timer
  double timeInterval() const { return interval_; }
  bool repeats() const { return repeats_; }

 private:
  friend class RunLoop;
  using Block = std::function<void(Timer&)>;
  Timer(RunLoop* loop, double interval, bool repeats, Block block);
  // Marks the timer invalid and hands back its block (empty when it was already invalid).
  std::shared_ptr<Block> invalidateTakingBlock();
  std::shared_ptr<Block> block() const;  // the block while valid; kept alive by the caller while it runs
  void runBlock();
  RunLoop* loop_;
  double interval_;
  bool repeats_;
  std::shared_ptr<Block> block_;  // guarded by the loop's lock
  std::atomic<bool> valid_{true};
  uint64_t seq_ = 0;  // scheduling generation: stale heap entries are skipped
};
using TimerRef = std::shared_ptr<Timer>;

class RunLoop {
 public:
  // The main run loop. The first thread that calls main() becomes the main thread unless
  // bindMainThread() is called.
  static RunLoop& main();
  static bool isMainThread();
  void bindMainThread();  // the calling thread becomes the main thread

  // Main-queue work: runs in a later turn of the loop, in the order posted. Thread-safe.
  void async(Task task);
  // Runs `task` `delay` seconds from now (by the installed clock). `target` groups delayed tasks so
  // that cancelPerforms(target) can drop those still pending.
  void after(double delay, Task task, const void* target = nullptr);
  void cancelPerforms(const void* target);

  TimerRef scheduleTimer(double interval, bool repeats, std::function<void(Timer&)> block);

  // Runs the loop until `date`: drains the main queue and fires timers due before it. Can be nested.
  // Under the real clock it waits for work or the date; under the manual clock it moves the clock to
  // `date`, firing due work in time order (the same as advance()).
  void runUntil(Date date);
  // Runs everything that is ready now (posted tasks and due timers) without moving the clock.
  void drain();
  // One turn of the loop for a caller that wants to know whether anything happened: runs what is
  // ready now; when nothing is, first waits until work is posted, a timer or delayed task comes due
  // or `limit` passes (Date::distantFuture(): no limit), then runs what is ready. True when anything
  // ran. Nothing polls: while nothing comes, the thread sleeps. Under the manual clock it moves the
  // clock to the earliest of the next due work and `limit` (never back), firing what is due then.
  bool runOnce(Date limit);
  // The same turn taken a piece at a time, for a caller that keeps work of its own in time order
  // among the timers (the simulator's look at the screen, due at a frame): waitForWork sleeps until
  // work is posted, a timer or delayed task comes due or `limit` passes, and returns at once when
  // work is ready (the manual clock moves as in runOnce); runNext runs one piece of ready work, a
  // posted task or else the earliest timer or delayed task due by both now and `notAfter`, and says
  // whether one ran. However late the thread runs, nothing due after `notAfter` runs meanwhile.
  void waitForWork(Date limit);
  bool runNext(Date notAfter);
  // For a driver that moves a manual clock itself (the simulator's control channel): sleeps until work
  // is posted, whatever the clock and the timers (the manual clock never moves here); returns at once
  // when posted work is waiting. Under the real clock the same as waitForWork(limit).
  void waitForPostedWork(Date limit);
  // The fire date of the earliest timer or delayed task still due to run (Date::distantFuture(): none),
  // and how many posted tasks wait. Any thread.
  Date nextDueDate() const;
  size_t postedTaskCount() const;
  // Manual clock: moves the clock forward by `seconds`, firing everything due in time order and
  // draining the main queue after each step. Real clock: runUntil(now + seconds).
  void advance(double seconds);
  // Waits (in real time, bounded by `timeout` seconds) until `pred` is true, running main-queue work
  // that other threads post meanwhile. Does not move a manual clock. Returns pred().
  bool waitUntil(const std::function<bool()>& pred, double timeout = 10.0);

  // Discards every pending task and timer (between tests).
  void reset();

  size_t pendingTaskCount() const;

  RunLoop();
  ~RunLoop();

 private:
  friend class Timer;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  void reschedule(const TimerRef& t);
  bool runOne(Date limit);
  int drainCounting();  // drain(), answering how many tasks and timer ticks ran
};

// Runs `task` on the main thread and waits for it; runs it directly when already on the main thread.
void performOnMainAndWait(const Task& task);

// A serial background queue with its own thread. Tasks run one at a time in order.
class Queue {
 public:
  explicit Queue(std::string label);
  ~Queue();  // finishes pending tasks, then stops
  void async(Task task);
  void sync(const Task& task);  // runs on the queue and waits; runs inline when called from the queue
  const std::string& label() const { return label_; }
  bool isCurrent() const;
  // Waits until everything posted so far has run.
  void barrier();

  // The process-wide global queue (a small pool of workers; tasks may run concurrently).
  static Queue& global();

  // Tasks of every queue posted and not yet finished (what a task posts elsewhere is posted before it
  // counts as finished), and who hears, on the thread of the task that finished last, that none is
  // left: how the simulator's control channel knows that background work has settled. Any thread.
  static std::size_t tasksPending();
  static void setIdleObserver(std::function<void()> observer);

 private:
  Queue(std::string label, int workers);
  struct Impl;
  std::string label_;
  std::unique_ptr<Impl> impl_;
};

// Object-level synchronisation: a recursive lock bound to an object's address.
void synchronized(const void* object, const std::function<void()>& body);

using RecursiveLock = std::recursive_mutex;
using OnceFlag = std::once_flag;

}  // namespace os
