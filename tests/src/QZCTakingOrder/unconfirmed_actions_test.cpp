// The duty switch, the automatic duty switch and the grab as kinds of the action keeper, each sent
// from its own page against the loopback test gateway, one table over the kinds: stored before the
// request goes out (as jq reads the defaults file), out when the app is killed and read by itself after
// the relaunch with no page, ended "not made" after the stamp window and said once by its page, the
// service's "already done" (the grab's 2001) or plain refusal, another courier on the phone, and reads
// that keep failing.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>

#include "QZCProfile/PersonelHomepage/QZPersonelViewController.h"
#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewController.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderDutyViewController.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderViewController.h"
#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "QZCUser/Personel/QZCAutoOnlineActionKind.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/UserDefaults.h"
#include "os/net/Reachability.h"
#include "os/ui/AlertController.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "os/ui/Window.h"
#include "tests/src/QZCTakingOrder/GrabFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/Screens.h"

namespace {

using os::Value;
namespace uit = os::ui::driver;
using testsupport::net::Reply;

constexpr const char* kKindsDutyQuery = "vendrel.pobble.courier.online.query";
constexpr const char* kKindsDutyUpdate = "vendrel.pobble.courier.online.update";
constexpr const char* kKindsAutoUpdate = "vendrel.pobble.courier.autoonline.update";
constexpr const char* kKindsGroup = "TG1";
constexpr const char* kKindsOrder = "9100001";

using KindsDutyScreen = grabtest::DutyScreen;

class KindsAppDelegate : public os::ui::ApplicationDelegate {
 public:
  std::shared_ptr<os::ui::Window> window() const override { return window_; }
  std::shared_ptr<os::ui::Window> window_;
};

// One kind: its page's action, its request, the read that settles it, its words.
struct KindRow {
  const char* kind;
  std::string subject;
  const char* send;  // the API its page sends
  const char* read;  // the API whose request ends each of its reads
  const char* notMade;
};

const KindRow kUnconfirmedKindRows[] = {
    {kQZCDutyActionKind, "", kKindsDutyUpdate, kKindsDutyQuery, kQZCDutyNotMadeMessage},
    {kQZCAutoOnlineActionKind, "", kKindsAutoUpdate, kKindsDutyQuery, kQZCAutoOnlineNotMadeMessage},
    {kQZCGrabActionKind, kKindsGroup, kQZCGrabApplyTaskAPI, QZCMyOrderService::kMyGroupOrdersAPI, kQZCGrabNotMadeMessage},
};

Value kindsListReply(bool open) {
  Value list = Value::array();
  if (open) {
    Value task = {{"order_id", 9100001LL}, {"receiver_province", "上海市"}, {"sender_address", "杭州市西湖区文三路1号"},
                  {"carryout_start_time", 0}, {"carryout_end_time", 3600000}};
    Value group = {{"task_group_id", kKindsGroup}, {"reward", "3"}};
    group["task_list"]["task_dto"] = Value::array({task});
    list.push_back(group);
  }
  Value data;
  data["task_group_list"]["task_group_dispatch_record_dto"] = list;
  return data;
}

Value kindsMyGroups(bool his) {
  Value groups = Value::array();
  if (his) {
    Value group = {{"group_addr", "杭州市西湖区文三路1号"}, {"group_sender_name", "张三"}};
    group["task_list"]["task_dto"] = Value::array({Value{{"order_id", kKindsOrder}, {"status", 1}}});
    groups.push_back(group);
  }
  Value data = {{"is_end", true}, {"next_start_id", 0}};
  data["un_complete_task_group_list"]["task_group_dto"] = groups;
  data["complete_task_list"]["task_group_dto"] = Value::array();
  return data;
}

class KeeperKindsTest : public grabtest::GrabTest {
 protected:
  void SetUp() override {
    GrabTest::SetUp();
    uit::reset();
    os::ui::Application::sharedApplication().setState(os::ui::ApplicationState::active);
    QZCTrellisContext::currentContext()->setUserId("10001");
  }
  void TearDown() override {
    page_.reset();
    if (delegate_) delegate_->window_.reset();
    uit::reset();
    os::ui::Application::sharedApplication().reset();
    os::net::Reachability::shared().setStatus(os::net::Reachability::Status::viaWiFi);
    GrabTest::TearDown();
  }

