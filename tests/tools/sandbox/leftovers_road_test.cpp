// What a courier leaves on a shared phone, read as a person holding the phone would read it: two
// fixture couriers sign in one after the other through the real pages on one app home, each where he
// works; after each sign-out every file of the home (the keychain's folder aside) is searched for the
// fixture couriers' mobiles, names, payment accounts, user and login ids and the places they were at,
// and so is every log archive the sandbox's store received. What the service received for each
// (positions, sync records) is his own only.
#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "QZCProfile/PersonelHomepage/QZPersonelViewController.h"
#include "QZCProfile/PostmanInfo/QZPostmanInfoNewViewController.h"
#include "QZCProfile/Punishment/QZPunishDetailViewController.h"
#include "QZCProfile/QZCProfilePages.h"
#include "QZCTakingOrder/Manager/QZCTakingOrderPages.h"
#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "QZCUser/Manager/QZCUIEntryService.h"
#include "QZCUser/PellonBRIM/QZLogMonitor.h"
#include "QZCUser/Push/QZCPushService.h"
#include "QZCUser/TARN/QZCTarnManager.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "base/QZXLogManager.h"
#include "location/LYRUploadLocationManager.h"
#include "location/LyrinUp.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/UserDefaults.h"
#include "os/security/RequestSigner.h"
#include "os/location/Location.h"
#include "os/log/Log.h"
#include "os/net/Reachability.h"
#include "os/pay/PaymentService.h"
#include "os/push/PushClient.h"
#include "os/ui/AlertView.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationController.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/Testing.h"
#include "tests/tools/sandbox/SignOutRow.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/Window.h"
#include "shell/Business/Auth/DWKAuthService.h"
#include "shell/Business/Auth/DWKMirelleAuthorizeViewController.h"
#include "shell/DWKEntry/DWKAppDelegate.h"
#include "shell/DWKEntry/DWKUIEntry.h"
#include "shell/Utils/Config/DWKEnvironmentConfig.h"
#include "sync/KSYCache.h"
#include "sync/KSYDBHelper.h"
#include "sync/KSYInterface.h"
#include "sync/KSYSyncManager.h"
#include "tests/support/TestSupport.h"
#include "tests/support/push/LinkCutter.h"
#include "tests/support/ui/Screens.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tools/sandbox/Account.h"
#include "tools/sandbox/SyncServer.h"
#include "tests/support/net/WorkWait.h"
#include "tests/support/ThreadWait.h"

namespace fs = std::filesystem;

