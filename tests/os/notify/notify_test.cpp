/*
 * Drives NotificationManager with a clock moved by hand and checks what its delegate hears, what
 * stays scheduled and what is shown. Scheduling and presenting call nobody directly: the delegate
 * hears of a notification once the main run loop is drained or advanced. While the app is active a
 * fired notification goes to the delegate; while it is inactive it is shown, if alerts were
 * granted, until it is opened, acted on or cancelled. The sim functions play the system and the
 * user. The manager is shared by the whole process, so the fixture resets it before each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/notify/NotificationManager.h"
#include "os/notify/NotificationSim.h"
#include "tests/support/TestSupport.h"

using os::Date;
using os::Value;
using namespace os::notify;

namespace {

// A delegate that writes what it hears into a journal of texts.
class Recorder : public NotificationDelegate {
 public:
  // Tests compare the whole journal, so an extra, missing or misplaced call fails them. The texts
  // carry only a few fields; received keeps the full notifications for tests that need the rest.
  std::vector<std::string> heard;
  std::vector<LocalNotification> received;
  void didRegisterUserNotificationSettings(const UserNotificationSettings& s) override {
    // For example "settings:7:1" is a type mask of 7 with one category.
    heard.push_back("settings:" + std::to_string(s.types) + ":" + std::to_string(s.categories.size()));
  }
  void didReceiveLocalNotification(const LocalNotification& n) override {
    heard.push_back("local:" + n.alertBody.value_or("-"));
    received.push_back(n);
  }
  void handleActionWithIdentifier(const std::string& action, const LocalNotification& n) override {
    heard.push_back("action:" + action + ":" + n.alertBody.value_or("-"));
  }
  void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token) override {
    // The length goes in front because a token may hold zero bytes; a token cut short at one would
    // show a smaller number.
    heard.push_back("token:" + std::to_string(token.size()) + ":" + token);
  }
  void didFailToRegisterForRemoteNotificationsWithError(const os::ErrorRef& e) override {
    heard.push_back("fail:" + e->domain() + ":" + std::to_string(e->code()));
  }
  void didReceiveRemoteNotification(const Value& payload) override { heard.push_back("remote:" + payload.dump()); }
};

class Notifications : public testing::Test {
 protected:
  // The manual clock is in place before the manager is reset and used, so every date a test makes
  // is measured on it. The delegate is set after the reset, as the repeating test also does for
  // each of its cases.
  void SetUp() override {
    clock_ = os::useManualClock();
    manager().reset();
    manager().setDelegate(recorder_);
  }
  NotificationManager& manager() { return NotificationManager::shared(); }
  Date now() const { return Date::now(); }
  static LocalNotification at(Date fireDate, std::string body) {
    LocalNotification n;
    n.fireDate = fireDate;
    n.alertBody = std::move(body);
    return n;
  }
  // Moves the manual clock forward and runs what falls due on the way, so no test has to wait in
  // real time.
  void advance(double s) { os::RunLoop::main().advance(s); }
  // Keeps the order in which the manager lists them, so a comparison checks the order as well as
  // the content.
  std::vector<std::string> scheduledBodies() {
    std::vector<std::string> out;
    for (const auto& n : manager().scheduledLocalNotifications()) out.push_back(n.alertBody.value_or("-"));
    return out;
  }

  std::shared_ptr<os::ManualClock> clock_;
  // The fixture is the owner: the manager does not keep its delegate alive, which the last test
  // depends on.
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

using Strings = std::vector<std::string>;

}  // namespace

TEST_F(Notifications, ScheduledNotificationFiresWhenTheManualClockReachesItsDate) {
  LocalNotification n = at(now().addingTimeInterval(60), "新订单");
  n.userInfo = Value{{"QZOrderNotificationKey", "9001"}};
  n.soundName = kDefaultSoundName;
  // The returned copy carries the identifier that the manager assigned, so that copy is the one to
  // compare with or cancel.
  LocalNotification scheduled = manager().scheduleLocalNotification(n);
  EXPECT_NE(scheduled.identifier, 0u);

  advance(59.9);
  EXPECT_TRUE(recorder_->heard.empty());
  ASSERT_EQ(manager().scheduledLocalNotifications().size(), 1u);
  EXPECT_EQ(manager().scheduledLocalNotifications()[0], scheduled);

  // 59.9 and 0.1 make up the 60 seconds: it fires on reaching its date, not at some point after
  // it.
  advance(0.1);
  EXPECT_EQ(recorder_->heard, Strings{"local:新订单"});
  ASSERT_EQ(recorder_->received.size(), 1u);
  EXPECT_EQ(recorder_->received[0], scheduled);  // same identifier, user info, sound
  EXPECT_TRUE(manager().scheduledLocalNotifications().empty());
}

TEST_F(Notifications, PastOrAbsentFireDateAndPresentNowFireInTheNextTurnWithoutMovingTheClock) {
  LocalNotification noDate;
  noDate.alertBody = "no date";
  manager().scheduleLocalNotification(noDate);
  manager().scheduleLocalNotification(at(now().addingTimeInterval(-5), "past"));
  // The fire date an hour ahead is ignored here: presenting now fires in the next turn whatever
  // the date says.
  LocalNotification shown = manager().presentLocalNotificationNow(at(now().addingTimeInterval(3600), "now"));
  EXPECT_TRUE(recorder_->heard.empty());  // never from inside the call
  // By fire date (an absent one counts as the moment it was scheduled); presented ones are never listed.
  EXPECT_EQ(scheduledBodies(), (Strings{"past", "no date"}));

  // Draining runs what is ready and leaves the clock alone. The delegate hears overdue
  // notifications in the order of the calls, so "no date" comes before "past" although the list
  // above has them the other way round.
  os::RunLoop::main().drain();
  EXPECT_EQ(recorder_->heard, (Strings{"local:no date", "local:past", "local:now"}));
  EXPECT_TRUE(manager().scheduledLocalNotifications().empty());
}

TEST_F(Notifications, CancelTakesOnlyThatNotificationAndCancelAllTakesEveryOne) {
  auto a = manager().scheduleLocalNotification(at(now().addingTimeInterval(10), "a"));
  // It shares its fire date with the first, so a cancel that went by date would take both.
  auto b = manager().scheduleLocalNotification(at(now().addingTimeInterval(10), "b"));
  auto c = manager().scheduleLocalNotification(at(now().addingTimeInterval(20), "c"));
  manager().cancelLocalNotification(b);
  manager().cancelLocalNotification(b);  // already gone: nothing
  LocalNotification stranger = at(now(), "never scheduled");
  manager().cancelLocalNotification(stranger);
  EXPECT_EQ(scheduledBodies(), (Strings{"a", "c"}));

  // At 15 seconds the one due at 10 has fired and the one due at 20 is still waiting.
  advance(15);
  EXPECT_EQ(recorder_->heard, Strings{"local:a"});

  manager().scheduleLocalNotification(at(now().addingTimeInterval(1), "d"));
  manager().presentLocalNotificationNow(at(now(), "e"));
  // Three are outstanding: one due in 5 seconds, one in 1 second, and a presented one whose turn
  // has not run yet. The hour that follows would bring out any that survived.
  manager().cancelAllLocalNotifications();
  EXPECT_TRUE(manager().scheduledLocalNotifications().empty());
  advance(3600);
  EXPECT_EQ(recorder_->heard, Strings{"local:a"});
  (void)a;
  (void)c;
}

// Equal dates are settled by the order of scheduling: both "30" entries keep their order, while
// "20", scheduled last, moves in between.
TEST_F(Notifications, ScheduledListIsInFiringOrderThenSchedulingOrder) {
  manager().scheduleLocalNotification(at(now().addingTimeInterval(30), "30 first"));
  manager().scheduleLocalNotification(at(now().addingTimeInterval(10), "10"));
  manager().scheduleLocalNotification(at(now().addingTimeInterval(30), "30 second"));
  manager().scheduleLocalNotification(at(now().addingTimeInterval(20), "20"));
  EXPECT_EQ(scheduledBodies(), (Strings{"10", "20", "30 first", "30 second"}));
  advance(30);
  EXPECT_EQ(recorder_->heard, (Strings{"local:10", "local:20", "local:30 first", "local:30 second"}));
}

TEST_F(Notifications, RepeatingNotificationStaysScheduledAndComesAgain) {
  struct Case {
    RepeatInterval interval;
    std::string first, second, third;  // wall-clock times in the device zone
  };
  const std::vector<Case> cases = {
      {RepeatInterval::Minute, "2025-12-13 10:00", "2025-12-13 10:01", "2025-12-13 10:02"},
      {RepeatInterval::Day, "2025-12-13 10:00", "2025-12-14 10:00", "2025-12-15 10:00"},
      {RepeatInterval::Week, "2025-12-13 10:00", "2025-12-20 10:00", "2025-12-27 10:00"},
      {RepeatInterval::Month, "2025-12-13 10:00", "2026-01-13 10:00", "2026-02-13 10:00"},
      {RepeatInterval::Year, "2025-12-13 10:00", "2026-12-13 10:00", "2027-12-13 10:00"},
  };
  // The system's date command works out the expected moments, so they do not come from the
  // calendar code under test. A fixed 30-day step would put the second monthly date at 2026-01-12,
  // not 2026-01-13.
  auto epoch = [](const std::string& wall) {
    return Date(std::stod(testsupport::run("TZ=Asia/Shanghai date -d '" + wall + "' +%s")));
  };
  for (const auto& c : cases) {
    // The reset also empties the record of fired notifications, so the count of three below
    // belongs to one case. It comes before the clock is set because that can move time back: the
    // minute case ends at 10:02 and the next starts at 09:59:59.
    manager().reset();
    manager().setDelegate(recorder_);
    recorder_->heard.clear();
    clock_->set(epoch(c.first).addingTimeInterval(-1));
    LocalNotification n = at(epoch(c.first), c.first);
    n.repeatInterval = c.interval;
    manager().scheduleLocalNotification(n);

    advance(1);
    ASSERT_EQ(manager().scheduledLocalNotifications().size(), 1u) << c.first;
    // After the first firing the same entry stays in the list with its date moved on to the second
    // occurrence.
    EXPECT_EQ(manager().scheduledLocalNotifications()[0].fireDate, epoch(c.second)) << c.second;
    os::RunLoop::main().runUntil(epoch(c.third));
    auto fired = sim::firedNotifications();
    ASSERT_EQ(fired.size(), 3u) << c.first;
    // Each record keeps the date of its own occurrence, while the body stays that of the first.
    EXPECT_EQ(fired[0].fireDate, epoch(c.first));
    EXPECT_EQ(fired[1].fireDate, epoch(c.second));
    EXPECT_EQ(fired[2].fireDate, epoch(c.third));
    EXPECT_EQ(recorder_->heard, (Strings{"local:" + c.first, "local:" + c.first, "local:" + c.first}));
    manager().cancelAllLocalNotifications();
  }
}

TEST_F(Notifications, WhileTheAppIsInactiveTheNotificationIsShownAndReachesTheDelegateWhenOpened) {
  bool active = false;
  // The provider captures the variable by reference, so setting it to true further down changes
  // the manager's answer without a new provider.
  manager().setApplicationActiveProvider([&] { return active; });
  NotificationCategory alert{"alert", {}, {}};
  alert.setActions({{"accept", "启动应用", ActivationMode::Foreground, false, false},
                    {"reject", "关闭", ActivationMode::Background, true, true}},
                   ActionContext::Minimal);
  manager().registerUserNotificationSettings({NotificationTypeAlert | NotificationTypeBadge | NotificationTypeSound, {alert}});

  LocalNotification one = at(now().addingTimeInterval(5), "one");
  one.applicationIconBadgeNumber = 3;
  one.category = "alert";
  // Overwritten with the returned copy, because the sim calls below need the notification as it
  // was scheduled.
  one = manager().scheduleLocalNotification(one);
  auto two = manager().scheduleLocalNotification(at(now().addingTimeInterval(6), "two"));
  advance(10);
  // Both have fired, at 5 and 6 seconds, yet the delegate has heard only of the settings: shown
  // notifications wait for the user.
  EXPECT_EQ(recorder_->heard, Strings{"settings:7:1"});
  ASSERT_EQ(sim::deliveredNotifications().size(), 2u);
  // The badge comes from the first notification; the second sets none and leaves it at 3.
  EXPECT_EQ(manager().applicationIconBadgeNumber(), 3);

  EXPECT_FALSE(sim::performAction(two, "accept"));   // no category
  EXPECT_FALSE(sim::performAction(one, "delete"));   // not an action of "alert"
  // Acting on a notification also takes it off the shown list, which is why the same call fails
  // the second time.
  EXPECT_TRUE(sim::performAction(one, "reject"));
  EXPECT_FALSE(sim::performAction(one, "reject"));   // no longer shown
  active = true;
  // Opening hands the notification to the ordinary receive callback, while an action goes to its
  // own callback with the action's identifier.
  EXPECT_TRUE(sim::openNotification(two));
  os::RunLoop::main().drain();
  EXPECT_EQ(recorder_->heard, (Strings{"settings:7:1", "action:reject:one", "local:two"}));
  EXPECT_TRUE(sim::deliveredNotifications().empty());
}

TEST_F(Notifications, WhatTheUserDidNotGrantIsNotShown) {
  manager().setApplicationActiveProvider([] { return false; });
  // The grant is set before registering, since the settings in force are what was asked for cut
  // down to what is granted: 7 asked, 2 granted, 2 left.
  sim::setGrantedTypes(NotificationTypeSound);
  manager().registerUserNotificationSettings({NotificationTypeAlert | NotificationTypeBadge | NotificationTypeSound, {}});
  EXPECT_EQ(manager().currentUserNotificationSettings().types, unsigned(NotificationTypeSound));
  LocalNotification n = at(now(), "hidden");
  n.applicationIconBadgeNumber = 4;
  manager().scheduleLocalNotification(n);
  advance(1);
  EXPECT_TRUE(sim::deliveredNotifications().empty());
  EXPECT_EQ(manager().applicationIconBadgeNumber(), 0);
  // Firing and showing are separate: it is on record as fired, though neither an alert nor the
  // badge of 4 came of it.
  EXPECT_EQ(sim::firedNotifications().size(), 1u);
  EXPECT_EQ(recorder_->heard, Strings{"settings:2:0"});
}

TEST_F(Notifications, CancellingAShownNotificationRemovesIt) {
  manager().setApplicationActiveProvider([] { return false; });
  manager().registerUserNotificationSettings({NotificationTypeAlert, {}});
  auto a = manager().presentLocalNotificationNow(at(now(), "a"));
  auto b = manager().presentLocalNotificationNow(at(now(), "b"));
  // A presented notification is shown only after a turn of the run loop, so the list is checked
  // after the drain.
  os::RunLoop::main().drain();
  ASSERT_EQ(sim::deliveredNotifications().size(), 2u);
  // Cancelling reaches notifications already on show as well as scheduled ones, and a cancelled
  // one can no longer be opened.
  manager().cancelLocalNotification(a);
  ASSERT_EQ(sim::deliveredNotifications().size(), 1u);
  EXPECT_EQ(sim::deliveredNotifications()[0], b);
  EXPECT_FALSE(sim::openNotification(a));
  manager().cancelAllLocalNotifications();
  EXPECT_TRUE(sim::deliveredNotifications().empty());
}

TEST(NotificationCategory, MinimalContextFallsBackToTheFirstTwoDefaultActions) {
  NotificationAction a{"a", "A"}, b{"b", "B"}, c{"c", "C"};
  NotificationCategory cat{"orders", {}, {}};
  cat.setActions({a, b, c}, ActionContext::Default);
  // No minimal actions have been set yet, so the first two of the three default ones stand in.
  // Setting a minimal list replaces this fallback and leaves the default list as it was.
  EXPECT_EQ(cat.actions(ActionContext::Minimal), (std::vector<NotificationAction>{a, b}));
  cat.setActions({c}, ActionContext::Minimal);
  EXPECT_EQ(cat.actions(ActionContext::Minimal), (std::vector<NotificationAction>{c}));
  EXPECT_EQ(cat.actions(ActionContext::Default), (std::vector<NotificationAction>{a, b, c}));
  UserNotificationSettings s{NotificationTypeAlert, {cat}};
  // The result points into the settings' own vector, so it is good only while that object and its
  // categories stay unchanged. An unknown identifier gives null.
  EXPECT_EQ(s.category("orders"), &s.categories[0]);
  EXPECT_EQ(s.category("other"), nullptr);
}

TEST_F(Notifications, DeviceTokenReachesTheDelegateOnlyForARegistration) {
  // The length of 8 is given because the text starts with a zero byte and would otherwise come out
  // empty. The space after \xff ends the escape, which would otherwise swallow the letters "abc"
  // as hex digits.
  const std::string token("\x00\x01\xfe\xff abc", 8);
  sim::deliverDeviceToken(token);  // nobody asked yet: kept
  os::RunLoop::main().drain();
  EXPECT_TRUE(recorder_->heard.empty());
  EXPECT_FALSE(manager().isRegisteredForRemoteNotifications());

  // Registering is what releases the token kept from before; no second delivery is needed.
  manager().registerForRemoteNotifications();
  os::RunLoop::main().drain();
  EXPECT_EQ(recorder_->heard, Strings{"token:8:" + token});
  EXPECT_TRUE(manager().isRegisteredForRemoteNotifications());

  manager().registerForRemoteNotifications();
  sim::failToRegister(os::makeError("PushCentre", 3010, "no network"));
  sim::failToRegister(os::makeError("PushCentre", 3011, "second"));  // nothing pending any more
  os::RunLoop::main().drain();
  // A known token is delivered again at once on every registration, before the failure could come.
  EXPECT_EQ(recorder_->heard, (Strings{"token:8:" + token, "token:8:" + token}));

  manager().unregisterForRemoteNotifications();
  EXPECT_FALSE(manager().isRegisteredForRemoteNotifications());
}

// With no token known, the registration is still pending and the failure answers it. This needs
// the fixture's reset to forget a token kept by an earlier test, or the delegate would hear that
// first.
TEST_F(Notifications, RegistrationFailureReachesTheDelegate) {
  manager().registerForRemoteNotifications();
  sim::failToRegister(os::makeError("PushCentre", 3010, "no network"));
  os::RunLoop::main().drain();
  EXPECT_EQ(recorder_->heard, Strings{"fail:PushCentre:3010"});
  EXPECT_FALSE(manager().isRegisteredForRemoteNotifications());
}

TEST_F(Notifications, RemotePayloadReachesTheDelegateOnTheMainQueueAndSetsTheBadge) {
  Value payload = Value::parse(R"({"aps":{"alert":"新订单","badge":5},"messageType":10})");
  // The join means the delivery call has returned before the check, so an empty journal shows that
  // the delegate was not called on the delivering thread. It also keeps payload, captured by
  // reference, alive long enough.
  std::thread([&] { sim::deliverRemoteNotification(payload); }).join();
  EXPECT_TRUE(recorder_->heard.empty());
  os::RunLoop::main().drain();
  EXPECT_EQ(recorder_->heard, Strings{"remote:" + payload.dump()});
  EXPECT_EQ(manager().applicationIconBadgeNumber(), 5);
  sim::deliverRemoteNotification(Value{{"aps", {{"alert", "x"}}}});  // no badge: unchanged
  os::RunLoop::main().drain();
  EXPECT_EQ(manager().applicationIconBadgeNumber(), 5);
  manager().setApplicationIconBadgeNumber(0);
  EXPECT_EQ(manager().applicationIconBadgeNumber(), 0);
}

TEST_F(Notifications, ADelegateThatIsGoneHearsNothing) {
  manager().scheduleLocalNotification(at(now(), "lost"));
  manager().registerForRemoteNotifications();
  sim::deliverDeviceToken("t");
  // Three events are outstanding when the only owner lets go of the delegate. The manager then
  // finds no delegate instead of calling a destroyed one, and the notification still counts as
  // fired.
  recorder_.reset();
  advance(1);
  EXPECT_EQ(manager().delegate(), nullptr);
  EXPECT_EQ(sim::firedNotifications().size(), 1u);
}