  // The kind's page, shown: the duty screen (on duty), the centre, the grab list offering the group.
  void show(const KindRow& row) {
    answerReads(row, false);
    gateway_.succeed(kQZCGrabTaskListAPI, kindsListReply(true));
    gateway_.succeed(kQZCPostmanInfoAPI, {{"handle_status", 0}});  // his standing, read at each appearance
    delegate_ = std::make_shared<KindsAppDelegate>();
    os::ui::Application::sharedApplication().setDelegate(delegate_);
    std::string kind = row.kind;
    if (kind == kQZCDutyActionKind) {
      auto screen = std::make_shared<KindsDutyScreen>();
      screen->setViewFrame(os::ui::Rect(0, 0, 375, 667));
      page_ = screen;
    } else if (kind == kQZCAutoOnlineActionKind) {
      page_ = std::make_shared<QZPersonelViewController>();
    } else {
      auto list = std::make_shared<QZCGrabOrderViewController>();
      list->setViewFrame(os::ui::Rect(0, 0, 375, 667));
      page_ = list;
    }
    navigation_ = std::make_shared<os::ui::NavigationController>(page_);
    delegate_->window_ = uit::show(navigation_);
    if (auto list = std::dynamic_pointer_cast<QZCGrabOrderViewController>(page_)) {
      ASSERT_TRUE(waitFor([&] { return list->viewModel()->count() == 1; }));
    }
    ASSERT_TRUE(takingordertest::waitForGatewayReplies());
    os::RunLoop::main().advance(0.1);
  }
  // The page's action: "下班", the automatic switch on, the grab of the group.
  void send(const KindRow& row) {
    if (auto screen = std::dynamic_pointer_cast<KindsDutyScreen>(page_)) return screen->changeDutyStatus();
    if (auto centre = std::dynamic_pointer_cast<QZPersonelViewController>(page_)) return centre->changeSwitchStatus(true);
    auto list = std::dynamic_pointer_cast<QZCGrabOrderViewController>(page_);
    ASSERT_TRUE(list);
    list->confirmToGrabOrder((*list->viewModel()->orders())[0]);
    (void)row;
  }
  // The service's state as the kind's reads find it: what was asked made, or not.
  void answerReads(const KindRow& row, bool made) {
    std::string kind = row.kind;
    if (kind == kQZCGrabActionKind) {
      gateway_.succeed(kQZCGrabTaskListAPI, kindsListReply(!made));
      gateway_.succeed(QZCMyOrderService::kMyGroupOrdersAPI, kindsMyGroups(made));
      return;
    }
    bool online = kind == kQZCDutyActionKind ? !made : true;  // the duty screen asks for off duty
    bool autoOnline = kind == kQZCAutoOnlineActionKind && made;
    gateway_.succeed(kKindsDutyQuery, {{"online", online}, {"auto_online", autoOnline}});
  }
  // The request's answer that the service made it.
  Reply madeAnswer(const KindRow& row) {
    std::string kind = row.kind;
    Value data = kind == kQZCDutyActionKind         ? Value{{"online", false}}
                 : kind == kQZCAutoOnlineActionKind ? Value{{"auto_online", true}}
                                                     : Value{{"task_group_id", kKindsGroup}, {"courier_id", "10001"}};
    return Reply::json(
        os::jsonText({{testsupport::TestGateway::responseKey(row.send), {{"is_success", true}, {"data", data}}}}));
  }
  // An answer that never comes from the service (a proxy's 502): the request may have been carried out.
  void loseTheAnswer(const KindRow& row) { gateway_.answerRaw(row.send, Reply::json("Bad Gateway", 502)); }

