#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "os/foundation/RunLoop.h"
#include "tests/support/ThreadWait.h"

using os::Date;
using os::RunLoop;

namespace {
class RunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = os::useManualClock(Date(1000.0));
    RunLoop::main().reset();
  }
  void TearDown() override { RunLoop::main().reset(); }
  RunLoop& loop() { return RunLoop::main(); }
  std::shared_ptr<os::ManualClock> clock_;
};
}  // namespace

TEST_F(RunLoopTest, PostedTasksRunInOrderInALaterTurn) {
  std::vector<int> order;
  loop().async([&] {
    order.push_back(1);
    loop().async([&] { order.push_back(3); });
  });
  loop().async([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  loop().drain();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(RunLoopTest, AdvanceFiresDelayedWorkInTimeOrderAndMovesTheClock) {
  std::vector<std::pair<int, double>> fired;
  auto at = [&](int id) { return [&, id] { fired.push_back({id, Date::now().timeIntervalSince1970()}); }; };
  loop().after(5, at(5));
  loop().after(1, at(1));
  loop().after(3, at(3));
  loop().after(3, at(33));  // same time: in posting order
  loop().advance(2.5);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0], std::make_pair(1, 1001.0));
  EXPECT_EQ(Date::now().timeIntervalSince1970(), 1002.5);
  loop().advance(10);
  ASSERT_EQ(fired.size(), 4u);
  EXPECT_EQ(fired[1], std::make_pair(3, 1003.0));
  EXPECT_EQ(fired[2], std::make_pair(33, 1003.0));
  EXPECT_EQ(fired[3], std::make_pair(5, 1005.0));
  EXPECT_EQ(Date::now().timeIntervalSince1970(), 1012.5);
}

TEST_F(RunLoopTest, WorkScheduledWhileAdvancingFiresInTheSameAdvance) {
  std::vector<double> times;
  loop().after(1, [&] {
    times.push_back(Date::now().timeIntervalSince1970());
    loop().after(1, [&] { times.push_back(Date::now().timeIntervalSince1970()); });
  });
  loop().advance(5);
  EXPECT_EQ(times, (std::vector<double>{1001, 1002}));
}

TEST_F(RunLoopTest, CancelPerformsDropsOnlyThatTargetsPendingTasks) {
  int a = 0, b = 0;
  int targetA, targetB;
  loop().after(1, [&] { ++a; }, &targetA);
  loop().after(2, [&] { ++a; }, &targetA);
  loop().after(1, [&] { ++b; }, &targetB);
  loop().cancelPerforms(&targetA);
  loop().advance(3);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
}

TEST_F(RunLoopTest, RepeatingTimerTicksUntilInvalidated) {
  std::vector<double> ticks;
  auto t = loop().scheduleTimer(2, true, [&](os::Timer& timer) {
    ticks.push_back(Date::now().timeIntervalSince1970());
    if (ticks.size() == 3) timer.invalidate();
  });
  loop().advance(100);
  EXPECT_EQ(ticks, (std::vector<double>{1002, 1004, 1006}));
  EXPECT_FALSE(t->isValid());
}

TEST_F(RunLoopTest, OneShotTimerFireNowAndPauseWithDistantFuture) {
  int count = 0;
  auto once = loop().scheduleTimer(10, false, [&](os::Timer&) { ++count; });
  once->fire();
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(once->isValid());  // a fired one-shot timer is done
  loop().advance(20);
  EXPECT_EQ(count, 1);

  int ticks = 0;
  auto rep = loop().scheduleTimer(1, true, [&](os::Timer&) { ++ticks; });
  loop().advance(2);
  EXPECT_EQ(ticks, 2);
  rep->setFireDate(Date::distantFuture());
  loop().advance(10);
  EXPECT_EQ(ticks, 2);
  rep->setFireDate(Date::now().addingTimeInterval(0.5));
  loop().advance(1.6);  // fires at +0.5 and +1.5
  EXPECT_EQ(ticks, 4);
  rep->fire();  // firing a repeating timer by hand does not disturb its schedule
  EXPECT_EQ(ticks, 5);
  EXPECT_TRUE(rep->isValid());
  rep->invalidate();
}

TEST_F(RunLoopTest, LateRepeatingTimerFiresOnceAndKeepsItsRhythm) {
  int ticks = 0;
  auto t = loop().scheduleTimer(1, true, [&](os::Timer&) { ++ticks; });
  clock_->set(Date(1005.5));  // the clock jumps past five ticks without the loop running
  loop().drain();
  EXPECT_EQ(ticks, 1);
  EXPECT_DOUBLE_EQ(t->fireDate().timeIntervalSince1970(), 1006.0);
  t->invalidate();
}

namespace {
// An object that keeps its timer while the timer's block keeps the object: the shape of a toast and
// its dismiss timer. Only invalidation can break the pair.
struct TimerOwner {
  os::TimerRef timer;
  std::function<void()> onDestroy;
  bool finishedDismiss = false;
  ~TimerOwner() {
    if (onDestroy) onDestroy();
  }
  void dismiss() {
    timer->invalidate();
    finishedDismiss = true;  // still alive here: the block is released in a later turn
  }
  static std::weak_ptr<TimerOwner> make(RunLoop& loop, double interval, bool repeats) {
    auto owner = std::make_shared<TimerOwner>();
    owner->timer = loop.scheduleTimer(interval, repeats, [owner](os::Timer&) { owner->dismiss(); });
    return owner;
  }
};
}  // namespace

TEST_F(RunLoopTest, InvalidatingATimerReleasesItsBlockInALaterTurn) {
  // Invalidated from outside, before it ever fired.
  auto outside = TimerOwner::make(loop(), 10, false);
  outside.lock()->timer->invalidate();
  EXPECT_FALSE(outside.expired());  // not under the caller
  loop().drain();
  EXPECT_TRUE(outside.expired());

  // A one-shot timer whose block invalidates the timer that alone keeps the block's owner.
  auto self = TimerOwner::make(loop(), 1, false);
  bool finished = false;
  self.lock()->onDestroy = [&] { finished = true; };
  loop().advance(1);
  EXPECT_TRUE(self.expired());
  EXPECT_TRUE(finished);

  // A repeating timer invalidated from its own block, by hand (fire) and by the loop.
  auto byHand = TimerOwner::make(loop(), 5, true);
  byHand.lock()->timer->fire();
  loop().drain();
  EXPECT_TRUE(byHand.expired());
  auto byLoop = TimerOwner::make(loop(), 5, true);
  loop().advance(5);
  EXPECT_TRUE(byLoop.expired());
}

TEST_F(RunLoopTest, ResetFreesWhatTheDroppedTimersAndTasksKept) {
  auto pending = TimerOwner::make(loop(), 10, false);
  auto paused = TimerOwner::make(loop(), 10, true);
  paused.lock()->timer->setFireDate(Date::distantFuture());
  // A destructor that posts work and schedules a timer while the loop is being reset: no deadlock,
  // and nothing of it survives into the next test.
  int ranAfterReset = 0;
  pending.lock()->onDestroy = [&] {
    loop().async([&] { ++ranAfterReset; });
    loop().scheduleTimer(1, false, [&](os::Timer&) { ++ranAfterReset; });
  };
  auto kept = std::make_shared<int>(7);
  std::weak_ptr<int> keptByTask = kept;
  loop().async([kept] {});
  kept.reset();

  loop().reset();
  EXPECT_TRUE(pending.expired());
  EXPECT_TRUE(paused.expired());
  EXPECT_TRUE(keptByTask.expired());
  EXPECT_EQ(loop().pendingTaskCount(), 0u);
  loop().advance(5);
  EXPECT_EQ(ranAfterReset, 0);
}

TEST_F(RunLoopTest, NestedRunUntilKeepsDrainingTheMainQueue) {
  std::vector<std::string> log;
  loop().after(1, [&] {
    log.push_back("outer-start");
    loop().async([&] { log.push_back("posted"); });
    loop().after(0.5, [&] { log.push_back("inner-timer"); });
    loop().runUntil(Date::now().addingTimeInterval(1));
    log.push_back("outer-end");
  });
  loop().after(3, [&] { log.push_back("later"); });
  loop().advance(5);
  EXPECT_EQ(log, (std::vector<std::string>{"outer-start", "posted", "inner-timer", "outer-end", "later"}));
}

TEST_F(RunLoopTest, OtherThreadsPostToTheMainQueueAndWaitUntilSeesIt) {
  std::atomic<bool> done{false};
  std::thread::id ranOn;
  std::thread worker([&] {
    loop().async([&] {
      ranOn = std::this_thread::get_id();
      done = true;
    });
  });
  EXPECT_TRUE(loop().waitUntil([&] { return done.load(); }, testsupport::kThreadWaitSeconds));
  worker.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(RunLoop::isMainThread());
}

// A wait sleeps while nothing comes: it does not ask its predicate again on a short clock of its own
// (a fixed slice of a few milliseconds asked it hundreds of times in two seconds, in every waiting
// test), yet a change another thread makes without posting anything is still seen, and a posted task
// wakes it at once.
TEST_F(RunLoopTest, WaitUntilSleepsWhileNothingComesAndStillSeesAChangeMadeElsewhere) {
  int asked = 0;
  EXPECT_FALSE(loop().waitUntil([&] { return ++asked < 0; }, 2.0));
  EXPECT_GE(asked, 2);
  EXPECT_LE(asked, 150) << "the predicate was asked " << asked << " times in a wait of two seconds";

  std::atomic<bool> set{false};
  std::thread quiet([&] { set = true; });  // changes the flag, posts nothing
  EXPECT_TRUE(loop().waitUntil([&] { return set.load(); }, testsupport::kThreadWaitSeconds));
  quiet.join();

  std::atomic<bool> flagged{false};
  std::thread poster([&] {
    flagged = true;
    loop().async([] {});  // the empty task a thread posts to wake the waiters
  });
  EXPECT_TRUE(loop().waitUntil([&] { return flagged.load(); }, testsupport::kThreadWaitSeconds));
  poster.join();
}

TEST_F(RunLoopTest, PerformOnMainAndWaitFromAWorker) {
  int value = 0;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    EXPECT_FALSE(RunLoop::isMainThread());
    os::performOnMainAndWait([&] { value = 7; });
    EXPECT_EQ(value, 7);
    finished = true;
  });
  EXPECT_TRUE(loop().waitUntil([&] { return finished.load(); }, testsupport::kThreadWaitSeconds));
  worker.join();
}

