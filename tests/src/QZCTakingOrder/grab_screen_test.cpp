// The grab list screen against the loopback test gateway: what the road test against the sandbox
// cannot arrange (replies overtaking each other, every push type, a screen that has gone).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Keeper/QZCActionWatch.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabActionKind.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderViewController.h"
#include "os/foundation/UserDefaults.h"
#include "QZCUser/Push/QZCPushService.h"
#include "QZCUser/Voice/QZVoiceUtil.h"
#include "os/foundation/NotificationCenter.h"
#include "os/media/Media.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Refresh.h"
#include "os/ui/Testing.h"
#include "os/ui/Window.h"
#include "tests/src/QZCTakingOrder/GrabFixture.h"
#include "tests/support/ui/Screens.h"
#include "ui/QZInternalBaseViewController.h"
#include "ui/QZToastView.h"

namespace {

// Outcomes kept untold for the signed-in courier from before a relaunch, as his stored record holds them.
void keepUntoldAcrossARelaunch(std::vector<QZCActionOutcome> untold) {
  QZCGrabActionKind::ensureRegistered();
  const std::string courier = QZCActionKeeper::signedInCourier();
  ASSERT_FALSE(courier.empty());
  QZCActionKeeper::Record record;
  record.untold = std::move(untold);
  auto& defaults = os::UserDefaults::standardUserDefaults();
  defaults.setObject(os::Value(QZCActionKeeper::text(kQZCGrabActionKind, courier, record)),
                     QZCActionKeeper::defaultsKey(kQZCGrabActionKind, courier));
  ASSERT_TRUE(defaults.synchronize());
  QZCActionKeeper::shared().resetForRelaunch();
}

// A grab of a two-order group made and answered in time: said on the list, no pick-up page.
void twoOrderGrabMade(const std::string& group) {
  QZCGrabAsked asked;
  asked.orderIds = {"9100009", "9100010"};
  asked.tasks = 2;
  auto begun = QZCActionKeeper::shared().begin(kQZCGrabActionKind, group, asked.value());
  ASSERT_EQ(begun.verdict, QZCActionKeeper::Begin::send);
  QZCActionWatch::sent(begun.ticket, nullptr, std::string(kQZCGrabMadeMessage));
}

using os::Value;

class TestAppDelegate : public os::ui::ApplicationDelegate {
 public:
  std::shared_ptr<os::ui::Window> window() const override { return window_; }
  std::shared_ptr<os::ui::Window> window_;
};

Value reply(std::initializer_list<const char*> groups, long long windowMs = 3600000) {
  Value list = Value::array();
  long long orderId = 9100001;
  for (const char* id : groups) {
    Value task = {{"order_id", orderId++},
                  {"receiver_province", "上海市"},
                  {"sender_address", "杭州市西湖区文三路1号"},
                  {"carryout_start_time", 0},
                  {"carryout_end_time", windowMs}};
    Value group = {{"task_group_id", id}, {"reward", "3"}};
    group["task_list"]["task_dto"] = Value::array({task});
    list.push_back(group);
  }
  Value data;
  data["task_group_list"]["task_group_dispatch_record_dto"] = list;
  return data;
}

std::string envelope(const Value& data) {
  return os::jsonText({{testsupport::TestGateway::responseKey(kQZCGrabTaskListAPI), {{"is_success", true}, {"data", data}}}});
}

class GrabScreenTest : public grabtest::GrabTest {
 protected:
  void SetUp() override {
    GrabTest::SetUp();
    os::media::sim::reset();
    os::ui::driver::reset();
    os::ui::Application::sharedApplication().setState(os::ui::ApplicationState::active);
  }
  void TearDown() override {
    screen_.reset();
    if (delegate_) delegate_->window_.reset();
    os::ui::driver::reset();
    QZCPushService::sharedInstance().resetForTesting();
    os::ui::Application::sharedApplication().reset();
    QZVoiceUtil::reset();
    GrabTest::TearDown();
  }
  void show() {
    delegate_ = std::make_shared<TestAppDelegate>();
    os::ui::Application::sharedApplication().setDelegate(delegate_);
    screen_ = std::make_shared<QZCGrabOrderViewController>();
    screen_->setViewFrame(os::ui::Rect(0, 0, 375, 667));
    delegate_->window_ = os::ui::driver::show(std::make_shared<os::ui::NavigationController>(screen_));
  }
  std::vector<std::string> prompts() {
    os::media::sim::waitForMediaQueue();
    os::RunLoop::main().drain();
    std::vector<std::string> names;
    for (const auto& e : os::media::sim::events()) {
      if (e.kind == os::media::sim::EventKind::play) names.push_back(std::filesystem::path(e.path).stem().string());
    }
    return names;
  }
  std::shared_ptr<TestAppDelegate> delegate_;
  std::shared_ptr<QZCGrabOrderViewController> screen_;
};

TEST_F(GrabScreenTest, AnOlderReplyNeverReplacesTheListOfANewerLoad) {
  std::atomic<int> asked{0};
  std::atomic<int> answered{0};
  gateway_.on(kQZCGrabTaskListAPI, [&](const Value&) {
    bool first = asked++ == 0;
    auto r = testsupport::net::Reply::json(envelope(first ? reply({"OLD"}) : reply({"NEW1", "NEW2"})));
    if (first) r.delay = 1.0;  // the first load's reply comes last
    ++answered;
    return r;
  });
  show();
  ASSERT_TRUE(waitFor([&] { return asked == 1; }));
  screen_->requestGrabOrdersData();
  ASSERT_TRUE(waitFor([&] { return screen_->viewModel()->count() == 2; }));
  ASSERT_TRUE(waitFor([&] { return answered == 2; }));
  ASSERT_TRUE(takingordertest::waitForGatewayReplies());  // the old reply has reached the screen
  EXPECT_EQ(screen_->viewModel()->count(), 2u);
  EXPECT_EQ((*screen_->viewModel()->orders())[0]->groupId(), "NEW1");
}

TEST_F(GrabScreenTest, PushesReloadAndOnlyOrderEventsInFrontHaveAPrompt) {
  gateway_.succeed(kQZCGrabTaskListAPI, reply({"TG1"}));
  show();
  ASSERT_TRUE(waitFor([&] { return gateway_.count(kQZCGrabTaskListAPI) == 1; }));
  struct Case {
    long long type;
    Value message;
    bool active;
    std::vector<std::string> prompts;
  } cases[] = {
      {10, Value::object(), true, {"new_order"}},
      {11, Value::object(), true, {"company_order"}},
      {12, Value::object(), true, {"appending_order"}},
      {17, {{"cancel_type", true}}, true, {"cancel_order"}},
      {17, {{"cancel_type", "false"}}, true, {}},
      {99, Value::object(), true, {}},
      {1001, Value::object(), true, {}},
      {10, Value::object(), false, {}},
  };
  size_t loads = 1;
  for (const auto& c : cases) {
    os::media::sim::reset();
    os::ui::Application::sharedApplication().setState(c.active ? os::ui::ApplicationState::active
                                                               : os::ui::ApplicationState::background);
    screen_->onReceiveMessage(c.message, c.type);
    ++loads;
    ASSERT_TRUE(waitFor([&] { return gateway_.count(kQZCGrabTaskListAPI) == loads; })) << c.type;
    EXPECT_EQ(prompts(), c.prompts) << c.type << " " << c.message;
  }
}

// Grab outcomes the courier has not seen, taken together by the list: each is told in turn, in the order
// they settled, none dropped.
TEST_F(GrabScreenTest, EveryUntoldGrabOutcomeIsToldInTurn) {
  gateway_.succeed(kQZCGrabTaskListAPI, reply({"TG1"}));
  const std::int64_t t = static_cast<std::int64_t>(os::Date::now().timeIntervalSince1970() * 1000);
  ASSERT_NO_FATAL_FAILURE(keepUntoldAcrossARelaunch({{kQZCGrabActionKind, "TG7", "notMade", "抢单未成功，任务已被抢走", t - 2000},
                                                     {kQZCGrabActionKind, "TG8", "refused", "抢单失败，请稍后再试", t - 1000}}));
  show();
  std::vector<std::string> seen;
  for (int i = 0; i < 80; ++i) {
    for (const char* text : {"抢单未成功，任务已被抢走", "抢单失败，请稍后再试"}) {
      if (os::ui::driver::findByText(screen_->view(), text) && (seen.empty() || seen.back() != text)) seen.push_back(text);
    }
    os::RunLoop::main().advance(0.1);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"抢单未成功，任务已被抢走", "抢单失败，请稍后再试"}));
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCGrabActionKind, "TG7"));
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCGrabActionKind, "TG8"));
}

