// The profile details page on the sandbox: rows from the signed-in profile, the masked mobile, payment
// account and ID card revealed once by a tap, and the payment row by the bind status.
#include <gtest/gtest.h>

#include "QZCProfile/PostmanInfo/QZCChangeMobileViewControllers.h"
#include "QZCProfile/PostmanInfo/QZPostmanInfoNewViewController.h"
#include "QZCProfile/RealName/QZRealNameVerifiedService.h"
#include "QZCProfile/Wallet/QZMyWalletNewViewController.h"
#include "base/QZCConfirmRetry.h"
#include "QZCUser/Auth/QZCMobileVerifyView.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/PellonBRIM/QZLogMonitor.h"
#include "os/net/Reachability.h"
#include "os/net/TransportError.h"
#include "os/pay/PaymentService.h"
#include "os/ui/AlertController.h"
#include "os/ui/MenuController.h"
#include "os/ui/Pasteboard.h"
#include "os/ui/ProgressHUD.h"
#include "shell/Business/Auth/Manager/DWKJumpService.h"
#include "ui/QZPopPromptView.h"
#include "tests/tools/sandbox/AccountRoadFixture.h"
#include "tests/tools/sandbox/GrabRoadFixture.h"
#include "tools/sandbox/Account.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "tests/support/ui/Screens.h"
#include "ui/QZCHUD.h"
#include "ui/QZInternalBaseViewController.h"

namespace {

// The app's delegate hands URLs that come back to the URL entry, as the shell does.
class ProfileURLEntryDelegate : public grabroad::TestAppDelegate {
 public:
  bool applicationOpenURL(os::ui::Application& app, const std::string& url, const std::string& source,
                          const os::Value& annotation) override {
    return DWKJumpService::sharedService().applicationOpenURL(app, url, source, annotation);
  }
};

class ProfileRoadTest : public accountroad::AccountRoadTest {
 protected:
  void SetUp() override {
    AccountRoadTest::SetUp();
    accountroad::resetBetweenTests();
    os::ui::Pasteboard::generalPasteboard().reset();
    os::ui::MenuController::sharedMenuController().reset();
    os::pay::sim::reset();
  }
  void TearDown() override {
    page_.reset();
    os::ui::MenuController::sharedMenuController().reset();
    os::ui::Pasteboard::generalPasteboard().reset();
    os::pay::sim::reset();
    os::net::Reachability::shared().setStatus(os::net::Reachability::Status::viaWiFi);
    accountroad::resetBetweenTests();
    AccountRoadTest::TearDown();
  }
  std::shared_ptr<QZPostmanInfoCell> cell(long section, long row) {
    page_->infoTableView()->layoutIfNeeded();
    return std::dynamic_pointer_cast<QZPostmanInfoCell>(
        page_->infoTableView()->cellForRowAtIndexPath(os::ui::IndexPath::forRow(row, section)));
  }
  void showPage() {
    auto profile = QZCSessionFacts::sharedInstance().profile();
    ASSERT_TRUE(profile);
    profile->identityCard = "330106199001010001";
    profile->mirelleAccount = "courier1@pay.example";
    profile->company = "沙盒速递";
    delegate_ = std::make_shared<ProfileURLEntryDelegate>();
    os::ui::Application::sharedApplication().setDelegate(delegate_);
    auto root = std::make_shared<os::ui::ViewController>();
    navigation_ = std::make_shared<os::ui::NavigationController>(root);
    delegate_->window_ = os::ui::driver::show(navigation_);
    page_ = std::make_shared<QZPostmanInfoNewViewController>();
    navigation_->pushViewController(page_, false);
    ASSERT_TRUE(waitFor([&] { return !page_->isLoading() && !page_->dataSource().empty(); }));
    os::RunLoop::main().advance(0.2);
  }
  const QZPostmanInfoItem& item(long section, long row) const {
    return page_->dataSource()[static_cast<std::size_t>(section)][static_cast<std::size_t>(row)];
  }
  std::shared_ptr<QZPostmanInfoNewViewController> page_;
};

TEST_F(ProfileRoadTest, MaskedValuesAreRevealedOnceByATap) {
  showPage();
  EXPECT_EQ(item(0, 0).detail, "张三");
  EXPECT_EQ(item(0, 1).detail, "138****0001");
  EXPECT_EQ(item(0, 2).detail, "cou***@pay.example");
  EXPECT_EQ(item(0, 4).detail, "330***********0001");
  // Signed in through the payment app: the account without a button, 72 high.
  EXPECT_FALSE(item(0, 2).isMirelleItem);
  EXPECT_EQ(QZPostmanInfoCell::cellHeightWithItem(item(0, 2)), 72);
  testsupport::saveScreen(*delegate_->window_, "profile");
  for (long row : {1, 2, 4}) page_->tableViewDidSelectRowAtIndexPath(*page_->infoTableView(), os::ui::IndexPath::forRow(row, 0));
  EXPECT_EQ(item(0, 1).detail, "13800000001");
  EXPECT_EQ(item(0, 2).detail, "courier1@pay.example");
  EXPECT_EQ(item(0, 4).detail, "330106199001010001");
  testsupport::saveScreen(*delegate_->window_, "profile_revealed");
}

TEST_F(ProfileRoadTest, ABindFirstCourierGetsTheBindNote) {
  sandbox::setPaymentState(sandbox_->state(), "10001", {true, false, "", ""});
  showPage();
  EXPECT_TRUE(item(0, 2).isMirelleItem);
  EXPECT_FALSE(item(0, 2).hasBindedMirelle);
  EXPECT_FALSE(item(0, 2).needToDesensitization);
  EXPECT_EQ(QZPostmanInfoCell::cellHeightWithItem(item(0, 2)), 72);
  auto cell = std::dynamic_pointer_cast<QZPostmanInfoCell>(
      page_->infoTableView()->cellForRowAtIndexPath(os::ui::IndexPath::forRow(2, 0)));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->descriptionLabel()->text(), "为了您的资金安全，绑定个人Mirello后方可提现");
  EXPECT_TRUE(cell->descriptionLabel()->superview());
  EXPECT_FALSE(cell->detailLabel()->superview());
  EXPECT_EQ(cell->mirelleButton()->titleForState(os::ui::ControlState::normal), "绑定本人Mirello");
  testsupport::saveScreen(*delegate_->window_, "profile_bind_first");
}

TEST_F(ProfileRoadTest, ThePaymentRowFollowsTheBindStatus) {
  showPage();
  struct Case {
    const char* status;
    bool button, valueBesideButton;
    const char* buttonTitle;
    double height;
  } cases[] = {
      {R"({"opened": true, "binded": true})", true, true, "解绑", 50},
      {R"({"opened": true})", true, false, "绑定本人Mirello", 72},
      {R"({"opened": true, "mirelle_auth_login": true, "binded": true})", false, false, "", 72},
      {R"({"opened": false})", false, false, "", 72},
      {"null", false, false, "", 72},
  };
  for (const auto& c : cases) {
    page_->generateDataSourceWithDic(os::parseJSON(c.status));
    const auto& payment = item(0, 2);
    EXPECT_EQ(payment.isMirelleItem, c.button) << c.status;
    EXPECT_EQ(QZPostmanInfoCell::cellHeightWithItem(payment), c.height) << c.status;
    auto row = cell(0, 2);
    ASSERT_TRUE(row) << c.status;
    EXPECT_EQ(row->mirelleButton()->superview() != nullptr && !row->mirelleButton()->isHidden(), c.button) << c.status;
    if (c.button) {
      EXPECT_EQ(row->mirelleButton()->titleForState(os::ui::ControlState::normal), c.buttonTitle) << c.status;
    }
    if (c.button && c.valueBesideButton) {
      EXPECT_EQ(row->detailLabel()->text(), "cou***@pay.example") << c.status;
    }
  }
}

