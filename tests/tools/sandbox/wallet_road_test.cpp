// The wallet road on the sandbox: the wallet page's header and statement from the ledger, paging to the
// end, the withdrawal page sending once and both pages reloading, and the bind-first header.
#include <gtest/gtest.h>

#include <set>

#include "QZCProfile/PersonelHomepage/QZPersonelViewController.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabActionKind.h"
#include "QZCProfile/QZCProfilePages.h"
#include "QZCProfile/Wallet/QZMyWalletNewCellTableViewCell.h"
#include "QZCProfile/Wallet/QZMyWalletNewViewController.h"
#include "QZCProfile/Withdraw/QZCDrawMoneyViewController.h"
#include "QZCProfile/Withdraw/Service/QZCUnconfirmedWithdrawal.h"
#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewController.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderViewController.h"
#include "os/security/Keychain.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "QZCUser/Manager/QZCCache.h"
#include "os/foundation/UserDefaults.h"
#include "os/ui/Keyboard.h"
#include "tests/tools/sandbox/AccountRoadFixture.h"
#include "tests/tools/sandbox/GrabRoadFixture.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "tests/support/ui/Screens.h"
#include "tools/sandbox/Account.h"
#include "tools/sandbox/WebPages.h"
#include "ui/QZCHUD.h"
#include "ui/QZInternalBaseViewController.h"
#include "ui/QZWebViewController.h"

