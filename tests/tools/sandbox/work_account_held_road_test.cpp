// The account centre's actions kept at a relaunch, on the sandbox: a change of mobile, a bind and an
// unbind of the payment account whose answer the app gave up on (after kSlowRoadTimeLimit here, the
// sandbox holding the request back), the app then started again. While the reads of the state cannot
// tell, the pages opened after the relaunch show the hold in themselves ("确认中" on the row's button),
// and a tap on it only reads; once a read shows the state unchanged (not made yet) they offer the action
// again. Once the sandbox carries the request out, the next read settles it, the pages follow the
// service's state and the outcome is said once. Nothing is sent twice.
#include <gtest/gtest.h>

#include "QZCProfile/Common/QZCAccountActionKinds.h"
#include "QZCProfile/PostmanInfo/QZCChangeMobileViewControllers.h"
#include "QZCProfile/PostmanInfo/QZPostmanInfoNewViewController.h"
#include "QZCProfile/QZCProfilePages.h"
#include "QZCProfile/RealName/QZRealNameVerifiedService.h"
#include "QZCProfile/Wallet/QZMyWalletNewViewController.h"
#include "QZCProfile/Withdraw/QZCDrawMoneyViewController.h"
#include "QZCUser/Auth/QZCMobileVerifyView.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "base/QZCConfirmRetry.h"
#include "os/pay/PaymentService.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "shell/Business/Auth/Manager/DWKJumpService.h"
#include "tests/support/ui/Screens.h"
#include "tests/tools/sandbox/AccountRoadFixture.h"
#include "tests/tools/sandbox/GrabRoadFixture.h"
#include "tools/sandbox/Account.h"
#include "ui/QZCHUD.h"
#include "ui/QZPopPromptView.h"
#include "ui/QZPopVerifyMobileView.h"