TEST_F(ProfileRoadTest, TheCopyMenuCopiesWhatTheRowShows) {
  showPage();
  auto& menu = os::ui::MenuController::sharedMenuController();
  auto table = page_->infoTableView();
  ASSERT_TRUE(os::ui::showMenuForRowAtIndexPath(*table, os::ui::IndexPath::forRow(1, 0)));
  EXPECT_TRUE(menu.isMenuVisible());
  EXPECT_EQ(menu.itemTitles(), std::vector<std::string>{"拷贝"});
  testsupport::saveScreen(*delegate_->window_, "profile_copy_menu");
  ASSERT_TRUE(menu.chooseAction(os::ui::EditAction::copy));
  EXPECT_FALSE(menu.isMenuVisible());
  EXPECT_EQ(os::ui::Pasteboard::generalPasteboard().string(), "138****0001");
  // Revealed by a tap: the full number is copied.
  page_->tableViewDidSelectRowAtIndexPath(*table, os::ui::IndexPath::forRow(1, 0));
  ASSERT_TRUE(os::ui::showMenuForRowAtIndexPath(*table, os::ui::IndexPath::forRow(1, 0)));
  ASSERT_TRUE(menu.chooseAction(os::ui::EditAction::copy));
  EXPECT_EQ(os::ui::Pasteboard::generalPasteboard().string(), "13800000001");
  // A row held down shows the menu too; a tap elsewhere closes it and copies nothing.
  long before = os::ui::Pasteboard::generalPasteboard().changeCount();
  auto name = cell(0, 0);
  ASSERT_TRUE(name);
  auto centre = name->convertPointToView({name->bounds().size.width / 2, name->bounds().size.height / 2}, nullptr);
  auto press = os::ui::driver::touchDown(delegate_->window_, centre);
  os::RunLoop::main().advance(0.6);
  press.end();
  EXPECT_TRUE(menu.isMenuVisible());
  os::ui::driver::tap(delegate_->window_, os::ui::Point{20, 600});
  EXPECT_FALSE(menu.isMenuVisible());
  EXPECT_EQ(os::ui::Pasteboard::generalPasteboard().changeCount(), before);
}

TEST_F(ProfileRoadTest, FiveQuickTapsOnTheVersionOfferTheLogUpload) {
  // The logs go to the sandbox's object store.
  testsupport::writeFile(settings_ / "objectstore.json",
                         os::jsonText({{"endpoint", sandbox_->info()["objectstore"]["url"]},
                                       {"region", "cn-hangzhou"},
                                       {"buckets", {{"log", "pardo-log-ios"}, {"verification", "pardoapp"}}}}));
  std::filesystem::create_directories(QZLogMonitor::logsDirectory());
  testsupport::writeFile(std::filesystem::path(QZLogMonitor::logsDirectory()) / "profile-road.log", "a line\n");
  showPage();
  auto label = page_->versionLabel();
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), "Version 1.0.0(3.4.0)");
  ASSERT_TRUE(os::ui::driver::isVisible(*label));
  delegate_->window_->layoutIfNeeded();
  auto centre = label->convertPointToView({label->bounds().size.width / 2, 25}, nullptr);
  // Taps in quick succession, counted as the system counts them (1, 2, 3, ...).
  auto taps = [&](int n) {
    for (int i = 1; i <= n; ++i) os::ui::TouchSession::tap(delegate_->window_, centre, i);
    os::RunLoop::main().advance(0.5);
  };
  taps(4);
  taps(1);
  EXPECT_FALSE(os::ui::driver::visibleAlert());
  os::net::Reachability::shared().setStatus(os::net::Reachability::Status::viaWWAN);
  taps(5);
  auto alert = os::ui::driver::visibleAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title, "上传日志");
  EXPECT_EQ(alert->message, "当前不在WiFi网络下，使用运营商网络上传?");
  EXPECT_EQ(alert->buttons, (std::vector<std::string>{"取消", "确定"}));
  testsupport::saveScreen(*delegate_->window_, "profile_log_upload_alert");
  ASSERT_TRUE(os::ui::driver::pressAlertButton("取消"));
  os::RunLoop::main().advance(0.5);
  os::net::Reachability::shared().setStatus(os::net::Reachability::Status::viaWiFi);
  taps(5);
  alert = os::ui::driver::visibleAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message, "上传日志文件到远程服务器");
  // "确定" uploads the logs to the sandbox's object store; the HUD ends with the outcome.
  ASSERT_TRUE(os::ui::driver::pressAlertButton("确定"));
  os::RunLoop::main().advance(0.5);
  auto hud = os::ui::ProgressHUD::HUDForView(*page_->view());
  ASSERT_TRUE(hud);
  ASSERT_TRUE(waitFor([&] { return hud->mode() == os::ui::ProgressHUDMode::text; }, 60));
  EXPECT_EQ(hud->labelText(), "日志上传成功");
  testsupport::saveScreen(*delegate_->window_, "profile_log_uploaded");
}

TEST_F(ProfileRoadTest, ABoundCourierUnbindsThroughThePaymentApp) {
  sandbox::setPaymentState(sandbox_->state(), "10001", {true, false, "courier1@pay.example", "2088000000000001"});
  installPaymentApp();
  showPage();
  ASSERT_EQ(item(0, 2).actionButtonTitle, "解绑");
  testsupport::saveScreen(*delegate_->window_, "profile_bound");
  auto row = cell(0, 2);
  ASSERT_TRUE(row);
  ASSERT_TRUE(os::ui::driver::tap(row->mirelleButton()));
  os::RunLoop::main().advance(0.5);
  auto prompt = shownPrompt();
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->contentLabel()->text(), "解绑后，需要重新绑定方可提现");
  testsupport::saveScreen(*prompt->window(), "profile_unbind_prompt");
  ASSERT_NO_FATAL_FAILURE(commitAndApproveTheFirst(*prompt));
  ASSERT_TRUE(waitFor([&] { return requests("vendrel.pardo.mirelle.unbind.auth.new") == 1; }));
  ASSERT_TRUE(waitFor([&] { return !page_->isLoading() && item(0, 2).isMirelleItem && !item(0, 2).hasBindedMirelle; }));
  settle();
  EXPECT_EQ(sandbox::paymentState(sandbox_->state(), *sandbox_->state().courierByUserId("10001")).boundAccount, "");
  testsupport::saveScreen(*delegate_->window_, "profile_unbound");
}

