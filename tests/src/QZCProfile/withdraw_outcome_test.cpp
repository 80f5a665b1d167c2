// The withdrawal's unknown outcome against the loopback test gateway, on the manual clock in
// Asia/Shanghai: a reply cut after the request was (or was not) served locks the amount, and only the
// server's word settles it (a record of it in the statement, the very same signed request answered,
// or its stamp refused as out of the window), whatever the server's clock says; nothing new is sent
// meanwhile, from this page or any other, before or after a relaunch.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>

#include "QZCProfile/Wallet/QZMyWalletNewViewController.h"
#include "QZCProfile/Withdraw/QZCDrawMoneyViewController.h"
#include "QZCProfile/Withdraw/Service/QZCUnconfirmedWithdrawal.h"
#include "os/security/Keychain.h"
#include "QZCUser/Auth/QZCAuthService.h"
#include "base/QZXError.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/DateFormatter.h"
#include "os/foundation/UserDefaults.h"
#include "os/net/Reachability.h"
#include "os/net/TransportError.h"
#include "os/ui/AlertController.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "tests/src/QZCTakingOrder/TakingOrderFixture.h"
#include "tests/src/QZCUser/KeptActions.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/Screens.h"
#include "ui/QZCHUD.h"

namespace {

constexpr const char* kCash = "vendrel.pobble.accout.cashwithtype";
constexpr const char* kWallet = "vendrel.nbbalance.trellis.mywallet";

class WithdrawOutcomeScreen : public takingordertest::GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    os::ui::driver::reset();
    auto profile = std::make_shared<QZCUserInfo>();
    profile->qzUserId = "10001";
    profile->mirelleAccount = "courier1@pay.example";
    QZCSessionFacts::sharedInstance().setProfile(profile);
    forgetUnconfirmed();
  }
  // Nothing of another test's withdrawal, in memory, in the keeper or in the keychain.
  static void forgetUnconfirmed() {
    QZCUnconfirmedWithdrawal::shared().resetForRelaunch();
    keepertest::forgetKeptActions();
    for (const char* courier : {"10001", "10002"}) {
      os::security::Keychain::standard().remove(QZCUnconfirmedWithdrawal::kKeychainService, courier);
    }
  }
  void TearDown() override {
    window_.reset();
    nav_.reset();
    page_.reset();
    os::ui::driver::reset();
    QZCSessionFacts::sharedInstance().reset();
    os::net::Reachability::shared().setStatus(os::net::Reachability::Status::viaWiFi);
    GatewayTest::TearDown();
    forgetUnconfirmed();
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
  // runs `serverAhead` seconds from the phone's. The gateway serves one signed request once (the same
  // sign again: 31) and refuses every request once `windowClosed` (its stamp too old: 21). The first
  // withdrawal's reply is cut; `carryOut` says whether the server carried it out before the connection
  // dropped (false: it was lost on the way in, unseen); a request sent again is answered. The wallet
  // answers the withdrawal stream only (the page asks for its newest record), or fails while `walletDown`.
  struct Ledger {
    std::mutex mutex;
    std::int64_t balance = 5000;
    std::vector<std::pair<long long, std::string>> withdrawals = {{7, "2026-12-01 09:00:00"}};
    std::vector<std::string> amounts = {"20.00"};
    bool carryOut = true;
    bool walletDown = false;
    bool walletDownAfterCash = false;            // the wallet fails from the withdrawal on
    bool walletPage = false;                     // the wallet page reads its first page too
    std::optional<std::string> recordedAmount;   // the server records another amount than asked
    double serverAhead = 0;
    bool windowClosed = false;
    // While set, a reading of the wallet waits (on the server) until the test opens the gate.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool walletGated = false;
    std::set<std::string> seen;
    int requests = 0;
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
      auto refusal = [](int code, const char* msg) {
        return testsupport::TestGateway::Reply::json(
            os::Value{{"error_response", {{"code", code}, {"msg", msg}}}}.dump());
      };
      if (ledger.windowClosed) return refusal(21, "Missing common parameter");
      bool first = ledger.requests++ == 0;
      std::string sign = os::stringValue(os::valueForKey(params, "sign"));
      if (ledger.seen.count(sign)) return refusal(31, "Repeated request");
      if (ledger.walletDownAfterCash) ledger.walletDown = true;
      testsupport::TestGateway::Reply cut;
      cut.contentType = "application/octet-stream";
      cut.chunks = {"{\"accout", "_cashwithtype_response\":{}}"};
      cut.announceLength = true;
      cut.beforeChunk = [](std::size_t) { return false; };
      if (first && !ledger.carryOut) return cut;  // lost on the way in: neither seen nor carried out
      ledger.seen.insert(sign);
      std::int64_t amount = static_cast<std::int64_t>(std::stod(os::stringValue(os::valueForKey(params, "money"))) * 100 + 0.5);
      ledger.balance -= amount;
      os::DateFormatter server("yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", "en_US_POSIX");
      ledger.withdrawals.push_back({ledger.withdrawals.back().first + 3,
                                    server.stringFromDate(os::Date(phoneNow + ledger.serverAhead))});
      ledger.amounts.push_back(ledger.recordedAmount.value_or(cents(amount)));
      if (first) return cut;
      return testsupport::TestGateway::Reply::json(
          os::Value{{testsupport::TestGateway::responseKey(kCash), {{"is_success", true}, {"data", {{"result", true}}}}}}.dump());
    });
    gateway_.on(kWallet, [&ledger](const os::Value& params) {
      {
        std::unique_lock<std::mutex> gate(ledger.gateMutex);
        ledger.gateChanged.wait_for(gate, std::chrono::seconds(20), [&] { return !ledger.walletGated; });
      }
      std::lock_guard<std::mutex> lock(ledger.mutex);
      if (ledger.walletDown) return testsupport::TestGateway::Reply::json("not json", 502);
      // The withdrawal asks for the newest withdrawal record; the wallet page for its first page.
      std::string settlement = os::stringValue(os::valueForKey(params, "start_index_settlement"));
      if (!ledger.walletPage || settlement != "0") {
        EXPECT_EQ(settlement, "-1");
      }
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
      if (ledger.walletPage) {
        data["could_withdraw"] = true;
        data["available_withdraw_desc"] = "今日还可提现480.00元";
        data["daily_withdraw_limit"] = "500.00";
      }
      return testsupport::TestGateway::Reply::json(
          os::Value{{testsupport::TestGateway::responseKey(kWallet), {{"is_success", true}, {"data", data}}}}.dump());
    });
  }
  // The different signed withdrawal requests the gateway received: what the app meant to send anew.
  size_t signedRequests() {
    std::set<std::string> signs;
    for (const auto& call : gateway_.calls(kCash)) signs.insert(os::stringValue(os::valueForKey(call, "sign")));
    return signs.size();
  }
  static void gateWallet(Ledger& ledger, bool gated) {
    {
      std::lock_guard<std::mutex> gate(ledger.gateMutex);
      ledger.walletGated = gated;
    }
    ledger.gateChanged.notify_all();
  }
  size_t withdrawals(Ledger& ledger) {
    std::lock_guard<std::mutex> lock(ledger.mutex);
    return ledger.withdrawals.size() - 1;
  }
  void settle() {
    waitFor([] { return QZCTrellisSessionManager::requestsInFlight() == 0; });
    os::RunLoop::main().advance(0.01);
  }
  // The server of a road through the wallet: its first page read too, its readings failing from the
  // withdrawal on, the payment account bound.
  void serveTheWallet(Ledger& ledger) {
    ledger.walletDownAfterCash = true;
    ledger.walletPage = true;
    serve(ledger);
    gateway_.succeed("vendrel.pardo.mirelle.bind.status.get", {{"opened", true},
                                                               {"mirelle_auth_login", true},
                                                               {"binded", true},
                                                               {"mirelle_login_account", "courier1@pay.example"}});
  }
  // The withdrawal page, as the wallet header's "提现" opens it. Call it under ASSERT_NO_FATAL_FAILURE.
  void openTheWithdrawalFrom(QZMyWalletNewViewController& wallet) {
    auto header = wallet.walletHeaderView();
    wallet.myWalletHeaderViewDidTapActionView(*header, *header->actionButton());
    os::RunLoop::main().advance(0.5);
    page_ = std::dynamic_pointer_cast<QZCDrawMoneyViewController>(nav_->viewControllers().back());
    ASSERT_TRUE(page_);
  }
  // 20.00 submitted on the page, its answer and the readings after it lost: the page checking, the
  // first check of the unconfirmed withdrawal over. Call it under ASSERT_NO_FATAL_FAILURE.
  void submitUntilChecking() {
    submit("20");
    ASSERT_TRUE(waitFor([&] {
      return page_->state() == QZCDrawMoneyViewController::State::checking &&
             !QZCUnconfirmedWithdrawal::shared().isChecking();
    }));
    settle();
  }
  // What the view's HUD says while it is up ("" when none is shown).
  static std::string saying(os::ui::View& view) {
    auto hud = qz_getExistHUD(view);
    if (!hud || hud->superview().get() != &view || hud->alpha() == 0) return "";
    return hud->labelText() + hud->detailsLabelText();
  }
  // How many withdrawals the keeper holds for the courier in the defaults file on disk, as jq reads it.
  static std::string keptOnDisk(const std::string& courier) {
    std::string file = os::UserDefaults::filePathForSuite(os::UserDefaults::standardSuiteName());
    std::string out = testsupport::run("jq -r '(.\"" + QZCActionKeeper::defaultsKey(kQZCWithdrawalKind, courier) +
                                       "\" // \"{}\") | fromjson | .actions // [] | length' " + file);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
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

// The request was lost on its way in: the statement shows nothing, which proves nothing (it may still
// arrive). The very same signed request goes again, is carried out and answered: one withdrawal.
TEST_F(WithdrawOutcomeScreen, ALostRequestGoesAgainAsTheSameSignedRequestAndIsCarriedOutOnce) {
  Ledger& ledger = ledger_;
  ledger.carryOut = false;
  serve(ledger);
  show();
  submit("20");
  ASSERT_TRUE(waitFor([&] { return page_->state() == QZCDrawMoneyViewController::State::done; }));
  EXPECT_EQ(gateway_.count(kCash), 2u);
  EXPECT_EQ(signedRequests(), 1u);
  EXPECT_EQ(withdrawals(ledger), 1u);
  EXPECT_FALSE(QZCUnconfirmedWithdrawal::shared().current());
}

// Nothing in the statement, and the same request refused for its stamp (older than the gateway's
// window): it can no longer be carried out, and only now does the page say it did not go through.
TEST_F(WithdrawOutcomeScreen, ACutReplyWhoseStampHasLeftTheWindowLetsTheCourierSubmitAgain) {
  Ledger& ledger = ledger_;
  ledger.carryOut = false;
  ledger.balance = 3000;
  serve(ledger);
  gateway_.on(kCash, [&ledger](const os::Value&) {  // the same request again finds its stamp too old
    std::lock_guard<std::mutex> lock(ledger.mutex);
    bool first = ledger.requests++ == 0;
    if (!first) return testsupport::TestGateway::Reply::json(R"({"error_response":{"code":21,"msg":"Missing common parameter"}})");
    testsupport::TestGateway::Reply cut;
    cut.contentType = "application/octet-stream";
    cut.chunks = {"{\"accout", "_cashwithtype_response\":{}}"};
    cut.announceLength = true;
    cut.beforeChunk = [](std::size_t) { return false; };
    return cut;
  });
  show();
  submit("20");
  ASSERT_TRUE(waitFor([&] { return page_->state() == QZCDrawMoneyViewController::State::idle; }));
  EXPECT_EQ(gateway_.count(kCash), 2u);
  EXPECT_EQ(signedRequests(), 1u);
  EXPECT_EQ(gateway_.count(kWallet), 3u);  // before; after the lost reply; the last reading after the refused stamp
  EXPECT_TRUE(page_->submitButton()->isEnabled());
  EXPECT_EQ(page_->totalDeposit(), "30.00");  // the balance read again
  EXPECT_TRUE(page_->unconfirmedLabel()->isHidden());
  EXPECT_FALSE(QZCUnconfirmedWithdrawal::shared().current());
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

// How a withdrawal's first sending that failed went is the keeper's judgement, as for every kind: no
// answer although it may have reached the server, or the gateway's "this signed request was seen
// before", holds it; the service's refusal is an answer; a request that never left the phone is a plain
// failure.
TEST_F(WithdrawOutcomeScreen, TheKeeperJudgesAFailedWithdrawalAsItJudgesEveryKind) {
  using os::net::TransportErrorCode;
  using Fate = QZCActionKeeper::Fate;
  QZCUnconfirmedWithdrawal::ensureRegistered();
  auto wrapped = [](const os::ErrorRef& e) { return qzx_errorWithCode(e->code(), e->localizedDescription(), e->userInfo()); };
  struct Case {
    const char* name;
    os::ErrorRef error;
    Fate fate;
  } cases[] = {
      {"timed out", os::net::makeTransportError(TransportErrorCode::timedOut, "https://x"), Fate::held},
      {"connection lost", os::net::makeTransportError(TransportErrorCode::connectionLost, "https://x"), Fate::held},
      {"bad reply", os::net::makeTransportError(TransportErrorCode::badServerResponse, "https://x"), Fate::held},
      {"timed out after writing", os::net::makeTransportError(TransportErrorCode::timedOut, "https://x", {}, 0, true), Fate::held},
      {"wrapped, written", wrapped(os::net::makeTransportError(TransportErrorCode::connectionLost, "https://x", {}, 0, true)), Fate::held},
      {"the gateway: seen before", qzx_errorWithCode(31, std::string("Repeated request")), Fate::held},
      {"the gateway: stamp refused", qzx_errorWithCode(21, std::string("Missing common parameter")), Fate::answered},
      {"the API: 31 of its own", qzx_errorWitCode(31, std::string("余额不足"), std::string("31"), std::string("余额不足"), os::Value::object()), Fate::answered},
      {"refused", os::net::makeTransportError(TransportErrorCode::cannotConnect, "https://x"), Fate::plainFailure},
      {"no network", os::net::makeTransportError(TransportErrorCode::notConnectedToInternet, "https://x"), Fate::plainFailure},
      {"TLS", os::net::makeTransportError(TransportErrorCode::secureConnectionFailed, "https://x"), Fate::plainFailure},
      {"timed out before connecting", os::net::makeTransportError(TransportErrorCode::timedOut, "https://x", {}, 0, false), Fate::plainFailure},
      {"wrapped, never left", wrapped(os::net::makeTransportError(TransportErrorCode::timedOut, "https://x", {}, 0, false)), Fate::plainFailure},
  };
  auto& keeper = QZCActionKeeper::shared();
  for (const auto& c : cases) {
    auto begun = keeper.begin(kQZCWithdrawalKind, "", {{"money", "20"}, {"cents", 2000}});
    ASSERT_EQ(begun.verdict, QZCActionKeeper::Begin::send) << c.name;
    EXPECT_EQ(keeper.sent(begun.ticket, c.error), c.fate) << c.name;
    EXPECT_EQ(keeper.isHeld(kQZCWithdrawalKind, ""), c.fate == Fate::held) << c.name;
    keeper.forgetForTests(kQZCWithdrawalKind, "");
  }
}

// The facts read fine, then the withdrawal itself refused at the connection: it never left the phone,
// so nothing was taken. A plain failure in the network's words, nothing kept (keeper, defaults file,
// keychain), the page free again, and the next tap sends one request.
TEST_F(WithdrawOutcomeScreen, AWithdrawalRefusedAtTheConnectionIsAPlainFailureAndNothingIsKept) {
  Ledger& ledger = ledger_;
  serve(ledger);
  {
    std::lock_guard<std::mutex> lock(ledger.mutex);
    ledger.requests = 1;  // the gateway answers the withdrawal that reaches it
  }
  gateWallet(ledger, true);
  show();
  submit("20");
  // The facts' reading is at the gateway; before its answer reaches the main queue the gateway is gone
  // from the app's address, so the withdrawal that follows it cannot connect.
  ASSERT_TRUE(waitFor([&] { return gateway_.count(kWallet) == 1; }));
  auto context = QZCTrellisContext::currentContext();
  context->setBaseURL(std::string("https://127.0.0.1:1/router/rest"));  // nothing listens
  gateWallet(ledger, false);
  ASSERT_TRUE(waitFor([&] {
    return page_->state() == QZCDrawMoneyViewController::State::idle && QZCTrellisSessionManager::requestsInFlight() == 0;
  }));
  os::RunLoop::main().advance(0.01);
  EXPECT_EQ(saying(*page_->view()), os::net::transportErrorMessage(os::net::TransportErrorCode::cannotConnect));
  EXPECT_EQ(gateway_.count(kCash), 0u);
  EXPECT_FALSE(QZCActionKeeper::shared().isHeld(kQZCWithdrawalKind, ""));
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCWithdrawalKind, ""));
  EXPECT_EQ(keptOnDisk("10001"), "0");
  EXPECT_FALSE(os::security::Keychain::standard().get(QZCUnconfirmedWithdrawal::kKeychainService, "10001"));
  EXPECT_FALSE(QZCUnconfirmedWithdrawal::shared().current());
  EXPECT_TRUE(page_->unconfirmedLabel()->isHidden());
  EXPECT_TRUE(page_->withdrawTextField()->isEnabled());
  EXPECT_TRUE(page_->submitButton()->isEnabled());
  testsupport::saveScreen(*window_, "withdrawal_refused_at_the_connection");

  // The network back: the next tap sends once, and it goes through.
  context->setBaseURL(gateway_.baseURL());
  os::RunLoop::main().advance(2.5);
  submit("20");
  ASSERT_TRUE(waitFor([&] { return page_->state() == QZCDrawMoneyViewController::State::done; }));
  settle();
  EXPECT_EQ(gateway_.count(kCash), 1u);
  EXPECT_EQ(withdrawals(ledger), 1u);
  EXPECT_EQ(saying(*page_->view()), "提现成功");
  EXPECT_FALSE(QZCActionKeeper::shared().isHeld(kQZCWithdrawalKind, ""));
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
  // Read again after 2 s, then 4 s (the keeper's growing wait); nothing in between.
  os::RunLoop::main().advance(1.9);
  settle();
  EXPECT_EQ(gateway_.count(kWallet), 2u);
  os::RunLoop::main().advance(0.2);
  ASSERT_TRUE(waitFor([&] { return gateway_.count(kWallet) == 3; }));
  settle();
  {
    std::lock_guard<std::mutex> lock(ledger.mutex);
    ledger.walletDown = false;
  }
  os::RunLoop::main().advance(3.9);
  settle();
  EXPECT_EQ(gateway_.count(kWallet), 3u);
  os::RunLoop::main().advance(0.2);
  ASSERT_TRUE(waitFor([&] { return page_->state() == QZCDrawMoneyViewController::State::done; }));
  EXPECT_EQ(gateway_.count(kCash), 1u);
  EXPECT_EQ(withdrawals(ledger), 1u);
}

