// The sign-in roads of the fixture accounts against the sandbox, through the real pages: the shell
// launched as the platform launches it on a fresh app home, the simulated payment app approving for
// the account, SMS read from the phone of the number (os::simulator::SmsInbox on the sandbox's broker).
#include <chrono>

#include "QZCTakingOrder/Manager/QZCTakingOrderPages.h"
#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Auth/QZCBindMobileViewController.h"
#include "QZCUser/Auth/QZCSecurityService.h"
#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Push/QZCPushService.h"
#include "QZCUser/TARN/QZCTarnManager.h"
#include "location/LyrinUp.h"
#include "os/analytics/Analytics.h"
#include "os/foundation/AppHome.h"
#include "os/security/RequestSigner.h"
#include "os/foundation/UserDefaults.h"
#include "os/location/Location.h"
#include "os/log/Log.h"
#include "os/pay/PaymentService.h"
#include "os/push/PushClient.h"
#include "os/simulator/SmsInbox.h"
#include "os/ui/AlertView.h"
#include "os/ui/Application.h"
#include "os/ui/Label.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "os/ui/Snapshot.h"
#include "os/ui/Window.h"
#include "base/QZXLogManager.h"
#include "os/camera/ImagePicker.h"
#include "shell/Business/Auth/DWKAuthIdentificationViewController.h"
#include "shell/Business/Auth/DWKCompanyChooseViewController.h"
#include "shell/Business/Auth/DWKManualAuthenticateViewController.h"
#include "shell/Business/Auth/DWKManualVerificationKind.h"
#include "shell/Business/Auth/DWKUploadImageViewController.h"
#include "base/QZCConfirmRetry.h"
#include "tests/support/SandboxProcess.h"
#include "tools/sandbox/Account.h"
#include "tools/sandbox/Verification.h"
#include "shell/Utils/Category/DWKHUD.h"
#include "shell/Business/Auth/DWKAuthService.h"
#include "shell/Business/Auth/DWKBindMobileViewController.h"
#include "shell/Business/Auth/DWKCityNotOpenViewController.h"
#include "shell/Business/Auth/DWKHLLoginViewController.h"
#include "shell/Business/Auth/DWKHalvardLoginManager.h"
#include "shell/Business/Auth/DWKMirelleAuthorizeViewController.h"
#include "shell/Business/Auth/Manager/DWKAuthPostmanInfoStorgageManager.h"
#include "shell/Business/Auth/Manager/DWKAuthTokenStore.h"
#include "shell/DWKEntry/DWKAppDelegate.h"
#include "shell/DWKEntry/DWKUIEntry.h"
#include "shell/Utils/Config/DWKEnvironmentConfig.h"
#include "tests/support/TestSupport.h"
#include "tools/sandbox/WebPages.h"
#include "tests/support/ui/Screens.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tests/support/net/WorkWait.h"

namespace {

class SignInRoadTest : public sandboxtest::SandboxTest {
 protected:
  // The shell's signer reads its secrets once a process: every sandbox of these tests holds the same.
  void prepareState(const std::filesystem::path& dir) override {
    os::Value apps = os::Value::object();
    for (const auto& [env, key] : sandbox::appKeysOf(testsupport::sourceDir() / "resources")) {
      apps[key] = {{"secret", "signin-road-secret-" + env}, {"method", "md5"}};
    }
    std::string text = os::jsonText(os::Value{{"apps", apps}});
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(sandbox::writeFileAtomically(dir / "signing-secrets.json", text, 0600));
    static const std::filesystem::path shared = testsupport::freshDir("signin-road-secrets") / "signing-secrets.json";
    ASSERT_TRUE(sandbox::writeFileAtomically(shared, text, 0600));
    testsupport::setEnv("COURIER_SIGNING_SECRETS_FILE", shared);
  }

  void SetUp() override {
    SandboxTest::SetUp();
    QZCTrellisContext::setContext(nullptr);
    // The signer of an earlier test in this process read another sandbox's secrets.
    os::security::RequestSigner::resetShared();
    auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    os::useManualClock(os::Date(now));
    pointTheAppAtTheSandbox();
    QZCAuthService::sharedInstance().resetForTesting();
    QZCTrellisContext::setContext(nullptr);
    os::location::sim::reset();
    os::pay::sim::reset();
    os::ui::driver::reset();
    DWKAuthService::resetForTesting();
    QZCActionKeeper::shared().resetForRelaunch();
    LyrinUp::reset();
    for (auto d : {os::AppHome::documentsDirectory(), os::AppHome::libraryDirectory() / "Keychain",
                   os::AppHome::preferencesDirectory()}) {
      if (os::AppHome::fileExists(d)) os::AppHome::removeItem(d);
    }
    os::UserDefaults::resetStandardUserDefaults();
    QZCTakingOrderRegisterPages();
    os::UserDefaults::standardUserDefaults().setObject(true, "kShowQZCTakingOrderTutorialViewControllerOnce");
  }

  void TearDown() override {
    sms_.reset();
    os::ui::driver::reset();
    os::ui::AlertView::dismissAll();
    QZCAuthService::sharedInstance().resetForTesting();
    QZCTarnManager::sharedInstance()->resetForTesting();
    QZCPushService::sharedInstance().resetForTesting();
    os::push::resetForTesting();
    os::pay::sim::reset();
    os::ui::Application::sharedApplication().reset();
    os::location::sim::reset();
    LyrinUp::reset();
    os::RunLoop::main().reset();
    testsupport::unsetEnv("COURIER_SETTINGS_DIR");
    testsupport::unsetEnv("COURIER_PUSH_BROKER");
    testsupport::unsetEnv("COURIER_SIGNING_SECRETS_FILE");
    SandboxTest::TearDown();
  }

  static bool waitFor(const std::function<bool()>& pred, double seconds = 30) {
    return testsupport::waitForWork(pred, seconds);
  }

  // The phone of the account's number listens for its SMS; the shell launches and the payment app
  // approves for the account.
  void launchAs(const std::string& account) {
    auto fixture = sandbox::fixtureAccount(account);
    ASSERT_TRUE(fixture);
    auto courier = sandbox_->state().courierByAccount(fixture->accountId);
    ASSERT_TRUE(courier);
    os::pay::sim::setPaymentApp(*sandbox_->state().setting("payment.app.secret"), courier->mirelleUserId);
    os::pay::sim::setAutoAnswer(os::pay::sim::AutoAnswer::approve);
    // The phone's own broker login, as app-settings makes it for the account.
    std::string error;
    auto phone = sandbox_->phoneLogin(fixture->accountId, &error);
    ASSERT_TRUE(phone) << error;
    sms_ = std::make_unique<os::simulator::SmsInbox>("127.0.0.1", sandbox_->broker().port(), fixture->phone,
                                                     [this](const std::string& text) { smsTexts_.push_back(text); },
                                                     std::make_pair(phone->username, phone->password));
    // A phone hears only the texts sent once it listens.
    ASSERT_TRUE(waitFor([this] { return sms_->isListening(); }));
    DWKEnvironmentConfig::setCurrentEnvironment(0);
    delegate_ = std::make_shared<DWKAppDelegate>();
    os::ui::Application::sharedApplication().launch(delegate_);
    ASSERT_TRUE(waitFor([] { return top<DWKMirelleAuthorizeViewController>() != nullptr; }));
  }

