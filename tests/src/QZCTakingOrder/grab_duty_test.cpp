// The grab list's duty switch, help-centre page and penalty views against the loopback gateway: the
// duty state read at set-up, a switch counted only when the server echoes it, one switch at a time,
// the help-centre address per environment, its openURL bridge, the courier's standing.
#include <cmath>

#include "QZCUser/Personel/QZCAutoOnlineActionKind.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderDutyViewController.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderViewModel.h"
#include "QZCUser/Manager/QZCCache.h"
#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/Personel/QZPostmanExtendInfo.h"
#include "os/foundation/ClassRegistry.h"
#include "os/foundation/UserDefaults.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "os/web/WebContainer.h"
#include "tests/src/QZCTakingOrder/GrabFixture.h"
#include "tests/src/QZCTakingOrder/TakingOrderFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/LoopbackServer.h"
#include "tests/support/ui/Screens.h"
#include "ui/QZCURLRouteProtocols.h"
#include "ui/QZInternalBaseViewController.h"
#include "ui/QZToastView.h"
#include "ui/QZWebViewController.h"
#include "ui/QZXColorCategory.h"

using namespace os::ui;
namespace uit = os::ui::driver;
using testsupport::net::LoopbackServer;
using testsupport::net::Reply;

namespace {

constexpr const char* kQuery = "vendrel.pobble.courier.online.query";
constexpr const char* kUpdate = "vendrel.pobble.courier.online.update";
constexpr const char* kUserInfo = "vendrel.pobble.delivery.userinfo";
// The height left for the screen below its top at 90, which gives 577. The button positions are
// measured up from this bottom edge, so the small button's top lies at 577 - 150 = 427.
constexpr double kHeight = 667 - 90;

using grabtest::DutyScreen;

// Stands in for the account centre's penalty page, opened by name.
class PenaltyPage : public ViewController {};

// The profile, session, environment, cache, kept actions and settings folder belong to the
// process, not to a screen. They are set before each test and cleared after it, so that no test
// sees the duty state or the courier of the one before.
class DutyTest : public takingordertest::GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    uit::reset();
    testsupport::net::trustTestCA();
    os::web::WebContainer::shared().reset();
    auto profile = std::make_shared<QZCUserInfo>();
    profile->qzUserId = "10001";
    profile->cpCode = "SBX";
    QZCSessionFacts::sharedInstance().setProfile(profile);
    // The space and the ampersand would cut or split the help page's query string if the session
    // were not percent-encoded, so a test reading it back at the server notices.
    QZCTrellisContext::currentContext()->setSessionId("sess 1&x");
    QZCConfigManager::sharedInstance().setEnvironment(0);
    QZCCache::sharedCache().removeAllObjects();
    // A refused switch can outlive the screen that asked for it. Without this, its message could
    // appear on the first screen of the next test.
    grabtest::forgetKeptActions();
    auto& registry = os::ClassRegistry::shared();
    // The registration stays in the registry after the test, so later tests find the name taken
    // and skip this.
    if (!registry.contains("QZPunishDetailViewController")) {
      registry.registerClass<PenaltyPage>("QZPunishDetailViewController");
      registry.addRole("QZPunishDetailViewController", kQZCPageClassRole);
    }
    useWebSettings({"help.courier.example"}, {{"0", "help.courier.example"}});
  }
  void TearDown() override {
    window_.reset();
    uit::reset();
    grabtest::forgetKeptActions();
    testsupport::unsetEnv("COURIER_SETTINGS_DIR");
    QZCSessionFacts::sharedInstance().reset();
    QZCConfigManager::sharedInstance().setEnvironment(0);
    QZCCache::sharedCache().removeAllObjects();
    testsupport::net::untrustTestCA();
    GatewayTest::TearDown();
  }
  // The web settings (a new folder each time: settings files are read once).
  void useWebSettings(const std::vector<std::string>& serviceHosts, const os::Value& helpHosts) {
    // The counter gives a second call within one test a folder name of its own, web-settings-2
    // after web-settings-1.
    auto dir = testsupport::freshDir("web-settings-" + std::to_string(++settingsCount_));
    // The first list names the hosts that may be given the session; the second maps an
    // environment's number, written as a string, to the host of its help page. A host can be in
    // the map without being in the list.
    testsupport::writeFile(dir / "web.json", os::Value{{"serviceHosts", serviceHosts}, {"helpCenterHosts", helpHosts}}.dump());
    testsupport::setEnv("COURIER_SETTINGS_DIR", dir);
  }
  // The penalty page: the stand-in, or the account centre's own page where the program has it
  // registered already (the registry is one per process).
  static bool isPenaltyPage(const std::shared_ptr<ViewController>& page) {
    return page && os::ClassRegistry::shared().isKindOfClass(*page, "QZPunishDetailViewController");
  }
  // Call this before show(), since both queries go out as the screen comes up. A test that needs
  // another standing sets its own user info reply after this call, which replaces the one set
  // here.
  void answerDuty(bool online, bool autoOnline) {
    gateway_.succeed(kQuery, {{"online", online}, {"auto_online", autoOnline}});
    gateway_.succeed(kUserInfo, {{"handle_status", 0}});  // in good standing unless a test says otherwise
  }
  // Shows the screen in a navigation stack and lets the duty query come back.
  std::shared_ptr<DutyScreen> show() {
    // The screen gets its frame before it is shown, because the expected button positions depend
    // on that height.
    screen_ = std::make_shared<DutyScreen>();
    screen_->setViewFrame(Rect(0, 90, 375, kHeight));
    nav_ = std::make_shared<NavigationController>(screen_);
    window_ = uit::show(nav_);
    // Waits for the first duty query of the test, so this helper works once per test; showing a
    // further screen needs a higher count.
    EXPECT_TRUE(waitFor([&] { return gateway_.count(kQuery) == 1; }));
    settle();
    return screen_;
  }
  // Lets every gateway answer in flight arrive and be handled.
  static void settle() {
    EXPECT_TRUE(takingordertest::waitForGatewayReplies());
    // The short step after the replies lets work they left on the main run loop take place before
    // a test looks at the screen.
    os::RunLoop::main().advance(0.01);
  }
  // The look while on duty. The title names what a tap does, so "下班" (go off duty) stands on the
  // button of a courier who is on duty. A radius of 30 on a side of 60 makes it round.
  void expectSmallButton() {
    auto b = screen_->onDutyButton();
    EXPECT_EQ(b->frame(), Rect(20, kHeight - 150, 60, 60));
    EXPECT_DOUBLE_EQ(b->layer().cornerRadius(), 30);
    EXPECT_EQ(b->currentTitle(), "下班");
    EXPECT_EQ(b->currentTitleColor(), qzx_colorWithRGB(0x1A87F6));
    EXPECT_TRUE(screen_->helpCenterWebView()->isHidden());
  }
  // The look while off duty, the title again offering the opposite state. The button is centred:
  // (375 - 90) / 2 puts its left edge at 142.5, and its top lies at 577 - 200 = 377.
  void expectBigButton() {
    auto b = screen_->onDutyButton();
    EXPECT_EQ(b->frame(), Rect((375 - 90) / 2.0, kHeight - 200, 90, 90));
    EXPECT_DOUBLE_EQ(b->layer().cornerRadius(), 45);
    EXPECT_EQ(b->currentTitle(), "上班");
    EXPECT_EQ(b->currentTitleColor(), qzx_colorWithRGB(0xFFFFFF));
    auto web = screen_->helpCenterWebView();
    EXPECT_FALSE(web->isHidden());
    // The help page lies over the list, the button in front of it; only hidden views lie higher.
    auto& subs = screen_->view()->subviews();
    // Gives a view's place among its siblings, where a later place means further in front.
    auto at = [&](const ViewRef& v) { return std::find(subs.begin(), subs.end(), v) - subs.begin(); };
    EXPECT_EQ(at(b), at(web) + 1);
    for (auto i = at(b) + 1; i < static_cast<long>(subs.size()); ++i) EXPECT_TRUE(subs[i]->isHidden());
  }
  // The texts of the messages now on the window, in the stack's order; empty when none is showing.
  std::vector<std::string> toasts() {
    std::vector<std::string> out;
    for (auto& t : toastStack(*window_)) out.push_back(t->label()->text());
    return out;
  }

  std::shared_ptr<DutyScreen> screen_;
  std::shared_ptr<NavigationController> nav_;
  std::shared_ptr<Window> window_;
  int settingsCount_ = 0;
};

}  // namespace