namespace {

constexpr const char* kHeldRoadCheck = "vendrel.member.wireless.courier.checkbindingmobilecode";
constexpr const char* kHeldRoadUserInfo = "vendrel.pobble.delivery.userinfo";
constexpr const char* kHeldRoadCertify = "vendrel.pardo.mirelle.certify";
constexpr const char* kHeldRoadUnbind = "vendrel.pardo.mirelle.unbind.auth.new";
constexpr const char* kHeldRoadStatus = "vendrel.pardo.mirelle.bind.status.get";
constexpr const char* kHeldRoadCodeSend = "vendrel.pardo.common.code.send";

// The payment app's result comes back through the app's URL entry, as the shell hands it on.
class HeldRoadURLEntry : public grabroad::TestAppDelegate {
 public:
  bool applicationOpenURL(os::ui::Application& app, const std::string& url, const std::string& source,
                          const os::Value& annotation) override {
    return DWKJumpService::sharedService().applicationOpenURL(app, url, source, annotation);
  }
};

class AccountHeldRoadTest : public accountroad::AccountRoadTest {
 protected:
  void SetUp() override {
    AccountRoadTest::SetUp();
    freshPaymentRoad();
  }
  void TearDown() override {
    wallet_.reset();
    profile_.reset();
    os::pay::sim::reset();
    accountroad::resetBetweenTests();
    AccountRoadTest::TearDown();
  }
  // A window with an empty page at the root of its stack, as the personal centre would be.
  void showStack() {
    delegate_ = std::make_shared<HeldRoadURLEntry>();
    os::ui::Application::sharedApplication().setDelegate(delegate_);
    navigation_ = std::make_shared<os::ui::NavigationController>(std::make_shared<os::ui::ViewController>());
    delegate_->window_ = os::ui::driver::show(navigation_);
  }
  // The app is killed and started again (the courier signed in still): no page, nothing in memory but
  // what the defaults keep.
  void relaunch() {
    std::weak_ptr<os::ui::NavigationController> gone = navigation_;
    std::weak_ptr<QZPostmanInfoNewViewController> profileGone = profile_;
    wallet_.reset();
    profile_.reset();
    navigation_.reset();
    if (delegate_) delegate_->window_.reset();
    os::ui::driver::reset();
    qz_HUDFeedback().reset();
    os::RunLoop::main().advance(0.1);
    EXPECT_TRUE(gone.expired());  // no page of the killed app is left
    EXPECT_TRUE(profileGone.expired());
    QZCActionKeeper::shared().resetForRelaunch();
    showStack();
  }
  void showProfile() {
    profile_ = std::make_shared<QZPostmanInfoNewViewController>();
    navigation_->pushViewController(profile_, false);
    ASSERT_TRUE(waitFor([&] { return !profile_->isLoading() && !profile_->dataSource().empty(); }));
    settle();
  }
  void showWallet() {
    wallet_ = std::make_shared<QZMyWalletNewViewController>();
    navigation_->pushViewController(wallet_, false);
    ASSERT_TRUE(waitFor([&] { return wallet_->accountIncome() && !wallet_->accountListLoading(); }));
    settle();
  }
  const QZPostmanInfoItem& item(long row) const { return profile_->dataSource()[0][static_cast<std::size_t>(row)]; }
  std::shared_ptr<QZPostmanInfoCell> cell(long row) {
    profile_->infoTableView()->layoutIfNeeded();
    return std::dynamic_pointer_cast<QZPostmanInfoCell>(
        profile_->infoTableView()->cellForRowAtIndexPath(os::ui::IndexPath::forRow(row, 0)));
  }
  std::string hudText(os::ui::View& view) {
    auto hud = qz_HUDFeedback().getExistHUD(view);
    if (!hud || !hud->superview() || hud->alpha() == 0) return "";
    return hud->detailsLabelText().empty() ? hud->labelText() : hud->detailsLabelText();
  }
  // Lets the clock run, a second at a time, until the keeper's next read has settled the action (what a
  // page says then is still up).
  void untilSettled(const char* kind) {
    for (int i = 0; i < 120 && QZCActionKeeper::shared().isHeld(kind, ""); ++i) {
      os::RunLoop::main().advance(1);
      settle();
    }
    ASSERT_FALSE(QZCActionKeeper::shared().isHeld(kind, ""));
  }
  bool held(const char* kind) {
    auto action = QZCActionKeeper::shared().held(kind, "");
    return action && !action->inFlight;
  }
  // "解绑" on the profile's payment row, its prompt confirmed and the payment app approving; the unbind's
  // answer held back by the test's slow reply until the app gives up on it. Call it under
  // ASSERT_NO_FATAL_FAILURE.
  void unbindUntilGivenUp() {
    ASSERT_TRUE(os::ui::driver::tap(cell(2)->mirelleButton()));
    os::RunLoop::main().advance(0.5);
    auto prompt = shownPrompt();
    ASSERT_TRUE(prompt);
    ASSERT_NO_FATAL_FAILURE(commitAndApproveTheFirst(*prompt));
    ASSERT_TRUE(waitFor([&] { return keptAndRead(kQZCMirelleUnbindActionKind); }));
    settle();
  }
  // Kept, its answer not awaited any more, its read back.
  bool keptAndRead(const char* kind) {
    auto action = QZCActionKeeper::shared().held(kind, "");
    return action && !action->inFlight && !action->reading && QZCTrellisSessionManager::requestsInFlight() == 0;
  }
  bool keptNotMadeYet(const char* kind) { return keptAndRead(kind) && QZCActionKeeper::shared().held(kind, "")->notMadeYet; }

