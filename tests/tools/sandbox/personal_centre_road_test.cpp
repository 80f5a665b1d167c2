// The personal centre on the sandbox: the status card and the wallet row from the courier's extended
// info, the automatic on-duty switch, the rows it rebuilds after a withdrawal, and its card's states.
#include <gtest/gtest.h>

#include "QZCProfile/PersonelHomepage/QZPersonelViewController.h"
#include "QZCProfile/Pickup/QZPickupDetailViewController.h"
#include "QZCProfile/QZCProfilePages.h"
#include "QZCProfile/Wallet/Service/QZMyWalletService.h"
#include "QZCUser/Manager/QZCCache.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "QZCUser/Personel/QZCAutoOnlineActionKind.h"
#include "QZCUser/Personel/QZCPersonelService.h"
#include "QZCUser/Manager/QZCUIEntryService.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "base/QZCConfirmRetry.h"
#include "os/foundation/UserDefaults.h"
#include "os/net/TransportError.h"
#include "os/webimage/WebImageManager.h"
#include "tests/tools/sandbox/GrabRoadFixture.h"
#include "os/foundation/NotificationCenter.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationController.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/Testing.h"
#include "tests/support/ui/Screens.h"
#include "ui/QZInternalBaseViewController.h"
#include "ui/QZToastView.h"