  static os::ui::ViewControllerRef topPage() {
    auto window = DWKUIEntry::window();
    auto nav = window ? std::dynamic_pointer_cast<os::ui::NavigationController>(window->rootViewController()) : nullptr;
    return nav ? nav->topViewController() : nullptr;
  }
  template <class T>
  static std::shared_ptr<T> top() {
    return std::dynamic_pointer_cast<T>(topPage());
  }
  static bool onHomeScreen() {
    auto page = topPage();
    return page && page->className() == "QZCTakingOrderViewController";
  }
  // A signed-in courier's home is the root: the window's stack holds it alone, nothing is presented
  // over it, and the back gesture (Escape, a script's `key back`) does nothing there.
  static void expectTheHomeIsTheRoot(const std::string& shot) {
    auto window = DWKUIEntry::window();
    auto nav = std::dynamic_pointer_cast<os::ui::NavigationController>(window->rootViewController());
    ASSERT_TRUE(nav);
    std::string stack;
    for (const auto& page : nav->viewControllers()) stack += page->className() + " ";
    EXPECT_EQ(nav->viewControllers().size(), 1u) << stack;
    EXPECT_FALSE(nav->presentedViewController());
    EXPECT_FALSE(os::ui::driver::backGesture(window)) << stack;
    os::RunLoop::main().advance(1);
    EXPECT_TRUE(onHomeScreen()) << (topPage() ? topPage()->className() : "none");
    window->layoutIfNeeded();
    testsupport::saveScreen(*window, shot);
  }
  static bool shows(const std::string& text) {
    auto window = DWKUIEntry::window();
    return window && os::ui::driver::findByText(window, text) != nullptr;
  }
  void signIn() {
    auto page = top<DWKMirelleAuthorizeViewController>();
    ASSERT_TRUE(page);
    ASSERT_TRUE(os::ui::driver::tap(page->mirelleBindButton()));
  }
  void shoot(const std::string& name) {
    auto window = DWKUIEntry::window();
    window->layoutIfNeeded();
    testsupport::saveScreen(*window, name);
  }
  // The code of the next SMS that reaches the phone.
  std::string nextSmsCode() {
    size_t seen = smsSeen_;
    EXPECT_TRUE(waitFor([&] { return smsTexts_.size() > seen; })) << "no SMS reached the phone";
    if (smsTexts_.size() <= seen) return "";
    smsSeen_ = smsTexts_.size();
    return os::simulator::SmsInbox::codeIn(smsTexts_.back()).value_or("");
  }
  // Whether the page's shell HUD (a loading spinner while a request runs) is off the screen: taken away,
  // or hidden after its time (the shell's HUD then stays attached to the view, hidden).
  static bool hudGone(os::ui::ViewController& page) {
    auto hud = getExistHUD(*page.view());
    return !hud || !hud->superview() || !hud->isShowing();
  }
  bool logHas(const std::string& text) const {
    for (const auto& line : logLines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Every log file of the app, as one text.
  static std::string appLogs() {
    os::log::Log::sharedInstance().flush();
    std::string all;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(QZXLogManager::sharedInstance().logsDirectory(), ec)) {
      all += testsupport::readFile(entry.path());
    }
    return all;
  }

  // The verification bucket of the sandbox's store, where the form uploads its screenshot.
  void useTheSandboxStore() {
    const char* settings = std::getenv("COURIER_SETTINGS_DIR");
    ASSERT_TRUE(settings);
    testsupport::writeFile(std::filesystem::path(settings) / "objectstore.json",
                           os::jsonText({{"endpoint", sandbox_->info()["objectstore"]["url"]},
                                         {"region", "cn-hangzhou"},
                                         {"buckets", {{"log", "pardo-log-ios"}, {"verification", "pardoapp"}}}}));
    os::camera::sim::resetImagePicker();
  }
  // The courier completes the form: the company from the chooser, an outlet of district 330110 (the
  // outlet page's answer), a screenshot picked from the album. Returns the screenshot's path.
  std::string completeTheForm(const std::shared_ptr<DWKManualAuthenticateViewController>& form,
                              const std::string& screenshotShot = "") {
    auto picture = testsupport::freshDir("road-pictures") / "system.png";
    testsupport::writeFile(picture, os::ui::Image::named("example")->pngData());
    auto cellAt = [&](long r) { return form->infoTableView()->cellForRowAtIndexPath(os::ui::IndexPath{0, r}); };
    EXPECT_TRUE(os::ui::driver::tap(cellAt(1)));
    EXPECT_TRUE(waitFor([] { return top<DWKCompanyChooseViewController>() != nullptr; }));
    auto chooser = top<DWKCompanyChooseViewController>();
    if (!chooser) return "";
    EXPECT_TRUE(waitFor([&] { return !chooser->companyTableView()->isHidden(); }));
    os::RunLoop::main().advance(1);
    DWKUIEntry::window()->layoutIfNeeded();
    EXPECT_TRUE(os::ui::driver::tap(chooser->companyTableView()->cellForRowAtIndexPath({0, 0})));
    EXPECT_TRUE(waitFor([&] { return top<DWKManualAuthenticateViewController>() == form; }));
    os::RunLoop::main().advance(1);
    EXPECT_EQ(form->companyName(), "沙盒速递");
    form->netBranchChosen(std::string("余杭仓前网点"), std::string("330110"));
    EXPECT_TRUE(os::ui::driver::tap(cellAt(3)));
    EXPECT_TRUE(waitFor([] { return top<DWKUploadImageViewController>() != nullptr; }));
    os::RunLoop::main().advance(1);
    auto upload = top<DWKUploadImageViewController>();
    if (!upload) return "";
    EXPECT_TRUE(os::ui::driver::tap(upload->pictureControl()));
    os::RunLoop::main().advance(1);
    EXPECT_TRUE(os::ui::driver::pressAlertButton("从相册选择"));
    os::RunLoop::main().advance(1);
    std::string error;
    EXPECT_TRUE(os::camera::sim::pickFile(picture, &error)) << error;
    os::RunLoop::main().advance(1);
    EXPECT_TRUE(upload->imagePath());
    std::string path = upload->imagePath().value_or("");
    if (!screenshotShot.empty()) shoot(screenshotShot);
    EXPECT_TRUE(os::ui::driver::tap(upload->confirmButton()));
    EXPECT_TRUE(waitFor([&] { return top<DWKManualAuthenticateViewController>() == form; }));
    os::RunLoop::main().advance(1);
    EXPECT_TRUE(form->submitButton()->isEnabled());
    return path;
  }

  // Another account takes the number over as the binding page lets anyone with the number's phone: the
  // new courier (10003, signed in with his own proof) has a code sent to it, its check answers that the
  // number is bound elsewhere, and the take-over releases it from its holder.
  void takeOverNumber(const std::string& number) {
    const std::string proof = sandbox_->state().issueLoginProof(10003);
    ASSERT_TRUE(call("GET", "vendrel.pardo.app.mobile.send",
                     {{"account_id", "10003"}, {"login_token", proof}, {"mobile", number}}).ok);
    std::string code = nextSmsCode();
    ASSERT_EQ(code.size(), 6u);
    auto verified = call("GET", "vendrel.pardo.app.codes.verify",
                         {{"account_id", "10003"}, {"login_token", proof}, {"codes", code}, {"cp_code", "SBX"},
                          {"cp_code_standard", "SBX-STD"}});
    ASSERT_TRUE(verified.ok);
    ASSERT_FALSE(os::stringValue(verified.data["msg"]).empty());
    os::RunLoop::main().advance(1);
    ASSERT_TRUE(call("GET", "vendrel.pardo.app.mobile.kick", {{"account_id", "10003"}, {"login_token", proof}}).ok);
    ASSERT_EQ(sandbox_->state().courierByAccount(10003)->mobile, number);
    // The take-over came a while before the courier's sign-in: its binding code is more than the
    // number's minute old, so his own binding code may go (one binding code a minute to a number,
    // whoever asks).
    auto lock = sandbox_->state().lock();
    auto aged = sandbox_->state().database().prepare("UPDATE sms_codes SET created = created - 61000 WHERE mobile = ?");
    ASSERT_TRUE(aged && aged->bind(1, number) && aged->execute());
  }

  // On the binding page: the number typed, the sandbox's company picked, the SMS code asked for and
  // typed; the bind button is left to the caller.
  void fillBinding(const std::shared_ptr<DWKBindMobileViewController>& bind, const std::string& number) {
    ASSERT_TRUE(waitFor([&] { return bind->cpListDataSource().size() == 2; }));
    ASSERT_TRUE(os::ui::driver::typeText(bind->field(kDWKBindMobileFieldTag), number));
    bind->showPickerView();
    bind->cpChoosePickerView()->selectRow(1, 0);
    bind->finishBtnClick();
    ASSERT_TRUE(os::ui::driver::tap(bind->sendButton()));
    std::string code = nextSmsCode();
    ASSERT_EQ(code.size(), 6u);
    ASSERT_TRUE(os::ui::driver::typeText(bind->field(kDWKBindCodeFieldTag), code));
    bind->field(kDWKBindCodeFieldTag)->resignFirstResponder();
    os::RunLoop::main().advance(0.5);
  }

  // On the binding page the courier binds his number again, taking it back from the account that holds
  // it ("继续绑定" on the alert its code check brings).
  void bindTakingTheNumberBack(const std::shared_ptr<DWKBindMobileViewController>& bind, const std::string& number,
                               const std::string& shot) {
    os::RunLoop::main().advance(1);  // the page has slid in
    ASSERT_NO_FATAL_FAILURE(fillBinding(bind, number));
    os::ui::AlertView::dismissAll();  // an announcement of the launch, if one came up meanwhile
    shoot(shot);
    ASSERT_TRUE(os::ui::driver::tap(bind->authButton()));
    auto takeOverAsked = [] {
      auto alert = os::ui::driver::visibleAlert();
      return alert && alert->message && alert->message->find("该手机号已绑定其他账号") != std::string::npos;
    };
    ASSERT_TRUE(waitFor(takeOverAsked)) << testsupport::readFile(dir_ / "requests.log");
    ASSERT_TRUE(os::ui::driver::pressAlertButton("继续绑定"));
  }

  // The courier under review whose submission was refused ("review", 10004), his number taken over by
  // another account, submits the form again: the service refuses it for want of a bound mobile (2006)
  // and the binding page opens over the form, which keeps its screenshot for the submission to follow.
  struct RefusedResubmission {
    std::shared_ptr<DWKAuthIdentificationViewController> identification;
    std::shared_ptr<DWKManualAuthenticateViewController> form;
    std::shared_ptr<DWKBindMobileViewController> bind;
    std::string screenshot;
    size_t submissionsBefore = 0;  // submissions the sandbox had before this one
  };
  void resubmitWithTheNumberTakenOver(RefusedResubmission& road) {
    useTheSandboxStore();
    // The review refused his submission.
    ASSERT_TRUE(sandbox::decideSubmission(sandbox_->state(), sandbox::kReviewAccountId, false, "截图不清晰").submission);
    launchAs("review");
    takeOverNumber("13800000004");
    EXPECT_EQ(sandbox_->state().courierByAccount(10004)->mobile, "");
    signIn();
    ASSERT_TRUE(waitFor([] { return top<DWKAuthIdentificationViewController>() != nullptr; }));
    road.identification = top<DWKAuthIdentificationViewController>();
    auto identification = road.identification;
    ASSERT_TRUE(waitFor([&] { return !identification->actionButton()->isHidden() && shows("重新认证"); }));
    ASSERT_TRUE(waitFor([&] { return hudGone(*identification); }));
    os::RunLoop::main().advance(1);  // the page has slid in
    shoot("takeover_road_refused");
    ASSERT_TRUE(os::ui::driver::tap(identification->actionButton()));
    ASSERT_TRUE(waitFor([] { return top<DWKManualAuthenticateViewController>() != nullptr; }));
    os::RunLoop::main().advance(1);
    road.form = top<DWKManualAuthenticateViewController>();
    auto form = road.form;
    EXPECT_EQ(form->name(), "赵六");
    road.screenshot = completeTheForm(form);
    ASSERT_FALSE(HasFailure());
    road.submissionsBefore = requestsOf("vendrel.pardo.app.courier.verification.submitinfo");
    ASSERT_TRUE(os::ui::driver::tap(form->submitButton()));
    ASSERT_TRUE(waitFor([] { return top<DWKBindMobileViewController>() != nullptr; }, 60))
        << "top: " << (topPage() ? topPage()->className() : "none") << "\n"
        << testsupport::readFile(dir_ / "requests.log");
    EXPECT_TRUE(logHas("vendrel.pardo.app.courier.verification.submitinfo failed 2006"));
    road.bind = top<DWKBindMobileViewController>();
    EXPECT_EQ(road.bind->accountId(), 10004);
    EXPECT_EQ(road.bind->name(), "赵六");
    EXPECT_TRUE(std::filesystem::exists(road.screenshot));  // kept for the submission that follows
  }

  std::shared_ptr<DWKAppDelegate> delegate_;
  std::unique_ptr<os::simulator::SmsInbox> sms_;
  std::vector<std::string> smsTexts_;
  size_t smsSeen_ = 0;
};

TEST_F(SignInRoadTest, TheRegisteredCourierReachesTheHomeScreen) {
  launchAs("registered");
  shoot("signin_road_sign_in_page");
  signIn();
  ASSERT_TRUE(waitFor(onHomeScreen));
  EXPECT_TRUE(topPage()->navigationItem()->hidesBackButton());
  EXPECT_TRUE(DWKAuthTokenStore::token().has_value());
  auto profile = DWKAuthPostmanInfoStorgageManager::shareInstanced().readUserInfo();
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->cpUserId, "SBX1001");
  // The sign-in proof the app login answered is in the keychain only, never in the files it wrote.
  auto proof = DWKAuthTokenStore::loginProof();
  ASSERT_TRUE(proof && proof->size() == 48u);
  for (const auto& folder : {"AuthUserInfo", "SDKUserInfo"}) {
    for (const auto& file : std::filesystem::directory_iterator(os::AppHome::documentsDirectory() / folder)) {
      EXPECT_EQ(testsupport::readFile(file.path()).find(*proof), std::string::npos) << file.path();
    }
  }
  EXPECT_EQ(os::analytics::Analytics::sharedInstance().channel(), "Apple App Store_SBX");
  for (const char* api : {"vendrel.pardo.mirelle.auth.sign ok", "vendrel.pardo.app.login ok", "vendrel.pardo.sdk.login ok",
                          "vendrel.member.wireless.courier.registerlogin ok"}) {
    EXPECT_TRUE(logHas(api)) << api;
  }
  // The sign-in page was replaced, not covered: the back gesture on the home does nothing.
  os::ui::AlertView::dismissAll();  // the announcement of the first sign-in
  expectTheHomeIsTheRoot("signin_road_back_on_the_home");