namespace {

class WalletRoadTest : public grabroad::GrabRoadTest {
 protected:
  void SetUp() override {
    GrabRoadTest::SetUp();
    QZCProfileRegisterPages();
    forgetUnconfirmed();
  }
  void TearDown() override {
    wallet_.reset();
    centre_.reset();
    GrabRoadTest::TearDown();
    forgetUnconfirmed();
  }
  // No unconfirmed withdrawal of another test, in memory or in the keychain.
  static void forgetUnconfirmed() {
    QZCUnconfirmedWithdrawal::shared().resetForRelaunch();
    os::security::Keychain::standard().remove(QZCUnconfirmedWithdrawal::kKeychainService, "10001");
    accountroad::resetBetweenTests();
  }
  // The personal centre, then the wallet pushed over it, its first page loaded.
  void showWallet() {
    delegate_ = std::make_shared<grabroad::TestAppDelegate>();
    os::ui::Application::sharedApplication().setDelegate(delegate_);
    centre_ = std::make_shared<QZPersonelViewController>();
    navigation_ = std::make_shared<os::ui::NavigationController>(centre_);
    delegate_->window_ = os::ui::driver::show(navigation_);
    ASSERT_TRUE(waitFor([&] { return centre_->viewModel()->successTimes() >= 1; }));
    wallet_ = std::make_shared<QZMyWalletNewViewController>();
    navigation_->pushViewController(wallet_, false);
    ASSERT_TRUE(waitFor([&] { return wallet_->accountIncome() && !wallet_->accountListLoading(); }));
    settle();
  }
  void settle() {
    waitFor([] { return QZCTrellisSessionManager::requestsInFlight() == 0; });
    os::RunLoop::main().advance(0.1);
  }
  std::string sql(const std::string& query) {
    std::string out = testsupport::run("sqlite3 -cmd '.timeout 10000' " + (dir_ / "sandbox.db").string() + " \"" + query + "\"");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::string balanceBySqlite() {
    return sql("SELECT printf('%d.%02d', s / 100, s % 100) FROM (SELECT COALESCE(SUM(CASE WHEN stream = 'withdraw' THEN "
               "-(cash_cents + pobmi_cents) WHEN frozen = 0 THEN cash_cents + pobmi_cents ELSE 0 END), 0) AS s FROM "
               "ledger WHERE qz_user_id = '10001')");
  }
  size_t requests(const std::string& api) const {
    size_t n = 0;
    for (const auto& line : logLines()) n += line.find(" " + api + " ") != std::string::npos;
    return n;
  }
  void emptyLedgerWithCredits(std::initializer_list<std::int64_t> cents) {
    sql("DELETE FROM ledger WHERE qz_user_id = '10001'");
    for (auto c : cents) {
      sandbox::Credit credit;
      credit.cashCents = c;
      sandbox::creditLedger(sandbox_->state(), "10001", credit);
    }
  }
  // Scrolls the statement to its end until no page is left.
  void scrollToTheEnd() {
    auto table = wallet_->myWalletTableView();
    for (int i = 0; i < 20; ++i) {
      table->layoutIfNeeded();
      double bottom = std::max(0.0, table->contentSize().height - table->bounds().size.height);
      table->setContentOffset({0, bottom});
      wallet_->scrollViewDidScroll(*table);
      settle();
      if (!wallet_->accountListHasMore() && !wallet_->accountListLoading()) break;
    }
  }
  std::shared_ptr<QZCDrawMoneyViewController> openWithdrawal() {
    auto button = wallet_->walletHeaderView()->actionButton();
    EXPECT_TRUE(button->isEnabled());
    wallet_->myWalletHeaderViewDidTapActionView(*wallet_->walletHeaderView(), *button);
    os::RunLoop::main().advance(0.5);
    return std::dynamic_pointer_cast<QZCDrawMoneyViewController>(navigation_->viewControllers().back());
  }
  // The amount typed on the withdrawal page, and "提现".
  static void submitAmount(QZCDrawMoneyViewController& page, const std::string& amount) {
    page.withdrawTextField()->setText(amount);
    page.withdrawTextFieldTextChanged();
    page.submitButtonClick();
  }
  // How many withdrawals of the courier the ledger holds, as sqlite3 counts them.
  std::string withdrawalRows() {
    return sql("SELECT COUNT(*) FROM ledger WHERE stream = 'withdraw' AND qz_user_id = '10001'");
  }

  std::shared_ptr<QZPersonelViewController> centre_;
  std::shared_ptr<QZMyWalletNewViewController> wallet_;
};

TEST_F(WalletRoadTest, HeaderAndStatementFollowTheLedgerAndPagingListsEveryRowOnce) {
  showWallet();
  auto header = wallet_->walletHeaderView();
  EXPECT_EQ(wallet_->headerType(), QZMyWalletHeaderTypeWithdraw);
  EXPECT_EQ(header->accountMoneyLabel()->text(), balanceBySqlite());
  EXPECT_EQ(header->frame().size.height, 247);
  EXPECT_EQ(wallet_->dataSource().size(), 10u);
  testsupport::saveScreen(*delegate_->window_, "wallet_withdraw_header");
  // A credit between loads belongs above what is listed: it never enters a later page.
  std::string expected = sql("SELECT printf('%d.%02d', (cash_cents + pobmi_cents) / 100, (cash_cents + pobmi_cents) % 100) "
                             "FROM ledger WHERE qz_user_id = '10001' ORDER BY id DESC");
  sandbox::Credit credit;
  credit.cashCents = 777;
  sandbox::creditLedger(sandbox_->state(), "10001", credit);
  scrollToTheEnd();
  std::string listed;
  for (const auto& r : wallet_->dataSource()) {
    std::string amount = r->basic_income.value_or("?");
    listed += (listed.empty() ? "" : "\n") + amount;
  }
  EXPECT_EQ(listed, expected);
  testsupport::saveScreen(*delegate_->window_, "wallet_statement_end");
}

TEST_F(WalletRoadTest, TenAndTwentyCentsAllowThirtyRefuseThirtyOneAndAWithdrawalReloadsBothPages) {
  emptyLedgerWithCredits({10, 20});
  showWallet();
  EXPECT_EQ(wallet_->walletHeaderView()->accountMoneyLabel()->text(), "0.30");
  auto page = openWithdrawal();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->totalDeposit(), "0.30");
  EXPECT_EQ(page->withdrawLimit(), "500.00");
  auto field = page->withdrawTextField();
  // An amount starting with 0 cannot be typed; set as a paste would, it is judged whole.
  field->setText("0.31");
  page->withdrawTextFieldTextChanged();
  EXPECT_TRUE(page->submitButton()->isEnabled());
  page->submitButtonClick();
  EXPECT_EQ(requests("vendrel.pobble.accout.cashwithtype"), 0u);  // refused before sending
  EXPECT_TRUE(page->submitButton()->isEnabled());
  os::RunLoop::main().advance(2);  // the refusal's HUD goes
  field->setText("0.30");
  page->withdrawTextFieldTextChanged();
  testsupport::saveScreen(*delegate_->window_, "withdrawal");
  // A double tap sends one request.
  ASSERT_TRUE(os::ui::driver::tap(page->submitButton()));
  ASSERT_FALSE(page->submitButton()->isEnabled());
  os::ui::driver::tap(page->submitButton());
  ASSERT_TRUE(waitFor([&] { return page->state() == QZCDrawMoneyViewController::State::done; }));
  EXPECT_FALSE(page->submitButton()->isEnabled());
  settle();
  EXPECT_EQ(requests("vendrel.pobble.accout.cashwithtype"), 1u);
  EXPECT_EQ(balanceBySqlite(), "0.00");
  os::RunLoop::main().advance(2);
  settle();
  EXPECT_EQ(navigation_->viewControllers().back(), wallet_);
  EXPECT_EQ(wallet_->walletHeaderView()->accountMoneyLabel()->text(), "0.00");
  ASSERT_FALSE(wallet_->dataSource().empty());
  EXPECT_EQ(wallet_->dataSource().front()->type, "CASH");
  EXPECT_EQ(centre_->viewModel()->myWallet()->datailInfo1, "0.00");
  EXPECT_EQ(withdrawalRows(), "1");
}

using sandboxtest::kCash;
using sandboxtest::kWallet;

// The answer of a withdrawal is lost and so are the readings after it. The withdrawal belongs to the
// wallet: back there, the old balance shows without an enabled "提现"; after a relaunch, a new
// withdrawal page waits for it too and sends nothing; once the network is back the reading finds it
// carried out, once.
TEST_F(WalletRoadTest, ALostAnswerWhoseReadingsFailStaysUnconfirmedAcrossPagesAndARelaunch) {
  showWallet();
  std::string balance = wallet_->walletHeaderView()->accountMoneyLabel()->text();
  std::string rows = withdrawalRows();
  size_t walletReads = requests(kWallet);
  // Held until the reading before it has been answered; then its answer and the readings' are lost.
  sandbox_->state().setSetting("fault.slow-reply", std::string(kCash) + ":3600");
  auto page = openWithdrawal();
  ASSERT_TRUE(page);
  submitAmount(*page, "5");
  ASSERT_TRUE(waitFor([&] { return requests(kWallet) == walletReads + 1 && sandbox_->gateway().heldBack(kCash) == 1; }));
  sandbox_->state().setSetting("fault.drop-reply", std::string(kCash) + "," + kWallet);
  sandbox_->gateway().releaseDelayed();
  auto& unconfirmed = QZCUnconfirmedWithdrawal::shared();
  ASSERT_TRUE(waitFor([&] {
    return page->state() == QZCDrawMoneyViewController::State::checking && !unconfirmed.isSending() &&
           !unconfirmed.isChecking() && requests(kWallet) == walletReads + 2;
  }));
  EXPECT_EQ(withdrawalRows(), std::to_string(std::stoi(rows) + 1));
  EXPECT_FALSE(page->unconfirmedLabel()->isHidden());
  page->submitButtonClick();
  testsupport::saveScreen(*delegate_->window_, "withdrawal_unconfirmed");

  // Back on the wallet, whose reading fails too: the old balance, the button disabled, the note.
  navigation_->popViewControllerAnimated(false);
  page.reset();
  settle();
  auto header = wallet_->walletHeaderView();
  EXPECT_EQ(header->accountMoneyLabel()->text(), balance);
  EXPECT_FALSE(header->actionButton()->isEnabled());
  EXPECT_EQ(header->bindMirelleTipLabel()->text(), "提现 5.00 元结果确认中");
  testsupport::saveScreen(*delegate_->window_, "wallet_unconfirmed_withdrawal");

  // A relaunch: nothing in memory; a new withdrawal page finds it held and waits.
  unconfirmed.resetForRelaunch();
  QZCActionKeeper::shared().resetForRelaunch();
  auto again = std::make_shared<QZCDrawMoneyViewController>();
  again->setTotalDeposit(balance);
  again->setWithdrawLimit("500.00");
  navigation_->pushViewController(again, false);
  os::RunLoop::main().advance(0.5);
  settle();
  EXPECT_EQ(again->state(), QZCDrawMoneyViewController::State::checking);
  EXPECT_FALSE(again->submitButton()->isEnabled());
  again->withdrawTextField()->setText("5");
  again->submitButtonClick();
  settle();
  EXPECT_EQ(requests(kCash), 1u);

  // The network is back: the next reading (the keeper's wait) finds the withdrawal, and nothing was sent twice.
  sandbox_->state().setSetting("fault.drop-reply", "");
  sandbox_->state().setSetting("fault.slow-reply", "");
  ASSERT_TRUE(waitFor([&] { return !unconfirmed.isChecking(); }));
  os::RunLoop::main().advance(3.1);
  ASSERT_TRUE(waitFor([&] { return again->state() == QZCDrawMoneyViewController::State::done; }));
  os::RunLoop::main().advance(2);
  settle();
  EXPECT_EQ(navigation_->viewControllers().back(), wallet_);
  EXPECT_EQ(requests(kCash), 1u);
  EXPECT_EQ(withdrawalRows(), std::to_string(std::stoi(rows) + 1));
  EXPECT_EQ(header->accountMoneyLabel()->text(), balanceBySqlite());
  EXPECT_TRUE(header->actionButton()->isEnabled());
  EXPECT_FALSE(unconfirmed.current());
}

// The withdrawal's answer is lost while another page covers the withdrawal page (pushed over it right
// after the tap), and the reading then finds it went through. The withdrawal page is taken out of the
// stack before the courier saw it again: the wallet says "提现成功" once it is shown, once, and the
// page that covered the withdrawal page is left where it was.
TEST_F(WalletRoadTest, AnOutcomeTheWithdrawalPageLeftUntoldIsToldByTheWallet) {
  showWallet();
  std::string rows = withdrawalRows();
  sandbox_->state().setSetting("fault.drop-reply", kCash);
  auto page = openWithdrawal();
  ASSERT_TRUE(page);
  submitAmount(*page, "5");
  auto cover = std::make_shared<QZInternalBaseViewController>();
  navigation_->pushViewController(cover, false);
  auto& unconfirmed = QZCUnconfirmedWithdrawal::shared();
  ASSERT_TRUE(waitFor([&] { return page->state() == QZCDrawMoneyViewController::State::done && !unconfirmed.current(); }));
  settle();
  os::RunLoop::main().advance(2);
  settle();
  EXPECT_EQ(navigation_->topViewController(), cover);
  EXPECT_EQ(navigation_->viewControllers().size(), 4u);

  // Taken out from beneath, unseen.
  navigation_->setViewControllers({centre_, wallet_, cover}, false);
  std::weak_ptr<QZCDrawMoneyViewController> gone = page;
  page.reset();
  os::RunLoop::main().advance(0.1);
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(navigation_->topViewController(), cover);

  navigation_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.3);
  auto hud = qz_getExistHUD(*wallet_->view());
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->alpha(), 1);
  EXPECT_EQ(hud->labelText(), "提现成功");
  testsupport::saveScreen(*delegate_->window_, "wallet_told_what_the_withdrawal_page_left_untold");
  ASSERT_TRUE(waitFor([&] { return !wallet_->accountListLoading(); }));
  settle();
  EXPECT_EQ(wallet_->walletHeaderView()->accountMoneyLabel()->text(), balanceBySqlite());

  // Said once.
  os::RunLoop::main().advance(2);
  navigation_->pushViewController(std::make_shared<QZInternalBaseViewController>(), false);
  os::RunLoop::main().advance(0.1);
  navigation_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.3);
  hud = qz_getExistHUD(*wallet_->view());
  EXPECT_TRUE(!hud || !hud->superview() || hud->alpha() == 0);
  EXPECT_EQ(withdrawalRows(), std::to_string(std::stoi(rows) + 1));
}