namespace {

class PersonalCentreRoadTest : public grabroad::GrabRoadTest {
 protected:
  void SetUp() override {
    GrabRoadTest::SetUp();
    QZCCache::sharedCache().removeObjectForKey(std::string(kQZPostmanExtendInfoCacheKey));
    os::UserDefaults::standardUserDefaults().synchronize();
    QZCProfileRegisterPages();
  }
  void TearDown() override {
    page_.reset();
    GrabRoadTest::TearDown();
  }
  void showCentre() {
    delegate_ = std::make_shared<grabroad::TestAppDelegate>();
    os::ui::Application::sharedApplication().setDelegate(delegate_);
    page_ = std::make_shared<QZPersonelViewController>();
    navigation_ = std::make_shared<os::ui::NavigationController>(page_);
    delegate_->window_ = os::ui::driver::show(navigation_);
    ASSERT_TRUE(waitFor([&] { return page_->viewModel()->successTimes() >= 1; }));
    // The page's registration asks the configuration centre for "kFerrowConfig"; its answer rebuilds the
    // rows and fetches the card again. The page is settled once that is back.
    ASSERT_TRUE(waitFor([&] {
      return page_->viewModel()->officalPhone() == "4000000000" && QZCTrellisSessionManager::requestsInFlight() == 0;
    }));
    os::RunLoop::main().advance(0.1);
  }
  std::string sql(const std::string& query) {
    std::string out = testsupport::run("sqlite3 -cmd '.timeout 10000' " + (dir_ / "sandbox.db").string() + " \"" + query + "\"");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::string balanceBySqlite() {
    return sql("SELECT printf('%d.%02d', s / 100, s % 100) FROM (SELECT SUM(CASE WHEN stream = 'withdraw' THEN "
               "-(cash_cents + pobmi_cents) WHEN frozen = 0 THEN cash_cents + pobmi_cents ELSE 0 END) AS s FROM ledger "
               "WHERE qz_user_id = '10001')");
  }
  std::shared_ptr<QZPersonalTopCell> card() {
    return std::dynamic_pointer_cast<QZPersonalTopCell>(page_->tableView()->cellForRowAtIndexPath(os::ui::IndexPath::forRow(0, 0)));
  }
  std::shared_ptr<QZActionSheetViewCell> row(long index) {
    auto table = page_->tableView();
    table->scrollToRowAtIndexPath(os::ui::IndexPath::forRow(index, 0), os::ui::TableViewScrollPosition::none, false);
    table->layoutIfNeeded();
    return std::dynamic_pointer_cast<QZActionSheetViewCell>(table->cellForRowAtIndexPath(os::ui::IndexPath::forRow(index, 0)));
  }
  size_t userInfoRequests() const {
    size_t n = 0;
    for (const auto& line : logLines()) n += line.find(" vendrel.pobble.delivery.userinfo ") != std::string::npos;
    return n;
  }

  // The app killed and started again: the page and everything in memory gone (the keeper's too: a
  // request still out is answered to nobody), the defaults read anew from their file.
  // (A switch still out holds its page until it is answered, in this test's process only.)
  void killTheApp() {
    page_.reset();
    navigation_.reset();
    delegate_->window_.reset();
    os::UserDefaults::resetStandardUserDefaults();
    QZCActionKeeper::shared().resetForRelaunch();
  }
  // The automatic switch's row: its second line and whether its switch is on.
  std::string switchLine() { return row(3)->subTitleLabel()->text(); }
  size_t count(const std::string& api) const {
    size_t n = 0;
    for (const auto& line : logLines()) n += line.find(" " + api + " ") != std::string::npos;
    return n;
  }

  std::shared_ptr<QZPersonelViewController> page_;
};

constexpr const char* kCentreDutyQuery = "vendrel.pobble.courier.online.query";
constexpr const char* kCentreAutoUpdate = "vendrel.pobble.courier.autoonline.update";
constexpr const char* kCentreAutoLine = "每天早上8点自动开始上班";

// Two of this week's three pick-ups on time: the card and the weekly page both read 66.67%, from the
// sandbox's one rounding.
TEST_F(PersonalCentreRoadTest, TheCardAndTheWeeklyPageRoundTheWeeksRateAlike) {
  auto& state = sandbox_->state();
  for (int i = 0; i < 3; ++i) {
    std::string group = createGroup(1, 60);
    ASSERT_EQ(state.grabOrder(group, "10001"), sandbox::GrabOutcome::Grabbed) << i;
    if (i == 0) {
      ASSERT_TRUE(state.setGroupStatus(group, -1));
    }
  }
  showCentre();
  auto top = card();
  ASSERT_TRUE(top);
  EXPECT_EQ(top->weeklyRateLabel()->text(), "66.67%");
  top->showWeeklyTakeRate();
  os::RunLoop::main().advance(0.5);
  auto weekly = std::dynamic_pointer_cast<QZPickupDetailViewController>(navigation_->viewControllers().back());
  ASSERT_TRUE(weekly);
  ASSERT_TRUE(waitFor([&] { return weekly->viewModel()->successTimes() >= 1; }));
  os::RunLoop::main().advance(0.2);
  ASSERT_TRUE(weekly->viewModel()->performanceForThisWeek());
  EXPECT_EQ(weekly->viewModel()->performanceForThisWeek()->graspRate, "66.67%");
  EXPECT_EQ(weekly->thisWeekView()->timeNumLabel()->text(), "66.67%");
  EXPECT_EQ(weekly->thisWeekView()->takeNumLabel()->text(), "3");
  testsupport::saveScreen(*delegate_->window_, "weekly_rounded_rate");
}

// The head image comes from the courier's avatar address (served here by the sandbox's files route):
// the placeholder until it arrives and when the address gives no picture. The wave under the card is
// drawn with its picture.
TEST_F(PersonalCentreRoadTest, TheHeadImageIsTheAvatarAndThePlaceholderOnFailure) {
  auto& state = sandbox_->state();
  std::filesystem::create_directories(dir_ / "files");
  auto picture = os::ui::Image::withColor(os::ui::Color::rgb(0x22AA44), {40, 40}, 2);
  testsupport::writeFile(dir_ / "files" / "avatar-10001.png", picture->pngData());
  std::string base = "https://localhost:" + std::to_string(sandbox_->gateway().port()) + "/files/";
  auto courier = state.courierByUserId("10001");
  ASSERT_TRUE(courier);
  courier->avatarUrl = base + "avatar-10001.png";
  ASSERT_TRUE(state.saveCourier(*courier));
  showCentre();
  auto top = card();
  ASSERT_TRUE(top);
  ASSERT_TRUE(waitFor([&] {
    auto shown = top->userImage()->image();
    return shown && shown->pixelWidth() == 80 && shown->pixelAt(10, 10) == picture->pixelAt(10, 10);
  }));
  top->layoutIfNeeded();
  auto wave = top->endLine()->image();
  ASSERT_TRUE(wave);
  auto pattern = os::ui::Image::named("波浪单位");
  ASSERT_TRUE(pattern);
  EXPECT_EQ(wave->size().width, top->bounds().size.width);
  EXPECT_EQ(wave->pixelAt(pattern->pixelWidth() + 3, 5), pattern->pixelAt(3, 5));
  testsupport::saveScreen(*delegate_->window_, "personal_centre_avatar");
  // His photo is kept in memory only: the cache's folder on disk never gets it (checked once a disk
  // step queued after any write of it has run).
  auto& images = os::webimage::WebImageManager::shared();
  bool queued = false;
  images.imageCache().removeImage("nothing-kept-under-this-key", true, [&] { queued = true; });
  ASSERT_TRUE(waitFor([&] { return queued; }));
  EXPECT_FALSE(images.imageCache().diskImageExists(images.cacheKeyForURL(base + "avatar-10001.png")));
  // An address without a picture: the placeholder.
  courier->avatarUrl = base + "missing.png";
  ASSERT_TRUE(state.saveCourier(*courier));
  long long successes = page_->viewModel()->successTimes();
  page_->viewModel()->reloadData();
  ASSERT_TRUE(waitFor([&] { return page_->viewModel()->successTimes() > successes; }));
  ASSERT_TRUE(waitFor([&] {
    bool asked = false;
    for (const auto& line : logLines()) asked |= line.find("/files/missing.png failed 404") != std::string::npos;
    return asked && QZCTrellisSessionManager::requestsInFlight() == 0;
  }));
  os::RunLoop::main().advance(0.2);
  top = card();
  ASSERT_TRUE(top);
  EXPECT_EQ(top->userImage()->image(), os::ui::Image::named("user_default"));
}

TEST_F(PersonalCentreRoadTest, CardAndWalletRowShowTheCourierAndTheLedgersBalance) {
  showCentre();
  auto top = card();
  ASSERT_TRUE(top);
  EXPECT_EQ(top->userName()->text(), "张三");
  EXPECT_EQ(top->postmanLabel()->text(), "守纪标兵");
  EXPECT_EQ(top->rateTagLabel()->text(), "4.6");
  auto wallet = row(1);
  ASSERT_TRUE(wallet);
  EXPECT_EQ(wallet->titleLabel()->text(), "我的钱包");
  EXPECT_EQ(wallet->detail2Label()->text(), balanceBySqlite());
  EXPECT_EQ(wallet->detail4Label()->text(), "余额");
  EXPECT_FALSE(wallet->detail2Label()->isHidden());
  EXPECT_TRUE(navigation_->isNavigationBarHidden());
  testsupport::saveScreen(*delegate_->window_, "personal_centre");
  // The list ends with the dial row (and log-out unless the host hides it), the number without
  // "tel://" and no arrow.
  long last = page_->viewModel()->numberOfRows() - 1;
  bool logout = !QZCUIEntryService::sharedInstance().isLogoutButtonHidden();
  if (logout) {
    EXPECT_EQ(row(last)->titleLabel()->text(), "退出登录");
  }
  // The number is the one the sandbox's configuration centre gives "kFerrowConfig" (the page's
  // registration asks for it).
  ASSERT_TRUE(waitFor([&] { return row(logout ? last - 1 : last)->detail5Label()->text() == "4000000000"; }))
      << row(logout ? last - 1 : last)->detail5Label()->text();
  auto dial = row(logout ? last - 1 : last);
  EXPECT_TRUE(dial->arrow()->isHidden());
  testsupport::saveScreen(*delegate_->window_, "personal_centre_end");
  // The cache now holds the courier's record.
  auto cached = QZCCache::sharedCache().objectForKey<QZPostmanExtendInfo>(std::string(kQZPostmanExtendInfoCacheKey));
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->userId, "10001");
}

TEST_F(PersonalCentreRoadTest, AWithdrawalRebuildsTheRowsWithAFreshBalance) {
  showCentre();
  size_t before = userInfoRequests();
  sandbox::Credit credit;
  credit.cashCents = 1000;
  sandbox::creditLedger(sandbox_->state(), "10001", credit);
  long long successes = page_->viewModel()->successTimes();
  os::NotificationCenter::defaultCenter().postNotificationName(kQZCWithDrawCashSuccessNotification);
  ASSERT_TRUE(waitFor([&] { return page_->viewModel()->successTimes() > successes; }));
  EXPECT_EQ(userInfoRequests(), before + 1);
  EXPECT_EQ(row(1)->detail2Label()->text(), balanceBySqlite());
}

// The balance changes at the service and the app reads it elsewhere (the wallet's summary: the wallet's
// page, or the keeper reading a held withdrawal's facts) while the centre stays below: back on the
// centre, its wallet row shows that newest balance, not the copy of its own earlier read, without
// reading anything itself.
TEST_F(PersonalCentreRoadTest, TheWalletRowShowsTheNewestBalanceTheAppReadElsewhere) {
  showCentre();
  std::string before = row(1)->detail2Label()->text();
  ASSERT_EQ(before, balanceBySqlite());
  size_t userInfos = userInfoRequests();
  sandbox::Credit credit;
  credit.cashCents = 1000;
  sandbox::creditLedger(sandbox_->state(), "10001", credit);
  bool read = false;
  ASSERT_TRUE(QZMyWalletService::sharedInstace()->getDetailFundsFlowingWithStartIndexSettlement(
      -1, 0, 1, [&](std::shared_ptr<QZAccoutIncome>) { read = true; }, [&](const os::ErrorRef&) { read = true; }));
  ASSERT_TRUE(waitFor([&] { return read; }));
  os::RunLoop::main().drain();
  EXPECT_NE(balanceBySqlite(), before);
  EXPECT_EQ(row(1)->detail2Label()->text(), balanceBySqlite());
  EXPECT_EQ(userInfoRequests(), userInfos);
}

// A fine comes while the centre is up (a world event); the penalties' page reads his information and
// shows the new score. Back on the centre, its card shows that newest read, not its own older copy.
TEST_F(PersonalCentreRoadTest, TheCardShowsTheNewestScoreTheAppReadElsewhere) {
  sandbox_->state().setSetting("standing.10001", R"({"handle_status": 1})");
  showCentre();
  ASSERT_TRUE(card());
  EXPECT_EQ(card()->scoreLabel()->text(), "当前扣分：-0分");
  size_t userInfos = userInfoRequests();
  sandbox::addPenalty(sandbox_->state(), "10001", {0, "SBXORDER5501", "超时未取件", 2, sandbox::nowMillis(), true});
  bool read = false;
  auto service = std::make_shared<QZCPersonelService>();  // as the penalties' page asks
  service->getInfo([&](std::shared_ptr<QZPostmanExtendInfo>) { read = true; },
                   [&](const std::optional<std::string>&) { read = true; });
  ASSERT_TRUE(waitFor([&] { return read; }));
  os::RunLoop::main().drain();
  page_->tableView()->layoutIfNeeded();
  EXPECT_EQ(card()->scoreLabel()->text(), "当前扣分：-2分");
  EXPECT_EQ(userInfoRequests(), userInfos + 1);  // the other page's read only: the centre asked nothing
  testsupport::saveScreen(*page_->view(), "personal_centre_score_read_elsewhere");
}

// No fault at all: the courier toggles "自动上班" on, off and on again. After each answer the switch shows
// what the service holds (the state the answer echoes, known before the keeper tells the centre the
// switch is answered): never the opposite, so no toggle sends the same state twice.
TEST_F(PersonalCentreRoadTest, TheAutomaticSwitchShowsWhatTheServiceHoldsAfterEveryToggle) {
  auto& state = sandbox_->state();
  showCentre();
  ASSERT_FALSE(state.duty("10001").autoOnline);
  EXPECT_FALSE(row(3)->switchView()->isOn());
  size_t sent = count(kCentreAutoUpdate);
  for (bool on : {true, false, true}) {
    SCOPED_TRACE(on);
    ASSERT_TRUE(os::ui::driver::tap(row(3)->switchView()));
    EXPECT_EQ(row(3)->switchView()->isOn(), !on);  // while it is out: what the service holds, under the loading
    ASSERT_TRUE(waitFor([&] { return count(kCentreAutoUpdate) == sent + 1 && QZCTrellisSessionManager::requestsInFlight() == 0; }));
    sent = count(kCentreAutoUpdate);
    os::RunLoop::main().drain();
    EXPECT_EQ(state.duty("10001").autoOnline, on);
    EXPECT_EQ(row(3)->switchView()->isOn(), on);
    EXPECT_EQ(QZCAutoOnlineActionKind::known(), std::optional<bool>(on));
    EXPECT_EQ(switchLine(), kCentreAutoLine);
  }
  testsupport::saveScreen(*delegate_->window_, "personal_centre_auto_switch_on");
}

// The switch tapped while the service holds its request (as a slow answer does): nothing looks switched
// before the service says so. The switch stays at what the service holds, under the page's loading,
// with no hold on its row (a request out now is the page's loading, not a hold); a second tap meanwhile
// sends nothing and moves nothing. Once the service has carried it out and answered, the switch shows the new state and
// the loading has gone. Both ways, one request each.
TEST_F(PersonalCentreRoadTest, WhileItsSwitchIsOutTheCentreShowsWhatTheServiceHoldsUnderItsLoading) {
  auto& state = sandbox_->state();
  showCentre();
  ASSERT_FALSE(state.duty("10001").autoOnline);
  state.setSetting("fault.slow-reply", std::string(kCentreAutoUpdate) + ":3600");
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    size_t sent = count(kCentreAutoUpdate);
    ASSERT_TRUE(os::ui::driver::tap(row(3)->switchView()));
    ASSERT_TRUE(waitFor([&] { return sandbox_->gateway().heldBack() == 1; }));
    os::RunLoop::main().advance(0.5);
    EXPECT_EQ(state.duty("10001").autoOnline, !on);
    EXPECT_EQ(row(3)->switchView()->isOn(), !on);
    EXPECT_TRUE(os::ui::ProgressHUD::HUDForView(*page_->view()));
    EXPECT_EQ(switchLine(), kCentreAutoLine);
    if (on) testsupport::saveScreen(*delegate_->window_, "personal_centre_auto_switch_out");
    os::ui::driver::tap(row(3)->switchView());  // tapped again meanwhile (the loading may take it): nothing is sent
    os::RunLoop::main().advance(0.5);
    EXPECT_EQ(row(3)->switchView()->isOn(), !on);
    sandbox_->gateway().releaseDelayed();
    ASSERT_TRUE(waitFor([&] { return state.duty("10001").autoOnline == on && QZCTrellisSessionManager::requestsInFlight() == 0; }));
    os::RunLoop::main().advance(2);
    EXPECT_EQ(row(3)->switchView()->isOn(), on);
    EXPECT_FALSE(os::ui::ProgressHUD::HUDForView(*page_->view()));
    EXPECT_EQ(switchLine(), kCentreAutoLine);
    EXPECT_EQ(count(kCentreAutoUpdate), sent + 1);
  }
}