namespace {

// What must never be readable on the phone after its courier signed out, nor in a log archive: each
// fixture courier's mobile, real name, payment login account and payment user id.
struct Personal {
  std::string courier;
  std::string what;
  std::string text;
  bool number = false;  // found only as a number of its own (not inside a longer number or a decimal)
  // What the log mask hides in every line (his own log files and archives hold none of it); his user
  // id, login id and positions may stand in his own lines.
  bool masked = false;
};

// Where each fixture courier works: his positions, and the district the geocoder names for them.
struct Place {
  os::location::Coordinate at;
  std::string latitude, longitude;  // as the app writes them (six decimals)
  std::string district;
};
const std::map<std::string, Place>& places() {
  static const std::map<std::string, Place> table{
      {"frozen", {{31.188512, 121.436517}, "31.188512", "121.436517", "徐汇区"}},
      {"registered", {{39.959311, 116.298122}, "39.959311", "116.298122", "海淀区"}}};
  return table;
}

class LeftoversRoadTest : public sandboxtest::SandboxTest {
 protected:
  void prepareState(const fs::path& dir) override {
    os::Value apps = os::Value::object();
    for (const auto& [env, key] : sandbox::appKeysOf(testsupport::sourceDir() / "resources")) {
      apps[key] = {{"secret", "leftovers-road-secret-" + env}, {"method", "md5"}};
    }
    std::string text = os::jsonText(os::Value{{"apps", apps}});
    fs::create_directories(dir);
    ASSERT_TRUE(sandbox::writeFileAtomically(dir / "signing-secrets.json", text, 0600));
    static const fs::path shared = testsupport::freshDir("leftovers-road-secrets") / "signing-secrets.json";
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
    settings_ = pointTheAppAtTheSandbox();
    testsupport::writeFile(settings_ / "objectstore.json",
                           os::jsonText({{"endpoint", sandbox_->info()["objectstore"]["url"]},
                                         {"region", "cn-hangzhou"},
                                         {"buckets", {{"log", "pardo-log-ios"}, {"verification", "pardoapp"}}}}));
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
    // A phone new to the sync client, and one that never downloaded the area table (it names every
    // district): nothing an earlier test of the process stored.
    KSYCache().removeAllObjects();
    KSYDBHelper::sharedInstance().removeDB();
    KSYInterface::reset();
    fs::remove(os::AppHome::cachesDirectory() / "area.json");
    QZCTakingOrderRegisterPages();
    QZCProfileRegisterPages();
    os::UserDefaults::standardUserDefaults().setObject(true, "kShowQZCTakingOrderTutorialViewControllerOnce");
    hiddenBefore_ = QZCUIEntryService::sharedInstance().isLogoutButtonHidden();
    QZCUIEntryService::sharedInstance().setLogoutButtonHidden(false);
    os::net::Reachability::shared().setStatus(os::net::Reachability::Status::viaWiFi);
    for (const char* account : {"registered", "frozen"}) {
      auto fixture = sandbox::fixtureAccount(account);
      ASSERT_TRUE(fixture);
      auto courier = sandbox_->state().courierByAccount(fixture->accountId);
      ASSERT_TRUE(courier);
      personal_.push_back({account, "mobile", courier->mobile, false, true});
      personal_.push_back({account, "real name", courier->realName, false, true});
      personal_.push_back({account, "payment login account", courier->mirelleLoginAccount, false, true});
      personal_.push_back({account, "payment user id", courier->mirelleUserId, false, true});
      personal_.push_back({account, "user id", courier->qzUserId, true});
      if (std::to_string(courier->accountId) != courier->qzUserId) {
        personal_.push_back({account, "account id", std::to_string(courier->accountId), true});
      }
      if (!courier->cpUserId.empty()) personal_.push_back({account, "login id", courier->cpCode + "|" + courier->cpUserId});
      const Place& place = places().at(account);
      personal_.push_back({account, "latitude", place.latitude, true});
      personal_.push_back({account, "longitude", place.longitude, true});
      personal_.push_back({account, "district", place.district});
      userIds_[account] = courier->qzUserId;
    }
  }

  void TearDown() override {
    os::ui::driver::reset();
    os::ui::AlertView::dismissAll();
    QZCUIEntryService::sharedInstance().setLogoutButtonHidden(hiddenBefore_);
    QZCAuthService::sharedInstance().resetForTesting();
    QZCTarnManager::sharedInstance()->resetForTesting();
    QZCPushService::sharedInstance().resetForTesting();
    os::push::resetForTesting();
    os::pay::sim::reset();
    os::ui::Application::sharedApplication().reset();
    os::location::sim::reset();
    LyrinUp::reset();
    KSYInterface::registerLongConnectionProvider(nullptr);
    KSYInterface::reset();
    os::RunLoop::main().reset();
    testsupport::unsetEnv("COURIER_SETTINGS_DIR");
    testsupport::unsetEnv("COURIER_PUSH_BROKER");
    testsupport::unsetEnv("COURIER_SIGNING_SECRETS_FILE");
    SandboxTest::TearDown();
  }