// A sandbox that carries the withdrawal out only after the app has given up on it: it holds it back
// until the test has it carry it out (Gateway::releaseDelayed), and the app gives up at
// kSlowRoadTimeLimit here, not its 30 s. The first reading of the statement comes before the row exists:
// the page says the result is being confirmed and sends nothing new; the same signed request goes again
// (times out in its turn, answered as seen long after) and the next reading finds the row: one
// withdrawal.
class WalletSlowRoadTest : public WalletRoadTest {};

TEST_F(WalletSlowRoadTest, AWithdrawalCarriedOutAfterTheTimeLimitIsMadeOnce) {
  showWallet();
  EXPECT_EQ(wallet_->walletHeaderView()->accountMoneyLabel()->text(), "197.50");
  std::string rows = withdrawalRows();
  grabroad::SlowRoadTimeLimit giveUpSooner;
  sandbox_->state().setSetting("fault.slow-reply", std::string(kCash) + ":3600");
  auto page = openWithdrawal();
  ASSERT_TRUE(page);
  submitAmount(*page, "5");
  ASSERT_TRUE(waitFor([&] { return page->state() == QZCDrawMoneyViewController::State::checking; }));
  EXPECT_FALSE(page->submitButton()->isEnabled());
  EXPECT_FALSE(page->unconfirmedLabel()->isHidden());
  EXPECT_EQ(withdrawalRows(), rows);
  testsupport::saveScreen(*delegate_->window_, "withdrawal_being_confirmed");
  // The courier taps again: nothing is sent.
  os::ui::driver::tap(page->submitButton());
  // The same signed request, sent again at the time-out, times out in its turn; then the sandbox
  // carries out both (the second is refused as seen), and the reading after finds the row.
  auto& unconfirmed = QZCUnconfirmedWithdrawal::shared();
  ASSERT_TRUE(waitFor([&] { return !unconfirmed.isChecking() && unconfirmed.current(); }));
  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return requests(kCash) == 2; }));
  os::RunLoop::main().advance(3.1);
  ASSERT_TRUE(waitFor([&] { return page->state() == QZCDrawMoneyViewController::State::done; }));
  os::RunLoop::main().advance(2);
  settle();
  EXPECT_EQ(navigation_->viewControllers().back(), wallet_);
  EXPECT_EQ(wallet_->walletHeaderView()->accountMoneyLabel()->text(), "192.50");
  // The request sent again reaches the API late, and is refused as seen.
  ASSERT_TRUE(waitFor([&] { return requests(kCash) == 2; }, 30));
  size_t carried = 0, seen = 0;
  for (const auto& line : logLines()) {
    carried += line.find(std::string(kCash) + " ok (carried out ") != std::string::npos && line.find(" ms late)") != std::string::npos;
    seen += line.find(std::string(kCash) + " refused 31 Repeated request") != std::string::npos;
  }
  EXPECT_EQ(carried, 1u);
  EXPECT_EQ(seen, 1u);
  EXPECT_EQ(withdrawalRows(), std::to_string(std::stoi(rows) + 1));
  EXPECT_EQ(balanceBySqlite(), "192.50");
}