  // What the defaults file holds for the kind and courier, as jq reads it.
  static std::string stored(const KindRow& row, const std::string& courier, const std::string& filter) {
    std::string file = os::UserDefaults::filePathForSuite(os::UserDefaults::standardSuiteName());
    return testsupport::run("jq -r '.\"" + QZCActionKeeper::defaultsKey(row.kind, courier) + "\" // empty | fromjson | " +
                            filter + "' " + file);
  }
  static bool held(const KindRow& row) { return QZCActionKeeper::shared().isHeld(row.kind, row.subject); }
  // No action of the kind kept for him (its outcome may still be, until its words have been seen).
  static bool noActionKept(const KindRow& row, const std::string& courier) {
    std::string n = stored(row, courier, ".actions | length");
    return n.empty() || n == "0\n";
  }
  bool shows(const std::string& text) const { return uit::findByText(delegate_->window_, text) != nullptr; }
  static void switchCourier(const std::string& courier) {
    auto profile = std::make_shared<QZCUserInfo>();
    profile->qzUserId = courier;
    profile->cpCode = "SBX";
    QZCSessionFacts::sharedInstance().setProfile(profile);
    QZCTrellisContext::currentContext()->setUserId(courier);
    os::NotificationCenter::defaultCenter().postNotificationName(QZCUserLoginNotification);
    os::RunLoop::main().drain();
  }
  // Runs the clock on, a minute at a time, past the stamp window, the reads answered as they come; done
  // once the action ends (what it says then is still on the screen).
  void pastTheWindow(const KindRow& row) {
    for (int minute = 0; minute < 23 && held(row); ++minute) {
      os::RunLoop::main().advance(60);
      ASSERT_TRUE(takingordertest::waitForGatewayReplies());
      os::RunLoop::main().drain();
    }
  }