  // A wait for what the app's work brings about (its requests, its main-queue work), and one for what
  // the broker or the sandbox's own threads bring about, which that work does not show.
  static bool waitFor(const std::function<bool()>& pred) { return testsupport::waitForWork(pred); }
  static bool waitForThread(const std::function<bool()>& pred) {
    return os::RunLoop::main().waitUntil(pred, testsupport::kThreadWaitSeconds);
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
  void shoot(const std::string& name) {
    auto window = DWKUIEntry::window();
    window->layoutIfNeeded();
    testsupport::saveScreen(*window, name);
  }
  static std::shared_ptr<os::ui::NavigationController> frontStack() {
    auto window = DWKUIEntry::window();
    return window ? std::dynamic_pointer_cast<os::ui::NavigationController>(window->rootViewController()) : nullptr;
  }
  // Settles the page: every request out answered, the pages' moves done.
  static void settle() {
    waitFor([] { return QZCTrellisSessionManager::requestsInFlight() == 0; });
    os::RunLoop::main().advance(1);
    waitFor([] { return QZCTrellisSessionManager::requestsInFlight() == 0; });
    os::ui::AlertView::dismissAll();
  }

  // The payment app approves for the account; the shell launches (once) or shows its sign-in page.
  void approveFor(const std::string& account) {
    auto fixture = sandbox::fixtureAccount(account);
    ASSERT_TRUE(fixture);
    auto courier = sandbox_->state().courierByAccount(fixture->accountId);
    ASSERT_TRUE(courier);
    os::pay::sim::setPaymentApp(*sandbox_->state().setting("payment.app.secret"), courier->mirelleUserId);
    os::pay::sim::setAutoAnswer(os::pay::sim::AutoAnswer::approve);
  }
  void launch() {
    DWKEnvironmentConfig::setCurrentEnvironment(0);
    delegate_ = std::make_shared<DWKAppDelegate>();
    os::ui::Application::sharedApplication().launch(delegate_);
  }
  // On the sign-in page the courier taps "授权登录" and reaches the order-taking screen.
  void signIn(const std::string& account) {
    ASSERT_NO_FATAL_FAILURE(approveFor(account));
    ASSERT_TRUE(waitFor([] { return top<DWKMirelleAuthorizeViewController>() != nullptr; }));
    os::RunLoop::main().advance(1);
    ASSERT_TRUE(os::ui::driver::tap(top<DWKMirelleAuthorizeViewController>()->mirelleBindButton()));
    ASSERT_TRUE(waitFor(onHomeScreen)) << (topPage() ? topPage()->className() : "no page") << "\n"
                                           << testsupport::readFile(dir_ / "requests.log");
    settle();
  }
  // The courier opens his personal centre, his penalty page, and goes back to the centre.
  std::shared_ptr<QZPersonelViewController> openCentre() {
    auto stack = frontStack();
    EXPECT_TRUE(stack);
    if (!stack) return nullptr;
    auto centre = std::make_shared<QZPersonelViewController>();
    stack->pushViewController(centre, false);
    EXPECT_TRUE(waitFor([&] { return centre->viewModel()->successTimes() >= 1; }));
    settle();
    return centre;
  }
  // The courier opens his penalty page: its header shows his own freeze notice (from the cache).
  void visitPenalties(bool frozen) {
    auto stack = frontStack();
    ASSERT_TRUE(stack);
    auto penalties = std::make_shared<QZPunishDetailViewController>();
    stack->pushViewController(penalties, false);
    settle();
    EXPECT_EQ(shows(kFrozenNotice), frozen);
    shoot(frozen ? "leftovers_road_penalties_frozen" : "leftovers_road_penalties_registered");
    stack->popViewControllerAnimated(false);
    settle();
  }
  static constexpr const char* kFrozenNotice = "2099-12-31前无违规，将解除冻结";
  static bool shows(const std::string& text) {
    auto window = DWKUIEntry::window();
    return window && os::ui::driver::findByText(window, text) != nullptr;
  }
  // What the welcome screen decides at launch: log in by itself (a token and a stored profile), or
  // show the sign-in page.
  static bool autoLoginWouldRun() {
    std::optional<bool> runs;
    DWKAuthService().autoLoginWithSuccessBlock([&] { runs = true; }, [&](const os::ErrorRef&) { runs = false; });
    return runs.value_or(false);
  }
  // "上传日志" on the profile details page (five taps on its version line), then "确定".
  void uploadLogs(std::string* archive) {
    size_t before = archiveNames().size();
    auto stack = frontStack();
    ASSERT_TRUE(stack);
    auto page = std::make_shared<QZPostmanInfoNewViewController>();
    stack->pushViewController(page, false);
    ASSERT_TRUE(waitFor([&] { return !page->isLoading() && !page->dataSource().empty(); }));
    settle();
    auto label = page->versionLabel();
    ASSERT_TRUE(label);
    auto window = DWKUIEntry::window();
    window->layoutIfNeeded();
    EXPECT_TRUE(os::ui::driver::isVisible(*label));
    auto centre = label->convertPointToView({label->bounds().size.width / 2, 25}, nullptr);
    for (int i = 1; i <= 5; ++i) os::ui::TouchSession::tap(window, centre, i);
    os::RunLoop::main().advance(0.5);
    ASSERT_TRUE(os::ui::driver::pressAlertButton("确定"));
    os::RunLoop::main().advance(0.5);
    auto hud = os::ui::ProgressHUD::HUDForView(*page->view());
    ASSERT_TRUE(hud);
    ASSERT_TRUE(waitFor([&] { return hud->mode() == os::ui::ProgressHUDMode::text; }));
    EXPECT_EQ(hud->labelText(), "日志上传成功");
    auto names = archiveNames();
    ASSERT_EQ(names.size(), before + 1);
    for (const auto& name : names) {
      if (!archives_.count(name)) *archive = name;
      archives_.insert(name);
    }
    stack->popViewControllerAnimated(false);
    settle();
  }
  std::set<std::string> archives_;
  std::vector<std::string> archiveNames() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& object : fs::directory_iterator(dir_ / "objects/pardo-log-ios", ec)) {
      out.push_back(object.path().filename().string());
    }
    return out;
  }
  std::string unzipped(const std::string& name) const {
    int status = 0;
    std::string content = testsupport::run("unzip -p '" + (dir_ / "objects/pardo-log-ios" / name).string() + "'", &status);
    EXPECT_EQ(status, 0) << name;
    return content;
  }
  // The lines that name the user id as a number of its own (not inside a longer number or a decimal).
  static std::string linesNaming(const std::string& text, const std::string& id) {
    auto partOfNumber = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
    std::string out;
    for (size_t at = text.find(id); at != std::string::npos; at = text.find(id, at + 1)) {
      if ((at > 0 && partOfNumber(text[at - 1])) || (at + id.size() < text.size() && partOfNumber(text[at + id.size()]))) {
        continue;
      }
      size_t begin = text.rfind('\n', at);
      size_t end = text.find('\n', at);
      out += text.substr(begin == std::string::npos ? 0 : begin + 1, end == std::string::npos ? std::string::npos : end - begin) + "\n";
    }
    return out;
  }
  // "退出登录" at the foot of the personal centre, confirmed: the sign-in page comes back.
  // With `cutter` (the app's push link passing through it): the broker takes his emptied record but
  // its acknowledgement is lost with the link, and the app comes back to the broker only once the
  // broker has read that his login is revoked, which it then refuses.
  void signOut(const std::shared_ptr<QZPersonelViewController>& centre, testsupport::push::LinkCutter* cutter = nullptr) {
    if (cutter) cutter->armUnbindingCut();
    ASSERT_NO_FATAL_FAILURE(tapSignOut(centre));
    if (cutter) {
      ASSERT_TRUE(waitForThread([&] { return cutter->cuts() == 1; })) << "his emptied record was not acknowledged";
      ASSERT_TRUE(waitForThread([&] { return requestLogHasLine({"push.login ", "revoked (its courier signed out)"}); }))
          << testsupport::readFile(dir_ / "requests.log");
      cutter->letThrough();
    }
    ASSERT_TRUE(waitFor([] { return top<DWKMirelleAuthorizeViewController>() != nullptr; }));
    settle();
    // The push channel has confirmed his unbinding, as it has long before the next courier is through
    // the sign-in pages on a phone (its confirmation, logged after the sign-out, is nobody's line).
    ASSERT_TRUE(waitFor([] { return !QZCTarnManager::sharedInstance()->userId(); }));
    os::log::Log::sharedInstance().flush();
  }

