// The order-taking home screen: its frame, bars and tabs, the incentive tip and its page, the
// announcement confirmed once, alert and warning pushes, the message box bubble and the tutorial shown
// until it is closed. Pictures under build/screens.
#include <gtest/gtest.h>

#include <climits>

#include "QZCProfile/PersonelHomepage/QZPersonelCells.h"
#include "QZCProfile/PersonelHomepage/QZPersonelViewController.h"
#include "QZCProfile/QZCProfilePages.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabActionKind.h"
#include "QZCTakingOrder/GrabOrder/QZRewardTip.h"
#include "QZCTakingOrder/Home/QZCTakingOrderViewController.h"
#include "QZCTakingOrder/Manager/QZCTakingOrderPages.h"
#include "QZCTakingOrder/MyOrder/QZCMyOrderListViewController.h"
#include "QZCTakingOrder/Tutorial/QZCTakingOrderTutorialViewController.h"
#include "QZCUser/Manager/QZCMessageBoxManager.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "os/foundation/ClassRegistry.h"
#include "os/ui/ImageCache.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/Snapshot.h"
#include "os/ui/NavigationController.h"
#include "ui/QZCLumoViewController.h"
#include "ui/QZWarningAlertView.h"
#include "ui/QZWebViewController.h"
#include "tests/src/QZCTakingOrder/HomeFixture.h"
#include "tests/src/QZCUser/KeptActions.h"

using namespace hometest;
using os::Value;
using os::ui::Rect;
namespace uit = os::ui::driver;

namespace {

// The gateway's canned answers and its call counts are both looked up by these names.
constexpr const char* kTipAPI = "vendrel.pobble.courier.getrewardtip";
constexpr const char* kAnnounceAPI = "vendrel.pardo.sdk.announce";
constexpr const char* kConfirmAPI = "vendrel.pardo.announce.confirm";

// Gives each test a home screen with quiet answers: a tip, no announcement, nothing unread and the
// tutorial already closed. A test changes an answer before it calls showHome, because making the
// screen already sends the tip and announcement queries.
class HomeTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    QZCTakingOrderRegisterPages();
    QZCProfileRegisterPages();
    // The manager is shared by the whole process, so its unread count is cleared here and again in
    // TearDown; otherwise one test's count would show in the next one's bubble.
    QZCMessageBoxManager::shareInstance()->resetForTesting();
    // True means the tutorial has been closed before. The tests of the tutorial remove the key to
    // get a first launch.
    os::UserDefaults::standardUserDefaults().setBool(true, kShowQZCTakingOrderTutorialViewControllerOnce);
    gateway_.succeed(kTipAPI, Value{{"success", "true"}, {"reward_tip", "本周完成 30 单奖励 100 元"},
                                    {"reward_tip_link", "https://rule.courier.example/reward"}});
    // An empty object has neither title nor message, so no alert comes up to cover the screen.
    gateway_.succeed(kAnnounceAPI, Value::object());
    gateway_.succeed(kConfirmAPI, Value{{"confirmed", true}});
    gateway_.succeed(kQZCMessageBoxPullAPI, Value{{"unread_all_message_count", 0}});
    // The shared application keeps the state an earlier test gave it, and alert pushes show only
    // while it is active.
    os::ui::Application::sharedApplication().setState(os::ui::ApplicationState::active);
  }
  void TearDown() override {
    // The stack also holds the home and the window holds the stack, so the screens are let go in
    // full only with the window, before the manager they listen to is reset.
    home_.reset();
    nav_.reset();
    window_.reset();
    QZCMessageBoxManager::shareInstance()->resetForTesting();
    ScreenTest::TearDown();
  }

  // A new home screen as the entry service makes it, the root of a shown navigation stack; waits until
  // its first queries have been answered.
  void showHome() {
    // Counted before the screen is made: making it already sends the tip and announcement queries,
    // which a busy machine can deliver before the next line runs.
    size_t tips = gateway_.count(kTipAPI), announcements = gateway_.count(kAnnounceAPI),
           pulls = gateway_.count(kQZCMessageBoxPullAPI);
    // Made by its registered class name; the cast gives null if the name yields some other class,
    // which the next line catches.
    home_ = std::dynamic_pointer_cast<QZCTakingOrderViewController>(
        os::ClassRegistry::shared().make(QZCTakingOrderViewController::kClassName));
    ASSERT_TRUE(home_);
    nav_ = std::make_shared<os::ui::NavigationController>(home_);
    window_ = uit::show(nav_);
    advance(1);
    // The counts are compared with those taken before the screen was made, so showHome works a
    // second time in the same test. The equality is exact: a query sent twice would keep the wait
    // from ending.
    ASSERT_TRUE(waitFor([&] {
      return gateway_.count(kTipAPI) == tips + 1 && gateway_.count(kAnnounceAPI) == announcements + 1 &&
             gateway_.count(kQZCMessageBoxPullAPI) == pulls + 1;
    }));
    settle();
  }
  // Lets answers that are in flight arrive and the clock run their effects (which may ask again).
  void settle() {
    // One round is not enough, because the effect of an answer may send a new query. The five
    // rounds also move the clock on by 5 x 0.5 = 2.5 s, which lets animations end.
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(takingordertest::waitForGatewayReplies());
      advance(0.5);
    }
  }
  // The tabs have no accessor and are found by tag: 100 is the tab of selection state 0 and 101
  // that of state 1. Any other tag gives null.
  std::shared_ptr<os::ui::Button> tab(long tag) const {
    return std::dynamic_pointer_cast<os::ui::Button>(home_->selectionView()->viewWithTag(tag));
  }
  os::ui::ViewControllerRef top() const { return nav_->topViewController(); }
  void announceAndConfirm(long long id);

  std::shared_ptr<QZCTakingOrderViewController> home_;
  std::shared_ptr<os::ui::NavigationController> nav_;
  std::shared_ptr<os::ui::Window> window_;
};

}  // namespace

