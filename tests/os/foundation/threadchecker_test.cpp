/*
 * Exercises the sequence checker and the debug-check macros from the test's own thread, from
 * short-lived workers and from a serial queue. The helper runs a callable on a fresh thread and
 * joins it before returning, so a worker's check has finished before the next line runs. The abort
 * tests exist only where OS_DCHECK is on.
 */
#include <gtest/gtest.h>

#include <thread>

#include "os/foundation/RunLoop.h"
#include "os/foundation/ThreadChecker.h"

namespace {
template <class F>
auto onAnotherThread(F work) {
  // The result is created before the thread starts, so its type must be default-constructible; a
  // void callable would not compile, hence the return 0 in the death tests.
  decltype(work()) result{};
  std::thread t([&] { result = work(); });
  t.join();
  return result;
}
}  // namespace

TEST(SequenceChecker, BindsToTheFirstCheckedThreadAndAgainAfterDetach) {
  os::SequenceChecker checker;
  EXPECT_TRUE(onAnotherThread([&] { return checker.calledOnValidSequence(); }));  // binds the worker
  EXPECT_FALSE(checker.calledOnValidSequence());
  checker.detach();
  EXPECT_TRUE(checker.calledOnValidSequence());  // now bound here
  EXPECT_TRUE(checker.calledOnValidSequence());
  EXPECT_FALSE(onAnotherThread([&] { return checker.calledOnValidSequence(); }));

  os::SequenceChecker boundNow(true);
  EXPECT_TRUE(boundNow.calledOnValidSequence());
  EXPECT_FALSE(onAnotherThread([&] { return boundNow.calledOnValidSequence(); }));
}

TEST(SequenceChecker, ASerialQueueIsOneSequence) {
  os::Queue queue("checker.test");
  os::SequenceChecker checker;
  bool first = false, second = false;
  queue.sync([&] { first = checker.calledOnValidSequence(); });
  queue.sync([&] { second = checker.calledOnValidSequence(); });
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  // The first sync bound the checker to the queue, so its caller is refused once outside.
  EXPECT_FALSE(checker.calledOnValidSequence());
}

#if OS_DCHECK_IS_ON()
TEST(ThreadCheckDeathTest, ChecksOffTheirThreadAbortWithAClearMessage) {
  // The threadsafe style starts the binary afresh for a death test instead of only forking, which
  // matters because these statements start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  OS_DCHECK_MAIN_THREAD();  // the test body runs on the main thread
  EXPECT_DEATH(onAnotherThread([] {
                 OS_DCHECK_MAIN_THREAD();
                 return 0;
               }),
               "Main-thread code must run on the main thread, but .*threadchecker_test\\.cpp:[0-9]+\\) ran on thread");
  EXPECT_DEATH(
      {
        os::SequenceChecker checker(true);
        onAnotherThread([&] {
          OS_DCHECK_CALLED_ON_VALID_SEQUENCE(checker);
          return 0;
        });
      },
      "Sequence-bound code must run on the sequence it is bound to, but .*threadchecker_test\\.cpp");
}
#endif
