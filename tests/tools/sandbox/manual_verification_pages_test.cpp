// The manual verification pages against the sandbox: the form's rows and submit button, the name
// page, the company chooser, the screenshot page over the platform's image picker, the submission
// (success and refusal), and the photo utilities. Pictures go to build/screens/.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "os/analytics/Analytics.h"
#include "os/camera/Camera.h"
#include "os/camera/ImagePicker.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/UserDefaults.h"
#include "os/ui/AlertView.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationItem.h"
#include "os/ui/Testing.h"
#include "shell/Business/Auth/DWKAuthIdentificationViewController.h"
#include "shell/Business/Auth/DWKBindMobileViewController.h"
#include "shell/Business/Auth/DWKCompanyChooseViewController.h"
#include "shell/Business/Auth/DWKError.h"
#include "shell/Business/Auth/DWKManualAuthenticateViewController.h"
#include "shell/Business/Auth/DWKTakePhotoUtil.h"
#include "shell/Business/Auth/DWKManualVerificationKind.h"
#include "shell/Business/Auth/DWKUploadImageViewController.h"
#include "shell/Business/Auth/Manager/DWKAuthTokenStore.h"
#include "shell/Business/Auth/Manager/DWKUserDefaults.h"
#include "shell/UI/Base/DWKNavigationController.h"
#include "shell/Utils/Category/DWKHUD.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/Screens.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tools/sandbox/Verification.h"
#include "os/foundation/Text.h"
#include "os/net/TransportError.h"
#include "shell/Business/Auth/DWKAuthenticateService.h"
#include "base/QZCConfirmRetry.h"
#include "os/net/Reachability.h"
#include "QZCUser/Keeper/QZCActionWatch.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "tests/support/net/WorkWait.h"

using sandboxtest::SandboxTest;
namespace fs = std::filesystem;
namespace driver = os::ui::driver;

namespace {

class VerificationPagesTest : public SandboxTest {
 protected:
  static constexpr const char* kSubmitAPI = "vendrel.pardo.app.courier.verification.submitinfo";
  void SetUp() override {
    SandboxTest::SetUp();
    // The sandbox checks request times against the machine's clock.
    auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    clock_ = os::useManualClock(os::Date(now));
    settings_ = testsupport::freshDir("settings");
    testsupport::writeFile(settings_ / "objectstore.json",
                           os::jsonText({{"endpoint", sandbox_->info()["objectstore"]["url"]},
                                         {"region", "cn-hangzhou"},
                                         {"buckets", {{"log", "pardo-log-ios"}, {"verification", "pardoapp"}}}}));
    testsupport::setEnv("COURIER_SETTINGS_DIR", settings_);
    for (auto d : {os::AppHome::documentsDirectory(), os::AppHome::preferencesDirectory()}) {
      if (os::AppHome::fileExists(d)) os::AppHome::removeItem(d);
    }
    os::UserDefaults::resetStandardUserDefaults();
    // What an earlier test's process read of the account's status is not this one's.
    DWKManualVerificationKind::forgetStatuses();
    keeper().resetForRelaunch();
    DWKAuthRegisterActionKinds();
    DWKUserDefaults::setUserDefaulstWithKey(kDWKAccountIDKey, static_cast<long long>(sandbox::kManualAccountId));
    // What his app login left in the keychain: the proof the service takes his uploads and record with.
    ASSERT_TRUE(DWKAuthTokenStore::setLoginProof(sandbox_->state().issueLoginProof(sandbox::kManualAccountId)));
    os::camera::sim::resetImagePicker();
    os::camera::sim::reset();
    os::camera::sim::setPhotoAlbumDirectory(testsupport::freshDir("album"));
    auto courier = sandbox_->state().courierByAccount(sandbox::kManualAccountId);
    courier->mobile = "13800000009";
    sandbox_->state().saveCourier(*courier);
    picture_ = testsupport::freshDir("pictures") / "shot.png";
    testsupport::writeFile(picture_, os::ui::Image::withColor(os::ui::Color::rgb(0x3366CC), {240, 160})->pngData());
  }
  void TearDown() override {
    for (const auto& token : readObservers_) os::NotificationCenter::defaultCenter().removeObserver(token);
    readObservers_.clear();
    DWKAuthTokenStore::removeToken();
    driver::reset();
    os::ui::AlertView::dismissAll();
    os::camera::sim::resetImagePicker();
    os::camera::sim::reset();
    testsupport::unsetEnv("COURIER_SETTINGS_DIR");
    os::RunLoop::main().reset();
    SandboxTest::TearDown();
  }

  // The form on a navigation stack in a window, over a page of its own.
  std::shared_ptr<DWKManualAuthenticateViewController> showForm(std::optional<std::string> name) {
    auto holder = std::make_shared<DWKViewController>();
    nav_ = std::make_shared<DWKNavigationController>(holder);
    window_ = driver::show(nav_);
    auto form = std::make_shared<DWKManualAuthenticateViewController>();
    form->setName(std::move(name));
    nav_->pushViewController(form, false);
    settle();
    return form;
  }
  void settle() {
    driver::advance(1);
    window_->layoutIfNeeded();
  }
  os::ui::ViewControllerRef top() const { return nav_->topViewController(); }
  // What the HUD on the view says: an error's message line, else its title line.
  std::string hudText(const os::ui::View& view) const {
    auto hud = getExistHUD(view);
    if (!hud || !hud->superview()) return std::string();
    return hud->detailsLabelText().empty() ? hud->labelText() : hud->detailsLabelText();
  }
  std::shared_ptr<DWKManualAuthenticateTableViewCell> row(DWKManualAuthenticateViewController& form, long r) {
    return std::dynamic_pointer_cast<DWKManualAuthenticateTableViewCell>(
        form.infoTableView()->cellForRowAtIndexPath(os::ui::IndexPath{0, r}));
  }
  bool tapRow(DWKManualAuthenticateViewController& form, long r) { return driver::tap(row(form, r)); }
  static std::shared_ptr<DWKCompanyChooseModel> company(const std::string& code, const std::string& name,
                                                        const std::string& partner) {
    auto c = std::make_shared<DWKCompanyChooseModel>();
    c->cpCode = code, c->cpName = name, c->partnerCode = partner;
    return c;
  }
  // A picture stored by the screenshot page, as the form gets it back.
  std::string storedScreenshot() {
    auto page = std::make_shared<DWKUploadImageViewController>();
    page->loadViewIfNeeded();
    EXPECT_TRUE(page->saveImage(os::ui::Image::withContentsOfFile(picture_), DWKUploadImageViewController::screenshotFileName()));
    std::string path = *page->imagePath();
    std::string got;
    page->setCompletionBlock([&](const std::string& p) { got = p; });
    page->confirmButtonClicked(nullptr);
    EXPECT_EQ(got, path);
    return path;
  }

  // The account's manual submission as the keeper holds it.
  static QZCActionKeeper& keeper() { return QZCActionKeeper::shared(); }
  static bool held() { return keeper().isHeld(kDWKManualVerificationKind, ""); }
  // Kept, and its last read showed it not made yet: the pages offer it again.
  static bool notMadeYet() {
    auto kept = keeper().held(kDWKManualVerificationKind, "");
    return kept && kept->notMadeYet;
  }
  static bool reading() {
    auto kept = keeper().held(kDWKManualVerificationKind, "");
    return kept && kept->reading;
  }
  // No read of the keeper and no request on its way.
  static bool idle() { return !reading() && QZCTrellisSessionManager::requestsInFlight() == 0; }
  // What the defaults file holds for the account's submission, as jq reads it.
  static std::string stored(long long account, const std::string& filter) {
    std::string file = os::UserDefaults::filePathForSuite(os::UserDefaults::standardSuiteName());
    return testsupport::run("jq -r '.\"" + QZCActionKeeper::defaultsKey(kDWKManualVerificationKind, std::to_string(account)) +
                            "\" // empty | fromjson | " + filter + "' " + file);
  }
  // The app started again: what was in memory gone, the defaults read from their file, and the kinds
  // loaded (and what they hold read) as the registration at launch does.
  static void relaunch() {
    os::UserDefaults::resetStandardUserDefaults();
    DWKManualVerificationKind::forgetStatuses();
    keeper().resetForRelaunch();
    DWKAuthRegisterActionKinds();
    keeper().ownersChanged();
  }
  // The app started again `seconds` after the account's kept submission was sent.
  static void relaunchAfter(long long account, double seconds) {
    auto& defaults = os::UserDefaults::standardUserDefaults();
    const std::string key = QZCActionKeeper::defaultsKey(kDWKManualVerificationKind, std::to_string(account));
    bool ok = false;
    os::Value record = os::parseJSON(defaults.stringForKey(key).value_or(""), &ok);
    ASSERT_TRUE(ok && record["actions"].size() == 1u) << defaults.stringForKey(key).value_or("(none)");
    record["actions"][0]["sent_at_ms"] = record["actions"][0]["sent_at_ms"].get<std::int64_t>() -
                                         static_cast<std::int64_t>(seconds * 1000);
    defaults.setObject(os::Value(os::jsonText(record)), key);
    ASSERT_TRUE(defaults.synchronize());
    relaunch();
  }