// The screen reads the state as it comes up, asking for the courier of the session's profile. The
// help view already exists in its full size but stays hidden while on duty.
TEST_F(DutyTest, OnDutyFromTheStartWithTheSmallButtonAndTheHiddenViews) {
  answerDuty(true, true);
  auto screen = show();
  EXPECT_TRUE(screen->isOnDuty());
  expectSmallButton();
  auto b = screen->onDutyButton();
  EXPECT_DOUBLE_EQ(b->layer().borderWidth(), 0.5);
  EXPECT_EQ(b->layer().borderColor(), qzx_colorWithRGB(0x000000, 0.15));
  EXPECT_DOUBLE_EQ(b->layer().shadowOpacity(), 0.8);
  EXPECT_EQ(b->layer().shadowOffset(), Size({4, 4}));
  // The warning button ends at 352 + 65 = 417, ten points above the small duty button at 427.
  EXPECT_EQ(screen->warningButton()->frame(), Rect(20, kHeight - 225, 65, 65));
  EXPECT_TRUE(screen->warningButton()->isHidden());
  EXPECT_EQ(screen->helpCenterWebView()->frame(), Rect(0, 0, 375, kHeight));
  EXPECT_EQ(screen->helpCenterWebView()->backgroundColor(), qzx_colorWithRGB(0xF2F2F2));
  EXPECT_TRUE(screen->helpCenterWebView()->isHidden());
  EXPECT_EQ(gateway_.last(kQuery)->value("courier_id", ""), "10001");
  // The same reply also carries the automatic duty setting, which is passed on to the state kept
  // for the account centre.
  EXPECT_EQ(QZCAutoOnlineActionKind::known(), std::optional<bool>(true));  // the centre's switch shows it
  testsupport::saveScreen(*window_, "grab_duty_on");
}