TEST_F(ProfileRoadTest, TheMobileChangeGoesThroughBothCodesAndShowsTheNewNumber) {
  showPage();
  auto row = cell(0, 1);
  ASSERT_TRUE(row);
  ASSERT_TRUE(os::ui::driver::tap(row->mirelleButton()));
  os::RunLoop::main().advance(0.5);
  auto old = std::dynamic_pointer_cast<QZCChangeMobileVerifyOldPhoneViewController>(navigation_->viewControllers().back());
  ASSERT_TRUE(old);
  EXPECT_EQ(old->oldMobile(), "13800000001");
  ASSERT_TRUE(waitFor([&] { return old->securityCode().has_value(); }));
  testsupport::saveScreen(*delegate_->window_, "change_mobile_old");
  // The whole sentence, as every page that sends a code says it.
  EXPECT_TRUE(os::ui::driver::findByText(old->view(), "已向您原手机号138****0001发送验证码，请输入验证码"));
  auto oldCode = sandbox_->state().lastSmsCodeForMobile("13800000001");
  ASSERT_TRUE(oldCode);
  // A wrong code shows the server's message and the page stays.
  old->checkUnbindMobileCode(oldCode->code == "000000" ? "111111" : "000000");
  settle();
  EXPECT_EQ(navigation_->viewControllers().back(), old);
  auto hud = qz_HUDFeedback().getExistHUD(*old->view());
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->detailsLabelText(), "验证码错误");
  old->checkUnbindMobileCode(oldCode->code);
  ASSERT_TRUE(waitFor([&] { return navigation_->viewControllers().back() != old; }));
  os::RunLoop::main().advance(0.5);
  auto fresh = std::dynamic_pointer_cast<QZCChangeMobileVerifyNewPhoneViewController>(navigation_->viewControllers().back());
  ASSERT_TRUE(fresh);
  fresh->requestSMSCode("13800000099");
  ASSERT_TRUE(waitFor([&] { return fresh->securityCode().has_value(); }));
  auto newCode = sandbox_->state().lastSmsCodeForMobile("13800000099");
  ASSERT_TRUE(newCode);
  testsupport::saveScreen(*delegate_->window_, "change_mobile_new");
  fresh->bindNewMobile("13800000099", newCode->code);
  settle();
  ASSERT_TRUE(qz_HUDFeedback().getExistHUD(*fresh->view()));
  EXPECT_EQ(qz_HUDFeedback().getExistHUD(*fresh->view())->labelText(), "验证成功");
  os::RunLoop::main().advance(1.6);
  ASSERT_TRUE(waitFor([&] { return navigation_->viewControllers().back() == page_; }));
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(item(0, 1).detail, "138****0099");  // masked, as every mobile on the page
  EXPECT_EQ(sandbox_->state().courierByUserId("10001")->mobile, "13800000099");
  testsupport::saveScreen(*delegate_->window_, "profile_new_mobile");
}

// The old number's page opened again within the minute: the service refuses the code (2008). The page
// says the service's words in its note, not that a code went, and counts nothing down: "发送验证码" is
// offered again, and once the minute has passed a tap sends the code, the note and the countdown back.
TEST_F(ProfileRoadTest, ACodeRefusedAsTooSoonIsSaidAndStartsNoCountdown) {
  showPage();
  const std::string sentNote = "已向您原手机号138****0001发送验证码，请输入验证码";
  const std::string refusal = "验证码发送过于频繁，请1分钟后再试";
  auto openOldPage = [&] {
    auto row = cell(0, 1);
    EXPECT_TRUE(row && os::ui::driver::tap(row->mirelleButton()));
    os::RunLoop::main().advance(0.5);
    return std::dynamic_pointer_cast<QZCChangeMobileVerifyOldPhoneViewController>(navigation_->viewControllers().back());
  };
  auto first = openOldPage();
  ASSERT_TRUE(first);
  ASSERT_TRUE(waitFor([&] { return first->securityCode().has_value(); }));
  EXPECT_TRUE(first->mobileVerifyView()->timerRunning());
  navigation_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(5);
  first.reset();

  auto again = openOldPage();
  ASSERT_TRUE(again);
  settle();
  auto form = again->mobileVerifyView();
  auto hud = qz_HUDFeedback().getExistHUD(*again->view());
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->detailsLabelText(), refusal);
  EXPECT_FALSE(again->securityCode().has_value());
  EXPECT_FALSE(form->timerRunning());
  EXPECT_TRUE(form->getCodeButton()->isEnabled());
  EXPECT_EQ(form->descriptionLabel()->text(), refusal);
  EXPECT_FALSE(os::ui::driver::findByText(again->view(), sentNote));
  testsupport::saveScreen(*delegate_->window_, "change_mobile_code_refused");
  os::RunLoop::main().advance(3);
  EXPECT_EQ(form->descriptionLabel()->text(), refusal);  // the note stays once the HUD has gone
  EXPECT_TRUE(form->getCodeButton()->isEnabled());

  // A minute on, the tap sends it.
  sandbox_->state().advanceClock(61000);
  ASSERT_TRUE(os::ui::driver::tap(form->getCodeButton()));
  ASSERT_TRUE(waitFor([&] { return again->securityCode().has_value(); }));
  EXPECT_TRUE(form->timerRunning());
  EXPECT_FALSE(form->getCodeButton()->isEnabled());
  EXPECT_EQ(form->descriptionLabel()->text(), sentNote);
  testsupport::saveScreen(*delegate_->window_, "change_mobile_code_sent_after_refusal");
}

TEST(ProfileMaskTest, MobilesAccountsAndCardsAreMasked) {
  EXPECT_EQ(QZPostmanInfoNewViewController::mobileDesensitization(std::string("13812345678")), "138****5678");
  EXPECT_EQ(QZPostmanInfoNewViewController::mobileDesensitization(std::string("1381234567")), "1381234567");
  EXPECT_EQ(QZPostmanInfoNewViewController::mobileDesensitization(std::string("23812345678")), "23812345678");
  EXPECT_EQ(QZPostmanInfoNewViewController::mirelleAccountDesensitization(std::string("ab@x.cn")), "ab***@x.cn");
  EXPECT_EQ(QZPostmanInfoNewViewController::mirelleAccountDesensitization(std::string("")), std::nullopt);
  EXPECT_EQ(QZPostmanInfoNewViewController::identityCardDesensitization(std::string("33010619900101000X")), "330***********000X");
  EXPECT_EQ(QZCChangeMobileVerifyOldPhoneViewController::mobileDesensitization("13812345678"), "138****5678");
  EXPECT_EQ(QZCChangeMobileVerifyOldPhoneViewController::mobileDesensitization("2381234567"), "2381234567");
}

// E-mail accounts masked as the page does, checked against grep -E with the page's own expression.
TEST(ProfileMaskTest, EmailAccountsAgreeWithGrep) {
  struct Case {
    const char* account;
    const char* masked;
  } cases[] = {{"abcdef@pay.example", "abc***@pay.example"}, {"ab@pay.cn", "ab***@pay.cn"},
               {"13812345678", "138****5678"},              {"not-an-email@", "not-an-email@"}};
  for (const auto& c : cases) {
    int status = 0;
    testsupport::run(std::string("printf '%s\\n' '") + c.account + "' | grep -qE '^.+@([A-Za-z0-9-]+\\.)+[A-Za-z]{2}[A-Za-z]*$'", &status);
    EXPECT_EQ(QZPostmanInfoNewViewController::isValidEmail(c.account), status == 0) << c.account;
    EXPECT_EQ(QZPostmanInfoNewViewController::mirelleAccountDesensitization(std::string(c.account)), c.masked) << c.account;
  }
}