  // The account signs in on the phone as the payment app's sign-in leaves it: his account id and sign-in
  // proof stored, and what is kept for him read from then on (another's stays kept for that one).
  void signInAs(std::int64_t account) {
    DWKUserDefaults::setUserDefaulstWithKey(kDWKAccountIDKey, static_cast<long long>(account));
    ASSERT_TRUE(DWKAuthTokenStore::setLoginProof(sandbox_->state().issueLoginProof(account)));
    DWKAuthRegisterActionKinds();
    keeper().ownersChanged();
  }
  // The courier the automatic identification finds (the disputed one), with his work mobile bound.
  void bindTheFoundCourier() {
    auto courier = sandbox_->state().courierByAccount(sandbox::kDisputedAccountId);
    ASSERT_TRUE(courier);
    courier->mobile = "13800000010";
    courier->cpCode = "SBX";
    ASSERT_TRUE(sandbox_->state().saveCourier(*courier));
  }
  // The identification page as the mobile binding opens it, on a stack of its own.
  std::shared_ptr<DWKAuthIdentificationViewController> showIdentification() {
    nav_ = std::make_shared<DWKNavigationController>(std::make_shared<DWKViewController>());
    window_ = driver::show(nav_);
    auto page = std::make_shared<DWKAuthIdentificationViewController>();
    page->setIsMobileVerify(true);
    nav_->pushViewController(page, false);
    settle();
    return page;
  }
  // The form of the signed-in account, filled: the sandbox's company, an outlet, a stored screenshot.
  std::shared_ptr<DWKManualAuthenticateViewController> filledForm() {
    auto form = showForm(std::string("郑九"));
    form->companyChosen(company("SBX", "沙盒速递", "SBX-STD"));
    form->netBranchChosen(std::string("余杭仓前网点"), std::string("330110"));
    form->screenshotChosen(storedScreenshot());
    return form;
  }
  // A submission lost on the way in (never carried out, no answer): kept, and its first read back (his
  // status does not show it: not made yet); the form is left where it is.
  std::shared_ptr<DWKManualAuthenticateViewController> submitLost() {
    auto form = filledForm();
    sandbox_->state().setSetting("fault.drop-request", kSubmitAPI);
    EXPECT_TRUE(driver::tap(form->submitButton()));
    EXPECT_TRUE(testsupport::waitForWork([&] { return held() && idle() && notMadeYet(); }))
        << hudText(*form->view());
    sandbox_->state().setSetting("fault.drop-request", "");
    return form;
  }
  // How many reads of the account's submission the keeper starts from now on.
  static std::shared_ptr<int> countReads() {
    auto reads = std::make_shared<int>(0);
    auto token = os::NotificationCenter::defaultCenter().addObserverForName(
        kQZCActionKeeperNotification, {}, [reads](const os::Notification& note) {
          if (note.userInfo.value("kind", std::string()) == kDWKManualVerificationKind &&
              note.userInfo.value("state", std::string()) == "held" && note.userInfo.value("reading", false)) {
            ++*reads;
          }
        });
    readObservers_.push_back(token);
    return reads;
  }
  static void setStatus(std::int64_t account, int status, sandbox::SandboxState& state) {
    auto courier = state.courierByAccount(account);
    ASSERT_TRUE(courier);
    courier->status = status;
    ASSERT_TRUE(state.saveCourier(*courier));
  }
  bool logHas(const std::string& text) const {
    for (const auto& line : logLines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  static inline std::vector<std::shared_ptr<os::ObserverToken>> readObservers_;

  std::shared_ptr<os::ManualClock> clock_;
  fs::path settings_, picture_;
  std::shared_ptr<DWKNavigationController> nav_;
  std::shared_ptr<os::ui::Window> window_;
};

}  // namespace

TEST_F(VerificationPagesTest, TheRowsFollowTheAnswersAndSubmitWaitsForAllFour) {
  auto form = showForm(std::nullopt);
  EXPECT_EQ(form->title(), "身份认证");
  ASSERT_EQ(form->dataSource().size(), 4u);
  EXPECT_EQ(row(*form, 0)->detailLabel()->text(), "请输入姓名");
  EXPECT_FALSE(row(*form, 0)->indicatorView()->isHidden());
  EXPECT_EQ(row(*form, 1)->detailLabel()->text(), "请选择所属公司");
  EXPECT_EQ(row(*form, 2)->detailLabel()->text(), "请选择所属网点");
  EXPECT_EQ(row(*form, 3)->detailLabel()->text(), "请上传截图");
  EXPECT_FALSE(form->submitButton()->isEnabled());
  testsupport::saveScreen(*window_, "manual_verification_form_empty");

  // The outlet row wants a company first.
  ASSERT_TRUE(tapRow(*form, 2));
  EXPECT_EQ(hudText(*form->view()), "请先选择快递公司");
  EXPECT_EQ(top(), form);

  form->nameChosen("郑九");
  form->companyChosen(company("SBX", "沙盒速递", "SBX-STD"));
  form->netBranchChosen(std::string("余杭仓前网点"), std::string("330110"));
  EXPECT_FALSE(form->submitButton()->isEnabled());  // three of four
  form->screenshotChosen(storedScreenshot());
  EXPECT_TRUE(form->submitButton()->isEnabled());
  EXPECT_EQ(row(*form, 3)->detailLabel()->text(), "已上传");
  // Another company keeps the outlet, in the row and in the record.
  form->companyChosen(company("LQX", "蓝鹊快运", "LQX-STD"));
  EXPECT_EQ(row(*form, 1)->detailLabel()->text(), "蓝鹊快运");
  EXPECT_EQ(row(*form, 2)->detailLabel()->text(), "余杭仓前网点");
  EXPECT_EQ(form->selectModel()->facilityName, "余杭仓前网点");
  EXPECT_EQ(form->selectModel()->addressId, "330110");
  EXPECT_EQ(form->selectModel()->cpCode, "LQX");
  EXPECT_EQ(form->partnerCode(), "LQX-STD");
  EXPECT_FALSE(form->selectModel()->facilityCode);
  driver::advance(2);
  testsupport::saveScreen(*window_, "manual_verification_form_filled");
}

TEST_F(VerificationPagesTest, APresetNameIsFixedAndTheNamePageTrimsAndLimits) {
  auto form = showForm(std::string("郑九"));
  EXPECT_EQ(row(*form, 0)->detailLabel()->text(), "郑九");
  EXPECT_TRUE(row(*form, 0)->indicatorView()->isHidden());
  ASSERT_TRUE(tapRow(*form, 0));
  settle();
  EXPECT_EQ(top(), form);  // nothing opens
  EXPECT_EQ(form->postmanName(), "郑九");

  auto free = showForm(std::nullopt);
  ASSERT_TRUE(tapRow(*free, 0));
  settle();
  auto page = std::dynamic_pointer_cast<DWKManualAuthenticateInputNameViewController>(top());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->title(), "输入姓名");
  testsupport::saveScreen(*window_, "manual_verification_name_page");
  // Twenty characters, then nothing more; deleting still works.
  driver::typeText(page->nameTextField(), "一二三四五六七八九十一二三四五六七八九十多");  // the last one is refused
  EXPECT_EQ(page->nameTextField()->text(), "一二三四五六七八九十一二三四五六七八九十");
  EXPECT_EQ(driver::deleteBackward(page->nameTextField(), 20), 20);
  ASSERT_TRUE(driver::typeText(page->nameTextField(), "   "));
  page->save();
  EXPECT_EQ(hudText(*page->view()), "姓名不能为空");
  EXPECT_EQ(top(), page);
  page->nameTextField()->setText("  王小二 \n");
  page->save();
  settle();
  EXPECT_EQ(top(), free);
  EXPECT_EQ(free->postmanName(), "王小二");
  EXPECT_EQ(free->selectModel()->name, "王小二");
  EXPECT_EQ(row(*free, 0)->detailLabel()->text(), "王小二");
}

// A payment account without a real name hands the form an empty name: that is no preset. The row opens
// the name page, and the typed name completes the form.
TEST_F(VerificationPagesTest, AnEmptyPresetNameIsNoPresetAndTheCourierTypesHisName) {
  auto form = showForm(std::string());
  EXPECT_EQ(row(*form, 0)->detailLabel()->text(), "请输入姓名");
  EXPECT_FALSE(row(*form, 0)->indicatorView()->isHidden());
  form->companyChosen(company("SBX", "沙盒速递", "SBX-STD"));
  form->netBranchChosen(std::string("余杭仓前网点"), std::string("330110"));
  form->screenshotChosen(storedScreenshot());
  EXPECT_FALSE(form->submitButton()->isEnabled());
  ASSERT_TRUE(tapRow(*form, 0));
  settle();
  auto page = std::dynamic_pointer_cast<DWKManualAuthenticateInputNameViewController>(top());
  ASSERT_TRUE(page);
  page->nameTextField()->setText("郑九");
  page->save();
  settle();
  EXPECT_EQ(top(), form);
  EXPECT_EQ(row(*form, 0)->detailLabel()->text(), "郑九");
  EXPECT_TRUE(form->submitButton()->isEnabled());
  testsupport::saveScreen(*window_, "manual_verification_form_typed_name");
}

// A preset the service would refuse (blank, or longer than 20 characters) is no preset either: the row
// opens the name page with it to correct, and submit waits for a name the service takes.
TEST_F(VerificationPagesTest, APresetNameTheServiceWouldRefuseIsOfferedForEditing) {
  const std::string longName = "一二三四五六七八九十一二三四五六七八九十一二";
  struct Case {
    std::string preset, start;  // the name page's start value
  } cases[] = {{"   ", ""}, {" \n\t", ""}, {longName, longName}, {"  " + longName + " ", longName}};
  for (const auto& c : cases) {
    auto form = showForm(c.preset);
    EXPECT_EQ(row(*form, 0)->detailLabel()->text(), "请输入姓名") << c.preset;
    EXPECT_FALSE(row(*form, 0)->indicatorView()->isHidden()) << c.preset;
    form->companyChosen(company("SBX", "沙盒速递", "SBX-STD"));
    form->netBranchChosen(std::string("余杭仓前网点"), std::string("330110"));
    form->screenshotChosen(storedScreenshot());
    EXPECT_FALSE(form->submitButton()->isEnabled()) << c.preset;
    ASSERT_TRUE(tapRow(*form, 0)) << c.preset;
    settle();
    auto page = std::dynamic_pointer_cast<DWKManualAuthenticateInputNameViewController>(top());
    ASSERT_TRUE(page) << c.preset;
    EXPECT_EQ(page->nameTextField()->text(), c.start) << c.preset;
    if (!c.start.empty()) {
      // Saved as it stands, the long name is refused on the page, as the service would refuse it.
      page->save();
      EXPECT_EQ(hudText(*page->view()), "姓名不能超过20个字") << c.preset;
      EXPECT_EQ(top(), page);
      driver::advance(2);
    }
    page->nameTextField()->setText("郑九");
    page->save();
    settle();
    EXPECT_EQ(top(), form) << c.preset;
    EXPECT_EQ(row(*form, 0)->detailLabel()->text(), "郑九");
    EXPECT_TRUE(form->submitButton()->isEnabled()) << c.preset;
  }
  // Twenty characters are a name the service takes: fixed.
  auto fixed = showForm(longName.substr(0, 60));
  EXPECT_EQ(row(*fixed, 0)->detailLabel()->text(), longName.substr(0, 60));
  EXPECT_TRUE(row(*fixed, 0)->indicatorView()->isHidden());
  testsupport::saveScreen(*window_, "manual_verification_form_long_preset_fixed");
}

// A courier who reached the form without a bound mobile (his number went to another account) is
// refused by the server: the binding page opens over the form, which keeps his record and screenshot.
// Back without binding, he finds the form as he left it and may submit again.
TEST_F(VerificationPagesTest, ASubmissionWithoutABoundMobileOpensTheMobileBindingOverTheForm) {
  auto courier = sandbox_->state().courierByAccount(sandbox::kManualAccountId);
  courier->mobile = "";
  sandbox_->state().saveCourier(*courier);
  auto form = showForm(std::string("郑九"));
  form->companyChosen(company("SBX", "沙盒速递", "SBX-STD"));
  form->netBranchChosen(std::string("余杭仓前网点"), std::string("330110"));
  std::string path = storedScreenshot();
  form->screenshotChosen(path);
  ASSERT_TRUE(driver::tap(form->submitButton()));
  ASSERT_TRUE(testsupport::waitForWork([&] { return top() != form; })) << hudText(*form->view());
  auto bind = std::dynamic_pointer_cast<DWKBindMobileViewController>(top());
  ASSERT_TRUE(bind) << top()->className();
  EXPECT_TRUE(bind->hasBoundBlock());
  EXPECT_EQ(bind->accountId(), sandbox::kManualAccountId);
  EXPECT_EQ(bind->name(), "郑九");
  settle();
  testsupport::saveScreen(*window_, "manual_verification_no_mobile");
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(submissionsMade().empty());
  nav_->popViewControllerAnimated(false);
  settle();
  EXPECT_EQ(top(), form);
  EXPECT_TRUE(form->submitButton()->isEnabled());
  EXPECT_EQ(form->imagePath(), path);
}

TEST_F(VerificationPagesTest, TheChooserListsOpenAndDimmedNotOpenCompaniesAndReturnsOnlyOpenOnes) {
  auto form = showForm(std::string("郑九"));
  ASSERT_TRUE(tapRow(*form, 1));
  settle();
  auto chooser = std::dynamic_pointer_cast<DWKCompanyChooseViewController>(top());
  ASSERT_TRUE(chooser);
  ASSERT_TRUE(testsupport::waitForWork([&] { return !chooser->companyTableView()->isHidden(); }));
  window_->layoutIfNeeded();
  ASSERT_EQ(chooser->openCompanyArray().size(), 2u);
  ASSERT_EQ(chooser->unopenedCompanyArray().size(), 2u);
  auto table = chooser->companyTableView();
  auto notOpen = std::dynamic_pointer_cast<DWKCompanyChooseTableviewCell>(table->cellForRowAtIndexPath({1, 0}));
  ASSERT_TRUE(notOpen);
  EXPECT_EQ(notOpen->nameLab()->text(), "鸿雁快递");
  EXPECT_FALSE(notOpen->isUserInteractionEnabled());
  EXPECT_FALSE(notOpen->maskView()->isHidden());
  EXPECT_TRUE(driver::findByText(window_, "以下公司已开通抢件寄单"));
  EXPECT_TRUE(driver::findByText(window_, "以下公司未开通抢件寄单"));
  testsupport::saveScreen(*window_, "manual_verification_company_chooser");
  // A not-open company cannot be chosen.
  EXPECT_FALSE(driver::tap(notOpen));
  EXPECT_EQ(top(), chooser);
  auto open = std::dynamic_pointer_cast<DWKCompanyChooseTableviewCell>(table->cellForRowAtIndexPath({0, 1}));
  EXPECT_TRUE(open->maskView()->isHidden());
  ASSERT_TRUE(driver::tap(open));
  settle();
  EXPECT_EQ(top(), form);
  EXPECT_EQ(form->companyName(), "蓝鹊快运");
  EXPECT_EQ(form->partnerCode(), "LQX-STD");
  EXPECT_EQ(form->selectModel()->cpCode, "LQX");
}

TEST_F(VerificationPagesTest, TheScreenshotPageStoresThePickedPictureAsJpegAndDeletesWhatItReplaces) {
  auto form = showForm(std::string("郑九"));
  ASSERT_TRUE(tapRow(*form, 3));
  settle();
  auto page = std::dynamic_pointer_cast<DWKUploadImageViewController>(top());
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->confirmButton()->isEnabled());
  testsupport::saveScreen(*window_, "manual_verification_screenshot_page");
  // The album, through the action sheet.
  ASSERT_TRUE(driver::tap(page->pictureControl()));
  settle();
  auto sheet = driver::visibleAlert();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->buttons, (std::vector<std::string>{"从相册选择", "拍照", "取消"}));
  ASSERT_TRUE(driver::pressAlertButton("从相册选择"));
  settle();
  auto picker = os::camera::visibleImagePicker();
  ASSERT_TRUE(picker);
  EXPECT_TRUE(picker->allowsEditing());
  ASSERT_TRUE(os::camera::sim::pickFile(picture_));
  settle();
  EXPECT_FALSE(os::camera::visibleImagePicker());
  ASSERT_TRUE(page->imagePath());
  fs::path first = *page->imagePath();
  EXPECT_EQ(first.parent_path(), os::AppHome::documentsDirectory());
  EXPECT_TRUE(os::text::matchesRegex(first.filename().string(), R"([0-9]{13}-10009-[0-9a-f]{8}\.png)"))
      << first.filename();
  int status = 0;
  EXPECT_EQ(testsupport::run("file -b --mime-type '" + first.string() + "'", &status), "image/jpeg\n");
  auto stored = os::ui::Image::withContentsOfFile(first);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->pixelWidth(), stored->pixelHeight());  // the edited picture: the centred square
  EXPECT_TRUE(page->confirmButton()->isEnabled());
  testsupport::saveScreen(*window_, "manual_verification_screenshot_picked");

  // Picked again: the first file goes.
  driver::advance(0.01);
  page->getImageFromPicker();
  settle();
  ASSERT_TRUE(driver::pressAlertButton("拍照"));
  settle();
  ASSERT_TRUE(os::camera::visibleImagePicker());
  ASSERT_TRUE(os::camera::sim::showImage(picture_));
  ASSERT_TRUE(driver::tap(os::camera::visibleImagePicker()->shutterButton()));
  settle();
  ASSERT_TRUE(page->imagePath());
  EXPECT_NE(*page->imagePath(), first.string());
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(*page->imagePath()));
  std::string path = *page->imagePath();
  ASSERT_TRUE(driver::tap(page->confirmButton()));
  settle();
  EXPECT_EQ(top(), form);
  EXPECT_EQ(form->imagePath(), path);

  // Opened again and left without confirming: the new picture is abandoned and deleted, the form's stays.
  form->screenshotChosen(path);
  {
    auto again = std::make_shared<DWKUploadImageViewController>();
    nav_->pushViewController(again, false);
    settle();
    again->getImageFromPicker();
    settle();
    ASSERT_TRUE(driver::pressAlertButton("从相册选择"));
    settle();
    ASSERT_TRUE(os::camera::sim::pickFile(picture_));
    settle();
    ASSERT_TRUE(again->imagePath());
    fs::path abandoned = *again->imagePath();
    ASSERT_TRUE(driver::pressBarButton(again->navigationItem()->leftBarButtonItem()));
    settle();
    again.reset();
    EXPECT_FALSE(fs::exists(abandoned));
  }
  EXPECT_TRUE(fs::exists(path));
  // Leaving the form drops the screenshot it holds.
  ASSERT_TRUE(driver::pressBarButton(form->navigationItem()->leftBarButtonItem()));
  settle();
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(VerificationPagesTest, APictureThatCannotBeWrittenIsToldAndNotKept) {
  auto page = std::make_shared<DWKUploadImageViewController>();
  nav_ = std::make_shared<DWKNavigationController>(page);
  window_ = driver::show(nav_);
  settle();
  // A file where the Documents folder should be (tests may run as root: permissions do not stop it).
  // (The path is taken once: asking the app home for it again makes the folder anew.)
  const fs::path documents = os::AppHome::documentsDirectory();
  fs::remove_all(documents);
  testsupport::writeFile(documents, "not a folder");
  EXPECT_FALSE(page->saveImage(os::ui::Image::withContentsOfFile(picture_), "1765600000000-10009-0a0b0c0d.png"));
  EXPECT_EQ(hudText(*page->view()), "截图保存失败，请重试");
  EXPECT_FALSE(page->imagePath());
  EXPECT_FALSE(page->confirmButton()->isEnabled());
  std::string got = "untouched";
  page->setCompletionBlock([&](const std::string& p) { got = p; });
  page->confirmButtonClicked(nullptr);
  EXPECT_EQ(got, "untouched");
  fs::remove(documents);
}

