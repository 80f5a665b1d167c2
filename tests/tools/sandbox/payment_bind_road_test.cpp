// Binding the payment account on the sandbox, as a bind-first courier: the wallet's bind header, the SMS
// code read with `courier-sandbox sms` (a wrong one shakes the code box), the sign step, the simulated
// payment app approving under the scheme of the environment's app key, its result coming back through
// the app's URL entry, the binding the sandbox makes, and the withdraw header. A cancel, a hand-made
// result with an invented code, a replayed code and a result under another scheme bind nothing.
#include <gtest/gtest.h>

#include "QZCProfile/PostmanInfo/QZPostmanInfoNewViewController.h"
#include "QZCProfile/QZCProfilePages.h"
#include "base/QZCConfirmRetry.h"
#include "tools/sandbox/WebPages.h"
#include "ui/QZWebViewController.h"
#include "QZCProfile/RealName/QZRealNameVerifiedService.h"
#include "QZCProfile/Wallet/QZMyWalletNewViewController.h"
#include "QZCProfile/Withdraw/QZCDrawMoneyViewController.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "os/pay/PaymentService.h"
#include "shell/Business/Auth/Manager/DWKJumpService.h"
#include "tests/tools/sandbox/AccountRoadFixture.h"
#include "tests/tools/sandbox/GrabRoadFixture.h"
#include "tools/sandbox/Account.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "tests/support/ui/Screens.h"
#include "ui/QZCHUD.h"
#include "ui/QZCWindowCategory.h"