  std::shared_ptr<QZPostmanInfoNewViewController> profile_;
  std::shared_ptr<QZMyWalletNewViewController> wallet_;
};

// "提交" on the new number, its answer given up on, and the reads of his number get no answer: "确认中"
// on "提交". The app is started again: the mobile row of "个人资料" says "确认中", and its tap only reads
// (no change pages, no code). Once the sandbox answers again and has changed the number the next read
// settles it: the row shows the new number, masked, with "更换", and the page says "手机号更换成功", once.
TEST_F(AccountHeldRoadTest, AMobileChangeHeldAtARelaunchShowsOnTheProfileUntilTheServiceHasMadeIt) {
  showStack();
  showProfile();
  std::shared_ptr<QZCChangeMobileVerifyOldPhoneViewController> old;
  std::shared_ptr<QZCChangeMobileVerifyNewPhoneViewController> fresh;
  ASSERT_NO_FATAL_FAILURE(walkToTheNewNumber(cell(1)->mirelleButton(), old, fresh));
  std::string code = sandbox_->state().lastSmsCodeForMobile("13800000099")->code;

  grabroad::SlowRoadTimeLimit giveUpSooner;
  sandbox_->state().setSetting("fault.slow-reply", std::string(kHeldRoadCheck) + ":3600");
  sandbox_->state().setSetting("fault.drop-request", kHeldRoadUserInfo);
  fresh->bindNewMobile("13800000099", code);
  ASSERT_TRUE(waitFor([&] { return keptAndRead(kQZCMobileChangeActionKind); }));
  settle();
  EXPECT_EQ(fresh->mobileVerifyView()->submitButton()->titleForState(os::ui::ControlState::normal),
            "确认中");
  testsupport::saveScreen(*delegate_->window_, "change_mobile_held_submit");
  old.reset();
  fresh.reset();

  relaunch();
  showProfile();
  ASSERT_TRUE(held(kQZCMobileChangeActionKind));
  EXPECT_EQ(item(1).actionButtonTitle, std::optional<std::string>("确认中"));
  EXPECT_EQ(cell(1)->mirelleButton()->titleForState(os::ui::ControlState::normal), "确认中");
  testsupport::saveScreen(*delegate_->window_, "profile_mobile_change_held_after_relaunch");
  size_t reads = requests(kHeldRoadUserInfo);
  ASSERT_TRUE(os::ui::driver::tap(cell(1)->mirelleButton()));
  settle();
  EXPECT_EQ(navigation_->topViewController(), profile_);  // no change pages
  EXPECT_EQ(hudText(*profile_->view()), kQZCMobileChangeUnconfirmedText);
  EXPECT_EQ(requests(kHeldRoadUserInfo), reads + 1);

  // The sandbox answers again and carries the change out; the next read finds the new number.
  sandbox_->state().setSetting("fault.drop-request", "");
  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return carriedOutLate(kHeldRoadCheck); }, 15));
  untilSettled(kQZCMobileChangeActionKind);
  EXPECT_EQ(item(1).detail, std::optional<std::string>("138****0099"));
  EXPECT_EQ(item(1).actionButtonTitle, std::optional<std::string>("更换"));
  EXPECT_EQ(hudText(*profile_->view()), kQZCMobileChangeDoneText);
  testsupport::saveScreen(*delegate_->window_, "profile_mobile_change_settled_after_relaunch");
  EXPECT_EQ(requests(kHeldRoadCheck), 1u);
  EXPECT_EQ(sandbox_->state().courierByUserId("10001")->mobile, "13800000099");
  // Said once: shown again, nothing.
  os::RunLoop::main().advance(2.5);
  navigation_->pushViewController(std::make_shared<os::ui::ViewController>(), false);
  os::RunLoop::main().advance(0.3);
  navigation_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.3);
  EXPECT_EQ(hudText(*profile_->view()), "");
}

