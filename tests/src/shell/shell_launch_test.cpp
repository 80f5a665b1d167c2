/*
 * Starts the whole shell with an environment number and follows what the courier gets: the welcome
 * page, then the sign-in page or, with a stored profile and a valid token, the order-taking
 * screen. Gateway replies, stored sign-in data and simulated position are prepared before the
 * launch, because the launch uses them at once; the tests then turn the main queue and look at the
 * root screen, the stores and the recorded requests. The order-taking screen is found by class
 * name, so the tests register a small class of their own under that name. Other tests cover
 * log-out, retry, version prompts, incoming addresses and the located area.
 */
#include "tests/src/shell/ShellFixture.h"

#include "os/analytics/CrashReporter.h"
#include "os/foundation/ClassRegistry.h"
#include "os/foundation/Process.h"
#include "os/security/Keychain.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"
#include "os/ui/Snapshot.h"
#include "shell/Business/Auth/DWKMirelleAuthorizeViewController.h"
#include "shell/Business/Auth/Manager/DWKAuthPostmanInfoStorgageManager.h"
#include "shell/Business/Auth/DWKError.h"
#include "shell/Business/Auth/Manager/DWKAuthTokenStore.h"
#include "shell/Business/Auth/Manager/DWKAuthUserStorageManager.h"
#include "shell/Business/Auth/Manager/DWKUserDefaults.h"
#include "os/ui/AlertView.h"
#include "shell/Business/Auth/Manager/DWKCheckVersionService.h"
#include "shell/Business/Auth/Manager/DWKFileCache.h"
#include "shell/Business/Auth/Manager/DWKJumpService.h"
#include "shell/Business/Auth/NetPointSelect/DWKAddressPickerModel.h"
#include "shell/DWKEntry/DWKUIEntry.h"
#include "shell/UI/Welcome/DWKWelcomeViewController.h"
#include "shell/Utils/Security/DWKWardelTrellisSignature.h"
#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Auth/QZCSecurityService.h"
#include "QZCUser/ConfigCenter/QZXConfigCenterAdapter.h"
#include "QZCUser/Hotpatch/QZXHotpatchService.h"
#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Manager/QZCUserInfo.h"
#include "QZCUser/TARN/QZCTarnManager.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "location/LyrinUp.h"
#include "os/analytics/Analytics.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/UserDefaults.h"
#include "os/location/Location.h"
#include "os/pay/PaymentService.h"
#include "os/push/PushClient.h"
#include "os/push/PushConfiguration.h"
#include "os/ui/Application.h"
#include "os/ui/Testing.h"
#include "shell/Business/Auth/DWKAuthService.h"
#include "shell/DWKEntry/DWKAppDelegate.h"
#include "shell/Utils/Config/DWKEnvironmentConfig.h"
#include "tests/support/TestSupport.h"
#include "tests/support/gateway/TestGateway.h"
#include "tests/support/push/MosquittoBroker.h"

using os::Value;
using shelltest::ShellTest;

namespace {

constexpr const char* kVersionAPI = "vendrel.pardo.app.version.check";

// The order-taking screen the module hands over after login.
class TakingOrderScreen : public os::ui::ViewController {
 public:
  // Answers the name the class is registered under, so code that goes by className sees the
  // expected screen.
  std::string className() const override { return "QZCTakingOrderViewController"; }
};

// The members are public because the table of token cases calls seedSignedIn through a plain
// ShellLaunch reference. C++ would refuse that for protected members, since each test is a class
// derived from this one.
class ShellLaunch : public ShellTest {
 public:
  void SetUp() override {
    ShellTest::SetUp();
    // The registry connects a name with a class, and the shell makes the screen through it. This
    // has to be in place before launch, as a stored sign-in may lead to the screen straight away.
    os::ClassRegistry::shared().registerClass<TakingOrderScreen>("QZCTakingOrderViewController");
    // Exit requests are only noted down, so a forced update can "end" the app without ending the
    // test run.
    previousExit_ = os::setExitHook([this](int code) { exitCodes_.push_back(code); });
  }
  void TearDown() override {
    // The hook captures this fixture, so it must be replaced before the fixture is destroyed.
    os::setExitHook(previousExit_);
    // The registry is shared by all tests; the name is removed so that the class does not leak
    // into later ones.
    os::ClassRegistry::shared().unregisterClass("QZCTakingOrderViewController");
    ShellTest::TearDown();
  }

  // A finished sign-in: the courier's profile file and a token that expires at `expiry` (ms).
  void seedSignedIn(std::optional<long long> expiry) {
    // Profile and token are both needed: the test of missing tokens shows that either one alone
    // leads to the sign-in page.
    ASSERT_TRUE(DWKAuthPostmanInfoStorgageManager::shareInstanced().writeQZCUserInfo(*courierProfile()));
    ASSERT_TRUE(DWKAuthTokenStore::setToken("TOKEN-VALID", expiry));
  }

  // Gives null while there is no window or its root is not a navigation controller, so it can be
  // polled at any moment of the start.
  static os::ui::ViewControllerRef rootTop() {
    auto window = DWKUIEntry::window();
    if (!window) return nullptr;
    auto nav = std::dynamic_pointer_cast<os::ui::NavigationController>(window->rootViewController());
    return nav ? nav->topViewController() : nullptr;
  }
  // Polls until the top screen is a T or a class derived from it. A null top screen casts to null
  // and simply counts as not there yet.
  template <class T>
  bool rootShows() {
    return waitFor([] { return std::dynamic_pointer_cast<T>(rootTop()) != nullptr; }, 10);
  }