TEST_F(DutyTest, OffDutyOnTheServerShowsTheBigButtonOverTheHelpPage) {
  answerDuty(false, false);
  auto screen = show();
  EXPECT_FALSE(screen->isOnDuty());
  expectBigButton();
  EXPECT_EQ(QZCAutoOnlineActionKind::known(), std::optional<bool>(false));
  testsupport::saveScreen(*window_, "grab_duty_off");
}

// A screen counts as on duty until the server says otherwise, so a failed query leaves the small
// button and shows no message. The automatic setting stays unknown, which is not the same as off.
TEST_F(DutyTest, AFailedDutyQueryChangesNothing) {
  gateway_.failBusiness(kQuery, "isp.error", "服务繁忙");
  gateway_.succeed(kUserInfo, {{"handle_status", 0}});
  auto screen = show();
  EXPECT_TRUE(screen->isOnDuty());
  expectSmallButton();
  EXPECT_TRUE(toasts().empty());
  EXPECT_FALSE(QZCAutoOnlineActionKind::known());
}

TEST_F(DutyTest, ASwitchCountsOnlyWhenTheServerEchoesIt) {
  answerDuty(true, false);
  auto screen = show();
  // The server keeps the old state: nothing changes, nothing is shown.
  gateway_.succeed(kUpdate, {{"online", true}});
  ASSERT_TRUE(uit::tap(screen->onDutyButton()));
  ASSERT_TRUE(waitFor([&] { return !screen->isSwitchingDuty(); }));
  // The request names the state wanted, "0" for off duty, while the reply still says online. It is
  // this mismatch that leaves the screen as it was.
  EXPECT_EQ(gateway_.last(kUpdate)->value("online_state", ""), "0");
  EXPECT_EQ(gateway_.last(kUpdate)->value("courier_id", ""), "10001");
  // Longer than the half second a change takes, so a change merely begun late would be seen too.
  os::RunLoop::main().advance(1);
  EXPECT_TRUE(screen->isOnDuty());
  expectSmallButton();
  EXPECT_TRUE(toasts().empty());

  // Going off duty: the button spins for the half second of the change, then the help page covers
  // the list under the big button.
  gateway_.succeed(kUpdate, {{"online", false}});
  ASSERT_TRUE(uit::tap(screen->onDutyButton()));
  ASSERT_TRUE(waitFor([&] { return !screen->isSwitchingDuty(); }));
  // The state changes as soon as the answer is handled; the views follow when the spin ends. The
  // animation therefore has to be read before the clock moves on.
  EXPECT_FALSE(screen->isOnDuty());
  const Animation* spin = screen->onDutyButton()->layer().animationForKey("rotation");
  ASSERT_TRUE(spin);
  EXPECT_EQ(spin->keyPath, "transform.rotation.z");
  EXPECT_DOUBLE_EQ(os::doubleValue(spin->toValue), 2 * M_PI);
  EXPECT_DOUBLE_EQ(spin->duration, 0.2);
  // The count is close to the largest float, so the spin has no end of its own and must be
  // removed. At 0.2 seconds a turn, the half second shows two and a half turns.
  EXPECT_GE(spin->repeatCount, 3.4e38);
  os::RunLoop::main().advance(0.5);
  EXPECT_FALSE(screen->onDutyButton()->layer().hasAnimations());
  expectBigButton();
  EXPECT_TRUE(screen->onDutyView()->isHidden());

  // Back on duty.
  gateway_.succeed(kUpdate, {{"online", true}});
  ASSERT_TRUE(uit::tap(screen->onDutyButton()));
  ASSERT_TRUE(waitFor([&] { return !screen->isSwitchingDuty(); }));
  EXPECT_EQ(gateway_.last(kUpdate)->value("online_state", ""), "1");
  os::RunLoop::main().advance(0.5);
  EXPECT_TRUE(screen->isOnDuty());
  expectSmallButton();
  // Going back on duty takes the help view out of the screen altogether instead of just hiding it.
  EXPECT_EQ(screen->helpCenterWebView()->superview(), nullptr);
  EXPECT_FALSE(screen->onDutyButton()->layer().hasAnimations());
  // One request for each of the three taps: the one not echoed, the one off duty and the one back
  // on.
  EXPECT_EQ(gateway_.count(kUpdate), 3u);
}