// What the list lays over itself once its reads come back: the frozen-account panel (his standing says
// his account is frozen) or the help-centre page (the duty state says he is off duty).
struct ListCoverRow {
  const char* name;
  bool online;
  long long handleStatus;
  bool frozen;  // the frozen-account panel (else the help-centre page) covers the list
};
void PrintTo(const ListCoverRow& row, std::ostream* out) { *out << row.name; }

class GrabScreenCoverTest : public GrabScreenTest, public ::testing::WithParamInterface<ListCoverRow> {
 protected:
  std::shared_ptr<os::ui::View> cover() const {
    if (GetParam().frozen) return screen_->frozenAccountView();
    return screen_->helpCenterWebView();
  }
};

// A grab refused while no list was there, its words kept for the courier, is told as soon as he sees the
// list, before the list's reads of his standing and duty state come back; they say his account is frozen,
// or that he is off duty. The frozen-account panel, or the help-centre page, comes up over the list, yet
// the refusal's words stay in front of it: he sees them, for their whole time, and they are not told
// again when he sees the list again.
TEST_P(GrabScreenCoverTest, WordsToldAsTheListOpensStayInFrontOfWhatComesUpOverTheList) {
  const ListCoverRow& row = GetParam();
  const std::string words = "账户已冻结，无法抢单";
  gateway_.succeed(kQZCGrabTaskListAPI, reply({"TG1"}));
  gateway_.succeed("vendrel.pobble.courier.online.query", {{"online", row.online}, {"auto_online", false}});
  gateway_.succeed("vendrel.pobble.delivery.userinfo", {{"handle_status", row.handleStatus}, {"score", 12}, {"frezee_date", "2099-12-31"}});
  ASSERT_NO_FATAL_FAILURE(keepUntoldAcrossARelaunch(
      {{kQZCGrabActionKind, "TG7", "refused", words, static_cast<std::int64_t>(os::Date::now().timeIntervalSince1970() * 1000) - 1000}}));
  show();
  // Told once he sees the list, while its reads are out; then every reply comes (the clock stays).
  auto said = [&] { return os::ui::driver::findByText(screen_->view(), words); };
  ASSERT_TRUE(waitFor([&] { return said() != nullptr; }));
  ASSERT_TRUE(takingordertest::waitForGatewayReplies());
  os::RunLoop::main().advance(0.01);
  EXPECT_EQ(gateway_.count("vendrel.pobble.delivery.userinfo"), 1u);
  EXPECT_EQ(screen_->isOnDuty(), row.online);
  ASSERT_TRUE(os::ui::driver::isVisible(*cover()));  // over the list
  EXPECT_TRUE(testsupport::drawnOver(*screen_->tableView(), *delegate_->window_));
  auto label = said();
  ASSERT_TRUE(label);
  EXPECT_TRUE(os::ui::driver::isVisible(*label));
  EXPECT_FALSE(testsupport::drawnOver(*label, *delegate_->window_)) << os::ui::driver::dump(*delegate_->window_);
  testsupport::saveScreen(*delegate_->window_, std::string("grab_screen_told_over_") + row.name);
  os::RunLoop::main().advance(1.9);  // still up for its whole time
  label = said();
  ASSERT_TRUE(label);
  EXPECT_FALSE(testsupport::drawnOver(*label, *delegate_->window_));
  os::RunLoop::main().advance(0.2 + QZToastView::kFadeDuration + 0.01);
  EXPECT_FALSE(said());
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCGrabActionKind, "TG7"));
  // He goes to another page and back: the list is seen again, his standing read again; nothing is said.
  auto navigation = screen_->navigationController();
  ASSERT_TRUE(navigation);
  navigation->pushViewController(std::make_shared<os::ui::ViewController>(), false);
  os::RunLoop::main().advance(0.01);
  navigation->popViewControllerAnimated(false);
  ASSERT_TRUE(takingordertest::waitForGatewayReplies());
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(gateway_.count("vendrel.pobble.delivery.userinfo"), 2u);
  EXPECT_TRUE(os::ui::driver::isVisible(*cover()));
  EXPECT_FALSE(said());
}