// A bind from the wallet, its answer given up on: the read finds nothing bound yet, not made yet. The
// app is started again: the keeper keeps the bind and reads it, not made yet still: the wallet offers the
// bind (no note of a hold), and so does "个人资料" over it. Once the sandbox has bound the account the
// next read settles it: the payment row offers "解绑" with the account, the page says "绑定成功" once,
// and the wallet beneath shows the withdraw header without saying it again.
TEST_F(AccountHeldRoadTest, ABindKeptAtARelaunchIsOfferedOnTheWalletAndTheProfileUntilTheServiceHasMadeIt) {
  sandbox::setPaymentState(sandbox_->state(), "10001", {true, false, "", ""});
  QZCSessionFacts::sharedInstance().profile()->mirelleAccount.reset();
  showStack();
  showWallet();
  ASSERT_EQ(wallet_->headerType(), QZMyWalletHeaderTypeBindFirst);
  grabroad::SlowRoadTimeLimit giveUpSooner;
  sandbox_->state().setSetting("fault.slow-reply", std::string(kHeldRoadCertify) + ":3600");
  auto header = wallet_->walletHeaderView();
  wallet_->myWalletHeaderViewDidTapActionView(*header, *header->actionButton());
  ASSERT_TRUE(waitFor([&] { return wallet_->verifyMobileView() != nullptr; }));
  settle();
  ASSERT_NO_FATAL_FAILURE(passTheCardAndApprove(wallet_->verifyMobileView()));
  ASSERT_TRUE(waitFor([&] { return keptNotMadeYet(kQZCMirelleBindActionKind); }));
  settle();
  EXPECT_FALSE(wallet_->isBindingUnconfirmed());
  EXPECT_NE(header->bindMirelleTipLabel()->text(), kQZRealNameUnconfirmedText);

  relaunch();
  showWallet();
  ASSERT_TRUE(waitFor([&] { return keptNotMadeYet(kQZCMirelleBindActionKind); }));
  settle();
  EXPECT_FALSE(wallet_->isBindingUnconfirmed());
  EXPECT_EQ(wallet_->headerType(), QZMyWalletHeaderTypeBindFirst);
  EXPECT_NE(wallet_->walletHeaderView()->bindMirelleTipLabel()->text(), kQZRealNameUnconfirmedText);
  testsupport::saveScreen(*delegate_->window_, "wallet_bind_not_made_yet_after_relaunch");

  showProfile();
  EXPECT_TRUE(item(2).isMirelleItem);
  EXPECT_FALSE(item(2).hasBindedMirelle);
  EXPECT_NE(cell(2)->mirelleButton()->titleForState(os::ui::ControlState::normal), "确认中");
  testsupport::saveScreen(*delegate_->window_, "profile_bind_not_made_yet_after_relaunch");

  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return carriedOutLate(kHeldRoadCertify); }, 15));
  untilSettled(kQZCMirelleBindActionKind);
  EXPECT_FALSE(wallet_->isBindingUnconfirmed());
  EXPECT_EQ(item(2).actionButtonTitle, std::optional<std::string>("解绑"));
  EXPECT_EQ(cell(2)->detailLabel()->text(), "cou***@pay.example");
  EXPECT_EQ(hudText(*profile_->view()), "绑定成功");
  testsupport::saveScreen(*delegate_->window_, "profile_bind_settled_after_relaunch");
  os::RunLoop::main().advance(2.5);
  navigation_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.3);
  settle();
  EXPECT_EQ(wallet_->headerType(), QZMyWalletHeaderTypeWithdraw);
  EXPECT_EQ(hudText(*wallet_->view()), "");
  EXPECT_EQ(requests(kHeldRoadCertify), 1u);
  EXPECT_EQ(os::pay::sim::requests().size(), 1u);
}

// An unbind from "个人资料", its answer given up on, the app started again: read, the account still bound
// (not made yet), its button offers "解绑" again. Once the sandbox has unbound the account the next read
// settles it: the bind button again, and "解绑成功" once.
TEST_F(AccountHeldRoadTest, AnUnbindKeptAtARelaunchIsOfferedOnTheProfileUntilTheServiceHasMadeIt) {
  sandbox::setPaymentState(sandbox_->state(), "10001", {true, false, "courier1@pay.example", "2088000000000001"});
  showStack();
  showProfile();
  ASSERT_EQ(item(2).actionButtonTitle, std::optional<std::string>("解绑"));
  grabroad::SlowRoadTimeLimit giveUpSooner;
  sandbox_->state().setSetting("fault.slow-reply", std::string(kHeldRoadUnbind) + ":3600");
  ASSERT_NO_FATAL_FAILURE(unbindUntilGivenUp());
  EXPECT_EQ(item(2).actionButtonTitle, std::optional<std::string>("解绑"));

  relaunch();
  showProfile();
  ASSERT_TRUE(waitFor([&] { return keptNotMadeYet(kQZCMirelleUnbindActionKind); }));
  settle();
  EXPECT_FALSE(profile_->isMirelleUnconfirmed());
  EXPECT_TRUE(item(2).hasBindedMirelle);  // bound still, as the service says
  EXPECT_EQ(cell(2)->mirelleButton()->titleForState(os::ui::ControlState::normal), "解绑");
  testsupport::saveScreen(*delegate_->window_, "profile_unbind_not_made_yet_after_relaunch");

  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return carriedOutLate(kHeldRoadUnbind); }, 15));
  untilSettled(kQZCMirelleUnbindActionKind);
  EXPECT_TRUE(item(2).isMirelleItem);
  EXPECT_FALSE(item(2).hasBindedMirelle);
  EXPECT_EQ(cell(2)->mirelleButton()->titleForState(os::ui::ControlState::normal), "绑定本人Mirello");
  // Said after the tap's "确认中" words, which were still up when it settled: each is seen in turn.
  for (int i = 0; i < 25 && hudText(*profile_->view()) != "解绑成功"; ++i) os::RunLoop::main().advance(0.1);
  EXPECT_EQ(hudText(*profile_->view()), "解绑成功");
  testsupport::saveScreen(*delegate_->window_, "profile_unbind_settled_after_relaunch");
  EXPECT_EQ(sandbox::paymentState(sandbox_->state(), *sandbox_->state().courierByUserId("10001")).boundAccount, "");
  EXPECT_EQ(requests(kHeldRoadUnbind), 1u);
  EXPECT_EQ(os::pay::sim::requests().size(), 1u);
}

}  // namespace