// A new record of another amount tells nothing of this one, and the same request again is refused as
// seen (31): the page stays locked, reading again with a back-off and sending nothing new, until the
// stamp has left the window; then the courier is sent to the statement and may submit again.
TEST_F(WithdrawOutcomeScreen, ANewRecordOfAnotherAmountKeepsThePageLockedUntilTheStampHasLeftTheWindow) {
  Ledger& ledger = ledger_;
  ledger.recordedAmount = "7.00";
  serve(ledger);
  show();
  submit("20");
  ASSERT_TRUE(waitFor([&] { return page_->state() == QZCDrawMoneyViewController::State::checking && gateway_.count(kCash) == 2; }));
  settle();
  EXPECT_FALSE(page_->submitButton()->isEnabled());
  EXPECT_FALSE(page_->withdrawTextField()->isEnabled());
  EXPECT_FALSE(page_->unconfirmedLabel()->isHidden());
  EXPECT_EQ(page_->unconfirmedLabel()->text(), "提现 20.00 元结果确认中，确认前不能再次提现");
  page_->submitButtonClick();
  // Read again after 2 s, 4 s, 8 s...: never more often, and never a new request.
  os::RunLoop::main().advance(1.9);
  settle();
  EXPECT_EQ(gateway_.count(kWallet), 2u);
  for (double wait : {0.2, 4.0, 8.0, 16.0}) {
    size_t reads = gateway_.count(kWallet);
    os::RunLoop::main().advance(wait);
    ASSERT_TRUE(waitFor([&] { return gateway_.count(kWallet) == reads + 1 && !QZCUnconfirmedWithdrawal::shared().isChecking(); }));
    settle();
  }
  EXPECT_EQ(page_->state(), QZCDrawMoneyViewController::State::checking);
  EXPECT_EQ(signedRequests(), 1u);
  EXPECT_EQ(withdrawals(ledger), 1u);
  testsupport::saveScreen(*window_, "withdrawal_undecided");
  {
    std::lock_guard<std::mutex> lock(ledger.mutex);
    ledger.windowClosed = true;
  }
  os::RunLoop::main().advance(48);
  ASSERT_TRUE(waitFor([&] { return page_->state() == QZCDrawMoneyViewController::State::idle; }));
  EXPECT_EQ(signedRequests(), 1u);
  EXPECT_EQ(withdrawals(ledger), 1u);
  EXPECT_FALSE(QZCUnconfirmedWithdrawal::shared().current());
}