// The same late withdrawal, its answer lost too, settles while the courier reads the wallet's help
// page ("?", served by the sandbox): the wallet is not on screen then. Back on it, it says "提现成功"
// once, with the balance 5.00 lower and "提现" back; shown again later, it says nothing more.
TEST_F(WalletSlowRoadTest, AWithdrawalSettledUnderTheHelpPageIsToldBackOnTheWallet) {
  // The web settings as `courier-sandbox app-settings` writes them: the help pages come from the sandbox.
  os::Value shipped = os::parseJSON(testsupport::readFile(testsupport::sourceDir() / "resources/settings/web.json"));
  std::string hostPort = "localhost:" + std::to_string(sandbox_->gateway().port());
  testsupport::writeFile(settings_ / "web.json", os::jsonText(sandbox::sandboxWebSettings(shipped, "localhost", hostPort)));
  showWallet();
  auto header = wallet_->walletHeaderView();
  EXPECT_EQ(header->accountMoneyLabel()->text(), "197.50");
  std::string rows = withdrawalRows();
  grabroad::SlowRoadTimeLimit giveUpSooner;
  sandbox_->state().setSetting("fault.slow-reply", std::string(kCash) + ":3600");
  sandbox_->state().setSetting("fault.drop-reply", kCash);
  auto page = openWithdrawal();
  ASSERT_TRUE(page);
  submitAmount(*page, "5");
  ASSERT_TRUE(waitFor([&] { return page->state() == QZCDrawMoneyViewController::State::checking; }));

  // Back on the wallet: being confirmed. Then its help page over it.
  navigation_->popViewControllerAnimated(false);
  page.reset();
  settle();
  EXPECT_EQ(header->bindMirelleTipLabel()->text(), "提现 5.00 元结果确认中");
  EXPECT_FALSE(header->actionButton()->isEnabled());
  wallet_->gotoCommonQuestion();  // the "?" of its bar
  os::RunLoop::main().advance(0.5);  // its push, animated
  auto help = std::dynamic_pointer_cast<QZWebViewController>(navigation_->viewControllers().back());
  ASSERT_TRUE(help);
  ASSERT_TRUE(waitFor([&] { return help->webView()->currentURL() && !help->webView()->isLoading(); }));
  EXPECT_EQ(help->title(), "收入规则");
  EXPECT_FALSE(wallet_->view()->window());

  // The request sent again times out in its turn; then the sandbox carries out both (their answers
  // lost), and the reading after finds the row, while the help page is on screen.
  auto& unconfirmed = QZCUnconfirmedWithdrawal::shared();
  ASSERT_TRUE(waitFor([&] { return !unconfirmed.isChecking() && unconfirmed.current(); }));
  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return requests(kCash) == 2; }));
  os::RunLoop::main().advance(3.1);
  ASSERT_TRUE(waitFor([&] { return !unconfirmed.current(); }));
  settle();
  ASSERT_EQ(navigation_->viewControllers().back(), help);
  ASSERT_TRUE(waitFor([&] { return !wallet_->accountListLoading() && header->actionButton()->isEnabled(); }));
  settle();
  testsupport::saveScreen(*delegate_->window_, "wallet_help_page_while_settled");

  // Back on the wallet: "提现成功", the balance 5.00 lower, the note gone.
  navigation_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.3);
  auto hud = qz_getExistHUD(*wallet_->view());
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->superview(), wallet_->view());
  EXPECT_EQ(hud->alpha(), 1);
  EXPECT_EQ(hud->labelText(), "提现成功");
  EXPECT_EQ(header->accountMoneyLabel()->text(), "192.50");
  EXPECT_NE(header->bindMirelleTipLabel()->text(), "提现 5.00 元结果确认中");
  testsupport::saveScreen(*delegate_->window_, "wallet_told_after_help_page");

  // Said once: the help page again, and back, says nothing.
  os::RunLoop::main().advance(2);
  wallet_->gotoCommonQuestion();
  os::RunLoop::main().advance(0.5);
  ASSERT_NE(navigation_->viewControllers().back(), wallet_);
  EXPECT_FALSE(wallet_->view()->window());
  navigation_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.3);
  hud = qz_getExistHUD(*wallet_->view());
  EXPECT_TRUE(!hud || !hud->superview() || hud->alpha() == 0);
  EXPECT_EQ(withdrawalRows(), std::to_string(std::stoi(rows) + 1));
  EXPECT_EQ(balanceBySqlite(), "192.50");
  size_t carried = 0;
  for (const auto& line : logLines()) {
    carried += line.find(std::string(kCash) + " ok (carried out ") != std::string::npos &&
               line.find(" ms late) (answer dropped)") != std::string::npos;
  }
  EXPECT_EQ(carried, 1u);
}