namespace {

// The withdrawal page names the account the money goes to: while an unbind of it is being confirmed (its
// answer and the reads of the bind status lost) the page says "确认中" in its place, and once the service
// has unbound it the page says "未绑定" and offers no withdrawal.
TEST_F(AccountHeldRoadTest, TheWithdrawalPageSaysAHeldUnbindInPlaceOfTheAccountUntilItSettles) {
  sandbox::setPaymentState(sandbox_->state(), "10001", {true, false, "courier1@pay.example", "2088000000000001"});
  showStack();
  showProfile();
  grabroad::SlowRoadTimeLimit giveUpSooner;
  sandbox_->state().setSetting("fault.slow-reply", std::string(kHeldRoadUnbind) + ":3600");
  sandbox_->state().setSetting("fault.drop-request", kHeldRoadStatus);
  ASSERT_NO_FATAL_FAILURE(unbindUntilGivenUp());
  os::RunLoop::main().advance(2.5);

  auto page = std::make_shared<QZCDrawMoneyViewController>();
  page->setTotalDeposit("12.50");  // as the wallet hands them over
  page->setWithdrawLimit("5000");
  navigation_->pushViewController(page, false);
  os::RunLoop::main().advance(0.5);
  page->view()->layoutIfNeeded();
  EXPECT_EQ(page->mirelleAccountLabel()->text(), std::string("Mirello账号 ") + "确认中");
  testsupport::saveScreen(*delegate_->window_, "withdraw_page_unbind_held");

  sandbox_->state().setSetting("fault.drop-request", "");
  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return carriedOutLate(kHeldRoadUnbind); }, 15));
  untilSettled(kQZCMirelleUnbindActionKind);
  // Unbound: the line says so, and no withdrawal is offered.
  EXPECT_EQ(page->mirelleAccountLabel()->text(), std::string("Mirello账号 ") + kQZCDrawMoneyUnboundText);
  page->withdrawTextField()->setText("1.00");
  page->withdrawTextFieldTextChanged();
  EXPECT_FALSE(page->submitButton()->isEnabled());
}

}  // namespace