  std::shared_ptr<KindsAppDelegate> delegate_;
  std::shared_ptr<os::ui::ViewController> page_;
  std::shared_ptr<os::ui::NavigationController> navigation_;
};

// Kept in the defaults file when its request reaches the service (the gateway reads the file as the
// request comes in), forgotten once it is answered.
TEST_F(KeeperKindsTest, EachKindIsStoredBeforeItsRequestGoesOut) {
  for (const auto& row : kUnconfirmedKindRows) {
    SCOPED_TRACE(row.kind);
    show(row);
    std::atomic<bool> keptWhenItCame{false};
    gateway_.on(row.send, [&](const Value&) {
      keptWhenItCame = stored(row, "10001", "[.actions[] | .subject] | length") == "1\n";
      return madeAnswer(row);
    });
    send(row);
    ASSERT_TRUE(waitFor([&] { return gateway_.count(row.send) == 1; }));
    ASSERT_TRUE(takingordertest::waitForGatewayReplies());
    EXPECT_TRUE(keptWhenItCame);
    EXPECT_FALSE(held(row));
    EXPECT_TRUE(noActionKept(row, "10001"));
    grabtest::forgetKeptActions();
  }
}

// The app is killed while the request is out: the next process finds it kept and holds it, and reads
// it by itself at the courier's sign-in, with no page open; the killed app's answer, when it comes,
// changes nothing. The reads show it not made (yet): a page opened then shows it ready again, and its tap
// sends it again.
TEST_F(KeeperKindsTest, EachKindOutWhenTheAppIsKilledIsHeldAndReadByItselfAfterTheRelaunch) {
  for (const auto& row : kUnconfirmedKindRows) {
    SCOPED_TRACE(row.kind);
    show(row);
    Reply late = madeAnswer(row);
    late.delay = 0.5;
    gateway_.answerRaw(row.send, late);
    send(row);
    // Killed: the page and everything in memory gone, the defaults read anew from their file.
    page_.reset();
    navigation_.reset();
    delegate_->window_.reset();
    os::UserDefaults::resetStandardUserDefaults();
    QZCActionKeeper::shared().resetForRelaunch();
    size_t reads = gateway_.count(row.read);
    answerReads(row, false);
    QZCActionKeeper::shared().ownersChanged();  // the courier's sign-in at the start
    ASSERT_TRUE(takingordertest::waitForGatewayReplies());
    EXPECT_GT(gateway_.count(row.read), reads);  // read with no page
    EXPECT_TRUE(held(row));
    EXPECT_EQ(gateway_.count(row.send), 1u);
    // The reads found the old state: not made (yet). A page opened now shows it ready again (no
    // "确认中"), and a tap sends it again at once (the same state asked twice is harmless; the group the
    // grab list read is still open and not his).
    show(row);
    if (std::string(row.kind) == kQZCDutyActionKind) {
      EXPECT_EQ(std::dynamic_pointer_cast<KindsDutyScreen>(page_)->onDutyButton()->currentTitle(), "下班");
    }
    EXPECT_TRUE(QZCActionKeeper::shared().held(row.kind, row.subject)->notMadeYet);
    send(row);
    ASSERT_TRUE(takingordertest::waitForGatewayReplies());
    EXPECT_EQ(gateway_.count(row.send), 2u);
    answerReads(row, true);
    os::RunLoop::main().advance(QZCConfirmRetry::kLongestWait);
    ASSERT_TRUE(takingordertest::waitForGatewayReplies());
    EXPECT_FALSE(held(row));
    EXPECT_TRUE(noActionKept(row, "10001"));  // settled
    grabtest::forgetKeptActions();
  }
}

// The answer lost and the state never showing it: after the stamp window it ends "not made" while
// another page covers its page; back on it, the page says so once with the kind's words, and the next
// tap sends again.
TEST_F(KeeperKindsTest, EachKindEndsNotMadeAfterTheWindowAndItsPageSaysItOnce) {
  for (const auto& row : kUnconfirmedKindRows) {
    SCOPED_TRACE(row.kind);
    show(row);
    loseTheAnswer(row);
    send(row);
    ASSERT_TRUE(takingordertest::waitForGatewayReplies());
    ASSERT_TRUE(held(row));
    os::RunLoop::main().advance(3);  // the hold's message has gone
    navigation_->pushViewController(std::make_shared<QZInternalBaseViewController>(), false);
    os::RunLoop::main().advance(0.1);
    pastTheWindow(row);
    os::RunLoop::main().drain();
    EXPECT_FALSE(held(row));
    EXPECT_FALSE(shows(row.notMade));
    EXPECT_TRUE(QZCActionKeeper::shared().hasUntold(row.kind, row.subject));
    navigation_->popViewControllerAnimated(false);
    os::RunLoop::main().advance(0.5);  // the message has faded in
    EXPECT_TRUE(shows(row.notMade)) << uit::dump(*delegate_->window_);
    EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(row.kind, row.subject));  // told, once
    os::RunLoop::main().advance(3);
    navigation_->pushViewController(std::make_shared<QZInternalBaseViewController>(), false);
    os::RunLoop::main().advance(0.1);
    navigation_->popViewControllerAnimated(false);
    os::RunLoop::main().advance(0.1);
    EXPECT_FALSE(shows(row.notMade));
    gateway_.answerRaw(row.send, madeAnswer(row));
    os::RunLoop::main().advance(3);
    send(row);
    ASSERT_TRUE(takingordertest::waitForGatewayReplies());
    EXPECT_EQ(gateway_.count(row.send), 2u);
    grabtest::forgetKeptActions();
  }
}