// A grab answered late and a withdrawal answered late with its answer lost, both after the
// app's 30 s time-out. The courier grabs a group and goes to his wallet while the grab is out; he
// withdraws 5.00 there. The grab is made first: its pick-up page opens over the withdrawal page, with
// its prompt to call the sender. The withdrawal settles under it: the pick-up page stays as it is, and
// nothing is said on the covered page. Back on the withdrawal page, "提现成功", once; the page then
// closes itself, onto the wallet, which says nothing more. The app gives up after 3 s here, and the
// sandbox carries both out as soon as it has: the test waits on that time-out only.
TEST_F(WalletSlowRoadTest, AWithdrawalSettledUnderALateGrabsPickUpPageIsToldBackOnItsPageAndLeavesThatPageAlone) {
  constexpr const char* kGrab = "vendrel.pobble.graborder.applytask";
  std::string id = createGroup(1, 31);
  showScreen(4);
  settle();
  // The app gives up after 3 s here, not 30: the sandbox's answers are later than that all the same.
  auto& unconfirmed = QZCUnconfirmedWithdrawal::shared();
  struct ShortTimeOut {
    std::vector<std::shared_ptr<os::net::HttpClient>> transports;
    ~ShortTimeOut() {
      for (const auto& t : transports) t->setTimeoutInterval(30);
    }
  } shortTimeOut;
  for (const auto& row : *screen_->viewModel()->orders()) {
    if (row->groupId() == id) shortTimeOut.transports.push_back(row->grabOrderService()->sessionManager()->transport());
  }
  ASSERT_EQ(shortTimeOut.transports.size(), 1u);
  shortTimeOut.transports.push_back(unconfirmed.service()->sessionManager()->transport());
  for (const auto& t : shortTimeOut.transports) t->setTimeoutInterval(3);
  sandbox_->state().setSetting("fault.slow-reply", std::string(kGrab) + ":3600," + kCash + ":3600");
  sandbox_->state().setSetting("fault.drop-reply", kCash);
  pressGrab(id);
  ASSERT_TRUE(screen_->operationInProgress());

  // Meanwhile: the personal centre, the wallet, the withdrawal page, 5.00 sent.
  centre_ = std::make_shared<QZPersonelViewController>();
  navigation_->pushViewController(centre_, false);
  ASSERT_TRUE(waitFor([&] { return centre_->viewModel()->successTimes() >= 1; }));
  wallet_ = std::make_shared<QZMyWalletNewViewController>();
  navigation_->pushViewController(wallet_, false);
  ASSERT_TRUE(waitFor([&] { return wallet_->accountIncome() && !wallet_->accountListLoading(); }));
  settle();
  auto header = wallet_->walletHeaderView();
  EXPECT_EQ(header->accountMoneyLabel()->text(), "197.50");
  std::string rows = withdrawalRows();
  size_t walletReads = requests(kWallet);
  auto page = openWithdrawal();
  ASSERT_TRUE(page);
  submitAmount(*page, "5");
  // Read before it is sent, and again once the app has given up on it (the request then goes again).
  ASSERT_TRUE(waitFor([&] {
    return page->state() == QZCDrawMoneyViewController::State::checking && requests(kWallet) == walletReads + 2;
  }));
  ASSERT_TRUE(waitFor([&] { return !screen_->operationInProgress(); }));
  ASSERT_TRUE(QZCActionKeeper::shared().held(kQZCGrabActionKind, id));  // kept (read: not made yet)
  EXPECT_FALSE(sandbox_->state().grabbingCourier(id));

  // The app has given up on both: the sandbox carries out what it holds as if their time had come (the
  // grab, the withdrawal, and the same withdrawal sent again, refused as seen, its answer lost too).
  ASSERT_TRUE(waitFor([&] {
    sandbox_->gateway().releaseDelayed();
    return !unconfirmed.isChecking() && unconfirmed.current() && sandbox_->state().grabbingCourier(id);
  }));
  EXPECT_EQ(sandbox_->state().grabbingCourier(id), "10001");

  // The grab's next reading finds the group his: its pick-up page opens over the withdrawal page. Both
  // readings fall due together; the sandbox holds the withdrawal's statement until the pick-up page is
  // up, so the withdrawal settles under it whichever reading the app makes first.
  sandbox_->state().setSetting("fault.slow-reply", std::string(kWallet) + ":3600");
  os::RunLoop::main().advance(QZCConfirmRetry::kFirstWait + 0.1);
  std::shared_ptr<QZSenderOrderViewController> pickUp;
  ASSERT_TRUE(waitFor([&] {
    pickUp = std::dynamic_pointer_cast<QZSenderOrderViewController>(navigation_->topViewController());
    return pickUp != nullptr;
  }));
  ASSERT_TRUE(waitFor([&] { return pickUp->shownAlert() != nullptr; }));
  os::RunLoop::main().advance(0.5);
  EXPECT_TRUE(unconfirmed.current());

  // The withdrawal's reading, let go, finds the row while the pick-up page covers its page.
  sandbox_->state().setSetting("fault.slow-reply", "");
  ASSERT_TRUE(waitFor([&] {
    sandbox_->gateway().releaseDelayed();
    return !unconfirmed.current();
  }));
  EXPECT_EQ(page->state(), QZCDrawMoneyViewController::State::done);
  settle();
  os::RunLoop::main().advance(2);
  settle();
  auto stack = navigation_->viewControllers();
  ASSERT_EQ(stack.size(), 5u);
  EXPECT_EQ(stack.back(), pickUp);
  EXPECT_EQ(stack[3], page);
  EXPECT_TRUE(pickUp->isPageOnScreen());
  EXPECT_TRUE(os::ui::driver::findByText(pickUp->view(), QZSenderOrderViewController::kGrabbedTitle));
  EXPECT_TRUE(os::ui::driver::findByText(pickUp->view(), "呼叫寄件人"));
  auto covered = qz_getExistHUD(*page->view());
  EXPECT_TRUE(!covered || covered->labelText() != "提现成功");
  testsupport::saveScreen(*delegate_->window_, "pick_up_page_over_a_settled_withdrawal");

  // Back on the withdrawal page: "提现成功".
  navigation_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.3);
  ASSERT_EQ(navigation_->topViewController(), page);
  auto hud = qz_getExistHUD(*page->view());
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->alpha(), 1);
  EXPECT_EQ(hud->labelText(), "提现成功");
  testsupport::saveScreen(*delegate_->window_, "withdrawal_told_after_pick_up_page");

  // Then the page closes onto the wallet, which says nothing more and shows the balance 5.00 lower.
  os::RunLoop::main().advance(2);
  settle();
  ASSERT_EQ(navigation_->topViewController(), wallet_);
  ASSERT_TRUE(waitFor([&] { return !wallet_->accountListLoading() && header->actionButton()->isEnabled(); }));
  settle();
  hud = qz_getExistHUD(*wallet_->view());
  EXPECT_TRUE(!hud || !hud->superview() || hud->alpha() == 0);
  EXPECT_EQ(header->accountMoneyLabel()->text(), "192.50");
  EXPECT_EQ(withdrawalRows(), std::to_string(std::stoi(rows) + 1));
  EXPECT_EQ(balanceBySqlite(), "192.50");
  EXPECT_EQ(grabRequests(), 1u);
}

