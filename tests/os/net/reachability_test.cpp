#include <gtest/gtest.h>

#include <vector>

#include "os/foundation/RunLoop.h"
#include "os/net/Reachability.h"

using os::net::Reachability;
using Status = Reachability::Status;

namespace {
// The status and the observers are process-wide: each test starts from Wi-Fi and takes its observers
// (which point into the test's own frame) away again.
class ReachabilityTest : public ::testing::Test {
 protected:
  void SetUp() override { Reachability::shared().setStatus(Status::viaWiFi); os::RunLoop::main().drain(); }
  void TearDown() override {
    for (auto id : added_) Reachability::shared().removeObserver(id);
    Reachability::shared().setStatus(Status::viaWiFi);
    os::RunLoop::main().drain();
  }
  Reachability::ObserverId observe(Reachability::Observer o) {
    added_.push_back(Reachability::shared().addObserver(std::move(o)));
    return added_.back();
  }
  std::vector<Reachability::ObserverId> added_;
};
}  // namespace

TEST_F(ReachabilityTest, StartsReachableViaWiFi) {
  auto& r = Reachability::shared();
  EXPECT_EQ(r.status(), Status::viaWiFi);
  EXPECT_TRUE(r.isReachable());
  EXPECT_TRUE(r.isReachableViaWiFi());
  EXPECT_FALSE(r.isReachableViaWWAN());
}

TEST_F(ReachabilityTest, ObserversHearOfEachChangeOnTheMainQueueInOrder) {
  auto& r = Reachability::shared();
  std::vector<std::string> heard;
  auto first = observe([&](Status s) {
    EXPECT_TRUE(os::RunLoop::isMainThread());
    heard.push_back("first:" + Reachability::statusName(s));
  });
  observe([&](Status s) { heard.push_back("second:" + Reachability::statusName(s)); });

  r.setStatus(Status::viaWWAN);
  EXPECT_EQ(r.status(), Status::viaWWAN);  // the status itself changes at once
  EXPECT_TRUE(r.isReachableViaWWAN());
  EXPECT_TRUE(heard.empty());              // observers hear of it in a later turn
  r.setStatus(Status::viaWWAN);            // no change: nobody is told
  r.setStatus(Status::notReachable);
  EXPECT_FALSE(r.isReachable());
  os::RunLoop::main().drain();
  EXPECT_EQ(heard, (std::vector<std::string>{"first:ReachableViaWWAN", "second:ReachableViaWWAN",
                                             "first:NotReachable", "second:NotReachable"}));

  heard.clear();
  r.removeObserver(first);
  r.setStatus(Status::viaWiFi);
  os::RunLoop::main().drain();
  EXPECT_EQ(heard, (std::vector<std::string>{"second:ReachableViaWiFi"}));
}

TEST_F(ReachabilityTest, AnObserverRemovedBeforeThePendingCallIsNotCalled) {
  auto& r = Reachability::shared();
  int calls = 0;
  auto id = observe([&](Status) { ++calls; });
  r.setStatus(Status::notReachable);
  r.removeObserver(id);
  int lateCalls = 0;
  observe([&](Status) { ++lateCalls; });  // added after the change: not told of it
  os::RunLoop::main().drain();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(lateCalls, 0);
}