TEST_F(VerificationPagesTest, SubmittingUploadsTheScreenshotSendsTheRecordAndPopsTheForm) {
  auto form = showForm(std::string("郑九"));
  form->companyChosen(company("SBX", "沙盒速递", "SBX-STD"));
  form->netBranchChosen(std::string("余杭仓前网点"), std::string("330110"));
  std::string path = storedScreenshot();
  form->screenshotChosen(path);
  std::string key = fs::path(path).filename().string();
  ASSERT_TRUE(driver::tap(form->submitButton()));
  EXPECT_EQ(hudText(*form->view()), "加载中...");
  ASSERT_TRUE(testsupport::waitForWork([&] { return top() != form; })) << hudText(*form->view());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(testsupport::readFile(dir_ / "objects/pardoapp" / key).substr(0, 2), "\xFF\xD8");
  auto stored = sandbox::latestSubmission(sandbox_->state(), sandbox::kManualAccountId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->name, "郑九");
  EXPECT_EQ(stored->picKey, key);
  EXPECT_EQ(stored->addressId, "330110");
  EXPECT_EQ(sandbox_->state().courierByAccount(sandbox::kManualAccountId)->status, 5);
}

// A preset padded with full-width blanks is judged trimmed (19 characters: fixed) and sent as it was
// judged: the service takes it.
TEST_F(VerificationPagesTest, APresetPaddedWithFullWidthBlanksIsSentTrimmedAsItWasJudged) {
  const std::string nineteen = "一二三四五六七八九十一二三四五六七八九";
  auto form = showForm(nineteen + "\u3000\u3000");
  EXPECT_TRUE(row(*form, 0)->indicatorView()->isHidden());  // fixed
  EXPECT_EQ(row(*form, 0)->detailLabel()->text(), nineteen);
  EXPECT_EQ(form->postmanName(), nineteen);
  form->companyChosen(company("SBX", "沙盒速递", "SBX-STD"));
  form->netBranchChosen(std::string("余杭仓前网点"), std::string("330110"));
  form->screenshotChosen(storedScreenshot());
  testsupport::saveScreen(*window_, "manual_verification_form_padded_preset");
  ASSERT_TRUE(driver::tap(form->submitButton()));
  ASSERT_TRUE(testsupport::waitForWork([&] { return top() != form; })) << hudText(*form->view());
  EXPECT_EQ(form->selectModel()->name, nineteen);  // the record sent
  auto stored = sandbox::latestSubmission(sandbox_->state(), sandbox::kManualAccountId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->name, nineteen);
  EXPECT_EQ(sandbox_->state().courierByAccount(sandbox::kManualAccountId)->status, 5);
}