// The unconfirmed withdrawal is the wallet's, not the page's: a new page, and a new page after a
// relaunch, shows it as being confirmed and sends nothing until the server's state settles it.
TEST_F(WithdrawOutcomeScreen, TheUnconfirmedWithdrawalOutlivesItsPageAndARelaunch) {
  Ledger& ledger = ledger_;
  ledger.walletDownAfterCash = true;
  serve(ledger);
  show();
  submit("20");
  ASSERT_TRUE(waitFor([&] { return page_->state() == QZCDrawMoneyViewController::State::checking && gateway_.count(kWallet) == 2; }));
  settle();
  auto open = [&] {
    nav_->popViewControllerAnimated(false);
    page_ = std::make_shared<QZCDrawMoneyViewController>();
    page_->setTotalDeposit("50.00");
    page_->setWithdrawLimit("500.00");
    nav_->pushViewController(page_, false);
    os::RunLoop::main().advance(0.5);
    settle();
  };
  for (bool relaunch : {false, true}) {
    if (relaunch) {
      QZCUnconfirmedWithdrawal::shared().resetForRelaunch();
      QZCActionKeeper::shared().resetForRelaunch();
    }
    open();
    SCOPED_TRACE(relaunch ? "after a relaunch" : "a new page");
    EXPECT_EQ(page_->state(), QZCDrawMoneyViewController::State::checking);
    EXPECT_FALSE(page_->submitButton()->isEnabled());
    EXPECT_FALSE(page_->withdrawTextField()->isEnabled());
    EXPECT_EQ(page_->withdrawTextField()->text(), "20");
    EXPECT_FALSE(page_->unconfirmedLabel()->isHidden());
    page_->withdrawTextField()->setText("5");
    page_->submitButtonClick();
    settle();
    EXPECT_EQ(gateway_.count(kCash), 1u);
  }
  testsupport::saveScreen(*window_, "withdrawal_unconfirmed_after_relaunch");
  {
    std::lock_guard<std::mutex> lock(ledger.mutex);
    ledger.walletDown = false;
  }
  os::RunLoop::main().advance(3.1);
  ASSERT_TRUE(waitFor([&] { return page_->state() == QZCDrawMoneyViewController::State::done; }));
  EXPECT_EQ(gateway_.count(kCash), 1u);
  EXPECT_EQ(withdrawals(ledger), 1u);
  EXPECT_FALSE(QZCUnconfirmedWithdrawal::shared().current());
}