  // The gateway accepts the module's login (and the profile update that may follow it).
  void answerLogin() {
    gateway_.succeed(shelltest::kLoginAPI, loginReply(*courierProfile()));
    gateway_.succeed("vendrel.member.wireless.courier.updateuserinfo");
  }

  os::ExitHook previousExit_;
  // One entry for each request to exit, in order; the tests read both the codes and their number.
  std::vector<int> exitCodes_;
};

}  // namespace

TEST_F(ShellLaunch, EnvironmentZeroStartsTheModuleWithTheOnlineKeyThenInstallsTheShellSigner) {
  // Scripted now though it is used late: the check goes out ten seconds into the run.
  gateway_.succeed(kVersionAPI, Value{{"need_update", false}});
  launch(0);
  auto context = QZCTrellisContext::currentContext();
  ASSERT_TRUE(context);
  EXPECT_EQ(context->appKey(), kDWKOnlineAppKey);
  EXPECT_FALSE(context->appSecret());
  EXPECT_EQ(QZCConfigManager::sharedInstance().environment(), 0);
  // The shell's signer stands in the context the start made, before the start's first call: the
  // configuration centre's start query is signed (a gateway refuses an unsigned one).
  EXPECT_TRUE(std::dynamic_pointer_cast<DWKWardelTrellisSignature>(context->signatureManager()));
  // Waits for the first query and accepts more than one, since only its signature matters here.
  ASSERT_TRUE(waitFor([&] { return gateway_.count("vendrel.pardo.configcenter.query") >= 1; }));
  EXPECT_TRUE(gateway_.last("vendrel.pardo.configcenter.query")->contains("sign"));

  auto& app = os::ui::Application::sharedApplication();
  EXPECT_EQ(app.registeredNotificationTypes(), 7u);
  EXPECT_EQ(app.remoteNotificationRegistrationCount(), 1);
  EXPECT_EQ(LyrinUp::topic(), "trail_orderdispatch_up");
  EXPECT_EQ(os::analytics::Analytics::sharedInstance().channel(), "201200");
  EXPECT_EQ(os::analytics::Analytics::sharedInstance().appKey(), "60718295");
  auto& crash = os::analytics::CrashReporter::sharedInstance();
  EXPECT_TRUE(crash.isStarted());
  EXPECT_EQ(crash.appKey(), "60718295");
  EXPECT_EQ(crash.channel(), "201200");
  EXPECT_EQ(crash.appVersion(), "1.0.0");

  // No stored sign-in: the welcome screen hands over to the sign-in page.
  EXPECT_TRUE(rootShows<DWKMirelleAuthorizeViewController>());
  // The located area is kept for the outlet page.
  ASSERT_TRUE(waitFor([] { return DWKFileCache::shareInstance().isCacheExistWithKey(kDWKLocationAreaKey); }));
  auto areas = DWKFileCache::shareInstance().getCacheWithKey(kDWKLocationAreaKey);
  ASSERT_EQ(areas.size(), 1u);
  // The cache keeps its entries under a general type, so the entry is cast back, and a wrong type
  // shows as null in the next check.
  auto area = std::dynamic_pointer_cast<DWKAddressPickerModel>(areas[0]);
  ASSERT_TRUE(area);
  EXPECT_EQ(area->provinceName, "浙江省");
  EXPECT_EQ(area->cityName, "杭州市");
  EXPECT_EQ(area->provinceCode, "");

  // Ten seconds later the version check goes out, signed by the shell's signer and accepted.
  EXPECT_EQ(gateway_.count(kVersionAPI), 0u);
  // The count was zero just before this step and must become one after it, which pins the delay
  // from both sides.
  os::RunLoop::main().advance(10);
  ASSERT_TRUE(waitFor([&] { return gateway_.count(kVersionAPI) == 1; }));
  EXPECT_TRUE(gateway_.last(kVersionAPI)->contains("sign"));
  EXPECT_EQ((*gateway_.last(kVersionAPI))["current_version"], "1.0.0");
  EXPECT_EQ((*gateway_.last(kVersionAPI))["device_type"], "1");
  EXPECT_EQ((*gateway_.last(kVersionAPI))["app_key"], "60718295");
}

TEST_F(ShellLaunch, EnvironmentTwoSetsTheModulesEnvironmentBeforeStartingWithTheDailyKey) {
  // Environment 2 must show in two places, the module's configuration and the key of the context,
  // because the module is told the number before it starts.
  launch(2);
  auto context = QZCTrellisContext::currentContext();
  ASSERT_TRUE(context);
  EXPECT_EQ(QZCConfigManager::sharedInstance().environment(), 2);
  EXPECT_EQ(context->appKey(), kDWKDailyAppKey);
  EXPECT_TRUE(std::dynamic_pointer_cast<DWKWardelTrellisSignature>(context->signatureManager()));
  EXPECT_TRUE(rootShows<DWKMirelleAuthorizeViewController>());
}

TEST_F(ShellLaunch, AnUnknownEnvironmentStartsNothingButStillShowsTheScreens) {
  // No branch exists for 5, in contrast to 0 and 2 above. The module's environment still reads 0,
  // just as after an online start, so it is the missing context that tells the two apart.
  launch(5);
  EXPECT_FALSE(QZCTrellisContext::currentContext());
  EXPECT_EQ(QZCConfigManager::sharedInstance().environment(), 0);
  EXPECT_EQ(QZCTarnManager::sharedInstance()->initializationStatus(), QZCTarnInitializationStatusNotStarted);
  EXPECT_TRUE(rootShows<DWKMirelleAuthorizeViewController>());
}