// The server's own words are shown, without an icon, and the button keeps its on-duty look.
TEST_F(DutyTest, AFailedSwitchShowsTheServersMessageForOneAndAHalfSeconds) {
  answerDuty(true, false);
  auto screen = show();
  gateway_.failBusiness(kUpdate, "isp.error", "下班失败，请稍后再试");
  ASSERT_TRUE(uit::tap(screen->onDutyButton()));
  ASSERT_TRUE(waitFor([&] { return !screen->isSwitchingDuty(); }));
  EXPECT_EQ(toasts(), std::vector<std::string>{"下班失败，请稍后再试"});
  EXPECT_EQ(toastStack(*window_).front()->iconType(), QZToastIconType::none);
  EXPECT_DOUBLE_EQ(toastStack(*window_).front()->second(), 1.5);
  EXPECT_TRUE(screen->isOnDuty());
  expectSmallButton();
  // A refusal is an answer: nothing was switched, nothing is left to confirm, and a tap switches again.
  settle();
  EXPECT_FALSE(screen->isDutyUnconfirmed());
  // Just past the message's 1.5 seconds, so it is gone before the next tap.
  os::RunLoop::main().advance(1.6);
  gateway_.succeed(kUpdate, {{"online", false}});
  ASSERT_TRUE(uit::tap(screen->onDutyButton()));
  // The count rules out the first request, which was also finished by now; the second switch must
  // have been sent and answered.
  ASSERT_TRUE(waitFor([&] { return gateway_.count(kUpdate) == 2 && !screen->isSwitchingDuty(); }));
  os::RunLoop::main().advance(0.5);
  EXPECT_FALSE(screen->isOnDuty());
}