// The courier's unconfirmed withdrawal settles while the wallet is on screen (the withdrawal page gone):
// the wallet says how, as the withdrawal page would, then its note goes and "提现" is enabled again.
// Carried out: the statement finds it, "提现成功". Never carried out: the same request is refused for its
// stamp (out of the gateway's window) and the last reading finds nothing, so it did not go through.
struct WalletCase {
  const char* name;
  bool carriedOut;
  const char* text;
};
class WithdrawSettledOnTheWallet : public WithdrawOutcomeScreen, public testing::WithParamInterface<WalletCase> {};

TEST_P(WithdrawSettledOnTheWallet, TheWalletSaysTheOutcome) {
  Ledger& ledger = ledger_;
  ledger.carryOut = GetParam().carriedOut;
  serveTheWallet(ledger);
  auto wallet = std::make_shared<QZMyWalletNewViewController>();
  nav_ = std::make_shared<os::ui::NavigationController>(wallet);
  window_ = os::ui::driver::show(nav_);
  ASSERT_TRUE(waitFor([&] { return wallet->accountIncome() && !wallet->accountListLoading(); }));
  settle();
  auto header = wallet->walletHeaderView();
  ASSERT_TRUE(header->actionButton()->isEnabled());
  page_ = std::make_shared<QZCDrawMoneyViewController>();
  page_->setTotalDeposit("50.00");
  page_->setWithdrawLimit("500.00");
  nav_->pushViewController(page_, false);
  os::RunLoop::main().advance(0.5);
  ASSERT_NO_FATAL_FAILURE(submitUntilChecking());
  auto& unconfirmed = QZCUnconfirmedWithdrawal::shared();

  // Back on the wallet, whose readings fail: the note, "提现" disabled.
  nav_->popViewControllerAnimated(false);
  page_.reset();
  os::RunLoop::main().advance(2);  // the withdrawal page's HUD is gone with it
  settle();
  EXPECT_EQ(header->bindMirelleTipLabel()->text(), "提现 20.00 元结果确认中");
  EXPECT_FALSE(header->actionButton()->isEnabled());
  auto quiet = qz_getExistHUD(*wallet->view());
  EXPECT_TRUE(!quiet || !quiet->superview() || quiet->alpha() == 0);  // nothing said yet

  // The server answers again: the next reading settles it while the wallet is shown.
  {
    std::lock_guard<std::mutex> lock(ledger.mutex);
    ledger.walletDown = false;
    ledger.windowClosed = !GetParam().carriedOut;
  }
  os::RunLoop::main().advance(4.1);  // the keeper's next read: the one at 2 s failed, 4 s after it
  ASSERT_TRUE(waitFor([&] { return !unconfirmed.current(); }));
  settle();
  os::RunLoop::main().advance(0.5);
  auto hud = qz_getExistHUD(*wallet->view());
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->superview(), wallet->view());
  EXPECT_EQ(hud->alpha(), 1);
  EXPECT_EQ(GetParam().carriedOut ? hud->labelText() : hud->detailsLabelText(), GetParam().text);
  testsupport::saveScreen(*window_, std::string("wallet_withdrawal_settled_") + GetParam().name);
  ASSERT_TRUE(waitFor([&] { return !wallet->accountListLoading() && header->actionButton()->isEnabled(); }));
  EXPECT_EQ(header->bindMirelleTipLabel()->text(), "今日还可提现480.00元");
  EXPECT_EQ(gateway_.count(kCash), GetParam().carriedOut ? 1u : 2u);
  EXPECT_EQ(signedRequests(), 1u);
  EXPECT_EQ(withdrawals(ledger), GetParam().carriedOut ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(WentThroughOrNot, WithdrawSettledOnTheWallet,
                         testing::Values(WalletCase{"WentThrough", true, "提现成功"},
                                         WalletCase{"DidNotGoThrough", false, "提现未成功，余额未扣减，可重新提交"}),
                         [](const testing::TestParamInfo<WalletCase>& info) { return std::string(info.param.name); });

// The withdrawal held, the courier back on the wallet: the keeper's read finds it went through and the
// wallet says "提现成功"; its reading of the figures after the settling does not come back (the network
// goes just then). When the network comes back the wallet reads them again by itself and shows the
// balance the service holds, 20.00 lower, never the one from before the withdrawal.
TEST_F(WithdrawOutcomeScreen, AWalletWhoseReadingAfterTheSettlingFailedReadsAgainWhenTheNetworkComesBack) {
  Ledger& ledger = ledger_;
  serveTheWallet(ledger);
  auto wallet = std::make_shared<QZMyWalletNewViewController>();
  nav_ = std::make_shared<os::ui::NavigationController>(wallet);
  window_ = os::ui::driver::show(nav_);
  ASSERT_TRUE(waitFor([&] { return wallet->accountIncome() && !wallet->accountListLoading(); }));
  settle();
  auto header = wallet->walletHeaderView();
  EXPECT_EQ(header->accountMoneyLabel()->text(), "50.00");
  ASSERT_NO_FATAL_FAILURE(openTheWithdrawalFrom(*wallet));
  ASSERT_NO_FATAL_FAILURE(submitUntilChecking());
  nav_->popViewControllerAnimated(false);
  page_.reset();
  os::RunLoop::main().advance(2);
  settle();

  // The service answers again; the reading that settles it gets through, and the network goes at once,
  // so the wallet's own reading after it fails.
  auto token = os::NotificationCenter::defaultCenter().addObserverForName(
      kQZCActionKeeperNotification, {}, [&](const os::Notification& note) {
        if (note.userInfo.value("kind", std::string()) != kQZCWithdrawalKind) return;
        if (note.userInfo.value("state", std::string()) != "settled") return;
        std::lock_guard<std::mutex> lock(ledger.mutex);
        ledger.walletDown = true;
      });
  {
    std::lock_guard<std::mutex> lock(ledger.mutex);
    ledger.walletDown = false;
    ledger.walletDownAfterCash = false;
  }
  os::RunLoop::main().advance(4.1);
  ASSERT_TRUE(waitFor([&] { return !QZCUnconfirmedWithdrawal::shared().current(); }));
  os::NotificationCenter::defaultCenter().removeObserver(token);
  settle();
  os::RunLoop::main().advance(0.5);
  ASSERT_TRUE(waitFor([&] { return !wallet->accountListLoading(); }));
  EXPECT_EQ(header->accountMoneyLabel()->text(), "50.00");  // the reading after it failed

  auto& reachability = os::net::Reachability::shared();
  reachability.setStatus(os::net::Reachability::Status::notReachable);
  os::RunLoop::main().drain();
  {
    std::lock_guard<std::mutex> lock(ledger.mutex);
    ledger.walletDown = false;
  }
  reachability.setStatus(os::net::Reachability::Status::viaWiFi);
  ASSERT_TRUE(waitFor([&] { return header->accountMoneyLabel()->text() == "30.00"; })) << header->accountMoneyLabel()->text();
  settle();
  EXPECT_EQ(gateway_.count(kCash), 1u);
  EXPECT_EQ(withdrawals(ledger), 1u);
  // Read back: the next comings and goings of the network read nothing more.
  size_t reads = gateway_.count(kWallet);
  reachability.setStatus(os::net::Reachability::Status::notReachable);
  reachability.setStatus(os::net::Reachability::Status::viaWiFi);
  settle();
  EXPECT_EQ(gateway_.count(kWallet), reads);
}

// The courier's unconfirmed withdrawal settles while another page is over the wallet. Under the
// wallet's help page the wallet keeps the word: shown again, it says how it ended (as it would have on
// screen), once; shown again a second time, nothing. Under the withdrawal page, that page says it and
// the wallet, shown again, does not say it a second time. An alert over the wallet or over the
// withdrawal page: nothing is said under it; once it is dismissed, the page beneath says it, once.
enum class Over { helpPage, withdrawalPage, alertOnWallet, alertOnWithdrawalPage };
struct UnderCase {
  const char* name;
  bool carriedOut;
  Over over;
  const char* text;
};
class WithdrawSettledUnderAnotherPage : public WithdrawOutcomeScreen, public testing::WithParamInterface<UnderCase> {};

TEST_P(WithdrawSettledUnderAnotherPage, TheOutcomeIsSaidOnceByThePageThatShowsIt) {
  const UnderCase& c = GetParam();
  Ledger& ledger = ledger_;
  ledger.carryOut = c.carriedOut;
  serveTheWallet(ledger);
  auto wallet = std::make_shared<QZMyWalletNewViewController>();
  nav_ = std::make_shared<os::ui::NavigationController>(wallet);
  window_ = os::ui::driver::show(nav_);
  ASSERT_TRUE(waitFor([&] { return wallet->accountIncome() && !wallet->accountListLoading(); }));
  settle();
  auto header = wallet->walletHeaderView();
  ASSERT_TRUE(header->actionButton()->isEnabled());
  // The withdrawal page, as the header's "提现" opens it; its answer is lost.
  ASSERT_NO_FATAL_FAILURE(openTheWithdrawalFrom(*wallet));
  ASSERT_NO_FATAL_FAILURE(submitUntilChecking());
  auto& unconfirmed = QZCUnconfirmedWithdrawal::shared();

  const bool onWallet = c.over == Over::helpPage || c.over == Over::alertOnWallet;
  const bool underAlert = c.over == Over::alertOnWallet || c.over == Over::alertOnWithdrawalPage;
  auto help = std::make_shared<os::ui::ViewController>();  // stands for the wallet's "?" page
  if (onWallet) {
    // Back on the wallet (its readings fail: the note, "提现" disabled), then its help page over it.
    nav_->popViewControllerAnimated(false);
    page_.reset();
    os::RunLoop::main().advance(2);
    settle();
    EXPECT_EQ(header->bindMirelleTipLabel()->text(), "提现 20.00 元结果确认中");
    EXPECT_FALSE(header->actionButton()->isEnabled());
    if (c.over == Over::helpPage) nav_->pushViewController(help, false);
  }
  // Or an alert of something else over the wallet or the withdrawal page.
  std::shared_ptr<os::ui::ViewController> beneath;
  if (underAlert) {
    beneath = c.over == Over::alertOnWallet ? std::static_pointer_cast<os::ui::ViewController>(wallet)
                                            : std::static_pointer_cast<os::ui::ViewController>(page_);
    os::RunLoop::main().advance(2);  // the page's own words (the lost answer, a failed reading) have gone
    settle();
    ASSERT_EQ(saying(*beneath->view()), "");
    auto alert = os::ui::AlertController::alertControllerWithTitle(std::string("提示"), std::string("别的事"),
                                                                   os::ui::AlertControllerStyle::alert);
    alert->addAction(os::ui::AlertAction::actionWithTitle(std::string("知道了"),
                                                          os::ui::AlertActionStyle::defaultStyle, nullptr));
    beneath->presentViewController(alert, false);
  }
  if (onWallet || underAlert) os::RunLoop::main().advance(0.5);

  // The server answers again: the next reading settles it under the other page.
  {
    std::lock_guard<std::mutex> lock(ledger.mutex);
    ledger.walletDown = false;
    ledger.windowClosed = !c.carriedOut;
  }
  // The keeper's next read: 2 s after the first; 4 s after the second (at 2 s) where that one was waited out.
  os::RunLoop::main().advance(c.over == Over::withdrawalPage ? 2.1 : 3.6);
  ASSERT_TRUE(waitFor([&] { return !unconfirmed.current(); }));
  settle();
  os::RunLoop::main().advance(0.5);
  if (underAlert) {
    // Nothing under the alert; once it is dismissed the page beneath says it.
    EXPECT_EQ(saying(*beneath->view()), "");
    EXPECT_EQ(saying(*wallet->view()), "");
    ASSERT_EQ(os::ui::AlertController::alertsOnScreen().size(), 1u);
    ASSERT_TRUE(os::ui::driver::pressAlertButton("知道了"));
    os::RunLoop::main().advance(0.5);
    EXPECT_EQ(saying(*beneath->view()), c.text);
    testsupport::saveScreen(*window_, std::string("withdrawal_settled_under_alert_") + c.name);
  }
  if (c.over == Over::withdrawalPage) {
    ASSERT_TRUE(page_);
    EXPECT_EQ(saying(*page_->view()), c.text);  // the withdrawal page says it itself
    testsupport::saveScreen(*window_, std::string("withdrawal_settled_under_") + c.name);
  }
  ASSERT_TRUE(waitFor([&] { return !wallet->accountListLoading() && header->actionButton()->isEnabled(); }));

  // Back on the wallet (a withdrawal that went through takes its page away by itself).
  const bool overWithdrawalPage = !onWallet;
  if (c.over == Over::helpPage || (overWithdrawalPage && !c.carriedOut)) nav_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(overWithdrawalPage && c.carriedOut ? 2 : 0.5);
  settle();
  ASSERT_EQ(nav_->viewControllers().back(), wallet);
  page_.reset();
  beneath.reset();
  EXPECT_EQ(header->bindMirelleTipLabel()->text(), "今日还可提现480.00元");
  EXPECT_TRUE(header->actionButton()->isEnabled());
  if (c.over == Over::helpPage) {
    auto hud = qz_getExistHUD(*wallet->view());
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->superview(), wallet->view());
    EXPECT_EQ(hud->alpha(), 1);
    EXPECT_EQ(c.carriedOut ? hud->labelText() : hud->detailsLabelText(), c.text);
    testsupport::saveScreen(*window_, std::string("wallet_told_after_help_") + c.name);
  } else if (overWithdrawalPage) {
    EXPECT_EQ(saying(*wallet->view()), "");
  }

  // Once only: shown again a second time, the wallet says nothing.
  os::RunLoop::main().advance(2);
  EXPECT_EQ(saying(*wallet->view()), "");
  auto again = std::make_shared<os::ui::ViewController>();
  nav_->pushViewController(again, false);
  os::RunLoop::main().advance(0.5);
  nav_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.5);
  settle();
  EXPECT_EQ(saying(*wallet->view()), "");
  EXPECT_EQ(gateway_.count(kCash), c.carriedOut ? 1u : 2u);
  EXPECT_EQ(signedRequests(), 1u);
  EXPECT_EQ(withdrawals(ledger), c.carriedOut ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    WentThroughOrNot, WithdrawSettledUnderAnotherPage,
    testing::Values(UnderCase{"HelpPageWentThrough", true, Over::helpPage, "提现成功"},
                    UnderCase{"HelpPageDidNotGoThrough", false, Over::helpPage, "提现未成功，余额未扣减，可重新提交"},
                    UnderCase{"WithdrawalPageWentThrough", true, Over::withdrawalPage, "提现成功"},
                    UnderCase{"WithdrawalPageDidNotGoThrough", false, Over::withdrawalPage,
                              "提现未成功，余额未扣减，可重新提交"},
                    UnderCase{"AlertOnWalletWentThrough", true, Over::alertOnWallet, "提现成功"},
                    UnderCase{"AlertOnWalletDidNotGoThrough", false, Over::alertOnWallet,
                              "提现未成功，余额未扣减，可重新提交"},
                    UnderCase{"AlertOnWithdrawalPageWentThrough", true, Over::alertOnWithdrawalPage, "提现成功"},
                    UnderCase{"AlertOnWithdrawalPageDidNotGoThrough", false, Over::alertOnWithdrawalPage,
                              "提现未成功，余额未扣减，可重新提交"}),
    [](const testing::TestParamInfo<UnderCase>& info) { return std::string(info.param.name); });