  // Signed out, the sign-in page is the root in turn: the back gesture does not bring the home back.
  bool out = false;
  QZCAuthService::sharedInstance().logoutWithCompletion([&] { out = true; });
  ASSERT_TRUE(waitFor([&] { return out && top<DWKMirelleAuthorizeViewController>() != nullptr; }));
  auto nav = std::dynamic_pointer_cast<os::ui::NavigationController>(DWKUIEntry::window()->rootViewController());
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_FALSE(os::ui::driver::backGesture(DWKUIEntry::window()));
  os::RunLoop::main().advance(1);
  EXPECT_TRUE(top<DWKMirelleAuthorizeViewController>());
  EXPECT_FALSE(QZCAuthService::sharedInstance().isLogin());
  shoot("signin_road_back_on_the_sign_in_page_after_sign_out");
}

TEST_F(SignInRoadTest, ANewCourierBindsHisMobileWithTheSmsAndIsIdentified) {
  launchAs("new");
  signIn();
  ASSERT_TRUE(waitFor([] { return top<DWKBindMobileViewController>() != nullptr; }));
  os::RunLoop::main().advance(1);  // the page has slid in
  auto page = top<DWKBindMobileViewController>();
  EXPECT_EQ(page->name(), "王五");
  ASSERT_TRUE(waitFor([&] { return page->cpListDataSource().size() == 2; }));
  // The confirmation stays off until a company is confirmed.
  ASSERT_TRUE(os::ui::driver::typeText(page->field(kDWKBindMobileFieldTag), "13900000003"));
  page->showPickerView();
  page->cpChoosePickerView()->selectRow(1, 0);
  page->finishBtnClick();
  EXPECT_EQ(page->field(kDWKBindCompanyFieldTag)->text(), "沙盒速递");
  // Turning the wheel afterwards and cancelling changes nothing: the company shown is the one sent.
  page->showPickerView();
  page->cpChoosePickerView()->selectRow(0, 0);
  page->toolBarCanelClick();
  ASSERT_TRUE(os::ui::driver::tap(page->sendButton()));
  std::string code = nextSmsCode();
  ASSERT_EQ(code.size(), 6u);
  EXPECT_FALSE(page->sendButton()->isEnabled());  // counting down
  EXPECT_FALSE(page->authButton()->isEnabled());
  ASSERT_TRUE(os::ui::driver::typeText(page->field(kDWKBindCodeFieldTag), code));
  EXPECT_TRUE(page->authButton()->isEnabled());
  // A touch on the page outside the fields closes the number pad, which has no key for it.
  ASSERT_TRUE(page->field(kDWKBindCodeFieldTag)->isFirstResponder());
  os::ui::driver::tap(DWKUIEntry::window(), {20, 150});
  EXPECT_FALSE(page->field(kDWKBindCodeFieldTag)->isFirstResponder());
  os::RunLoop::main().advance(0.5);  // the keyboard has gone and the page is back in place
  shoot("signin_road_binding");
  ASSERT_TRUE(os::ui::driver::tap(page->authButton()));
  ASSERT_TRUE(waitFor([&] { return logHas("vendrel.pardo.app.codes.verify ok"); }));
  os::RunLoop::main().advance(1);
  ASSERT_TRUE(waitFor([] { return top<DWKAuthIdentificationViewController>() != nullptr; }))
      << testsupport::readFile(dir_ / "requests.log") << "top: " << (topPage() ? topPage()->className() : "none")
      << " stack: " << top<os::ui::ViewController>()->navigationController()->viewControllers().size();
  os::RunLoop::main().advance(1);  // the page has slid in (the answer may have come after the clock moved)
  auto identification = top<DWKAuthIdentificationViewController>();
  EXPECT_TRUE(identification->isMobileVerify());
  ASSERT_TRUE(waitFor([&] { return !identification->actionButton()->isHidden() && shows("开始工作"); }));
  EXPECT_EQ(sandbox_->state().courierByAccount(10003)->cpCode, "SBX");
  ASSERT_TRUE(waitFor([&] { return logHas("vendrel.pardo.app.verificationstatus.query ok"); }));
  // The server has answered; the page takes its loading HUD away only once the answer reaches it.
  ASSERT_TRUE(waitFor([&] { return hudGone(*identification); }));
  // The verified identity stands under the company's badge, with its logo.
  auto badge = std::dynamic_pointer_cast<DWKAuthCompanyIconView>(identification->logoView());
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->iconUrl(), sandbox::servedAddress(sandbox_->state(), sandbox_->state().company("SBX")->logoUrl));
  EXPECT_EQ(badge->frame(), (os::ui::Rect{15, 15, 345, 45}));
  shoot("signin_road_identification");
  ASSERT_TRUE(os::ui::driver::tap(identification->actionButton()));
  ASSERT_TRUE(waitFor(onHomeScreen));
  // The home replaced the window's root: neither the identification page nor the sign-in is under it.
  os::ui::AlertView::dismissAll();
  expectTheHomeIsTheRoot("signin_road_back_on_the_home_after_identification");
  EXPECT_EQ(sandbox_->state().courierByAccount(10003)->mobile, "13900000003");
  // The countdown held the binding page weakly: it has stopped with the page off screen.
  EXPECT_FALSE(page->timerRunning());
  // No code, security code or authorisation code reaches the app's log files.
  std::string logs = appLogs();
  EXPECT_EQ(logs.find(code), std::string::npos);
  EXPECT_EQ(logs.find(*sandbox_->state().setting("payment.app.secret")), std::string::npos);
}