  // Every file of the app home a person with the phone can read, the keychain's folder aside (the
  // test's own folders "t-*" hold the sandbox and are no part of the phone).
  static std::vector<fs::path> homeFiles() {
    std::vector<fs::path> out;
    const fs::path keychain = os::AppHome::libraryDirectory() / "Keychain";
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(os::AppHome::root(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const fs::path& p = it->path();
      if (it.depth() == 0 && p.filename().string().rfind("t-", 0) == 0) {
        it.disable_recursion_pending();
        continue;
      }
      if (p == keychain) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file(ec)) out.push_back(p);
    }
    return out;
  }
  // What of the table stands in the text (named `where`), one line each.
  std::vector<std::string> found(const std::string& text, const std::string& where,
                                 const std::vector<std::string>& couriers = {}, bool maskedOnly = false) const {
    std::vector<std::string> out;
    for (const auto& p : personal_) {
      if (!couriers.empty() && std::find(couriers.begin(), couriers.end(), p.courier) == couriers.end()) continue;
      if (maskedOnly && !p.masked) continue;
      if (!p.text.empty() && (p.number ? !linesNaming(text, p.text).empty() : text.find(p.text) != std::string::npos)) {
        out.push_back(where + ": " + p.courier + "'s " + p.what + " " + p.text +
                      (p.number ? " in: " + linesNaming(text, p.text).substr(0, 300) : std::string()));
      }
    }
    return out;
  }
  std::vector<std::string> foundInHome(const std::vector<std::string>& couriers = {}) const {
    std::vector<std::string> out;
    for (const auto& file : homeFiles()) {
      auto more = found(testsupport::readFile(file), fs::relative(file, os::AppHome::root()).string(), couriers);
      out.insert(out.end(), more.begin(), more.end());
      // A file's name is read too.
      more = found(file.filename().string(), "the name of " + fs::relative(file, os::AppHome::root()).string(), couriers);
      out.insert(out.end(), more.begin(), more.end());
    }
    return out;
  }
  // What of the table the log mask hides stands in the app's log files (while a courier is signed in).
  std::vector<std::string> foundInLogs() const {
    os::log::Log::sharedInstance().flush();
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& file : fs::directory_iterator(QZLogMonitor::logsDirectory(), ec)) {
      auto more = found(testsupport::readFile(file.path()), file.path().filename().string(), {}, true);
      out.insert(out.end(), more.begin(), more.end());
    }
    return out;
  }
  // What of the table the log mask hides stands in every entry of every log archive the store
  // received, unzipped.
  std::vector<std::string> foundInArchives(std::vector<std::string>* names = nullptr) const {
    std::vector<std::string> out;
    for (const auto& name : archiveNames()) {
      if (names) names->push_back(name);
      auto more = found(unzipped(name), "archive " + name, {}, true);
      out.insert(out.end(), more.begin(), more.end());
    }
    return out;
  }
  static std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }

  // The courier works at his place: the phone's position is there from now on.
  static void goTo(const std::string& account) { os::location::sim::setPosition(places().at(account).at); }
  // The service holds topic data for him, which his sync client takes in once he is signed in.
  void giveSyncData(const std::string& account) {
    std::string why;
    ASSERT_TRUE(sandbox_->syncServer().put(userIds_.at(account), "trail_sdk_config", "cfg",
                                           os::jsonText({{"trail_default", {{"location_report_interval", 60},
                                                                            {"location_track_interval", 10}}}}),
                                           &why))
        << why;
  }
  static bool syncDataArrived() {
    return KSYInterface::sharedInstance().syncManager()->topicManager().localSequence("trail_sdk_config").has_value();
  }
  // A record of his the outbox still holds (stored while the push channel was away, say).
  void keepPendingRecord(const std::string& account) {
    const Place& place = places().at(account);
    ASSERT_TRUE(KSYInterface::sharedInstance().syncManager()->uploadPersistenceManager().saveUplinkDataWithTopic(
        "leftovers_up", 1, userIds_.at(account), 0,
        {{"courier", userIds_.at(account)}, {"lat", place.latitude}, {"lon", place.longitude}}));
  }
  // Half a report interval: his positions are collected, not yet sent.
  static void workAWhile() {
    for (int i = 0; i < 30; ++i) os::RunLoop::main().advance(1);
    LYRUploadLocationManager::waitForQueuedTicks();
  }
  // The positions the service received for the account's courier, and his uplinked records, as text.
  std::string trailOf(const std::string& account) const {
    std::string out;
    for (const auto& p : sandbox::trailPoints(sandbox_->state(), userIds_.at(account))) out += p.record + "\n";
    return out;
  }
  std::string uplinksOf(const std::string& account) const {
    std::string out;
    for (const auto& r : sandbox::uplinkedRecords(sandbox_->state(), userIds_.at(account))) out += os::jsonText(r) + "\n";
    return out;
  }

  // What of the app home says who is signed in and holds his account: the keychain (his token), the
  // settings stores (ids, the sign-out's mark) and his account files. A copy of them is what a backup
  // of the phone holds, or what the disk holds when the app is killed at that moment.
  static std::vector<fs::path> accountState() {
    return {os::AppHome::libraryDirectory() / "Keychain", os::AppHome::preferencesDirectory(),
            os::AppHome::documentsDirectory() / "AuthUserInfo", os::AppHome::documentsDirectory() / "SDKUserInfo"};
  }
  static fs::path copyAccountState() {
    static int n = 0;
    fs::path to = testsupport::freshDir("account-state-" + std::to_string(++n));
    for (const auto& p : accountState()) {
      if (!fs::exists(p)) continue;
      const fs::path into = to / fs::relative(p, os::AppHome::root());
      fs::create_directories(into.parent_path());
      fs::copy(p, into, fs::copy_options::recursive);
    }
    return to;
  }
  // The app dies (nothing it held in memory or had queued for a later turn survives) and starts again
  // on a home whose account state is the copy's.
  void relaunchOn(const fs::path& copy) {
    os::ui::driver::reset();
    os::ui::AlertView::dismissAll();
    QZCAuthService::sharedInstance().resetForTesting();
    QZCTarnManager::sharedInstance()->resetForTesting();
    QZCPushService::sharedInstance().resetForTesting();
    os::push::resetForTesting();
    KSYInterface::registerLongConnectionProvider(nullptr);
    KSYInterface::reset();
    LyrinUp::reset();
    QZCActionKeeper::shared().resetForRelaunch();
    os::ui::Application::sharedApplication().reset();
    os::RunLoop::main().reset();
    os::UserDefaults::resetStandardUserDefaults();
    for (const auto& p : accountState()) {
      fs::remove_all(p);
      fs::path kept = copy / fs::relative(p, os::AppHome::root());
      if (!fs::exists(kept)) continue;
      fs::create_directories(p.parent_path());
      fs::copy(kept, p, fs::copy_options::recursive);
    }
    os::UserDefaults::resetStandardUserDefaults();
    // The phone starts again away from his place: the launch's own location (the area it writes with
    // nobody signed in) is not what the copy held of him.
    os::location::sim::setPosition(os::location::Coordinate{30.274084, 120.155070});
    launch();
  }
  // The launch settles on the sign-in page or the order-taking screen; the alert it left up, if any.
  std::optional<os::ui::driver::AlertInfo> launchSettles() {
    EXPECT_TRUE(waitFor([] { return top<DWKMirelleAuthorizeViewController>() != nullptr || onHomeScreen(); }))
        << (topPage() ? topPage()->className() : "no page") << "\n" << testsupport::readFile(dir_ / "requests.log");
    waitFor([] { return QZCTrellisSessionManager::requestsInFlight() == 0; });
    os::RunLoop::main().advance(1);
    return os::ui::driver::visibleAlert();
  }
  bool requestLogHas(const std::string& text) const {
    return testsupport::readFile(dir_ / "requests.log").find(text) != std::string::npos;
  }
  // A line of the request log holding every one of `texts`.
  bool requestLogHasLine(std::initializer_list<std::string> texts) const {
    std::istringstream log(testsupport::readFile(dir_ / "requests.log"));
    for (std::string line; std::getline(log, line);) {
      if (std::all_of(texts.begin(), texts.end(), [&](const std::string& t) { return line.find(t) != std::string::npos; })) {
        return true;
      }
    }
    return false;
  }
  // "退出登录" tapped and "退出" confirmed, nothing more: the moment the tap is answered.
  static void tapSignOut(const std::shared_ptr<QZPersonelViewController>& centre) {
    ASSERT_NO_FATAL_FAILURE(sandboxtest::tapTheSignOutRow(centre));
    ASSERT_TRUE(os::ui::driver::pressAlertButton("退出"));
  }

  fs::path settings_;
  std::shared_ptr<DWKAppDelegate> delegate_;
  std::vector<Personal> personal_;
  std::map<std::string, std::string> userIds_;
  bool hiddenBefore_ = false;
};