// The refusal comes while another page covers the screen (the courier went on at once): nothing is
// said to the covered screen; back on it, the refusal shows, once.
TEST_F(DutyTest, ARefusalThatComesUnderAnotherPageIsShownOnceTheScreenIsSeenAgain) {
  answerDuty(true, false);
  auto screen = show();
  gateway_.failBusiness(kUpdate, "isp.error", "下班失败，请稍后再试");
  ASSERT_TRUE(uit::tap(screen->onDutyButton()));
  // The page is pushed before the run loop gets to handle the answer, so the refusal finds the
  // screen already covered.
  auto over = std::make_shared<QZInternalBaseViewController>();
  nav_->pushViewController(over, false);
  ASSERT_TRUE(waitFor([&] { return !screen->isSwitchingDuty(); }));
  settle();
  os::RunLoop::main().advance(2);  // longer than the refusal's message stays
  EXPECT_TRUE(toasts().empty());
  EXPECT_FALSE(screen->isDutyUnconfirmed());

  nav_->popViewControllerAnimated(false);
  // Coming back into view is what brings the message up; the duty state was never changed by the
  // refused switch.
  os::RunLoop::main().advance(0.01);
  EXPECT_EQ(toasts(), std::vector<std::string>{"下班失败，请稍后再试"});
  EXPECT_TRUE(screen->isOnDuty());
  // The message runs out first. Covering and uncovering the screen once more then shows whether it
  // was really used up, as a second appearance must stay silent.
  os::RunLoop::main().advance(2);
  nav_->pushViewController(std::make_shared<QZInternalBaseViewController>(), false);
  os::RunLoop::main().advance(0.01);
  nav_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.01);
  EXPECT_TRUE(toasts().empty());
}

// The refusal comes while another page covers the screen, and the screen goes before the courier saw
// it: the keeper keeps the words for him, and the next duty screen he sees says them, once.
TEST_F(DutyTest, ARefusalWhoseScreenWentUnseenIsShownByTheNextScreenOnce) {
  answerDuty(true, false);
  auto screen = show();
  gateway_.failBusiness(kUpdate, "isp.error", "下班失败，请稍后再试");
  ASSERT_TRUE(uit::tap(screen->onDutyButton()));
  nav_->pushViewController(std::make_shared<QZInternalBaseViewController>(), false);
  ASSERT_TRUE(waitFor([&] { return !screen->isSwitchingDuty(); }));
  settle();
  EXPECT_TRUE(toasts().empty());
  // The local pointer, the fixture's pointer, the navigation controller and the window can each
  // keep the screen alive. All four are let go, and the weak pointer proves that it is gone before
  // a new one is shown.
  std::weak_ptr<DutyScreen> gone = screen;
  screen.reset();
  screen_.reset();
  nav_.reset();
  window_.reset();
  os::RunLoop::main().advance(2);
  ASSERT_TRUE(gone.expired());

  // Like show(), but with the total number of duty queries to wait for, because the gateway's
  // count runs on through the test: 2 for the second screen, 3 for the third.
  auto showAgain = [&](size_t queries) {
    screen_ = std::make_shared<DutyScreen>();
    screen_->setViewFrame(Rect(0, 90, 375, kHeight));
    nav_ = std::make_shared<NavigationController>(screen_);
    window_ = uit::show(nav_);
    EXPECT_TRUE(waitFor([&] { return gateway_.count(kQuery) == queries; }));
    settle();
  };
  showAgain(2);
  os::RunLoop::main().advance(0.01);
  EXPECT_EQ(toasts(), std::vector<std::string>{"下班失败，请稍后再试"});
  // Lets the message on the second screen run out, so that one on the third could only have been
  // said again.
  os::RunLoop::main().advance(2);
  showAgain(3);
  os::RunLoop::main().advance(0.01);
  EXPECT_TRUE(toasts().empty());
}

TEST_F(DutyTest, ASecondTapWhileASwitchIsInFlightIsIgnored) {
  answerDuty(true, false);
  auto screen = show();
  gateway_.succeed(kUpdate, {{"online", false}});
  ASSERT_TRUE(uit::tap(screen->onDutyButton()));
  // The flag is set by the tap itself, before any reply, so there is no gap in which a second tap
  // could start another request.
  EXPECT_TRUE(screen->isSwitchingDuty());
  EXPECT_FALSE(uit::tap(screen->onDutyButton()));  // the loading indicator takes the touch
  screen->changeDutyStatus();                       // and a tap that got through is ignored
  ASSERT_TRUE(waitFor([&] { return !screen->isSwitchingDuty(); }));
  // Gives a wrongly sent second request time to arrive; otherwise the count of 1 could be read too
  // early.
  settle();
  EXPECT_EQ(gateway_.count(kUpdate), 1u);
  os::RunLoop::main().advance(0.5);
  EXPECT_FALSE(screen->isOnDuty());
  // Afterwards taps switch again.
  gateway_.succeed(kUpdate, {{"online", true}});
  ASSERT_TRUE(uit::tap(screen->onDutyButton()));
  ASSERT_TRUE(waitFor([&] { return gateway_.count(kUpdate) == 2; }));
}