TEST_F(ShellLaunch, AValidTokenLogsInByItselfAndShowsTheOrderTakingScreen) {
  // 86400000 ms are 24 hours, so the token is good for another day.
  seedSignedIn(nowMs() + 86400000LL);
  // Has to be scripted before launch, because the stored token makes the shell log in without a
  // tap.
  answerLogin();
  launch(0);
  ASSERT_TRUE(rootShows<TakingOrderScreen>());
  // The screen stands at the root with its back button hidden, so there is no way back to the
  // welcome page.
  EXPECT_TRUE(rootTop()->navigationItem()->hidesBackButton());
  EXPECT_EQ(gateway_.count(shelltest::kLoginAPI), 1u);
  // The session login carries the stored access token: the service opens no session without it.
  auto login = gateway_.last(shelltest::kLoginAPI);
  ASSERT_TRUE(login);
  EXPECT_EQ(os::stringValue((*login)["token"]), "TOKEN-VALID");
  EXPECT_TRUE(QZCAuthService::sharedInstance().isLogin());
  // The channel changes from the start value "201200" to one that ends in the courier's company
  // code once he is signed in.
  EXPECT_EQ(os::analytics::Analytics::sharedInstance().channel(), "Apple App Store_SBX");
}

// A verification screenshot left on disk by an app that quit in the middle of the form is removed at
// the next start; other documents stay.
TEST_F(ShellLaunch, StaleVerificationScreenshotsAreRemovedAtStartUp) {
  auto documents = os::AppHome::documentsDirectory();
  // The directory is made here because a fresh home may not have it, and the three files could not
  // be written then.
  ASSERT_TRUE(os::AppHome::createDirectory(documents, true, nullptr));
  const auto stale = documents / "1765584000000-10009-0a1b2c3d.png";
  // This name has "(null)" in place of the account and random parts, so the clean-up has to match
  // both forms and yet spare notes.png.
  const auto orphan = documents / "1765584000000-(null).png";
  const auto kept = documents / "notes.png";
  for (const auto& f : {stale, orphan, kept}) testsupport::writeFile(f, "picture");
  launch(0);
  // Nothing is waited for after launch, so the files must be gone by the time it returns.
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_FALSE(std::filesystem::exists(orphan));
  EXPECT_TRUE(std::filesystem::exists(kept));
}