TEST_F(VerificationPagesTest, ARefusedSubmissionKeepsTheFormAndItsScreenshotForAnotherTry) {
  auto form = showForm(std::string("郑九"));
  // A company whose service is not open yet: the server refuses the record.
  form->companyChosen(company("HYK", "鸿雁快递", "HYK-STD"));
  form->netBranchChosen(std::string("余杭仓前网点"), std::string("330110"));
  std::string path = storedScreenshot();
  form->screenshotChosen(path);
  ASSERT_TRUE(driver::tap(form->submitButton()));
  ASSERT_TRUE(testsupport::waitForWork([&] { return hudText(*form->view()) == "该快递公司暂未开通抢件寄单"; }))
      << hudText(*form->view());
  EXPECT_EQ(top(), form);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(form->submitButton()->isEnabled());
  EXPECT_EQ(form->submitButton()->titleForState(os::ui::ControlState::normal), "提交");
  EXPECT_FALSE(held());
  EXPECT_TRUE(form->confirmingLabel()->isHidden());
  EXPECT_EQ(form->companyName(), "鸿雁快递");
  // Without a stored account the screenshot is not uploaded at all.
  DWKUserDefaults::setUserDefaulstWithKey(kDWKAccountIDKey, os::Value());
  auto page = std::make_shared<DWKUploadImageViewController>();
  page->loadViewIfNeeded();
  ASSERT_TRUE(page->saveImage(os::ui::Image::withContentsOfFile(picture_), DWKUploadImageViewController::screenshotFileName()));
  EXPECT_NE(page->imagePath()->find("-(null)-"), std::string::npos);
  form->screenshotChosen(*page->imagePath());
  driver::advance(2);  // the error HUD goes
  ASSERT_TRUE(driver::tap(form->submitButton()));
  ASSERT_TRUE(testsupport::waitForWork([&] { return hudText(*form->view()) == "未获取到登录账号，请重新登录后再上传截图"; }));
}

// The service refuses the record after the courier has gone back from the form (the answer slow, in
// time): the refusal waits for him, and the form he opens next says it, once. Nothing was stored and
// nothing is kept: that form submits again.
TEST_F(VerificationPagesTest, ARefusalAnsweredAfterTheCourierLeftTheFormIsSaidOnceByTheNextForm) {
  auto form = showForm(std::string("郑九"));
  // A company whose service is not open yet: the server refuses the record.
  form->companyChosen(company("HYK", "鸿雁快递", "HYK-STD"));
  form->netBranchChosen(std::string("余杭仓前网点"), std::string("330110"));
  form->screenshotChosen(storedScreenshot());
  sandbox_->state().setSetting("fault.slow-reply", std::string(kSubmitAPI) + ":3600");
  ASSERT_TRUE(driver::tap(form->submitButton()));
  ASSERT_TRUE(testsupport::waitForWork([&] { return held(); }));
  nav_->popViewControllerAnimated(false);  // he goes back before the answer
  form.reset();
  settle();
  ASSERT_TRUE(testsupport::waitForWork([&] {
    sandbox_->gateway().releaseDelayed();
    return !held() && idle();
  }));
  sandbox_->state().setSetting("fault.slow-reply", "");
  EXPECT_EQ(stored(sandbox::kManualAccountId, ".untold[] | .message"), "该快递公司暂未开通抢件寄单\n");
  EXPECT_FALSE(sandbox::latestSubmission(sandbox_->state(), sandbox::kManualAccountId).has_value());

  auto again = std::make_shared<DWKManualAuthenticateViewController>();
  again->setName(std::string("郑九"));
  nav_->pushViewController(again, false);
  settle();
  EXPECT_EQ(hudText(*again->view()), "该快递公司暂未开通抢件寄单");
  testsupport::saveScreen(*window_, "manual_verification_refused_after_the_form_was_left");
  EXPECT_EQ(stored(sandbox::kManualAccountId, ".owner"), "");  // told: nothing kept
  EXPECT_EQ(again->submitButton()->titleForState(os::ui::ControlState::normal), "提交");
  EXPECT_TRUE(again->confirmingLabel()->isHidden());
  driver::advance(3);  // the words go
  nav_->popViewControllerAnimated(false);
  again.reset();
  auto third = std::make_shared<DWKManualAuthenticateViewController>();
  third->setName(std::string("郑九"));
  nav_->pushViewController(third, false);
  settle();
  EXPECT_NE(hudText(*third->view()), "该快递公司暂未开通抢件寄单") << "said twice";
  EXPECT_EQ(requestsOf(kSubmitAPI), 1u);
}

// A tap on "提交" whose submission finds another of his held as it is about to go (another form's, its
// answer lost while this one's screenshot was uploading): nothing goes, and the form waits for the keeper's
// read of the held one under its loading. That read ends with it still held (the service could not be
// read): its words are said then, after the loading, once; never at the tap and again at the end.
TEST_F(VerificationPagesTest, ASubmissionFindingAnotherHeldSaysItsWordsOnceWhenTheReadEndsStillHeld) {
  auto form = filledForm();
  // The form's submissions about to go: each records its "comfirm" just before it is kept.
  auto& analytics = os::analytics::Analytics::sharedInstance();
  auto confirmations = [&] {
    size_t n = 0;
    for (const auto& r : analytics.journalRecords()) {
      if (os::jsonText(r).find("Page_Crowdsource_Artificial-comfirm") != std::string::npos) ++n;
    }
    return n;
  };
  const size_t before = confirmations();
  sandbox_->state().setSetting("fault.slow-reply", std::string(kDWKReviewStatusAPI) + ":3600");
  ASSERT_TRUE(driver::tap(form->submitButton()));  // its screenshot goes up first
  auto other = keeper().begin(kDWKManualVerificationKind, "", DWKManualVerificationKind::asked());
  ASSERT_EQ(other.verdict, QZCActionKeeper::Begin::send);
  keeper().sent(other.ticket, QZCActionKeeper::Fate::held);  // its answer lost: held, read at once
  ASSERT_TRUE(reading());
  ASSERT_TRUE(testsupport::waitForWork([&] { return confirmations() > before; }));
  os::RunLoop::main().drain();
  for (int i = 0; i < 3; ++i) {  // the read is out: the loading stands, and nothing is said
    driver::advance(1);
    EXPECT_NE(hudText(*form->view()), kDWKVerificationUnconfirmedMessage) << "said before the read ended, " << i + 1 << " s";
  }
  EXPECT_TRUE(reading());
  stopService();  // the read fails: still held
  ASSERT_TRUE(testsupport::waitForWork([] { return !reading(); }));
  os::RunLoop::main().drain();
  window_->layoutIfNeeded();
  EXPECT_EQ(hudText(*form->view()), kDWKVerificationUnconfirmedMessage);
  testsupport::saveScreen(*window_, "manual_verification_found_another_held_said_once");
  EXPECT_TRUE(held());
  EXPECT_EQ(form->submitButton()->titleForState(os::ui::ControlState::normal), "确认中");
  EXPECT_EQ(requestsOf(kSubmitAPI), 0u);  // nothing went
  startServiceAgain();
}

// The submission is stored and its answer lost: the app reads his status, finds it under review and
// the form gives way; it was sent once.
TEST_F(VerificationPagesTest, ASubmissionWhoseAnswerIsLostIsSettledByTheStatusAndSentOnce) {
  auto form = showForm(std::string("郑九"));
  form->companyChosen(company("SBX", "沙盒速递", "SBX-STD"));
  form->netBranchChosen(std::string("余杭仓前网点"), std::string("330110"));
  std::string path = storedScreenshot();
  form->screenshotChosen(path);
  sandbox_->state().setSetting("fault.drop-reply", kSubmitAPI);
  ASSERT_TRUE(driver::tap(form->submitButton()));
  ASSERT_TRUE(testsupport::waitForWork([&] { return top() != form; })) << hudText(*form->view());
  EXPECT_EQ(top(), nav_->viewControllers().front());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(held());
  EXPECT_EQ(stored(sandbox::kManualAccountId, ".owner"), "");  // nothing kept
  EXPECT_EQ(sandbox_->state().courierByAccount(sandbox::kManualAccountId)->status, 5);
  EXPECT_EQ(requestsOf(kSubmitAPI), 1u);
  EXPECT_EQ(submissionsMade().size(), 1u);
}