TEST_F(DutyTest, AScreenThatHasGoneHearsNothingOfItsSwitch) {
  answerDuty(true, false);
  auto screen = show();
  gateway_.succeed(kUpdate, {{"online", false}});
  std::weak_ptr<DutyScreen> weak = screen;
  ASSERT_TRUE(uit::tap(screen->onDutyButton()));
  // Everything that holds the screen is dropped while the request is still on its way.
  screen.reset();
  screen_.reset();
  nav_.reset();
  window_.reset();
  uit::reset();
  ASSERT_TRUE(waitFor([&] { return gateway_.count(kUpdate) == 1; }));
  settle();
  // Checked after the answer has come in: neither the request nor the action kept for it may still
  // hold the screen.
  EXPECT_TRUE(weak.expired());
}

TEST_F(DutyTest, TheHelpCentreAddressIsHttpsAndCarriesTheSessionOnlyToTheServicesHosts) {
  useWebSettings({"help.courier.example", "help.daily.courier.example"},
                 {{"0", "help.courier.example"}, {"1", "help.pre.courier.example"}, {"2", "help.daily.courier.example"}});
  const std::string path = kQZCHelpCenterPath;
  // A host on the service list gets the courier's id and the session as query parameters. Both are
  // needed by the page to know who is asking, and each reserved character is escaped: "s 1&x=2"
  // becomes s%201%26x%3D2, so the ampersand cannot start a parameter of its own.
  EXPECT_EQ(QZCGrabOrderDutyViewController::helpCenterAddress(0, "10001", "s-1"),
            "https://help.courier.example" + path + "?open_id=10001&session_code=s-1");
  EXPECT_EQ(QZCGrabOrderDutyViewController::helpCenterAddress(2, "10001", "s 1&x=2"),
            "https://help.daily.courier.example" + path + "?open_id=10001&session_code=s%201%26x%3D2");
  // Not one of the service's hosts: the page, without who is asking.
  EXPECT_EQ(QZCGrabOrderDutyViewController::helpCenterAddress(1, "10001", "s-1"), "https://help.pre.courier.example" + path);
  // These numbers have no entry in the map. The result is no address at all, not the address of
  // some other environment.
  for (long long environment : {-1LL, 3LL})
    EXPECT_EQ(QZCGrabOrderDutyViewController::helpCenterAddress(environment, "10001", "s-1"), std::nullopt);
}

// The settings map environment 0 alone, so 3 has no help page. The screen still goes to its
// off-duty look, with the help view covering the list but left without an address.
TEST_F(DutyTest, WithAnUnknownEnvironmentTheHelpPageLoadsNothing) {
  QZCConfigManager::sharedInstance().setEnvironment(3);
  answerDuty(false, false);
  auto screen = show();
  expectBigButton();
  EXPECT_EQ(screen->helpCenterWebView()->currentURL(), std::nullopt);
  EXPECT_FALSE(screen->helpCenterWebView()->isLoading());
}