TEST_F(HomeTest, FrameBarsAndTabsAreLaidOutAndThemed) {
  showHome();
  double w = home_->view()->bounds().width();
  EXPECT_EQ(home_->title(), "Tesmo");
  EXPECT_EQ(home_->marqueeContentView()->frame(), Rect(0, 0, w, 45));
  // The text runs from 14 to w - 40 and the arrow starts at w - 26, which leaves a gap of 14
  // between them.
  EXPECT_EQ(home_->marqueeLabel()->frame(), Rect(14, 0, w - 54, 45));
  EXPECT_EQ(home_->rightArrowImageView()->frame(), Rect(w - 26, 14, 10, 17));
  // The tabs start where the tip bar ends, and end themselves at 45 + 45 = 90, where the order
  // list begins.
  EXPECT_EQ(home_->selectionView()->frame(), Rect(0, 45, w, 45));
  EXPECT_EQ(tab(100)->frame(), Rect(0, 0, w / 2, 45));
  EXPECT_EQ(tab(101)->frame(), Rect(w / 2, 0, w / 2, 45));
  EXPECT_EQ(tab(100)->titleForState(os::ui::ControlState::normal), "待抢单");
  EXPECT_EQ(tab(101)->titleForState(os::ui::ControlState::normal), "我的订单");
  // The line is 2 high and starts at 43, so it sits on the bottom edge of the 45-high tabs, inset
  // by 15 on both sides of its half.
  EXPECT_EQ(home_->selectionLine()->frame(), Rect(15, 43, w / 2 - 30, 2));
  // With nothing unread the bubble has no size at all; it is not hidden by a flag.
  EXPECT_EQ(home_->bubbleLabel()->frame(), Rect());
  EXPECT_FALSE(home_->backButton()->isHidden());
  auto bar = nav_->navigationBar();
  EXPECT_EQ(bar->titleTextAttributes()->foregroundColor, os::ui::Color::white());
  EXPECT_EQ(os::ui::Application::sharedApplication().statusBarStyle(), os::ui::StatusBarStyle::lightContent);
  auto items = home_->navigationItem()->rightBarButtonItems();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]->customView(), home_->messageBoxButton());
  EXPECT_EQ(items[2]->customView(), home_->profileButton());
  EXPECT_EQ(home_->marqueeLabel()->text(), "本周完成 30 单奖励 100 元");
  testsupport::saveScreen(*window_, "home_screen");

  // Another screen on top gets the bar back as it was before the home screen came.
  auto other = std::make_shared<os::ui::ViewController>();
  // Pushed without animation, so the bar and the status bar must be given back within this call;
  // the clock is not moved before the checks.
  nav_->pushViewController(other, false);
  EXPECT_EQ(bar->titleTextAttributes(), home_->savedNavigationBarLook().titleTextAttributes);
  EXPECT_EQ(os::ui::Application::sharedApplication().statusBarStyle(), os::ui::StatusBarStyle::defaultStyle);
}

TEST_F(HomeTest, TabsSwitchOnPressAndThePressedTabAgainChangesNothing) {
  showHome();
  double w = home_->view()->bounds().width();
  auto blue = os::ui::Color::rgb(0x0080FF), grey = os::ui::Color::rgb(0x666666);
  EXPECT_EQ(home_->selectionState(), 0);
  EXPECT_EQ(tab(100)->titleColorForState(os::ui::ControlState::normal), blue);
  EXPECT_EQ(tab(101)->titleColorForState(os::ui::ControlState::normal), grey);
  // A held tab shows its own normal colour at half strength, so this value has to follow the grey
  // when the tab is not selected.
  EXPECT_EQ(tab(101)->titleColorForState(os::ui::ControlState::highlighted), grey.withAlpha(0.5));

  ASSERT_TRUE(uit::tap(tab(101)));
  EXPECT_EQ(home_->selectionState(), 1);
  // The same line moved right by half the width: 15 becomes w / 2 + 15, and its size stays.
  EXPECT_EQ(home_->selectionLine()->frame(), Rect(w / 2 + 15, 43, w / 2 - 30, 2));
  EXPECT_EQ(tab(101)->titleColorForState(os::ui::ControlState::normal), blue);
  EXPECT_EQ(tab(100)->titleColorForState(os::ui::ControlState::normal), grey);
  testsupport::saveScreen(*window_, "home_screen_my_orders_tab");

  ASSERT_TRUE(uit::tap(tab(101)));  // already shown
  EXPECT_EQ(home_->selectionState(), 1);
  // The setter does not skip a value it already has. It lays the line out again and must arrive at
  // the same frame, not at one shifted further.
  home_->setSelectionState(1);  // applied again all the same
  EXPECT_EQ(home_->selectionLine()->frame(), Rect(w / 2 + 15, 43, w / 2 - 30, 2));
  ASSERT_TRUE(uit::tap(tab(100)));
  EXPECT_EQ(home_->selectionState(), 0);
  EXPECT_EQ(home_->selectionLine()->frame(), Rect(15, 43, w / 2 - 30, 2));
}