// ---- Answers that come after the app's 30 s time limit ----

constexpr const char* kCheckBinding = "vendrel.member.wireless.courier.checkbindingmobilecode";
constexpr const char* kCertify = "vendrel.pardo.mirelle.certify";
constexpr const char* kUnbind = "vendrel.pardo.mirelle.unbind.auth.new";
constexpr const char* kSign = "vendrel.pardo.mirelle.auth.sign";
constexpr const char* kCodeSend = "vendrel.pardo.common.code.send";
constexpr const char* kBindStatus = "vendrel.pardo.mirelle.bind.status.get";

// The sandbox holds these back until the test has it carry them out (Gateway::releaseDelayed), after the
// app has given up (at kSlowRoadTimeLimit here, not its 30 s); the service's state settles what the page
// shows.
class ProfileSlowRoadTest : public ProfileRoadTest {
 protected:
  void TearDown() override {
    accountroad::resetBetweenTests();
    ProfileRoadTest::TearDown();
  }
  // The HUD text the page shows now.
  std::string hudText(os::ui::View& view) {
    auto hud = qz_HUDFeedback().getExistHUD(view);
    if (!hud || !hud->superview()) return "";
    return hud->detailsLabelText().empty() ? hud->labelText() : hud->detailsLabelText();
  }
  // The payment row's button, the code card (the code read from the sandbox), the sign step and the
  // payment app's approval (the first it is asked). Call it under ASSERT_NO_FATAL_FAILURE.
  void bindFromTheRow() {
    auto row = cell(0, 2);
    ASSERT_TRUE(row);
    ASSERT_TRUE(os::ui::driver::tap(row->mirelleButton()));
    ASSERT_TRUE(waitFor([&] { return page_->verifyMobileView() != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(passTheCardAndApprove(page_->verifyMobileView()));
  }
  // "个人资料" open with the payment account unbound (to bind) or bound (to unbind), the payment app there.
  void openThePageToBindOrUnbind(bool bind) {
    accountroad::resetBetweenTests();
    os::pay::sim::reset();
    sandbox::setPaymentState(sandbox_->state(), "10001",
                             bind ? sandbox::PaymentState{true, false, "", ""}
                                  : sandbox::PaymentState{true, false, "courier1@pay.example", "2088000000000001"});
    installPaymentApp();
    showPage();
  }
  // The binding or the unbinding sent from "个人资料" and held by the service; he leaves the page, then the
  // answer comes and settles it. Call it under ASSERT_NO_FATAL_FAILURE.
  void bindOrUnbindAnsweredAfterHeLeftThePage(bool bind) {
    sandbox_->state().setSetting("fault.slow-reply", "");
    openThePageToBindOrUnbind(bind);
    const char* api = bind ? kCertify : kUnbind;
    sandbox_->state().setSetting("fault.slow-reply", std::string(api) + ":3600");
    ASSERT_NO_FATAL_FAILURE(bindOrUnbindFromThePage(bind));
    ASSERT_TRUE(waitFor([&] { return sandbox_->gateway().heldBack(api) == 1; }));
    navigation_->popToRootViewControllerAnimated(false);  // he leaves "个人资料" before the answer
    page_.reset();
    os::RunLoop::main().advance(0.5);
    sandbox_->state().setSetting("fault.slow-reply", "");
    sandbox_->gateway().releaseDelayed();
    settle();
    ASSERT_TRUE(waitFor([&] { return !QZCActionKeeper::shared().held(kQZCMirelleBindActionKind, ""); }));
    settle();
  }
  // The binding from the row, or the unbinding from its button, committed and approved. Call it under
  // ASSERT_NO_FATAL_FAILURE.
  void bindOrUnbindFromThePage(bool bind) {
    if (bind) {
      QZCSessionFacts::sharedInstance().profile()->mirelleAccount.reset();
      ASSERT_NO_FATAL_FAILURE(bindFromTheRow());
      return;
    }
    ASSERT_TRUE(os::ui::driver::tap(cell(0, 2)->mirelleButton()));
    os::RunLoop::main().advance(0.5);
    auto prompt = shownPrompt();
    ASSERT_TRUE(prompt);
    ASSERT_NO_FATAL_FAILURE(commitAndApproveTheFirst(*prompt));
  }
};

// "提交" on the new number answered after the app gave up, while the service changed the number: the page confirms
// it from the service's profile and does what an answer in time does ("验证成功", back to "个人资料",
// the new number); a second "提交" meanwhile sends nothing. Then the wallet's bind sends its code to the
// new number, which the service accepts.
TEST_F(ProfileSlowRoadTest, ALateMobileChangeIsSettledFromTheServiceAndTheBindCodeGoesToTheNewNumber) {
  sandbox::setPaymentState(sandbox_->state(), "10001", {true, false, "", ""});
  showPage();
  std::shared_ptr<QZCChangeMobileVerifyOldPhoneViewController> old;
  std::shared_ptr<QZCChangeMobileVerifyNewPhoneViewController> fresh;
  ASSERT_NO_FATAL_FAILURE(walkToTheNewNumber(cell(0, 1)->mirelleButton(), old, fresh));
  std::string code = sandbox_->state().lastSmsCodeForMobile("13800000099")->code;

  grabroad::SlowRoadTimeLimit giveUpSooner;
  sandbox_->state().setSetting("fault.slow-reply", std::string(kCheckBinding) + ":3600");
  fresh->bindNewMobile("13800000099", code);
  accountroad::HeldMobileChange unconfirmed;
  ASSERT_TRUE(waitFor([&] { return unconfirmed.mobile().has_value(); }));
  EXPECT_EQ(hudText(*fresh->view()), kQZCMobileChangeUnconfirmedText);
  EXPECT_EQ(QZCSessionFacts::sharedInstance().profile()->mobile, "13800000001");
  testsupport::saveScreen(*delegate_->window_, "change_mobile_being_confirmed");
  // "提交" again: nothing is sent for the same change.
  fresh->bindNewMobile("13800000099", code);
  EXPECT_EQ(hudText(*fresh->view()), kQZCMobileChangeUnconfirmedText);

  // The service changes the number now; the next reading of its profile finds the new number.
  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return carriedOutLate(kCheckBinding); }, 15));
  EXPECT_EQ(sandbox_->state().courierByUserId("10001")->mobile, "13800000099");
  settle();
  os::RunLoop::main().advance(QZCConfirmRetry::kFirstWait + 0.1);
  ASSERT_TRUE(waitFor([&] { return !unconfirmed.mobile(); }));
  settle();
  EXPECT_EQ(hudText(*fresh->view()), "验证成功");
  os::RunLoop::main().advance(1.6);
  ASSERT_TRUE(waitFor([&] { return navigation_->viewControllers().back() == page_; }));
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(item(0, 1).detail, "138****0099");  // masked, as every mobile on the page
  EXPECT_EQ(QZCSessionFacts::sharedInstance().profile()->mobile, "13800000099");
  EXPECT_EQ(requests(kCheckBinding), 1u);
  testsupport::saveScreen(*delegate_->window_, "profile_late_new_mobile");

