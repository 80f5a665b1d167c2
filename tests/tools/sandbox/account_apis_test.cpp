// The courier's own side in the sandbox: the wallet ledger in cents with its statement paging and
// withdrawals, penalties, weekly records, the message box and the payment state. Figures are checked
// against the sqlite3 tool's sums over sandbox.db.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>

#include "os/pay/PaymentService.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tools/sandbox/Account.h"

using os::Value;
using sandboxtest::Outcome;

namespace {

using sandboxtest::kWallet;
constexpr const char* kIncome = "vendrel.pobble.accout.income";
using sandboxtest::kCash;
constexpr const char* kUserInfo = "vendrel.pobble.delivery.userinfo";

class AccountApisTest : public sandboxtest::SandboxTest {
 protected:
  // The session is created straight in the sandbox's state, without the login API. The base SetUp
  // must run first, since it makes both the sandbox and the context changed here.
  void SetUp() override {
    SandboxTest::SetUp();
    context()->setUserId("10001");
    context()->setSessionId(sandbox_->state().createSession("10001", "DEV-10001"));
  }
  // The query stands in double quotes on a shell command line, so its SQL may use single quotes
  // only, and a dollar sign or backquote in it would be expanded by the shell. The timeout lets
  // the tool wait while the running sandbox holds the database. Newlines at the end are cut off so
  // that a result compares directly with a plain string.
  std::string sql(const std::string& query) {
    int status = 0;
    std::string out = testsupport::run("sqlite3 -cmd '.timeout 10000' " + (dir_ / "sandbox.db").string() + " \"" + query + "\"", &status);
    EXPECT_EQ(status, 0) << query;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // The balance as the sqlite3 tool sums it, in cents.
  std::string balanceBySqlite(const std::string& user = "10001") {
    // Withdrawals are subtracted whatever their frozen flag, since that case is tested first;
    // frozen credits count as nothing. With 60000 credited, another 500 frozen and 6000 withdrawn,
    // the result is 54000. COALESCE turns the empty sum of a ledger without rows into 0.
    return sql("SELECT COALESCE(SUM(CASE WHEN stream = 'withdraw' THEN -(cash_cents + pobmi_cents) WHEN frozen = 0 "
               "THEN cash_cents + pobmi_cents ELSE 0 END), 0) FROM ledger WHERE qz_user_id = '" + user + "'");
  }
  // The sign is taken off before parsing and put back afterwards: "0.30" gives "30" and "-12.34"
  // gives "-1234". The text must not be empty, as its first character is read.
  static std::string centsText(const std::string& yuan) {
    auto cents = sandbox::parseAmountCents(yuan.front() == '-' ? yuan.substr(1) : yuan);
    EXPECT_TRUE(cents) << yuan;
    return std::to_string(yuan.front() == '-' ? -*cents : cents.value_or(0));
  }
  // Settlements and withdrawals have a cursor each, though the answer lists them together. 0 for
  // both asks for the newest page.
  Outcome wallet(long long settlement, long long withdraw, int limit = 10) {
    return call("GET", kWallet,
                {{"start_index_settlement", settlement}, {"start_index_withdraw", withdraw}, {"limit", limit}});
  }
  Outcome cash(const std::string& money) { return call("GET", kCash, {{"money", money}, {"payee_type", "1"}}); }
  // Withdrawals go too, so the balance starts at 0 and every row found later is the test's own.
  void emptyLedger() { sql("DELETE FROM ledger WHERE qz_user_id = '10001'"); }
};

// Every row's amount and time, in the order the pages list them.
std::vector<std::string> rowsOf(const Value& data) {
  std::vector<std::string> rows;
  for (const auto& r : data["list_result"]["list"]["statement"]) {
    // Type, amount and time with one space between them is also the form the statement test builds
    // in SQL, so the two have to change together.
    rows.push_back(os::stringValue(r["type"]) + " " + os::stringValue(r["basic_income"]) + " " +
                   os::stringValue(r["occur_time"]));
  }
  return rows;
}

TEST_F(AccountApisTest, StatementPagesListTheLedgerOnceInOrderAlsoWithACreditBetweenLoads) {
  // Read before the first page is loaded, so the credit made inside the loop is not in it. The
  // format pads the cents to two digits, 1205 becoming "12.05", and the millisecond times are
  // moved to Shanghai's hours, as the API gives them.
  std::string expected = sql(
      "SELECT kind || ' ' || printf('%d.%02d', (cash_cents + pobmi_cents) / 100, (cash_cents + pobmi_cents) % 100) || ' ' "
      "|| strftime('%Y-%m-%d %H:%M:%S', occurred / 1000, 'unixepoch', '+8 hours') FROM ledger WHERE qz_user_id = "
      "'10001' ORDER BY id DESC");
  std::vector<std::string> listed;
  long long s = 0, w = 0;
  int pages = 0;
  for (;;) {
    Outcome page = wallet(s, w);
    ASSERT_TRUE(page.ok);
    auto rows = rowsOf(page.data);
    listed.insert(listed.end(), rows.begin(), rows.end());
    ++pages;
    if (pages == 1) {
      // A record credited between loads belongs above the first page: it never enters a later one.
      sandbox::Credit credit;
      credit.cashCents = 1234;
      credit.description = "寄件费";
      sandbox::creditLedger(sandbox_->state(), "10001", credit);
    }
    if (page.data["list_result"]["is_end"].get<bool>()) break;
    long long ns = os::longLongValue(page.data["list_result"]["next_start_id_settlement"]);
    long long nw = os::longLongValue(page.data["list_result"]["next_start_id_withdraw"]);
    // One cursor may stand still when a page holds rows of the other kind only, but if both did,
    // the same page would come again.
    ASSERT_TRUE(ns != s || nw != w) << "cursors did not move";
    s = ns, w = nw;
    // Ends the loop should the last page never be reported.
    ASSERT_LT(pages, 20);
  }
  // A ledger that fitted on one page would pass without ever using the cursors.
  EXPECT_GE(pages, 4);
  std::string joined;
  for (const auto& r : listed) joined += (joined.empty() ? "" : "\n") + r;
  // The credit made between loads is newer than the first page: every row is listed once, in order.
  EXPECT_EQ(joined, expected);
  // Withdrawals are signed by kind in the app; here a withdrawal row carries its parts.
  Outcome first = wallet(0, 0, 50);
  ASSERT_TRUE(first.ok);
  for (const auto& r : first.data["list_result"]["list"]["statement"]) {
    if (r["type"] == "CASH") {
      auto total = *sandbox::parseAmountCents(os::stringValue(r["withdraw_item_cash"])) +
                   *sandbox::parseAmountCents(os::stringValue(r["withdraw_item_pb_coin"]));
      EXPECT_EQ(std::to_string(total), centsText(r["basic_income"]));
    }
  }
}

TEST_F(AccountApisTest, TheIncomeApiPagesTheSameRowsUnderOneCursor) {
  std::string count = sql("SELECT COUNT(*) FROM ledger WHERE qz_user_id = '10001'");
  std::vector<std::string> all;
  long long start = 0;
  // Twenty loads of seven rows reach 140 rows; a longer ledger would fail the count below rather
  // than loop on.
  for (int i = 0; i < 20; ++i) {
    Outcome page = call("GET", kIncome, {{"start_index", std::to_string(start)}, {"limit", "7"}});
    ASSERT_TRUE(page.ok);
    auto rows = rowsOf(page.data);
    all.insert(all.end(), rows.begin(), rows.end());
    if (page.data["list_result"]["is_end"].get<bool>()) break;
    start = os::longLongValue(page.data["list_result"]["next_start_id"]);
  }
  EXPECT_EQ(std::to_string(all.size()), count);
  Outcome whole = wallet(0, 0, 50);
  // The wallet is read in a single page here, so this holds only while the fixture's ledger has no
  // more than 50 rows.
  EXPECT_EQ(rowsOf(whole.data), all);
}

TEST_F(AccountApisTest, SummaryAndUserInfoAgreeWithTheLedgerSums) {
  Outcome page = wallet(0, 0);
  ASSERT_TRUE(page.ok);
  EXPECT_EQ(centsText(page.data["total_deposit"]), balanceBySqlite());
  Outcome info = call("GET", kUserInfo);
  ASSERT_TRUE(info.ok);
  EXPECT_EQ(info.data["total_deposit"], page.data["total_deposit"]);
  // The pb coin part follows the same rule as the balance: withdrawals subtract, frozen credits
  // are left out. There is no COALESCE here, so the ledger needs at least one row for the sum to
  // be a number.
  EXPECT_EQ(centsText(page.data["deposit_pb_coin"]),
            sql("SELECT SUM(CASE WHEN stream = 'withdraw' THEN -pobmi_cents WHEN frozen = 0 THEN pobmi_cents ELSE 0 END) "
                "FROM ledger WHERE qz_user_id = '10001'"));
  // This month's fees in Asia/Shanghai, and their frozen part.
  std::string month = "strftime('%Y-%m', occurred / 1000, 'unixepoch', '+8 hours') = strftime('%Y-%m', 'now', '+8 hours')";
  // Frozen fees are included in this figure; the next check takes them alone.
  EXPECT_EQ(centsText(page.data["delivery_fee"]),
            sql("SELECT COALESCE(SUM(cash_cents), 0) FROM ledger WHERE qz_user_id = '10001' AND kind = 'SEND_FEE' AND " + month));
  EXPECT_EQ(centsText(page.data["freeze_income"]),
            sql("SELECT COALESCE(SUM(cash_cents), 0) FROM ledger WHERE qz_user_id = '10001' AND kind = 'SEND_FEE' AND "
                "frozen = 1 AND " + month));
  EXPECT_EQ(page.data["could_withdraw"], true);
  EXPECT_EQ(page.data["daily_withdraw_limit"], "500.00");
}

TEST_F(AccountApisTest, CreditsOfTenAndTwentyCentsAllowThirtyAndRefuseThirtyOne) {
  emptyLedger();
  // These amounts show up rounding: as doubles, 0.1 + 0.2 comes out slightly above 0.3, while 10 +
  // 20 cents is exactly 30, so 0.30 must empty the balance and 0.31 must be one cent too much.
  for (const char* amount : {"0.10", "0.20"}) {
    sandbox::Credit credit;
    credit.cashCents = *sandbox::parseAmountCents(amount);
    sandbox::creditLedger(sandbox_->state(), "10001", credit);
  }
  EXPECT_EQ(wallet(0, 0).data["total_deposit"], "0.30");
  Outcome over = cash("0.31");
  // A withdrawal the balance does not cover is still an answered request, with result false and a
  // message; only a malformed amount makes the request itself fail.
  ASSERT_TRUE(over.ok);
  EXPECT_EQ(over.data["result"], false);
  EXPECT_FALSE(os::stringValue(over.data["cash_error_message"]).empty());
  EXPECT_EQ(balanceBySqlite(), "30");
  Outcome all = cash("0.30");
  ASSERT_TRUE(all.ok);
  EXPECT_EQ(all.data["result"], true);
  EXPECT_EQ(balanceBySqlite(), "0");
  Outcome after = wallet(0, 0);
  EXPECT_EQ(after.data["total_deposit"], "0.00");
  EXPECT_EQ(after.data["could_withdraw"], false);
  // The withdrawal is a statement row at once, newest first, with its parts.
  auto first = after.data["list_result"]["list"]["statement"][0];
  EXPECT_EQ(first["type"], "CASH");
  EXPECT_EQ(first["basic_income"], "0.30");
  EXPECT_EQ(first["withdraw_item_cash"], "0.30");
  EXPECT_EQ(sql("SELECT payee FROM ledger WHERE stream = 'withdraw' AND qz_user_id = '10001'"), "courier1@pay.example");
}

TEST_F(AccountApisTest, MalformedAmountsAreRefusedAndMoveNothing) {
  // The row count stands beside the sum because a row with a zero amount would leave the sum
  // unchanged.
  std::string before = sql("SELECT COUNT(*) || ':' || SUM(cash_cents) FROM ledger");
  // Zero, too many decimals, a sign, letters, an exponent, thirteen digits, nothing at all, a
  // leading space, a point without digits on one side, and a comma.
  for (const char* money : {"0", "0.00", "1.234", "-5", "5abc", "1e3", "1234567890123", "", " 5", "5.", ".5", "1,00"}) {
    Outcome refused = cash(money);
    ASSERT_FALSE(refused.ok) << money;
    EXPECT_EQ(refused.error->code(), 1001) << money;
  }
  EXPECT_EQ(sql("SELECT COUNT(*) || ':' || SUM(cash_cents) FROM ledger"), before);
}

TEST_F(AccountApisTest, OverdraftOverTheDailyLimitAndNoPayeeAnswerResultFalse) {
  emptyLedger();
  sandbox::Credit credit;
  // 600.00 in the account against a limit of 100.00 a day, so the limit is reached long before the
  // money runs out.
  credit.cashCents = 50000 + 10000;
  sandbox::creditLedger(sandbox_->state(), "10001", credit);
  sandbox_->state().setSetting("wallet.daily_limit", "100.00");
  Outcome part = cash("60.00");
  EXPECT_EQ(part.data["result"], true);
  Outcome overLimit = cash("40.01");  // 100.00 a day: 40.00 left today
  EXPECT_EQ(overLimit.data["result"], false);
  EXPECT_NE(os::stringValue(overLimit.data["cash_error_message"]).find("40.00"), std::string::npos);
  // More than the 540.00 in the account, and more than the 40.00 left for the day.
  Outcome overdraft = cash("600.00");
  EXPECT_EQ(overdraft.data["result"], false);
  // 600.00 less the 60.00 of the first withdrawal: the two refusals took nothing.
  EXPECT_EQ(wallet(0, 0).data["total_deposit"], "540.00");
  // Without a bound account nor a payment sign-in there is nobody to pay.
  sandbox::setPaymentState(sandbox_->state(), "10001", {true, false, "", ""});
  // 1.00 is within both the balance and the 40.00 left today, so the missing payee is the only
  // reason to refuse it.
  Outcome noPayee = cash("1.00");
  EXPECT_EQ(noPayee.data["result"], false);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM ledger WHERE stream = 'withdraw' AND qz_user_id = '10001'"), "1");
}

TEST_F(AccountApisTest, LimitsOutsideOneToFiftyAreRefused) {
  for (const char* limit : {"0", "51", "-1", "ten"}) {
    // Written out instead of using wallet(), whose limit is an int and could not carry "ten". 0
    // and 51 are the nearest values outside the range.
    Outcome refused = call("GET", kWallet, {{"start_index_settlement", "0"}, {"start_index_withdraw", "0"}, {"limit", limit}});
    ASSERT_FALSE(refused.ok) << limit;
    EXPECT_EQ(refused.error->code(), 1001) << limit;
  }
}

TEST_F(AccountApisTest, PenaltyScoreIsTheSumOfCurrentPoints) {
  sandbox::addPenalty(sandbox_->state(), "10001", {0, "SBXORDER77", "虚假揽收", 4, sandbox::nowMillis(), true});
  sandbox::addPenalty(sandbox_->state(), "10001", {0, "SBXORDER78", "超时未上门取件", 3, sandbox::nowMillis(), true});
  Outcome log = call("GET", "vendrel.pardo.postman.handlelog");
  ASSERT_TRUE(log.ok);
  std::string sum = sql("SELECT SUM(score) FROM penalties WHERE qz_user_id = '10001' AND current = 1");
  EXPECT_EQ(std::to_string(log.data["score"].get<long long>()), sum);
  // 4 + 3 from the two penalties above, which also means that the fixture gives him no current
  // points of its own.
  EXPECT_EQ(sum, "7");
  EXPECT_EQ(call("GET", kUserInfo).data["score"], log.data["score"]);
  auto rows = log.data["handlog_list"]["post_man_handle_order_dto"];
  // The list holds every penalty of his, while the score adds up only the current ones.
  EXPECT_EQ(std::to_string(rows.size()), sql("SELECT COUNT(*) FROM penalties WHERE qz_user_id = '10001'"));
  for (const auto& r : rows) EXPECT_TRUE(r["handle_date"].is_number() && r["order_id"].is_string());
}

TEST_F(AccountApisTest, WeeksPageByStartIdAndAgreeWithTheUserInfo) {
  // Weeks are paged from 1, unlike the wallet's cursors, which start at 0.
  long long index = 1, total = 0;
  int pages = 0, current = 0;
  std::vector<std::string> periods;
  for (;;) {
    Outcome page = call("GET", "vendrel.pobble.courier.queryweekgrasprecord", {{"pageindex", std::to_string(index)}, {"pagesize", "10"}});
    ASSERT_TRUE(page.ok);
    ++pages;
    for (const auto& w : page.data["list"]["grasp_info"]) {
      total += os::longLongValue(w["grasp_count"]);
      if (w["is_current_week"].get<bool>()) ++current;
      periods.push_back(os::stringValue(w["week_period"]));
    }
    if (page.data["is_end"].get<bool>()) break;
    index = os::longLongValue(page.data["next_start_id"]);
    ASSERT_LT(pages, 10);
  }
  // 25 weeks in pages of ten make 10 + 10 + 5.
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(current, 1);
  EXPECT_EQ(periods.size(), 25u);
  std::set<std::string> unique(periods.begin(), periods.end());
  // The set drops repeated periods, so equal sizes mean that no week was listed on two pages.
  EXPECT_EQ(unique.size(), periods.size());
  EXPECT_EQ(os::longLongValue(call("GET", kUserInfo).data["times_of_take_package"]), total);
  // The running week is this Shanghai Monday's.
  std::string monday = testsupport::run("TZ=Asia/Shanghai date -d \"$(TZ=Asia/Shanghai date +%F) -$(( $(TZ=Asia/Shanghai date +%u) - 1 )) days\" +%m.%d");
  // A period starts with its first day as month.day, five characters; cutting the tool's output to
  // five also drops its newline.
  EXPECT_EQ(periods.front().substr(0, 5), monday.substr(0, 5));
}

TEST_F(AccountApisTest, MarkingAGroupReadLastsAndUnknownGroupsAreRefused) {
  Outcome box = call("GET", "vendrel.pardo.msgcenter.allmessage.pull");
  ASSERT_TRUE(box.ok);
  EXPECT_EQ(box.data["unread_all_message_count"], 3);
  ASSERT_TRUE(call("GET", "vendrel.pardo.msgcenter.msgstatus.update", {{"group_id", "1"}}).ok);
  ASSERT_TRUE(call("GET", "vendrel.pardo.msgcenter.msgstatus.update", {{"group_id", "2"}}).ok);
  // 3 falls to 0 once groups 1 and 2 are marked, so every unread message was in one of them.
  EXPECT_EQ(call("GET", "vendrel.pardo.msgcenter.allmessage.pull").data["unread_all_message_count"], 0);
  // Looked up in the database as well, to show that the mark was stored and not just answered.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM messages WHERE qz_user_id = '10001' AND is_read = 0"), "0");
  Outcome unknown = call("GET", "vendrel.pardo.msgcenter.msgstatus.update", {{"group_id", "99"}});
  ASSERT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.error->code(), 1001);
}

TEST_F(AccountApisTest, CalendarFollowsShanghaiAroundMidnight) {
  // 2026-12-13 16:00:00 UTC is midnight of the 14th in Shanghai.
  std::int64_t midnight = 1797177600000LL;  // 2026-12-13T16:00:00Z
  // One second before midnight is still 23:59:59 on the 13th; the other two times fall on the
  // 14th.
  for (std::int64_t at : {midnight - 1000, midnight, midnight + 1000}) {
    std::string expected = testsupport::run("TZ=Asia/Shanghai date -d @" + std::to_string(at / 1000) + " '+%F %T'");
    // Drops the newline that ends the output of date.
    expected.pop_back();
    EXPECT_EQ(sandbox::shanghaiDateTime(at), expected);
  }
  // A second before midnight the day is the 13th, which began 86400000 ms, one whole day, before
  // the 14th.
  EXPECT_EQ(sandbox::shanghaiDayStart(midnight - 1000), midnight - 86400000);
  EXPECT_EQ(sandbox::shanghaiDayStart(midnight), midnight);
  EXPECT_EQ(sandbox::shanghaiDate(sandbox::shanghaiMonthStart(midnight)), "2026-12-01");
  EXPECT_EQ(sandbox::shanghaiDate(sandbox::shanghaiWeekStart(midnight)), "2026-12-14");  // a Monday
  // The 13th is a Sunday and closes the week that began on Monday the 7th.
  EXPECT_EQ(sandbox::shanghaiDate(sandbox::shanghaiWeekStart(midnight - 1000)), "2026-12-07");
}

}  // namespace