TEST_F(HomeTest, CachedTipShowsFirstAndTheFreshOneReplacesIt) {
  // The cache keeps a courier's entries: one is signed in.
  auto profile = std::make_shared<QZCUserInfo>();
  profile->qzUserId = "10001";
  QZCSessionFacts::sharedInstance().setProfile(profile);
  // Signs the courier out however the test ends, as a failed ASSERT returns early and would skip a
  // plain call at the bottom.
  struct SignedOut {
    ~SignedOut() { QZCSessionFacts::sharedInstance().reset(); }
  } signedOut;
  QZRewardTip cached;
  cached.success = "true";
  cached.rewardTip = "上周奖励：完成 20 单奖励 50 元";
  cached.rewardTipLink = "https://rule.courier.example/last-week";
  // Cached before the screen is made, because the constructor is what reads the tip, as the last
  // check of this test shows.
  QZCCache::sharedCache().setObject(&cached, std::string(kQZCRewardTipCacheKey));
  // A refused query still counts as a call, so the wait in showHome ends normally and the screen
  // is left with the cached tip.
  gateway_.failBusiness(kTipAPI, "isv.error", "系统繁忙");
  showHome();
  // The fresh query failed: the cached tip and its link stay.
  EXPECT_EQ(home_->awardTips(), "上周奖励：完成 20 单奖励 50 元");
  EXPECT_EQ(home_->awardTipsUrl(), "https://rule.courier.example/last-week");
  EXPECT_EQ(home_->marqueeLabel()->text(), "暂时没有新的奖励政策");  // the label shows the default until a tip arrives

  // A successful empty tip empties the label.
  gateway_.succeed(kTipAPI, Value{{"success", "true"}, {"reward_tip", ""}, {"reward_tip_link", ""}});
  home_->updateIncentivePolicy();
  // The first call came from showHome and the second from the line above. The count tells only
  // that the query went out; settle lets its answer reach the label.
  ASSERT_TRUE(waitFor([&] { return gateway_.count(kTipAPI) == 2; }));
  settle();
  // A fresh answer is taken as it is, even when empty. The default text stands in only for an
  // empty tip out of the cache, as checked below.
  EXPECT_EQ(home_->marqueeLabel()->text(), "");

  // A cached tip with an empty text gives the default text.
  cached.rewardTip = "";
  QZCCache::sharedCache().setObject(&cached, std::string(kQZCRewardTipCacheKey));
  // Made without a view or a window: the constructor alone must have settled the text.
  QZCTakingOrderViewController fresh;
  EXPECT_EQ(fresh.awardTips(), "暂时没有新的奖励政策");
}

TEST_F(HomeTest, TappingTheIncentiveBarOpensTheTipPageInTheWebPage) {
  showHome();
  ASSERT_TRUE(uit::tap(home_->marqueeButton()));
  advance(1);
  auto page = std::dynamic_pointer_cast<QZWebViewController>(top());
  ASSERT_TRUE(page);
  // This is the link that came with the tip in SetUp, not an address built into the screen.
  EXPECT_EQ(page->loadURL(), "https://rule.courier.example/reward");
  EXPECT_FALSE(page->showToolbar());
}

// The announcement of the reply is shown once; its button confirms it once, by its id, and the home
// screen stays whatever the id is.
void HomeTest::announceAndConfirm(long long id) {
  // Set before showHome, since the query leaves while the screen is being made and a later answer
  // would miss it.
  gateway_.succeed(kAnnounceAPI, Value{{"title", "平台公告"}, {"message", "请按时取件"}, {"announcement_id", id}});
  showHome();
  auto alerts = os::ui::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title(), "平台公告");
  EXPECT_EQ(alerts[0]->message(), "请按时取件");
  EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "确定");
  testsupport::saveScreen(*window_, "home_screen_announcement");
  // Pressed by its title. The confirmation goes out only after this, so the wait below starts from
  // a count of 0.
  ASSERT_TRUE(uit::pressAlertButton("确定"));
  ASSERT_TRUE(waitFor([&] { return gateway_.count(kConfirmAPI) == 1; }));
  settle();
  // Compared as text, so the id may travel as a number or as a string: 7 must arrive as "7" either
  // way.
  EXPECT_EQ(os::stringValue((*gateway_.last(kConfirmAPI))["announcement_id"]), std::to_string(id));
  // Counted again after settle, because the wait above ended at the first confirmation and a
  // second one could still have been on its way.
  EXPECT_EQ(gateway_.count(kConfirmAPI), 1u);
  EXPECT_TRUE(os::ui::AlertView::visibleAlerts().empty());
  // A home that took the press for a wish to leave would have changed the stack; it still holds
  // the home alone.
  EXPECT_EQ(nav_->viewControllers().size(), 1u);
  EXPECT_EQ(top(), home_);
  EXPECT_EQ(gateway_.count(kAnnounceAPI), 1u);  // asked once for this screen object
}

TEST_F(HomeTest, TheAnnouncementIsShownOnceAndConfirmedOnce) { announceAndConfirm(7); }

// With the id 10000 the press must still lead to a confirmation, although the screen's own leaving
// alert goes by the same number.
TEST_F(HomeTest, AnAnnouncementWithTheIdOfTheLeavingAlertIsConfirmedAndTheScreenStays) { announceAndConfirm(10000); }

TEST_F(HomeTest, AnAnnouncementWithoutTitleOrMessageShowsNothing) {
  // Only the title is missing here; the message and the id are present. One missing part is enough
  // to show nothing, and what was not shown must not be confirmed.
  gateway_.succeed(kAnnounceAPI, Value{{"message", "请按时取件"}, {"announcement_id", 3}});
  showHome();
  EXPECT_TRUE(os::ui::AlertView::visibleAlerts().empty());
  EXPECT_EQ(gateway_.count(kConfirmAPI), 0u);
}

