// Two outcomes told together, each seen: a bind of the payment account and a change of mobile, both
// from "个人资料" and both answered after the app gave up, settle while the courier is on the centre
// (no page to tell them). "个人资料" opened next takes both from the keeper at once and says both, one
// after the other, each for its own time: "绑定成功", then "手机号更换成功". Nothing is sent twice.
#include <gtest/gtest.h>

#include "QZCProfile/Common/QZCAccountActionKinds.h"
#include "QZCProfile/PostmanInfo/QZCChangeMobileViewControllers.h"
#include "QZCProfile/PostmanInfo/QZPostmanInfoNewViewController.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "os/pay/PaymentService.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationController.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/Testing.h"
#include "shell/Business/Auth/Manager/DWKJumpService.h"
#include "tests/support/ui/Screens.h"
#include "tests/tools/sandbox/AccountRoadFixture.h"
#include "tests/tools/sandbox/GrabRoadFixture.h"
#include "tools/sandbox/Account.h"
#include "ui/QZCHUD.h"

namespace {

constexpr const char* kToldInTurnCheck = "vendrel.member.wireless.courier.checkbindingmobilecode";
constexpr const char* kToldInTurnCertify = "vendrel.pardo.mirelle.certify";

// The payment app's result comes back through the app's URL entry, as the shell hands it on.
class ToldInTurnURLEntry : public grabroad::TestAppDelegate {
 public:
  bool applicationOpenURL(os::ui::Application& app, const std::string& url, const std::string& source,
                          const os::Value& annotation) override {
    return DWKJumpService::sharedService().applicationOpenURL(app, url, source, annotation);
  }
};

class ToldInTurnRoadTest : public accountroad::AccountRoadTest {
 protected:
  void SetUp() override {
    AccountRoadTest::SetUp();
    freshPaymentRoad();
  }
  void TearDown() override {
    profile_.reset();
    os::pay::sim::reset();
    accountroad::resetBetweenTests();
    AccountRoadTest::TearDown();
  }
  // A window with an empty page at the root of its stack: the personal centre.
  void showCentre() {
    delegate_ = std::make_shared<ToldInTurnURLEntry>();
    os::ui::Application::sharedApplication().setDelegate(delegate_);
    navigation_ = std::make_shared<os::ui::NavigationController>(std::make_shared<os::ui::ViewController>());
    delegate_->window_ = os::ui::driver::show(navigation_);
  }
  void showProfile() {
    profile_ = std::make_shared<QZPostmanInfoNewViewController>();
    navigation_->pushViewController(profile_, false);
    ASSERT_TRUE(waitFor([&] { return !profile_->isLoading() && !profile_->dataSource().empty(); }));
    settle();
  }
  std::shared_ptr<QZPostmanInfoCell> cell(long row) {
    profile_->infoTableView()->layoutIfNeeded();
    return std::dynamic_pointer_cast<QZPostmanInfoCell>(
        profile_->infoTableView()->cellForRowAtIndexPath(os::ui::IndexPath::forRow(row, 0)));
  }
  // The words the page's HUD shows now ("" when none is drawn).
  std::string hudText(os::ui::View& view) {
    auto hud = qz_HUDFeedback().getExistHUD(view);
    if (!hud || !hud->superview() || hud->alpha() == 0) return "";
    return hud->detailsLabelText().empty() ? hud->labelText() : hud->detailsLabelText();
  }
  bool held(const char* kind) {
    auto action = QZCActionKeeper::shared().held(kind, "");
    return action && !action->inFlight;
  }
  // The clock runs, a second at a time, until the keeper's own reads have settled the action.
  void untilSettled(const char* kind) {
    for (int i = 0; i < 120 && QZCActionKeeper::shared().isHeld(kind, ""); ++i) {
      os::RunLoop::main().advance(1);
      settle();
    }
    ASSERT_FALSE(QZCActionKeeper::shared().isHeld(kind, ""));
  }

  std::shared_ptr<QZPostmanInfoNewViewController> profile_;
};

TEST_F(ToldInTurnRoadTest, ABindAndAMobileChangeSettledOnTheCentreAreBothToldOnTheProfileOneAfterTheOther) {
  sandbox::setPaymentState(sandbox_->state(), "10001", {true, false, "", ""});
  QZCSessionFacts::sharedInstance().profile()->mirelleAccount.reset();
  showCentre();
  ASSERT_NO_FATAL_FAILURE(showProfile());
  grabroad::SlowRoadTimeLimit giveUpSooner;
  sandbox_->state().setSetting("fault.slow-reply",
                               std::string(kToldInTurnCheck) + ":3600," + kToldInTurnCertify + ":3600");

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
  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return carriedOutLate(kToldInTurnCheck) && carriedOutLate(kToldInTurnCertify); }, 15));
  ASSERT_NO_FATAL_FAILURE(untilSettled(kQZCMirelleBindActionKind));
  ASSERT_NO_FATAL_FAILURE(untilSettled(kQZCMobileChangeActionKind));
  ASSERT_TRUE(QZCActionKeeper::shared().hasUntold(kQZCMirelleBindActionKind, ""));
  ASSERT_TRUE(QZCActionKeeper::shared().hasUntold(kQZCMobileChangeActionKind, ""));

  // "个人资料" takes both at once: the first is drawn, the second waits its turn and is drawn after it.
  ASSERT_NO_FATAL_FAILURE(showProfile());
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCMirelleBindActionKind, ""));
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCMobileChangeActionKind, ""));
  os::RunLoop::main().advance(os::ui::ProgressHUD::kAnimationDuration);
  EXPECT_EQ(hudText(*profile_->view()), "绑定成功");
  EXPECT_EQ(qz_HUDFeedback().waitingWords(*profile_->view()), 1u);
  testsupport::saveScreen(*delegate_->window_, "profile_two_outcomes_first");
  os::RunLoop::main().advance(1.5 + os::ui::ProgressHUD::kAnimationDuration);
  EXPECT_EQ(hudText(*profile_->view()), kQZCMobileChangeDoneText);
  EXPECT_EQ(qz_HUDFeedback().waitingWords(*profile_->view()), 0u);
  testsupport::saveScreen(*delegate_->window_, "profile_two_outcomes_second");
  os::RunLoop::main().advance(1.5 + os::ui::ProgressHUD::kAnimationDuration);
  EXPECT_EQ(hudText(*profile_->view()), "");

  // Each sent once; the page shows what the service holds.
  EXPECT_EQ(requests(kToldInTurnCheck), 1u);
  EXPECT_EQ(requests(kToldInTurnCertify), 1u);
  EXPECT_EQ(sandbox_->state().courierByUserId("10001")->mobile, "13800000099");
}

}  // namespace