namespace {

// Two outcomes told together, each seen: a bind of the payment account and a change of mobile, both from
// "个人资料" and both answered after the app gave up, settle while the courier is on the centre (no page
// to tell them). "个人资料" opened next takes both from the keeper at once and says both, one after the
// other, each for its own time: "绑定成功", then "手机号更换成功". Nothing is sent twice.
TEST_F(AccountHeldRoadTest, ABindAndAMobileChangeSettledOnTheCentreAreBothToldOnTheProfileOneAfterTheOther) {
  sandbox::setPaymentState(sandbox_->state(), "10001", {true, false, "", ""});
  QZCSessionFacts::sharedInstance().profile()->mirelleAccount.reset();
  showStack();
  ASSERT_NO_FATAL_FAILURE(showProfile());
  grabroad::SlowRoadTimeLimit giveUpSooner;
  sandbox_->state().setSetting("fault.slow-reply",
                               std::string(kHeldRoadCheck) + ":3600," + kHeldRoadCertify + ":3600");

  // The bind from the payment row, its answer given up on.
  ASSERT_TRUE(os::ui::driver::tap(cell(2)->mirelleButton()));
  ASSERT_TRUE(waitFor([&] { return profile_->verifyMobileView() != nullptr; }));
  ASSERT_NO_FATAL_FAILURE(passTheCardAndApprove(profile_->verifyMobileView()));
  ASSERT_TRUE(waitFor([&] { return held(kQZCMirelleBindActionKind); }));
  settle();
  os::RunLoop::main().advance(2.5);

  // The change of mobile from the mobile row, its answer given up on too.
  std::shared_ptr<QZCChangeMobileVerifyOldPhoneViewController> old;
  std::shared_ptr<QZCChangeMobileVerifyNewPhoneViewController> fresh;
  ASSERT_NO_FATAL_FAILURE(walkToTheNewNumber(cell(1)->mirelleButton(), old, fresh));
  fresh->bindNewMobile("13800000099", sandbox_->state().lastSmsCodeForMobile("13800000099")->code);
  ASSERT_TRUE(waitFor([&] { return held(kQZCMobileChangeActionKind); }));
  settle();

  // Back on the centre, every page of the profile gone; the service carries both out and the keeper's
  // own reads settle them, with no page to tell them.
  navigation_->popToRootViewControllerAnimated(false);
  std::weak_ptr<QZPostmanInfoNewViewController> gone = profile_;
  old.reset();
  fresh.reset();
  profile_.reset();
  os::RunLoop::main().advance(0.5);
  EXPECT_TRUE(gone.expired());
  // The words of each, in the order the keeper settles them.
  std::vector<std::string> settledWords;
  auto token = os::NotificationCenter::defaultCenter().addObserverForName(
      kQZCActionKeeperNotification, {}, [&](const os::Notification& note) {
        if (note.userInfo.value("state", std::string()) == "settled" && note.userInfo.contains("message")) {
          settledWords.push_back(note.userInfo["message"].get<std::string>());
        }
      });
  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return carriedOutLate(kHeldRoadCheck) && carriedOutLate(kHeldRoadCertify); }, 15));
  ASSERT_NO_FATAL_FAILURE(untilSettled(kQZCMirelleBindActionKind));
  ASSERT_NO_FATAL_FAILURE(untilSettled(kQZCMobileChangeActionKind));
  os::NotificationCenter::defaultCenter().removeObserver(token);
  ASSERT_EQ(settledWords.size(), 2u);
  ASSERT_TRUE(QZCActionKeeper::shared().hasUntold(kQZCMirelleBindActionKind, ""));
  ASSERT_TRUE(QZCActionKeeper::shared().hasUntold(kQZCMobileChangeActionKind, ""));

  // "个人资料" takes both at once: the first settled is drawn, the second waits its turn and is drawn
  // after it.
  ASSERT_NO_FATAL_FAILURE(showProfile());
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCMirelleBindActionKind, ""));
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCMobileChangeActionKind, ""));
  os::RunLoop::main().advance(os::ui::ProgressHUD::kAnimationDuration);
  EXPECT_EQ(hudText(*profile_->view()), settledWords[0]);
  EXPECT_EQ(qz_HUDFeedback().waitingWords(*profile_->view()), 1u);
  testsupport::saveScreen(*delegate_->window_, "profile_two_outcomes_first");
  os::RunLoop::main().advance(1.5 + os::ui::ProgressHUD::kAnimationDuration);
  EXPECT_EQ(hudText(*profile_->view()), settledWords[1]);
  EXPECT_EQ(qz_HUDFeedback().waitingWords(*profile_->view()), 0u);
  testsupport::saveScreen(*delegate_->window_, "profile_two_outcomes_second");
  os::RunLoop::main().advance(1.5 + os::ui::ProgressHUD::kAnimationDuration);
  EXPECT_EQ(hudText(*profile_->view()), "");

  // Each sent once; the page shows what the service holds.
  EXPECT_EQ(requests(kHeldRoadCheck), 1u);
  EXPECT_EQ(requests(kHeldRoadCertify), 1u);
  EXPECT_EQ(sandbox_->state().courierByUserId("10001")->mobile, "13800000099");
}

}  // namespace