TEST_F(HomeTest, AlertPushShowsOnlyWhileActiveAndOtherTypesNothing) {
  showHome();
  push({{"messageType", 99}, {"title", "停运通知"}, {"description", "今晚 22 点后暂停接单"}});
  auto alerts = os::ui::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title(), "停运通知");
  EXPECT_EQ(alerts[0]->message(), "今晚 22 点后暂停接单");
  // The alert only informs, so it has a single button, and pressing that opens no page.
  EXPECT_EQ(alerts[0]->numberOfButtons(), 1);
  testsupport::saveScreen(*window_, "home_screen_alert_push");
  ASSERT_TRUE(uit::pressAlertButton("确定"));
  EXPECT_EQ(top(), home_);

  // Neither state shows the alert. The visible alerts are checked at once after each push, before
  // the application is active again.
  for (auto state : {os::ui::ApplicationState::inactive, os::ui::ApplicationState::background}) {
    os::ui::Application::sharedApplication().setState(state);
    push({{"messageType", 99}, {"title", "停运通知"}, {"description", "x"}});
    EXPECT_TRUE(os::ui::AlertView::visibleAlerts().empty());
  }
  // Active again before the next pushes, so that their silence comes from their types and not from
  // the state.
  os::ui::Application::sharedApplication().setState(os::ui::ApplicationState::active);
  push({{"messageType", 10}, {"title", "新订单"}});
  // A message-box push without any list of messages must pass without an alert too.
  push({{"messageType", 1001}});
  advance(1);
  EXPECT_TRUE(os::ui::AlertView::visibleAlerts().empty());
  EXPECT_EQ(uit::findAll<QZWarningAlertView>(home_->view()).size(), 0u);
}

TEST_F(HomeTest, WarningPushShowsOneWarningWhoseDetailButtonOpensThePenaltyPage) {
  showHome();
  // Looks through the direct subviews anew at each call, since the second push takes the first
  // warning away and puts another in its place. A list taken once would go stale.
  auto warnings = [&] {
    std::vector<std::shared_ptr<QZWarningAlertView>> found;
    for (const auto& sub : home_->view()->subviews())
      if (auto w = std::dynamic_pointer_cast<QZWarningAlertView>(sub)) found.push_back(w);
    return found;
  };
  push({{"messageType", 200}, {"msgInfo", "你有一单超时未取件，已扣 2 分"}});
  advance(0.5);
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0]->contentLabel()->text(), "你有一单超时未取件，已扣 2 分");
  testsupport::saveScreen(*window_, "home_screen_warning_push");
  push({{"messageType", 200}});  // no text: still shown, replacing the open one
  // Gives the old warning time to leave; the count must then be 1, not 2.
  advance(0.5);
  ASSERT_EQ(warnings().size(), 1u);
  // A warning without text may have an empty label or none at all, and both are accepted. The
  // label is checked first because it may be null.
  EXPECT_EQ(warnings()[0]->contentLabel() ? warnings()[0]->contentLabel()->text() : "", "");
  ASSERT_TRUE(uit::tap(warnings()[0]->confirmButton()));
  advance(1);
  EXPECT_EQ(top()->className(), "QZPunishDetailViewController");
}

TEST_F(HomeTest, BubbleFollowsTheUnreadCountAtItsBoundaries) {
  // This pull answer alone gives the bubble its 3; the test calls no update before the first
  // checks.
  gateway_.succeed(kQZCMessageBoxPullAPI, Value{{"unread_all_message_count", 3}});
  showHome();
  EXPECT_EQ(home_->bubbleLabel()->text(), "3");
  EXPECT_EQ(home_->bubbleLabel()->frame(), Rect(19, -6, 13, 13));
  testsupport::saveScreen(*window_, "home_screen_bubble");
  // The bubble grows with its text: 13 wide for one digit, 20 for two and 25 for "99+", the left
  // edge moving from 19 to 15 and 12.5 so that it stays centred near 25. The rows run in order on
  // one label: 0 and -4 still read "99+" because the row of 2048 left it there.
  struct Case {
    long long count;
    const char* text;
    Rect frame;
  } cases[] = {{1, "1", Rect(19, -6, 13, 13)},      {9, "9", Rect(19, -6, 13, 13)},
               {10, "10", Rect(15, -6, 20, 13)},    {99, "99", Rect(15, -6, 20, 13)},
               {100, "99+", Rect(12.5, -6, 25, 13)}, {2048, "99+", Rect(12.5, -6, 25, 13)},
               {0, "99+", Rect()},                  {-4, "99+", Rect()}};
  for (const auto& c : cases) {
    home_->updateMessageBoxBubbleLabel(c.count);
    EXPECT_EQ(home_->bubbleLabel()->text(), c.text) << c.count;  // below 1 the text stays, unseen
    EXPECT_EQ(home_->bubbleLabel()->frame(), c.frame) << c.count;
  }
  // A message-box push adds its unread messages to the unread count and the bubble follows; a message
  // pushed as read adds nothing.
  home_->updateMessageBoxBubbleLabel(3);
  // One message is marked read and the other has no mark, which counts as unread: 3 + 1 = 4.
  push({{"messageType", 1001},
        {"messageDTOList", Value::array({Value{{"groupId", 1}, {"subMessageDTOList", Value::array({Value{{"read", true}}, Value::object()})}}})}});
  EXPECT_EQ(home_->bubbleLabel()->text(), "4");
}

TEST_F(HomeTest, PushedMessagesAddToAnExtremeUnreadCountWithoutWrappingAround) {
  showHome();
  auto box = QZCMessageBoxManager::shareInstance();
  // Neither message has a read mark, so the push adds 2 to whatever was pulled.
  const Value twoMessages = {
      {"messageType", 1001},
      {"messageDTOList", Value::array({Value{{"groupId", 1}, {"subMessageDTOList", Value::array({Value::object(), Value::object()})}}})}};
  // The sum stops at the largest value: LLONG_MAX - 1 plus 2 gives LLONG_MAX. At the other end
  // there is room, so LLONG_MIN simply rises by 2 and stays below 1, where the label is not
  // written. In between, -1 + 2 = 1 makes the bubble appear, and 97 + 2 = 99 is the last count
  // shown in digits.
  struct Case {
    long long pulled, afterPush;
    const char* bubble;
  } cases[] = {
      {LLONG_MAX - 1, LLONG_MAX, "99+"}, {LLONG_MAX, LLONG_MAX, "99+"}, {LLONG_MIN, LLONG_MIN + 2, ""},
      {-1, 1, "1"},                       {0, 2, "2"},                   {97, 99, "99"},
  };
  for (const auto& c : cases) {
    gateway_.succeed(kQZCMessageBoxPullAPI, Value{{"unread_all_message_count", c.pulled}});
    bool pulled = false;
    box->getAllMessageBoxInfoWithSuccessBlock([&] { pulled = true; });
    // The push has to find this row's count in place, so it waits until the manager has taken the
    // new answer; otherwise it would add to the sum of the row before.
    ASSERT_TRUE(waitFor([&] { return pulled; })) << c.pulled;
    ASSERT_EQ(box->messageBoxModel()->unreadAllMessageCount, c.pulled);
    home_->updateMessageBoxBubbleLabel(0);
    // A count below 1 leaves the old text standing, so it is blanked by hand. The empty text
    // expected for LLONG_MIN then means that the push wrote nothing.
    home_->bubbleLabel()->setText("");
    push(twoMessages);
    EXPECT_EQ(box->messageBoxModel()->unreadAllMessageCount, c.afterPush) << c.pulled;
    EXPECT_EQ(home_->bubbleLabel()->text(), c.bubble) << c.pulled;
  }
}