// The courier's unconfirmed withdrawal settles with no page to say it: the reading that finds it was on
// its way when he left both the withdrawal page and the wallet, or when he signed out (and the app was
// started again before he signed in). The wallet he opens next says how it ended, once, whoever was
// signed in meanwhile; the keeper keeps the words for him until then.
enum class NoPage { leftBothPages, signedOutAndRelaunched };
void PrintTo(NoPage noPage, std::ostream* out) {
  *out << (noPage == NoPage::leftBothPages ? "left both pages" : "signed out, relaunched");
}
class WithdrawSettledWithNoPage : public WithdrawOutcomeScreen, public testing::WithParamInterface<NoPage> {
 protected:
  void SetUp() override {
    WithdrawOutcomeScreen::SetUp();
    forgetKept();
    signIn();
  }
  void TearDown() override {
    gateWallet(ledger_, false);
    WithdrawOutcomeScreen::TearDown();
    forgetKept();
  }
  static void forgetKept() {
    keepertest::forgetKeptActions();
    os::security::Keychain::standard().remove(QZCUnconfirmedWithdrawal::kKeychainService, "10001");
  }
  static void signIn() {
    auto profile = std::make_shared<QZCUserInfo>();
    profile->qzUserId = "10001";
    profile->mirelleAccount = "courier1@pay.example";
    QZCSessionFacts::sharedInstance().setProfile(profile);
    QZCTrellisContext::currentContext()->setUserId(std::string("10001"));
    os::NotificationCenter::defaultCenter().postNotificationName(QZCUserLoginNotification);
  }
  std::shared_ptr<QZMyWalletNewViewController> showWallet() {
    auto wallet = std::make_shared<QZMyWalletNewViewController>();
    nav_ = std::make_shared<os::ui::NavigationController>(wallet);
    window_ = os::ui::driver::show(nav_);
    EXPECT_TRUE(waitFor([&] { return wallet->accountIncome() && !wallet->accountListLoading(); }));
    settle();
    return wallet;
  }
};