TEST_F(ShellLaunch, AnExpiredOrMissingTokenGoesToSignIn) {
  // Each case seeds one incomplete or outdated sign-in. All of them must end in the same way:
  // failure at once, code -1 and the same message.
  struct Case {
    const char* name;
    std::function<void(ShellLaunch&)> seed;
  } cases[] = {
      {"expired", [](ShellLaunch& t) { t.seedSignedIn(nowMs() - 1000); }},
      {"no token",
       [](ShellLaunch&) {
         ASSERT_TRUE(DWKAuthPostmanInfoStorgageManager::shareInstanced().writeQZCUserInfo(*courierProfile()));
       }},
      {"empty token",
       [](ShellLaunch&) {
         ASSERT_TRUE(DWKAuthPostmanInfoStorgageManager::shareInstanced().writeQZCUserInfo(*courierProfile()));
         // A token that is stored but empty counts as no token, even with a valid profile beside
         // it.
         DWKAuthTokenStore::setToken("", std::nullopt);
       }},
      {"token without profile", [](ShellLaunch&) { DWKAuthTokenStore::setToken("T", std::nullopt); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left. Otherwise the "no token" case would run with the expired
    // token still stored and would no longer test what its name says.
    resetPlatform();
    c.seed(*this);
    bool failed = false;
    os::ErrorRef error;
    // The service is a temporary that is gone after this statement. That works because the failure
    // block runs before the call returns.
    DWKAuthService().autoLoginWithSuccessBlock([] { ADD_FAILURE() << "logged in"; },
                                               [&](const os::ErrorRef& e) { failed = true, error = e; });
    EXPECT_TRUE(failed);  // before the call returned
    EXPECT_EQ(error->code(), -1);
    EXPECT_EQ(DWKError::message(error), "本地没有Token");
  }
  resetPlatform();
  // After the direct calls the same situation is played through a full launch, to see that the
  // failure really leads to the sign-in page.
  seedSignedIn(nowMs() - 1000);
  launch(0);
  EXPECT_TRUE(rootShows<DWKMirelleAuthorizeViewController>());
  // Not one login request was sent: the expiry is judged from the stored time, without asking the
  // gateway.
  EXPECT_EQ(gateway_.count(shelltest::kLoginAPI), 0u);
}

TEST_F(ShellLaunch, LogOutShowsSignInAndTheTokenIsGoneFromTheKeychain) {
  seedSignedIn(nowMs() + 86400000LL);
  answerLogin();
  launch(0);
  ASSERT_TRUE(rootShows<TakingOrderScreen>());
  // Put in by hand so that log-out has a proof to remove; the automatic login seeded above did not
  // store one.
  ASSERT_TRUE(DWKAuthTokenStore::setLoginProof("PROOF-OF-THE-SIGN-IN"));
  // The second round logs out a courier who is already out. It must complete and show the sign-in
  // page just the same.
  for (int round = 0; round < 2; ++round) {
    bool done = false;
    QZCAuthService::sharedInstance().logoutWithCompletion([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(rootShows<DWKMirelleAuthorizeViewController>());
    auto keychain = os::security::Keychain::standard();
    // Read from the keychain directly, so a leftover entry is found even if the token store would
    // no longer hand it out.
    EXPECT_FALSE(keychain.get(DWKAuthTokenStore::kService, DWKAuthTokenStore::kTokenAccount));
    EXPECT_FALSE(keychain.get(DWKAuthTokenStore::kService, DWKAuthTokenStore::kExpireTimeAccount));
    EXPECT_FALSE(keychain.get(DWKAuthTokenStore::kService, DWKAuthTokenStore::kLoginProofAccount));
  }
  // Nothing of his stays outside the keychain: the profile and the uid naming it go too. His next
  // sign-in needs neither (the sign-in page, which the next launch shows without a token, writes them).
  EXPECT_FALSE(DWKAuthPostmanInfoStorgageManager::shareInstanced().readUserInfo());
  // 0 is the value for no current user.
  EXPECT_EQ(DWKAuthUserStorageManager::sharedInstance().getCurrentUid(), 0);
}

TEST_F(ShellLaunch, AFailedLoginOffersARetryThatTriesAgain) {
  seedSignedIn(nowMs() + 86400000LL);
  // Only the first attempt is meant to fail; the reply is exchanged below, before the retry is
  // pressed.
  gateway_.failGateway(shelltest::kLoginAPI, 27, "Invalid session");
  launch(0);
  ASSERT_TRUE(waitFor([] { return os::ui::driver::visibleAlert().has_value(); }));
  auto alert = *os::ui::driver::visibleAlert();
  EXPECT_EQ(alert.title, "登录失败");
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{"取消", "确定"}));
  // The welcome page stays behind the alert, so a refused login does not throw the courier back to
  // the sign-in page.
  EXPECT_TRUE(std::dynamic_pointer_cast<DWKWelcomeViewController>(rootTop()));
  // Replaces the refusal before the button is pressed, as the retry sends its request right after.
  answerLogin();
  ASSERT_TRUE(os::ui::driver::pressAlertButton("确定"));
  ASSERT_TRUE(rootShows<TakingOrderScreen>());
  EXPECT_EQ(gateway_.count(shelltest::kLoginAPI), 2u);  // the refused attempt and the retry
}

namespace {
// Share of the pixels of a rectangle (in points, pictures at scale 2) that `test` accepts.
double shareOf(const os::ui::Image& picture, const os::ui::Rect& r,
               const std::function<bool(const std::array<uint8_t, 4>&)>& test) {
  // Points are doubled to reach pixels, and the far edges are left out. The rectangle {0, 20, 60,
  // 44} covers columns 0 to 119 and rows 40 to 127, that is 120 x 88 = 10560 pixels.
  int hits = 0, all = 0;
  for (int y = int(r.minY() * 2); y < int(r.maxY() * 2); ++y)
    for (int x = int(r.minX() * 2); x < int(r.maxX() * 2); ++x, ++all) hits += test(picture.pixelAt(x, y)) ? 1 : 0;
  // A rectangle without pixels gives 0 instead of a division by zero.
  return all ? double(hits) / all : 0;
}
// The sum is computed as int and does not wrap at 255. White fails, as 255 is not above 315, and
// no pixel with red 195 or more can pass; red 30 with blue 240 does, 240 being above 90.
bool bluish(const std::array<uint8_t, 4>& p) { return p[2] > p[0] + 60; }
// All three channels must be 246 or more, so the blended pixels at the edge of a stroke mostly do
// not count as white.
bool whitish(const std::array<uint8_t, 4>& p) { return p[0] > 245 && p[1] > 245 && p[2] > 245; }
// The welcome card's place: 120 x 150 points in the middle of the screen.
os::ui::Rect welcomeCard(const os::ui::Rect& screen) {
  // Half of each side is taken off the centre. On a screen of 320 x 568 the card starts at x = 160
  // - 60 = 100 and y = 284 - 75 = 209.
  return {screen.midX() - 60, screen.midY() - 75, 120, 150};
}
}  // namespace

TEST_F(ShellLaunch, TheWelcomePageShowsItsLoadingCardOnWhite) {
  // The picture's own size is checked first, because welcomeCard relies on the same 120 x 150.
  auto card = os::ui::Image::named("welcome_loading");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->size(), (os::ui::Size{120, 150}));
  // The welcome page is shown by itself, without a launch, so nothing replaces it while the
  // picture is taken.
  auto window = os::ui::driver::show(DWKUIEntry::welcomeNavigationController());
  window->layoutIfNeeded();
  // The scale must be 2, the factor shareOf uses to turn points into pixels.
  auto picture = os::ui::snapshotImage(*window, 2);
  testsupport::writeScreen("welcome_page", picture->pngData());
  os::ui::Rect place = welcomeCard(window->bounds());
  // The card fills its place but for its rounded corners; the page around it is white.
  EXPECT_GT(shareOf(*picture, place, bluish), 0.85);
  // The band starts at 80 and ends 10 points above the card: 80 + (minY - 90) = minY - 10. The
  // band below keeps the same distance, so the card's edge does not disturb the count.
  EXPECT_GT(shareOf(*picture, {0, 80, window->bounds().width(), place.minY() - 90}, whitish), 0.99);
  EXPECT_GT(shareOf(*picture, {0, place.maxY() + 10, window->bounds().width(), 100}, whitish), 0.99);
  // Its white strokes (parcel, ring, name) show on it.
  EXPECT_GT(shareOf(*picture, place, whitish), 0.03);
}

TEST_F(ShellLaunch, TheSignInPageAtTheRootHasNoBackArrow) {
  launch(0);
  ASSERT_TRUE(rootShows<DWKMirelleAuthorizeViewController>());
  // Gives the change of screens time to finish, so the picture does not catch the bar halfway.
  os::RunLoop::main().advance(1);
  auto page = rootTop();
  EXPECT_FALSE(page->navigationItem()->leftBarButtonItem());
  auto window = DWKUIEntry::window();
  window->layoutIfNeeded();
  auto picture = os::ui::snapshotImage(*window, 2);
  testsupport::writeScreen("sign_in_page", picture->pngData());
  // The left end of the bar holds nothing: no stroke of the blue arrow.
  EXPECT_EQ(shareOf(*picture, {0, 20, 60, 44}, bluish), 0);

  // Pushed on a stack, the page drops its base's item too; the bar's own back button still leads back.
  auto pushed = std::make_shared<DWKMirelleAuthorizeViewController>();
  // Unchecked cast, but rootShows has already found the sign-in page through this same navigation
  // controller.
  std::static_pointer_cast<os::ui::NavigationController>(window->rootViewController())->pushViewController(pushed, false);
  os::RunLoop::main().advance(1);
  EXPECT_FALSE(pushed->navigationItem()->leftBarButtonItem());
  window->layoutIfNeeded();
  auto back = os::ui::snapshotImage(*window, 2);
  // The same rectangle as before now holds the arrow: more than 2 percent of 10560 pixels, so at
  // least 212. This also proves that the zero found above was measured in the right place.
  EXPECT_GT(shareOf(*back, {0, 20, 60, 44}, bluish), 0.02);
}

TEST_F(ShellLaunch, VersionPrompts) {
  // The launch comes first because the prompts need a running app with a window; the checks after
  // it are started by hand.
  launch(0);
  auto& versions = DWKCheckVersionService::sharedInstance();
  // Runs one check to its end. true stands for the automatic check and false for one the courier
  // asked for, which differ when the check fails.
  auto check = [&](bool autoCheck) {
    bool completed = false;
    versions.checkVersionWithAutoCheck(autoCheck, [&] { completed = true; });
    EXPECT_TRUE(waitFor([&] { return completed; }));
    // An alert may be queued for the main loop after the completion, so the queue is emptied
    // before the caller looks for it.
    os::RunLoop::main().drain();
  };
  auto& app = os::ui::Application::sharedApplication();

  // No update at launch: nothing shown, nothing stored.
  gateway_.succeed(kVersionAPI, Value{{"update_description", "已是最新"}});
  check(true);
  EXPECT_FALSE(os::ui::driver::visibleAlert());
  // With no update offered the time key stays unset; in the next step it is filled.
  EXPECT_TRUE(os::UserDefaults::standardUserDefaults().objectForKey("latestCheckVersionTimeKey").is_null());

  // Optional update: shown with two buttons, the time stored at once; cancel leaves the app running.
  gateway_.succeed(kVersionAPI, Value{{"need_update", true}, {"update_description", "新版本"},
                                      {"download_url", "https://download.courier.example/app"}});
  check(true);
  auto optional = os::ui::driver::visibleAlert();
  ASSERT_TRUE(optional);
  EXPECT_EQ(optional->message, "新版本");
  EXPECT_EQ(optional->buttons, (std::vector<std::string>{"取消", "立即更新"}));
  ASSERT_TRUE(waitFor([] {
    return os::UserDefaults::standardUserDefaults().integerForKey("latestCheckVersionTimeKey") == nowMs();
  }));
  ASSERT_TRUE(os::ui::driver::pressAlertButton("取消"));
  EXPECT_TRUE(app.openedURLs().empty());
  EXPECT_TRUE(exitCodes_.empty());

  // Forced update: one button; it opens the address and ends the app.
  gateway_.succeed(kVersionAPI, Value{{"need_update", true}, {"need_force_update", true}, {"update_description", "必须更新"},
                                      {"download_url", "https://download.courier.example/app"}});
  check(true);
  auto forced = os::ui::driver::visibleAlert();
  ASSERT_TRUE(forced);
  EXPECT_EQ(forced->buttons, (std::vector<std::string>{"确定"}));
  ASSERT_TRUE(os::ui::driver::pressAlertButton("确定"));
  // The address is opened and exit code 0 requested by the same press. The hook only records the
  // code, so the test can go on.
  EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"https://download.courier.example/app"}));
  EXPECT_EQ(exitCodes_, (std::vector<int>{0}));

  // A download address that is not https is neither opened nor followed by the exit: the forced update
  // stays in force, its alert now saying the address is invalid, however often it is pressed.
  gateway_.succeed(kVersionAPI, Value{{"need_update", true}, {"need_force_update", true}, {"update_description", "x"},
                                      {"download_url", "http://download.courier.example/app"}});
  check(true);
  // Pressed twice, to show that the alert comes back every time and not just after the first
  // press.
  for (int press = 0; press < 2; ++press) {
    ASSERT_TRUE(os::ui::driver::pressAlertButton("确定"));
    auto again = os::ui::driver::visibleAlert();
    ASSERT_TRUE(again) << press;
    // The forced prompt keeps its own text "x" and adds the notice after an empty line.
    EXPECT_EQ(again->message, "x\n\n下载地址无效，暂时无法升级，请联系客服");
    EXPECT_EQ(again->buttons, (std::vector<std::string>{"确定"}));
    // The returning alert replaces the old one; they must not pile up with every press.
    EXPECT_EQ(os::ui::AlertView::visibleAlerts().size(), 1u);
  }
  // Both lists have grown since the start of the test, so the single entry in each is the one from
  // the valid forced update above.
  EXPECT_EQ(app.openedURLs().size(), 1u);
  EXPECT_EQ(exitCodes_.size(), 1u);
  // The forced alert returns at every press, so it has to be cleared by other means before the
  // next prompt is tested.
  os::ui::AlertView::dismissAll();

  // The optional one says so too, and leaves the app running.
  gateway_.succeed(kVersionAPI, Value{{"need_update", true}, {"update_description", "y"},
                                      {"download_url", "http://download.courier.example/app"}});
  check(true);
  ASSERT_TRUE(os::ui::driver::pressAlertButton("立即更新"));
  auto invalid = os::ui::driver::visibleAlert();
  ASSERT_TRUE(invalid);
  // Here the notice stands alone, unlike in the forced prompt, and its button closes it for good.
  EXPECT_EQ(invalid->message, "下载地址无效，暂时无法升级，请联系客服");
  ASSERT_TRUE(os::ui::driver::pressAlertButton("好的"));
  EXPECT_FALSE(os::ui::driver::visibleAlert());
  EXPECT_EQ(app.openedURLs().size(), 1u);
  EXPECT_EQ(exitCodes_.size(), 1u);

  // A failed automatic check shows nothing; a failed manual one says why.
  gateway_.failGateway(kVersionAPI, 22, "Invalid method");
  check(true);
  EXPECT_FALSE(os::ui::driver::visibleAlert());
  // The same scripted failure serves both checks, so the argument alone decides whether the
  // courier sees something.
  check(false);
  auto failure = os::ui::driver::visibleAlert();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->title, "");
  EXPECT_EQ(failure->buttons, (std::vector<std::string>{"好的"}));
}