// The fixture courier under review has a submission behind him: he waits on the identification page
// until `courier-sandbox verification` decides it, then starts work once approved, or reads the
// refusal's remark.
TEST_F(SignInRoadTest, ACourierUnderReviewWaitsOnTheIdentificationPageUntilTheReviewDecides) {
  launchAs("review");
  signIn();
  ASSERT_TRUE(waitFor([] { return top<DWKAuthIdentificationViewController>() != nullptr; }))
      << testsupport::readFile(dir_ / "requests.log") << os::pay::sim::requests().size();
  auto page = top<DWKAuthIdentificationViewController>();
  ASSERT_TRUE(waitFor([&] { return page->statusView()->loadingImageView()->superview() != nullptr; }));
  EXPECT_TRUE(page->actionButton()->isHidden());
  EXPECT_TRUE(shows("您的认证资料正在审核中，预计1个工作日内完成"));
  EXPECT_TRUE(page->statusView()->loadingImageView()->layer().animationForKey("rotationAnimation"));
  ASSERT_TRUE(waitFor([&] { return hudGone(*page); }));
  shoot("signin_road_under_review");

  // His submission is the one the review finds, its screenshot in the store.
  int status = 0;
  std::string list = testsupport::run(testsupport::sandboxProgram().string() + " verification list --state " +
                                          dir_.string() + " 2>&1",
                                      &status);
  ASSERT_EQ(status, 0) << list;
  EXPECT_EQ(list.rfind("10004\tstatus 5\t赵六\t沙盒速递\t西湖文三网点\t330106\t", 0), 0u) << list;
  auto objects = sandbox::listStoredObjects(dir_);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].bucket, "pardoapp");
  EXPECT_NE(list.find(objects[0].key), std::string::npos) << list;

  std::string out = testsupport::run(testsupport::sandboxProgram().string() + " verification approve --state " +
                                         dir_.string() + " 2>&1",
                                     &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, "10004\tstatus 7\n");
  page->refreshStatusView();
  ASSERT_TRUE(waitFor([&] { return !page->actionButton()->isHidden() && shows("开始工作"); }));
  ASSERT_TRUE(os::ui::driver::tap(page->actionButton()));
  ASSERT_TRUE(waitFor(onHomeScreen)) << testsupport::readFile(dir_ / "requests.log");
  EXPECT_EQ(sandbox_->state().courierByAccount(sandbox::kReviewAccountId)->status, 10);
}

TEST_F(SignInRoadTest, ARefusalOfTheCourierUnderReviewShowsItsRemark) {
  launchAs("review");
  signIn();
  ASSERT_TRUE(waitFor([] { return top<DWKAuthIdentificationViewController>() != nullptr; }));
  auto page = top<DWKAuthIdentificationViewController>();
  ASSERT_TRUE(waitFor([&] { return shows("您的认证资料正在审核中，预计1个工作日内完成") && hudGone(*page); }));
  int status = 0;
  std::string out = testsupport::run(testsupport::sandboxProgram().string() + " verification refuse --remark 截图不清晰 --state " +
                                         dir_.string() + " 2>&1",
                                     &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, "10004\tstatus 6\n");
  page->refreshStatusView();
  auto remarkShown = [&] {
    return page->statusView()->contentLab()->text().find("截图不清晰") != std::string::npos;
  };
  ASSERT_TRUE(waitFor([&] { return remarkShown() && !page->actionButton()->isHidden() && shows("重新认证"); }));
  ASSERT_TRUE(waitFor([&] { return hudGone(*page); }));
  shoot("signin_road_review_refused");
}