// A duty switch or the automatic duty switch whose answer was lost settles while an alert is presented
// over its page (the centre's call or log-out alert, any alert over the list): beneath the alert the
// page follows the state the service holds (off duty "上班", the automatic switch on); the words of a
// switch that was not made ("上下班状态未切换，请重试", "自动上班状态未切换，请重试") are kept while the
// alert is up and said once it has been dismissed, once.
TEST_F(KeeperKindsTest, ASwitchSettledUnderAnAlertOverItsPageIsToldOnceTheAlertHasGone) {
  for (const auto& row : {kUnconfirmedKindRows[0], kUnconfirmedKindRows[1]}) {
    for (bool made : {true, false}) {
      SCOPED_TRACE(std::string(row.kind) + (made ? " made" : " not made"));
      bool duty = std::string(row.kind) == kQZCDutyActionKind;
      show(row);
      size_t sent = gateway_.count(row.send);
      loseTheAnswer(row);
      send(row);
      ASSERT_TRUE(takingordertest::waitForGatewayReplies());
      ASSERT_TRUE(held(row));
      os::RunLoop::main().advance(3);  // the hold's message has gone
      auto alert = os::ui::AlertController::alertControllerWithTitle(std::nullopt, std::string("确定要退出?"),
                                                                     os::ui::AlertControllerStyle::alert);
      alert->addAction(os::ui::AlertAction::actionWithTitle("取消", os::ui::AlertActionStyle::cancel, nullptr));
      page_->presentViewController(alert, true);
      os::RunLoop::main().advance(0.5);

      if (made) {
        answerReads(row, true);
        for (int wait = 0; wait < 3 && held(row); ++wait) {  // the next read, once the one on its way is back
          os::RunLoop::main().advance(QZCConfirmRetry::kLongestWait);
          ASSERT_TRUE(takingordertest::waitForGatewayReplies());
          os::RunLoop::main().drain();
        }
      } else {
        pastTheWindow(row);
        os::RunLoop::main().drain();
      }
      EXPECT_FALSE(held(row));
      os::RunLoop::main().advance(1.6);
      // Beneath the alert the page already shows what the service holds; nothing is said yet.
      if (duty) {
        auto screen = std::dynamic_pointer_cast<KindsDutyScreen>(page_);
        EXPECT_EQ(screen->isOnDuty(), !made);
        EXPECT_FALSE(screen->isDutyUnconfirmed());
        EXPECT_EQ(screen->onDutyButton()->currentTitle(), made ? "上班" : "下班");
      } else {
        auto centre = std::dynamic_pointer_cast<QZPersonelViewController>(page_);
        EXPECT_FALSE(centre->isAutoOnlineUnconfirmed());
        EXPECT_EQ(QZCAutoOnlineActionKind::known(), std::optional<bool>(made));
        EXPECT_FALSE(shows("自动上班状态确认中"));
      }
      EXPECT_FALSE(shows(row.notMade));
      EXPECT_EQ(QZCActionKeeper::shared().hasUntold(row.kind, row.subject), !made);
      if (!made) testsupport::saveScreen(*delegate_->window_, duty ? "duty_not_made_under_an_alert" : "centre_auto_online_not_made_under_an_alert");

      ASSERT_TRUE(uit::pressAlertButton("取消"));
      os::RunLoop::main().advance(0.5);  // the alert has gone, the words fade in
      EXPECT_EQ(shows(row.notMade), !made) << uit::dump(*delegate_->window_);
      EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(row.kind, row.subject));
      if (!made) testsupport::saveScreen(*delegate_->window_, duty ? "duty_not_made_told_after_the_alert" : "centre_auto_online_not_made_told_after_the_alert");
      os::RunLoop::main().advance(3);
      navigation_->pushViewController(std::make_shared<QZInternalBaseViewController>(), false);
      os::RunLoop::main().advance(0.1);
      navigation_->popViewControllerAnimated(false);
      os::RunLoop::main().advance(0.5);
      EXPECT_FALSE(shows(row.notMade));  // said once
      EXPECT_EQ(gateway_.count(row.send), sent + 1);
      grabtest::forgetKeptActions();
    }
  }
}