// ---- Payment account: SMS check, binding, unbinding ----

namespace {

class PaymentAccountApisTest : public AccountApisTest {
 protected:
  void SetUp() override {
    AccountApisTest::SetUp();
    // Bind-first: open, not signed in through the payment app, nothing bound.
    sandbox::setPaymentState(sandbox_->state(), "10001", {true, false, "", ""});
    secret_ = sandbox_->state().setting("payment.app.secret").value_or("");
    ASSERT_FALSE(secret_.empty());
  }
  // The SMS check the binding needs: a code sent to his own mobile and typed back.
  void verifyMobile() {
    // At most one SMS a minute goes to a number: earlier codes of the test are made older.
    sql("UPDATE sms_codes SET created = created - 120000 WHERE mobile = '13800000001'");
    ASSERT_TRUE(call("GET", "vendrel.pardo.common.code.send", {{"mobile", "13800000001"}}).ok);
    // The code is read from the sandbox's state, where a courier would read it on his phone. The
    // ASSERTs in this method end only the method, not the test that called it.
    auto code = sandbox_->state().lastSmsCodeForMobile("13800000001");
    ASSERT_TRUE(code);
    ASSERT_TRUE(call("GET", "vendrel.pardo.common.code.verify", {{"codes", code->code}}).ok);
  }
  // A target id signed for the signed-in courier and the payment app's code for it.
  std::string signedCode(const std::string& target, const std::string& paymentUser = "2088000000000001") {
    // The target belongs to the courier whose session the context holds at this moment; the test
    // with another courier's target relies on that. Use a new target for each code, because a code
    // that has been accepted once is refused afterwards.
    EXPECT_TRUE(call("GET", "vendrel.pardo.mirelle.auth.sign", {{"target_id", target}}).ok);
    return os::pay::sim::authCode(secret_, target, paymentUser);
  }
  Outcome certify(const std::string& code) {
    return call("GET", "vendrel.pardo.mirelle.certify", {{"auth_info", code}, {"device_id", "DEV-10001"}});
  }
  // Account and user id with a bar between them, so "|" alone means that nothing is bound.
  std::string bound() { return sql("SELECT bound_account || '|' || bound_user_id FROM payment_accounts WHERE qz_user_id = '10001'"); }
  // Hides the field of the same name in SandboxTest. That one keeps the app secret the context
  // signs requests with; this one holds the payment app's secret, from which the authorisation
  // codes are made.
  std::string secret_;
};

TEST_F(PaymentAccountApisTest, TheCodeGoesOnlyToHisOwnMobileAndAWrongOneIsRefused) {
  Outcome other = call("GET", "vendrel.pardo.common.code.send", {{"mobile", "13800000002"}});
  ASSERT_FALSE(other.ok);
  EXPECT_EQ(other.error->code(), 2002);
  // No code was even created for the other courier's number.
  EXPECT_FALSE(sandbox_->state().lastSmsCodeForMobile("13800000002"));
  // Before a code has been sent, checking one gets the same answer as a wrong code, 2003.
  Outcome before = call("GET", "vendrel.pardo.common.code.verify", {{"codes", "123456"}});
  ASSERT_FALSE(before.ok);
  EXPECT_EQ(before.error->code(), 2003);
  ASSERT_TRUE(call("GET", "vendrel.pardo.common.code.send", {{"mobile", "13800000001"}}).ok);
  auto code = sandbox_->state().lastSmsCodeForMobile("13800000001");
  ASSERT_TRUE(code);
  // Picked so that it differs from the code sent even if that happens to be 000000.
  std::string wrong = code->code == "000000" ? "111111" : "000000";
  Outcome refused = call("GET", "vendrel.pardo.common.code.verify", {{"codes", wrong}});
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.error->code(), 2003);
  // The wrong attempt before did not use up the code.
  EXPECT_TRUE(call("GET", "vendrel.pardo.common.code.verify", {{"codes", code->code}}).ok);
  // Used once.
  EXPECT_FALSE(call("GET", "vendrel.pardo.common.code.verify", {{"codes", code->code}}).ok);
}