// The frozen courier (10008) and then the registered one (10001) use one phone, each where he works and
// each signing out at the end: after each sign-out nothing of the table stays readable in the home
// (while the registered courier is signed in, nothing of the frozen one's either); while signed in, his
// log files hold none of it (every line is masked when written); each upload holds only its courier's
// own lines (no line naming the other's user id) and none of the table; each one's penalty page shows
// his own standing. The automatic login at launch would run for the signed-in courier only. What the
// frozen courier's phone had collected and not sent at his sign-out (positions, an outbox record)
// never reaches the service as the registered courier's: his record goes out once more, his, before
// the sign-out ends his session, and the registered courier's positions and records are his own.
TEST_F(LeftoversRoadTest, ASignedOutCourierLeavesNothingAndTheNextUploadsOnlyHisOwnLogs) {
  goTo("frozen");
  launch();
  ASSERT_NO_FATAL_FAILURE(giveSyncData("frozen"));
  ASSERT_NO_FATAL_FAILURE(signIn("frozen"));
  ASSERT_TRUE(waitForThread(syncDataArrived));
  shoot("leftovers_road_frozen_home");
  auto centre = openCentre();
  ASSERT_NO_FATAL_FAILURE(visitPenalties(true));
  EXPECT_EQ(joined(foundInLogs()), "") << "his log files hold his data in the clear";
  std::string archive;
  ASSERT_NO_FATAL_FAILURE(uploadLogs(&archive));
  EXPECT_EQ(archive.rfind("10008_", 0), 0u) << archive;
  ASSERT_NO_FATAL_FAILURE(keepPendingRecord("frozen"));
  workAWhile();
  ASSERT_NO_FATAL_FAILURE(signOut(centre));
  EXPECT_EQ(joined(foundInHome()), "") << "after the frozen courier signed out";
  EXPECT_FALSE(autoLoginWouldRun()) << "a signed-out courier is asked to sign in";
  // His pending record went out once more while his session held.
  EXPECT_TRUE(waitForThread([&] { return uplinksOf("frozen").find("leftovers_up") != std::string::npos; }))
      << testsupport::readFile(dir_ / "requests.log");

  goTo("registered");
  ASSERT_NO_FATAL_FAILURE(giveSyncData("registered"));
  ASSERT_NO_FATAL_FAILURE(signIn("registered"));
  ASSERT_TRUE(waitForThread(syncDataArrived));
  shoot("leftovers_road_registered_home");
  EXPECT_TRUE(autoLoginWouldRun()) << "a courier who did not sign out is signed in at the next launch";
  centre = openCentre();
  ASSERT_NO_FATAL_FAILURE(visitPenalties(false));
  EXPECT_EQ(joined(foundInLogs()), "");
  ASSERT_NO_FATAL_FAILURE(uploadLogs(&archive));
  EXPECT_EQ(archive.rfind("10001_", 0), 0u) << archive;
  // A report interval and more: his positions reach the service, and nothing the frozen courier's
  // phone had collected goes as his.
  const std::size_t before = sandbox::trailPoints(sandbox_->state(), userIds_.at("registered")).size();
  for (int i = 0; i < 61; ++i) os::RunLoop::main().advance(1);
  LYRUploadLocationManager::waitForQueuedTicks();
  ASSERT_TRUE(waitForThread([&] { return sandbox::trailPoints(sandbox_->state(), userIds_.at("registered")).size() > before; }));
  for (const auto& [account, other] : {std::pair<std::string, std::string>{"registered", "frozen"}, {"frozen", "registered"}}) {
    for (const auto& point : sandbox::trailPoints(sandbox_->state(), userIds_.at(account))) {
      if (!point.latitude) continue;
      EXPECT_NEAR(*point.latitude, places().at(account).at.latitude, 1e-6) << account << "'s trail: " << point.record;
    }
    EXPECT_EQ(uplinksOf(account).find(places().at(other).latitude), std::string::npos) << uplinksOf(account);
  }
  EXPECT_EQ(joined(foundInHome({"frozen"})), "") << "while the registered courier is signed in";
  // Each archive: its courier's own lines only, and nothing of the table in the clear.
  std::vector<std::string> names;
  EXPECT_EQ(joined(foundInArchives(&names)), "");
  ASSERT_EQ(names.size(), 2u);
  for (const auto& [name, own, other] : {std::tuple<std::string, std::string, std::string>{archive, "10001", "10008"},
                                         {names[0] == archive ? names[1] : names[0], "10008", "10001"}}) {
    std::string content = unzipped(name);
    EXPECT_NE(linesNaming(content, own), "") << name << " holds none of its courier's lines";
    EXPECT_EQ(linesNaming(content, other), "") << name << " holds the other courier's lines";
  }
  ASSERT_NO_FATAL_FAILURE(signOut(centre));
  EXPECT_EQ(joined(foundInHome()), "") << "after the registered courier signed out";
}

