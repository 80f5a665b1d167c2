/*
 * Checks how QZLocalNotification sends, schedules and cancels notifications through the shared
 * NotificationManager. A manual clock and the main run loop drive delivery: drain() runs what is
 * already due, and advance() moves time forward so that scheduled notifications fire. What arrives
 * is collected by a recording delegate, while what still waits is read from the manager's
 * scheduled list. Manager and clock are set up anew before each test because they are shared by
 * the process.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QZCUser/Push/QZLocalNotification.h"
#include "os/foundation/Clock.h"
#include "os/foundation/DateFormatter.h"
#include "os/foundation/Device.h"
#include "os/foundation/RunLoop.h"
#include "os/notify/NotificationSim.h"
#include "os/notify/Notifications.h"

using os::Date;
using os::Value;
using namespace os::notify;

namespace {

// Keeps a copy of what the manager delivers, in order of arrival, so tests can look at it after
// the run loop has finished.
class Recorder : public NotificationDelegate {
 public:
  std::vector<LocalNotification> received;
  std::vector<UserNotificationSettings> settings;
  void didReceiveLocalNotification(const LocalNotification& n) override { received.push_back(n); }
  void didRegisterUserNotificationSettings(const UserNotificationSettings& s) override { settings.push_back(s); }
};

class LocalNotifications : public testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    NotificationManager::shared().reset();
    NotificationManager::shared().setDelegate(recorder_);
  }
  // Undoes useSystem, whose device version would otherwise stay in force for later tests.
  void TearDown() override { os::resetDevice(); }
  static void useSystem(const std::string& version) {
    os::DeviceInfo info;
    info.systemVersion = version;
    os::setDevice(info);
  }
  static Value order(const std::string& id) { return Value{{QZOrderNotificationKey, id}, {"status", 20}}; }
  // Gives each waiting notification as "order:body", in the manager's own order, with "-" for a
  // missing body. One comparison thus covers content and order.
  static std::vector<std::string> scheduledOrders() {
    std::vector<std::string> out;
    for (const auto& n : NotificationManager::shared().scheduledLocalNotifications()) {
      out.push_back(os::stringValue(os::valueForKey(n.userInfo, QZOrderNotificationKey)) + ":" +
                    n.alertBody.value_or("-"));
    }
    return out;
  }
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

using Strings = std::vector<std::string>;

}  // namespace

TEST_F(LocalNotifications, FlagStartsOnAndChangesNothingElse) {
  auto& local = QZLocalNotification::sharedInstance();
  EXPECT_TRUE(local.isEnabled());
  local.setEnabled(false);
  EXPECT_FALSE(local.isEnabled());
  local.sendLocalNotification("新订单", order("1"));  // the flag is not consulted
  os::RunLoop::main().drain();
  EXPECT_EQ(recorder_->received.size(), 1u);
}

TEST_F(LocalNotifications, SendShowsTheBodyAtOnceWithTheOpenAppAction) {
  QZLocalNotification::sharedInstance().sendLocalNotification("您有新的订单", order("9001"));
  // A notification sent at once never enters the scheduled list; it waits for the run loop
  // instead, which is why drain() is needed before anything is received.
  EXPECT_TRUE(NotificationManager::shared().scheduledLocalNotifications().empty());
  os::RunLoop::main().drain();  // no time passes
  ASSERT_EQ(recorder_->received.size(), 1u);
  const LocalNotification& n = recorder_->received[0];
  EXPECT_EQ(n.alertBody, "您有新的订单");
  EXPECT_EQ(n.alertAction, "打开应用");
  EXPECT_EQ(n.userInfo, order("9001"));
  EXPECT_EQ(n.category, std::nullopt);
}

TEST_F(LocalNotifications, ScheduledNotificationHasTheAlertCategoryAndFiresAtItsDate) {
  Date fire = Date::now().addingTimeInterval(300);
  QZLocalNotification::sharedInstance().createCommonLocalNotification(fire, "订单提醒", "请尽快揽收", order("7"));

  auto settings = NotificationManager::shared().currentUserNotificationSettings();
  EXPECT_EQ(settings.types, unsigned(NotificationTypeAlert | NotificationTypeSound));
  ASSERT_EQ(settings.categories.size(), 1u);
  const NotificationCategory& alert = settings.categories[0];
  EXPECT_EQ(alert.identifier, "alert");
  EXPECT_TRUE(alert.defaultActions.empty());
  const std::vector<NotificationAction> expectedActions = {
      {"accept", "启动应用", ActivationMode::Foreground, false, false},
      {"reject", "关闭", ActivationMode::Background, true, true},
  };
  // The order of the two actions is part of the comparison.
  EXPECT_EQ(alert.minimalActions, expectedActions);

  auto scheduled = NotificationManager::shared().scheduledLocalNotifications();
  ASSERT_EQ(scheduled.size(), 1u);
  const LocalNotification& n = scheduled[0];
  EXPECT_EQ(n.category, "alert");
  EXPECT_TRUE(n.hasAction);
  EXPECT_EQ(n.fireDate, fire);
  EXPECT_EQ(n.timeZone, os::deviceTimeZoneName());
  EXPECT_EQ(n.repeatInterval, RepeatInterval::None);
  EXPECT_EQ(n.alertAction, "启动应用");
  EXPECT_EQ(n.soundName, kDefaultSoundName);
  EXPECT_EQ(n.alertTitle, "订单提醒");
  EXPECT_EQ(n.alertBody, "请尽快揽收");
  EXPECT_EQ(n.userInfo, order("7"));

  // One second short of the 300 nothing may have fired; the next step lands exactly on the fire
  // date.
  os::RunLoop::main().advance(299);
  EXPECT_TRUE(recorder_->received.empty());
  os::RunLoop::main().advance(1);
  ASSERT_EQ(recorder_->received.size(), 1u);
  EXPECT_EQ(recorder_->received[0], n);
}

TEST_F(LocalNotifications, OlderSystemsGetNoCategoryNoSettingsOrNoTitle) {
  struct Case {
    std::string version;
    bool category;
    bool title;
  };
  // The category appears from 8.0 and the title from 8.2. The versions 10.0 and 12.4 show that
  // parts are compared as numbers, since as text "10.0" would sort before "8.2".
  const std::vector<Case> cases = {
      {"7.1.2", false, false}, {"8.0", true, false}, {"8.1", true, false},
      {"8.2", true, true},     {"10.0", true, true}, {"12.4", true, true},
  };
  for (const auto& c : cases) {
    // Each case expects exactly one scheduled notification, so the one from the previous case has
    // to go. The delegate is set again after the reset, as in SetUp.
    NotificationManager::shared().reset();
    NotificationManager::shared().setDelegate(recorder_);
    recorder_->settings.clear();
    useSystem(c.version);
    QZLocalNotification::sharedInstance().createCommonLocalNotification(Date::now().addingTimeInterval(60), "T",
                                                                        "B", order("1"));
    // Lets the settings callback reach the recorder. No time passes, so the notification due in 60
    // seconds stays scheduled.
    os::RunLoop::main().drain();
    auto scheduled = NotificationManager::shared().scheduledLocalNotifications();
    ASSERT_EQ(scheduled.size(), 1u) << c.version;
    EXPECT_EQ(scheduled[0].category.has_value(), c.category) << c.version;
    EXPECT_EQ(scheduled[0].alertTitle.has_value(), c.title) << c.version;
    EXPECT_EQ(recorder_->settings.size(), c.category ? 1u : 0u) << c.version;
    EXPECT_EQ(NotificationManager::shared().currentUserNotificationSettings().categories.size(),
              c.category ? 1u : 0u)
        << c.version;
  }
}

TEST_F(LocalNotifications, CancelByOrderTakesOnlyTheFirstMatchInTheSystemsList) {
  auto& local = QZLocalNotification::sharedInstance();
  Date now = Date::now();
  local.createCommonLocalNotification(now.addingTimeInterval(300), "t", "later", order("A"));
  local.createCommonLocalNotification(now.addingTimeInterval(100), "t", "sooner", order("A"));
  local.createCommonLocalNotification(now.addingTimeInterval(200), "t", "other", order("B"));
  // The list is sorted by fire date, 100, 200 and 300 seconds, and not by the order of creation.
  ASSERT_EQ(scheduledOrders(), (Strings{"A:sooner", "B:other", "A:later"}));

  // Both "sooner" and "later" belong to order A. Only "sooner" goes, as it comes first in the
  // list, even though it was created second.
  local.cancelNotification("A");
  EXPECT_EQ(scheduledOrders(), (Strings{"B:other", "A:later"}));
  local.cancelNotification("none");
  local.cancelNotification(Value());  // an absent id matches nothing
  local.cancelNotification(Value(1));  // a number is not the text "1"
  EXPECT_EQ(scheduledOrders(), (Strings{"B:other", "A:later"}));

  // 400 seconds pass all three fire dates, so the cancelled notification would have shown up here.
  os::RunLoop::main().advance(400);
  ASSERT_EQ(recorder_->received.size(), 2u);
  EXPECT_EQ(recorder_->received[0].alertBody, "other");
  EXPECT_EQ(recorder_->received[1].alertBody, "later");
}

TEST_F(LocalNotifications, HandleCancelsOnlyWhenTheAppIsNotActive) {
  bool active = true;
  // The lambda captures active by reference, so the change further down takes effect without
  // setting a new provider.
  NotificationManager::shared().setApplicationActiveProvider([&] { return active; });
  auto& local = QZLocalNotification::sharedInstance();
  local.createCommonLocalNotification(Date::now().addingTimeInterval(60), "t", "b", order("1"));
  // A copy, so it can still be handed to handleNotification whatever happens to the scheduled
  // list.
  LocalNotification n = NotificationManager::shared().scheduledLocalNotifications().at(0);

  local.handleNotification(n);
  EXPECT_EQ(NotificationManager::shared().scheduledLocalNotifications().size(), 1u);
  active = false;
  local.handleNotification(n);
  EXPECT_TRUE(NotificationManager::shared().scheduledLocalNotifications().empty());
  // Goes past the fire date at 60 seconds to show that the notification is really gone and not
  // merely missing from the list.
  os::RunLoop::main().advance(120);
  EXPECT_TRUE(os::notify::sim::firedNotifications().empty());
}

TEST_F(LocalNotifications, CancelAllTakesEveryNotification) {
  auto& local = QZLocalNotification::sharedInstance();
  local.createCommonLocalNotification(Date::now().addingTimeInterval(60), "t", "b", order("1"));
  local.createCommonLocalNotification(Date::now().addingTimeInterval(90), "t", "b", order("2"));
  // This one is not in the scheduled list but still waits for the run loop, so cancelling must
  // reach it there as well.
  local.sendLocalNotification("now", order("3"));
  local.cancelAllNotification();
  // Called after the cancellation, so a notification created here would survive and be received
  // below; the empty result shows that the call presents none.
  local.sentOrderStatusDidChangeNotification(Value{{"messageType", 17}}, 17);
  os::RunLoop::main().advance(120);
  EXPECT_TRUE(recorder_->received.empty());
  EXPECT_TRUE(NotificationManager::shared().scheduledLocalNotifications().empty());
}
