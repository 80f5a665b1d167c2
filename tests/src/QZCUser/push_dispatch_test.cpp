/*
 * Checks how a raw push payload gets from the notification handler to the message observers, and
 * how the push manager answers calls whose arguments or state do not allow them. Payloads are fed
 * straight into the handler, while observers are mostly added through the push service, which
 * passes them on to the handler registered for "pardo". Both the service and the manager are
 * shared instances, so each fixture resets its own before and after a test. Handlers and observers
 * are held weakly on the way, so a test has to keep its own references to what it expects to be
 * called.
 */
#include <gtest/gtest.h>

#include "QZCUser/Push/QZCPushService.h"
#include "QZCUser/Push/QZCTarnNotificationHandler.h"
#include "QZCUser/TARN/QZCTarnManager.h"
#include "base/QZXError.h"
#include "os/foundation/RunLoop.h"

using os::Value;

namespace {

class RecordingObserver : public os::Object, public QZCMessageHandler {
 public:
  void onReceiveMessage(const Value& message, long long type) override { received.push_back({message, type}); }
  std::vector<std::pair<Value, long long>> received;
};

// Overrides nothing, so it compiles only while onReceiveMessage has a default in
// QZCMessageHandler; a delivery to it must pass without effect.
class SilentObserver : public os::Object, public QZCMessageHandler {};

class PushDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QZCPushService::sharedInstance().resetForTesting();
    handler_ = std::make_shared<QZCTarnNotificationHandler>();
    QZCPushService::sharedInstance().registerNotificationHandler(handler_, "pardo");
  }
  void TearDown() override { QZCPushService::sharedInstance().resetForTesting(); }
  // The owning reference: the service keeps its handlers weakly, so without this member the
  // "pardo" entry would be empty as soon as SetUp returned.
  std::shared_ptr<QZCTarnNotificationHandler> handler_;
};

}  // namespace

// "messageType" wins over "message_type" whenever the key is present, even as null: the pair "17"
// and 11 gives 17, and null beside 10 gives 0, not 10. A fraction is cut, not rounded (12.9 gives
// 12), and text counts by its leading digits ("1001abc" gives 1001).
TEST_F(PushDispatchTest, MessageTypeComesFromEitherKeyAsNumberOrText) {
  auto observer = std::make_shared<RecordingObserver>();
  QZCPushService::sharedInstance().addMessageObserver(observer);
  struct Case {
    const char* json;
    long long type;
  } cases[] = {
      {R"({"message_type":11,"orderId":"1"})", 11},
      {R"({"messageType":"17","message_type":11})", 17},
      {R"({"messageType":12.9})", 12},
      {R"({"messageType":"1001abc"})", 1001},
      {R"({"title":"t"})", 0},
      {R"({"messageType":null,"message_type":10})", 0},  // present but of no kind: type 0, still delivered
      {R"({"messageType":[1]})", 0},
  };
  for (const auto& c : cases) {
    observer->received.clear();
    handler_->onReceiveData(c.json, "id-1");
    ASSERT_EQ(observer->received.size(), 1u) << c.json;
    EXPECT_EQ(observer->received[0].second, c.type) << c.json;
    // The observer gets the whole parsed payload, with the type keys still in it.
    EXPECT_EQ(observer->received[0].first, os::parseJSON(c.json));
  }
}

TEST_F(PushDispatchTest, MalformedDeliveriesReachNoObserver) {
  auto observer = std::make_shared<RecordingObserver>();
  QZCPushService::sharedInstance().addMessageObserver(observer);
  // Parsing alone is not enough: an array, a string and a number are valid JSON but no object, and
  // are dropped just like text that does not parse.
  for (const char* bad : {"[1,2]", "not json", "\"text\"", "42", ""}) handler_->onReceiveData(bad, "x");
  EXPECT_TRUE(observer->received.empty());
}

TEST_F(PushDispatchTest, ObserversAreWeakAndASet) {
  auto a = std::make_shared<RecordingObserver>();
  auto silent = std::make_shared<SilentObserver>();
  QZCPushService::sharedInstance().addMessageObserver(a);
  QZCPushService::sharedInstance().addMessageObserver(a);
  QZCPushService::sharedInstance().addMessageObserver(silent);
  {
    auto gone = std::make_shared<RecordingObserver>();
    QZCPushService::sharedInstance().addMessageObserver(gone);
  }
  handler_->onReceiveData(R"({"messageType":10})", "1");
  EXPECT_EQ(a->received.size(), 1u);  // added twice, called once; the released one is skipped
  // Four adds leave two: the repeated one counts once and the released one is gone, so a and
  // silent remain.
  EXPECT_EQ(handler_->liveObservers().size(), 2u);
  QZCPushService::sharedInstance().removeMessageObserver(a);
  handler_->onReceiveData(R"({"messageType":10})", "2");
  EXPECT_EQ(a->received.size(), 1u);
  QZCPushService::sharedInstance().addMessageObserver(nullptr);  // refused, logged
  EXPECT_EQ(handler_->liveObservers().size(), 1u);
}

TEST_F(PushDispatchTest, TopicTableHoldsHandlersWeaklyAndRefusesEmptyNames) {
  auto& service = QZCPushService::sharedInstance();
  service.registerNotificationHandler(std::make_shared<QZCTarnNotificationHandler>(), "");
  EXPECT_EQ(service.handlerForTopic(""), nullptr);
  auto second = std::make_shared<QZCTarnNotificationHandler>();
  // A second registration under the same topic replaces the first.
  service.registerNotificationHandler(second, "pardo");
  EXPECT_EQ(service.handlerForTopic("pardo"), second);
  // Drops the last owner of the second handler. The topic then has none: handler_ is still alive,
  // but being replaced it does not come back.
  second.reset();
  EXPECT_EQ(service.handlerForTopic("pardo"), nullptr);
  // With no order-topic handler, an observer is not remembered anywhere.
  auto o = std::make_shared<RecordingObserver>();
  service.addMessageObserver(o);
  EXPECT_EQ(handler_->liveObservers().size(), 0u);
}