// The submission is lost on the way in (written, never carried out, no answer): the keeper keeps it and
// reads his status, which does not show it: not made yet (it could still be stored), so the form offers
// "提交" again, with no line above the button; so does the form of a later visit after a relaunch.
// Started again once it can no longer be carried out (the stamp's lifetime), the app's own read settles
// it as not made, and the next form says so once; he may submit again.
TEST_F(VerificationPagesTest, ASubmissionLostOnTheWayInIsReadyAgainAndEndsNotMadeOnceItCanNoLongerBeMade) {
  auto form = showForm(std::string("郑九"));
  form->companyChosen(company("SBX", "沙盒速递", "SBX-STD"));
  form->netBranchChosen(std::string("余杭仓前网点"), std::string("330110"));
  form->screenshotChosen(storedScreenshot());
  sandbox_->state().setSetting("fault.drop-request", kSubmitAPI);
  ASSERT_TRUE(driver::tap(form->submitButton()));
  ASSERT_TRUE(testsupport::waitForWork([&] { return notMadeYet() && idle(); })) << hudText(*form->view());
  settle();
  EXPECT_TRUE(held());
  EXPECT_EQ(form->submitButton()->titleForState(os::ui::ControlState::normal), "提交");
  EXPECT_TRUE(form->submitButton()->isEnabled());
  EXPECT_TRUE(form->confirmingLabel()->isHidden());
  EXPECT_NE(hudText(*form->view()), kDWKVerificationUnconfirmedMessage);
  EXPECT_EQ(top(), form);
  testsupport::saveScreen(*window_, "manual_verification_not_made_yet");
  const size_t uploads = objectsStored().size();
  EXPECT_EQ(uploads, 1u);
  EXPECT_EQ(requestsOf(kSubmitAPI), 1u);

  // The form of a later visit, after a relaunch too, offers it again once the keeper's read is back.
  nav_->popViewControllerAnimated(false);
  form.reset();
  relaunch();  // what was in memory goes; the defaults keep the submission
  auto again = std::make_shared<DWKManualAuthenticateViewController>();
  again->setName(std::string("郑九"));
  nav_->pushViewController(again, false);
  settle();
  ASSERT_TRUE(testsupport::waitForWork([] { return notMadeYet() && idle(); }));
  settle();
  EXPECT_EQ(again->submitButton()->titleForState(os::ui::ControlState::normal), "提交");
  EXPECT_TRUE(again->confirmingLabel()->isHidden());
  EXPECT_EQ(requestsOf(kSubmitAPI), 1u);
  EXPECT_EQ(objectsStored().size(), uploads);

  // Started again longer after it was sent than a request can still be carried out: the app reads his
  // status at once, with no page open, and settles it as not made; the form he opens says so, once.
  driver::advance(2);  // the message goes
  ASSERT_TRUE(testsupport::waitForWork(idle));
  nav_->popViewControllerAnimated(false);
  again.reset();
  ASSERT_NO_FATAL_FAILURE(relaunchAfter(sandbox::kManualAccountId, QZCConfirmRetry::kStampLifetime + 1));
  ASSERT_TRUE(testsupport::waitForWork([] { return !held() && idle(); }));
  EXPECT_EQ(stored(sandbox::kManualAccountId, ".untold[] | .message"), std::string(kDWKVerificationNotMadeMessage) + "\n");
  auto third = std::make_shared<DWKManualAuthenticateViewController>();
  third->setName(std::string("郑九"));
  nav_->pushViewController(third, false);
  settle();
  EXPECT_EQ(hudText(*third->view()), kDWKVerificationNotMadeMessage);
  EXPECT_EQ(third->submitButton()->titleForState(os::ui::ControlState::normal), "提交");
  EXPECT_FALSE(third->submitButton()->isEnabled());  // this form is not filled
  EXPECT_TRUE(third->confirmingLabel()->isHidden());
  EXPECT_EQ(stored(sandbox::kManualAccountId, ".owner"), "");  // told: nothing kept
  EXPECT_EQ(requestsOf(kSubmitAPI), 1u);
  EXPECT_EQ(sandbox_->state().courierByAccount(sandbox::kManualAccountId)->status, 1);
}

// The submission being confirmed settles while the courier has another page open over the form: the
// form leaves the stack, and the page on top stays where it is.
TEST_F(VerificationPagesTest, ASubmissionSettledUnderAnotherPageTakesOnlyTheFormAway) {
  auto form = showForm(std::string("郑九"));
  form->companyChosen(company("SBX", "沙盒速递", "SBX-STD"));
  form->netBranchChosen(std::string("余杭仓前网点"), std::string("330110"));
  std::string path = storedScreenshot();
  form->screenshotChosen(path);
  sandbox_->state().setSetting("fault.drop-request", kSubmitAPI);
  ASSERT_TRUE(driver::tap(form->submitButton()));
  ASSERT_TRUE(testsupport::waitForWork([&] { return held() && idle() && notMadeYet(); }));
  auto over = std::make_shared<DWKViewController>();
  nav_->pushViewController(over, false);
  settle();
  // Stored meanwhile (on another phone); the next read finds him under review.
  auto courier = sandbox_->state().courierByAccount(sandbox::kManualAccountId);
  courier->status = 5;
  ASSERT_TRUE(sandbox_->state().saveCourier(*courier));
  keeper().readNow(kDWKManualVerificationKind, "");
  ASSERT_TRUE(testsupport::waitForWork([&] { return !held() && idle(); }));
  EXPECT_EQ(top(), over);
  ASSERT_EQ(nav_->viewControllers().size(), 2u);
  EXPECT_NE(nav_->viewControllers().front(), form);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(requestsOf(kSubmitAPI), 1u);
}

// The submission answered late: its loading indicator has gone after 20 s, and the courier has opened a
// row's page (the company chooser) over the form when the answer comes. The form leaves from beneath
// it; the page he opened stays where it is.
TEST_F(VerificationPagesTest, ASubmissionAnsweredUnderARowsPageTakesOnlyTheFormAway) {
  auto form = showForm(std::string("郑九"));
  form->companyChosen(company("SBX", "沙盒速递", "SBX-STD"));
  form->netBranchChosen(std::string("余杭仓前网点"), std::string("330110"));
  std::string path = storedScreenshot();
  form->screenshotChosen(path);
  sandbox_->state().setSetting("fault.slow-reply", std::string(kSubmitAPI) + ":3600");
  ASSERT_TRUE(driver::tap(form->submitButton()));
  // Kept just before it is sent; the sandbox holds it until released.
  ASSERT_TRUE(testsupport::waitForWork([&] { return held(); }));
  driver::advance(21);  // the loading indicator has gone
  auto hud = getExistHUD(*form->view());
  EXPECT_TRUE(!hud || !hud->isShowing());
  ASSERT_TRUE(tapRow(*form, 1));
  settle();
  auto chooser = std::dynamic_pointer_cast<DWKCompanyChooseViewController>(top());
  ASSERT_TRUE(chooser);
  ASSERT_TRUE(testsupport::waitForWork([&] {
    sandbox_->gateway().releaseDelayed();
    return nav_->viewControllers().size() == 2;
  })) << hudText(*form->view());
  settle();
  EXPECT_EQ(nav_->viewControllers(), (std::vector<os::ui::ViewControllerRef>{nav_->viewControllers().front(), chooser}));
  EXPECT_NE(nav_->viewControllers().front(), form);
  EXPECT_TRUE(chooser->isPageOnScreen());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(held());
  EXPECT_EQ(sandbox_->state().courierByAccount(sandbox::kManualAccountId)->status, 5);
  EXPECT_EQ(submissionsMade().size(), 1u);
  testsupport::saveScreen(*window_, "manual_verification_answered_under_the_chooser");
}

// A courier whom the automatic identification found disputes what it found and submits by hand: once
// his submission is under review the identification page offers neither "开始工作" nor the form
// ("信息有误？人工认证").
TEST_F(VerificationPagesTest, UnderReviewTheIdentificationPageOffersNoForm) {
  ASSERT_NO_FATAL_FAILURE(bindTheFoundCourier());
  ASSERT_NO_FATAL_FAILURE(signInAs(sandbox::kDisputedAccountId));
  auto page = showIdentification();
  ASSERT_TRUE(testsupport::waitForWork(
      [&] { return !page->errorBtn()->isHidden() && !page->actionButton()->isHidden() && idle(); }));
  // His submission is stored and under review.
  ASSERT_NO_FATAL_FAILURE(setStatus(sandbox::kDisputedAccountId, 5, sandbox_->state()));
  page->refreshStatusView();
  ASSERT_TRUE(testsupport::waitForWork(
      [&] { return page->statusView()->loadingImageView()->superview() != nullptr && idle(); }));
  EXPECT_TRUE(page->actionButton()->isHidden());
  EXPECT_TRUE(page->errorBtn()->isHidden());
  settle();
  testsupport::saveScreen(*window_, "identification_under_review_after_dispute");
}