TEST_F(DutyTest, TheHelpPageLoadsOverHttpsAndItsLinksOpenWebPages) {
  LoopbackServer server{LoopbackServer::Tls::trusted};
  server.reply("GET", kQZCHelpCenterPath,
               Reply::text("<html><head><title>帮助中心</title></head><body><p>常见问题</p>"
                           "<a href=\"hybrid://qzcNavigation/openURL?url=https%3A%2F%2Flocalhost%2Frules.html\">规则</a>"
                           "<a href=\"hybrid://qzcNavigation/openURL\">无地址</a></body></html>",
                           200, "text/html; charset=utf-8"));
  // The server has to run before its address is read, and the address has to be in the settings
  // before the screen is shown.
  ASSERT_TRUE(server.start());
  std::string host = server.url("/").substr(std::string("https://").size());
  host = host.substr(0, host.find('/'));
  // The service list names the host without a port while the map includes it. The session still
  // arrives below, so hosts are compared by name and the port plays no part.
  useWebSettings({"localhost"}, {{"0", host}});
  answerDuty(false, false);
  auto screen = show();
  auto web = screen->helpCenterWebView();
  ASSERT_TRUE(waitFor([&] { return web->title().has_value(); }));
  EXPECT_EQ(web->title(), "帮助中心");
  auto asked = server.last(kQZCHelpCenterPath);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->queryParam("open_id"), "10001");
  // The server sees the session exactly as it was set, with its space and ampersand, after undoing
  // the escapes.
  EXPECT_EQ(asked->queryParam("session_code"), "sess 1&x");
  window_->layoutIfNeeded();
  testsupport::saveScreen(*window_, "grab_duty_help_centre");

  // A link to the bridge without an address is answered with a parameter error; the one with an
  // address succeeds and pushes a web page without a toolbar.
  ASSERT_TRUE(web->clickLink("无地址"));
  EXPECT_EQ(web->bridgeCalls().back().status, kQZCHybridParamError);
  ASSERT_TRUE(web->clickLink("规则"));
  EXPECT_EQ(web->bridgeCalls().back().status, kQZCHybridSuccess);
  os::RunLoop::main().advance(1);
  auto page = std::dynamic_pointer_cast<QZWebViewController>(nav_->topViewController());
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->showToolbar());

  // Off screen, the page opens nothing.
  nav_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(1);
  // Tells the screen directly that it is leaving, although it is on top again after the pop. The
  // very link that worked before is now answered with an exception.
  screen->viewWillDisappear(false);
  ASSERT_TRUE(web->clickLink("规则"));
  EXPECT_EQ(web->bridgeCalls().back().status, kQZCHybridException);
  server.stop();
}

// The page's host is in the map, so it loads, but it is missing from the service list. That costs
// it two things: the session in its address and the right to open pages through the bridge.
TEST_F(DutyTest, APageOfAnotherHostCannotOpenPagesThroughTheHelpView) {
  LoopbackServer server{LoopbackServer::Tls::trusted};
  server.reply("GET", kQZCHelpCenterPath,
               Reply::text("<html><body><a href=\"hybrid://qzcNavigation/openURL?url=https%3A%2F%2Fx.example\">去</a></body></html>",
                           200, "text/html"));
  ASSERT_TRUE(server.start());
  std::string host = server.url("/").substr(std::string("https://").size());
  host = host.substr(0, host.find('/'));
  useWebSettings({"help.courier.example"}, {{"0", host}});
  answerDuty(false, false);
  auto screen = show();
  auto web = screen->helpCenterWebView();
  // This page has no title to wait for, so its link shows that it has loaded.
  ASSERT_TRUE(waitFor([&] { return !web->links().empty(); }));
  EXPECT_EQ(server.last(kQZCHelpCenterPath)->queryParam("open_id"), std::nullopt);  // no session to it
  ASSERT_TRUE(web->clickLink("去"));
  EXPECT_EQ(web->bridgeCalls().back().status, kQZCHybridNotAllowed);
  // Time enough for a page to be pushed, so that the duty screen still being on top means
  // something.
  os::RunLoop::main().advance(1);
  EXPECT_EQ(nav_->topViewController(), screen);
  server.stop();
}