TEST_F(ShellLaunch, URLsOfTheAppsScheme) {
  auto delegate = launch(0);
  auto& app = os::ui::Application::sharedApplication();
  auto& jump = DWKJumpService::sharedService();
  // The host decides, not the path: with the scheme unchanged, any path under pardoclient is
  // accepted and safepay is not.
  EXPECT_TRUE(jump.conformToUnifiedJumpRule("pardo://pardoclient/any/path"));
  EXPECT_FALSE(jump.conformToUnifiedJumpRule("pardo://safepay/"));
  // A launch caused by an address answers false, while a launch with empty options answers true.
  EXPECT_FALSE(jump.applicationDidFinishLaunchingWithOptions(app, Value{{"UIApplicationLaunchOptionsURLKey", "https://x/"}}));
  EXPECT_TRUE(jump.applicationDidFinishLaunchingWithOptions(app, Value::object()));

  // The own host: accepted, nothing opened, NO.
  EXPECT_FALSE(delegate->applicationOpenURL(app, "pardo://pardoclient/orders?id=1", "", nullptr));
  EXPECT_TRUE(app.openedURLs().empty());
  // Another scheme: YES and otherwise ignored.
  EXPECT_TRUE(delegate->applicationOpenURL(app, "https://example.com/", "", nullptr));
  // A payment result: the payment SDK gets it and gives it to the sign-in page's handler; NO.
  Value received;
  // The handler has to be waiting before the result address arrives; the test takes the sign-in
  // page's part here.
  os::pay::PaymentService::defaultService().authWithInfo("info", "pardo", [&](const Value& r) { received = r; });
  Value result = os::pay::sim::approvalResult("A1", "2088000000000001");
  EXPECT_FALSE(delegate->applicationOpenURL(app, os::pay::PaymentService::resultURL("pardo", result), "", nullptr));
  // The result went into an address and came out again, and it must be equal as a whole, not just
  // in its status.
  EXPECT_EQ(received, result);
}