TEST_F(HomeTest, TheTutorialIsPresentedUntilItIsClosedOnce) {
  // Without the key this counts as a first launch, undoing what SetUp wrote.
  os::UserDefaults::standardUserDefaults().removeObjectForKey(kShowQZCTakingOrderTutorialViewControllerOnce);
  showHome();
  // The tutorial is presented inside a navigation stack of its own, which is where its bar and
  // close button come from, so it is reached through that stack.
  auto presented = std::dynamic_pointer_cast<os::ui::NavigationController>(nav_->presentedViewController());
  ASSERT_TRUE(presented);
  auto tutorial = std::dynamic_pointer_cast<QZCTakingOrderTutorialViewController>(presented->topViewController());
  ASSERT_TRUE(tutorial);
  EXPECT_EQ(tutorial->showType(), 1);
  testsupport::saveScreen(*window_, "home_screen_tutorial");
  ASSERT_TRUE(uit::tap(tutorial->navigationItem()->leftBarButtonItem()->customView()));
  advance(1);
  EXPECT_EQ(nav_->presentedViewController(), nullptr);

  // The next home screen (a later launch) shows none.
  window_.reset();
  showHome();
  EXPECT_EQ(nav_->presentedViewController(), nullptr);
}

// The automatic login puts the home's stack on the window that shows the welcome page: the window loads
// the new root before adding it. The tutorial comes over the home on that window, drawn, where a
// finger reaches its close button; its picture leaves memory once it is closed, and no later home
// shows (or builds) it.
TEST_F(HomeTest, TheTutorialShowsOnTheWindowOverAHomeMadeItsRootAndNeverAgainOnceClosed) {
  os::UserDefaults::standardUserDefaults().removeObjectForKey(kShowQZCTakingOrderTutorialViewControllerOnce);
  window_ = uit::show(std::make_shared<os::ui::ViewController>());  // the welcome page
  advance(1);
  // Two launches on the same window: the first shows the tutorial and closes it, the second must
  // show none. Only the key and the image cache can link them.
  for (int launch = 0; launch < 2; ++launch) {
    // Counted before the home is made, as the pull may be answered before the test gets to its
    // wait.
    size_t pulls = gateway_.count(kQZCMessageBoxPullAPI);
    home_ = std::dynamic_pointer_cast<QZCTakingOrderViewController>(
        os::ClassRegistry::shared().make(QZCTakingOrderViewController::kClassName));
    ASSERT_TRUE(home_);
    home_->navigationItem()->setHidesBackButton(true);
    nav_ = std::make_shared<os::ui::NavigationController>(home_);
    // The window is already on the screen when its root is swapped, unlike in showHome, where the
    // window is shown with the stack in it.
    window_->setRootViewController(nav_);
    advance(1);
    ASSERT_TRUE(waitFor([&] { return gateway_.count(kQZCMessageBoxPullAPI) == pulls + 1; }));
    settle();
    // Nothing is left waiting in either launch: in the first the tutorial has been presented, in
    // the second none was due.
    EXPECT_FALSE(home_->isTutorialPending()) << launch;
    if (launch == 1) {
      EXPECT_EQ(nav_->presentedViewController(), nullptr);
      // The second home must not even decode the picture, which would cost memory for a page
      // nobody sees.
      EXPECT_FALSE(os::ui::ImageCache::shared().cachedImageForKey(QZCTakingOrderTutorialViewController::kImageName));
      break;
    }
    auto presented = std::dynamic_pointer_cast<os::ui::NavigationController>(nav_->presentedViewController());
    ASSERT_TRUE(presented);
    auto tutorial = std::dynamic_pointer_cast<QZCTakingOrderTutorialViewController>(presented->topViewController());
    ASSERT_TRUE(tutorial);
    ASSERT_EQ(tutorial->view()->window(), window_);
    EXPECT_TRUE(tutorial->isVisible());
    // What the window shows is the tutorial's picture, pixel for pixel.
    auto picture = tutorial->contentImageView()->image();
    ASSERT_TRUE(picture);
    // Drawn at two pixels to the point, so the point (60, 150) is read at the pixel (120, 300).
    auto shot = os::ui::snapshotImage(*window_, 2);
    for (os::ui::Point p : {os::ui::Point{60, 150}, os::ui::Point{187, 420}, os::ui::Point{330, 600}}) {
      // The picture does not start at the window's corner, so each point is converted into the
      // picture view before the picture's own pixel is read, again at two to the point.
      os::ui::Point in = window_->convertPointToView(p, tutorial->contentImageView().get());
      auto seen = shot->pixelAt(int(p.x * 2), int(p.y * 2));
      auto drawn = picture->pixelAt(int(in.x * 2), int(in.y * 2));
      // All four channels are compared, with a difference of 2 allowed for rounding in the
      // drawing.
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(seen[c], drawn[c], 2) << p.x << "," << p.y << " channel " << c;
    }
    testsupport::saveScreen(*window_, "home_screen_tutorial_on_window");
    std::weak_ptr<const os::ui::Image> weakPicture = picture;
    // The test lets go of its own reference at once, or the picture could never be seen to expire
    // further down.
    picture.reset();
    auto close = tutorial->navigationItem()->leftBarButtonItem()->customView();
    // The tap goes to a point of the window and returns the view that was hit, so anything lying
    // over the close button would be found out here.
    EXPECT_EQ(uit::tap(window_, os::ui::Point{27, 42}), close) << os::ui::dumpTree(*window_);
    advance(1);
    EXPECT_EQ(nav_->presentedViewController(), nullptr);
    EXPECT_TRUE(os::UserDefaults::standardUserDefaults().boolForKey(kShowQZCTakingOrderTutorialViewControllerOnce));
    EXPECT_EQ(tutorial->view()->window(), nullptr);
    testsupport::saveScreen(*window_, "home_screen_tutorial_closed");
    // The page and its stack are held by these two variables as well. Both are dropped before the
    // check, so that only a leak in the program could keep the picture alive.
    tutorial.reset();
    presented.reset();
    // A picture larger than the image cache's bound goes with the page that showed it.
    EXPECT_TRUE(weakPicture.expired());
  }
}