// The switch's hold words, said when its request is lost while another toast is up, wait their turn; a
// read showing the state the service holds comes first, so they are never drawn.
TEST_F(PersonalCentreRoadTest, TheSwitchsHoldWordsWaitingBehindAnotherToastGoWhenAReadEndsTheHold) {
  auto& state = sandbox_->state();
  showCentre();
  auto window = delegate_->window_;
  QZToastView::presentToastWithin(page_->view(), QZToastIconType::none, "先到的话", 5);
  state.setSetting("fault.drop-request", kCentreAutoUpdate);
  page_->changeSwitchStatus(true);
  ASSERT_TRUE(waitFor([&] { return !page_->isAutoOnlineUnconfirmed() && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  ASSERT_FALSE(state.duty("10001").autoOnline);
  const std::string words = QZCActionWatch::words(kQZCAutoOnlineActionKind).message;
  for (double t = 0; t < 6; t += 0.25) {
    os::RunLoop::main().advance(0.25);
    ASSERT_FALSE(os::ui::driver::findByText(window, words)) << "at " << t + 0.25 << " s";
  }
  EXPECT_EQ(QZToastView::waitingToasts(*page_->view()), 0u);
  EXPECT_FALSE(row(3)->switchView()->isOn());
  state.setSetting("fault.drop-request", "");
}

// The automatic on-duty switch turned on, its answer lost after the server switched: the server's
// state is read at once and the switch shows it. Turned off with the answer and the read lost too: the
// switch is held (its row says so, the switch shows what was last read), and the centre opened again
// reads the server's state and shows it.
TEST_F(PersonalCentreRoadTest, ALostOnDutyAnswerIsReadAgain) {
  auto& state = sandbox_->state();
  showCentre();
  state.setSetting("fault.drop-reply", kCentreAutoUpdate);
  page_->changeSwitchStatus(true);
  ASSERT_TRUE(waitFor([&] { return QZCAutoOnlineActionKind::known().value_or(false); }));
  ASSERT_TRUE(waitFor([&] { return !page_->isAutoOnlineUnconfirmed() && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_TRUE(state.duty("10001").autoOnline);
  EXPECT_TRUE(row(3)->switchView()->isOn());
  EXPECT_EQ(switchLine(), kCentreAutoLine);
  // Off, with both the answer and the reading lost: held.
  state.setSetting("fault.drop-reply", "");
  state.setSetting("fault.drop-request", kCentreDutyQuery);
  size_t before = count(kCentreDutyQuery);
  state.setSetting("fault.drop-reply", kCentreAutoUpdate);
  page_->changeSwitchStatus(false);
  ASSERT_TRUE(waitFor([&] { return count(kCentreDutyQuery) == before + 1 && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_FALSE(state.duty("10001").autoOnline);
  EXPECT_TRUE(page_->isAutoOnlineUnconfirmed());
  EXPECT_TRUE(QZCAutoOnlineActionKind::known().value_or(false));  // what it was last read
  EXPECT_TRUE(row(3)->switchView()->isOn());
  EXPECT_EQ(switchLine(), kQZCAutoOnlineHeldLine);
  testsupport::saveScreen(*delegate_->window_, "personal_centre_duty_switch_held");
  // The centre opened again reads the server's state.
  state.setSetting("fault.drop-reply", "");
  state.setSetting("fault.drop-request", "");
  navigation_.reset();
  page_.reset();
  showCentre();
  ASSERT_TRUE(waitFor([&] { return !page_->isAutoOnlineUnconfirmed(); }));
  EXPECT_FALSE(QZCAutoOnlineActionKind::known().value_or(false));
  EXPECT_FALSE(row(3)->switchView()->isOn());
  EXPECT_EQ(switchLine(), kCentreAutoLine);
  testsupport::saveScreen(*delegate_->window_, "personal_centre_duty_read_again");
}

// The switch turned on is carried out, and answered, when the test lets it go, after the app gave up
// (its request time-out lowered to 1 s here): the read after it still finds it off, which shows it not made
// yet. The switch shows off, as the service holds it, ready again (no hold on its row; "请求超时" is not
// said), and the toggle on sends the same switch again at once (a second "on" is harmless), itself
// answered late; a read after a wait finds it on once the server has switched.
TEST_F(PersonalCentreRoadTest, AnOnDutySwitchCarriedOutAfterTheAppGaveUpIsReadyAgainUntilTheServerHasMadeIt) {
  auto& state = sandbox_->state();
  showCentre();
  page_->orderService()->sessionManager()->transport()->setTimeoutInterval(1);
  state.setSetting("fault.slow-reply", std::string(kCentreAutoUpdate) + ":3600");
  size_t reads = count(kCentreDutyQuery);
  page_->changeSwitchStatus(true);
  ASSERT_TRUE(waitFor([&] { return count(kCentreDutyQuery) == reads + 1 && QZCTrellisSessionManager::requestsInFlight() == 0; }, 20));
  os::RunLoop::main().drain();
  EXPECT_FALSE(state.duty("10001").autoOnline);
  ASSERT_TRUE(QZCActionKeeper::shared().held(kQZCAutoOnlineActionKind, "")->notMadeYet);
  EXPECT_FALSE(page_->isAutoOnlineUnconfirmed());
  EXPECT_FALSE(QZCAutoOnlineActionKind::known().value_or(false));
  EXPECT_FALSE(row(3)->switchView()->isOn());
  EXPECT_EQ(switchLine(), kCentreAutoLine);
  EXPECT_FALSE(os::ui::driver::findByText(delegate_->window_, "请求超时"));

  os::RunLoop::main().advance(1.6);  // the hold's message has gone
  page_->changeSwitchStatus(true);  // the same switch again
  ASSERT_TRUE(waitFor([&] {
    return os::ui::driver::findByText(delegate_->window_, kQZCAutoOnlineHeldMessage) != nullptr;
  }, 20));
  testsupport::saveScreen(*delegate_->window_, "personal_centre_duty_switch_being_confirmed");
  // The app has given up on the second too; the sandbox carries both out, the first first.
  ASSERT_TRUE(waitFor([&] {
    return sandbox_->gateway().heldBack(kCentreAutoUpdate) == 2 && QZCTrellisSessionManager::requestsInFlight() == 0;
  }, 20));
  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return state.duty("10001").autoOnline; }, 20));
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0 && count(kCentreAutoUpdate) == 2; }, 20));
  ASSERT_TRUE(advanceUntil([&] { return !QZCActionKeeper::shared().held(kQZCAutoOnlineActionKind, ""); },
                           QZCConfirmRetry::kLongestWait + 1));
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_TRUE(QZCAutoOnlineActionKind::known().value_or(false));
  EXPECT_TRUE(row(3)->switchView()->isOn());
  EXPECT_EQ(switchLine(), kCentreAutoLine);
  EXPECT_EQ(count(kCentreAutoUpdate), 2u);
  EXPECT_TRUE(state.duty("10001").autoOnline);
}

// The switch turned on is held by the sandbox past the app's time-out (lowered to 1 s here) when the
// app is killed. After the relaunch the keeper keeps it and reads it: off, not made yet while the first
// switch may still be made, so the centre shows it off and ready again, and the toggle on sends the same
// switch again (held back by the sandbox too); once the sandbox has carried both out, the next read
// shows it on and nothing is kept any more.
TEST_F(PersonalCentreRoadTest, AnUnconfirmedOnDutySwitchKeptAcrossARelaunchIsReadyAgainUntilTheServerHasMadeIt) {
  auto& state = sandbox_->state();
  showCentre();
  page_->orderService()->sessionManager()->transport()->setTimeoutInterval(1);
  state.setSetting("fault.slow-reply", std::string(kCentreAutoUpdate) + ":3600");
  page_->changeSwitchStatus(true);
  auto notMadeYet = [&] {
    auto held = QZCActionKeeper::shared().held(kQZCAutoOnlineActionKind, "");
    return held && held->notMadeYet && QZCTrellisSessionManager::requestsInFlight() == 0;
  };
  ASSERT_TRUE(waitFor(notMadeYet, 20));
  EXPECT_FALSE(state.duty("10001").autoOnline);

  killTheApp();
  showCentre();
  ASSERT_TRUE(waitFor(notMadeYet));
  os::RunLoop::main().drain();
  EXPECT_FALSE(page_->isAutoOnlineUnconfirmed());
  EXPECT_FALSE(row(3)->switchView()->isOn());
  EXPECT_EQ(switchLine(), kCentreAutoLine);
  page_->orderService()->sessionManager()->transport()->setTimeoutInterval(1);
  page_->changeSwitchStatus(true);  // the same switch again
  ASSERT_TRUE(waitFor([&] {
    return os::ui::driver::findByText(delegate_->window_, kQZCAutoOnlineHeldMessage) != nullptr;
  }, 20));
  ASSERT_TRUE(waitFor(notMadeYet));
  EXPECT_FALSE(state.duty("10001").autoOnline);

  ASSERT_TRUE(waitFor([&] {
    sandbox_->gateway().releaseDelayed();
    return count(kCentreAutoUpdate) == 2;
  }));
  ASSERT_TRUE(waitFor([&] { return state.duty("10001").autoOnline; }));
  ASSERT_TRUE(advanceUntil([&] { return !QZCActionKeeper::shared().held(kQZCAutoOnlineActionKind, ""); },
                           QZCConfirmRetry::kLongestWait + 1));
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_TRUE(row(3)->switchView()->isOn());
  EXPECT_EQ(count(kCentreAutoUpdate), 2u);
  os::UserDefaults::resetStandardUserDefaults();
  EXPECT_FALSE(os::UserDefaults::standardUserDefaults().stringForKey(
      QZCActionKeeper::defaultsKey(kQZCAutoOnlineActionKind, "10001")));
  EXPECT_TRUE(QZCAutoOnlineActionKind::known().value_or(false));
}

// The automatic switch turned on, its answer slow, and the app killed before it comes. After the
// relaunch the switch kept before it was sent is read by itself: off, not made yet, and the centre shows
// what the service holds (off, no hold on its row); a toggle off only reads: nothing asking the other
// state is sent that the killed app's switch could overtake. The service carries that switch out late:
// the centre follows (on). A toggle then switches it off, which is where it ends.
TEST_F(PersonalCentreRoadTest, AnAutomaticSwitchOutWhenTheAppIsKilledIsKeptAndFollowedWhenCarriedOut) {
  auto& state = sandbox_->state();
  showCentre();
  // Killed before the answer comes: the request, still out in this test's process, ends there 1 s later
  // with no app to hear it (the sandbox holds it back until the test releases it).
  page_->orderService()->sessionManager()->transport()->setTimeoutInterval(1);
  state.setSetting("fault.slow-reply", std::string(kCentreAutoUpdate) + ":3600");
  page_->changeSwitchStatus(true);
  killTheApp();
  showCentre();
  ASSERT_TRUE(waitFor([&] {
    auto held = QZCActionKeeper::shared().held(kQZCAutoOnlineActionKind, "");
    return held && held->notMadeYet && QZCTrellisSessionManager::requestsInFlight() == 0;
  }));
  os::RunLoop::main().drain();
  EXPECT_FALSE(state.duty("10001").autoOnline);
  EXPECT_FALSE(page_->isAutoOnlineUnconfirmed());
  EXPECT_FALSE(row(3)->switchView()->isOn());
  EXPECT_EQ(switchLine(), kCentreAutoLine);
  testsupport::saveScreen(*delegate_->window_, "personal_centre_duty_switch_not_made_yet_after_a_kill");
  page_->changeSwitchStatus(false);  // read only
  os::RunLoop::main().drain();        // the tap's words come in the turn after it
  EXPECT_TRUE(os::ui::driver::findByText(delegate_->window_, kQZCAutoOnlineHeldMessage));
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_EQ(count(kCentreAutoUpdate), 0u);  // the killed app's switch is still held back

  // The killed app's switch is carried out late; its answer reaches no keeper. The next read shows it.
  ASSERT_TRUE(waitFor([&] {
    sandbox_->gateway().releaseDelayed();
    return state.duty("10001").autoOnline;
  }));
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  ASSERT_TRUE(advanceUntil([&] { return !QZCActionKeeper::shared().held(kQZCAutoOnlineActionKind, ""); },
                           QZCConfirmRetry::kLongestWait + 1));
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_TRUE(row(3)->switchView()->isOn());
  EXPECT_EQ(switchLine(), kCentreAutoLine);

  // His next toggle goes through, and nothing older comes after it.
  state.setSetting("fault.slow-reply", "");
  page_->changeSwitchStatus(false);
  ASSERT_TRUE(waitFor([&] { return !QZCAutoOnlineActionKind::known().value_or(false) && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_FALSE(state.duty("10001").autoOnline);
  EXPECT_EQ(count(kCentreAutoUpdate), 2u);
}

// The service unreachable at the toggle (refused at the connection): the switch never left the phone,
// so nothing was switched. A plain failure with the network's message; nothing is held (no "确认中",
// no reads on their own) and once the service is back the next toggle switches.
TEST_F(PersonalCentreRoadTest, AnOnDutySwitchThatNeverLeftThePhoneIsAPlainFailureAndTheNextToggleSwitches) {
  showCentre();
  stopService();
  page_->changeSwitchStatus(true);
  ASSERT_TRUE(waitFor([&] {
    return os::ui::driver::findByText(delegate_->window_,
                                      os::net::transportErrorMessage(os::net::TransportErrorCode::cannotConnect)) != nullptr;
  })) << os::ui::driver::dump(*delegate_->window_);
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  os::RunLoop::main().drain();
  EXPECT_FALSE(page_->isAutoOnlineUnconfirmed());
  EXPECT_FALSE(QZCAutoOnlineActionKind::known().value_or(false));
  EXPECT_FALSE(row(3)->switchView()->isOn());

  os::RunLoop::main().advance(12);
  startServiceAgain();
  os::RunLoop::main().advance(13);
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_FALSE(sandbox_->state().duty("10001").autoOnline);
  page_->changeSwitchStatus(true);
  ASSERT_TRUE(waitFor([&] { return QZCAutoOnlineActionKind::known().value_or(false); }));
  EXPECT_FALSE(os::ui::driver::findByText(delegate_->window_, kQZCAutoOnlineHeldMessage));
  EXPECT_TRUE(sandbox_->state().duty("10001").autoOnline);
}

// The same toggle with the service unreachable, the courier going on to another page at once: the
// failure comes while that page covers the centre. Nothing is said there; back on the centre, the
// network's message shows, once, over the switch showing the stored state.
TEST_F(PersonalCentreRoadTest, AnOnDutySwitchFailureThatComesUnderAnotherPageIsToldBackOnTheCentre) {
  showCentre();
  auto window = delegate_->window_;
  std::string text = os::net::transportErrorMessage(os::net::TransportErrorCode::cannotConnect);
  stopService();
  page_->changeSwitchStatus(true);
  navigation_->pushViewController(std::make_shared<QZInternalBaseViewController>(), false);
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  os::RunLoop::main().drain();
  os::RunLoop::main().advance(2);  // longer than the message stays
  EXPECT_FALSE(os::ui::driver::findByText(window, text));
  EXPECT_FALSE(page_->isAutoOnlineUnconfirmed());

  navigation_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.1);
  EXPECT_TRUE(os::ui::driver::findByText(window, text)) << os::ui::driver::dump(*window);
  EXPECT_FALSE(row(3)->switchView()->isOn());
  testsupport::saveScreen(*window, "personal_centre_duty_failure_told_back_on_the_centre");
  os::RunLoop::main().advance(2);
  navigation_->pushViewController(std::make_shared<QZInternalBaseViewController>(), false);
  os::RunLoop::main().advance(0.1);
  navigation_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.1);
  EXPECT_FALSE(os::ui::driver::findByText(window, text));
  startServiceAgain();
}

// The same failure under another page, and the centre goes before the courier saw it: the keeper keeps
// the words for him, and the next centre he opens says them, once.
TEST_F(PersonalCentreRoadTest, AnOnDutySwitchFailureWhoseCentreWentUnseenIsToldByTheNextCentre) {
  showCentre();
  std::string text = os::net::transportErrorMessage(os::net::TransportErrorCode::cannotConnect);
  stopService();
  page_->changeSwitchStatus(true);
  navigation_->pushViewController(std::make_shared<QZInternalBaseViewController>(), false);
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  os::RunLoop::main().drain();
  os::RunLoop::main().advance(2);
  EXPECT_FALSE(os::ui::driver::findByText(delegate_->window_, text));
  std::weak_ptr<QZPersonelViewController> gone = page_;
  navigation_->setViewControllers({std::make_shared<QZInternalBaseViewController>()}, false);
  page_.reset();
  os::RunLoop::main().advance(0.5);
  ASSERT_TRUE(gone.expired());
  startServiceAgain();

  ASSERT_NO_FATAL_FAILURE(showCentre());
  EXPECT_TRUE(os::ui::driver::findByText(delegate_->window_, text)) << os::ui::driver::dump(*delegate_->window_);
  os::RunLoop::main().advance(2);
  ASSERT_NO_FATAL_FAILURE(showCentre());
  EXPECT_FALSE(os::ui::driver::findByText(delegate_->window_, text));
}

// The same failure while the courier reads the dial alert he opened over the centre: the alert leaves
// the centre on screen beneath it, and its end brings the centre no appearance. Nothing is said under
// the alert; once he cancels it, the network's message shows on the centre at once.
TEST_F(PersonalCentreRoadTest, AnOnDutySwitchFailureThatComesUnderTheDialAlertIsToldOnceItHasGone) {
  showCentre();
  auto window = delegate_->window_;
  std::string text = os::net::transportErrorMessage(os::net::TransportErrorCode::cannotConnect);
  long last = page_->viewModel()->numberOfRows() - 1;
  long dial = QZCUIEntryService::sharedInstance().isLogoutButtonHidden() ? last : last - 1;
  ASSERT_EQ(row(dial)->detail5Label()->text(), "4000000000");
  stopService();
  page_->changeSwitchStatus(true);
  ASSERT_TRUE(os::ui::driver::tap(row(dial)));
  auto alert = os::ui::driver::visibleAlert();
  ASSERT_TRUE(alert && alert->controller) << os::ui::driver::dump(*window);
  EXPECT_EQ(alert->message, "确定要拨打电话\n4000000000");
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  os::RunLoop::main().drain();
  os::RunLoop::main().advance(2);  // longer than the message stays
  EXPECT_FALSE(os::ui::driver::findByText(window, text));
  EXPECT_FALSE(page_->isAutoOnlineUnconfirmed());

  ASSERT_TRUE(os::ui::driver::pressAlertButton("取消"));
  os::RunLoop::main().drain();
  EXPECT_TRUE(os::ui::driver::findByText(window, text)) << os::ui::driver::dump(*window);
  EXPECT_EQ(navigation_->topViewController(), page_);
  EXPECT_FALSE(row(3)->switchView()->isOn());
  testsupport::saveScreen(*window, "personal_centre_duty_failure_told_once_the_alert_has_gone");
  os::RunLoop::main().advance(2);
  startServiceAgain();
}

TEST_F(PersonalCentreRoadTest, TheOnDutySwitchStoresOnlyWhatTheServerHolds) {
  showCentre();
  auto switchRow = row(3);
  ASSERT_TRUE(switchRow && switchRow->switchView());
  EXPECT_FALSE(switchRow->switchView()->isOn());
  EXPECT_TRUE(switchRow->arrow()->isHidden());
  page_->changeSwitchStatus(true);
  ASSERT_TRUE(waitFor([&] { return QZCAutoOnlineActionKind::known().value_or(false); }));
  EXPECT_TRUE(sandbox_->state().duty("10001").autoOnline);
  page_->refreshPage();
  EXPECT_TRUE(row(3)->switchView()->isOn());
  // Rows scrolled away and back never carry a switch of another row.
  for (long i = 1; i < page_->viewModel()->numberOfRows(); ++i) {
    if (i != 3) {
      EXPECT_FALSE(row(i)->switchView()) << i;
    }
  }
}

TEST_F(PersonalCentreRoadTest, TheCardShowsEachStandingAndTheStarsFollowTheRating) {
  showCentre();
  auto top = card();
  ASSERT_TRUE(top);
  struct Case {
    long long status;
    const char* word;
    const char* score;
    bool scoreTap;
  } cases[] = {{0, "守纪标兵", "", false},
               {1, "警告中", "当前扣分：-3分", true},
               {2, "冻结中", "当前扣分：-12分", true},
               {3, "黑名单", "因服务管控被列入黑名单", true},
               {4, "黑名单", "因服务管控被列入黑名单", true}};  // unknown: left as it was
  for (const auto& c : cases) {
    auto info = std::make_shared<QZPostmanDisplayInfo>();
    info->extendInfo = std::make_shared<QZPostmanExtendInfo>();
    info->extendInfo->name = "张三";
    info->extendInfo->handleStatus = c.status;
    info->extendInfo->score = c.status == 1 ? 3 : 12;
    info->extendInfo->rateOfGoodRemarks = "3.5";
    info->extendInfo->timesOfTakePackage = "128";
    info->extendInfo->rateOfTakePackagePerWeak = "0.956";
    top->setItem(info);
    top->layoutIfNeeded();
    EXPECT_EQ(top->postmanLabel()->text(), c.word) << c.status;
    EXPECT_EQ(top->scoreLabel()->text(), c.score) << c.status;
    EXPECT_EQ(!top->scoreControl()->isHidden(), c.scoreTap) << c.status;
    EXPECT_EQ(top->weeklyRateLabel()->text(), "95.60%");
    testsupport::saveScreen(*top, "personal_centre_card_" + std::to_string(c.status));
  }
  struct Stars {
    double rate;
    const char* text;
    double lit;  // stars' width
  } stars[] = {{7, "5.0", 5}, {-1, "0.0", 0}, {3.5, "3.5", 3.5}};
  for (const auto& s : stars) {
    top->setGoodMarkRate(s.rate);
    EXPECT_EQ(top->rateTagLabel()->text(), s.text);
    double d = os::ui::Image::named("星3")->size().width;
    EXPECT_DOUBLE_EQ(top->frontStars()->frame().size.width, s.lit * d + 2 * std::floor(s.lit));
  }
}

TEST_F(PersonalCentreRoadTest, HiddenLogoutEndsTheListWithTheDialRowAndACachedStrangerIsNotShown) {
  auto stranger = std::make_shared<QZPostmanExtendInfo>();
  stranger->userId = "99999";
  stranger->name = "王五";
  QZCCache::sharedCache().setObject(stranger, std::string(kQZPostmanExtendInfoCacheKey));
  QZCUIEntryService::sharedInstance().setLogoutButtonHidden(true);
  auto model = std::make_shared<QZPersonelViewModel>();
  model->reloadData();
  QZCUIEntryService::sharedInstance().setLogoutButtonHidden(false);
  EXPECT_FALSE(model->displayInfo()->extendInfo);
  auto last = model->dataAtRow(model->numberOfRows() - 1);
  ASSERT_TRUE(last);
  EXPECT_EQ(std::get<std::shared_ptr<QZActionSheetItem>>(*last)->title, kQZOfficialTelTitleDefault);
  EXPECT_EQ(model->myWallet()->datailInfo1, "--.--");
  // The feedback address carries user id, company code, company user id and mobile, in that order.
  bool found = false;
  for (long i = 0; i < model->numberOfRows(); ++i) {
    auto r = model->dataAtRow(i);
    auto item = std::get_if<std::shared_ptr<QZActionSheetItem>>(&*r);
    if (!item || (*item)->title != "问题反馈") continue;
    found = true;
    ASSERT_TRUE((*item)->jumpUrl);
    EXPECT_NE((*item)->jumpUrl->find("cfs_100716=10001&cfs_101061=SBX&cfs_101062=SBX1001&cfs_101063=13800000001"),
              std::string::npos);
    EXPECT_EQ((*item)->jumpUrl->rfind("https://", 0), 0u);
  }
  EXPECT_TRUE(found);
  // A configuration change of the same values keeps the rows; a new title rebuilds them.
  auto before = model->dataAtRow(1);
  model->update(kQZFerrowConfigKey, {{kQZOfficialTelKey, model->officalPhone()}, {kQZOfficialTelTitleKey, model->officalPhoneTitle()}});
  EXPECT_EQ(std::get<std::shared_ptr<QZActionSheetItem>>(*model->dataAtRow(1)), std::get<std::shared_ptr<QZActionSheetItem>>(*before));
  model->update(kQZFerrowConfigKey, {{kQZOfficialTelKey, model->officalPhone()}, {kQZOfficialTelTitleKey, "联系客服"}});
  EXPECT_NE(std::get<std::shared_ptr<QZActionSheetItem>>(*model->dataAtRow(1)), std::get<std::shared_ptr<QZActionSheetItem>>(*before));
  waitFor([] { return QZCTrellisSessionManager::requestsInFlight() == 0; });
}

}  // namespace
