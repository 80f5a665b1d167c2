/*
 * Drives the order-grabbing screen inside the test process against a sandbox server and a message
 * broker. SetUp starts the sandbox, takes over the clock and the simulated devices, then signs a
 * courier in and gives him a position. A test next calls showScreen, which creates the screen that
 * the row, grab, mask, toast and refresh helpers read through screen_, so none of those can be
 * called before it. Waiting helpers let replies arrive, while log and event readers tell what was
 * sent or played. Much of the state lives in process-wide singletons, which TearDown resets.
 */
#include "os/security/RequestSigner.h"
#include "tests/tools/sandbox/GrabRoadFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewController.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderService.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderViewController.h"
#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/ConfigCenter/QZXConfigCenterAdapter.h"
#include "QZCUser/Hotpatch/QZXHotpatchService.h"
#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Push/QZCPushService.h"
#include "QZCUser/TARN/QZCTarnManager.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "QZCUser/Voice/QZVoiceUtil.h"
#include "location/LyrinUp.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/UserDefaults.h"
#include "os/location/Location.h"
#include "os/media/Media.h"
#include "os/push/PushClient.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Refresh.h"
#include "os/ui/Testing.h"
#include "os/ui/Window.h"
#include "sync/KSYInterface.h"
#include "tests/support/ui/Screens.h"
#include "tests/src/QZCUser/KeptActions.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "ui/QZCHUD.h"
#include "tests/support/net/WorkWait.h"
#include "tests/support/ThreadWait.h"