TEST_F(ShellLaunch, APlaceWithoutACityIsStoredWithoutOne) {
  os::location::Place place;
  // Only the province-level name is set, as for a region where the position lies in no city.
  place.placemark.administrativeArea = "西藏自治区";
  place.placemark.coordinate = {31.69, 88.09};
  place.radius = 100000;
  os::location::sim::setPlaces({place});
  // The position is 0.01 degrees from the place's centre in each direction, near enough for this
  // place to be the match.
  os::location::sim::setPosition(os::location::Coordinate{31.7, 88.1});
  // Environment 5 starts no module, so the area found below shows that locating does not depend on
  // it.
  launch(5);
  ASSERT_TRUE(waitFor([] { return DWKFileCache::shareInstance().isCacheExistWithKey(kDWKLocationAreaKey); }));
  auto areas = DWKFileCache::shareInstance().getCacheWithKey(kDWKLocationAreaKey);
  ASSERT_EQ(areas.size(), 1u);
  auto area = std::dynamic_pointer_cast<DWKAddressPickerModel>(areas[0]);
  EXPECT_EQ(area->provinceName, "西藏自治区");
  // The city must be absent, neither empty text nor the province's name filled in.
  EXPECT_FALSE(area->cityName);
}

TEST_F(ShellLaunch, NoFixLeavesTheEarlierAreaAndResigningNeverTouchesTheBadge) {
  // Stands for an area kept from an earlier run; only the province name is needed to recognise it.
  auto old = std::make_shared<DWKAddressPickerModel>(std::nullopt, "旧省", std::nullopt, std::nullopt, std::nullopt,
                                                     std::nullopt);
  DWKFileCache::shareInstance().setCacheWithArray({old}, kDWKLocationAreaKey);
  os::location::sim::setPosition(std::nullopt);
  auto& app = os::ui::Application::sharedApplication();
  app.setApplicationIconBadgeNumber(3);
  launch(5);
  // There is no event to wait for when nothing should happen, so the locator simply gets a second
  // in which it could have overwritten the entry.
  os::RunLoop::main().advance(1);
  auto areas = DWKFileCache::shareInstance().getCacheWithKey(kDWKLocationAreaKey);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(std::dynamic_pointer_cast<DWKAddressPickerModel>(areas[0])->provinceName, "旧省");
  // Going inactive must leave the number 3 set before the launch as it is.
  app.setState(os::ui::ApplicationState::inactive);
  EXPECT_EQ(app.applicationIconBadgeNumber(), 3);
}

