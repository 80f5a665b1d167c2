// The account centre's gateway clients against the sandbox: the courier's extended info and on-duty
// switch, the wallet's summary and statement paging, and the withdrawal, with the amount rules they
// share.
#include <gtest/gtest.h>

#include "QZCProfile/Wallet/Service/QZMyWalletService.h"
#include "QZCProfile/Wallet/Service/QZWalletAmount.h"
#include "QZCProfile/Withdraw/Service/QZCWithdrawService.h"
#include "QZCUser/Personel/QZCPersonelService.h"
#include "os/net/TransportError.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tools/sandbox/Account.h"
#include "tests/support/net/WorkWait.h"

using os::Value;

namespace {

// Signs courier 10001 in before each test and turns the clients' callback style into plain calls:
// a helper sends, waits for the callback and returns what it brought. Results are then checked
// against the sandbox's database, read directly rather than through the gateway.
class WalletServicesTest : public sandboxtest::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    context()->setUserId("10001");
    // The session comes from the sandbox's own state and belongs to the user id set above, so the
    // gateway calls and the SQL checks concern the same courier.
    context()->setSessionId(sandbox_->state().createSession("10001", "DEV-10001"));
  }
  // Runs the query in the sqlite3 command line tool. The query stands inside double quotes there,
  // so its literals must use single quotes. The timeout lets it wait up to 10 s for a locked
  // database. Only trailing newlines are cut: a single value compares directly, and several rows
  // stay one per line.
  std::string sql(const std::string& query) {
    std::string out = testsupport::run("sqlite3 -cmd '.timeout 10000' " + (dir_ / "sandbox.db").string() + " \"" + query + "\"");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  template <typename F>
  void wait(F&& done) {
    // A fatal assertion leaves only this function, not its caller, so after a time-out the helpers
    // below still return what they have.
    ASSERT_TRUE(testsupport::waitForWork(done));
  }
  // Fetches one statement page from the two cursors, settlement and withdrawal; 0 and 0 ask for
  // the first page. Null means the request failed or timed out.
  std::shared_ptr<QZAccoutIncome> page(long long s, long long w, long long limit = 10) {
    std::shared_ptr<QZAccoutIncome> got;
    bool done = false;
    QZMyWalletService::sharedInstace()->getDetailFundsFlowingWithStartIndexSettlement(
        s, w, limit, [&](std::shared_ptr<QZAccoutIncome> income) { got = income, done = true; },
        [&](const os::ErrorRef&) { done = true; });
    wait([&] { return done; });
    return got;
  }
  // A first sending of a withdrawal of `money`: its answer, its words and its error.
  struct Sent {
    // Stays Unknown if no callback arrives, so a time-out can't pass for an answer.
    QZCWithdrawAnswer answer = QZCWithdrawAnswer::Unknown;
    std::optional<std::string> message;
    os::ErrorRef error;
  };
  // The service is held here until the wait ends, so it outlives its own request.
  Sent withdraw(const std::string& money) {
    Sent out;
    bool done = false;
    auto service = std::make_shared<QZCWithdrawService>();
    EXPECT_TRUE(service->send(service->signedRequest(money), false,
                              [&](QZCWithdrawAnswer a, const std::optional<std::string>& m, const os::ErrorRef& e) {
                                out = {a, m, e};
                                done = true;
                              }));
    wait([&] { return done; });
    return out;
  }
};