// The app is killed while the first withdrawal request is still out (the sandbox holds it back). It was
// kept before it was sent: the keeper's record (the amount, no signed request) and the keychain's.
// After the relaunch the wallet shows it held; the courier leaves the wallet, and the keeper reads it by
// itself with no page open (the statement, then the same signed request again, which the sandbox holds
// too). Once the sandbox carries the first out, the next read finds it: the wallet opened next says
// "提现成功", once, and the ledger holds one withdrawal.
TEST_F(WalletSlowRoadTest, AWithdrawalOutWhenTheAppIsKilledIsReadWithNoPageOpenAndToldOnce) {
  showWallet();
  std::string rows = withdrawalRows();
  grabroad::SlowRoadTimeLimit giveUpSooner;
  sandbox_->state().setSetting("fault.slow-reply", std::string(kCash) + ":3600");
  auto page = openWithdrawal();
  ASSERT_TRUE(page);
  submitAmount(*page, "5");
  auto& unconfirmed = QZCUnconfirmedWithdrawal::shared();
  ASSERT_TRUE(waitFor([&] { return unconfirmed.isSending(); }));
  std::string defaults = os::UserDefaults::filePathForSuite(os::UserDefaults::standardSuiteName());
  EXPECT_EQ(testsupport::run("jq -c '.\"QZCActionKeeper.withdrawal.10001\" | fromjson | .actions | map(.asked)' " +
                             defaults),
            "[{\"cents\":500,\"money\":\"5\"}]\n");
  auto kept = os::security::Keychain::standard().get(QZCUnconfirmedWithdrawal::kKeychainService, "10001");
  ASSERT_TRUE(kept);
  EXPECT_NE(kept->find("\"sign\""), std::string::npos);

  // Killed with the request out: the pages and everything in memory go.
  navigation_->setViewControllers({std::make_shared<QZInternalBaseViewController>()}, false);
  page.reset();
  wallet_.reset();
  centre_.reset();
  unconfirmed.resetForRelaunch();
  QZCActionKeeper::shared().resetForRelaunch();

  // The wallet after the relaunch shows it held, and "提现" disabled.
  showWallet();
  auto header = wallet_->walletHeaderView();
  EXPECT_EQ(header->bindMirelleTipLabel()->text(), "提现 5.00 元结果确认中");
  EXPECT_FALSE(header->actionButton()->isEnabled());
  testsupport::saveScreen(*delegate_->window_, "wallet_withdrawal_held_after_relaunch");

  // Back on the centre: no page shows the withdrawal. The keeper reads it (the same signed request
  // goes again and is held back too, its answer lost at the time limit).
  navigation_->popViewControllerAnimated(false);
  std::weak_ptr<QZMyWalletNewViewController> gone = wallet_;
  wallet_.reset();
  header.reset();
  os::RunLoop::main().advance(0.5);
  ASSERT_TRUE(gone.expired());
  ASSERT_TRUE(waitFor([&] { return !unconfirmed.isChecking() && unconfirmed.current(); }));
  size_t walletReads = requests(kWallet);
  os::RunLoop::main().advance(QZCConfirmRetry::kFirstWait + 0.1);
  ASSERT_TRUE(waitFor([&] { return unconfirmed.isChecking() && requests(kWallet) == walletReads + 1; }));
  ASSERT_TRUE(waitFor([&] { return !unconfirmed.isChecking(); }));
  EXPECT_EQ(withdrawalRows(), rows);

  // The sandbox carries the first request out (those sent again are refused as seen); the next read
  // finds the row, with no page open.
  sandbox_->gateway().releaseDelayed();
  auto carriedOut = [&] {
    size_t carried = 0;
    for (const auto& line : logLines()) carried += line.find(std::string(kCash) + " ok (carried out ") != std::string::npos;
    return carried;
  };
  ASSERT_TRUE(waitFor([&] { return carriedOut() == 1; }));
  os::RunLoop::main().advance(QZCConfirmRetry::kLongestWait);
  ASSERT_TRUE(waitFor([&] { return !unconfirmed.current(); }));
  settle();
  EXPECT_EQ(withdrawalRows(),
            std::to_string(std::stoi(rows) + 1));
  EXPECT_FALSE(os::security::Keychain::standard().get(QZCUnconfirmedWithdrawal::kKeychainService, "10001"));

  // The wallet opened next says it, once, with the balance 5.00 lower.
  wallet_ = std::make_shared<QZMyWalletNewViewController>();
  navigation_->pushViewController(wallet_, false);
  ASSERT_TRUE(waitFor([&] { return wallet_->accountIncome() && !wallet_->accountListLoading(); }));
  os::RunLoop::main().advance(0.3);
  auto hud = qz_getExistHUD(*wallet_->view());
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->alpha(), 1);
  EXPECT_EQ(hud->labelText(), "提现成功");
  EXPECT_EQ(wallet_->walletHeaderView()->accountMoneyLabel()->text(), balanceBySqlite());
  EXPECT_TRUE(wallet_->walletHeaderView()->actionButton()->isEnabled());
  testsupport::saveScreen(*delegate_->window_, "wallet_told_a_withdrawal_out_at_a_kill");
  os::RunLoop::main().advance(2);
  navigation_->popViewControllerAnimated(false);
  wallet_ = std::make_shared<QZMyWalletNewViewController>();
  navigation_->pushViewController(wallet_, false);
  ASSERT_TRUE(waitFor([&] { return wallet_->accountIncome() && !wallet_->accountListLoading(); }));
  os::RunLoop::main().advance(0.3);
  hud = qz_getExistHUD(*wallet_->view());
  EXPECT_TRUE(!hud || !hud->superview() || hud->alpha() == 0);
  EXPECT_EQ(carriedOut(), 1u);
}

TEST_F(WalletRoadTest, TheKeystrokeRuleAndTheWholeAmountDecideWhatCanBeSent) {
  showWallet();
  auto page = openWithdrawal();
  ASSERT_TRUE(page);
  auto field = page->withdrawTextField();
  struct Case {
    const char* typed;
    const char* shown;
    bool enabled;
  } cases[] = {{"0", "", false}, {".", "", false}, {"5", "5", true}, {"12.345", "12.34", true},
               {"1..2", "1.2", true}, {"5abc", "5", true}, {"7.", "7.", false}};
  for (const auto& c : cases) {
    field->setText("");
    page->withdrawTextFieldTextChanged();
    os::ui::driver::typeText(field, c.typed);
    EXPECT_EQ(field->text(), c.shown) << c.typed;
    EXPECT_EQ(page->submitButton()->isEnabled(), c.enabled) << c.typed;
  }
  // A paste is judged whole: "5abc" passes the keystroke rule but is no amount.
  field->setText("");
  os::ui::driver::typeText(field, "5abc", false);
  EXPECT_EQ(field->text(), "5abc");
  EXPECT_FALSE(page->submitButton()->isEnabled());
}