// Automatic identification fails; the courier verifies by hand: name preset, company from the
// sandbox's list, an outlet of district 330110, a screenshot from the album; the screenshot reaches
// the sandbox's store, the record its database, and the identification page shows the review until
// `courier-sandbox verification approve` lets him start work.
TEST_F(SignInRoadTest, ACourierWhoseIdentificationFailsVerifiesByHandAndStartsWorkOnceApproved) {
  useTheSandboxStore();
  launchAs("manual");
  signIn();
  ASSERT_TRUE(waitFor([] { return top<DWKBindMobileViewController>() != nullptr; }));
  os::RunLoop::main().advance(1);
  auto bind = top<DWKBindMobileViewController>();
  ASSERT_NO_FATAL_FAILURE(fillBinding(bind, "13800000009"));
  ASSERT_TRUE(os::ui::driver::tap(bind->authButton()));
  ASSERT_TRUE(waitFor([] { return top<DWKAuthIdentificationViewController>() != nullptr; }));
  auto identification = top<DWKAuthIdentificationViewController>();
  ASSERT_TRUE(waitFor([&] { return logHas("vendrel.pardo.postman.verify failed"); }));
  ASSERT_TRUE(waitFor([&] { return !identification->actionButton()->isHidden() && shows("人工认证"); }));
  os::RunLoop::main().advance(1);
  // The status query's loading HUD goes only when its answer reaches the page.
  ASSERT_TRUE(waitFor([&] { return hudGone(*identification); }));
  shoot("manual_road_identification_failed");

  ASSERT_TRUE(os::ui::driver::tap(identification->actionButton()));
  ASSERT_TRUE(waitFor([] { return top<DWKManualAuthenticateViewController>() != nullptr; }));
  os::RunLoop::main().advance(1);
  auto form = top<DWKManualAuthenticateViewController>();
  EXPECT_EQ(form->name(), "郑九");
  std::string path = completeTheForm(form, "manual_road_screenshot");
  ASSERT_FALSE(HasFailure());
  shoot("manual_road_form");
  ASSERT_TRUE(os::ui::driver::tap(form->submitButton()));
  ASSERT_TRUE(waitFor([&] { return top<DWKAuthIdentificationViewController>() == identification; }, 60))
      << testsupport::readFile(dir_ / "requests.log");
  EXPECT_FALSE(std::filesystem::exists(path));
  std::string key = std::filesystem::path(path).filename().string();
  auto objects = objectsStored();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].bucket, "pardoapp");
  EXPECT_EQ(objects[0].key, key);
  EXPECT_TRUE(logHas("PUT store:/pardoapp/" + key + " ok"));
  EXPECT_TRUE(logHas("vendrel.pardo.app.courier.verification.submitinfo ok"));
  ASSERT_TRUE(waitFor([&] { return identification->statusView()->loadingImageView()->superview() != nullptr; }));
  EXPECT_TRUE(identification->actionButton()->isHidden());
  EXPECT_TRUE(shows("您的认证资料正在审核中，预计1个工作日内完成"));
  ASSERT_TRUE(waitFor([&] { return hudGone(*identification); }));
  shoot("manual_road_under_review");

  // The review approves through the sandbox's command line.
  int status = 0;
  std::string out = testsupport::run(testsupport::sandboxProgram().string() + " verification approve --state " +
                                         dir_.string() + " 2>&1",
                                     &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, "10009\tstatus 7\n");
  identification->refreshStatusView();
  ASSERT_TRUE(waitFor([&] { return !identification->actionButton()->isHidden() && shows("开始工作"); }));
  ASSERT_TRUE(os::ui::driver::tap(identification->actionButton()));
  ASSERT_TRUE(waitFor(onHomeScreen));
  EXPECT_EQ(sandbox_->state().courierByAccount(sandbox::kManualAccountId)->status, 10);
}

// The frozen courier's home counts the points of his current penalties, which his penalty records list.
TEST_F(SignInRoadTest, TheFrozenCourierSeesThePointsHisPenaltiesAddUpTo) {
  std::int64_t points = 0;
  for (const auto& p : sandbox::penalties(sandbox_->state(), "10008")) points += p.current ? p.score : 0;
  EXPECT_EQ(points, 12);
  launchAs("frozen");
  signIn();
  ASSERT_TRUE(waitFor(onHomeScreen)) << testsupport::readFile(dir_ / "requests.log");
  const std::string told = "当前累计已扣12分，账户被冻结，无法抢单！";
  auto frozenText = [&] {
    auto labels = os::ui::driver::findAll<os::ui::Label>(DWKUIEntry::window(), [&](const os::ui::Label& label) {
      return !label.isHidden() && label.text().rfind(told, 0) == 0;
    });
    return !labels.empty();
  };
  ASSERT_TRUE(waitFor(frozenText)) << os::ui::driver::dump(*DWKUIEntry::window());
  shoot("signin_road_frozen");
}

TEST_F(SignInRoadTest, ACityNotOpenedHoldsTheCourierUntilARefreshFindsItOpen) {
  launchAs("city-not-open");
  signIn();
  ASSERT_TRUE(waitFor([] { return top<DWKCityNotOpenViewController>() != nullptr; }));
  auto page = top<DWKCityNotOpenViewController>();
  EXPECT_EQ(page->descriptionLab()->text(), "您所在的城市暂未开通服务，开通后我们将第一时间通知您");
  EXPECT_TRUE(DWKAuthPostmanInfoStorgageManager::shareInstanced().readUserInfo());  // written before the test
  shoot("signin_road_city_not_open");
  page->refreshCityOpenStatus();
  ASSERT_TRUE(waitFor([&] { return logHas("vendrel.pardo.app.register ok"); }));
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(top<DWKCityNotOpenViewController>(), page);  // still closed: the page stays
  auto courier = sandbox_->state().courierByAccount(10005);
  courier->opened = true;
  sandbox_->state().saveCourier(*courier);
  os::RunLoop::main().advance(1);  // the courier's next refresh is a new request, not a replay of the first
  page->refreshCityOpenStatus();
  ASSERT_TRUE(waitFor(onHomeScreen));
  os::ui::AlertView::dismissAll();
  expectTheHomeIsTheRoot("signin_road_back_on_the_home_after_the_city_opened");
}

// His number goes to another account while he is refused: "重新认证" leads to the form, whose submission
// the server refuses for want of a bound mobile. The binding page opens over the form (no message and
// back, round and round); he takes his number back, and the same submission goes under review.
TEST_F(SignInRoadTest, ARefusedCourierWhoseNumberWasTakenOverBindsAgainAndHisResubmissionGoesOn) {
  RefusedResubmission road;
  ASSERT_NO_FATAL_FAILURE(resubmitWithTheNumberTakenOver(road));
  auto identification = road.identification;
  auto bind = road.bind;
  const std::string path = road.screenshot;
  const size_t submissions = road.submissionsBefore;
  bindTakingTheNumberBack(bind, "13800000004", "takeover_road_binding_for_the_submission");
  ASSERT_FALSE(HasFailure());
  // Bound: the same submission goes again and he waits on the identification page.
  ASSERT_TRUE(waitFor([&] { return top<DWKAuthIdentificationViewController>() == identification; }, 60))
      << "top: " << (topPage() ? topPage()->className() : "none") << "\n"
      << testsupport::readFile(dir_ / "requests.log");
  EXPECT_TRUE(logHas("vendrel.pardo.app.courier.verification.submitinfo ok"));
  EXPECT_EQ(requestsOf("vendrel.pardo.app.courier.verification.submitinfo"), submissions + 2);
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_TRUE(waitFor([&] { return identification->statusView()->loadingImageView()->superview() != nullptr; }));
  EXPECT_TRUE(identification->actionButton()->isHidden());
  ASSERT_TRUE(waitFor([&] { return hudGone(*identification); }));
  os::RunLoop::main().advance(1);
  shoot("takeover_road_resubmitted_under_review");
  auto after = sandbox_->state().courierByAccount(10004);
  EXPECT_EQ(after->status, 5);
  EXPECT_EQ(after->mobile, "13800000004");
  EXPECT_EQ(sandbox_->state().courierByAccount(10003)->mobile, "");
  auto stored = sandbox::latestSubmission(sandbox_->state(), 10004);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->name, "赵六");
  EXPECT_EQ(stored->status, 5);
  EXPECT_EQ(sandbox::submissions(sandbox_->state()).size(), 2u);  // the refused one and this one
}