  // The wallet's bind: the code goes to the new number, and the card names it.
  sandbox_->state().setSetting("fault.slow-reply", "");
  auto wallet = std::make_shared<QZMyWalletNewViewController>();
  navigation_->pushViewController(wallet, false);
  ASSERT_TRUE(waitFor([&] { return wallet->accountIncome() && !wallet->accountListLoading(); }));
  settle();
  ASSERT_EQ(wallet->headerType(), QZMyWalletHeaderTypeBindFirst);
  auto header = wallet->walletHeaderView();
  wallet->myWalletHeaderViewDidTapActionView(*header, *header->actionButton());
  ASSERT_TRUE(waitFor([&] { return wallet->verifyMobileView() != nullptr; }));
  settle();
  auto sent = sandbox_->state().lastSmsCodeForMobile("13800000099");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->purpose, "mirelle");
  EXPECT_NE(wallet->verifyMobileView()->contentLabel()->text().find("138****0099"), std::string::npos);
  EXPECT_TRUE(wallet->verifyMobileView()->isCountingDown());
  testsupport::saveScreen(*delegate_->window_, "wallet_bind_code_to_new_mobile");
  wallet->verifyMobileView()->dismiss();
  os::RunLoop::main().advance(0.5);
}

// A binding from "个人资料" answered after the app gave up, the courier staying on the page: the read after it
// finds nothing bound yet (not made yet: the row offers the bind again), and the keeper reads on; once the
// service has bound it the page shows the bound account (its name) with "解绑", and no second round is
// asked.
TEST_F(ProfileSlowRoadTest, ALateBindingShowsTheBoundAccountWithoutASecondRound) {
  sandbox::setPaymentState(sandbox_->state(), "10001", {true, false, "", ""});
  installPaymentApp();
  showPage();
  QZCSessionFacts::sharedInstance().profile()->mirelleAccount.reset();
  ASSERT_FALSE(item(0, 2).hasBindedMirelle);
  grabroad::SlowRoadTimeLimit giveUpSooner;
  sandbox_->state().setSetting("fault.slow-reply", std::string(kCertify) + ":3600");
  ASSERT_NO_FATAL_FAILURE(bindFromTheRow());
  ASSERT_TRUE(waitFor([&] {
    auto kept = QZCActionKeeper::shared().held(kQZCMirelleBindActionKind, "");
    return kept && kept->notMadeYet && QZCTrellisSessionManager::requestsInFlight() == 0;
  }));
  settle();
  EXPECT_FALSE(page_->isMirelleUnconfirmed());
  EXPECT_FALSE(item(0, 2).hasBindedMirelle);  // not bound yet
  EXPECT_NE(item(0, 2).actionButtonTitle, std::optional<std::string>("确认中"));
  testsupport::saveScreen(*delegate_->window_, "profile_binding_not_made_yet");

  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return carriedOutLate(kCertify); }, 15));
  settle();
  ASSERT_TRUE(advanceUntil([&] { return !QZCActionKeeper::shared().held(kQZCMirelleBindActionKind, ""); },
                           QZCConfirmRetry::kLongestWait + 1));
  settle();
  EXPECT_TRUE(item(0, 2).hasBindedMirelle);
  EXPECT_EQ(item(0, 2).actionButtonTitle, "解绑");
  EXPECT_EQ(item(0, 2).detail, "cou***@pay.example");
  EXPECT_EQ(cell(0, 2)->detailLabel()->text(), "cou***@pay.example");
  EXPECT_EQ(QZCSessionFacts::sharedInstance().profile()->mirelleAccount, "courier1@pay.example");
  EXPECT_EQ(hudText(*page_->view()), "绑定成功");
  EXPECT_EQ(requests(kCodeSend), 1u);
  EXPECT_EQ(requests(kSign), 1u);
  EXPECT_EQ(os::pay::sim::requests().size(), 1u);
  testsupport::saveScreen(*delegate_->window_, "profile_late_binding_settled");
}

// An unbinding answered after the app gave up, the courier staying on the page: the read after it finds the
// account still bound (not made yet: "解绑" is offered again); once the service has unbound it the page
// shows the bind button again, and no second round is asked.
TEST_F(ProfileSlowRoadTest, ALateUnbindingShowsTheBindButtonWithoutASecondRound) {
  sandbox::setPaymentState(sandbox_->state(), "10001", {true, false, "courier1@pay.example", "2088000000000001"});
  installPaymentApp();
  showPage();
  ASSERT_EQ(item(0, 2).actionButtonTitle, "解绑");
  grabroad::SlowRoadTimeLimit giveUpSooner;
  sandbox_->state().setSetting("fault.slow-reply", std::string(kUnbind) + ":3600");
  ASSERT_TRUE(os::ui::driver::tap(cell(0, 2)->mirelleButton()));
  os::RunLoop::main().advance(0.5);
  auto prompt = shownPrompt();
  ASSERT_TRUE(prompt);
  ASSERT_NO_FATAL_FAILURE(commitAndApproveTheFirst(*prompt));
  ASSERT_TRUE(waitFor([&] {
    auto kept = QZCActionKeeper::shared().held(kQZCMirelleUnbindActionKind, "");
    return kept && kept->notMadeYet && QZCTrellisSessionManager::requestsInFlight() == 0;
  }));
  settle();
  EXPECT_FALSE(page_->isMirelleUnconfirmed());
  EXPECT_TRUE(item(0, 2).hasBindedMirelle);  // still bound, as the service says
  EXPECT_EQ(item(0, 2).actionButtonTitle, "解绑");

  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return carriedOutLate(kUnbind); }, 15));
  settle();
  ASSERT_TRUE(advanceUntil([&] { return !QZCActionKeeper::shared().held(kQZCMirelleUnbindActionKind, ""); },
                           QZCConfirmRetry::kLongestWait + 1));
  settle();
  EXPECT_TRUE(item(0, 2).isMirelleItem);
  EXPECT_FALSE(item(0, 2).hasBindedMirelle);
  EXPECT_EQ(cell(0, 2)->mirelleButton()->titleForState(os::ui::ControlState::normal), "绑定本人Mirello");
  EXPECT_EQ(hudText(*page_->view()), "解绑成功");
  EXPECT_EQ(sandbox::paymentState(sandbox_->state(), *sandbox_->state().courierByUserId("10001")).boundAccount, "");
  EXPECT_EQ(requests(kSign), 1u);
  EXPECT_EQ(os::pay::sim::requests().size(), 1u);
  testsupport::saveScreen(*delegate_->window_, "profile_late_unbinding_settled");
}


// ---- Answers in time, after the page that asked has gone, and words on the page that asked ----

