// The telephony call centre over the simulated phone line.
#include "os/telephony/CallCenter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "os/foundation/RunLoop.h"

using namespace os::telephony;

namespace {
// The simulated line is shared between tests, so each one starts and ends with a reset; a call
// left over would show up in the next test's currentCalls.
class CallCenterTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::reset(); }
  void TearDown() override { sim::reset(); }
};

// What a handler has heard. Events arrive on another thread than the test's, so both sides take
// the mutex for the list; take() returns the calls and leaves it empty, so a second take() shows
// only what came in between.
struct Heard {
  std::mutex mutex;
  std::vector<Call> calls;
  bool onMain = false;
  std::vector<Call> take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(calls, {});
  }
};
}  // namespace

TEST_F(CallCenterTest, EventsReachTheHandlerInOrderOffTheMainThread) {
  os::RunLoop::main();  // this thread is the main thread
  auto center = std::make_shared<CallCenter>();
  auto heard = std::make_shared<Heard>();
  center->setCallEventHandler([heard](const Call& call) {
    std::lock_guard<std::mutex> lock(heard->mutex);
    heard->calls.push_back(call);
    // Once true it stays true, so a single delivery on the main thread is enough to fail the
    // check.
    heard->onMain = heard->onMain || os::RunLoop::isMainThread();
  });
  auto in = sim::incomingCall();
  sim::connectCall(in);
  // currentCalls is up to date at once, without waiting for the events to be delivered.
  EXPECT_EQ(center->currentCalls(), (std::vector<Call>{{in, CallState::connected}}));
  auto out = sim::dialCall();
  sim::disconnectCall(in);
  sim::disconnectCall("no-such-call");  // ignored
  // Delivery runs on another thread; without this wait the list could be read too early.
  sim::waitForDelivery();
  EXPECT_EQ(heard->take(), (std::vector<Call>{{in, CallState::incoming},
                                              {in, CallState::connected},
                                              {out, CallState::dialing},
                                              {in, CallState::disconnected}}));
  EXPECT_FALSE(heard->onMain);
  EXPECT_EQ(center->currentCalls(), (std::vector<Call>{{out, CallState::dialing}}));
  EXPECT_STREQ(callStateName(CallState::incoming), "CTCallStateIncoming");
}

TEST_F(CallCenterTest, OnlyLiveCentresWithAHandlerHearAndEarlierEventsAreNotReplayed) {
  auto first = sim::incomingCall();
  sim::waitForDelivery();
  auto heard = std::make_shared<Heard>();
  auto center = std::make_shared<CallCenter>();
  EXPECT_EQ(center->currentCalls().size(), 1u);
  center->setCallEventHandler([heard](const Call& call) {
    std::lock_guard<std::mutex> lock(heard->mutex);
    heard->calls.push_back(call);
  });
  sim::waitForDelivery();
  EXPECT_TRUE(heard->take().empty());
  sim::disconnectCall(first);
  sim::waitForDelivery();
  EXPECT_EQ(heard->take().size(), 1u);
  center->setCallEventHandler(nullptr);
  sim::incomingCall();
  sim::waitForDelivery();
  EXPECT_TRUE(heard->take().empty());
  // A working handler is set again, so the silence below can only come from the destruction.
  center->setCallEventHandler([heard](const Call& call) {
    std::lock_guard<std::mutex> lock(heard->mutex);
    heard->calls.push_back(call);
  });
  center.reset();  // destroyed: hears nothing more
  sim::incomingCall();
  sim::waitForDelivery();
  EXPECT_TRUE(heard->take().empty());
}