// The binding opened over the form is answered late: the take-over's release is slow, and meanwhile
// another page has been opened over the binding page. Once bound, only the binding page leaves (from
// beneath that page), the form's submission goes again beneath it, and the form leaves from beneath it
// too once stored: the page on top stays where it is, and back from it he finds the review.
TEST_F(SignInRoadTest, ABindingAnsweredLateUnderAnotherPageTakesOnlyItselfAway) {
  RefusedResubmission road;
  ASSERT_NO_FATAL_FAILURE(resubmitWithTheNumberTakenOver(road));
  auto identification = road.identification;
  auto form = road.form;
  auto bind = road.bind;
  const std::string path = road.screenshot;
  const std::string kick = "vendrel.pardo.app.mobile.kick";
  sandbox_->state().setSetting("fault.slow-reply", kick + ":3600");
  bindTakingTheNumberBack(bind, "13800000004", "takeover_road_binding_answered_late");
  ASSERT_FALSE(HasFailure());
  auto nav = std::dynamic_pointer_cast<os::ui::NavigationController>(DWKUIEntry::window()->rootViewController());
  ASSERT_TRUE(nav);
  auto over = std::make_shared<DWKViewController>();
  over->setTitle(std::string("帮助"));
  nav->pushViewController(over, false);
  os::RunLoop::main().advance(1);
  const auto stack = nav->viewControllers();
  auto inStack = [&](const os::ui::ViewControllerRef& page) {
    auto now = nav->viewControllers();
    return std::find(now.begin(), now.end(), page) != now.end();
  };
  ASSERT_TRUE(waitFor([&] {
    sandbox_->gateway().releaseDelayed();
    return !inStack(bind);
  })) << testsupport::readFile(dir_ / "requests.log");
  EXPECT_EQ(topPage(), over);
  // Bound, the same submission goes again beneath the page on top, and the form gives way there too.
  ASSERT_TRUE(waitFor([&] { return !inStack(form); }, 60)) << testsupport::readFile(dir_ / "requests.log");
  EXPECT_TRUE(logHas("vendrel.pardo.app.courier.verification.submitinfo ok"));
  EXPECT_EQ(topPage(), over);
  ASSERT_EQ(nav->viewControllers().size(), stack.size() - 2);
  EXPECT_EQ(nav->viewControllers()[nav->viewControllers().size() - 2], identification);
  EXPECT_TRUE(over->isPageOnScreen());
  EXPECT_FALSE(std::filesystem::exists(path));
  os::RunLoop::main().advance(1);
  shoot("takeover_road_bound_late_under_another_page");
  EXPECT_EQ(sandbox_->state().courierByAccount(10004)->mobile, "13800000004");

  nav->popViewControllerAnimated(false);
  ASSERT_TRUE(waitFor([&] { return identification->statusView()->loadingImageView()->superview() != nullptr; }));
  EXPECT_EQ(sandbox_->state().courierByAccount(10004)->status, 5);
}

// His number goes to another account while he is under review, and the review approves him: "开始工作"
// is refused for want of a bound mobile. The binding page opens; once he has his number back, the
// registration goes on and he reaches the home screen.
TEST_F(SignInRoadTest, AnApprovedCourierWhoseNumberWasTakenOverBindsAgainAndStartsWork) {
  launchAs("review");
  takeOverNumber("13800000004");  // under review
  // then approved
  ASSERT_TRUE(sandbox::decideSubmission(sandbox_->state(), sandbox::kReviewAccountId, true, "").submission);
  signIn();
  ASSERT_TRUE(waitFor([] { return top<DWKAuthIdentificationViewController>() != nullptr; }));
  auto identification = top<DWKAuthIdentificationViewController>();
  ASSERT_TRUE(waitFor([&] { return !identification->actionButton()->isHidden() && shows("开始工作"); }));
  ASSERT_TRUE(waitFor([&] { return hudGone(*identification); }));
  os::RunLoop::main().advance(1);  // the page has slid in
  ASSERT_TRUE(os::ui::driver::tap(identification->actionButton()));
  ASSERT_TRUE(waitFor([] { return top<DWKBindMobileViewController>() != nullptr; }))
      << "top: " << (topPage() ? topPage()->className() : "none") << "\n"
      << testsupport::readFile(dir_ / "requests.log");
  EXPECT_TRUE(logHas("vendrel.pardo.app.register failed 2006"));
  bindTakingTheNumberBack(top<DWKBindMobileViewController>(), "13800000004", "takeover_road_binding_to_start_work");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(waitFor(onHomeScreen)) << "top: " << (topPage() ? topPage()->className() : "none") << "\n"
                                     << testsupport::readFile(dir_ / "requests.log");
  EXPECT_TRUE(logHas("vendrel.pardo.app.register ok"));
  auto after = sandbox_->state().courierByAccount(10004);
  EXPECT_EQ(after->status, 10);
  EXPECT_EQ(after->mobile, "13800000004");
  os::RunLoop::main().advance(1);
  shoot("takeover_road_started_work");
}

// A registered courier held on the city page whose number went to another account: the page's refresh
// (a registration) is refused for want of a mobile, the binding page opens, and once bound the refresh
// goes again.
TEST_F(SignInRoadTest, ACourierOnTheCityPageWhoseNumberWasTakenOverBindsAgainAndTheRefreshGoesOn) {
  launchAs("city-not-open");
  takeOverNumber("13800000005");
  signIn();
  ASSERT_TRUE(waitFor([] { return top<DWKCityNotOpenViewController>() != nullptr; }));
  auto page = top<DWKCityNotOpenViewController>();
  auto courier = sandbox_->state().courierByAccount(10005);
  courier->opened = true;  // the city opens meanwhile
  sandbox_->state().saveCourier(*courier);
  os::RunLoop::main().advance(1);
  page->refreshCityOpenStatus();
  ASSERT_TRUE(waitFor([] { return top<DWKBindMobileViewController>() != nullptr; }))
      << testsupport::readFile(dir_ / "requests.log");
  bindTakingTheNumberBack(top<DWKBindMobileViewController>(), "13800000005", "takeover_road_binding_on_the_city_page");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(waitFor(onHomeScreen)) << testsupport::readFile(dir_ / "requests.log");
  EXPECT_EQ(sandbox_->state().courierByAccount(10005)->mobile, "13800000005");
}

TEST_F(SignInRoadTest, AChangedDeviceIsHeldAtTheVerifyPageUntilTheCodePasses) {
  launchAs("changed-device");
  signIn();
  ASSERT_TRUE(waitFor([] { return top<QZCBindMobileViewController>() != nullptr; }));
  auto page = top<QZCBindMobileViewController>();
  EXPECT_EQ(page->verifyStyle(), 1);
  EXPECT_TRUE(QZCSecurityService::sharedIntance().ifNeedVerifyMobile());
  EXPECT_FALSE(LyrinUp::isUploading());  // held back while the device has not passed
  std::string code = nextSmsCode();
  ASSERT_EQ(code.size(), 6u);
  ASSERT_TRUE(waitFor([&] { return page->oldMobile().has_value(); }));
  EXPECT_EQ(page->oldMobile(), "138****0006");
  os::RunLoop::main().advance(0.5);
  shoot("signin_road_verify_device");

  auto form = page->mobileVerifyView();
  std::string wrong = code == "000000" ? "111111" : "000000";
  ASSERT_TRUE(os::ui::driver::typeText(form->codeField(), wrong));
  ASSERT_TRUE(os::ui::driver::tap(form->submitButton()))
      << form->submitButton()->isEnabled() << " " << form->codeField()->text() << " y " << form->submitButton()->frame().origin.y
      << " form " << (form->superview() != nullptr) << "\n" << os::ui::dumpTree(*DWKUIEntry::window());
  ASSERT_TRUE(waitFor([] { return shows("验证码错误"); }));
  EXPECT_TRUE(QZCSecurityService::sharedIntance().ifNeedVerifyMobile());
  EXPECT_EQ(top<QZCBindMobileViewController>(), page);

  os::RunLoop::main().advance(2);  // the error HUD goes
  form->codeField()->setText("");
  ASSERT_TRUE(os::ui::driver::typeText(form->codeField(), code));
  ASSERT_TRUE(os::ui::driver::tap(form->submitButton()));
  ASSERT_TRUE(waitFor(onHomeScreen));
  // The home replaced the verify page and the sign-in under it.
  os::ui::AlertView::dismissAll();
  expectTheHomeIsTheRoot("signin_road_back_on_the_home_after_the_device_check");
  EXPECT_FALSE(QZCSecurityService::sharedIntance().ifNeedVerifyMobile());
  EXPECT_TRUE(waitFor([] { return LyrinUp::isUploading(); }));
  EXPECT_EQ(sandbox_->state().courierByAccount(10006)->deviceId, QZCAuthService::sharedInstance().userInfo()->deviceId);
  std::string logs = appLogs();
  EXPECT_EQ(logs.find(code), std::string::npos);
  EXPECT_EQ(logs.find(page->securityCode().value_or("no security code")), std::string::npos);
}