// Every one is told once to its courier, on the first page showing the thing that he sees: "提交" on the
// new number, the courier back on "个人资料" before the answer comes (in time): "手机号更换成功" there.
TEST_F(ProfileSlowRoadTest, AMobileChangeAnsweredAfterItsPageWentIsToldOnTheProfile) {
  showPage();
  std::shared_ptr<QZCChangeMobileVerifyOldPhoneViewController> old;
  std::shared_ptr<QZCChangeMobileVerifyNewPhoneViewController> fresh;
  ASSERT_NO_FATAL_FAILURE(walkToTheNewNumber(cell(0, 1)->mirelleButton(), old, fresh));
  std::string code = sandbox_->state().lastSmsCodeForMobile("13800000099")->code;
  sandbox_->state().setSetting("fault.slow-reply", std::string(kCheckBinding) + ":3600");
  fresh->bindNewMobile("13800000099", code);
  ASSERT_TRUE(waitFor([&] { return sandbox_->gateway().heldBack(kCheckBinding) == 1; }));
  navigation_->popToViewController(page_, false);  // back before the answer
  old.reset();
  fresh.reset();
  os::RunLoop::main().advance(0.5);
  sandbox_->state().setSetting("fault.slow-reply", "");
  sandbox_->gateway().releaseDelayed();
  settle();
  ASSERT_TRUE(waitFor([&] { return !QZCActionKeeper::shared().held(kQZCMobileChangeActionKind, ""); }));
  settle();
  EXPECT_EQ(hudText(*page_->view()), kQZCMobileChangeDoneText);
  EXPECT_EQ(item(0, 1).detail, "138****0099");
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCMobileChangeActionKind, ""));
  testsupport::saveScreen(*delegate_->window_, "profile_mobile_changed_after_its_page_went");
}

// A binding and an unbinding from "个人资料" answered in time after the courier left the page: the next
// page showing the bind state that he opens says "绑定成功" or "解绑成功", once.
TEST_F(ProfileSlowRoadTest, ABindingOrUnbindingAnsweredAfterItsPageWentIsToldOnTheNextPageShowingIt) {
  for (bool bind : {true, false}) {
    SCOPED_TRACE(bind ? "bind" : "unbind");
    ASSERT_NO_FATAL_FAILURE(bindOrUnbindAnsweredAfterHeLeftThePage(bind));
    page_ = std::make_shared<QZPostmanInfoNewViewController>();
    navigation_->pushViewController(page_, false);
    ASSERT_TRUE(waitFor([&] { return !page_->isLoading() && !page_->dataSource().empty(); }));
    os::RunLoop::main().advance(0.2);
    EXPECT_EQ(hudText(*page_->view()), bind ? "绑定成功" : "解绑成功");
    EXPECT_EQ(item(0, 2).hasBindedMirelle, bind);
    testsupport::saveScreen(*delegate_->window_, bind ? "profile_bound_after_its_page_went" : "profile_unbound_after_its_page_went");
    os::RunLoop::main().advance(2);
    navigation_->popToRootViewControllerAnimated(false);
    page_.reset();
    settle();
  }
}

// A binding or unbinding answered in time after the courier left "个人资料": the next page showing the
// bind state that he opens ("个人资料" again, or the wallet) first reads the bind status under its loading
// HUD ("加载中..."). "绑定成功" or "解绑成功" waits for that loading to end (said under it, the loading
// would stand in its place) and is said then, for its time, once: not again when the page is seen again.
TEST_F(ProfileSlowRoadTest, ABindingToldByTheNextPageWaitsForItsLoadingAndIsSaidOnce) {
  // The words up on a view's HUD now ("" when none are, or they have faded out).
  auto shown = [](os::ui::View& view) -> std::string {
    auto hud = qz_HUDFeedback().getExistHUD(view);
    if (!hud || !hud->superview() || hud->alpha() == 0) return "";
    return hud->detailsLabelText().empty() ? hud->labelText() : hud->detailsLabelText();
  };
  struct Row {
    bool bind;      // else an unbinding (one code a minute goes to his number: one binding per test)
    bool toWallet;  // the next page is the wallet, else "个人资料"
  };
  for (const Row row : {Row{true, false}, Row{false, true}}) {
    SCOPED_TRACE(row.toWallet ? "the wallet" : "个人资料");
    const char* kind = row.bind ? kQZCMirelleBindActionKind : kQZCMirelleUnbindActionKind;
    const std::string words = row.bind ? "绑定成功" : "解绑成功";
    ASSERT_NO_FATAL_FAILURE(bindOrUnbindAnsweredAfterHeLeftThePage(row.bind));
    ASSERT_TRUE(QZCActionKeeper::shared().hasUntold(kind, ""));

    // The next page's first reading of the bind status is slow.
    sandbox_->state().setSetting("fault.slow-reply", std::string(kBindStatus) + ":3600");
    std::shared_ptr<os::ui::ViewController> next;
    std::function<bool()> loaded;
    if (row.toWallet) {
      auto wallet = std::make_shared<QZMyWalletNewViewController>();
      loaded = [wallet] { return wallet->accountIncome() && !wallet->accountListLoading(); };
      next = wallet;
    } else {
      auto profile = page_ = std::make_shared<QZPostmanInfoNewViewController>();
      loaded = [profile] { return !profile->isLoading() && !profile->dataSource().empty(); };
      next = profile;
    }
    navigation_->pushViewController(next, false);
    ASSERT_TRUE(waitFor([&] { return sandbox_->gateway().heldBack(kBindStatus) >= 1; }));
    os::RunLoop::main().advance(1);
    EXPECT_EQ(shown(*next->view()), "加载中...");
    EXPECT_TRUE(QZCActionKeeper::shared().hasUntold(kind, "")) << "told under the loading";
    sandbox_->state().setSetting("fault.slow-reply", "");
    sandbox_->gateway().releaseDelayed();
    ASSERT_TRUE(waitFor(loaded));
    os::RunLoop::main().advance(0.2);
    EXPECT_EQ(shown(*next->view()), words);
    EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kind, ""));
    testsupport::saveScreen(*delegate_->window_, row.toWallet ? "wallet_unbound_said_after_its_loading"
                                                              : "profile_bound_said_after_its_loading");
    os::RunLoop::main().advance(1);
    EXPECT_EQ(shown(*next->view()), words) << "taken down before its time";
    os::RunLoop::main().advance(2);
    EXPECT_EQ(shown(*next->view()), "");
    // Seen again: nothing more to say.
    navigation_->pushViewController(std::make_shared<QZInternalBaseViewController>(), false);
    os::RunLoop::main().advance(0.1);
    navigation_->popViewControllerAnimated(false);
    ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
    os::RunLoop::main().advance(0.3);
    EXPECT_NE(shown(*next->view()), words) << "said twice";
    navigation_->popToRootViewControllerAnimated(false);
    page_.reset();
    next.reset();
    settle();
  }
}