// A home whose view loads but which never comes on the window (the stack is made and dropped) makes
// no tutorial and decodes no picture.
TEST_F(HomeTest, AHomeThatNeverAppearsBuildsNoTutorial) {
  os::UserDefaults::standardUserDefaults().removeObjectForKey(kShowQZCTakingOrderTutorialViewControllerOnce);
  // An earlier test may have left the picture in the shared cache, and its absence at the end
  // would then prove nothing.
  os::ui::ImageCache::shared().removeAll();
  home_ = QZCTakingOrderViewController::create();
  nav_ = std::make_shared<os::ui::NavigationController>(home_);
  // The views are loaded by hand and no window is made, so the home gets as far as having a view
  // but never appears.
  nav_->loadViewIfNeeded();
  home_->loadViewIfNeeded();
  advance(1);
  // The tutorial is still due: loading the view only notes it, and presenting it waits until the
  // home is on a window.
  EXPECT_TRUE(home_->isTutorialPending());
  EXPECT_EQ(nav_->presentedViewController(), nullptr);
  EXPECT_FALSE(os::ui::ImageCache::shared().cachedImageForKey(QZCTakingOrderTutorialViewController::kImageName));
}

TEST_F(HomeTest, EntriesOpenThePersonalCentreAndTheMessageBox) {
  showHome();
  ASSERT_TRUE(uit::tap(home_->profileButton()));
  advance(1);
  EXPECT_EQ(top()->className(), "QZPersonelViewController");
  // Popped without animation and given a second, so that the home is on top again and its other
  // button can take the tap.
  nav_->popViewControllerAnimated(false);
  advance(1);
  ASSERT_TRUE(uit::tap(home_->messageBoxButton()));
  advance(1);
  auto lumo = std::dynamic_pointer_cast<QZCLumoViewController>(top());
  ASSERT_TRUE(lumo);
  EXPECT_EQ(lumo->title(), "我的消息");
}

// The personal centre's row "新手入门" opens the beginner tutorial (the page the home presents by
// itself), pushed with its picture under the title; back returns to the centre.
TEST_F(HomeTest, TheGuideRowOfThePersonalCentreOpensTheTutorial) {
  showHome();
  ASSERT_TRUE(uit::tap(home_->profileButton()));
  advance(1);
  auto centre = std::dynamic_pointer_cast<QZPersonelViewController>(top());
  ASSERT_TRUE(centre);
  // Lets the answers to the centre's own queries in first, as they may still change the table.
  settle();
  auto table = centre->tableView();
  std::shared_ptr<QZActionSheetViewCell> guide;
  // Goes through the rows until one has the tutorial's title. Each row is scrolled into view and
  // laid out before its cell is asked for, since a row outside the view may have no cell; rows of
  // other kinds fail the cast and are passed over.
  for (long i = 0, rows = table->numberOfRowsInSection(0); i < rows && !guide; ++i) {
    table->scrollToRowAtIndexPath(os::ui::IndexPath::forRow(i, 0), os::ui::TableViewScrollPosition::none, false);
    table->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<QZActionSheetViewCell>(table->cellForRowAtIndexPath(os::ui::IndexPath::forRow(i, 0)));
    if (cell && cell->titleLabel()->text() == QZCTakingOrderTutorialViewController::kTitle) guide = cell;
  }
  ASSERT_TRUE(guide);
  auto label = guide->titleLabel();
  // The middle of the title is turned into a point of the window, so the tap finds its way through
  // the views as a finger's would, and the row has to react to it.
  os::ui::Point middle = label->convertPointToView(
      os::ui::Point{label->bounds().width() / 2, label->bounds().height() / 2}, window_.get());
  ASSERT_TRUE(uit::tap(window_, middle));
  advance(1);
  auto tutorial = std::dynamic_pointer_cast<QZCTakingOrderTutorialViewController>(top());
  ASSERT_TRUE(tutorial) << top()->className();
  EXPECT_EQ(tutorial->title(), "新手入门");
  EXPECT_TRUE(tutorial->contentImageView()->image());
  EXPECT_TRUE(uit::isVisible(*tutorial->contentImageView()));
  EXPECT_EQ(nav_->presentedViewController(), nullptr);  // pushed, not presented
  testsupport::saveScreen(*window_, "personal_centre_tutorial");
  ASSERT_TRUE(tutorial->backButton());
  ASSERT_TRUE(uit::tap(tutorial->backButton()));
  advance(1);
  // The same centre must come back, not a new one, so the stack was only popped.
  EXPECT_EQ(top(), centre);
}