// A registered courier whose number went to another account signs in on a changed device: the module's
// check cannot send its code (he has no mobile bound). The shell's binding page opens over the check;
// once he has his number back, the check asks for its code again, the code goes to that number, passes,
// and he reaches the home screen.
TEST_F(SignInRoadTest, ACourierOnAChangedDeviceWhoseNumberWasTakenOverBindsAgainAndPassesTheCheck) {
  launchAs("changed-device");
  takeOverNumber("13800000006");
  EXPECT_EQ(sandbox_->state().courierByAccount(10006)->mobile, "");
  signIn();
  ASSERT_TRUE(waitFor([] { return top<DWKBindMobileViewController>() != nullptr; }))
      << "top: " << (topPage() ? topPage()->className() : "none") << "\n"
      << testsupport::readFile(dir_ / "requests.log");
  EXPECT_TRUE(logHas("vendrel.member.wireless.courier.senddevicechangedcheckcode failed 2006"));
  EXPECT_TRUE(QZCSecurityService::sharedIntance().ifNeedVerifyMobile());
  auto bind = top<DWKBindMobileViewController>();
  auto stack = bind->navigationController()->viewControllers();
  ASSERT_GE(stack.size(), 2u);
  auto check = std::dynamic_pointer_cast<QZCBindMobileViewController>(stack[stack.size() - 2]);
  ASSERT_TRUE(check);  // the binding page lies over the changed-device check
  EXPECT_EQ(check->verifyStyle(), 1);
  EXPECT_EQ(bind->accountId(), 10006);
  EXPECT_EQ(bind->name(), "孙八");
  const size_t sends = requestsOf("vendrel.member.wireless.courier.senddevicechangedcheckcode");
  bindTakingTheNumberBack(bind, "13800000006", "takeover_road_binding_on_a_changed_device");
  ASSERT_FALSE(HasFailure());
  // Bound: back on the check, whose code goes to the number bound.
  ASSERT_TRUE(waitFor([&] { return top<QZCBindMobileViewController>() == check && check->oldMobile().has_value(); }))
      << "top: " << (topPage() ? topPage()->className() : "none") << "\n"
      << testsupport::readFile(dir_ / "requests.log");
  EXPECT_EQ(check->oldMobile(), "138****0006");
  EXPECT_EQ(requestsOf("vendrel.member.wireless.courier.senddevicechangedcheckcode"), sends + 1);
  std::string code = nextSmsCode();
  ASSERT_EQ(code.size(), 6u);
  os::RunLoop::main().advance(1);  // the binding page has slid out
  shoot("takeover_road_changed_device_code_sent");
  auto form = check->mobileVerifyView();
  ASSERT_TRUE(os::ui::driver::typeText(form->codeField(), code));
  ASSERT_TRUE(os::ui::driver::tap(form->submitButton()));
  ASSERT_TRUE(waitFor(onHomeScreen)) << "top: " << (topPage() ? topPage()->className() : "none") << "\n"
                                     << testsupport::readFile(dir_ / "requests.log");
  EXPECT_FALSE(QZCSecurityService::sharedIntance().ifNeedVerifyMobile());
  auto after = sandbox_->state().courierByAccount(10006);
  EXPECT_EQ(after->mobile, "13800000006");
  EXPECT_EQ(after->cpCode, "SBX");
  EXPECT_EQ(after->deviceId, QZCAuthService::sharedInstance().userInfo()->deviceId);
  EXPECT_EQ(sandbox_->state().courierByAccount(10003)->mobile, "");
  os::RunLoop::main().advance(1);
  shoot("takeover_road_changed_device_home");
}

// The partner page (which nothing in the app opens) signs its courier in with the company's password:
// the password goes as the hex MD5 of its hex MD5 in a POST body over the verified HTTPS endpoint, and
// neither it nor its hash reaches the app's log files or the sandbox's request log.
TEST_F(SignInRoadTest, ThePartnerPasswordSignInReachesTheHomeScreenAndLogsNoSecret) {
  launchAs("partner");
  auto page = std::make_shared<DWKHLLoginViewController>();
  auto nav = std::dynamic_pointer_cast<os::ui::NavigationController>(DWKUIEntry::window()->rootViewController());
  ASSERT_TRUE(nav);
  nav->pushViewController(page, false);
  os::RunLoop::main().advance(1);
  ASSERT_TRUE(os::ui::driver::typeText(page->nameTextField(), "hl1007"));
  ASSERT_TRUE(os::ui::driver::typeText(page->passwordTextField(), "halvardo-1007"));
  page->passwordTextField()->resignFirstResponder();
  os::RunLoop::main().advance(0.5);
  // The launch may have put the platform's announcement up over the screen the page is pushed on
  // (how soon depends on what ran before in the process); the courier closes it first.
  os::ui::AlertView::dismissAll();
  os::RunLoop::main().advance(0.5);
  shoot("signin_road_partner_password");
  ASSERT_TRUE(os::ui::driver::tap(page->commitButton()));
  ASSERT_TRUE(waitFor(onHomeScreen));
  EXPECT_TRUE(logHas("POST vendrel.pardo.app.password.login ok"));
  EXPECT_TRUE(DWKHalvardLoginManager::sharedInstance().sessionManager()->usingHTTPS());
  std::string hash = DWKHalvardLoginManager::md5(DWKHalvardLoginManager::md5("halvardo-1007"));
  EXPECT_EQ(hash.size(), 32u);
  for (const std::string& text : {appLogs(), testsupport::readFile(dir_ / "requests.log")}) {
    EXPECT_EQ(text.find("halvardo-1007"), std::string::npos);
    EXPECT_EQ(text.find(hash), std::string::npos);
  }
}

// Guessing the partner password: the server locks the login account at the fifth wrong password, and
// the page shows its message; the right password is refused as well while the lock lasts.
TEST_F(SignInRoadTest, GuessingThePartnerPasswordLocksTheAccountAndThePageSaysSo) {
  launchAs("partner");
  auto page = std::make_shared<DWKHLLoginViewController>();
  auto nav = std::dynamic_pointer_cast<os::ui::NavigationController>(DWKUIEntry::window()->rootViewController());
  ASSERT_TRUE(nav);
  nav->pushViewController(page, false);
  os::RunLoop::main().advance(1);
  os::ui::AlertView::dismissAll();
  os::RunLoop::main().advance(0.5);
  ASSERT_TRUE(os::ui::driver::typeText(page->nameTextField(), "hl1007"));
  page->nameTextField()->resignFirstResponder();
  os::RunLoop::main().advance(0.5);
  auto answered = [&](size_t n) {
    size_t count = 0;
    for (const auto& line : logLines()) count += line.find("vendrel.pardo.app.password.login failed") != std::string::npos;
    return count == n;
  };
  const std::string locked = "密码错误次数过多，账号已锁定，请30分钟后再试";
  for (int i = 1; i <= 6; ++i) {
    page->passwordTextField()->setText(i < 6 ? "guess-" + std::to_string(i) : "halvardo-1007");
    ASSERT_TRUE(os::ui::driver::tap(page->commitButton())) << i;
    ASSERT_TRUE(waitFor([&] { return answered(i); })) << i;
    const std::string expected = i < 5 ? "账号或密码错误" : locked;
    ASSERT_TRUE(waitFor([&] { return shows(expected); })) << i;
    if (i == 5) shoot("signin_road_partner_locked");
    os::RunLoop::main().advance(2);  // the error HUD goes
  }
  EXPECT_EQ(top<DWKHLLoginViewController>(), page);
  EXPECT_FALSE(DWKAuthTokenStore::loginProof());
}