const ListCoverRow kListCoverRows[] = {
    {"FrozenAccountPanel", true, 2, true},
    {"HelpCentrePageOffDuty", false, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Covers, GrabScreenCoverTest, ::testing::ValuesIn(kListCoverRows),
                         [](const ::testing::TestParamInfo<ListCoverRow>& info) { return std::string(info.param.name); });

// A grab made is told on the list as a toast that waits behind another toast up there; the list is
// covered (his centre) before its turn, and he signs out: the list goes, and its toasts go to the window,
// showing the sign-in page now. His "抢单成功" never shows there; it goes back to the keeper for him,
// and the list tells it once he is back.
TEST_F(GrabScreenTest, AGrabsToastWaitingAsTheCourierSignsOutIsToldAfterHisNextSignInOnly) {
  gateway_.succeed(kQZCGrabTaskListAPI, reply({"TG1"}));
  QZCGrabActionKind::ensureRegistered();
  const std::string courier = QZCActionKeeper::signedInCourier();
  ASSERT_FALSE(courier.empty());
  show();
  auto nav = screen_->navigationController();
  ASSERT_TRUE(waitFor([&] { return screen_->viewModel()->count() == 1; }));
  os::RunLoop::main().advance(0.1);
  QZToastView::presentToastWithin(screen_->view(), QZToastIconType::none, "网络未连接", 2);
  ASSERT_NO_FATAL_FAILURE(twoOrderGrabMade("TG9"));
  os::RunLoop::main().advance(QZCActionWatch::kWordsSeenAfter + 0.1);  // taken and told, waiting its turn
  EXPECT_EQ(os::ui::driver::findByText(screen_->view(), kQZCGrabMadeMessage), nullptr);
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCGrabActionKind, "TG9"));
  nav->pushViewController(std::make_shared<QZInternalBaseViewController>(), false);  // his centre
  os::RunLoop::main().advance(3);

  // Signed out: the sign-in page replaces his pages.
  QZCSessionFacts::sharedInstance().setProfile(nullptr);
  os::NotificationCenter::defaultCenter().postNotificationName(QZCUserLogoutNotification);
  auto signInPage = std::make_shared<QZInternalBaseViewController>();
  signInPage->setTitle(std::string("登录"));
  nav->setViewControllers({signInPage}, false);
  std::weak_ptr<QZCGrabOrderViewController> list = screen_;
  screen_.reset();
  bool shown = false;
  for (int i = 0; i < 40; ++i) {
    os::RunLoop::main().advance(0.1);
    shown = shown || os::ui::driver::findByText(delegate_->window_, kQZCGrabMadeMessage) != nullptr;
  }
  testsupport::saveScreen(*delegate_->window_, "grab_toast_after_sign_out");
  EXPECT_TRUE(list.expired());
  EXPECT_FALSE(shown) << "a signed-out courier's grab said on the sign-in page";

  // He signs in again: his grab is told by the list, once.
  auto profile = std::make_shared<QZCUserInfo>();
  profile->cpCode = "SBX";
  profile->cpUserId = "SBX1001";
  profile->qzUserId = courier;
  QZCSessionFacts::sharedInstance().setProfile(profile);
  os::NotificationCenter::defaultCenter().postNotificationName(QZCUserLoginNotification);
  os::RunLoop::main().drain();
  EXPECT_TRUE(QZCActionKeeper::shared().hasUntold(kQZCGrabActionKind, "TG9"));
  gateway_.succeed(kQZCGrabTaskListAPI, reply({"TG1"}));
  show();
  int tellings = 0;
  bool up = false;
  for (int i = 0; i < 40; ++i) {
    bool now = os::ui::driver::findByText(screen_->view(), kQZCGrabMadeMessage) != nullptr;
    if (now && !up) ++tellings;
    up = now;
    os::RunLoop::main().advance(0.1);
  }
  EXPECT_EQ(tellings, 1);
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCGrabActionKind, "TG9"));
}