TEST_P(WithdrawSettledWithNoPage, TheWalletOpenedNextSaysHowItEndedOnce) {
  Ledger& ledger = ledger_;
  serveTheWallet(ledger);
  auto wallet = showWallet();
  auto header = wallet->walletHeaderView();
  ASSERT_NO_FATAL_FAILURE(openTheWithdrawalFrom(*wallet));
  ASSERT_NO_FATAL_FAILURE(submitUntilChecking());
  auto& unconfirmed = QZCUnconfirmedWithdrawal::shared();

  // The server answers again; the next reading is on its way (held at the server) when...
  {
    std::lock_guard<std::mutex> lock(ledger.mutex);
    ledger.walletDown = false;
  }
  gateWallet(ledger, true);
  size_t readings = gateway_.count(kWallet);
  os::RunLoop::main().advance(3.1);
  ASSERT_TRUE(waitFor([&] { return gateway_.count(kWallet) == readings + 1; }));
  // ...the courier leaves both pages, or signs out (the session service ends the signed-in state).
  nav_->setViewControllers({std::make_shared<os::ui::ViewController>()}, false);
  page_.reset();
  std::weak_ptr<QZMyWalletNewViewController> gone = wallet;
  wallet.reset();
  header.reset();
  os::RunLoop::main().advance(0.5);
  ASSERT_TRUE(gone.expired());
  if (GetParam() == NoPage::signedOutAndRelaunched) {
    QZCSessionFacts::sharedInstance().reset();
    QZCTrellisContext::currentContext()->setUserId(std::nullopt);
    os::NotificationCenter::defaultCenter().postNotificationName(QZCUserLogoutNotification);
  }
  gateWallet(ledger, false);
  ASSERT_TRUE(waitFor([&] { return !unconfirmed.isChecking() && !unconfirmed.current(); }));
  settle();
  EXPECT_EQ(withdrawals(ledger), 1u);
  if (GetParam() == NoPage::signedOutAndRelaunched) {
    QZCUnconfirmedWithdrawal::shared().resetForRelaunch();
    QZCActionKeeper::shared().resetForRelaunch();
    signIn();
  }

  // The wallet he opens next: "提现成功", and its figures as they are.
  wallet = showWallet();
  os::RunLoop::main().advance(0.3);
  EXPECT_EQ(saying(*wallet->view()), "提现成功");
  testsupport::saveScreen(*window_, "wallet_told_a_withdrawal_settled_with_no_page");
  EXPECT_TRUE(wallet->walletHeaderView()->actionButton()->isEnabled());

  // Once only: shown again, or a wallet opened again, says nothing.
  os::RunLoop::main().advance(2.5);
  nav_->pushViewController(std::make_shared<os::ui::ViewController>(), false);
  os::RunLoop::main().advance(0.5);
  nav_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(saying(*wallet->view()), "");
  wallet = showWallet();
  os::RunLoop::main().advance(0.3);
  EXPECT_EQ(saying(*wallet->view()), "");
  EXPECT_EQ(gateway_.count(kCash), 1u);
  EXPECT_EQ(signedRequests(), 1u);
}