TEST_F(PaymentAccountApisTest, CertifyBindsTheAccountBehindAGoodCodeOnceAfterTheSmsCheck) {
  // Without the SMS check nothing is bound, even with a good code.
  Outcome unchecked = certify(signedCode("T1a"));
  ASSERT_FALSE(unchecked.ok);
  EXPECT_EQ(unchecked.error->code(), 2016);
  EXPECT_EQ(bound(), "|");
  verifyMobile();
  // These run after the SMS check, so the answer is 2007 for the code itself and not 2016 for a
  // missing check. The refusals leave the check unspent: T3a is bound below without a new one.
  struct Case {
    const char* what;
    std::string code;
  } refusedCases[] = {
      {"invented", "T2a.2088000000000001." + std::string(64, 'a')},
      {"another secret", os::pay::sim::authCode("another secret", "T2b", "2088000000000001")},
      {"never signed", os::pay::sim::authCode(secret_, "NEVERSIGNED", "2088000000000001")},
      {"not a code", "SIMAUTHCODE0001"},
      {"empty", ""},
  };
  for (const auto& c : refusedCases) {
    Outcome out = certify(c.code);
    ASSERT_FALSE(out.ok) << c.what;
    EXPECT_EQ(out.error->code(), 2007) << c.what;
  }
  EXPECT_EQ(bound(), "|");
  std::string code = signedCode("T3a");
  Outcome ok = certify(code);
  ASSERT_TRUE(ok.ok) << (ok.error ? ok.error->description() : "");
  EXPECT_EQ(ok.data["mirelle_login_account"], "courier1@pay.example");
  EXPECT_EQ(ok.data["encrypt_identity_card"], "330***********0001");
  EXPECT_EQ(bound(), "courier1@pay.example|2088000000000001");
  Outcome status = call("GET", "vendrel.pardo.mirelle.bind.status.get");
  EXPECT_EQ(status.data["binded"], true);
  EXPECT_EQ(status.data["mirelle_login_account"], "courier1@pay.example");
  // Unbound again, the same code (sent again in a new request) and the spent SMS check bind nothing.
  sandbox::setPaymentState(sandbox_->state(), "10001", {true, false, "", ""});
  aSecondLater();
  Outcome replay = certify(code);
  ASSERT_FALSE(replay.ok);
  // The SMS check is looked at before the code. The binding used it up, so this attempt stops at
  // 2016 and the spent code is not what it reports.
  EXPECT_EQ(replay.error->code(), 2016);
  // With a new check the same code gets one step further and is now refused for having been used,
  // 2007.
  verifyMobile();
  aSecondLater();
  replay = certify(code);
  ASSERT_FALSE(replay.ok);
  EXPECT_EQ(replay.error->code(), 2007);
  EXPECT_EQ(bound(), "|");
}