TEST_F(WalletRoadTest, TheWithdrawalButtonRidesOnTheKeyboard) {
  showWallet();
  auto page = openWithdrawal();
  ASSERT_TRUE(page);
  os::RunLoop::main().advance(0.5);
  auto& keyboard = os::ui::Keyboard::shared();
  ASSERT_TRUE(keyboard.isVisible());  // the amount field takes the keys at once
  EXPECT_TRUE(page->isKeyboardShow());
  os::ui::Rect keys = page->view()->convertRectFromView(keyboard.frame(), nullptr);
  EXPECT_DOUBLE_EQ(page->submitButton()->frame().maxY(), keys.minY());
  EXPECT_DOUBLE_EQ(page->submitButtonOffsetY(), page->submitButton()->frame().minY());
  testsupport::saveScreen(*delegate_->window_, "withdrawal_keyboard");
  page->withdrawTextField()->resignFirstResponder();
  os::RunLoop::main().advance(0.5);
  EXPECT_FALSE(page->isKeyboardShow());
  EXPECT_DOUBLE_EQ(page->submitButton()->frame().maxY(), page->view()->bounds().size.height - 18);
  page->view()->setNeedsLayout();
  page->view()->layoutIfNeeded();
  EXPECT_DOUBLE_EQ(page->submitButton()->frame().maxY(), page->view()->bounds().size.height - 18);
}

TEST_F(WalletRoadTest, ABindFirstCourierSeesTheBindHeader) {
  sandbox::setPaymentState(sandbox_->state(), "10001", {true, false, "", ""});
  showWallet();
  EXPECT_EQ(wallet_->headerType(), QZMyWalletHeaderTypeBindFirst);
  EXPECT_EQ(wallet_->walletHeaderView()->bindMirelleTipLabel()->text(), "绑定本人Mirello后才能提现");
  EXPECT_FALSE(wallet_->walletHeaderView()->bindMirelleTipLabel()->isHidden());
  // Each question mark stands clear to the right of its title.
  auto header = wallet_->walletHeaderView();
  for (const auto& button : {header->totalSentFeeButton(), header->totalRewardButton()}) {
    button->layoutIfNeeded();
    EXPECT_LE(button->titleLabel()->frame().maxX(), button->imageView()->frame().minX())
        << button->titleLabel()->text();
  }
  testsupport::saveScreen(*delegate_->window_, "wallet_bind_header");
}

// Each kind of record its own icon: a subsidy is not shown as a sender's fee.
TEST(WalletRowTest, EachKindOfRecordHasItsOwnIcon) {
  auto cell = std::make_shared<QZMyWalletNewCellTableViewCell>(os::ui::TableViewCellStyle::defaultStyle, "row");
  struct Case {
    const char* type;
    const char* icon;
    const char* name;
  } cases[] = {{"SEND_FEE", "寄件费", "王女士"}, {"OTHER_REWARD", "奖励费", "(Pobmi)"}, {"SUBSIDY", "补贴", "(Pobmi)"},
               {"CASH", "提现", ""},           {"SOMETHING_NEW", "寄件费", "王女士"}};
  std::set<std::string> icons;
  for (const auto& c : cases) {
    auto r = std::make_shared<QZIncome>();
    r->type = c.type;
    r->basic_income = "3.00";
    r->sender_name = "王女士";
    cell->configCellWithItem(r);
    auto icon = cell->cashImageView()->image();
    ASSERT_TRUE(icon) << c.type;
    EXPECT_EQ(icon->name(), c.icon) << c.type;
    EXPECT_EQ(cell->nameLabel()->text(), c.name) << c.type;
    icons.insert(icon->name());
  }
  EXPECT_EQ(icons.size(), 4u);
}

TEST(WalletRowTest, RowsSignAmountsAndNameWithdrawalParts) {
  auto cell = std::make_shared<QZMyWalletNewCellTableViewCell>(os::ui::TableViewCellStyle::defaultStyle, "row");
  struct Case {
    const char* type;
    const char* amount;
    const char* cash;
    const char* pobmi;
    const char* sign;
    const char* name;
  } cases[] = {{"SEND_FEE", "12.00", "", "", "+12.00", "王女士"}, {"CASH", "12.00", "", "", "-12.00", ""},
               {"CASH", "-3.00", "", "", "-3.00", ""},          {"SEND_FEE", "+3.00", "", "", "+3.00", "王女士"},
               {"CASH", "25", "20", "5", "-25", "(20元+5Pobmi)"}, {"CASH", "20", "20", "0", "-20", ""},
               {"CASH", "5", "0", "5", "-5", "(Pobmi)"},        {"CASH", "0.50", "0.50", "0", "-0.50", ""},
               {"OTHER_REWARD", "2", "", "", "+2", "(Pobmi)"}};
  for (const auto& c : cases) {
    auto r = std::make_shared<QZIncome>();
    r->type = c.type;
    r->basic_income = c.amount;
    r->withdrawItemCash = c.cash;
    r->withdrawItemPbCoin = c.pobmi;
    r->sender_name = "王女士";
    r->occur_time = "2017-05-02 09:30:15";
    cell->configCellWithItem(r);
    EXPECT_EQ(cell->cashMoneyLabel()->text(), c.sign) << c.type << c.amount;
    EXPECT_EQ(cell->nameLabel()->text(), c.name) << c.type << c.amount;
    EXPECT_EQ(cell->timeLabel()->text(), "2017-05-02 09:30");
    EXPECT_EQ(QZMyWalletNewCellTableViewCell::cellHeightWithItem(r), 61);
  }
  auto reward = std::make_shared<QZIncome>();
  reward->order_reward = os::Value::object();
  reward->occur_time = "2017/05/02 09:30";
  cell->configCellWithItem(reward);
  EXPECT_TRUE(cell->showMultiLine());
  EXPECT_FALSE(cell->orderImageView()->isHidden());
  EXPECT_EQ(cell->timeLabel()->text(), "");
  EXPECT_EQ(QZMyWalletNewCellTableViewCell::cellHeightWithItem(reward), 90);
  auto plain = std::make_shared<QZIncome>();
  cell->configCellWithItem(plain);
  EXPECT_TRUE(cell->orderImageView()->isHidden());
}

}  // namespace