// The service's own answers: a grab answered "taken" (2001) that his orders hold is his ("抢单成功", its
// pick-up page); one they do not hold is told in the service's words. A switch refused is an answer:
// nothing held, its message said (the service has no "already done" for a switch).
TEST_F(KeeperKindsTest, TheServicesAlreadyDoneAnswerIsReadAndARefusalIsAnAnswer) {
  for (const auto& row : kUnconfirmedKindRows) {
    SCOPED_TRACE(row.kind);
    show(row);
    if (std::string(row.kind) != kQZCGrabActionKind) {
      gateway_.failBusiness(row.send, "isp.error", "切换失败，请稍后再试");
      send(row);
      ASSERT_TRUE(takingordertest::waitForGatewayReplies());
      os::RunLoop::main().drain();
      EXPECT_FALSE(held(row));
      EXPECT_TRUE(shows("切换失败，请稍后再试"));
      grabtest::forgetKeptActions();
      continue;
    }
    auto list = std::dynamic_pointer_cast<QZCGrabOrderViewController>(page_);
    gateway_.failBusiness(row.send, kQZCGrabTakenCode, "手慢了，订单已被抢走");
    answerReads(row, true);  // his other phone has it
    send(row);
    ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<QZSenderOrderViewController>(navigation_->topViewController()) != nullptr; }))
        << held(row) << " sends " << gateway_.count(row.send) << " reads " << gateway_.count(row.read) << " lists "
        << gateway_.count(kQZCGrabTaskListAPI) << " " << uit::dump(*delegate_->window_) << " "
        << testing::PrintToString(gateway_.problems());
    EXPECT_EQ(std::dynamic_pointer_cast<QZSenderOrderViewController>(navigation_->topViewController())->orderId(), kKindsOrder);
    EXPECT_TRUE(shows(kQZCGrabMadeMessage));
    EXPECT_FALSE(shows("手慢了，订单已被抢走"));
    EXPECT_FALSE(held(row));
    ASSERT_TRUE(takingordertest::waitForGatewayReplies());
    // Someone else's: the service's words.
    grabtest::forgetKeptActions();
    show(row);
    gateway_.failBusiness(row.send, kQZCGrabTakenCode, "手慢了，订单已被抢走");
    gateway_.succeed(kQZCGrabTaskListAPI, kindsListReply(false));
    gateway_.succeed(QZCMyOrderService::kMyGroupOrdersAPI, kindsMyGroups(false));
    send(row);
    ASSERT_TRUE(takingordertest::waitForGatewayReplies());
    os::RunLoop::main().drain();
    EXPECT_TRUE(shows("手慢了，订单已被抢走"));
    EXPECT_FALSE(held(row));
    EXPECT_EQ(navigation_->viewControllers().size(), 1u);
    grabtest::forgetKeptActions();
  }
}

// Kept per courier: another courier signed in on the phone neither sees nor reads the first one's and
// sends his own; the first one's stays stored for him and is read when he is back.
TEST_F(KeeperKindsTest, AnotherCourierOnThePhoneSendsHisOwnAndTheFirstOnesStaysKept) {
  for (const auto& row : kUnconfirmedKindRows) {
    SCOPED_TRACE(row.kind);
    show(row);
    loseTheAnswer(row);
    send(row);
    ASSERT_TRUE(takingordertest::waitForGatewayReplies());
    ASSERT_TRUE(held(row));

    switchCourier("10002");
    EXPECT_FALSE(held(row));
    gateway_.answerRaw(row.send, madeAnswer(row));
    send(row);
    ASSERT_TRUE(takingordertest::waitForGatewayReplies());
    EXPECT_EQ(gateway_.count(row.send), 2u);
    EXPECT_EQ(gateway_.last(row.send)->value("courier_id", ""), "10002");
    EXPECT_EQ(stored(row, "10001", ".actions | length"), "1\n");
    EXPECT_TRUE(noActionKept(row, "10002"));

    size_t reads = gateway_.count(row.read);
    switchCourier("10001");
    ASSERT_TRUE(takingordertest::waitForGatewayReplies());
    EXPECT_GT(gateway_.count(row.read), reads);
    EXPECT_TRUE(held(row));
    grabtest::forgetKeptActions();
    QZCTrellisContext::currentContext()->setUserId("10001");
  }
}