// A grab made is told on the list, and the app is killed before its words were seen (its toast waiting
// behind another toast, or up less than a second): the keeper still has it, and the list tells it once
// after the relaunch. Up a second before the kill, it was seen: not told again.
TEST_F(GrabScreenTest, AGrabToldButNotSeenWhenTheAppIsKilledIsToldAfterTheRelaunch) {
  struct Case {
    const char* name;
    bool behindAnother;
    double killedAfter;
    bool toldAgain;
  };
  QZCGrabActionKind::ensureRegistered();
  for (const Case& c : {Case{"waiting_its_turn", true, 0.5, true}, Case{"up_half_a_second", false, 0.5, true},
                        Case{"up_over_a_second", false, 1.3, false}}) {
    SCOPED_TRACE(c.name);
    gateway_.succeed(kQZCGrabTaskListAPI, reply({"TG1"}));
    show();
    ASSERT_TRUE(waitFor([&] { return screen_->viewModel()->count() == 1; }));
    os::RunLoop::main().advance(0.1);
    if (c.behindAnother) QZToastView::presentToastWithin(screen_->view(), QZToastIconType::none, "网络未连接", 2);
    ASSERT_NO_FATAL_FAILURE(twoOrderGrabMade("TG9"));
    auto up = [&] { return os::ui::driver::findByText(screen_->view(), kQZCGrabMadeMessage) != nullptr; };
    // (Up once the list's own words, should a read of it have failed, have had their time.)
    if (!c.behindAnother) {
      for (int i = 0; i < 100 && !up(); ++i) os::RunLoop::main().advance(0.05);
    }
    os::RunLoop::main().advance(c.killedAfter);
    EXPECT_EQ(up(), !c.behindAnother) << os::ui::driver::dump(*delegate_->window_);
    EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCGrabActionKind, "TG9"));  // told: not given twice

    // Killed: the pages and what was in memory gone, the defaults read anew from their file.
    screen_.reset();
    delegate_->window_.reset();
    os::UserDefaults::resetStandardUserDefaults();
    QZCActionKeeper::shared().resetForRelaunch();
    EXPECT_EQ(QZCActionKeeper::shared().hasUntold(kQZCGrabActionKind, "TG9"), c.toldAgain);
    gateway_.succeed(kQZCGrabTaskListAPI, reply({"TG1"}));
    show();
    int tellings = 0;
    bool wasUp = false;
    for (int i = 0; i < 80; ++i) {
      bool now = up();
      if (now && !wasUp) ++tellings;
      wasUp = now;
      os::RunLoop::main().advance(0.1);
    }
    EXPECT_EQ(tellings, c.toldAgain ? 1 : 0);
    EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCGrabActionKind, "TG9"));
    QZCActionKeeper::shared().resetForRelaunch();
    EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCGrabActionKind, "TG9")) << "seen, yet still kept";
    screen_.reset();
    delegate_->window_.reset();
    os::RunLoop::main().advance(3);
  }
}

