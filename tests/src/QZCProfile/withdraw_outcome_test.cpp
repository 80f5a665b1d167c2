// The withdrawal's unknown outcome against the loopback test gateway, on the manual clock in
// Asia/Shanghai: a reply cut after the request was (or was not) served locks the amount, and the
// server's facts read before and after decide, whatever the server's clock says; nothing is sent again
// on the page's own.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "QZCProfile/Withdraw/QZCDrawMoneyViewController.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "os/foundation/DateFormatter.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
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
    // The server's side: a balance and its withdrawal records, stamped with the server's clock, which
  // runs `serverAhead` seconds from the phone's. The withdrawal's reply is cut; `carryOut` says
  // whether the server carried the request out before the connection dropped. The wallet answers the
  // withdrawal stream only (the page asks for its newest record), or fails while `walletDown`.
  struct Ledger {
    std::mutex mutex;
    std::int64_t balance = 5000;
    std::vector<std::pair<long long, std::string>> withdrawals = {{7, "2026-12-01 09:00:00"}};
    std::vector<std::string> amounts = {"20.00"};
    bool carryOut = true;
    bool walletDown = false;
    bool walletDownAfterCash = false;            // the wallet fails from the withdrawal on
    std::optional<std::string> recordedAmount;   // the server records another amount than asked
    double serverAhead = 0;
  };
  static std::string cents(std::int64_t c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(c / 100), static_cast<long long>(c % 100));
    return buf;
  }
  void serve(Ledger& ledger) {
    // The server's clock, read on the server's thread: the phone's manual clock plus its offset.
    double phoneNow = os::Date::now().timeIntervalSince1970();
    gateway_.on(kCash, [&ledger, phoneNow](const os::Value& params) {
      std::lock_guard<std::mutex> lock(ledger.mutex);
      if (ledger.carryOut) {
        std::int64_t amount = static_cast<std::int64_t>(std::stod(os::stringValue(os::valueForKey(params, "money"))) * 100 + 0.5);
        ledger.balance -= amount;
        os::DateFormatter server("yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", "en_US_POSIX");
        ledger.withdrawals.push_back({ledger.withdrawals.back().first + 3,
                                      server.stringFromDate(os::Date(phoneNow + ledger.serverAhead))});
        ledger.amounts.push_back(ledger.recordedAmount.value_or(cents(amount)));
      }
      if (ledger.walletDownAfterCash) ledger.walletDown = true;
      testsupport::TestGateway::Reply reply;
      reply.contentType = "application/octet-stream";
      reply.chunks = {"{\"accout", "_cashwithtype_response\":{}}"};
      reply.announceLength = true;
      reply.beforeChunk = [](std::size_t) { return false; };
      return reply;
    });
    gateway_.on(kWallet, [&ledger](const os::Value& params) {
      std::lock_guard<std::mutex> lock(ledger.mutex);
      if (ledger.walletDown) return testsupport::TestGateway::Reply::json("not json", 502);
      EXPECT_EQ(os::stringValue(os::valueForKey(params, "start_index_settlement")), "-1");
      EXPECT_EQ(os::stringValue(os::valueForKey(params, "start_index_withdraw")), "0");
      os::Value rows = os::Value::array();
      long long next = -1;
      if (!ledger.withdrawals.empty()) {
        rows.push_back({{"type", "CASH"}, {"basic_income", ledger.amounts.back()}, {"occur_time", ledger.withdrawals.back().second}});
        next = ledger.withdrawals.back().first;
      }
      os::Value data = {{"total_deposit", cents(ledger.balance)},
                        {"list_result", {{"is_end", ledger.withdrawals.size() <= 1},
                                         {"next_start_id_settlement", -1},
                                         {"next_start_id_withdraw", next},
                                         {"list", {{"statement", rows}}}}}};
      return testsupport::TestGateway::Reply::json(
          os::Value{{testsupport::TestGateway::responseKey(kWallet), {{"is_success", true}, {"data", data}}}}.dump());
    });
  }
  size_t withdrawals(Ledger& ledger) {
    std::lock_guard<std::mutex> lock(ledger.mutex);
    return ledger.withdrawals.size() - 1;
  }
  void settle() {
    waitFor([] { return QZCTrellisSessionManager::requestsInFlight() == 0; });
    os::RunLoop::main().advance(0.01);
  }
  void submit(const std::string& amount) {
    page_->withdrawTextField()->setText(amount);
    page_->withdrawTextFieldTextChanged();
    ASSERT_TRUE(page_->submitButton()->isEnabled());
    page_->submitButtonClick();
  }

  Ledger ledger_;  // outlives every request the gateway may still serve
  std::shared_ptr<QZCDrawMoneyViewController> page_;
  std::shared_ptr<os::ui::NavigationController> nav_;
  std::shared_ptr<os::ui::Window> window_;
};