// A withdrawal answered in time while another page covers its page; the courier leaves both the
// withdrawal page and the wallet before he has seen it (or signs out, and the app starts again while
// another courier signs in and opens his wallet). The keeper keeps the words for him: the wallet he
// opens next says "提现成功", once; the other courier's wallet says nothing of it.
TEST_P(WithdrawSettledWithNoPage, AnAnswerInTimeWhosePageWentUnseenIsToldOnceByTheWalletOpenedNext) {
  Ledger& ledger = ledger_;
  ledger.walletPage = true;
  ledger.requests = 1;  // the withdrawal is answered in time
  serve(ledger);
  gateway_.succeed("vendrel.pardo.mirelle.bind.status.get", {{"opened", true},
                                                             {"mirelle_auth_login", true},
                                                             {"binded", true},
                                                             {"mirelle_login_account", "courier1@pay.example"}});
  auto wallet = showWallet();
  ASSERT_NO_FATAL_FAILURE(openTheWithdrawalFrom(*wallet));
  gateWallet(ledger, true);
  submit("20");
  ASSERT_TRUE(waitFor([&] { return gateway_.count(kWallet) == 2u; }));  // the facts before it, held
  auto cover = std::make_shared<os::ui::ViewController>();
  nav_->pushViewController(cover, false);
  os::RunLoop::main().advance(0.5);
  gateWallet(ledger, false);
  ASSERT_TRUE(waitFor([&] { return page_->state() == QZCDrawMoneyViewController::State::done; }));
  settle();
  EXPECT_EQ(withdrawals(ledger), 1u);
  EXPECT_EQ(saying(*page_->view()), "");  // not seen yet
  EXPECT_TRUE(QZCActionKeeper::shared().hasUntold(kQZCWithdrawalKind, ""));

  // He leaves both pages (or signs out) before he has seen it.
  nav_->setViewControllers({std::make_shared<os::ui::ViewController>()}, false);
  std::weak_ptr<QZCDrawMoneyViewController> goneWithdrawal = page_;
  std::weak_ptr<QZMyWalletNewViewController> goneWallet = wallet;
  page_.reset();
  wallet.reset();
  os::RunLoop::main().advance(0.5);
  ASSERT_TRUE(goneWithdrawal.expired() && goneWallet.expired());
  if (GetParam() == NoPage::signedOutAndRelaunched) {
    QZCSessionFacts::sharedInstance().reset();
    os::NotificationCenter::defaultCenter().postNotificationName(QZCUserLogoutNotification);
    QZCUnconfirmedWithdrawal::shared().resetForRelaunch();
    QZCActionKeeper::shared().resetForRelaunch();
    auto other = std::make_shared<QZCUserInfo>();
    other->qzUserId = "10002";
    other->mirelleAccount = "courier2@pay.example";
    QZCSessionFacts::sharedInstance().setProfile(other);
    os::NotificationCenter::defaultCenter().postNotificationName(QZCUserLoginNotification);
    auto his = showWallet();
    os::RunLoop::main().advance(0.3);
    EXPECT_EQ(saying(*his->view()), "");
    os::RunLoop::main().advance(2.5);
    EXPECT_EQ(saying(*his->view()), "");
    signIn();
  }
  wallet = showWallet();
  os::RunLoop::main().advance(0.3);
  EXPECT_EQ(saying(*wallet->view()), "提现成功");
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCWithdrawalKind, ""));
  os::RunLoop::main().advance(2.5);
  wallet = showWallet();
  os::RunLoop::main().advance(0.3);
  EXPECT_EQ(saying(*wallet->view()), "");
  EXPECT_EQ(gateway_.count(kCash), 1u);
}

// Outcomes the courier has not seen, of the withdrawal and of the bind, taken together by the wallet:
// each is said in turn, in the order they settled, none dropped.
TEST_F(WithdrawOutcomeScreen, TheWalletSaysEveryUntoldOutcomeInTheOrderTheySettled) {
  Ledger& ledger = ledger_;
  ledger.walletPage = true;
  serve(ledger);
  gateway_.succeed("vendrel.pardo.mirelle.bind.status.get", {{"opened", true},
                                                             {"mirelle_auth_login", true},
                                                             {"binded", true},
                                                             {"mirelle_login_account", "courier1@pay.example"}});
  QZCUnconfirmedWithdrawal::ensureRegistered();
  QZCMirelleActionKind::ensureRegistered();
  auto& defaults = os::UserDefaults::standardUserDefaults();
  const std::int64_t t = static_cast<std::int64_t>(os::Date::now().timeIntervalSince1970() * 1000);
  QZCActionKeeper::Record withdrawals;
  withdrawals.untold = {{kQZCWithdrawalKind, "", "didNotGoThrough", "提现未成功，余额未扣减，可重新提交", t - 3000},
                        {kQZCWithdrawalKind, "", "wentThrough", "提现成功", t - 1000}};
  QZCActionKeeper::Record binds;
  binds.untold = {{kQZCMirelleBindActionKind, "", "done", "绑定成功", t - 2000}};
  defaults.setObject(os::Value(QZCActionKeeper::text(kQZCWithdrawalKind, "10001", withdrawals)),
                     QZCActionKeeper::defaultsKey(kQZCWithdrawalKind, "10001"));
  defaults.setObject(os::Value(QZCActionKeeper::text(kQZCMirelleBindActionKind, "10001", binds)),
                     QZCActionKeeper::defaultsKey(kQZCMirelleBindActionKind, "10001"));
  ASSERT_TRUE(defaults.synchronize());
  QZCActionKeeper::shared().resetForRelaunch();

  auto wallet = std::make_shared<QZMyWalletNewViewController>();
  nav_ = std::make_shared<os::ui::NavigationController>(wallet);
  window_ = os::ui::driver::show(nav_);
  ASSERT_TRUE(waitFor([&] { return wallet->accountIncome() && !wallet->accountListLoading(); }));
  settle();
  std::vector<std::string> said;
  for (int i = 0; i < 40; ++i) {
    std::string now = saying(*wallet->view());
    if (!now.empty() && (said.empty() || said.back() != now)) said.push_back(now);
    os::RunLoop::main().advance(0.1);
  }
  EXPECT_EQ(said, (std::vector<std::string>{"提现未成功，余额未扣减，可重新提交", "绑定成功", "提现成功"}));
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCWithdrawalKind, ""));
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCMirelleBindActionKind, ""));
}