TEST(WalletAmountTest, AmountsParseStrictlyIntoCents) {
  // An empty optional means the text must be refused. A single decimal counts tenths, so "0.3" is
  // 30 cents. Nine integer digits pass and ten don't; a third decimal, a sign, a blank, an
  // exponent or a full-width digit refuses the whole text instead of being cut off.
  struct Case {
    const char* text;
    std::optional<std::int64_t> cents;
  } cases[] = {{"0.10", 10},        {"0.3", 30},   {"12", 1200},     {"999999999.99", 99999999999}, {"0", 0},
               {"1.234", {}},       {"-5", {}},    {"5abc", {}},     {"1e3", {}},  {"1234567890", {}},
               {"1234567890123", {}}, {"", {}},    {" 5", {}},       {"5.", {}},   {".5", {}},
               {"1.2.3", {}},       {"+5", {}},    {"５", {}},       {"1.58111111111111111111", {}}};
  for (const auto& c : cases) EXPECT_EQ(QZWalletAmountCents(c.text), c.cents) << c.text;
  EXPECT_EQ(QZWalletAmountText(30), "0.30");
  // The sign is written once and the cents are padded: -1205 is 12 and 05, not "-12.-5" or
  // "-12.5".
  EXPECT_EQ(QZWalletAmountText(-1205), "-12.05");
  // The display rule reads the leading integer only.
  EXPECT_EQ(QZWalletLeadingInteger("0.80"), 0);
  // Leading blanks are skipped here, unlike in the cents parser, which refuses " 5".
  EXPECT_EQ(QZWalletLeadingInteger(" 12.50"), 12);
  EXPECT_EQ(QZWalletLeadingInteger("-3.00"), -3);
  EXPECT_EQ(QZWalletLeadingInteger("abc"), 0);
  // A number too large for the type stops at its maximum instead of wrapping round.
  EXPECT_EQ(QZWalletLeadingInteger("99999999999999999999"), std::numeric_limits<long long>::max());
}

TEST(WalletRecordsTest, RepliesBuildTheSummaryRecordsAndCursors) {
  Value data = {{"total_deposit", "12.50"},
                {"deposit_pb_coin", "3"},
                {"could_withdraw", true},
                {"daily_withdraw_limit", "500.00"},
                {"list_result",
                 {{"is_end", false},
                  {"next_start_id_settlement", "12345"},
                  {"next_start_id_withdraw", 77},
                  {"list",
                   {{"statement",
                     Value::array({Value{{"basic_income", "1.00"}, {"desc", "x"}, {"description", "寄件费"}, {"type", "SEND_FEE"}},
                                   Value{{"basic_income", "2.00"}, {"desc", "only desc"}, {"type", "OTHER_REWARD"},
                                         {"order_reward", {{"description", "准时奖励"}, {"reward", "2"}}}},
                                   Value("not an object"),
                                   Value{{"type", "CASH"}, {"withdraw_item_cash", "20"}, {"withdraw_item_pb_coin", "5"}}})}}}}}};
  auto income = QZMyWalletService::accountIncomeWithData(data, true);
  ASSERT_TRUE(income);
  EXPECT_EQ(income->total_deposit, "12.50");
  EXPECT_EQ(income->depositPbCoin, "3");
  EXPECT_TRUE(income->couldWithdraw);
  EXPECT_FALSE(income->is_end);
  // One cursor arrives as a string and the other as a number; both must be read.
  EXPECT_EQ(income->nextStartIdSettlement, 12345);
  EXPECT_EQ(income->nextStartIdWithdraw, 77);
  // Four entries went in and the bare string was dropped, so the CASH entry, fourth in the reply,
  // is list[2].
  ASSERT_EQ(income->list.size(), 3u);
  EXPECT_EQ(income->list[0]->desc, "寄件费");
  EXPECT_FALSE(income->list[0]->reward());
  // The text is taken from "description" alone; an entry that has only "desc" stays without one.
  EXPECT_EQ(income->list[1]->desc, std::nullopt);
  ASSERT_TRUE(income->list[1]->reward());
  EXPECT_EQ(income->list[1]->reward()->desc, "准时奖励");
  EXPECT_EQ(income->list[1]->reward()->reward, "2");
  EXPECT_EQ(income->list[2]->withdrawItemCash, "20");
  EXPECT_EQ(income->list[2]->withdrawItemPbCoin, "5");
  // The older API's reply leaves both cursors at 0; no list_result gives an empty page.
  EXPECT_EQ(QZMyWalletService::accountIncomeWithData(data, false)->nextStartIdSettlement, 0);
  auto bare = QZMyWalletService::accountIncomeWithData(Value{{"total_deposit", "1.00"}}, true);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->is_end);
  EXPECT_TRUE(bare->list.empty());
  EXPECT_FALSE(QZMyWalletService::accountIncomeWithData(Value::array(), true));
}