TEST(Queue, SerialQueueRunsTasksInOrderOffTheMainThread) {
  os::Queue q("test.serial");
  std::vector<int> order;
  std::atomic<bool> offMain{true};
  for (int i = 0; i < 100; ++i) {
    q.async([&, i] {
      if (RunLoop::isMainThread()) offMain = false;
      order.push_back(i);
    });
  }
  q.barrier();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(offMain);
  int inner = 0;
  q.sync([&] { q.sync([&] { inner = 1; }); });  // sync from the queue itself runs inline
  EXPECT_EQ(inner, 1);
}

TEST(Queue, GlobalQueueRunsEverything) {
  std::atomic<int> count{0};
  for (int i = 0; i < 50; ++i) os::Queue::global().async([&] { ++count; });
  EXPECT_TRUE(RunLoop::main().waitUntil([&] { return count.load() == 50; }, testsupport::kThreadWaitSeconds));
}

TEST(Synchronized, IsRecursiveAndExcludesOtherThreads) {
  int object = 0;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        os::synchronized(&object, [&] { os::synchronized(&object, [&] { ++counter; }); });
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8000);
}

// One turn for a loop that sleeps while nothing happens: it answers whether anything ran, and with
// nothing ready it moves the manual clock only as far as the first due work or its limit.
TEST_F(RunLoopTest, RunOnceRunsWhatIsReadyOrWaitsForTheFirstWorkOrItsLimit) {
  std::vector<std::string> log;
  loop().async([&] { log.push_back("posted"); });
  loop().after(5, [&] { log.push_back("at 5"); });
  loop().after(7, [&] { log.push_back("at 7"); });
  EXPECT_TRUE(loop().runOnce(Date::distantFuture()));
  EXPECT_EQ(log, (std::vector<std::string>{"posted"}));
  EXPECT_EQ(Date::now().timeIntervalSince1970(), 1000.0) << "ready work runs without moving the clock";

  EXPECT_FALSE(loop().runOnce(Date(1002.0))) << "nothing due before the limit";
  EXPECT_EQ(Date::now().timeIntervalSince1970(), 1002.0);
  EXPECT_TRUE(loop().runOnce(Date::distantFuture()));
  EXPECT_EQ(log, (std::vector<std::string>{"posted", "at 5"}));
  EXPECT_EQ(Date::now().timeIntervalSince1970(), 1005.0) << "only as far as the first due work";

  // A stale tick of an invalidated timer is no work and does not stop the clock.
  auto timer = loop().scheduleTimer(1, false, [&](os::Timer&) { log.push_back("timer"); });
  timer->invalidate();
  loop().drain();
  EXPECT_TRUE(loop().runOnce(Date::distantFuture()));
  EXPECT_EQ(log.back(), "at 7");
  EXPECT_EQ(Date::now().timeIntervalSince1970(), 1007.0);
  EXPECT_FALSE(loop().runOnce(Date(1003.0))) << "never back";
  EXPECT_EQ(Date::now().timeIntervalSince1970(), 1007.0);
}

