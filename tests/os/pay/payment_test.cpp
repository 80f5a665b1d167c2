/*
 * Runs the payment authorization round trip against a simulated payment app. A request is recorded
 * by the simulator, an approval or automatic answer is turned into a URL, and the app's delegate
 * hands that URL back to the service, which calls the waiting request's handler or else the
 * standby one. Answers arrive in a later turn of the main run loop, so a test must drain it before
 * looking at results. The simulator, application and run loop are shared by the whole process,
 * which is why the fixture resets them.
 */
#include <gtest/gtest.h>

#include "os/foundation/RunLoop.h"
#include "os/pay/PaymentService.h"
#include "os/ui/Application.h"
#include "tests/support/TestSupport.h"

using os::Value;
using namespace os::pay;

namespace {

// The app's delegate: hands URLs that come back to the payment SDK, as the app does.
class Delegate : public os::ui::ApplicationDelegate {
 public:
  bool applicationOpenURL(os::ui::Application&, const std::string& url, const std::string& source,
                          const Value&) override {
    urls.push_back(url);
    sources.push_back(source);
    // The return value tells the application whether the service took the URL. The standby
    // function keeps a plain pointer to this delegate, so the delegate must outlive the call.
    return PaymentService::defaultService().processAuthResult(url, [this](const Value& r) { standby.push_back(r); });
  }
  std::vector<std::string> urls, sources;
  std::vector<Value> standby;
};

class PaymentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = os::useManualClock(os::Date(1765600000.0));
    sim::reset();
    os::ui::Application::sharedApplication().reset();
    delegate_ = std::make_shared<Delegate>();
    os::ui::Application::sharedApplication().setDelegate(delegate_);
  }
  void TearDown() override {
    os::ui::Application::sharedApplication().reset();
    os::RunLoop::main().reset();
  }
  std::shared_ptr<os::ManualClock> clock_;
  std::shared_ptr<Delegate> delegate_;
};

}  // namespace

TEST_F(PaymentTest, AnApprovalComesBackThroughTheAppsURLToTheRequestsHandler) {
  std::vector<Value> results;
  PaymentService::defaultService().authWithInfo("apiname=auth&sign=x", "pardo",
                                                [&](const Value& r) { results.push_back(r); });
  ASSERT_EQ(sim::requests().size(), 1u);
  EXPECT_EQ(sim::requests()[0].infoText, "apiname=auth&sign=x");
  EXPECT_EQ(sim::requests()[0].scheme, "pardo");
  // Set after the request but before the approval, and still found in the result.
  sim::setAccount("CODE9", "2088000000000009");
  ASSERT_TRUE(sim::approve());
  EXPECT_TRUE(results.empty());  // the payment app answers in a later turn
  os::RunLoop::main().drain();
  ASSERT_EQ(delegate_->urls.size(), 1u);
  // A search from the end limited to position 0 matches only at the start, so this is a prefix
  // test.
  EXPECT_EQ(delegate_->urls[0].rfind("pardo://safepay/?", 0), 0u);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["resultStatus"], "9000");
  std::string text = results[0]["result"];
  EXPECT_NE(text.find("auth_code=\"CODE9\""), std::string::npos);
  EXPECT_NE(text.find("user_id=\"2088000000000009\""), std::string::npos);
  EXPECT_NE(text.find("&sign_type="), std::string::npos);
  EXPECT_FALSE(sim::approve());  // nothing waits any more
}

TEST_F(PaymentTest, CancellationAndAutoAnswers) {
  std::vector<Value> results;
  auto handler = [&](const Value& r) { results.push_back(r); };
  // With an automatic answer set before the request no approve() call is needed, but the answer
  // still waits for the drain.
  sim::setAutoAnswer(sim::AutoAnswer::cancel);
  PaymentService::defaultService().authWithInfo("i", "pardo", handler);
  os::RunLoop::main().drain();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["resultStatus"], "6001");
  sim::setAutoAnswer(sim::AutoAnswer::approve);
  PaymentService::defaultService().authWithInfo("i", "pardo", handler);
  os::RunLoop::main().drain();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1]["resultStatus"], "9000");
}

TEST_F(PaymentTest, AResultWithoutAPendingRequestGoesToTheStandbyHandlerAndOtherURLsAreLeftAlone) {
  Value result = sim::approvalResult("A", "B");
  // No request was made in this test, so the result has no handler of its own. Comparing it below
  // also shows that it survives being written into a URL and read back.
  EXPECT_TRUE(os::ui::Application::sharedApplication().deliverOpenURL(PaymentService::resultURL("pardo", result)));
  ASSERT_EQ(delegate_->standby.size(), 1u);
  EXPECT_EQ(delegate_->standby[0], result);
  // These three fail for different reasons: another host, a query that is not JSON, and no query
  // at all.
  EXPECT_FALSE(PaymentService::defaultService().processAuthResult("pardo://pardoclient/?x=1", nullptr));
  EXPECT_FALSE(PaymentService::defaultService().processAuthResult("pardo://safepay/?not%20json", nullptr));
  EXPECT_FALSE(PaymentService::resultFromURL("pardo://safepay/"));
}

// The bundle declares "pardo" and one binding scheme per environment's app key ("QZ" and the key's value
// in 8 hexadecimal digits, as python3 writes it); the payment app cannot switch back to any other.
TEST_F(PaymentTest, OnlySchemesTheBundleDeclaresAreAnswered) {
  std::vector<Value> results;
  auto handler = [&](const Value& r) { results.push_back(r); };
  // The short key shows the padding: 7302 is 1C86 in hexadecimal, so its scheme is QZ00001C86.
  for (const char* key : {"60718295", "85063027", "7302"}) {
    std::string scheme = testsupport::run(std::string("python3 -c \"print('QZ%08X' % ") + key + ")\"");
    while (!scheme.empty() && scheme.back() == '\n') scheme.pop_back();
    PaymentService::defaultService().authWithInfo("target_id=T1", scheme, handler);
    ASSERT_TRUE(sim::approve());
    os::RunLoop::main().drain();
    ASSERT_FALSE(delegate_->urls.empty()) << scheme;
    EXPECT_EQ(delegate_->urls.back().rfind(scheme + "://safepay/?", 0), 0u);
  }
  EXPECT_EQ(results.size(), 3u);
  size_t urls = delegate_->urls.size();
  // Well formed, but 3039 is 12345 in hexadecimal, which is none of the keys above. The approval
  // still finds a waiting request, yet no URL reaches the delegate and the handler stays uncalled.
  PaymentService::defaultService().authWithInfo("target_id=T2", "QZ00003039", handler);
  EXPECT_TRUE(sim::approve());
  os::RunLoop::main().drain();
  EXPECT_EQ(delegate_->urls.size(), urls);
  EXPECT_EQ(results.size(), 3u);
}