// He leaves "个人资料" while its binding or unbinding is out and opens it again (the service's state
// as it was: bound for the unbinding); the answer comes in time: this second page reads the bind status
// again and shows what the service holds now, with "绑定成功" or "解绑成功" said once.
TEST_F(ProfileSlowRoadTest, ABindingOrUnbindingAnsweredWhileTheProfileIsOpenAgainShowsTheServicesState) {
  for (bool bind : {true, false}) {
    SCOPED_TRACE(bind ? "bind" : "unbind");
    sandbox_->state().setSetting("fault.slow-reply", "");
    openThePageToBindOrUnbind(bind);
    const char* api = bind ? kCertify : kUnbind;
    sandbox_->state().setSetting("fault.slow-reply", std::string(api) + ":3600");
    ASSERT_NO_FATAL_FAILURE(bindOrUnbindFromThePage(bind));
    ASSERT_TRUE(waitFor([&] { return sandbox_->gateway().heldBack(api) == 1; }));
    navigation_->popToRootViewControllerAnimated(false);
    page_.reset();
    os::RunLoop::main().advance(0.5);
    page_ = std::make_shared<QZPostmanInfoNewViewController>();
    navigation_->pushViewController(page_, false);
    ASSERT_TRUE(waitFor([&] { return !page_->isLoading() && !page_->dataSource().empty(); }));
    ASSERT_EQ(item(0, 2).hasBindedMirelle, !bind);  // the service's state before the answer
    size_t readsBefore = requests(kBindStatus);
    sandbox_->state().setSetting("fault.slow-reply", "");
    sandbox_->gateway().releaseDelayed();
    ASSERT_TRUE(waitFor([&] { return !QZCActionKeeper::shared().held(kQZCMirelleBindActionKind, ""); }));
    ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0 && !page_->isLoading(); }));
    os::RunLoop::main().advance(0.2);
    EXPECT_EQ(item(0, 2).hasBindedMirelle, bind);
    EXPECT_EQ(requests(kBindStatus), readsBefore + 1);
    EXPECT_EQ(hudText(*page_->view()), bind ? "绑定成功" : "解绑成功");
    testsupport::saveScreen(*delegate_->window_, bind ? "profile_open_again_bound" : "profile_open_again_unbound");
    os::RunLoop::main().advance(2);
    navigation_->popToRootViewControllerAnimated(false);
    page_.reset();
    settle();
  }
}

// On the page that asked, answered in time: "绑定成功" and "解绑成功" are said, after the page's reading
// of the bind status (its loading never takes them away).
TEST_F(ProfileSlowRoadTest, ABindingOrUnbindingAnsweredOnThePageIsSaidAfterItsReading) {
  for (bool bind : {true, false}) {
    SCOPED_TRACE(bind ? "bind" : "unbind");
    openThePageToBindOrUnbind(bind);
    ASSERT_NO_FATAL_FAILURE(bindOrUnbindFromThePage(bind));
    ASSERT_TRUE(waitFor([&] { return requests(bind ? kCertify : kUnbind) == 1; }));
    ASSERT_TRUE(waitFor([&] { return !QZCActionKeeper::shared().held(kQZCMirelleBindActionKind, ""); }));
    ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0 && !page_->isLoading(); }));
    os::RunLoop::main().advance(0.2);
    EXPECT_EQ(hudText(*page_->view()), bind ? "绑定成功" : "解绑成功");
    EXPECT_EQ(item(0, 2).hasBindedMirelle, bind);
    testsupport::saveScreen(*delegate_->window_, bind ? "profile_bound_said" : "profile_unbound_said");
    os::RunLoop::main().advance(2);
    navigation_->popToRootViewControllerAnimated(false);
    page_.reset();
    settle();
  }
}

// The check of the new number held past the app's time-out; a read shows the number unchanged, so "提交" is
// ready again; the service then carries the first check out, and the courier taps "提交" again before
// the next read: the service refuses the spent code, and that refusal of a repeat is read, not told: the
// number read is the new one, so the change is told made ("验证成功", back to "个人资料", the new number).
TEST_F(ProfileSlowRoadTest, AMobileChangeMadeBeforeItsRepeatIsToldMadeNotRefused) {
  showPage();
  std::shared_ptr<QZCChangeMobileVerifyOldPhoneViewController> old;
  std::shared_ptr<QZCChangeMobileVerifyNewPhoneViewController> fresh;
  ASSERT_NO_FATAL_FAILURE(walkToTheNewNumber(cell(0, 1)->mirelleButton(), old, fresh));
  std::string code = sandbox_->state().lastSmsCodeForMobile("13800000099")->code;
  grabroad::SlowRoadTimeLimit giveUpSooner;
  sandbox_->state().setSetting("fault.slow-reply", std::string(kCheckBinding) + ":3600");
  fresh->bindNewMobile("13800000099", code);
  ASSERT_TRUE(waitFor([&] {
    auto kept = QZCActionKeeper::shared().held(kQZCMobileChangeActionKind, "");
    return kept && kept->notMadeYet && QZCTrellisSessionManager::requestsInFlight() == 0;
  }));
  EXPECT_EQ(fresh->mobileVerifyView()->submitButton()->titleForState(os::ui::ControlState::normal), "提交");
  sandbox_->state().setSetting("fault.slow-reply", "");
  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return carriedOutLate(kCheckBinding); }, 15));
  ASSERT_EQ(sandbox_->state().courierByUserId("10001")->mobile, "13800000099");
  fresh->bindNewMobile("13800000099", code);  // the repeat, before the next read
  ASSERT_TRUE(waitFor([&] { return !QZCActionKeeper::shared().held(kQZCMobileChangeActionKind, ""); }));
  settle();
  EXPECT_EQ(requests(kCheckBinding), 2u);
  EXPECT_EQ(hudText(*fresh->view()), "验证成功");
  EXPECT_EQ(QZCSessionFacts::sharedInstance().profile()->mobile, "13800000099");
  testsupport::saveScreen(*delegate_->window_, "change_mobile_repeat_refused_made");
  os::RunLoop::main().advance(1.6);
  ASSERT_TRUE(waitFor([&] { return navigation_->viewControllers().back() == page_; }));
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(item(0, 1).detail, "138****0099");
}

// The same roads without the slow server: a request refused at the connection (the service
// unreachable) never left the phone, a plain failure with the network's message and nothing held; an
// answer lost after the service acted is settled at once from the service's state.
class ProfileFaultRoadTest : public ProfileSlowRoadTest {};