TEST_F(WalletServicesTest, PagingToTheEndListsTheLedgerOnceEachInOrder) {
  // Read before paging starts, newest row first, with cash and pobmi cents added and printed as
  // the service words them: 1250 becomes 12.50.
  std::string expected = sql("SELECT printf('%d.%02d', (cash_cents + pobmi_cents) / 100, (cash_cents + pobmi_cents) % 100) "
                             "FROM ledger WHERE qz_user_id = '10001' ORDER BY id DESC");
  std::string listed;
  long long s = 0, w = 0;
  // At most 20 pages, so a reply that never reports the end can't loop for ever.
  for (int i = 0; i < 20; ++i) {
    auto income = page(s, w);
    ASSERT_TRUE(income);
    // A new newest row arrives between the first and second page. The cursors must keep their
    // place: paging by offset would shift by one and list the first page's last row twice.
    if (i == 0) {
      sandbox::Credit credit;
      credit.cashCents = 1000;
      sandbox::creditLedger(sandbox_->state(), "10001", credit);
    }
    for (const auto& r : income->list) listed += (listed.empty() ? "" : "\n") + r->basic_income.value_or("?");
    if (income->is_end) break;
    // Both cursors move together, since one page draws on both streams.
    s = income->nextStartIdSettlement, w = income->nextStartIdWithdraw;
  }
  EXPECT_EQ(listed, expected);
}

TEST_F(WalletServicesTest, ExtendedInfoCarriesTheBalanceAndTheSwitchAnswersItsState) {
  auto service = std::make_shared<QZCPersonelService>();
  std::shared_ptr<QZPostmanExtendInfo> info;
  bool done = false;
  service->getInfo([&](std::shared_ptr<QZPostmanExtendInfo> i) { info = i, done = true; },
                   [&](const std::optional<std::string>&) { done = true; });
  wait([&] { return done; });
  ASSERT_TRUE(info);
  EXPECT_EQ(info->userId, "10001");
  EXPECT_EQ(info->name, "张三");
  auto cents = QZWalletAmountCents(info->totalDeposit.value_or(""));
  ASSERT_TRUE(cents);
  // The balance rule: a withdrawal always counts against it, any other row only when not frozen.
  // With 1000 unfrozen, 500 frozen and 300 withdrawn, the balance is 700 cents.
  EXPECT_EQ(std::to_string(*cents),
            sql("SELECT SUM(CASE WHEN stream = 'withdraw' THEN -(cash_cents + pobmi_cents) WHEN frozen = 0 THEN "
                "cash_cents + pobmi_cents ELSE 0 END) FROM ledger WHERE qz_user_id = '10001'"));
  EXPECT_EQ(info->handleStatus, 0);
  EXPECT_TRUE(info->rateOfGoodRemarks && info->rateOfTakePackagePerWeak && info->timesOfTakePackage);

  for (const char* state : {"1", "0"}) {
    // Without this reset the flag left by the previous request would end the wait at once, before
    // the new answer.
    done = false;
    bool ok = false;
    Value data;
    service->updateAutoOnlineStatus(state, [&](bool success, const Value& d, const std::optional<std::string>&) {
      ok = success, data = d, done = true;
    });
    wait([&] { return done; });
    EXPECT_TRUE(ok);
    EXPECT_EQ(os::boolValue(os::valueForKey(data, "auto_online")), std::string(state) == "1");
    // The reply alone isn't enough: the sandbox must have stored the switch too.
    EXPECT_EQ(sandbox_->state().duty("10001").autoOnline, std::string(state) == "1");
  }
  done = false;
  std::optional<std::string> message;
  service->updateAutoOnlineStatus("2", [&](bool success, const Value&, const std::optional<std::string>& m) {
    EXPECT_FALSE(success);
    message = m, done = true;
  });
  wait([&] { return done; });
  EXPECT_TRUE(message && !message->empty());
}