namespace {

const std::string kCli = (testsupport::binaryDir() / "tools/sandbox/courier-sandbox").string();

// The app's delegate hands URLs that come back to the URL entry, as the shell does.
class URLEntryDelegate : public grabroad::TestAppDelegate {
 public:
  bool applicationOpenURL(os::ui::Application& app, const std::string& url, const std::string& source,
                          const os::Value& annotation) override {
    urls.push_back(url);
    return DWKJumpService::sharedService().applicationOpenURL(app, url, source, annotation);
  }
  std::vector<std::string> urls;
};

class PaymentBindRoadTest : public accountroad::AccountRoadTest {
 protected:
  void SetUp() override {
    AccountRoadTest::SetUp();
    freshPaymentRoad();
    sandbox::setPaymentState(sandbox_->state(), "10001", {true, false, "", ""});
    if (auto profile = QZCSessionFacts::sharedInstance().profile()) profile->mirelleAccount.reset();
  }
  void TearDown() override {
    wallet_.reset();
    os::pay::sim::reset();
    accountroad::resetBetweenTests();
    AccountRoadTest::TearDown();
  }
  void showWallet() {
    delegate_ = entry_ = std::make_shared<URLEntryDelegate>();
    os::ui::Application::sharedApplication().setDelegate(delegate_);
    wallet_ = std::make_shared<QZMyWalletNewViewController>();
    navigation_ = std::make_shared<os::ui::NavigationController>(wallet_);
    delegate_->window_ = os::ui::driver::show(navigation_);
    ASSERT_TRUE(waitFor([&] { return wallet_->accountIncome() && !wallet_->accountListLoading(); }));
    settle();
    ASSERT_EQ(wallet_->headerType(), QZMyWalletHeaderTypeBindFirst);
    ASSERT_FALSE(wallet_->walletHeaderView()->bindMirelleTipLabel()->isHidden());
  }
  std::string bound() {
    std::string out = testsupport::run("sqlite3 -cmd '.timeout 10000' " + (dir_ / "sandbox.db").string() +
                                       " \"SELECT bound_account FROM payment_accounts WHERE qz_user_id = '10001'\"");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // The code of the last SMS to his phone, as `courier-sandbox sms` prints it.
  std::string smsCode() {
    int status = 0;
    std::string out = testsupport::run(kCli + " sms --state " + dir_.string() + " --mobile 13800000001", &status);
    EXPECT_EQ(status, 0) << out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  // Taps the bind header, types the SMS code and confirms: the popup closes and the sign step runs.
  void passTheSmsCheck(bool tryAWrongCodeFirst = false) {
    // At most one SMS a minute goes to a number: the earlier codes of this test are made older (the
    // running sandbox may hold the file for a moment, hence the busy time-out).
    int aged = 0;
    std::string out = testsupport::run("sqlite3 -cmd '.timeout 10000' " + (dir_ / "sandbox.db").string() +
                                       " \"UPDATE sms_codes SET created = created - 120000 WHERE mobile = '13800000001'\" 2>&1",
                                       &aged);
    ASSERT_EQ(aged, 0) << out;
    auto header = wallet_->walletHeaderView();
    auto before = wallet_->verifyMobileView();
    wallet_->myWalletHeaderViewDidTapActionView(*header, *header->actionButton());
    ASSERT_TRUE(waitFor([&] { return requests("vendrel.pardo.common.code.send") > sent_; }));
    sent_ = requests("vendrel.pardo.common.code.send");
    // The card shows once the service has taken the send.
    ASSERT_TRUE(waitFor([&] { return wallet_->verifyMobileView() && wallet_->verifyMobileView() != before; }));
    auto popup = wallet_->verifyMobileView();
    std::string code = smsCode();
    ASSERT_EQ(code.size(), 6u) << code;
    if (tryAWrongCodeFirst) {
      popup->smsTextField()->setText(code == "000000" ? "111111" : "000000");
      popup->commitBtnClick(*popup->commitButton());
      settle();
      EXPECT_TRUE(popup->smsContentView()->layer().animationForKey("shake"));
      EXPECT_TRUE(popup->superview());  // still up
      EXPECT_TRUE(popup->isCountingDown());
      testsupport::saveScreen(*delegate_->window_, "payment_bind_wrong_code");
    }
    size_t signs = requests("vendrel.pardo.mirelle.auth.sign");
    popup->smsTextField()->setText(code);
    popup->commitBtnClick(*popup->commitButton());
    ASSERT_TRUE(waitFor([&] { return requests("vendrel.pardo.mirelle.auth.sign") > signs; }));
    settle();
    EXPECT_FALSE(popup->isCountingDown());
  }

  std::shared_ptr<URLEntryDelegate> entry_;
  std::shared_ptr<QZMyWalletNewViewController> wallet_;
  size_t sent_ = 0;
};

TEST_F(PaymentBindRoadTest, ABindFirstCourierBindsThroughThePaymentAppAndGetsTheWithdrawHeader) {
  showWallet();
  testsupport::saveScreen(*delegate_->window_, "payment_bind_before");
  passTheSmsCheck(true);
  auto asked = os::pay::sim::requests();
  ASSERT_EQ(asked.size(), 1u);
  // The scheme of app key 60718295, as a python3 one-liner writes it.
  std::string expected = testsupport::run("python3 -c \"print('QZ%08X' % 60718295)\"");
  while (!expected.empty() && expected.back() == '\n') expected.pop_back();
  EXPECT_EQ(asked[0].scheme, expected);
  EXPECT_FALSE(os::pay::sim::targetIdOf(asked[0].infoText).empty());
  size_t summaries = requests("vendrel.nbbalance.trellis.mywallet");
  EXPECT_FALSE(wallet_->accountIncome()->couldWithdraw);  // no payee before the binding
  ASSERT_TRUE(os::pay::sim::approve());
  ASSERT_TRUE(waitFor([&] { return requests("vendrel.pardo.mirelle.certify") == 1; }));
  ASSERT_TRUE(waitFor([&] { return wallet_->headerType() == QZMyWalletHeaderTypeWithdraw; }));
  settle();
  // The summary is read again after the binding: the withdrawal is offered at once.
  ASSERT_TRUE(waitFor([&] { return requests("vendrel.nbbalance.trellis.mywallet") == summaries + 1 && !wallet_->accountListLoading(); }));
  settle();
  EXPECT_TRUE(wallet_->accountIncome()->couldWithdraw);
  EXPECT_TRUE(wallet_->walletHeaderView()->actionButton()->isEnabled());
  ASSERT_EQ(entry_->urls.size(), 1u);
  EXPECT_EQ(entry_->urls[0].rfind(expected + "://safepay/?", 0), 0u);
  EXPECT_EQ(bound(), "courier1@pay.example");
  auto profile = QZCSessionFacts::sharedInstance().profile();
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->mirelleAccount, "courier1@pay.example");
  EXPECT_EQ(profile->identityCard, "330***********0001");
  testsupport::saveScreen(*delegate_->window_, "payment_bind_withdraw_header");
  // The withdrawal page names the account masked.
  auto header = wallet_->walletHeaderView();
  wallet_->myWalletHeaderViewDidTapActionView(*header, *header->actionButton());
  os::RunLoop::main().advance(0.5);
  auto page = std::dynamic_pointer_cast<QZCDrawMoneyViewController>(navigation_->viewControllers().back());
  ASSERT_TRUE(page);
  page->view()->layoutIfNeeded();
  EXPECT_NE(page->mirelleAccountLabel()->text().find("cou***@pay.example"), std::string::npos) << page->mirelleAccountLabel()->text();
}

TEST_F(PaymentBindRoadTest, CancelInventedCodeReplayAndAnotherSchemeBindNothing) {
  showWallet();
  auto certified = [&] { return requests("vendrel.pardo.mirelle.certify"); };
  // Cancelled in the payment app: nothing goes on.
  passTheSmsCheck();
  ASSERT_TRUE(os::pay::sim::cancel());
  settle();
  EXPECT_EQ(certified(), 0u);
  // A result URL made by hand with an invented code: the sandbox refuses it, the message shows.
  passTheSmsCheck();
  std::string scheme = os::pay::sim::requests().back().scheme;
  std::string target = os::pay::sim::targetIdOf(os::pay::sim::requests().back().infoText);
  std::string invented = target + ".2088000000000001." + std::string(64, 'a');
  os::ui::Application::sharedApplication().deliverOpenURL(
      os::pay::PaymentService::resultURL(scheme, os::pay::sim::approvalResult(invented, "02002088000000000001")));
  ASSERT_TRUE(waitFor([&] { return certified() == 1; }));
  settle();
  auto hud = qz_HUDFeedback().getExistHUD(*wallet_->view());
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->detailsLabelText(), "授权失败，请重试");
  EXPECT_EQ(wallet_->headerType(), QZMyWalletHeaderTypeBindFirst);
  // A real approval binds; its result delivered again after an unbind binds nothing.
  passTheSmsCheck();
  ASSERT_TRUE(os::pay::sim::approve());
  ASSERT_TRUE(waitFor([&] { return certified() == 2 && wallet_->headerType() == QZMyWalletHeaderTypeWithdraw; }));
  settle();
  std::string approval = entry_->urls.back();
  EXPECT_EQ(bound(), "courier1@pay.example");
  sandbox::setPaymentState(sandbox_->state(), "10001", {true, false, "", ""});
  auto fresh = std::make_shared<QZMyWalletNewViewController>();
  wallet_ = fresh;
  navigation_->setViewControllers({fresh}, false);
  ASSERT_TRUE(waitFor([&] { return wallet_->accountIncome() && !wallet_->accountListLoading(); }));
  settle();
  ASSERT_EQ(wallet_->headerType(), QZMyWalletHeaderTypeBindFirst);
  passTheSmsCheck();
  os::ui::Application::sharedApplication().deliverOpenURL(approval);
  ASSERT_TRUE(waitFor([&] { return certified() == 3; }));
  settle();
  EXPECT_EQ(bound(), "");
  EXPECT_EQ(wallet_->headerType(), QZMyWalletHeaderTypeBindFirst);
  // A good code coming back under a scheme that is not the app's binding scheme: the URL entry leaves it
  // alone, nothing is certified.
  passTheSmsCheck();
  std::string target2 = os::pay::sim::targetIdOf(os::pay::sim::requests().back().infoText);
  std::string good = os::pay::sim::authCode(sandbox_->state().setting("payment.app.secret").value_or(""), target2,
                                            "2088000000000001");
  os::ui::Application::sharedApplication().deliverOpenURL(
      os::pay::PaymentService::resultURL("QZ00003039", os::pay::sim::approvalResult(good, "02002088000000000001")));
  settle();
  EXPECT_EQ(certified(), 3u);
  EXPECT_EQ(bound(), "");
}

// The HUD text a view shows now ("" without one).
std::string hudText(os::ui::View& view) {
  auto hud = qz_HUDFeedback().getExistHUD(view);
  if (!hud || !hud->superview() || hud->alpha() == 0) return "";
  return hud->detailsLabelText().empty() ? hud->labelText() : hud->detailsLabelText();
}

// A code send the service refuses (here for a number that is not the courier's) says so in its words
// and starts no countdown: the wallet's bind card and the one of "个人资料", first sends and resends.
TEST_F(PaymentBindRoadTest, ARefusedCodeSendSaysSoAndStartsNoCountdown) {
  showWallet();
  auto profile = QZCSessionFacts::sharedInstance().profile();
  ASSERT_TRUE(profile);
  constexpr const char* kRefused = "只能向本人手机号发送验证码";
  auto header = wallet_->walletHeaderView();
  profile->mobile = "13900000000";
  wallet_->myWalletHeaderViewDidTapActionView(*header, *header->actionButton());
  ASSERT_TRUE(waitFor([&] { return requests("vendrel.pardo.common.code.send") == 1; }));
  settle();
  EXPECT_FALSE(wallet_->verifyMobileView());
  EXPECT_EQ(hudText(*wallet_->view()), kRefused);
  testsupport::saveScreen(*delegate_->window_, "wallet_code_send_refused");

  // A resend refused: the card's countdown stops and its button can be tapped again.
  profile->mobile = "13800000001";
  wallet_->myWalletHeaderViewDidTapActionView(*header, *header->actionButton());
  ASSERT_TRUE(waitFor([&] { return wallet_->verifyMobileView() != nullptr; }));
  auto card = wallet_->verifyMobileView();
  EXPECT_TRUE(card->isCountingDown());
  os::RunLoop::main().advance(61);
  profile->mobile = "13900000000";
  card->getSMSCode(*card->smsButton());
  ASSERT_TRUE(waitFor([&] { return requests("vendrel.pardo.common.code.send") == 3; }));
  settle();
  EXPECT_FALSE(card->isCountingDown());
  EXPECT_TRUE(card->smsButton()->isEnabled());
  ASSERT_TRUE(qz_hudWindow());
  EXPECT_EQ(hudText(*qz_hudWindow()), kRefused);
  card->dismiss();
  os::RunLoop::main().advance(2);

  // "个人资料"'s bind card alike.
  auto info = std::make_shared<QZPostmanInfoNewViewController>();
  navigation_->pushViewController(info, false);
  ASSERT_TRUE(waitFor([&] { return !info->isLoading() && !info->dataSource().empty(); }));
  settle();
  ASSERT_FALSE(info->dataSource()[0][2].hasBindedMirelle);
  info->infoTableView()->layoutIfNeeded();
  auto row = std::dynamic_pointer_cast<QZPostmanInfoCell>(info->infoTableView()->cellForRowAtIndexPath(os::ui::IndexPath::forRow(2, 0)));
  ASSERT_TRUE(row);
  ASSERT_TRUE(os::ui::driver::tap(row->mirelleButton()));
  ASSERT_TRUE(waitFor([&] { return requests("vendrel.pardo.common.code.send") == 4; }));
  settle();
  EXPECT_FALSE(info->verifyMobileView());
  EXPECT_EQ(hudText(*info->view()), kRefused);
  testsupport::saveScreen(*delegate_->window_, "profile_code_send_refused");
  profile->mobile = "13800000001";
}

// The sandbox holds the binding back until the test has it carry it out (Gateway::releaseDelayed), after
// the app has given up (at kSlowRoadTimeLimit here, not its 30 s).
class PaymentBindSlowRoadTest : public PaymentBindRoadTest {};

// A binding answered after the app gave up (read: nothing bound yet, not made yet, the bind header offered
// again) settles while the courier reads the wallet's help page ("?"): the wallet is not on screen then.
// Back on the wallet, the withdraw header and "绑定成功", said then.
TEST_F(PaymentBindSlowRoadTest, ABindingSettledUnderTheHelpPageIsToldBackOnTheWallet) {
  os::Value shipped = os::parseJSON(testsupport::readFile(testsupport::sourceDir() / "resources/settings/web.json"));
  std::string hostPort = "localhost:" + std::to_string(sandbox_->gateway().port());
  testsupport::writeFile(settings_ / "web.json", os::jsonText(sandbox::sandboxWebSettings(shipped, "localhost", hostPort)));
  showWallet();
  constexpr const char* kCertify = "vendrel.pardo.mirelle.certify";
  grabroad::SlowRoadTimeLimit giveUpSooner;
  sandbox_->state().setSetting("fault.slow-reply", std::string(kCertify) + ":3600");
  passTheSmsCheck();
  ASSERT_TRUE(os::pay::sim::approve());
  ASSERT_TRUE(waitFor([&] {
    auto kept = QZCActionKeeper::shared().held(kQZCMirelleBindActionKind, "");
    return kept && kept->notMadeYet && QZCTrellisSessionManager::requestsInFlight() == 0;
  }));
  settle();
  EXPECT_FALSE(wallet_->isBindingUnconfirmed());
  EXPECT_EQ(wallet_->headerType(), QZMyWalletHeaderTypeBindFirst);

  wallet_->gotoCommonQuestion();  // the "?" of its bar
  os::RunLoop::main().advance(0.5);
  auto help = std::dynamic_pointer_cast<QZWebViewController>(navigation_->viewControllers().back());
  ASSERT_TRUE(help);
  EXPECT_FALSE(wallet_->view()->window());

  // Bound now; the next reading of the bind status finds it, under the help page.
  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return carriedOutLate(kCertify); }, 15));
  settle();
  ASSERT_TRUE(advanceUntil([&] { return !QZCActionKeeper::shared().held(kQZCMirelleBindActionKind, ""); },
                           QZCConfirmRetry::kLongestWait + 1));
  settle();
  ASSERT_EQ(navigation_->viewControllers().back(), help);
  EXPECT_EQ(wallet_->headerType(), QZMyWalletHeaderTypeWithdraw);
  EXPECT_NE(hudText(*wallet_->view()), "绑定成功");
  testsupport::saveScreen(*delegate_->window_, "wallet_help_page_while_bound");

  navigation_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.3);
  EXPECT_EQ(hudText(*wallet_->view()), "绑定成功");
  EXPECT_EQ(bound(), "courier1@pay.example");
  EXPECT_EQ(QZCSessionFacts::sharedInstance().profile()->mirelleAccount, "courier1@pay.example");
  EXPECT_EQ(requests("vendrel.pardo.mirelle.auth.sign"), 1u);
  EXPECT_EQ(os::pay::sim::requests().size(), 1u);
  testsupport::saveScreen(*delegate_->window_, "wallet_told_bound_after_help_page");
}

}  // namespace