// Courier A's automatic switch is answered after courier B signed in on the phone: the echo is A's, and
// the centre goes on showing what the service holds for B.
TEST_F(KeeperKindsTest, AnAutomaticSwitchAnsweredAfterAnotherCourierSignedInLeavesHisSwitchAlone) {
  const KindRow& row = kUnconfirmedKindRows[1];
  show(row);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Reply made = madeAnswer(row);
  gateway_.on(row.send, [released, made](const Value&) {
    released.wait();
    return made;
  });
  send(row);
  bool taken = waitFor([&] { return gateway_.count(row.send) == 1; });
  switchCourier("10002");
  release.set_value();
  ASSERT_TRUE(taken);
  ASSERT_TRUE(takingordertest::waitForGatewayReplies());
  os::RunLoop::main().advance(0.1);
  EXPECT_NE(QZCAutoOnlineActionKind::known(), std::optional<bool>(true));  // B's is off
  EXPECT_FALSE(held(row));
  switchCourier("10001");
  EXPECT_EQ(QZCAutoOnlineActionKind::known(), std::optional<bool>(true));  // A's is on
  grabtest::forgetKeptActions();
  QZCTrellisContext::currentContext()->setUserId("10001");
}

// Reads that keep failing: without an answer (a 502) they stop once the window has passed and nothing
// reads for an hour; the network back reads again, and a read the service refuses then ends it.
TEST_F(KeeperKindsTest, ReadsThatKeepFailingEndAfterTheWindow) {
  for (const auto& row : kUnconfirmedKindRows) {
    SCOPED_TRACE(row.kind);
    show(row);
    loseTheAnswer(row);
    gateway_.answerRaw(row.read, Reply::json("Bad Gateway", 502));
    send(row);
    ASSERT_TRUE(takingordertest::waitForGatewayReplies());
    ASSERT_TRUE(held(row));
    pastTheWindow(row);
    size_t reads = gateway_.count(row.read);
    os::RunLoop::main().advance(3600);
    ASSERT_TRUE(takingordertest::waitForGatewayReplies());
    EXPECT_EQ(gateway_.count(row.read), reads);
    EXPECT_TRUE(held(row));

    gateway_.failBusiness(row.read, "isp.error", "查询失败");
    os::net::Reachability::shared().setStatus(os::net::Reachability::Status::notReachable);
    os::RunLoop::main().drain();
    os::net::Reachability::shared().setStatus(os::net::Reachability::Status::viaWiFi);
    os::RunLoop::main().drain();
    ASSERT_TRUE(takingordertest::waitForGatewayReplies());
    os::RunLoop::main().drain();
    EXPECT_GT(gateway_.count(row.read), reads);
    EXPECT_FALSE(held(row));
    EXPECT_TRUE(shows(row.notMade));
    grabtest::forgetKeptActions();
  }
}

}  // namespace

namespace {

// What a kept grab asked is read from the defaults file with care: ids that are not short texts and a
// count that is not a small whole number are left out, never taken for an order.
TEST(KeptGrabRecord, WhatAGrabAskedIsReadWithCare) {
  struct Case {
    Value asked;
    std::vector<std::string> ids;
    std::size_t tasks;
  };
  const std::string tooLong(QZCGrabActionKind::kLongestId + 1, '9');
  const Case cases[] = {
      {QZCGrabAsked{{"9000001", "9000002"}, 2}.value(), {"9000001", "9000002"}, 2},
      {Value::array(), {}, 0},
      {Value{{"order_ids", "9000001"}, {"tasks", 1}}, {}, 1},
      {Value{{"order_ids", {7, "", tooLong, "9000003"}}, {"tasks", -1}}, {"9000003"}, 0},
      {Value{{"order_ids", Value::array()}, {"tasks", 1.5}}, {}, 0},
      {Value{{"tasks", QZCGrabActionKind::kMostTasks + 1}}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked.dump());
    QZCGrabAsked grab = QZCGrabAsked::from(c.asked);
    EXPECT_EQ(grab.orderIds, c.ids);
    EXPECT_EQ(grab.tasks, c.tasks);
  }
}

}  // namespace