TEST_F(ShellLaunch, SignInPageSignsACourierInThroughThePaymentApp) {
  // The simulated payment app approves by itself, so one tap carries the sign-in through to the
  // end.
  os::pay::sim::setAutoAnswer(os::pay::sim::AutoAnswer::approve);
  gateway_.succeed("vendrel.pardo.mirelle.auth.sign", "apiname=auth&target_id=x&sign=y");
  gateway_.succeed("vendrel.pardo.app.login",
                   Value{{"account_id", 10001}, {"mirelle_user_id", "2088000000000001"}, {"status", 10}, {"cp_code", "SBX"}});
  gateway_.succeed("vendrel.pardo.sdk.login",
                   Value{{"account_id", "10001"}, {"cp_code", "SBX"}, {"cp_user_id", "SBX1001"}, {"name", "张三"},
                         {"phone", "13800000001"}, {"opened", true}, {"token", "NEW-TOKEN"},
                         {"token_expire_time", nowMs() + 86400000LL}});
  // The last step is the module's own login, which needs its reply besides the three scripted
  // above.
  answerLogin();
  launch(0);
  ASSERT_TRUE(rootShows<DWKMirelleAuthorizeViewController>());
  auto page = std::dynamic_pointer_cast<DWKMirelleAuthorizeViewController>(rootTop());
  ASSERT_TRUE(os::ui::driver::tap(page->mirelleBindButton()));
  ASSERT_TRUE(waitFor([] { return std::dynamic_pointer_cast<TakingOrderScreen>(rootTop()) != nullptr; }));
  // The channel is set only after the screen has been made, so the checks below wait a moment
  // longer than the change of the root.
  os::RunLoop::main().advance(1);

  auto requests = os::pay::sim::requests();
  ASSERT_EQ(requests.size(), 1u);
  // The signed text goes from the gateway to the payment app unchanged; any alteration would no
  // longer fit its signature.
  EXPECT_EQ(requests[0].infoText, "apiname=auth&target_id=x&sign=y");
  EXPECT_EQ(requests[0].scheme, "pardo");
  // The authorisation code goes to the service as it came, which alone decides whom it names.
  EXPECT_EQ((*gateway_.last("vendrel.pardo.app.login"))["auth_info"], "SIMAUTHCODE0001");
  EXPECT_EQ(DWKAuthTokenStore::token(), "NEW-TOKEN");
  // The current user is the payment id, not the account id 10001, which is kept under its own key.
  // With 16 digits it needs a 64-bit number.
  EXPECT_EQ(DWKAuthUserStorageManager::sharedInstance().getCurrentUid(), 2088000000000001LL);
  EXPECT_EQ(DWKUserDefaults::userDefaultsValueForKey(kDWKAccountIDKey), 10001);
  auto stored = DWKAuthPostmanInfoStorgageManager::shareInstanced().readUserInfo();
  ASSERT_TRUE(stored);
  // Company code and the courier's id there, joined by a bar: "SBX" and "SBX1001" give
  // "SBX|SBX1001".
  EXPECT_EQ(stored->loginId, "SBX|SBX1001");
  EXPECT_EQ(os::analytics::Analytics::sharedInstance().channel(), "Apple App Store_SBX");
}

namespace {

// What had happened when the module's first screen was made and when it came on screen.
struct HandOverMoments {
  bool profileWhenMade = false, tokenWhenMade = false, channelWhenMade = false;
  bool profileWhenShown = false, tokenWhenShown = false, channelWhenShown = false;
};
// Global because the registry makes the screen itself, which leaves the test no way to hand it an
// object to write to.
HandOverMoments gMoments;

class ProbeScreen : public os::ui::ViewController {
 public:
  // Runs at the moment the shell creates the screen, so it records what was already stored by
  // then.
  ProbeScreen() {
    gMoments.profileWhenMade = DWKAuthPostmanInfoStorgageManager::shareInstanced().readUserInfo() != nullptr;
    gMoments.tokenWhenMade = DWKAuthTokenStore::token().has_value();
    gMoments.channelWhenMade = os::analytics::Analytics::sharedInstance().channel() == "Apple App Store_SBX";
  }
  // The same three questions once more, when the screen is about to be seen.
  void viewWillAppear(bool animated) override {
    os::ui::ViewController::viewWillAppear(animated);
    gMoments.profileWhenShown = DWKAuthPostmanInfoStorgageManager::shareInstanced().readUserInfo() != nullptr;
    gMoments.tokenWhenShown = DWKAuthTokenStore::token().has_value();
    gMoments.channelWhenShown = os::analytics::Analytics::sharedInstance().channel() == "Apple App Store_SBX";
  }
  std::string className() const override { return "QZCTakingOrderViewController"; }
};

// The opened flag decides the way on: true leads to the hand-over, false to the page for a city
// that is not open. The token is included either way.
Value sdkLoginRecord(bool opened) {
  return Value{{"account_id", "10001"}, {"cp_code", "SBX"}, {"cp_user_id", "SBX1001"}, {"name", "张三"},
               {"phone", "13800000001"}, {"opened", opened}, {"not_open_announce", "城市暂未开通"},
               {"token", "NEW-TOKEN"},
               {"token_expire_time", static_cast<long long>(os::Date::now().timeIntervalSince1970() * 1000) + 86400000LL}};
}

}  // namespace