TEST_F(HomeTest, AHomeShownWithTheBackButtonHiddenHidesItsOwnBackButton) {
  home_ = QZCTakingOrderViewController::create();
  // Set before the push, because the home takes its own button's state from this flag when it
  // comes on the screen.
  home_->navigationItem()->setHidesBackButton(true);  // as the host shows it after sign-in
  nav_ = std::make_shared<os::ui::NavigationController>(std::make_shared<os::ui::ViewController>());
  window_ = uit::show(nav_);
  // The home lies over another screen here, so there would be somewhere to go back to; the button
  // is hidden because of the flag alone.
  nav_->pushViewController(home_, false);
  advance(1);
  EXPECT_TRUE(home_->backButton()->isHidden());
  EXPECT_FALSE(uit::isVisible(*home_->backButton()));
}

TEST_F(HomeTest, BackReturnsToTheRootWhenAskedElseOneScreen) {
  auto root = std::make_shared<os::ui::ViewController>();
  auto middle = std::make_shared<os::ui::ViewController>();
  nav_ = std::make_shared<os::ui::NavigationController>(root);
  window_ = uit::show(nav_);
  nav_->pushViewController(middle, false);
  // Both turns start from root and middle with a new home on top. The first goes back one screen
  // and leaves root and middle as they were, so the second can push again and has to pass over
  // middle to reach root.
  for (bool toRoot : {false, true}) {
    home_ = QZCTakingOrderViewController::create();
    home_->setNeedPopToRootViewController(toRoot);
    nav_->pushViewController(home_, false);
    advance(1);
    home_->back();
    advance(1);
    EXPECT_EQ(top(), toRoot ? root : middle) << toRoot;
  }
}

TEST_F(HomeTest, TheTutorialOfAHomePushedAfterSignInClosesToo) {
  os::UserDefaults::standardUserDefaults().removeObjectForKey(kShowQZCTakingOrderTutorialViewControllerOnce);
  nav_ = std::make_shared<os::ui::NavigationController>(std::make_shared<QZInternalBaseViewController>());
  window_ = uit::show(nav_);
  advance(1);
  home_ = QZCTakingOrderViewController::create();
  home_->navigationItem()->setHidesBackButton(true);
  // This push is animated, so the tutorial has to come up even though the home arrives through a
  // transition and not as the root of the stack.
  nav_->pushViewController(home_, true);  // the sign-in page pushes the home screen
  advance(1);
  auto presented = std::dynamic_pointer_cast<os::ui::NavigationController>(nav_->presentedViewController());
  ASSERT_TRUE(presented);
  auto tutorial = std::dynamic_pointer_cast<QZCTakingOrderTutorialViewController>(presented->topViewController());
  ASSERT_TRUE(tutorial);
  auto close = tutorial->navigationItem()->leftBarButtonItem()->customView();
  auto hit = uit::tap(window_, os::ui::Point{27, 42});
  // On a failure the message names the view that took the tap instead, along with the whole view
  // tree.
  EXPECT_EQ(hit, close) << (hit ? hit->description() : "nothing") << "\n" << os::ui::dumpTree(*window_);
  advance(1);
  EXPECT_EQ(nav_->presentedViewController(), nullptr);
}