TEST_F(WithdrawOutcomeScreen, ACutReplyWhoseWithdrawalIsInTheStatementEndsAsDoneWithoutResending) {
  Ledger& ledger = ledger_;
  serve(ledger);
  show();
  submit("20");
  ASSERT_FALSE(page_->submitButton()->isEnabled());
  ASSERT_TRUE(waitFor([&] { return page_->state() == QZCDrawMoneyViewController::State::done; }));
  EXPECT_EQ(gateway_.count(kCash), 1u);
  EXPECT_EQ(gateway_.count(kWallet), 2u);  // the facts before, and after the lost reply
  EXPECT_FALSE(page_->submitButton()->isEnabled());
  EXPECT_FALSE(page_->withdrawTextField()->isEnabled());
  os::RunLoop::main().advance(2);
  EXPECT_EQ(gateway_.count(kCash), 1u);
  EXPECT_EQ(nav_->viewControllers().size(), 1u);  // the page went back
}

TEST_F(WithdrawOutcomeScreen, ACutReplyWithoutAWithdrawalLetsTheCourierSubmitAgain) {
  Ledger& ledger = ledger_;
  ledger.carryOut = false;
  ledger.balance = 3000;
  serve(ledger);
  show();
  submit("20");
  ASSERT_TRUE(waitFor([&] { return page_->state() == QZCDrawMoneyViewController::State::idle; }));
  EXPECT_EQ(gateway_.count(kCash), 1u);
  EXPECT_TRUE(page_->submitButton()->isEnabled());
  EXPECT_EQ(page_->totalDeposit(), "30.00");  // the balance read again
  testsupport::saveScreen(*window_, "withdrawal_unknown_outcome");
}