// ----------------------------------------------------------------------------------- push wrapper

class TarnArgumentsTest : public ::testing::Test {
 protected:
  void SetUp() override { QZCTarnManager::sharedInstance()->resetForTesting(); }
  void TearDown() override { QZCTarnManager::sharedInstance()->resetForTesting(); }
};

TEST_F(TarnArgumentsTest, ArgumentChecksAnswerInALaterTurnWithTheirCodes) {
  auto tarn = QZCTarnManager::sharedInstance();
  struct Seen {
    bool called = false;
    os::ErrorRef error;
  };
  // Runs one operation and checks that its completion waits for a later turn of the main loop,
  // then compares code and text. The completion writes to the local seen by reference, so the
  // drain has to come before the lambda returns.
  auto expectLater = [](const char* what, const std::function<void(QZCTarnManager::CompletionHandler)>& op,
                         long long code, const char* message) {
    Seen seen;
    op([&seen](const os::ErrorRef& e) {
      seen.called = true;
      seen.error = e;
    });
    ASSERT_FALSE(seen.called) << what;  // never inside the call that gave the handler
    os::RunLoop::main().drain();
    ASSERT_TRUE(seen.called) << what;
    ASSERT_TRUE(seen.error) << what;
    EXPECT_EQ(seen.error->code(), code) << what;
    // The leading :: is needed because the parameter message hides the function of that name.
    EXPECT_EQ(::message(seen.error), message) << what;
  };
  // Nothing has been started here, yet the answer is -1 and not -2: the user ID is checked before
  // the start state.
  expectLater("empty user", [&](auto h) { tarn->bindUserId(std::string(""), h); }, -1, "用户ID不能为空");
  expectLater("absent user unbind", [&](auto h) { tarn->unbindUserId(std::nullopt, h); }, -1, "用户ID不能为空");
  expectLater("not started", [&](auto h) { tarn->bindUserId(std::string("u1"), h); }, -2,
               "还未初始化TARN，无法绑定UserId");
  // Also made before any start, but a token without a bound user answers -4 rather than -2. The
  // explicit length makes the token exactly these two raw bytes.
  expectLater("token before login", [&](auto h) { tarn->bindDeviceToken(std::string("\x0a\xff", 2), h); }, -4,
               "还未绑定用户，待绑定用户成功后会自动尝试上传");
  EXPECT_EQ(tarn->deviceToken(), std::string("\x0a\xff", 2));  // kept for the next user bind
  expectLater("empty service", [&](auto h) { tarn->bindServiceId(std::string(""), h, nullptr); }, -5,
               "ServiceID不能为空");
  expectLater("absent service unbind", [&](auto h) { tarn->unbindServiceId(std::nullopt, h); }, -5,
               "ServiceID不能为空");
}

TEST_F(TarnArgumentsTest, EmptyAppKeyConfiguresNothing) {
  auto tarn = QZCTarnManager::sharedInstance();
  tarn->startWithAppKey(std::string(""), std::nullopt);
  EXPECT_EQ(tarn->initializationStatus(), QZCTarnInitializationStatusNotStarted);
  EXPECT_EQ(tarn->tsyTarnManager(), nullptr);
}

TEST_F(TarnArgumentsTest, HexOfTokenBytes) {
  // The byte 0x0a must keep its leading zero, and 0xff must give just two lower-case digits even
  // where char is signed.
  EXPECT_EQ(QZCTarnManager::hexStringFromData(std::string("\x0a\xff", 2)), "0aff");
  EXPECT_EQ(QZCTarnManager::hexStringFromData(""), "");
}

namespace {
// Adds a newcomer and removes a neighbour while being called.
class MeddlingObserver : public os::Object, public QZCMessageHandler {
 public:
  std::shared_ptr<QZCTarnNotificationHandler> handler;
  // Owned here, so the victim leaves the handler's set by being removed and not by expiring.
  std::shared_ptr<QZCMessageHandler> newcomer, victim;
  int calls = 0;
  void onReceiveMessage(const Value&, long long) override {
    ++calls;
    handler->addMessageObserver(newcomer);
    handler->removeMessageObserver(victim);
  }
};
}  // namespace

// A delivery goes to a snapshot of the observers taken before the first call, so changes made from
// inside a callback neither disturb the loop nor alter who is called.
TEST_F(PushDispatchTest, ObserversChangedDuringADeliveryOnlyCountFromTheNextOne) {
  auto meddler = std::make_shared<MeddlingObserver>();
  auto victim = std::make_shared<RecordingObserver>();
  auto newcomer = std::make_shared<RecordingObserver>();
  meddler->handler = handler_;
  meddler->newcomer = newcomer;
  meddler->victim = victim;
  handler_->addMessageObserver(meddler);
  handler_->addMessageObserver(victim);
  handler_->onReceiveData(R"({"messageType":18})", "1");
  EXPECT_EQ(meddler->calls, 1);
  EXPECT_EQ(victim->received.size(), 1u);    // in the snapshot, so still called this time
  EXPECT_EQ(newcomer->received.size(), 0u);  // not in the snapshot
  // The meddler runs again and repeats both changes: adding the newcomer twice must not double its
  // call, and removing the absent victim must do nothing. The victim therefore stays at 1 and the
  // newcomer reaches 1.
  handler_->onReceiveData(R"({"messageType":19})", "2");
  EXPECT_EQ(victim->received.size(), 1u);
  EXPECT_EQ(newcomer->received.size(), 1u);
}