// A backup of the phone taken while he was signed in (his keychain, settings and account files) and
// put back after he signed out: the service ended his token at the sign-out, so the launch's automatic
// login is refused ("登录已过期，请重新登录"), and the phone shows the sign-in page, not the network
// alert whose "确定" only retries, and forgets what the copy held of him. A new sign-in works.
// His sign-out's emptied push record is taken by the broker, which drops the link (the sandbox revokes
// his broker login as it reads the record) before its acknowledgement reaches the phone: the app is
// refused when it comes back, and he is unbound all the same.
TEST_F(LeftoversRoadTest, ACopyOfTheHomeTakenWhileSignedInOpensAtTheSignInPageAfterHeSignedOut) {
  testsupport::push::LinkCutter cutter(sandbox_->broker().port());
  ASSERT_TRUE(cutter.start());
  testsupport::setEnv("COURIER_PUSH_BROKER", cutter.endpoint());
  goTo("registered");
  launch();
  ASSERT_NO_FATAL_FAILURE(signIn("registered"));
  const fs::path backup = copyAccountState();
  auto centre = openCentre();
  ASSERT_NO_FATAL_FAILURE(signOut(centre, &cutter));
  EXPECT_TRUE(waitForThread([&] { return requestLogHas("tokens of 10001 revoked (its courier signed out)"); }))
      << testsupport::readFile(dir_ / "requests.log");

  relaunchOn(backup);
  auto alert = launchSettles();
  EXPECT_FALSE(alert) << "an alert is up: " << (alert ? alert->title.value_or("") + " / " + alert->message.value_or("") : "");
  EXPECT_TRUE(top<DWKMirelleAuthorizeViewController>() != nullptr) << "the copy opened signed in";
  shoot("leftovers_road_backup_after_sign_out");
  EXPECT_EQ(joined(foundInHome()), "") << "what the copy held of him stays";
  EXPECT_FALSE(autoLoginWouldRun());
  os::ui::AlertView::dismissAll();
  // He signs in again: a new token, his own.
  ASSERT_NO_FATAL_FAILURE(signIn("registered"));
}