// What the submission service tells of a failed submission: a refusal was not stored; a request
// written but unanswered may have been; a request that never left the phone (the service unreachable)
// was not, and carries the network's message.
TEST_F(VerificationPagesTest, TheSubmissionServiceTellsWhetherAFailedSubmissionMayHaveBeenStored) {
  auto manager = std::make_shared<DWKAuthenticateManager>();
  auto submit = [&](const std::string& cpCode) {
    auto record = std::make_shared<DWKAuthenticationTrellisModel>();
    record->accountId = static_cast<long long>(sandbox::kManualAccountId);
    record->name = std::string("郑九");
    record->cpCode = cpCode;
    record->facilityName = std::string("余杭仓前网点");
    record->addressId = std::string("330110");
    record->cpSystemPicUrl = std::string("1765800000000-10009.jpg");
    bool done = false;
    os::ErrorRef failure;
    manager->uploadAuthMessage(record->toCompanySelectModel(), [&](bool ok, const os::Value&, const os::ErrorRef& error) {
      done = true;
      EXPECT_FALSE(ok);
      failure = error;
    });
    EXPECT_TRUE(testsupport::waitForWork([&] { return done; }));
    return failure;
  };
  auto refused = submit("QYW");  // not open
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code(), 2104);
  EXPECT_FALSE(DWKAuthenticateManager::mayHaveBeenCarriedOut(refused));

  sandbox_->state().setSetting("fault.drop-request", kSubmitAPI);
  auto lost = submit("SBX");
  ASSERT_TRUE(lost);
  EXPECT_TRUE(DWKAuthenticateManager::mayHaveBeenCarriedOut(lost));
  sandbox_->state().setSetting("fault.drop-request", "");

  stopService();
  auto unreachable = submit("SBX");
  ASSERT_TRUE(unreachable);
  EXPECT_FALSE(DWKAuthenticateManager::mayHaveBeenCarriedOut(unreachable));
  EXPECT_EQ(DWKError::message(unreachable), os::net::transportErrorMessage(os::net::TransportErrorCode::cannotConnect));
  startServiceAgain();
}

// The keeper holds the submission for the account from before it is sent (nothing of the record is
// kept: no name, no picture). The app is killed while it is out, and the sandbox carries it out later
// with its answer lost: started again, the app holds it and reads his status by itself at once, with no
// page open; once the sandbox has stored it, the next read settles it and nothing is kept. Sent once.
TEST_F(VerificationPagesTest, ASubmissionOutWhenTheAppIsKilledIsKeptBeforeItGoesAndSettledByItselfAfterTheRelaunch) {
  auto form = filledForm();
  sandbox_->state().setSetting("fault.slow-reply", std::string(kSubmitAPI) + ":3600");
  sandbox_->state().setSetting("fault.drop-reply", kSubmitAPI);
  ASSERT_TRUE(driver::tap(form->submitButton()));
  ASSERT_TRUE(testsupport::waitForWork([&] { return held(); }));
  EXPECT_EQ(stored(sandbox::kManualAccountId, "[.kind, .owner, (.actions[] | .subject, (.asked | tostring), (.sent_at_ms > 0 | tostring))] | join(\" \")"),
            "manualVerification 10009  {} true\n");
  EXPECT_EQ(submissionsMade().size(), 0u);  // the sandbox holds it

  // Killed: the pages and everything in memory gone; started again, nothing on screen but the first page.
  nav_->popViewControllerAnimated(false);
  form.reset();
  const size_t statusReads = requestsOf(kDWKReviewStatusAPI);
  relaunch();
  ASSERT_TRUE(held());
  EXPECT_FALSE(keeper().held(kDWKManualVerificationKind, "")->inFlight);
  // (The killed app's request is still counted out: the sandbox holds it.)
  ASSERT_TRUE(testsupport::waitForWork([&] { return requestsOf(kDWKReviewStatusAPI) > statusReads && !reading(); }));
  EXPECT_TRUE(held());  // his status does not show it yet

  // The sandbox carries it out now (its answer lost); a read after the growing wait finds it.
  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(testsupport::waitForWork([&] { return submissionsMade().size() == 1u && idle(); }));
  for (int i = 0; i < 3 && held(); ++i) {
    driver::advance(QZCConfirmRetry::kFirstWait * (1 << i) + 0.1);
    os::RunLoop::main().waitUntil([] { return !held() && idle(); }, 5);
  }
  EXPECT_FALSE(held());
  EXPECT_EQ(stored(sandbox::kManualAccountId, ".owner"), "");
  EXPECT_EQ(sandbox_->state().courierByAccount(sandbox::kManualAccountId)->status, 5);
  EXPECT_EQ(requestsOf(kSubmitAPI), 1u);
}

// Without a network nothing leaves the phone: the screenshot's upload fails first, with the network's
// message, and nothing is kept; the form submits again as before.
TEST_F(VerificationPagesTest, WithoutANetworkNothingIsKeptAndTheFormSubmitsAgain) {
  auto form = filledForm();
  stopService();
  ASSERT_TRUE(driver::tap(form->submitButton()));
  ASSERT_TRUE(testsupport::waitForWork([&] { return hudText(*form->view()) == kDWKUploadFailedMessage; }))
      << hudText(*form->view());
  EXPECT_FALSE(held());
  EXPECT_EQ(stored(sandbox::kManualAccountId, ".owner"), "");
  EXPECT_EQ(form->submitButton()->titleForState(os::ui::ControlState::normal), "提交");
  EXPECT_TRUE(form->submitButton()->isEnabled());
  EXPECT_TRUE(form->confirmingLabel()->isHidden());
  startServiceAgain();
}

// The screenshot is uploaded, then the record's own request is refused at the connection (the gateway's
// address answers no more when it goes: it never left the phone). The form says the network's plain
// failure, nothing is kept for the account and nothing is held or read; the form stays, submits again
// at the next tap, and the service stores that one.
TEST_F(VerificationPagesTest, ASubmissionRefusedAtTheConnectionAfterTheUploadIsAPlainFailureAndNothingIsKept) {
  constexpr const char* kUploadCredentialAPI = "vendrel.pardo.sdklog.getbrimstsinfo";
  auto form = filledForm();
  auto context = QZCTrellisContext::currentContext();
  auto gateway = context->baseURL();
  auto gatewayHTTPS = context->baseURLForHTTPS();
  // The upload's credential is held back at the sandbox; when it is let go, the gateway is gone from its
  // address before the main queue hears of it, so the upload still goes and the record does not.
  sandbox_->state().setSetting("fault.slow-reply", std::string(kUploadCredentialAPI) + ":3600");
  ASSERT_TRUE(driver::tap(form->submitButton()));
  ASSERT_TRUE(testsupport::waitForWork([&] {
    if (sandbox_->gateway().releaseDelayed(kUploadCredentialAPI) == 0) return false;
    context->setBaseURL(std::string("https://127.0.0.1:1"));
    context->setBaseURLForHTTPS(std::string("https://127.0.0.1:1"));
    return true;
  }));
  std::string refused = os::net::transportErrorMessage(os::net::TransportErrorCode::cannotConnect);
  ASSERT_TRUE(testsupport::waitForWork([&] { return hudText(*form->view()) == refused && idle(); }))
      << hudText(*form->view());
  EXPECT_FALSE(objectsStored().empty());  // the screenshot went
  EXPECT_TRUE(submissionsMade().empty());
  EXPECT_FALSE(held());
  os::RunLoop::main().advance(QZCActionWatch::kWordsSeenAfter + 0.1);  // its words seen: nothing kept
  EXPECT_EQ(stored(sandbox::kManualAccountId, ".owner"), "");
  EXPECT_EQ(top(), form);
  EXPECT_EQ(form->submitButton()->titleForState(os::ui::ControlState::normal), "提交");
  EXPECT_TRUE(form->submitButton()->isEnabled());
  EXPECT_TRUE(form->confirmingLabel()->isHidden());
  window_->layoutIfNeeded();
  testsupport::saveScreen(*window_, "manual_verification_refused_at_the_connection");

  context->setBaseURL(gateway);
  context->setBaseURLForHTTPS(gatewayHTTPS);
  sandbox_->state().setSetting("fault.slow-reply", "");
  driver::advance(3);
  ASSERT_TRUE(driver::tap(form->submitButton()));
  ASSERT_TRUE(testsupport::waitForWork([&] { return top() != form && idle(); })) << hudText(*form->view());
  EXPECT_EQ(submissionsMade().size(), 1u);
  EXPECT_EQ(sandbox_->state().courierByAccount(sandbox::kManualAccountId)->status, 5);
}

// Kept per account: another account signing in on the phone neither sees the first one's submission nor
// has it read (its form submits freely), and the first one's stays stored; back on the phone, his is
// read again at once and settled.
TEST_F(VerificationPagesTest, ASubmissionHeldForOneAccountStaysHisWhileAnotherSignsInOnThePhone) {
  submitLost();
  nav_.reset();
  window_.reset();
  ASSERT_NO_FATAL_FAILURE(bindTheFoundCourier());
  auto reads = countReads();
  ASSERT_NO_FATAL_FAILURE(signInAs(sandbox::kDisputedAccountId));
  EXPECT_FALSE(held());
  for (int i = 0; i < 4; ++i) driver::advance(QZCConfirmRetry::kLongestWait);
  EXPECT_EQ(*reads, 0);  // the first account's is not read while the other is signed in
  EXPECT_EQ(stored(sandbox::kManualAccountId, ".actions | length"), "1\n");

  // His own form is free: it submits, and the service stores it.
  auto form = filledForm();
  EXPECT_EQ(form->submitButton()->titleForState(os::ui::ControlState::normal), "提交");
  EXPECT_TRUE(form->confirmingLabel()->isHidden());
  ASSERT_TRUE(driver::tap(form->submitButton()));
  ASSERT_TRUE(testsupport::waitForWork([&] { return top() != form && idle(); })) << hudText(*form->view());
  EXPECT_EQ(sandbox_->state().courierByAccount(sandbox::kDisputedAccountId)->status, 5);
  EXPECT_EQ(stored(sandbox::kDisputedAccountId, ".owner"), "");
  EXPECT_EQ(stored(sandbox::kManualAccountId, ".actions | length"), "1\n");

  // The first account back on the phone (his submission stored meanwhile): read at once, and settled.
  ASSERT_NO_FATAL_FAILURE(setStatus(sandbox::kManualAccountId, 5, sandbox_->state()));
  ASSERT_NO_FATAL_FAILURE(signInAs(sandbox::kManualAccountId));
  EXPECT_TRUE(held());
  ASSERT_TRUE(testsupport::waitForWork([] { return !held() && idle(); }));
  EXPECT_EQ(*reads, 1);
  EXPECT_EQ(stored(sandbox::kManualAccountId, ".owner"), "");
}