TEST_F(PaymentAccountApisTest, AnAccountAnotherCourierHoldsOrACodeSignedForAnotherIsRefused) {
  // Signed in by courier 10002's payment user: his.
  verifyMobile();
  Outcome held = certify(signedCode("T4a", "2088000000000002"));
  ASSERT_FALSE(held.ok);
  EXPECT_EQ(held.error->code(), 2015);
  // Bound by courier 10002.
  sandbox::setPaymentState(sandbox_->state(), "10002", {true, false, "x@pay.example", "2088000000000009"});
  // No second verifyMobile() is needed, since a refused binding does not spend the SMS check.
  held = certify(signedCode("T4b", "2088000000000009"));
  ASSERT_FALSE(held.ok);
  EXPECT_EQ(held.error->code(), 2015);
  // A target signed for courier 10002's session is not 10001's to exchange.
  context()->setUserId("10002");
  context()->setSessionId(sandbox_->state().createSession("10002", "DEV-10002"));
  // The code names the payment user that 10001 may bind, so the owner of the target is the only
  // thing wrong with it.
  std::string theirs = signedCode("T4c");
  context()->setUserId("10001");
  context()->setSessionId(sandbox_->state().createSession("10001", "DEV-10001"));
  Outcome foreign = certify(theirs);
  ASSERT_FALSE(foreign.ok);
  EXPECT_EQ(foreign.error->code(), 2007);
  EXPECT_EQ(bound(), "|");
}

