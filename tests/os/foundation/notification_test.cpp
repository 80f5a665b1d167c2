/*
 * Drives a notification centre through registration, filtering, delivery and removal. Most tests
 * build a centre of their own and let observers append to a journal or raise a counter. Handlers
 * run before the post returns, so results are compared straight after it. An observation ends with
 * its owner, or with the removal of its owner or token, and several tests end one in the middle of
 * a delivery. The last test uses the process-wide centre and so has to remove what it adds.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "os/foundation/NotificationCenter.h"
#include "os/foundation/Object.h"

using os::Notification;
using os::NotificationCenter;
using os::Value;

namespace {

// An observer that writes what it hears into a shared journal.
class Listener : public os::Object {
 public:
  Listener(std::string tag, std::vector<std::string>* journal) : tag_(std::move(tag)), journal_(journal) {}
  // Appends tag and name, then the payload only when there is one: tag "b" with orderId 42 gives
  // b:orderListChange:{"orderId":"42"}, while a post without user info ends after the name.
  void heard(const Notification& n) {
    journal_->push_back(tag_ + ":" + n.name + (n.userInfo.is_null() ? "" : ":" + n.userInfo.dump()));
  }

 private:
  std::string tag_;
  // Not owned: the vector has to outlive every post that can still reach this listener.
  std::vector<std::string>* journal_;
};

class Order : public os::Object {};

}  // namespace

TEST(NotificationCenter, DeliversToMatchingObserversInRegistrationOrderWithUserInfo) {
  NotificationCenter center;
  std::vector<std::string> journal;
  auto a = std::make_shared<Listener>("a", &journal);
  auto b = std::make_shared<Listener>("b", &journal);
  auto c = std::make_shared<Listener>("c", &journal);
  center.addObserver(b, &Listener::heard, "orderListChange");
  center.addObserver(a, &Listener::heard);  // every name
  center.addObserver(c, &Listener::heard, "RequestMyOrderListData");

  // b and a both match and run in the order they were added, b first, although a listens to every
  // name. c waits for the other name and hears nothing here.
  center.postNotificationName("orderListChange", {}, Value{{"orderId", "42"}});
  center.postNotificationName("RequestMyOrderListData");

  EXPECT_EQ(journal, (std::vector<std::string>{
                         R"(b:orderListChange:{"orderId":"42"})",
                         R"(a:orderListChange:{"orderId":"42"})",
                         "a:RequestMyOrderListData",
                         "c:RequestMyOrderListData",
                     }));
}

TEST(NotificationCenter, SenderFilterMatchesOnlyThatObject) {
  NotificationCenter center;
  auto mine = std::make_shared<Order>();
  auto other = std::make_shared<Order>();
  std::vector<std::string> heard;
  auto owner = std::make_shared<Listener>("x", &heard);
  // The block gets its owner as the first argument, and the owner's lifetime bounds the
  // observation. The final argument limits it to posts whose sender is mine.
  center.addObserver<Listener>(
      owner,
      [&](Listener&, const Notification& n) {
        // Compares object identity, so the same object matches however the sender was passed in.
        heard.push_back(n.objectIdentity == os::Identity(mine) ? "mine" : "other");
      },
      "changed", mine);

  center.postNotificationName("changed", other);
  center.postNotificationName("changed", mine);
  center.postNotificationName("changed", mine.get());                                  // raw pointer, same object
  center.postNotificationName("changed", std::any(std::static_pointer_cast<os::Object>(mine)));  // as std::any
  center.postNotificationName("changed", std::string("text"));                         // no identity

  // Five posts give three entries: the one from other and the one with a plain string are filtered
  // out before the block runs, so "other" is never written.
  EXPECT_EQ(heard, (std::vector<std::string>{"mine", "mine", "mine"}));
  EXPECT_EQ(center.observerCount(), 1u);
}

TEST(NotificationCenter, ObserverWhoseOwnerIsGoneIsNeverCalledAndIsPruned) {
  NotificationCenter center;
  std::vector<std::string> journal;
  auto keep = std::make_shared<Listener>("keep", &journal);
  auto gone = std::make_shared<Listener>("gone", &journal);
  center.addObserver(gone, &Listener::heard, "ping");
  center.addObserver(keep, &Listener::heard, "ping");
  EXPECT_EQ(center.observerCount(), 2u);

  // Drops the only strong reference. Registering did not make the centre a co-owner, so the
  // listener dies here and the count is 1 after the post.
  gone.reset();
  center.postNotificationName("ping");

  EXPECT_EQ(journal, std::vector<std::string>{"keep:ping"});
  EXPECT_EQ(center.observerCount(), 1u);
}

TEST(NotificationCenter, OwnerReleasedByAnEarlierHandlerIsSkippedInTheSameDelivery) {
  NotificationCenter center;
  std::vector<std::string> journal;
  auto victim = std::make_shared<Listener>("victim", &journal);
  // Watches without owning, so that expired() at the end shows that neither the centre nor the
  // delivery still holds the listener.
  std::weak_ptr<Listener> watch = victim;
  auto killer = std::make_shared<Listener>("killer", &journal);
  // Registered before the victim, so it runs first. The capture is by reference because the reset
  // has to empty the test's own pointer; resetting a copy would leave the victim alive.
  center.addObserver<Listener>(killer, [&](Listener& self, const Notification& n) {
    self.heard(n);
    victim.reset();  // the last strong reference
  }, "ping");
  center.addObserver(victim, &Listener::heard, "ping");

  center.postNotificationName("ping");

  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(journal, std::vector<std::string>{"killer:ping"});
}

TEST(NotificationCenter, RemoveObserverWhollyOrPerName) {
  NotificationCenter center;
  std::vector<std::string> journal;
  auto a = std::make_shared<Listener>("a", &journal);
  auto b = std::make_shared<Listener>("b", &journal);
  // Makes four registrations, a and b for each of the two names.
  for (const char* name : {"one", "two"}) {
    center.addObserver(a, &Listener::heard, name);
    center.addObserver(b, &Listener::heard, name);
  }

  // Takes away only a's registration for "one"; the call after it takes away both of b's. One of
  // the four is left, a for "two", which is the single journal entry expected below.
  center.removeObserver(a, "one");
  center.removeObserver(b.get());  // raw pointer, as a destructor would pass `this`
  center.postNotificationName("one");
  center.postNotificationName("two");

  EXPECT_EQ(journal, std::vector<std::string>{"a:two"});
  EXPECT_EQ(center.observerCount(), 1u);
}

TEST(NotificationCenter, BlockObserverLastsUntilItsTokenIsRemoved) {
  NotificationCenter center;
  int calls = 0;
  std::string sawUser;
  auto token = center.addObserverForName("QZCUserLoginNotification", nullptr, [&](const Notification& n) {
    ++calls;
    sawUser = os::stringValue(n.userInfo["user"]);
  });
  std::weak_ptr<os::ObserverToken> weakToken = token;
  // A second copy is needed because removal below takes the token, and the caller's first copy is
  // dropped on the next line.
  auto kept = token;
  token.reset();  // the centre keeps the observation even when the caller drops its copy
  center.postNotificationName("QZCUserLoginNotification", {}, Value{{"user", "u1"}});
  // A different name, so the counter stays at 1.
  center.postNotificationName("QZCUserLogoutNotification");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sawUser, "u1");

  center.removeObserver(kept);
  center.postNotificationName("QZCUserLoginNotification");
  EXPECT_EQ(calls, 1);
  kept.reset();
  EXPECT_TRUE(weakToken.expired());  // nothing holds the token after removal
}

TEST(NotificationCenter, HandlersMayPostAndRemoveDuringDelivery) {
  NotificationCenter center;
  std::vector<std::string> journal;
  // Declared before the first block, which captures it by reference and so sees the token assigned
  // later. A capture by value would hold an empty pointer, and the second observer would not be
  // removed.
  std::shared_ptr<os::ObserverToken> second;
  auto first = center.addObserverForName("outer", nullptr, [&](const Notification&) {
    journal.push_back("first");
    center.postNotificationName("inner");  // nested post on the same thread
    center.removeObserver(second);          // removed before its turn: not called this time
  });
  second = center.addObserverForName("outer", nullptr, [&](const Notification&) { journal.push_back("second"); });
  // Also declared ahead of its assignment, so the block can reach its own token by reference when
  // it runs.
  std::shared_ptr<os::ObserverToken> self;
  self = center.addObserverForName("inner", nullptr, [&](const Notification&) {
    journal.push_back("inner");
    center.removeObserver(self);  // removes itself while running
    // Added while "inner" is being delivered, so it takes no part in that delivery and first runs
    // on the next post of that name.
    center.addObserverForName("inner", nullptr, [&](const Notification&) { journal.push_back("late"); });
  });

  // This post writes "first", and the nested post writes "inner"; the second observer is removed
  // before its turn. The post after it finds only the late block and writes "late".
  center.postNotificationName("outer");
  center.postNotificationName("inner");

  EXPECT_EQ(journal, (std::vector<std::string>{"first", "inner", "late"}));
}

TEST(NotificationCenter, RegistrationFromManyThreadsWhilePosting) {
  NotificationCenter center;
  constexpr int kThreads = 8;
  constexpr int kPerThread = 200;
  std::atomic<int> delivered{0};
  // Each thread appends only to the vector at its own index, so the vectors need no lock. They are
  // read by nobody while the threads run.
  std::vector<std::shared_ptr<os::ObserverToken>> tokens[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop goes on changing t while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        tokens[t].push_back(center.addObserverForName("tick", nullptr, [&](const Notification&) { ++delivered; }));
      }
    });
  }
  // These posts overlap the registrations, so how many blocks they reach depends on timing and is
  // not checked. The count starts again from 0 after the join, when one post has to reach all 8 *
  // 200 = 1600 blocks.
  for (int i = 0; i < 50; ++i) center.postNotificationName("tick");
  for (auto& th : threads) th.join();

  EXPECT_EQ(center.observerCount(), static_cast<size_t>(kThreads * kPerThread));
  delivered = 0;
  center.postNotificationName("tick");
  EXPECT_EQ(delivered.load(), kThreads * kPerThread);
}

TEST(NotificationCenter, DefaultCenterIsOneProcessWideCentre) {
  auto& center = NotificationCenter::defaultCenter();
  EXPECT_EQ(&center, &NotificationCenter::defaultCenter());
  int calls = 0;
  auto token = center.addObserverForName("DefaultCenterTest", nullptr, [&](const Notification&) { ++calls; });
  NotificationCenter::defaultCenter().postNotificationName("DefaultCenterTest");
  // This centre outlives the test and the block refers to a local counter, so the observation has
  // to go before the test returns.
  center.removeObserver(token);
  EXPECT_EQ(calls, 1);
}