TEST_F(WithdrawOutcomeScreen, ResultFalseWithoutTextAndUnreadableFiguresRefuseWithAMessage) {
  show();
  gateway_.succeed(kWallet, {{"total_deposit", "50.00"}, {"list_result", {{"is_end", true}, {"next_start_id_withdraw", -1}}}});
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

TEST_F(WithdrawOutcomeScreen, WhileTheOutcomeIsUnknownNothingCanBeSentAndTheFactsAreReadAgain) {
  Ledger& ledger = ledger_;
  ledger.walletDownAfterCash = true;
  serve(ledger);
  show();
  submit("20");
  ASSERT_TRUE(waitFor([&] { return page_->state() == QZCDrawMoneyViewController::State::checking && gateway_.count(kWallet) == 2; }));
  settle();
  EXPECT_FALSE(page_->submitButton()->isEnabled());
  EXPECT_FALSE(page_->withdrawTextField()->isEnabled());
  page_->submitButtonClick();
  os::ui::driver::typeText(page_->withdrawTextField(), "5");
  EXPECT_EQ(page_->withdrawTextField()->text(), "20");
  // Read again after 3 s, then 6 s; nothing in between.
  os::RunLoop::main().advance(2.9);
  settle();
  EXPECT_EQ(gateway_.count(kWallet), 2u);
  os::RunLoop::main().advance(0.2);
  ASSERT_TRUE(waitFor([&] { return gateway_.count(kWallet) == 3; }));
  settle();
  {
    std::lock_guard<std::mutex> lock(ledger.mutex);
    ledger.walletDown = false;
  }
  os::RunLoop::main().advance(5.9);
  settle();
  EXPECT_EQ(gateway_.count(kWallet), 3u);
  os::RunLoop::main().advance(0.2);
  ASSERT_TRUE(waitFor([&] { return page_->state() == QZCDrawMoneyViewController::State::done; }));
  EXPECT_EQ(gateway_.count(kCash), 1u);
  EXPECT_EQ(withdrawals(ledger), 1u);
}

TEST_F(WithdrawOutcomeScreen, ANewRecordOfAnotherAmountLeavesThePageLocked) {
  Ledger& ledger = ledger_;
  ledger.recordedAmount = "7.00";
  serve(ledger);
  show();
  submit("20");
  ASSERT_TRUE(waitFor([&] { return page_->state() == QZCDrawMoneyViewController::State::undecided; }));
  EXPECT_FALSE(page_->submitButton()->isEnabled());
  EXPECT_FALSE(page_->withdrawTextField()->isEnabled());
  page_->submitButtonClick();
  os::RunLoop::main().advance(120);
  settle();
  EXPECT_EQ(gateway_.count(kCash), 1u);
  EXPECT_EQ(gateway_.count(kWallet), 2u);  // nothing repeats while the page waits for the courier
  testsupport::saveScreen(*window_, "withdrawal_undecided");
}

// A failed reading of the facts before the attempt sends nothing.
TEST_F(WithdrawOutcomeScreen, UnreadableFactsBeforeTheAttemptSendNothing) {
  Ledger& ledger = ledger_;
  ledger.walletDown = true;
  serve(ledger);
  show();
  submit("20");
  ASSERT_TRUE(waitFor([&] { return page_->state() == QZCDrawMoneyViewController::State::idle && gateway_.count(kWallet) == 1; }));
  EXPECT_EQ(gateway_.count(kCash), 0u);
  EXPECT_TRUE(page_->submitButton()->isEnabled());
}

// The server's clock a minute and a half (and almost ten minutes) behind or ahead of the phone's, and
// the request carried out or not before its reply was lost: the page ends as the server's facts say,
// and a tap afterwards never takes money twice.
struct SkewCase {
  double serverAhead;
  bool carriedOut;
};
class WithdrawClockSkew : public WithdrawOutcomeScreen, public testing::WithParamInterface<SkewCase> {};

TEST_P(WithdrawClockSkew, TheServersFactsDecideNeverThePhonesClock) {
  Ledger& ledger = ledger_;
  ledger.serverAhead = GetParam().serverAhead;
  ledger.carryOut = GetParam().carriedOut;
  bool carried = GetParam().carriedOut;
  serve(ledger);
  show();
  submit("5");
  ASSERT_TRUE(waitFor([&] {
    auto s = page_->state();
    return s == QZCDrawMoneyViewController::State::done || s == QZCDrawMoneyViewController::State::idle;
  }));
  EXPECT_EQ(page_->state(), carried ? QZCDrawMoneyViewController::State::done : QZCDrawMoneyViewController::State::idle);
  EXPECT_EQ(page_->submitButton()->isEnabled(), !carried);
  EXPECT_EQ(withdrawals(ledger), carried ? 1u : 0u);
  page_->submitButtonClick();
  settle();
  waitFor([&] { return page_->state() == QZCDrawMoneyViewController::State::idle || page_->state() == QZCDrawMoneyViewController::State::done; });
  EXPECT_EQ(gateway_.count(kCash), carried ? 1u : 2u);
  EXPECT_EQ(withdrawals(ledger), carried ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(ServerBehindAndAhead, WithdrawClockSkew,
                         testing::Values(SkewCase{-90, true}, SkewCase{90, true}, SkewCase{-90, false},
                                         SkewCase{90, false}, SkewCase{-590, true}, SkewCase{590, true}),
                         [](const testing::TestParamInfo<SkewCase>& info) {
                           return std::string(info.param.serverAhead < 0 ? "Behind" : "Ahead") +
                                  std::to_string(static_cast<int>(std::abs(info.param.serverAhead))) +
                                  (info.param.carriedOut ? "CarriedOut" : "NotCarriedOut");
                         });

TEST(WithdrawJudgeTest, OnlyANewRecordOfTheAmountIsAWithdrawalThatWentThrough) {
  using V = QZCWithdrawVerdict;
  QZCWithdrawFacts before{5000, 7, "2026-12-01 09:00:00 20.00", 2000};
  auto with = [&](std::int64_t balance, long long id, const char* row, std::int64_t amount) {
    return QZCWithdrawFacts{balance, id, row, amount};
  };
  struct Case {
    const char* what;
    QZCWithdrawFacts after;
    V verdict;
  } cases[] = {
      {"unchanged", before, V::DidNotGoThrough},
      {"a credit arrived", with(5700, 7, "2026-12-01 09:00:00 20.00", 2000), V::DidNotGoThrough},
      {"a new record of the amount", with(4500, 9, "2026-12-14 08:00:00 5.00", 500), V::WentThrough},
      {"its time earlier than the phone's attempt", with(4500, 9, "2020-01-01 00:00:00 5.00", 500), V::WentThrough},
      {"a new record of another amount", with(4300, 9, "2026-12-14 08:00:00 7.00", 700), V::Undecided},
      {"the balance lowered without a record", with(4500, 7, "2026-12-01 09:00:00 20.00", 2000), V::Undecided},
      {"a server without ids: a new row", with(4500, 7, "2026-12-14 08:00:00 5.00", 500), V::WentThrough},
  };
  for (const auto& c : cases) EXPECT_EQ(QZCWithdrawService::judge(before, c.after, 500), c.verdict) << c.what;
  QZCWithdrawFacts none{0, -1, "", std::nullopt};
  EXPECT_EQ(QZCWithdrawService::judge(none, with(0, 3, "2026-12-14 08:00:00 5.00", 500), 500), V::WentThrough);
  EXPECT_EQ(QZCWithdrawService::judge(none, none, 500), V::DidNotGoThrough);
  QZCWithdrawFacts unreadable{std::nullopt, -1, "", std::nullopt};
  EXPECT_EQ(QZCWithdrawService::judge(unreadable, unreadable, 500), V::Undecided);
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