TEST_F(PaymentAccountApisTest, UnbindNeedsACodeOfTheBoundAccountUsedOnce) {
  // The code is properly signed; with nothing bound, the answer is 2017 all the same.
  Outcome nothing = call("GET", "vendrel.pardo.mirelle.unbind.auth.new", {{"auth_info", signedCode("U0")}});
  ASSERT_FALSE(nothing.ok);
  EXPECT_EQ(nothing.error->code(), 2017);
  verifyMobile();
  ASSERT_TRUE(certify(signedCode("U1")).ok);
  // Also properly signed, but approved by a payment user other than the bound one.
  Outcome other = call("GET", "vendrel.pardo.mirelle.unbind.auth.new", {{"auth_info", signedCode("U2", "2088000000000007")}});
  ASSERT_FALSE(other.ok);
  EXPECT_EQ(other.error->code(), 2007);
  // Unbinding asks for no SMS check: the one made above was spent by the binding, and this still
  // succeeds.
  std::string code = signedCode("U3");
  ASSERT_TRUE(call("GET", "vendrel.pardo.mirelle.unbind.auth.new", {{"auth_info", code}}).ok);
  EXPECT_EQ(bound(), "|");
  // Bound again directly in the state, so that the refusal below comes from the spent code, 2007,
  // and not from there being nothing to unbind, 2017.
  sandbox::setPaymentState(sandbox_->state(), "10001", {true, false, "courier1@pay.example", "2088000000000001"});
  aSecondLater();  // the spent code in a new request
  Outcome replay = call("GET", "vendrel.pardo.mirelle.unbind.auth.new", {{"auth_info", code}});
  ASSERT_FALSE(replay.ok);
  EXPECT_EQ(replay.error->code(), 2007);
}

}  // namespace