TEST_F(GrabScreenTest, EnteringTheForegroundPullsTheList) {
  gateway_.succeed(kQZCGrabTaskListAPI, reply({"TG1"}));
  show();
  ASSERT_TRUE(waitFor([&] { return screen_->viewModel()->count() == 1; }));
  os::NotificationCenter::defaultCenter().postNotificationName(os::ui::kApplicationWillEnterForegroundNotification);
  EXPECT_TRUE(os::ui::refreshHeader(*screen_->tableView())->isRefreshing());
  os::RunLoop::main().advance(0.3);  // the header opens, then asks
  // (On a busy machine the page pulls it once more meanwhile: at least one more is what this asks.)
  ASSERT_TRUE(waitFor([&] { return gateway_.count(kQZCGrabTaskListAPI) >= 2; }))
      << "list requests: " << gateway_.count(kQZCGrabTaskListAPI);
}

TEST_F(GrabScreenTest, FailedLoadShowsThePlaceholderOverTheOldRows) {
  gateway_.succeed(kQZCGrabTaskListAPI, reply({"TG1"}));
  show();
  ASSERT_TRUE(waitFor([&] { return screen_->viewModel()->count() == 1; }));
  EXPECT_TRUE(screen_->emptyResultView()->isHidden());
  gateway_.failBusiness(kQZCGrabTaskListAPI, "5001", "服务开小差了");
  screen_->requestGrabOrdersData();
  ASSERT_TRUE(waitFor([&] { return !screen_->emptyResultView()->isHidden(); }));
  EXPECT_EQ(screen_->viewModel()->count(), 1u);
  // The page's message of the account state this test leaves unanswered ("Invalid method") was told
  // first: the list's failure is drawn once it has gone.
  os::RunLoop::main().advance(1.5 + QZToastView::kFadeDuration + 0.01);
  EXPECT_TRUE(os::ui::driver::findByText(screen_->view(), "服务开小差了"));
}