TEST_F(WalletServicesTest, WithdrawalsAcceptRefuseAndNeverMoveMoneyOnRefusal) {
  // Clears the fixture's rows so that the balance is exactly what the loop below credits: 10 + 20
  // = 30 cents. In binary floating point 0.1 + 0.2 is slightly more than 0.3; whole cents give
  // "0.30".
  sql("DELETE FROM ledger WHERE qz_user_id = '10001'");
  for (std::int64_t cents : {10, 20}) {
    sandbox::Credit credit;
    credit.cashCents = cents;
    sandbox::creditLedger(sandbox_->state(), "10001", credit);
  }
  // One cent more than the balance.
  auto refused = withdraw("0.31");
  EXPECT_EQ(refused.answer, QZCWithdrawAnswer::Refused);
  EXPECT_TRUE(refused.message && !refused.message->empty());
  // The API's own refusal comes as an error: the service's answer, which the keeper takes as a refusal.
  auto malformed = withdraw("1e3");
  EXPECT_EQ(malformed.answer, QZCWithdrawAnswer::Failed);
  ASSERT_TRUE(malformed.error);
  EXPECT_FALSE(QZCTrellisSessionManager::mayHaveBeenCarriedOut(malformed.error));
  EXPECT_FALSE(QZCWithdrawService::isRepeatedRequest(malformed.error));
  // Neither refusal has touched the balance.
  EXPECT_EQ(page(0, 0)->total_deposit, "0.30");
  // An amount equal to the whole balance is still allowed.
  auto accepted = withdraw("0.30");
  EXPECT_EQ(accepted.answer, QZCWithdrawAnswer::Accepted);
  EXPECT_FALSE(accepted.message);
  EXPECT_EQ(page(0, 0)->total_deposit, "0.00");
  // The ledger was emptied at the start, so this one row is the accepted withdrawal and the two
  // refused ones left none.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM ledger WHERE stream = 'withdraw' AND qz_user_id = '10001'"), "1");
  EXPECT_EQ(QZCWithdrawService::payTypeWithMirelleId(std::nullopt), "1");
  // An empty id counts as no id.
  EXPECT_EQ(QZCWithdrawService::payTypeWithMirelleId(std::string()), "1");
  EXPECT_EQ(QZCWithdrawService::payTypeWithMirelleId(std::string("2088")), "2");
}

// The service unreachable (refused at the connection): the withdrawal never left the phone; its error
// goes to the keeper as it came, with the network's message (the keeper takes it as a plain failure).
TEST_F(WalletServicesTest, AWithdrawalThatNeverLeftThePhoneIsRefusedWithTheNetworksMessage) {
  // Counted first because the fixture's ledger may already hold withdrawals; only a change would
  // matter.
  std::string before = sql("SELECT COUNT(*) FROM ledger WHERE stream = 'withdraw' AND qz_user_id = '10001'");
  stopService();
  auto refused = withdraw("0.30");
  // The withdrawal has already had its answer here, so the service was down for the whole attempt.
  startServiceAgain();
  EXPECT_EQ(refused.answer, QZCWithdrawAnswer::Failed);
  EXPECT_EQ(refused.message, os::net::transportErrorMessage(os::net::TransportErrorCode::cannotConnect));
  EXPECT_FALSE(QZCTrellisSessionManager::mayHaveBeenCarriedOut(refused.error));
  EXPECT_EQ(sql("SELECT COUNT(*) FROM ledger WHERE stream = 'withdraw' AND qz_user_id = '10001'"), before);
}

}  // namespace