TEST_F(ProfileFaultRoadTest, AnUnreachableServiceIsAPlainFailureAndALostAnswerIsSettledFromTheState) {
  sandbox::setPaymentState(sandbox_->state(), "10001", {true, false, "", ""});
  installPaymentApp();
  showPage();
  const std::string unreachable = os::net::transportErrorMessage(os::net::TransportErrorCode::cannotConnect);
  // A binding whose answer is lost: the bind status shows the account bound, at once.
  sandbox_->state().setSetting("fault.drop-reply", kCertify);
  ASSERT_NO_FATAL_FAILURE(bindFromTheRow());
  ASSERT_TRUE(waitFor([&] { return requests(kCertify) == 1 && !page_->isMirelleUnconfirmed() && item(0, 2).hasBindedMirelle; }));
  settle();
  EXPECT_EQ(item(0, 2).detail, "cou***@pay.example");
  sandbox_->state().setSetting("fault.drop-reply", "");
  os::RunLoop::main().advance(4);  // its words are said in turn ("确认中", then "绑定成功") and go

  // An unbinding that never left the phone: its message, the account still shown, nothing held.
  stopService();
  page_->unBindMirelleWithAuthCode("never-sent");
  ASSERT_TRUE(waitFor([&] { return hudText(*page_->view()) == unreachable; })) << hudText(*page_->view());
  EXPECT_FALSE(page_->isMirelleUnconfirmed());
  EXPECT_EQ(item(0, 2).actionButtonTitle, "解绑");

  // A mobile change that never left the phone: its message, nothing held; the next "提交" sends.
  startServiceAgain();
  os::RunLoop::main().advance(2);  // the message goes
  std::shared_ptr<QZCChangeMobileVerifyOldPhoneViewController> old;
  std::shared_ptr<QZCChangeMobileVerifyNewPhoneViewController> fresh;
  ASSERT_NO_FATAL_FAILURE(walkToTheNewNumber(cell(0, 1)->mirelleButton(), old, fresh));
  std::string code = sandbox_->state().lastSmsCodeForMobile("13800000099")->code;
  stopService();
  fresh->bindNewMobile("13800000099", code);
  ASSERT_TRUE(waitFor([&] { return hudText(*fresh->view()) == unreachable; })) << hudText(*fresh->view());
  EXPECT_FALSE(accountroad::HeldMobileChange().mobile());
  EXPECT_EQ(QZCSessionFacts::sharedInstance().profile()->mobile, "13800000001");

  // Sent again with the service back, its answer lost: the service's profile settles it at once.
  startServiceAgain();
  os::RunLoop::main().advance(2);  // the message goes
  sandbox_->state().setSetting("fault.drop-reply", kCheckBinding);
  fresh->bindNewMobile("13800000099", code);
  // Its answer's loss reached the page (while it was out the keeper holds it in flight) and the read
  // settled it.
  ASSERT_TRUE(waitFor([&] {
    return requests(kCheckBinding) == 1 && !QZCActionKeeper::shared().isHeld(kQZCMobileChangeActionKind, "");
  }));
  // The hold's "确认中" words, still up when it settled, are no longer true: they give way, "验证成功" is
  // said at once, and the page returns 1.5 s after it was said, not before.
  EXPECT_EQ(hudText(*fresh->view()), "验证成功");
  EXPECT_EQ(qz_HUDFeedback().waitingWords(*fresh->view()), 0u);
  os::RunLoop::main().advance(1.3);
  EXPECT_EQ(navigation_->viewControllers().back(), fresh);
  EXPECT_EQ(hudText(*fresh->view()), "验证成功");
  os::RunLoop::main().advance(0.3);
  ASSERT_TRUE(waitFor([&] { return navigation_->viewControllers().back() == page_; }));
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(item(0, 1).detail, "138****0099");  // masked, as every mobile on the page
  EXPECT_EQ(sandbox_->state().courierByUserId("10001")->mobile, "13800000099");
}

// A change whose answer is lost, settled while another page covers the change page: nothing moves
// under the page on top; "验证成功" is said once the change page is seen again, and its return 1.5 s
// later. Covered again by then, the change's pages leave from beneath and the page on top stays.
TEST_F(ProfileFaultRoadTest, AChangeSettledUnderAnotherPageWaitsForItAndLeavesFromBeneath) {
  showPage();
  std::shared_ptr<QZCChangeMobileVerifyOldPhoneViewController> old;
  std::shared_ptr<QZCChangeMobileVerifyNewPhoneViewController> fresh;
  ASSERT_NO_FATAL_FAILURE(walkToTheNewNumber(cell(0, 1)->mirelleButton(), old, fresh));
  // The answer is lost and so is the first reading of the service's profile.
  sandbox_->state().setSetting("fault.drop-reply", std::string(kCheckBinding) + ",vendrel.pobble.delivery.userinfo");
  fresh->bindNewMobile("13800000099", sandbox_->state().lastSmsCodeForMobile("13800000099")->code);
  accountroad::HeldMobileChange unconfirmed;
  ASSERT_TRUE(waitFor([&] { return requests(kCheckBinding) == 1 && unconfirmed.mobile().has_value(); }));
  settle();
  ASSERT_TRUE(unconfirmed.mobile().has_value());

  // Another page over the change page; the next reading settles the change under it.
  auto cover = std::make_shared<QZInternalBaseViewController>();
  navigation_->pushViewController(cover, false);
  os::RunLoop::main().advance(0.5);
  sandbox_->state().setSetting("fault.drop-reply", "");
  os::RunLoop::main().advance(QZCConfirmRetry::kFirstWait);
  ASSERT_TRUE(waitFor([&] { return !unconfirmed.mobile(); }));
  settle();
  os::RunLoop::main().advance(2);
  EXPECT_EQ(navigation_->viewControllers().back(), cover);
  EXPECT_EQ(navigation_->viewControllers().size(), 5u);  // root, profile, old, new, cover
  EXPECT_EQ(item(0, 1).detail, "138****0099");  // the profile page took the number, masked
  EXPECT_NE(hudText(*fresh->view()), "验证成功");

  // Back on the change page: told, and 1.5 s later back to the profile page.
  navigation_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.3);
  EXPECT_EQ(hudText(*fresh->view()), "验证成功");
  // Covered again before the return: the change's pages leave from beneath, the page on top stays.
  auto again = std::make_shared<QZInternalBaseViewController>();
  navigation_->pushViewController(again, false);
  os::RunLoop::main().advance(1.6);
  settle();
  ASSERT_EQ(navigation_->viewControllers().size(), 3u);
  EXPECT_EQ(navigation_->viewControllers()[1], page_);
  EXPECT_EQ(navigation_->viewControllers().back(), again);
  EXPECT_TRUE(again->isPageOnScreen());
  navigation_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.3);
  EXPECT_EQ(navigation_->viewControllers().back(), page_);
  EXPECT_EQ(item(0, 1).detail, "138****0099");  // masked, as every mobile on the page
}

// The page's state went stale (a binding or an unbinding carried out late, after the page read it): the
// service's "already bound" and "not bound" answers settle the courier's action from the bind status,
// with the account's name, instead of contradicting the page.
TEST_F(ProfileFaultRoadTest, AlreadyBoundAndNotBoundAnswersSettleTheAction) {
  sandbox::setPaymentState(sandbox_->state(), "10001", {true, false, "", ""});
  showPage();
  QZCSessionFacts::sharedInstance().profile()->mirelleAccount.reset();
  ASSERT_FALSE(item(0, 2).hasBindedMirelle);
  sandbox::setPaymentState(sandbox_->state(), "10001", {true, false, "courier1@pay.example", "2088000000000001"});
  page_->bindMirelleWithAuthCode("stale");
  ASSERT_TRUE(waitFor([&] { return requests(kCertify) == 1 && !page_->isMirelleUnconfirmed() && item(0, 2).hasBindedMirelle; }));
  settle();
  EXPECT_EQ(item(0, 2).actionButtonTitle, "解绑");
  EXPECT_EQ(item(0, 2).detail, "cou***@pay.example");
  EXPECT_EQ(hudText(*page_->view()), "绑定成功");

  os::RunLoop::main().advance(2);
  sandbox::setPaymentState(sandbox_->state(), "10001", {true, false, "", ""});
  page_->unBindMirelleWithAuthCode("stale");
  ASSERT_TRUE(waitFor([&] { return requests(kUnbind) == 1 && !page_->isMirelleUnconfirmed() && !item(0, 2).hasBindedMirelle; }));
  settle();
  EXPECT_TRUE(item(0, 2).isMirelleItem);
  EXPECT_EQ(hudText(*page_->view()), "解绑成功");
  for (const auto& line : logLines()) {
    if (line.find(std::string(" ") + kCertify + " ") != std::string::npos) {
      EXPECT_NE(line.find("failed 2018"), std::string::npos) << line;
    }
    if (line.find(std::string(" ") + kUnbind + " ") != std::string::npos) {
      EXPECT_NE(line.find("failed 2017"), std::string::npos) << line;
    }
  }
}
}  // namespace