// Reads of a held submission that the service keeps refusing (a sign-in proof it no longer takes): within
// the window they go on after the growing wait (a refusal proves nothing yet). Past the window (the app
// started again 20 minutes later) the refused read ends it "not made", kept to be told once, and nothing
// is read any more.
TEST_F(VerificationPagesTest, AStatusReadThatKeepsBeingRefusedEndsOnceTheWindowHasPassed) {
  submitLost();
  ASSERT_TRUE(DWKAuthTokenStore::setLoginProof("a-proof-the-service-no-longer-takes"));
  const size_t before = requestsOf(kDWKReviewStatusAPI);
  driver::advance(QZCConfirmRetry::kFirstWait + 0.1);  // the growing wait after the first read: 2 s
  ASSERT_TRUE(testsupport::waitForWork([&] { return requestsOf(kDWKReviewStatusAPI) > before && idle(); }));
  EXPECT_TRUE(logHas(std::string(kDWKReviewStatusAPI) + " failed"));
  EXPECT_TRUE(held());
  driver::advance(QZCConfirmRetry::kFirstWait * 2 + 0.1);  // then 4 s
  ASSERT_TRUE(testsupport::waitForWork([&] { return requestsOf(kDWKReviewStatusAPI) > before + 1 && idle(); }));
  EXPECT_TRUE(held());

  nav_->popViewControllerAnimated(false);
  ASSERT_NO_FATAL_FAILURE(relaunchAfter(sandbox::kManualAccountId, QZCConfirmRetry::kStampLifetime + 1));
  ASSERT_TRUE(testsupport::waitForWork([] { return !held() && idle(); }));
  EXPECT_EQ(stored(sandbox::kManualAccountId, ".untold[] | [.outcome, .message] | join(\" \")"),
            std::string("notMade ") + kDWKVerificationNotMadeMessage + "\n");
  const size_t ended = requestsOf(kDWKReviewStatusAPI);
  for (int i = 0; i < 5; ++i) driver::advance(QZCConfirmRetry::kLongestWait);
  os::RunLoop::main().waitUntil([] { return QZCTrellisSessionManager::requestsInFlight() > 0; }, 0.5);
  EXPECT_EQ(requestsOf(kDWKReviewStatusAPI), ended) << "read on after the window while reads are refused";
}

// Past the window a read that fails for the network schedules no further read: nothing is read while the
// service stays unreachable, however long; the network coming back reads it at once, and the state read
// settles it.
TEST_F(VerificationPagesTest, PastTheWindowAFailingNetworkSchedulesNoReadUntilTheNetworkComesBack) {
  submitLost();
  nav_->popViewControllerAnimated(false);
  stopService();
  auto reads = countReads();
  ASSERT_NO_FATAL_FAILURE(relaunchAfter(sandbox::kManualAccountId, QZCConfirmRetry::kStampLifetime + 1));
  ASSERT_TRUE(testsupport::waitForWork([&] { return *reads == 1 && idle(); }));
  EXPECT_TRUE(held());
  for (int i = 0; i < 5; ++i) driver::advance(QZCConfirmRetry::kLongestWait);
  EXPECT_EQ(*reads, 1) << "read on after the window while the network fails";
  EXPECT_TRUE(held());

  startServiceAgain();
  ASSERT_NO_FATAL_FAILURE(setStatus(sandbox::kManualAccountId, 5, sandbox_->state()));  // stored after all
  os::net::Reachability::shared().setStatus(os::net::Reachability::Status::notReachable);
  os::RunLoop::main().drain();
  os::net::Reachability::shared().setStatus(os::net::Reachability::Status::viaWiFi);
  ASSERT_TRUE(testsupport::waitForWork([] { return !held() && idle(); }));
  EXPECT_EQ(*reads, 2);
  EXPECT_EQ(stored(sandbox::kManualAccountId, ".owner"), "");  // settled done: nothing to tell
}

// A submission kept at a relaunch, for a courier the automatic identification found ("开始工作" and
// "信息有误？人工认证"): read at the start, his status does not show it, not made yet, so the
// identification page shows no hold (no line above the button) and its link opens the form again. Once
// his status shows it under review (stored after all), the keeper's next read settles it and the page
// shows the review.
TEST_F(VerificationPagesTest, ASubmissionKeptAtARelaunchIsReadyAgainOnTheIdentificationPageUntilTheReviewShows) {
  ASSERT_NO_FATAL_FAILURE(bindTheFoundCourier());
  ASSERT_NO_FATAL_FAILURE(signInAs(sandbox::kDisputedAccountId));
  submitLost();
  nav_.reset();
  window_.reset();
  relaunch();

  auto page = showIdentification();
  ASSERT_TRUE(testsupport::waitForWork(
      [&] { return !page->errorBtn()->isHidden() && !page->actionButton()->isHidden() && idle(); }));
  ASSERT_TRUE(testsupport::waitForWork([] { return notMadeYet() && idle(); }));
  settle();
  EXPECT_TRUE(held());
  EXPECT_EQ(page->actionButton()->titleForState(os::ui::ControlState::normal), "开始工作");
  EXPECT_FALSE(driver::findByText(window_, kDWKVerificationConfirmingLine));
  EXPECT_TRUE(page->confirmingLabel()->isHidden());
  testsupport::saveScreen(*window_, "identification_found_submission_not_made_yet");
  EXPECT_EQ(requestsOf(kSubmitAPI), 1u);

  // Stored after all (the sandbox took it from his other phone); the read after the growing wait finds it.
  ASSERT_NO_FATAL_FAILURE(setStatus(sandbox::kDisputedAccountId, 5, sandbox_->state()));
  for (int i = 0; i < 6 && held(); ++i) {
    driver::advance(QZCConfirmRetry::kLongestWait);
    os::RunLoop::main().waitUntil([] { return !held() && idle(); }, 5);
  }
  ASSERT_FALSE(held());
  ASSERT_TRUE(testsupport::waitForWork([&] { return idle() && page->statusView()->loadingImageView()->superview(); }));
  settle();
  EXPECT_TRUE(page->confirmingLabel()->isHidden());
  EXPECT_FALSE(driver::findByText(window_, kDWKVerificationConfirmingLine));
  EXPECT_TRUE(page->actionButton()->isHidden());
  EXPECT_TRUE(page->errorBtn()->isHidden());
  testsupport::saveScreen(*window_, "identification_found_submission_under_review");
}

// "Not made" is told once, by the verification page the courier sees first: settled with no page open
// (the app started again after the window), the identification page says it when it appears; neither
// the form he then opens nor the page seen again says it a second time.
TEST_F(VerificationPagesTest, ANotMadeSubmissionIsToldOnceByTheVerificationPageTheCourierSeesFirst) {
  submitLost();
  nav_.reset();
  window_.reset();
  ASSERT_NO_FATAL_FAILURE(relaunchAfter(sandbox::kManualAccountId, QZCConfirmRetry::kStampLifetime + 1));
  ASSERT_TRUE(testsupport::waitForWork([] { return !held() && idle(); }));

  auto page = showIdentification();
  // Told once the page's own status read is back (its end would clear the message otherwise).
  ASSERT_TRUE(testsupport::waitForWork([&] { return hudText(*page->view()) == kDWKVerificationNotMadeMessage; }));
  window_->layoutIfNeeded();
  testsupport::saveScreen(*window_, "identification_submission_not_made");
  ASSERT_TRUE(testsupport::waitForWork([&] { return !page->actionButton()->isHidden() && idle(); }));
  EXPECT_TRUE(page->confirmingLabel()->isHidden());
  driver::advance(3);  // the message goes
  EXPECT_EQ(stored(sandbox::kManualAccountId, ".owner"), "");  // told and seen: nothing kept

  ASSERT_TRUE(driver::tap(page->actionButton()));  // "人工认证": the form opens again
  settle();
  auto form = std::dynamic_pointer_cast<DWKManualAuthenticateViewController>(top());
  ASSERT_TRUE(form);
  EXPECT_NE(hudText(*form->view()), kDWKVerificationNotMadeMessage);
  EXPECT_EQ(form->submitButton()->titleForState(os::ui::ControlState::normal), "提交");
  nav_->popViewControllerAnimated(false);
  settle();
  ASSERT_TRUE(testsupport::waitForWork(idle));
  EXPECT_NE(hudText(*page->view()), kDWKVerificationNotMadeMessage);
}

// "Not made", settled with no verification page open, waits for the courier; the identification page he
// opens reads his status under its loading HUD first. The words wait for that loading to end (said under
// it, the loading's end would take them down) and are said then, once: the page seen again, and reading
// his status again, says nothing more.
TEST_F(VerificationPagesTest, TheIdentificationPageSaysWhatWaitsForHimAfterItsLoadingOnce) {
  submitLost();
  nav_.reset();
  window_.reset();
  ASSERT_NO_FATAL_FAILURE(relaunchAfter(sandbox::kManualAccountId, QZCConfirmRetry::kStampLifetime + 1));
  ASSERT_TRUE(testsupport::waitForWork([] { return !held() && idle(); }));
  const std::string waiting = std::string(kDWKVerificationNotMadeMessage) + "\n";
  ASSERT_EQ(stored(sandbox::kManualAccountId, ".untold[] | .message"), waiting);

  sandbox_->state().setSetting("fault.slow-reply", std::string(kDWKReviewStatusAPI) + ":3600");
  auto page = showIdentification();
  ASSERT_TRUE(testsupport::waitForWork([&] { return sandbox_->gateway().heldBack(kDWKReviewStatusAPI) >= 1; }));
  driver::advance(1);
  auto hud = getExistHUD(*page->view());
  ASSERT_TRUE(hud && hud->superview() && hud->alpha() > 0);
  EXPECT_NE(hudText(*page->view()), kDWKVerificationNotMadeMessage) << "said under the loading";
  EXPECT_EQ(stored(sandbox::kManualAccountId, ".untold[] | .message"), waiting);
  sandbox_->state().setSetting("fault.slow-reply", "");
  ASSERT_TRUE(testsupport::waitForWork([&] {
    sandbox_->gateway().releaseDelayed();
    return hudText(*page->view()) == kDWKVerificationNotMadeMessage;
  }));
  ASSERT_TRUE(testsupport::waitForWork([&] { return !page->actionButton()->isHidden() && idle(); }));
  settle();
  EXPECT_EQ(hudText(*page->view()), kDWKVerificationNotMadeMessage) << "taken down before its time";
  EXPECT_EQ(stored(sandbox::kManualAccountId, ".owner"), "");  // told: nothing kept
  testsupport::saveScreen(*window_, "identification_told_after_its_loading");
  driver::advance(3);  // the words go

  // Seen again (its status read again): nothing more to say.
  nav_->pushViewController(std::make_shared<DWKViewController>(), false);
  settle();
  nav_->popViewControllerAnimated(false);
  settle();
  ASSERT_TRUE(testsupport::waitForWork(idle));
  settle();
  EXPECT_NE(hudText(*page->view()), kDWKVerificationNotMadeMessage) << "said twice";
}