INSTANTIATE_TEST_SUITE_P(NoPageToSayIt, WithdrawSettledWithNoPage,
                         testing::Values(NoPage::leftBothPages, NoPage::signedOutAndRelaunched),
                         [](const testing::TestParamInfo<NoPage>& info) {
                           return std::string(info.param == NoPage::leftBothPages ? "LeftBothPages"
                                                                                  : "SignedOutAndRelaunched");
                         });

// A held withdrawal with no page open: the keeper reads it when the network comes back, and only for
// the courier it belongs to (another courier signed in on the phone neither sees it nor reads it; it is
// read again as soon as its courier is back).
class WithdrawHeldWithNoPage : public WithdrawOutcomeScreen {
 protected:
  void TearDown() override {
    os::net::Reachability::shared().setStatus(os::net::Reachability::Status::viaWiFi);
    WithdrawOutcomeScreen::TearDown();
  }
  static void signIn(const std::string& courier) {
    auto profile = std::make_shared<QZCUserInfo>();
    profile->qzUserId = courier;
    profile->mirelleAccount = "courier1@pay.example";
    QZCSessionFacts::sharedInstance().setProfile(profile);
    os::NotificationCenter::defaultCenter().postNotificationName(QZCUserLoginNotification);
  }
  // The withdrawal page sends 20.00, its answer and the readings after it lost; then the page goes.
  void heldWithNoPage(Ledger& ledger) {
    ledger.walletDownAfterCash = true;
    serve(ledger);
    show();
    ASSERT_NO_FATAL_FAILURE(submitUntilChecking());
    nav_->setViewControllers({std::make_shared<os::ui::ViewController>()}, false);
    std::weak_ptr<QZCDrawMoneyViewController> gone = page_;
    page_.reset();
    os::RunLoop::main().advance(0.1);
    ASSERT_TRUE(gone.expired());
    std::lock_guard<std::mutex> lock(ledger.mutex);
    ledger.walletDown = false;
  }
};

TEST_F(WithdrawHeldWithNoPage, ItIsReadWhenTheNetworkComesBack) {
  Ledger& ledger = ledger_;
  ASSERT_NO_FATAL_FAILURE(heldWithNoPage(ledger));
  auto& reachability = os::net::Reachability::shared();
  reachability.setStatus(os::net::Reachability::Status::notReachable);
  os::RunLoop::main().drain();
  size_t reads = gateway_.count(kWallet);
  reachability.setStatus(os::net::Reachability::Status::viaWWAN);  // no time passes: the network alone
  ASSERT_TRUE(waitFor([&] { return !QZCUnconfirmedWithdrawal::shared().current(); }));
  settle();
  EXPECT_EQ(gateway_.count(kWallet), reads + 1);
  EXPECT_EQ(gateway_.count(kCash), 1u);
  EXPECT_EQ(withdrawals(ledger), 1u);
  auto told = QZCActionKeeper::shared().takeUntold(kQZCWithdrawalKind, "");
  ASSERT_TRUE(told);
  EXPECT_EQ(told->outcome, "wentThrough");
  EXPECT_EQ(told->message, "提现成功");
}

TEST_F(WithdrawHeldWithNoPage, AnotherCourierOnThePhoneNeitherSeesNorReadsIt) {
  Ledger& ledger = ledger_;
  ASSERT_NO_FATAL_FAILURE(heldWithNoPage(ledger));
  signIn("10002");
  size_t reads = gateway_.count(kWallet);
  os::RunLoop::main().advance(QZCConfirmRetry::kLongestWait * 2);
  os::net::Reachability::shared().setStatus(os::net::Reachability::Status::notReachable);
  os::net::Reachability::shared().setStatus(os::net::Reachability::Status::viaWiFi);
  settle();
  EXPECT_EQ(gateway_.count(kWallet), reads);
  EXPECT_FALSE(QZCUnconfirmedWithdrawal::shared().current());
  // His withdrawal page shows nothing held and may send.
  show();
  EXPECT_EQ(page_->state(), QZCDrawMoneyViewController::State::idle);
  EXPECT_TRUE(page_->unconfirmedLabel()->isHidden());
  page_->withdrawTextField()->setText("5");
  page_->withdrawTextFieldTextChanged();
  EXPECT_TRUE(page_->submitButton()->isEnabled());
  EXPECT_TRUE(os::security::Keychain::standard().get(QZCUnconfirmedWithdrawal::kKeychainService, "10001"));

  // The first courier back: read at once, settled for him.
  nav_->setViewControllers({std::make_shared<os::ui::ViewController>()}, false);
  page_.reset();
  signIn("10001");
  ASSERT_TRUE(waitFor([&] { return !QZCUnconfirmedWithdrawal::shared().current(); }));
  settle();
  EXPECT_EQ(gateway_.count(kWallet), reads + 1);
  EXPECT_EQ(withdrawals(ledger), 1u);
  EXPECT_TRUE(QZCActionKeeper::shared().hasUntold(kQZCWithdrawalKind, ""));
  EXPECT_FALSE(os::security::Keychain::standard().get(QZCUnconfirmedWithdrawal::kKeychainService, "10001"));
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
  serve(ledger);
  show();
  submit("5");
  ASSERT_TRUE(waitFor([&] {
    auto s = page_->state();
    return s == QZCDrawMoneyViewController::State::done || s == QZCDrawMoneyViewController::State::idle;
  }));
  // Carried out at once, or (lost on the way in) when the same signed request went again: once.
  EXPECT_EQ(page_->state(), QZCDrawMoneyViewController::State::done);
  EXPECT_FALSE(page_->submitButton()->isEnabled());
  EXPECT_EQ(withdrawals(ledger), 1u);
  page_->submitButtonClick();
  settle();
  EXPECT_EQ(signedRequests(), 1u);
  EXPECT_EQ(withdrawals(ledger), 1u);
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
