/*
 * Checks how an observable value reaches its subscribers and how subscriptions end. Subscribing
 * calls the new subscriber at once with the current value, and a set on the main thread calls it
 * before returning. A set from another thread is applied later on the main queue. Each
 * subscription lasts as long as its token, which may be cancelled, dropped during a callback, or
 * outlive the property.
 */
#include <gtest/gtest.h>

#include <thread>

#include "os/foundation/Observable.h"
#include "os/foundation/RunLoop.h"
#include "tests/support/ThreadWait.h"

TEST(Observable, NewSubscriberGetsTheCurrentValueThenEverySetEvenUnchanged) {
  os::Observable<int> p(3);
  std::vector<int> seen;
  auto token = p.subscribe([&](const int& v) { seen.push_back(v); });
  EXPECT_EQ(seen, std::vector<int>({3}));
  p.set(3);
  p.set(4);
  EXPECT_EQ(seen, std::vector<int>({3, 3, 4}));
  EXPECT_EQ(p.get(), 4);
}

TEST(Observable, DroppedOrCancelledTokensEndTheSubscription) {
  os::Observable<std::string> p("a");
  int first = 0, second = 0;
  auto t1 = p.subscribe([&](const std::string&) { ++first; });
  auto t2 = p.subscribe([&](const std::string&) { ++second; });
  t1.reset();
  t2->cancel();
  p.set("b");
  // The one call is the initial one made by subscribing; the set comes after both subscriptions
  // ended and adds none.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(p.subscriberCount(), 0u);
}

TEST(Observable, ASubscriberMayEndSubscriptionsWhileItRuns) {
  os::Observable<int> p;
  os::ObservationTokenRef other;
  int otherCalls = 0;
  // The holder exists before subscribing, so the callback can reach its own token, which is only
  // assigned once subscribe has returned.
  auto self = std::make_shared<os::ObservationTokenRef>();
  *self = p.subscribe([&](const int& v) {
    // The initial call arrives before the tokens are assigned, so the subscriptions are ended only
    // on the later value 1.
    if (v == 1) {
      other.reset();
      self->reset();
    }
  });
  other = p.subscribe([&](const int&) { ++otherCalls; });
  p.set(1);  // the second subscriber was ended before its turn
  p.set(2);
  EXPECT_EQ(otherCalls, 1);
  EXPECT_EQ(p.subscriberCount(), 0u);
}

TEST(Observable, ASetFromAnotherThreadReachesSubscribersOnTheMainQueue) {
  // Makes the test thread the main one, so that the set below counts as coming from another
  // thread.
  os::RunLoop::main().bindMainThread();
  os::Observable<int> p;
  bool onMain = false;
  int last = 0;
  auto token = p.subscribe([&](const int& v) {
    onMain = os::RunLoop::isMainThread();
    last = v;
  });
  std::thread([&p] { p.set(7); }).join();
  EXPECT_EQ(last, 0);  // not applied on the other thread
  // The value arrives during this wait, which gives up after the time limit instead of hanging.
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return last == 7; }, testsupport::kThreadWaitSeconds));
  EXPECT_TRUE(onMain);
  EXPECT_EQ(p.get(), 7);
}

TEST(Observable, TokensOutliveThePropertySafely) {
  os::ObservationTokenRef token;
  {
    os::Observable<int> p;
    token = p.subscribe([](const int&) {});
  }
  // The property is already destroyed, so cancelling and releasing the token have to work without
  // it.
  token->cancel();
  token.reset();
}