TEST_F(GrabScreenTest, AGrabAnsweredAfterTheScreenWentStillTellsMyOrders) {
  gateway_.succeed(kQZCGrabTaskListAPI, reply({"TG1"}, 3600000));
  auto r = testsupport::net::Reply::json(
      os::jsonText({{testsupport::TestGateway::responseKey(kQZCGrabApplyTaskAPI), {{"is_success", true}}}}));
  r.delay = 0.3;
  gateway_.answerRaw(kQZCGrabApplyTaskAPI, r);
  show();
  ASSERT_TRUE(waitFor([&] { return screen_->viewModel()->count() == 1; }));
  // A page listing his grabs (his orders) is told to read them again once the grab is answered.
  bool told = false;
  QZCActionWatch lists({kQZCGrabActionKind});
  lists.setReload([&] { told = true; });
  screen_->confirmToGrabOrder((*screen_->viewModel()->orders())[0]);
  EXPECT_TRUE(screen_->operationInProgress());
  screen_->confirmToGrabOrder((*screen_->viewModel()->orders())[0]);  // a second one is ignored
  std::weak_ptr<QZCGrabOrderViewController> gone = screen_;
  screen_.reset();
  delegate_->window_.reset();
  ASSERT_TRUE(waitFor([&] { return told; }));
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(gateway_.count(kQZCGrabApplyTaskAPI), 1u);
}

// A grab that got no answer (a proxy's 502) for a group that stays open and never shows among his
// orders: the first read shows it not made yet, and the row is ready again (no "确认中"); the keeper
// keeps it, and reads it again, for as long as the gateway could still carry the request out; after that
// it counts as not made, told once, and the group can be grabbed again.
TEST_F(GrabScreenTest, AGrabWithoutAnAnswerIsKeptUntilItsRequestCanNoLongerBeCarriedOutAndReadyAgainMeanwhile) {
  gateway_.succeed(kQZCGrabTaskListAPI, reply({"TG1"}, 3600000));
  gateway_.answerRaw(kQZCGrabApplyTaskAPI, testsupport::net::Reply::json("Bad Gateway", 502));
  gateway_.succeed(QZCMyOrderService::kMyGroupOrdersAPI, Value::object());
  show();
  ASSERT_TRUE(waitFor([&] { return screen_->viewModel()->count() == 1; }));
  ASSERT_TRUE(takingordertest::waitForGatewayReplies());
  auto row = (*screen_->viewModel()->orders())[0];
  os::Date sent = os::Date::now();
  screen_->confirmToGrabOrder(row);
  ASSERT_TRUE(waitFor([&] { return !screen_->operationInProgress(); }));
  ASSERT_TRUE(takingordertest::waitForGatewayReplies());
  os::RunLoop::main().drain();
  auto kept = [] { return QZCActionKeeper::shared().held(kQZCGrabActionKind, "TG1"); };
  ASSERT_TRUE(kept());
  EXPECT_TRUE(kept()->notMadeYet);
  EXPECT_FALSE(screen_->isGrabUnconfirmed("TG1"));
  EXPECT_EQ(gateway_.count(kQZCGrabApplyTaskAPI), 1u);
  size_t rounds = gateway_.count(QZCMyOrderService::kMyGroupOrdersAPI);
  for (int minute = 0; minute < 30 && kept(); ++minute) {
    os::RunLoop::main().advance(60);
    ASSERT_TRUE(takingordertest::waitForGatewayReplies());
    os::RunLoop::main().drain();
    if (kept()) {
      EXPECT_LE(os::Date::now().timeIntervalSince(sent), kQZCGrabStampLifetime + 1);
      EXPECT_FALSE(screen_->isGrabUnconfirmed("TG1"));
    }
  }
  EXPECT_FALSE(kept());
  EXPECT_FALSE(screen_->isGrabUnconfirmed("TG1"));
  EXPECT_GT(os::Date::now().timeIntervalSince(sent), kQZCGrabStampLifetime);
  EXPECT_LT(os::Date::now().timeIntervalSince(sent), kQZCGrabStampLifetime + 2 * QZCConfirmRetry::kLongestWait + 1);
  EXPECT_GT(gateway_.count(QZCMyOrderService::kMyGroupOrdersAPI), rounds + 10);  // read again meanwhile
  EXPECT_TRUE(os::ui::driver::findByText(delegate_->window_, kQZCGrabNotMadeMessage));
  EXPECT_EQ(gateway_.count(kQZCGrabApplyTaskAPI), 1u);
  // The group can be grabbed again.
  screen_->confirmToGrabOrder((*screen_->viewModel()->orders())[0]);
  ASSERT_TRUE(takingordertest::waitForGatewayReplies());
  EXPECT_EQ(gateway_.count(kQZCGrabApplyTaskAPI), 2u);
}