// A refusal of a submission of his is answered (another form's, gone before its answer) while the
// identification page he is on reads his status under its loading HUD: the words wait for that loading to
// end (said under it, the loading's end would take them down) and are said then, once.
TEST_F(VerificationPagesTest, AnOutcomeToldWhileTheIdentificationPageLoadsIsSaidAfterItsLoadingOnce) {
  const std::string words = "该快递公司暂未开通抢件寄单";
  sandbox_->state().setSetting("fault.slow-reply", std::string(kDWKReviewStatusAPI) + ":3600");
  auto page = showIdentification();
  ASSERT_TRUE(testsupport::waitForWork([&] { return sandbox_->gateway().heldBack(kDWKReviewStatusAPI) >= 1; }));
  auto other = keeper().begin(kDWKManualVerificationKind, "", DWKManualVerificationKind::asked());
  ASSERT_EQ(other.verdict, QZCActionKeeper::Begin::send);
  keeper().sent(other.ticket, QZCActionKeeper::Fate::answered, QZCActionKeeper::kRefusedOutcome, words);
  os::RunLoop::main().drain();
  driver::advance(1);
  auto hud = getExistHUD(*page->view());
  ASSERT_TRUE(hud && hud->superview() && hud->alpha() > 0);
  EXPECT_NE(hudText(*page->view()), words) << "said under the loading";
  EXPECT_EQ(stored(sandbox::kManualAccountId, ".untold[] | .message"), words + "\n");
  sandbox_->state().setSetting("fault.slow-reply", "");
  ASSERT_TRUE(testsupport::waitForWork([&] {
    sandbox_->gateway().releaseDelayed();
    return hudText(*page->view()) == words;
  }));
  ASSERT_TRUE(testsupport::waitForWork([&] { return !page->actionButton()->isHidden() && idle(); }));
  settle();
  EXPECT_EQ(hudText(*page->view()), words) << "taken down before its time";
  EXPECT_EQ(stored(sandbox::kManualAccountId, ".owner"), "");  // told: nothing kept
  testsupport::saveScreen(*window_, "identification_told_a_refusal_after_its_loading");
}

TEST_F(VerificationPagesTest, ThePhotoUtilitiesPickRememberTheFlashShowAndAskForPermission) {
  auto holder = std::make_shared<DWKViewController>();
  nav_ = std::make_shared<DWKNavigationController>(holder);
  window_ = driver::show(nav_);
  settle();
  auto util = DWKTakePhotoUtil::sharedInstance();
  // No camera: nothing shown, the blocks not kept.
  os::camera::sim::setSourceTypeAvailable(os::camera::ImagePickerSourceType::camera, false);
  bool cancelled = false;
  EXPECT_FALSE(util->takePhotoWithType(os::camera::ImagePickerSourceType::camera, true, false, nav_, nullptr,
                                       [&] { cancelled = true; }));
  EXPECT_FALSE(os::camera::visibleImagePicker());
  os::camera::sim::setSourceTypeAvailable(os::camera::ImagePickerSourceType::camera, true);
  // The camera with a stored flash mode "on"; the picture as taken, not the edit.
  DWKImagePickerFlash::cacheObject(1, DWKImagePickerFlash::kLastFlashModeKey);
  os::ui::ImageRef taken;
  auto picker = util->takePhotoWithType(os::camera::ImagePickerSourceType::camera, true, true, nav_,
                                        [&](os::ui::ImageRef image) { taken = image; }, [&] { cancelled = true; });
  ASSERT_TRUE(picker);
  settle();
  EXPECT_FALSE(picker->shouldAutorotate());
  EXPECT_EQ(picker->cameraFlashMode(), os::camera::ImagePickerCameraFlashMode::on);
  auto* device = os::camera::defaultVideoDevice();
  ASSERT_TRUE(device && device->lockForConfiguration());
  device->setFlashMode(os::camera::FlashMode::off);
  device->unlockForConfiguration();
  ASSERT_TRUE(os::camera::sim::pickFile(picture_));
  settle();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->pixelWidth(), 240);  // not cropped
  EXPECT_EQ(DWKImagePickerFlash::getCacheObjectForKey("lastFlashMode"), os::Value(-1));
  // The album: the flash is none of its business; cancel runs the cancel block.
  picker = util->takePhotoWithType(os::camera::ImagePickerSourceType::photoLibrary, false, false, nav_, nullptr,
                                   [&] { cancelled = true; });
  settle();
  ASSERT_TRUE(driver::tap(picker->cancelButton()));
  settle();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(DWKImagePickerFlash::getCacheObjectForKey("lastFlashMode"), os::Value(-1));

  // The example picture goes at the first touch.
  auto example = std::make_shared<DWKShowExampleView>(window_->bounds(), os::ui::Image::named("example"));
  example->showInView(holder->view());
  window_->layoutIfNeeded();
  testsupport::saveScreen(*window_, "manual_verification_example_view");
  driver::tap(window_, {100, 300});
  EXPECT_FALSE(example->superview());

  // Permissions: allowed or not asked yet is YES; refused shows the alert that leads to the settings.
  EXPECT_TRUE(DWKDevicePermissionManager::checkCameraPermissionWithRemind(true));
  EXPECT_FALSE(driver::visibleAlert());
  os::camera::sim::setAuthorizationStatus(os::camera::AuthorizationStatus::denied);
  EXPECT_FALSE(DWKDevicePermissionManager::checkCameraPermissionWithRemind(false));
  EXPECT_FALSE(driver::visibleAlert());
  EXPECT_FALSE(DWKDevicePermissionManager::checkCameraPermissionWithRemind(true));
  auto alert = driver::visibleAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title, "请在系统设置中允许本应用使用相机");
  EXPECT_EQ(alert->buttons, (std::vector<std::string>{"好的", "去设置"}));
  ASSERT_TRUE(driver::pressAlertButton("去设置"));
  auto opened = os::ui::Application::sharedApplication().openedURLs();
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened.back(), "app-settings:");
  os::camera::sim::setPhotoLibraryAuthorizationStatus(os::camera::PhotoAuthorizationStatus::restricted);
  EXPECT_FALSE(DWKDevicePermissionManager::checkAlbumPermissionWithRemind(true));
  ASSERT_TRUE(driver::visibleAlert());
  EXPECT_EQ(driver::visibleAlert()->title, "请在系统设置中允许本应用访问照片");
  ASSERT_TRUE(driver::pressAlertButton("好的"));
  DWKDevicePermissionManager::showPermissionAlertWithHint(std::string());
  EXPECT_FALSE(driver::visibleAlert());
}

// A submission whose answer is lost, and the reads of his status after it too; the service then reviews
// it: approved (7) or refused (6). Read once the window has passed (the app started again), the review
// settles it as made: the courier is never told "not made" over his verified (or refused) card. The
// status it was sent from (1, as the identification page read it) tells a review after it from a status
// he had before.
TEST_F(VerificationPagesTest, ASubmissionReviewedAfterItsAnswerWasLostIsSettledAsMadeNotAsNotMade) {
  const auto account = sandbox::kManualAccountId;
  for (bool approve : {true, false}) {
    SCOPED_TRACE(approve ? "approved" : "refused");
    ASSERT_NO_FATAL_FAILURE(setStatus(account, 1, sandbox_->state()));
    // His status, as the identification page reads it before it opens the form.
    std::optional<long long> before;
    auto service = std::make_shared<DWKAuthenticateService>();
    service->manualAuthenticateIdentificationReviewStatus(
        account, [&](const std::shared_ptr<DWKReviewModel>& review, const os::ErrorRef&) {
          before = review && review->status ? *review->status : -1;
        });
    ASSERT_TRUE(testsupport::waitForWork([&] { return before.has_value(); }));
    ASSERT_EQ(*before, 1);

    auto form = filledForm();
    const size_t submitted = requestsOf(kSubmitAPI);
    sandbox_->state().setSetting("fault.drop-reply", std::string(kSubmitAPI) + "," + kDWKReviewStatusAPI);
    ASSERT_TRUE(driver::tap(form->submitButton()));
    ASSERT_TRUE(testsupport::waitForWork([&] { return held() && idle() && requestsOf(kSubmitAPI) == submitted + 1; }));
    EXPECT_EQ(stored(account, ".actions[0].asked.status_before"), "1\n");
    sandbox_->state().setSetting("fault.drop-reply", "");
    EXPECT_EQ(sandbox_->state().courierByAccount(account)->status, 5);  // stored, under review
    auto decided = sandbox::decideSubmission(sandbox_->state(), account, approve, approve ? "" : "证件照片不清晰，请重新提交");
    ASSERT_TRUE(decided.submission) << decided.error;

    nav_->popViewControllerAnimated(false);
    form.reset();
    ASSERT_NO_FATAL_FAILURE(relaunchAfter(account, QZCConfirmRetry::kStampLifetime + 1));
    ASSERT_TRUE(testsupport::waitForWork([] { return !held() && idle(); }));
    EXPECT_EQ(stored(account, ".owner"), "") << "told: " << stored(account, ".untold[] | .message");
    EXPECT_FALSE(keeper().takeUntold(kDWKManualVerificationKind, ""));
    EXPECT_EQ(sandbox_->state().courierByAccount(account)->status, approve ? 7 : 6);
  }
}