// An unbinding held from the profile page (its answer lost) settles while the withdrawal page is open:
// the page reads the binding again, its account line says "未绑定" in place of an empty account, and
// "提现" is not offered, whatever amount is typed; nothing is sent.
TEST_F(WalletRoadTest, AnUnbindingSettledUnderTheWithdrawalPageTakesTheWithdrawalAway) {
  showWallet();
  auto page = openWithdrawal();
  ASSERT_TRUE(page);
  settle();
  EXPECT_EQ(page->mirelleAccountLabel()->text(), "Mirello账号 cou***@pay.example");
  auto type = [&](const std::string& amount) {
    page->withdrawTextField()->setText(amount);
    page->withdrawTextFieldTextChanged();
  };
  type("0.10");
  EXPECT_TRUE(page->submitButton()->isEnabled());

  // The unbinding, its answer lost, is held; the service has carried it out.
  QZCMirelleActionKind::ensureRegistered();
  auto& keeper = QZCActionKeeper::shared();
  auto begun = keeper.begin(kQZCMirelleUnbindActionKind, "");
  ASSERT_EQ(begun.verdict, QZCActionKeeper::Begin::send);
  keeper.sent(begun.ticket, QZCActionKeeper::Fate::held);
  sandbox::setPaymentState(sandbox_->state(), "10001", {true, false, "", ""});
  os::RunLoop::main().advance(0.1);
  keeper.readNow(kQZCMirelleUnbindActionKind, "");
  ASSERT_TRUE(waitFor([&] { return !keeper.isHeld(kQZCMirelleUnbindActionKind, ""); }));
  settle();
  os::RunLoop::main().advance(0.5);
  settle();

  EXPECT_EQ(page->mirelleAccountLabel()->text(), std::string("Mirello账号 ") + kQZCDrawMoneyUnboundText);
  EXPECT_FALSE(page->submitButton()->isEnabled());
  type("0.20");
  EXPECT_FALSE(page->submitButton()->isEnabled());
  page->submitButtonClick();
  settle();
  EXPECT_EQ(requests("vendrel.pobble.accout.cashwithtype"), 0u);
  EXPECT_EQ(page->state(), QZCDrawMoneyViewController::State::idle);
  testsupport::saveScreen(*delegate_->window_, "withdrawal_after_unbinding");
}

namespace {

// The wallet says "提现成功" (a withdrawal answered after its page had gone) at the very instant a held
// grab, settled then by its read, opens its pick-up page over the wallet: the words were never seen. They
// go back to the keeper, and the wallet says them again once the courier is back on it, once.
TEST_F(WalletSlowRoadTest, WordsTheWalletSaysAsAGrabsPickUpPageCoversItAreToldWhenHeIsBackOnIt) {
  constexpr const char* kCoveredGrab = "vendrel.pobble.graborder.applytask";
  constexpr const char* kCoveredGrabRead = "vendrel.pobble.graborder.getavailabletasklist";
  std::string id = createGroup(1, 31);
  showScreen(4);
  settle();
  // The grab is carried out and its answer lost: held, and its read (the list first) held back.
  sandbox_->state().setSetting("fault.drop-reply", kCoveredGrab);
  sandbox_->state().setSetting("fault.slow-reply", std::string(kCoveredGrabRead) + ":3600," + kCash + ":3600");
  pressGrab(id);
  ASSERT_TRUE(waitFor([&] { return sandbox_->gateway().heldBack(kCoveredGrabRead) >= 1; }));
  EXPECT_EQ(sandbox_->state().grabbingCourier(id), "10001");
  ASSERT_TRUE(QZCActionKeeper::shared().held(kQZCGrabActionKind, id));

  // Meanwhile his wallet, over the list, and 5.00 withdrawn (its page gone before the answer).
  wallet_ = std::make_shared<QZMyWalletNewViewController>();
  navigation_->pushViewController(wallet_, false);
  ASSERT_TRUE(waitFor([&] { return wallet_->accountIncome() && !wallet_->accountListLoading(); }));
  os::RunLoop::main().advance(0.1);
  auto& unconfirmed = QZCUnconfirmedWithdrawal::shared();
  std::optional<QZCWithdrawFacts> before;
  unconfirmed.service()->readFacts([&](os::Result<QZCWithdrawFacts> read) { before = read ? *read : QZCWithdrawFacts{}; });
  ASSERT_TRUE(waitFor([&] { return before.has_value(); }));
  unconfirmed.withdraw("5", 500, *before, nullptr);
  ASSERT_TRUE(waitFor([&] { return sandbox_->gateway().heldBack(kCash) == 1; }));

  // The withdrawal is answered: the wallet says "提现成功". In that same instant (the clock stands
  // still) the grab's read finds the group his, and its pick-up page opens over the wallet.
  sandbox_->gateway().releaseDelayed(kCash);
  ASSERT_TRUE(waitFor([&] {
    auto hud = qz_getExistHUD(*wallet_->view());
    return hud && hud->labelText() == "提现成功";
  }));
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCWithdrawalKind, ""));
  sandbox_->state().setSetting("fault.slow-reply", "");
  sandbox_->gateway().releaseDelayed(kCoveredGrabRead);
  std::shared_ptr<QZSenderOrderViewController> pickUp;
  ASSERT_TRUE(waitFor([&] {
    pickUp = std::dynamic_pointer_cast<QZSenderOrderViewController>(navigation_->topViewController());
    return pickUp != nullptr;
  }));
  EXPECT_TRUE(QZCActionKeeper::shared().hasUntold(kQZCWithdrawalKind, "")) << "the covered words were dropped";
  // He stays on the pick-up page a while: what the wallet had up is long gone.
  settle();
  os::RunLoop::main().advance(5);
  settle();
  testsupport::saveScreen(*delegate_->window_, "pick_up_page_over_the_wallets_words");

  // Back on the wallet: "提现成功", once.
  navigation_->popToViewController(wallet_, false);
  os::RunLoop::main().advance(0.3);
  ASSERT_EQ(navigation_->topViewController(), wallet_);
  auto hud = qz_getExistHUD(*wallet_->view());
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->alpha(), 1);
  EXPECT_EQ(hud->labelText(), "提现成功");
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCWithdrawalKind, ""));
  testsupport::saveScreen(*delegate_->window_, "wallet_words_told_again");
}

}  // namespace