// The app is killed as he signs out, at the worst moments: as the tap on "退出" is answered (nothing of
// the main queue's later turns runs), and as the sign-out begins forgetting him (the service not yet
// told). Started again, the phone shows the sign-in page, nothing of his stays readable in the home,
// and no automatic login would run.
struct KillAtSignOut {
  const char* name;
  bool asTheForgettingBegins;
  friend void PrintTo(const KillAtSignOut& row, std::ostream* out) { *out << row.name; }
};
class LeftoversKillRoadTest : public LeftoversRoadTest, public ::testing::WithParamInterface<KillAtSignOut> {};

// Takes a copy of the account state as the sign-out begins forgetting the courier.
class CopyAtSignOut : public QZCAuthServiceDelegate {
 public:
  explicit CopyAtSignOut(std::function<fs::path()> take) : take_(std::move(take)) {}
  void authServiceUserWillLogout(QZCAuthService&, const std::optional<std::string>&) override {
    if (!copy) copy = take_();
  }
  std::optional<fs::path> copy;

 private:
  std::function<fs::path()> take_;
};

TEST_P(LeftoversKillRoadTest, KilledAsHeSignsOutThePhoneStillForgetsHim) {
  goTo("registered");
  launch();
  ASSERT_NO_FATAL_FAILURE(signIn("registered"));
  auto centre = openCentre();
  auto watcher = std::make_shared<CopyAtSignOut>([] { return copyAccountState(); });
  if (GetParam().asTheForgettingBegins) QZCAuthService::sharedInstance().setDelegate(watcher);
  ASSERT_NO_FATAL_FAILURE(tapSignOut(centre));
  std::optional<fs::path> atKill = GetParam().asTheForgettingBegins ? watcher->copy : copyAccountState();
  ASSERT_TRUE(atKill);

  relaunchOn(*atKill);
  auto alert = launchSettles();
  EXPECT_FALSE(alert) << "an alert is up: " << (alert ? alert->title.value_or("") + " / " + alert->message.value_or("") : "");
  EXPECT_TRUE(top<DWKMirelleAuthorizeViewController>() != nullptr) << "the relaunch signed him in again";
  EXPECT_EQ(joined(foundInHome()), "") << "killed " << GetParam().name;
  EXPECT_FALSE(autoLoginWouldRun());
  EXPECT_FALSE(os::UserDefaults::standardUserDefaults().boolForKey("QZCSignOutUnderWay"));
}

const KillAtSignOut kKillsAtSignOut[] = {{"AsTheTapIsAnswered", false}, {"AsTheForgettingBegins", true}};
INSTANTIATE_TEST_SUITE_P(Moments, LeftoversKillRoadTest, ::testing::ValuesIn(kKillsAtSignOut),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