// Grabs kept from before the page loaded are held for their own courier only (while the reads of his
// orders cannot tell): another courier's kept grab leaves its group grabbable for the one signed in, and
// stays kept for its own courier.
TEST_F(GrabScreenTest, AKeptGrabIsHeldAtLoadForItsOwnCourierOnly) {
  auto nowMs = static_cast<std::int64_t>(os::Date::now().timeIntervalSince1970() * 1000);
  auto& defaults = os::UserDefaults::standardUserDefaults();
  auto keep = [&](const std::string& courier, const std::string& group, const std::string& order) {
    QZCActionKeeper::Record record;
    QZCKeptAction grab;
    grab.subject = group;
    grab.asked = QZCGrabAsked{{order}, 1}.value();
    grab.sentAtMs = nowMs;
    record.actions.push_back(grab);
    defaults.setObject(Value(QZCActionKeeper::text(kQZCGrabActionKind, courier, record)),
                       QZCActionKeeper::defaultsKey(kQZCGrabActionKind, courier));
  };
  keep("10001", "TG1", "9100001");
  keep("10002", "TG2", "9100002");
  ASSERT_TRUE(defaults.synchronize());
  gateway_.succeed(kQZCGrabTaskListAPI, reply({"TG1", "TG2"}));
  gateway_.answerRaw(QZCMyOrderService::kMyGroupOrdersAPI, testsupport::net::Reply::json("Bad Gateway", 502));
  show();
  ASSERT_TRUE(waitFor([&] { return screen_->viewModel()->count() == 2; }));
  ASSERT_TRUE(takingordertest::waitForGatewayReplies());
  EXPECT_TRUE(screen_->isGrabUnconfirmed("TG1"));
  EXPECT_FALSE(screen_->isGrabUnconfirmed("TG2"));
  EXPECT_EQ(gateway_.count(QZCMyOrderService::kMyGroupOrdersAPI), 1u);  // read at once, not repeated at once
  EXPECT_TRUE(defaults.stringForKey(QZCActionKeeper::defaultsKey(kQZCGrabActionKind, "10002")));
}