namespace grabroad {


// The sandbox comes up first because the settings, the signing secrets and the login that follow
// all depend on it. The simulators are reset before sign-in, so nothing the login sets in them is
// wiped afterwards.
void GrabRoadTest::SetUp() {
  SandboxTest::SetUp();
  QZCTrellisContext::setContext(nullptr);
  keepertest::forgetKeptActions();  // no action another test left held
  auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The manual clock starts at the present time, and delays then pass through advance() on the run
  // loop, as in advanceUntil, instead of by real waiting.
  os::useManualClock(os::Date(now));
  settings_ = pointTheAppAtTheSandbox();
  os::location::sim::reset();
  os::media::sim::reset();
  os::ui::driver::reset();
  qz_HUDFeedback().reset();
  signIn();
  locateAt(os::location::sim::defaultPosition());
  os::ui::Application::sharedApplication().setState(os::ui::ApplicationState::active);
}

// Goes from the outside in: observers and watches first, so the teardown itself is not counted,
// then the screen, then the services the screen used, and the sandbox last.
void GrabRoadTest::TearDown() {
  for (const auto& token : observations_) os::NotificationCenter::defaultCenter().removeObserver(token);
  observations_.clear();
  listWatches_.clear();
  screen_.reset();
  navigation_.reset();
  // A test that did not call showScreen has no delegate.
  if (delegate_) delegate_->window_.reset();
  os::ui::driver::reset();
  keepertest::forgetKeptActions();
  QZCAuthService::sharedInstance().resetForTesting();
  // The location reporter and the sync client keep timers and a transport across a login.
  LyrinUp::reset();
  // Configuration a started module received stays out of the next test's screens.
  QZXConfigCenterAdapter::shareInstance().reset();
  QZXHotpatchService::shareInstance().reset();
  // Configuration saved on disk would outlive the reset in memory. Removing a directory that does
  // not exist is not an error.
  std::filesystem::remove_all(os::AppHome::documentsDirectory() / "ConfigCenter");
  KSYInterface::reset();
  QZCTarnManager::sharedInstance()->resetForTesting();
  QZCPushService::sharedInstance().resetForTesting();
  os::push::resetForTesting();
  os::ui::Application::sharedApplication().reset();
  os::location::sim::reset();
  QZVoiceUtil::reset();
  os::RunLoop::main().reset();
  // Environment variables belong to the process, not to the fixture, so they would carry over into
  // the next test.
  testsupport::unsetEnv("COURIER_SETTINGS_DIR");
  testsupport::unsetEnv("COURIER_PUSH_BROKER");
  SandboxTest::TearDown();
}

bool GrabRoadTest::waitFor(const std::function<bool()>& pred, double seconds) {
  return testsupport::waitForWork(pred, seconds);
}

bool GrabRoadTest::waitForThread(const std::function<bool()>& pred) {
  return os::RunLoop::main().waitUntil(pred, testsupport::kThreadWaitSeconds);
}

// Moves the clock in half-second steps, letting requests finish before each check so that the
// predicate sees settled state. With seconds = 1 the rounds run at t = 0, 0.5 and 1, moving the
// clock 1.5 s in all before the last check. Requests that do not finish end it at once with false.
bool GrabRoadTest::advanceUntil(const std::function<bool()>& pred, double seconds) {
  for (double t = 0; t <= seconds; t += 0.5) {
    if (!waitFor([] { return QZCTrellisSessionManager::requestsInFlight() == 0; })) return false;
    if (pred()) return true;
    os::RunLoop::main().advance(0.5);
  }
  return pred();
}

void GrabRoadTest::signIn() {
  QZCConfigManager::sharedInstance().setEnvironment(0);
  // As the shell does: its signer is in place before the start, whose configuration query is signed too.
  auto component = os::security::RequestSigner::fromFile(dir_ / "signing-secrets.json");
  ASSERT_TRUE(component);
  QZCAuthService::sharedInstance().setSignatureManager(std::make_shared<sandboxtest::ComponentSigner>(component));
  QZCAuthService::sharedInstance().startWithAppKey(std::string(sandboxtest::kAppKey), std::nullopt);
  auto profile = sandboxtest::fixtureCourier();
  // Failure sets done as well, so a refused login ends the wait immediately and ok tells the two
  // outcomes apart.
  bool done = false, ok = false;
  // A sign-in after his sign-out gets a new token, as the shell's session login issues one: the
  // sign-out revoked the one before.
  if (!sandbox_->state().tokenValid(sandbox::kValidAccountId, validToken())) {
    // The lifetime is 30 days in milliseconds, 2,592,000,000, which overflows a 32-bit int; the LL
    // makes the whole product 64-bit.
    sandbox_->state().issueToken(sandbox::kValidAccountId, 30LL * 86400 * 1000, "valid");
  }
  QZCAuthService::sharedInstance().setAccessToken(validToken());
  QZCAuthService::sharedInstance().loginWithUserInfo(
      profile, [&](auto) { done = ok = true; }, [&](const os::ErrorRef&) { done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
  ASSERT_TRUE(ok);
  // Login success does not mean the push subscription is in place. Waiting until its topic appears
  // in the broker's log keeps a test from pushing before anyone listens.
  ASSERT_TRUE(waitForThread([&] { return brokerLogHas("down/user/10001/pardo/+"); }));
}

bool GrabRoadTest::brokerLogHas(const std::string& text) const {
  return testsupport::readFile(dir_ / "mosquitto" / "mosquitto.log").find(text) != std::string::npos;
}

void GrabRoadTest::locateAt(os::location::Coordinate position) {
  os::location::sim::setPosition(position);
  bool done = false;
  os::location::LocationManager::requestLocation([&](auto, auto) { done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
}

void GrabRoadTest::showScreen(size_t expectedRows) {
  delegate_ = std::make_shared<TestAppDelegate>();
  os::ui::Application::sharedApplication().setDelegate(delegate_);
  screen_ = std::make_shared<QZCGrabOrderViewController>();
  screen_->setViewFrame(os::ui::Rect(0, 0, 375, 667));
  navigation_ = std::make_shared<os::ui::NavigationController>(screen_);
  delegate_->window_ = os::ui::driver::show(navigation_);
  // The row count alone is not enough: with expectedRows 0, a list not yet loaded would match too.
  ASSERT_TRUE(waitFor([&] { return rows() == expectedRows && !loading(); })) << rows();
}

size_t GrabRoadTest::rows() const { return screen_->viewModel()->count(); }

bool GrabRoadTest::loading() const {
  auto table = screen_->tableView();
  auto header = table ? os::ui::refreshHeader(*table) : nullptr;
  return header && header->isRefreshing();
}

// A row without an id gives an empty string instead of being skipped, so positions here equal
// table rows: ids A, none, B put B at 2, which is what indexOf hands to pressGrab.
std::vector<std::string> GrabRoadTest::groupIds() const {
  std::vector<std::string> ids;
  if (screen_->viewModel()->orders()) {
    for (const auto& row : *screen_->viewModel()->orders()) ids.push_back(row->groupId().value_or(""));
  }
  return ids;
}

long GrabRoadTest::indexOf(const std::string& groupId) const {
  auto ids = groupIds();
  auto it = std::find(ids.begin(), ids.end(), groupId);
  return it == ids.end() ? -1 : static_cast<long>(it - ids.begin());
}

void GrabRoadTest::pressGrab(const std::string& groupId) {
  long index = indexOf(groupId);
  ASSERT_GE(index, 0) << groupId;
  auto table = screen_->tableView();
  // The row is scrolled into view without animation and laid out at once, so its cell exists when
  // it is asked for below.
  table->scrollToRowAtIndexPath(os::ui::IndexPath::forRow(index, 0), os::ui::TableViewScrollPosition::top, false);
  table->layoutIfNeeded();
  auto cell = std::dynamic_pointer_cast<QZCGrabOrderTableViewCell>(table->cellForRowAtIndexPath(os::ui::IndexPath::forRow(index, 0)));
  ASSERT_TRUE(cell);
  ASSERT_TRUE(os::ui::driver::tap(cell->grapButton));
}

// Lengthens the timeout of the row's own grab session, so a reply held back for long is still
// awaited. Call it after the list has loaded and before pressGrab; rows loaded later are not
// touched.
void GrabRoadTest::grabWaitsForTheRoad(const std::string& groupId) {
  ASSERT_TRUE(screen_->viewModel()->orders());
  size_t rowsOfTheGroup = 0;
  for (const auto& row : *screen_->viewModel()->orders()) {
    if (row->groupId() != groupId) continue;
    row->grabOrderService()->sessionManager()->transport()->setTimeoutInterval(3600);
    ++rowsOfTheGroup;
  }
  // No match would mean nothing was changed, and two would leave it open which row pressGrab
  // takes, since indexOf returns the first.
  ASSERT_EQ(rowsOfTheGroup, 1u) << groupId;
}

// The spaces around the name keep a longer API name that merely contains it from being counted.
size_t GrabRoadTest::grabRequests() const {
  size_t n = 0;
  for (const auto& line : logLines()) n += line.find(" vendrel.pobble.graborder.applytask ") != std::string::npos;
  return n;
}

bool GrabRoadTest::maskShown() const {
  auto mask = screen_->applyOrderConfirmView();
  return mask->superview() != nullptr;
}

bool GrabRoadTest::toastShows(const std::string& text) const {
  return os::ui::driver::findByText(screen_->view()->window(), text) != nullptr;
}

std::vector<std::string> GrabRoadTest::playedPrompts() const {
  std::vector<std::string> names;
  for (const auto& e : os::media::sim::events()) {
    // Keeps the bare file name, so "sounds/new.mp3" becomes "new". Order and repeats are
    // preserved.
    if (e.kind == os::media::sim::EventKind::play) names.push_back(std::filesystem::path(e.path).stem().string());
  }
  return names;
}

std::string GrabRoadTest::createGroup(int receivers, long long minutes, bool push) {
  sandbox::OrderRequest request;
  request.receivers = receivers;
  request.windowMinutes = minutes;
  // Without push the group is written straight into the sandbox's state; with it, the order goes
  // through createOrder, which can fail. EXPECT is used there because ASSERT cannot appear in a
  // function that returns a value, so failure gives an empty id.
  if (!push) return sandbox::createTaskGroup(sandbox_->state(), request)["task_group_id"];
  std::string error;
  auto created = sandbox_->createOrder(request, &error);
  EXPECT_TRUE(created) << error;
  return created ? (*created)["group"]["task_group_id"].get<std::string>() : "";
}

void GrabRoadTest::pullToRefresh(size_t expectedRows) {
  os::ui::refreshHeader(*screen_->tableView())->beginRefreshing();
  os::RunLoop::main().advance(0.3);  // the header opens before it asks
  // When the refresh brings the same number of rows, only loading() shows that it has ended.
  ASSERT_TRUE(waitFor([&] { return rows() == expectedRows && !loading(); })) << rows();
}

// The count is shared between the caller and the observer block, so it stays valid for whichever
// lives longer. Posts made before this call are not counted.
std::shared_ptr<int> GrabRoadTest::countPosts(const std::string& name) {
  auto count = std::make_shared<int>(0);
  observations_.push_back(os::NotificationCenter::defaultCenter().addObserverForName(
      name, {}, [count](const os::Notification&) { ++*count; }));
  return count;
}

std::shared_ptr<int> GrabRoadTest::countListReloads(std::vector<std::string> kinds) {
  auto count = std::make_shared<int>(0);
  // The watch is kept in the fixture because a local one would be destroyed on return; TearDown
  // drops it.
  listWatches_.push_back(std::make_unique<QZCActionWatch>(std::move(kinds)));
  listWatches_.back()->setReload([count] { ++*count; });
  return count;
}

}  // namespace grabroad