TEST_F(DutyTest, TheCouriersStandingShowsTheWarningButtonOrTheFrozenPanel) {
  answerDuty(true, false);
  // Replaces the standing set by answerDuty and adds a score.
  gateway_.succeed(kUserInfo, {{"handle_status", 0}, {"score", 0}});
  auto screen = show();  // read when the screen is about to appear
  ASSERT_TRUE(waitFor([&] { return gateway_.count(kUserInfo) == 1; }));
  settle();
  struct Case {
    os::Value info;
    bool warning, frozen;
    std::string title;
  };
  // All cases run on the same screen, so each starts from the views the previous one left. Status
  // 5 appears twice for that reason: after 2 the frozen panel stays, after 0 nothing appears, so
  // the status itself changes neither view.
  for (const Case& c : {
           Case{{{"handle_status", 1}, {"score", 3}}, true, false, ""},
           Case{{{"handle_status", 2}, {"score", 12}, {"frezee_date", "12月31日"}}, false, true, "冻结中"},
           Case{{{"handle_status", 5}, {"score", 1}}, false, true, "冻结中"},  // unchanged
           Case{{{"handle_status", 3}, {"score", 20}}, false, true, "永久冻结中"},
           Case{{{"handle_status", 0}, {"score", 0}}, false, false, ""},
           Case{{{"handle_status", 5}}, false, false, ""},  // unchanged
       }) {
    gateway_.succeed(kUserInfo, c.info);
    // The count grows across the cases, so each one waits for exactly one request more than there
    // were before it.
    size_t before = gateway_.count(kUserInfo);
    screen->refreshPostmanInfo();
    ASSERT_TRUE(waitFor([&] { return gateway_.count(kUserInfo) == before + 1; }));
    settle();
    EXPECT_EQ(!screen->warningButton()->isHidden(), c.warning) << c.info.dump();
    EXPECT_EQ(!screen->frozenAccountView()->isHidden(), c.frozen) << c.info.dump();
    if (c.frozen) {
      EXPECT_EQ(screen->frozenAccountView()->textLabel()->text(), c.title);
    }
    auto cached = QZCCache::sharedCache().objectForKey<QZPostmanExtendInfo>(std::string(kQZPostmanExtendInfoCacheKey));
    ASSERT_TRUE(cached);
    // The cache takes the new standing even for status 5, which leaves the views alone. What is
    // cached and what is on screen can therefore differ.
    EXPECT_EQ(cached->handleStatus, c.info.value("handle_status", 0LL));
  }
  auto panelText = [&] { return screen->frozenAccountView()->discriptionLabel()->text(); };
  gateway_.succeed(kUserInfo, {{"handle_status", 2}, {"score", 12}, {"frezee_date", "12月31日"}});
  screen->refreshPostmanInfo();
  ASSERT_TRUE(waitFor([&] { return panelText().find("12月31日") != std::string::npos; }));
  // The score and the date from the reply are both worked into the text, the date being read from
  // the key spelt frezee_date.
  EXPECT_EQ(panelText(), "当前累计已扣12分，账户被冻结，无法抢单！\n12月31日前无违规，将解除冻结");
  testsupport::saveScreen(*window_, "grab_duty_frozen");
}

TEST_F(DutyTest, AFailedStandingQueryShowsItsMessageAndLeavesTheViews) {
  answerDuty(true, false);
  gateway_.succeed(kUserInfo, {{"handle_status", 1}});
  auto screen = show();
  // The warning button is brought up first, so there is something on screen for the failed query
  // to leave in place.
  ASSERT_TRUE(waitFor([&] { return !screen->warningButton()->isHidden(); }));
  gateway_.failBusiness(kUserInfo, "isp.error", "查询失败");
  screen->refreshPostmanInfo();
  ASSERT_TRUE(waitFor([&] { return !toasts().empty(); }));
  EXPECT_EQ(toasts(), std::vector<std::string>{"查询失败"});
  EXPECT_DOUBLE_EQ(toastStack(*window_).front()->second(), 1.5);
  EXPECT_FALSE(screen->warningButton()->isHidden());
}

// Both ways lead to the same page, opened by its registered name. The page is popped in between so
// that the second check cannot be met by the page from the first tap.
TEST_F(DutyTest, TheWarningButtonAndTheFrozenPanelOpenThePenaltyPage) {
  answerDuty(true, false);
  gateway_.succeed(kUserInfo, {{"handle_status", 1}, {"score", 2}});
  auto screen = show();
  ASSERT_TRUE(waitFor([&] { return !screen->warningButton()->isHidden(); }));
  testsupport::saveScreen(*window_, "grab_duty_warning");
  ASSERT_TRUE(uit::tap(screen->warningButton()));
  os::RunLoop::main().advance(1);
  EXPECT_TRUE(isPenaltyPage(nav_->topViewController()));
  nav_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(1);

  // Status 3 brings up the panel, whose own button is tapped this time.
  gateway_.succeed(kUserInfo, {{"handle_status", 3}, {"score", 2}});
  screen->refreshPostmanInfo();
  ASSERT_TRUE(waitFor([&] { return !screen->frozenAccountView()->isHidden(); }));
  ASSERT_TRUE(uit::tap(screen->frozenAccountView()->punishButton()));
  os::RunLoop::main().advance(1);
  EXPECT_TRUE(isPenaltyPage(nav_->topViewController()));
}