// The hand-over's order: the profile file, then the token (the screen is made then), then the analytics
// channel, then the screen comes on.
TEST_F(ShellLaunch, TheHandOverStoresProfileThenTokenThenChannelThenShowsTheScreen) {
  // The fixture's class has to leave the name first. TearDown removes the entry by name, so it
  // also clears the class put in here.
  os::ClassRegistry::shared().unregisterClass("QZCTakingOrderViewController");
  os::ClassRegistry::shared().registerClass<ProbeScreen>("QZCTakingOrderViewController");
  // The record is global, so values from an earlier use are wiped before the screen can write new
  // ones.
  gMoments = {};
  os::pay::sim::setAutoAnswer(os::pay::sim::AutoAnswer::approve);
  gateway_.succeed("vendrel.pardo.mirelle.auth.sign", "apiname=auth&target_id=x&sign=y");
  gateway_.succeed("vendrel.pardo.app.login",
                   Value{{"account_id", 10001}, {"mirelle_user_id", "2088000000000001"}, {"status", 10}});
  gateway_.succeed("vendrel.pardo.sdk.login", sdkLoginRecord(true));
  answerLogin();
  launch(0);
  ASSERT_TRUE(rootShows<DWKMirelleAuthorizeViewController>());
  auto page = std::dynamic_pointer_cast<DWKMirelleAuthorizeViewController>(rootTop());
  ASSERT_TRUE(os::ui::driver::tap(page->mirelleBindButton()));
  ASSERT_TRUE(rootShows<ProbeScreen>());
  os::RunLoop::main().advance(1);
  EXPECT_TRUE(gMoments.profileWhenMade);
  EXPECT_TRUE(gMoments.tokenWhenMade);
  // The one false value fixes the order: profile and token came before the screen was made, the
  // channel after it. If all six were true, the order could not be told.
  EXPECT_FALSE(gMoments.channelWhenMade);
  EXPECT_TRUE(gMoments.profileWhenShown && gMoments.tokenWhenShown && gMoments.channelWhenShown);
  // The token lives in the keychain, not in the defaults.
  EXPECT_TRUE(DWKUserDefaults::userDefaultsValueForKey("DWKAuthAppAccessTokenKey").is_null());
}

// A payment user id that is no positive number would give every such courier one shared profile file:
// the sign-in stops with a message and stores nothing.
TEST_F(ShellLaunch, APaymentUserIdThatIsNoPositiveNumberIsRefusedAndNothingIsStored) {
  os::pay::sim::setAutoAnswer(os::pay::sim::AutoAnswer::approve);
  gateway_.succeed("vendrel.pardo.mirelle.auth.sign", "apiname=auth&target_id=x&sign=y");
  launch(0);
  ASSERT_TRUE(rootShows<DWKMirelleAuthorizeViewController>());
  auto page = std::dynamic_pointer_cast<DWKMirelleAuthorizeViewController>(rootTop());
  // Zero, empty text, a negative number, digits followed by a letter, 20 digits that exceed the
  // 64-bit range (its largest value has 19), and no id at all.
  for (Value id : {Value("0"), Value(""), Value("-5"), Value("12a"), Value("99999999999999999999"), Value()}) {
    Value reply = {{"account_id", 10001}, {"status", 10}};
    // For the last case the key is left out of the reply, not sent as null.
    if (!id.is_null()) reply["mirelle_user_id"] = id;
    gateway_.succeed("vendrel.pardo.app.login", reply);
    // The count before the tap is kept, because requests from the earlier ids are still in the
    // record and only a rise shows a new one.
    size_t logins = gateway_.count("vendrel.pardo.app.login");
    ASSERT_TRUE(os::ui::driver::tap(page->mirelleBindButton())) << id;
    ASSERT_TRUE(waitFor([&] { return gateway_.count("vendrel.pardo.app.login") > logins; })) << id;
    ASSERT_TRUE(waitFor([&] {
      return os::ui::driver::findByText(DWKUIEntry::window(), "支付账号信息异常，无法登录，请重新授权") != nullptr;
    })) << id;
    EXPECT_EQ(DWKAuthUserStorageManager::sharedInstance().getCurrentUid(), 0) << id;
    EXPECT_TRUE(DWKUserDefaults::userDefaultsValueForKey(kDWKAccountIDKey).is_null()) << id;
    // The sign-in stops before the next request, so the account's record is never fetched.
    EXPECT_EQ(gateway_.count("vendrel.pardo.sdk.login"), 0u) << id;
    // The message must be gone before the next id, or the search above would find the old one and
    // pass too early.
    os::RunLoop::main().advance(2);  // the message goes
  }
  // Profile files are named after the user id, so an id that was read as 0 would have left its
  // file here.
  EXPECT_FALSE(os::AppHome::fileExists(os::AppHome::documentsDirectory() / "AuthUserInfo" / "0.plist"));
}

TEST_F(ShellLaunch, ACityNotOpenedPushesItsPageAfterTheProfileIsWritten) {
  os::pay::sim::setAutoAnswer(os::pay::sim::AutoAnswer::approve);
  gateway_.succeed("vendrel.pardo.mirelle.auth.sign", "apiname=auth&target_id=x&sign=y");
  gateway_.succeed("vendrel.pardo.app.login",
                   Value{{"account_id", 10001}, {"mirelle_user_id", "2088000000000001"}, {"status", 10}});
  gateway_.succeed("vendrel.pardo.sdk.login", sdkLoginRecord(false));
  launch(0);
  ASSERT_TRUE(rootShows<DWKMirelleAuthorizeViewController>());
  auto page = std::dynamic_pointer_cast<DWKMirelleAuthorizeViewController>(rootTop());
  ASSERT_TRUE(os::ui::driver::tap(page->mirelleBindButton()));
  // Compared by class name, since the header of that page is not included here.
  ASSERT_TRUE(waitFor([] { return rootTop() && rootTop()->className() == "DWKCityNotOpenViewController"; }, 10));
  EXPECT_TRUE(DWKAuthPostmanInfoStorgageManager::shareInstanced().readUserInfo());
  // The reply did bring "NEW-TOKEN", but it must not be stored: with profile and token in place,
  // the next launch would log in by itself.
  EXPECT_FALSE(DWKAuthTokenStore::token().has_value());
  EXPECT_EQ(gateway_.count(shelltest::kLoginAPI), 0u);  // the module is not logged in
}
