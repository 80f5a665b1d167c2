// The withdrawal's unknown outcome against the loopback test gateway, on the manual clock in
// Asia/Shanghai: a reply cut after the request was served locks the amount and the wallet's statement
// decides; nothing is sent again on the page's own.
#include <gtest/gtest.h>

#include "QZCProfile/Withdraw/QZCDrawMoneyViewController.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "os/foundation/DateFormatter.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "tests/src/QZCTakingOrder/TakingOrderFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/Screens.h"

namespace {

constexpr const char* kCash = "vendrel.pobble.accout.cashwithtype";
constexpr const char* kWallet = "vendrel.nbbalance.trellis.mywallet";

class WithdrawOutcomeScreen : public takingordertest::GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    os::ui::driver::reset();
    auto profile = std::make_shared<QZCUserInfo>();
    profile->mirelleAccount = "courier1@pay.example";
    QZCSessionFacts::sharedInstance().setProfile(profile);
  }
  void TearDown() override {
    window_.reset();
    nav_.reset();
    page_.reset();
    os::ui::driver::reset();
    QZCSessionFacts::sharedInstance().reset();
    GatewayTest::TearDown();
  }
  void show() {
    auto root = std::make_shared<os::ui::ViewController>();
    nav_ = std::make_shared<os::ui::NavigationController>(root);
    window_ = os::ui::driver::show(nav_);
    page_ = std::make_shared<QZCDrawMoneyViewController>();
    page_->setTotalDeposit("50.00");
    page_->setWithdrawLimit("500.00");
    nav_->pushViewController(page_, false);
    os::RunLoop::main().advance(0.5);
  }
  // The withdrawal is served, then the connection drops before the reply's body.
  void cutTheReply() {
    testsupport::TestGateway::Reply reply;
    reply.contentType = "application/octet-stream";
    reply.chunks = {"{\"accout", "_cashwithtype_response\":{}}"};
    reply.announceLength = true;
    reply.beforeChunk = [](std::size_t) { return false; };
    gateway_.answerRaw(kCash, reply);
  }
  // The wallet's first page, with or without a withdrawal of `amount` made now.
  void walletAnswers(bool withWithdrawal, const std::string& amount) {
    os::Value rows = os::Value::array();
    std::string now = os::DateFormatter("yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", "en_US_POSIX").stringFromDate(os::Date::now());
    if (withWithdrawal) rows.push_back({{"type", "CASH"}, {"basic_income", amount}, {"occur_time", now}});
    rows.push_back({{"type", "CASH"}, {"basic_income", amount}, {"occur_time", "2026-12-01 09:00:00"}});
    gateway_.succeed(kWallet, {{"total_deposit", "30.00"},
                               {"list_result", {{"is_end", true}, {"list", {{"statement", rows}}}}}});
  }
  void submit(const std::string& amount) {
    page_->withdrawTextField()->setText(amount);
    page_->withdrawTextFieldTextChanged();
    ASSERT_TRUE(page_->submitButton()->isEnabled());
    page_->submitButtonClick();
  }

  std::shared_ptr<QZCDrawMoneyViewController> page_;
  std::shared_ptr<os::ui::NavigationController> nav_;
  std::shared_ptr<os::ui::Window> window_;
};

TEST_F(WithdrawOutcomeScreen, ACutReplyWhoseWithdrawalIsInTheStatementEndsAsDoneWithoutResending) {
  show();
  cutTheReply();
  walletAnswers(true, "20.00");
  submit("20");
  ASSERT_FALSE(page_->submitButton()->isEnabled());
  ASSERT_TRUE(waitFor([&] { return page_->state() == QZCDrawMoneyViewController::State::done; }));
  EXPECT_EQ(gateway_.count(kCash), 1u);
  EXPECT_GE(gateway_.count(kWallet), 1u);
  EXPECT_FALSE(page_->submitButton()->isEnabled());
  EXPECT_FALSE(page_->withdrawTextField()->isEnabled());
  os::RunLoop::main().advance(2);
  EXPECT_EQ(gateway_.count(kCash), 1u);
  EXPECT_EQ(nav_->viewControllers().size(), 1u);  // the page went back
}

TEST_F(WithdrawOutcomeScreen, ACutReplyWithoutAWithdrawalLetsTheCourierSubmitAgain) {
  show();
  cutTheReply();
  walletAnswers(false, "20.00");
  submit("20");
  ASSERT_TRUE(waitFor([&] { return page_->state() == QZCDrawMoneyViewController::State::idle; }));
  EXPECT_EQ(gateway_.count(kCash), 1u);
  EXPECT_TRUE(page_->submitButton()->isEnabled());
  EXPECT_EQ(page_->totalDeposit(), "30.00");  // the balance read again
  testsupport::saveScreen(*window_, "withdrawal_unknown_outcome");
}

TEST_F(WithdrawOutcomeScreen, ResultFalseWithoutTextAndUnreadableFiguresRefuseWithAMessage) {
  show();
  gateway_.succeed(kCash, {{"result", false}});
  submit("1.5");
  ASSERT_TRUE(waitFor([&] { return page_->state() == QZCDrawMoneyViewController::State::idle && page_->submitButton()->isEnabled(); }));
  EXPECT_EQ(gateway_.count(kCash), 1u);
  EXPECT_EQ((*gateway_.last(kCash))["money"], "1.5");
  page_->setTotalDeposit("--.--");
  submit("1");
  EXPECT_EQ(gateway_.count(kCash), 1u);  // an unreadable balance refuses before sending
  EXPECT_TRUE(page_->submitButton()->isEnabled());
}

TEST(WithdrawMaskTest, AccountsAreMaskedAsTheCaptionShowsThem) {
  struct Case {
    const char* account;
    const char* shown;
  } cases[] = {{"ab@pay.example", "ab***@pay.example"}, {"abcdef@pay.example", "abc***@pay.example"},
               {"13812345678", "138****5678"},          {"23812345678", "23812345678"},
               {"1381234567", "1381234567"},            {"", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(QZCDrawMoneyViewController::mirelleAccountDesensitization(std::string(c.account)), c.shown) << c.account;
    std::string grep = testsupport::run(std::string("printf '%s' '") + c.account +
                                        "' | grep -cE '^.+@([A-Za-z0-9-]+\\.)+[A-Za-z]{2}[A-Za-z]*$'");
    bool email = grep.rfind("1", 0) == 0;
    EXPECT_EQ(std::string(c.shown).find("***@") != std::string::npos, email) << c.account;
  }
}

}  // namespace