// The turn a piece at a time: posted work first, then due timers in time order, but none due after the
// caller's own date, however late the thread is; waiting moves the manual clock as runOnce does.
TEST_F(RunLoopTest, RunNextRunsOnePieceAndNothingDueAfterTheCallersDate) {
  std::vector<std::string> log;
  loop().after(1, [&] { log.push_back("at 1"); });
  loop().after(3, [&] { log.push_back("at 3"); });
  loop().async([&] { log.push_back("posted"); });
  clock_->set(Date(1005.0));  // the thread ran late: both are overdue
  EXPECT_TRUE(loop().runNext(Date(1002.0)));
  EXPECT_EQ(log, (std::vector<std::string>{"posted"}));
  EXPECT_TRUE(loop().runNext(Date(1002.0)));
  EXPECT_FALSE(loop().runNext(Date(1002.0))) << "due at 1003, after the caller's date";
  EXPECT_EQ(log, (std::vector<std::string>{"posted", "at 1"}));
  EXPECT_TRUE(loop().runNext(Date::distantFuture()));
  EXPECT_EQ(log.back(), "at 3");

  loop().after(2, [&] { log.push_back("at 1007"); });
  loop().waitForWork(Date(1006.0));
  EXPECT_EQ(Date::now().timeIntervalSince1970(), 1006.0) << "only as far as the limit";
  loop().waitForWork(Date::distantFuture());
  EXPECT_EQ(Date::now().timeIntervalSince1970(), 1007.0) << "only as far as the first due work";
  loop().async([&] { log.push_back("posted again"); });
  loop().waitForWork(Date::distantFuture());
  EXPECT_EQ(Date::now().timeIntervalSince1970(), 1007.0) << "ready work: no wait";
  EXPECT_TRUE(loop().runNext(Date(1000.0)));
  EXPECT_EQ(log.back(), "posted again");
  EXPECT_TRUE(loop().runNext(Date(1007.0)));
  EXPECT_EQ(log.back(), "at 1007");
}

// Under the real clock the thread sleeps until another thread posts work, with no limit at all.
TEST_F(RunLoopTest, RunOnceSleepsUntilAnotherThreadPosts) {
  os::setClock(nullptr);  // the real clock (SetUp installs a manual one again for the next test)
  std::atomic<bool> ran{false};
  std::thread worker([&] { loop().async([&] { ran = true; }); });
  bool any = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ran && std::chrono::steady_clock::now() < deadline) any = loop().runOnce(Date::now().addingTimeInterval(10)) || any;
  worker.join();
  EXPECT_TRUE(ran.load());
  EXPECT_TRUE(any);
  clock_ = os::useManualClock(Date(1000.0));
}