// A manual submission whose answer never comes, and one the service answers "already under review"
// (2101). The review refused the courier's first submission; he takes "重新认证" and submits again.
class ManualSubmissionRoadTest : public SignInRoadTest {
 protected:
  static constexpr const char* kSubmit = "vendrel.pardo.app.courier.verification.submitinfo";

  // On the form, filled, after "重新认证"; the identification page below it.
  std::shared_ptr<DWKManualAuthenticateViewController> openTheFormAsTheRefusedCourier() {
    useTheSandboxStore();
    EXPECT_TRUE(sandbox::decideSubmission(sandbox_->state(), sandbox::kReviewAccountId, false, "截图不清晰").submission);
    launchAs("review");
    signIn();
    EXPECT_TRUE(waitFor([] { return top<DWKAuthIdentificationViewController>() != nullptr; }));
    identification_ = top<DWKAuthIdentificationViewController>();
    if (!identification_) return nullptr;
    EXPECT_TRUE(waitFor([&] { return !identification_->actionButton()->isHidden() && shows("重新认证"); }));
    EXPECT_TRUE(waitFor([&] { return hudGone(*identification_); }));
    os::RunLoop::main().advance(1);  // the page has slid in
    EXPECT_TRUE(os::ui::driver::tap(identification_->actionButton()));
    EXPECT_TRUE(waitFor([] { return top<DWKManualAuthenticateViewController>() != nullptr; }));
    os::RunLoop::main().advance(1);
    auto form = top<DWKManualAuthenticateViewController>();
    if (!form) return nullptr;
    completeTheForm(form);
    return form;
  }
  // Screenshots the sandbox's store was given (each upload is one PUT).
  size_t uploads() const {
    size_t n = 0;
    for (const auto& line : logLines()) n += line.find("PUT store:/pardoapp/") != std::string::npos;
    return n;
  }
  bool underReviewShown() const {
    return identification_->statusView()->loadingImageView()->superview() != nullptr &&
           identification_->actionButton()->isHidden() && identification_->errorBtn()->isHidden();
  }

  // His submission as the keeper holds it.
  static bool held() { return QZCActionKeeper::shared().isHeld(kDWKManualVerificationKind, ""); }
  static bool reading() {
    auto kept = QZCActionKeeper::shared().held(kDWKManualVerificationKind, "");
    return kept && kept->reading;
  }

  std::shared_ptr<DWKAuthIdentificationViewController> identification_;
};

// The submission is stored, and answered, late, after the app gave up (its time-out
// lowered to 1 s here; the sandbox carries the request out when the test releases it). The app does not
// take the time-out for a failure: the keeper keeps the submission and reads his status, which still says
// refused: not made yet (it may still be stored), so the form offers "提交" again (a repeat is answered
// "under review" should the first be stored) and the identification page "重新认证". The keeper reads on;
// once the sandbox has stored it, the next read finds it under review and he sees the review. One
// upload, one submission.
TEST_F(ManualSubmissionRoadTest, ASubmissionStoredAfterTheAppGaveUpShowsTheReviewAndIsSentOnce) {
  auto form = openTheFormAsTheRefusedCourier();
  ASSERT_TRUE(form);
  ASSERT_FALSE(HasFailure());
  form->authManager()->sessionManager()->transport()->setTimeoutInterval(1);
  sandbox_->state().setSetting("fault.slow-reply", std::string(kSubmit) + ":3600");
  const size_t uploaded = uploads(), submitted = requestsOf(kSubmit);
  ASSERT_TRUE(os::ui::driver::tap(form->submitButton()));
  auto notMadeYet = [&] {
    auto kept = QZCActionKeeper::shared().held(kDWKManualVerificationKind, "");
    return kept && kept->notMadeYet && !reading() && QZCTrellisSessionManager::requestsInFlight() == 0;
  };
  ASSERT_TRUE(waitFor(notMadeYet, 20)) << testsupport::readFile(dir_ / "requests.log");
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(form->submitButton()->titleForState(os::ui::ControlState::normal), "提交");
  EXPECT_EQ(top<DWKManualAuthenticateViewController>(), form);
  EXPECT_EQ(sandbox_->state().courierByAccount(sandbox::kReviewAccountId)->status, 6);  // not stored yet
  EXPECT_FALSE(shows("请求超时"));
  EXPECT_FALSE(shows(kDWKVerificationUnconfirmedMessage));
  shoot("manual_road_submission_not_made_yet");
  EXPECT_EQ(uploads(), uploaded + 1);

  // Back on the identification page, "重新认证" is offered again.
  form->leftButtonClicked(nullptr);
  ASSERT_TRUE(waitFor([&] { return top<DWKAuthIdentificationViewController>() == identification_; }));
  ASSERT_TRUE(waitFor([&] { return hudGone(*identification_) && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  os::RunLoop::main().advance(2);
  EXPECT_NE(identification_->actionButton()->titleForState(os::ui::ControlState::normal), "确认中");
  EXPECT_TRUE(shows("重新认证"));
  shoot("manual_road_identification_not_made_yet");

  // The sandbox stores the submission late; a read after the growing wait finds it under review.
  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return sandbox_->state().courierByAccount(sandbox::kReviewAccountId)->status == 5; }, 20));
  for (int i = 0; i < 3 && !underReviewShown(); ++i) {
    os::RunLoop::main().advance(QZCConfirmRetry::kLongestWait);  // the waiting read goes
    waitFor([&] { return underReviewShown(); }, 5);
  }
  ASSERT_TRUE(underReviewShown()) << testsupport::readFile(dir_ / "requests.log");
  EXPECT_FALSE(held());
  ASSERT_TRUE(waitFor([&] { return shows("您的认证资料正在审核中，预计1个工作日内完成") && hudGone(*identification_); }));
  EXPECT_FALSE(shows("重新认证"));
  shoot("manual_road_submission_stored_late");
  EXPECT_EQ(uploads(), uploaded + 1);
  EXPECT_EQ(requestsOf(kSubmit), submitted + 1);
  EXPECT_EQ(sandbox::submissions(sandbox_->state()).size(), 2u);  // the refused one and this one
}

// A submission of his is under review already when he submits (sent before from another phone, or
// stored after an earlier answer was lost): the service answers 2101 "under review". That settles it:
// the form gives way to the identification page, which shows the review and offers no form.
TEST_F(ManualSubmissionRoadTest, AResubmissionAnsweredUnderReviewShowsTheReview) {
  auto form = openTheFormAsTheRefusedCourier();
  ASSERT_TRUE(form);
  ASSERT_FALSE(HasFailure());
  std::string path = form->imagePath().value_or("");
  auto courier = sandbox_->state().courierByAccount(sandbox::kReviewAccountId);
  courier->status = 5;
  ASSERT_TRUE(sandbox_->state().saveCourier(*courier));
  ASSERT_TRUE(os::ui::driver::tap(form->submitButton()));
  ASSERT_TRUE(waitFor([&] { return top<DWKAuthIdentificationViewController>() == identification_; }, 60))
      << testsupport::readFile(dir_ / "requests.log");
  EXPECT_TRUE(logHas(std::string(kSubmit) + " failed 2101"));
  EXPECT_FALSE(shows("您的认证资料正在审核中，请勿重复提交"));
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_TRUE(waitFor([&] { return underReviewShown(); }));
  ASSERT_TRUE(waitFor([&] { return shows("您的认证资料正在审核中，预计1个工作日内完成") && hudGone(*identification_); }));
  EXPECT_FALSE(shows("重新认证"));
  EXPECT_FALSE(held());
  os::RunLoop::main().advance(1);
  shoot("manual_road_resubmission_under_review");
  EXPECT_EQ(requestsOf(kSubmit), 1u);
}

}  // namespace