namespace {

// A binding answered in time after the courier left the wallet (its page gone while the answer was on
// its way): the session's profile takes the bound account all the same, so the withdrawal page names
// it, and nothing is held.
TEST_F(PaymentBindSlowRoadTest, ABindingAnsweredAfterTheWalletWasLeftStillSetsTheProfilesAccount) {
  showWallet();
  constexpr const char* kLeftWalletCertify = "vendrel.pardo.mirelle.certify";
  sandbox_->state().setSetting("fault.slow-reply", std::string(kLeftWalletCertify) + ":3600");
  passTheSmsCheck();
  ASSERT_TRUE(os::pay::sim::approve());
  auto sending = [] {
    auto action = QZCActionKeeper::shared().held(kQZCMirelleBindActionKind, "");
    return action && action->inFlight;
  };
  ASSERT_TRUE(waitFor(sending));

  std::weak_ptr<QZMyWalletNewViewController> gone = wallet_;
  wallet_.reset();
  navigation_.reset();
  delegate_->window_.reset();
  os::ui::driver::reset();
  os::RunLoop::main().advance(0.5);
  ASSERT_TRUE(gone.expired());

  ASSERT_TRUE(waitFor([&] { return sandbox_->gateway().releaseDelayed(kLeftWalletCertify) == 1; }));
  ASSERT_TRUE(waitFor([&] { return carriedOutLate(kLeftWalletCertify); }, 15));
  ASSERT_TRUE(waitFor([] { return !QZCActionKeeper::shared().held(kQZCMirelleBindActionKind, ""); }));
  settle();
  EXPECT_EQ(bound(), "courier1@pay.example");
  auto profile = QZCSessionFacts::sharedInstance().profile();
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->mirelleAccount, "courier1@pay.example");
  EXPECT_EQ(profile->identityCard, "330***********0001");
}

}  // namespace