// On a fresh home the announcement the courier must confirm stands over the beginner tutorial, whichever
// comes first: the announcement's answer before the home is on the window (the tutorial is presented
// after it), or after the tutorial. "确定" is reached by a finger and confirms it once; the tutorial is
// then on the screen, and its close button closes it.
TEST_F(HomeTest, OnAFreshHomeTheAnnouncementStandsOverTheTutorialWhicheverComesFirst) {
  struct Case {
    const char* name;
    bool announcementFirst;
  } cases[] = {{"announcement first", true}, {"tutorial first", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    os::UserDefaults::standardUserDefaults().removeObjectForKey(kShowQZCTakingOrderTutorialViewControllerOnce);
    const Value announcement{{"title", "平台公告"}, {"message", "请按时取件"}, {"announcement_id", 7}};
    // In the second case the home's own query gets an empty object, so the tutorial comes up with
    // no announcement before it.
    gateway_.succeed(kAnnounceAPI, c.announcementFirst ? announcement : Value::object());
    // The gateway counts on through both cases: the first starts at 0 confirmations and the second
    // at 1, so each looks for one more than it found.
    size_t confirmations = gateway_.count(kConfirmAPI);
    window_ = uit::show(std::make_shared<os::ui::ViewController>());  // the welcome page
    advance(1);
    home_ = std::dynamic_pointer_cast<QZCTakingOrderViewController>(
        os::ClassRegistry::shared().make(QZCTakingOrderViewController::kClassName));
    ASSERT_TRUE(home_);
    home_->navigationItem()->setHidesBackButton(true);
    if (c.announcementFirst) {
      // The alert is already visible while the home belongs to no stack and no window, so the
      // tutorial presented later must not cover it.
      ASSERT_TRUE(waitFor([] { return os::ui::AlertView::visibleAlerts().size() == 1; }));
    }
    nav_ = std::make_shared<os::ui::NavigationController>(home_);
    window_->setRootViewController(nav_);
    advance(1);
    settle();
    auto presented = std::dynamic_pointer_cast<os::ui::NavigationController>(nav_->presentedViewController());
    ASSERT_TRUE(presented);
    auto tutorial = std::dynamic_pointer_cast<QZCTakingOrderTutorialViewController>(presented->topViewController());
    ASSERT_TRUE(tutorial);
    if (!c.announcementFirst) {
      // The answer is changed and the home asked to query again, which brings the announcement
      // while the tutorial is already open.
      gateway_.succeed(kAnnounceAPI, announcement);
      home_->showPardoAnnounce();
      settle();
    }
    auto alerts = os::ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    testsupport::saveScreen(*window_, std::string("home_screen_announcement_over_tutorial_") +
                                          (c.announcementFirst ? "announcement_first" : "tutorial_first"));
    // The button is looked for inside the alert itself, so one with the same title elsewhere on
    // the screen cannot be pressed by mistake.
    auto confirm = uit::find<os::ui::Button>(alerts[0], [](const os::ui::Button& b) {
      return b.titleForState(os::ui::ControlState::normal) == "确定";
    });
    ASSERT_TRUE(confirm);
    ASSERT_TRUE(uit::tap(confirm)) << "a finger on \"确定\" reaches it\n" << os::ui::dumpTree(*window_);
    ASSERT_TRUE(waitFor([&] { return gateway_.count(kConfirmAPI) == confirmations + 1; }));
    settle();
    EXPECT_TRUE(os::ui::AlertView::visibleAlerts().empty());
    // The tutorial is what the courier sees now; its close button closes it.
    EXPECT_EQ(nav_->presentedViewController(), presented);
    auto close = tutorial->navigationItem()->leftBarButtonItem()->customView();
    EXPECT_EQ(uit::tap(window_, os::ui::Point{27, 42}), close) << os::ui::dumpTree(*window_);
    advance(1);
    EXPECT_EQ(nav_->presentedViewController(), nullptr);
    // Closing the tutorial sends no confirmation of its own.
    EXPECT_EQ(gateway_.count(kConfirmAPI), confirmations + 1);
    home_.reset();
    nav_.reset();
    window_.reset();
    // Alerts do not belong to the window, so one left over is removed here; the next case waits
    // for exactly one.
    os::ui::AlertView::dismissAll();
  }
}

TEST_F(HomeTest, MyOrdersTabShowsTheListWhichReloadsWhenAGrabAsksForIt) {
  const char* api = QZCMyOrderService::kMyGroupOrdersAPI;
  // The pickup is due 1800 s, or half an hour, from now; the date goes out in milliseconds, hence
  // the factor of 1000.
  Value task = {{"order_id", "9001"}, {"status_code", 2}, {"status_desc", "待取件"}, {"validate_status_int", 1},
                {"expect_got_date_long", static_cast<long long>((os::Date::now().timeIntervalSince1970() + 1800) * 1000)},
                {"grasp_date", "2025-12-13 12:00:00"}};
  gateway_.succeed(api, Value{{"is_end", true},
                              {"next_start_id", 0},
                              {"un_complete_task_group_list",
                               {{"task_group_dto", Value::array({Value{{"group_addr", "西湖区文三路 90 号"},
                                                                      {"group_sender_name", "李女士"},
                                                                      {"task_list", {{"task_dto", Value::array({task})}}}}})}}},
                              {"complete_task_list", {{"task_group_dto", Value::array()}}}});
  showHome();
  auto mine = std::dynamic_pointer_cast<QZCMyOrderListViewController>(home_->myOrderListViewController());
  ASSERT_TRUE(mine);
  // The list is a child of the home from the start, even while the other tab is shown.
  EXPECT_EQ(mine->parentViewController(), home_);
  // Whether the view is loaded is asked first, because asking for the view itself would load it
  // and change what is being checked.
  EXPECT_FALSE(mine->isViewLoaded() && mine->view()->superview());  // tab 0: not on screen

  ASSERT_TRUE(uit::tap(tab(101)));
  ASSERT_TRUE(mine->view()->superview() == home_->view());
  // The list starts below the tip bar and the tabs, 45 + 45 = 90.
  EXPECT_EQ(mine->view()->frame().origin.y, 90);
  EXPECT_TRUE(mine->isVisible());
  ASSERT_TRUE(waitFor([&] { return gateway_.count(api) >= 1 && !mine->isLoading(); }));
  settle();
  // Taken once the list is at rest, so that any later load is due to the grab or the return to
  // this tab.
  size_t loads = gateway_.count(api);
  testsupport::saveScreen(*window_, "home_screen_my_orders_list");

  // After a grab (answered: the keeper tells every page watching grabs) the list reads his orders again,
  // and the grab list shows this tab.
  home_->setSelectionState(0);
  // Leaving the tab takes the view out of the home, and the list must also know that it is not
  // visible.
  EXPECT_FALSE(mine->view()->superview());
  EXPECT_FALSE(mine->isVisible());
  // With no earlier action kept, begin is free to answer send; a grab still held for the same
  // subject could stop it.
  keepertest::forgetKeptActions();
  QZCGrabActionKind::ensureRegistered();
  // Remembers whether a courier was already signed in, so that only a session made here is ended
  // afterwards.
  bool signedIn = QZCSessionFacts::sharedInstance().profile() != nullptr;
  if (!signedIn) {
    auto profile = std::make_shared<QZCUserInfo>();
    profile->qzUserId = "10001";
    QZCSessionFacts::sharedInstance().setProfile(profile);
  }
  auto begun = QZCActionKeeper::shared().begin(kQZCGrabActionKind, "TG1");
  ASSERT_EQ(begun.verdict, QZCActionKeeper::Begin::send);
  // No error means the grab was answered, so the action is finished rather than held, and the
  // keeper tells the pages that watch grabs.
  QZCActionKeeper::shared().sent(begun.ticket, nullptr);
  keepertest::forgetKeptActions();
  if (!signedIn) QZCSessionFacts::sharedInstance().reset();
  // The tab is switched by hand, in place of the grab list, which would do it after a real grab.
  home_->setSelectionState(1);
  // More loads than before are enough, whatever their number; waiting for isLoading to end keeps a
  // reply from arriving after the test has finished.
  ASSERT_TRUE(waitFor([&] { return gateway_.count(api) > loads && !mine->isLoading(); }));
  EXPECT_EQ(home_->selectionState(), 1);
  EXPECT_EQ(mine->view()->superview(), home_->view());
}