TEST_F(GrabScreenTest, WindowsOfExtremeServerTimesGrabAtOnceOrAskByTheirTrueLength) {
  struct Case {
    long long start, end;
    bool asks;
  } cases[] = {
      {-1, INT64_MAX, false},       // the longest window there is: grabbed at once
      {INT64_MIN, 1800001, false},
      {1, INT64_MIN, true},         // ends long before it starts: the confirm mask
      {INT64_MAX, -1, true},
      {0, 1800000, true},           // exactly 30 minutes still asks
  };
  gateway_.succeed(kQZCGrabApplyTaskAPI);
  show();
  for (const auto& c : cases) {
    Value data = reply({"TG-EDGE"});
    auto& task = data["task_group_list"]["task_group_dispatch_record_dto"][0]["task_list"]["task_dto"][0];
    task["carryout_start_time"] = c.start;
    task["carryout_end_time"] = c.end;
    gateway_.succeed(kQZCGrabTaskListAPI, data);
    size_t loads = gateway_.count(kQZCGrabTaskListAPI);
    screen_->requestGrabOrdersData();
    ASSERT_TRUE(waitFor([&] {
      const auto& rows = screen_->viewModel()->orders();
      return gateway_.count(kQZCGrabTaskListAPI) > loads && rows && rows->size() == 1 &&
             (*rows)[0]->bookingOrder() && (*rows)[0]->bookingOrder()->carryoutEndTime == c.end;
    })) << c.start << " to " << c.end;
    size_t grabs = gateway_.count(kQZCGrabApplyTaskAPI);
    screen_->grabOrder((*screen_->viewModel()->orders())[0]);
    EXPECT_EQ(screen_->applyOrderConfirmView()->superview() != nullptr, c.asks) << c.start << " to " << c.end;
    if (c.asks) {
      screen_->applyOrderConfirmView()->removeFromSuperview();
    } else {
      EXPECT_TRUE(waitFor([&] { return gateway_.count(kQZCGrabApplyTaskAPI) == grabs + 1; })) << c.start << " to " << c.end;
      EXPECT_TRUE(waitFor([&] { return !screen_->operationInProgress(); }));
    }
  }
}

// A home screen as far as the grab list sees it: a page with the list as its child and two tabs.
class TabHost : public os::ui::ViewController, public QZCTakingOrderTabSwitching {
 public:
  void setSelectionState(long long state) override { states.push_back(state); }
  std::vector<long long> states;
};

TEST_F(GrabScreenTest, AGrabThatOpensNoPickUpPageShowsTheHostsMyOrdersTab) {
  Value data = reply({"TG-TWO", "TG-NOID"});
  // A two-order group, and a one-order group whose order came without an id.
  data["task_group_list"]["task_group_dispatch_record_dto"][0]["task_list"]["task_dto"].push_back(
      {{"order_id", 9200002}, {"receiver_province", "北京市"}});
  data["task_group_list"]["task_group_dispatch_record_dto"][1]["task_list"]["task_dto"][0].erase("order_id");
  gateway_.succeed(kQZCGrabTaskListAPI, data);
  gateway_.succeed(kQZCGrabApplyTaskAPI);
  delegate_ = std::make_shared<TestAppDelegate>();
  os::ui::Application::sharedApplication().setDelegate(delegate_);
  auto host = std::make_shared<TabHost>();
  auto navigation = std::make_shared<os::ui::NavigationController>(host);
  delegate_->window_ = os::ui::driver::show(navigation);
  screen_ = std::make_shared<QZCGrabOrderViewController>();
  screen_->setViewFrame(os::ui::Rect(0, 90, 375, 577));
  host->addChildViewController(screen_);
  host->view()->addSubview(screen_->view());
  ASSERT_TRUE(waitFor([&] { return screen_->viewModel()->count() == 2; }));
  for (long index : {0, 1}) {
    size_t before = gateway_.count(kQZCGrabTaskListAPI);
    screen_->confirmToGrabOrder((*screen_->viewModel()->orders())[index]);
    ASSERT_TRUE(waitFor([&] { return host->states.size() == static_cast<size_t>(index + 1); })) << index;
    EXPECT_EQ(host->states.back(), 1);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);  // no pick-up page
    ASSERT_TRUE(waitFor([&] { return gateway_.count(kQZCGrabTaskListAPI) > before; }));  // the list again
    EXPECT_FALSE(screen_->operationInProgress());
  }
  EXPECT_EQ(gateway_.last(kQZCGrabApplyTaskAPI)->value("group_task_size", ""), "1");
}

}  // namespace
