/*
 * Checks the badge that shows an order's time as a countdown, a reservation window or the moment
 * of the grab. Each entry point takes a time, picks a state and sets the text and look to match.
 * The badge reads the present from the manual clock, so a test moves that clock and calls a
 * refresh again to see the next state. Deadlines are in milliseconds, while the clock runs in
 * seconds.
 */
#include <gtest/gtest.h>

#include "QZCTakingOrder/MyOrder/QZCMyOrderShowTimeView.h"
#include "os/foundation/DateFormatter.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Snapshot.h"
#include "tests/src/QZCTakingOrder/TakingOrderFixture.h"
#include "tests/support/ui/Screens.h"

using takingordertest::msFromNow;

namespace {

class ShowTimeBadge : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = os::useManualClock(os::Date(takingordertest::kNow + 0.25));  // a clock between whole seconds
    // The zone matters to the reservation test: the clock's 1797127200 s is 02:00 UTC, which is
    // 10:00 in Shanghai, so a window opening two hours later reads 12:00.
    os::setDeviceTimeZone("Asia/Shanghai");
    badge_ = QZCMyOrderShowTimeView::create({0, 0, 85, 19});
  }
  void TearDown() override { os::setDeviceTimeZone(""); }
  std::string text() const { return badge_->timeLabel()->text(); }

  std::shared_ptr<os::ManualClock> clock_;
  std::shared_ptr<QZCMyOrderShowTimeView> badge_;
};

}  // namespace

TEST_F(ShowTimeBadge, CountDownTextsAndStatesAtTheBoundaries) {
  // The warning begins below 1800 s: exactly 30 minutes is still normal, 1799 s is not. Less than
  // a whole second left, such as 0.4, already counts as timed out. Hours are not folded into days,
  // so 36 h stays 36:00:00.
  struct Case {
    double secondsAhead;
    long status;
    const char* text;
  } cases[] = {
      {1800, QZCShowTimeStatusNormal, "00:30:00"},      {1799, QZCShowTimeStatusTimeoutSoon, "00:29:59"},
      {0.4, QZCShowTimeStatusTimeout, "已超时"},        {1.0, QZCShowTimeStatusTimeoutSoon, "00:00:01"},
      {0, QZCShowTimeStatusTimeout, "已超时"},          {-3600, QZCShowTimeStatusTimeout, "已超时"},
      {36 * 3600, QZCShowTimeStatusNormal, "36:00:00"}, {100 * 3600 + 61, QZCShowTimeStatusNormal, "100:01:01"},
  };
  for (const auto& c : cases) {
    badge_->refreshTime(msFromNow(c.secondsAhead));
    EXPECT_EQ(badge_->showTimeStatus(), c.status) << c.secondsAhead;
    EXPECT_EQ(text(), c.text) << c.secondsAhead;
  }
}

TEST_F(ShowTimeBadge, ExtremeDeadlinesFromTheServerCountTheRightWay) {
  // Taking the present away from a deadline near INT64_MIN would overflow 64-bit milliseconds, and
  // a wrapped result would look like plenty of time left. These rows pin the sign at both ends of
  // the type.
  struct Case {
    int64_t deadline;
    long status;
  } cases[] = {
      {INT64_MIN, QZCShowTimeStatusTimeout},     {INT64_MIN + 1, QZCShowTimeStatusTimeout},
      {-1, QZCShowTimeStatusTimeout},            {0, QZCShowTimeStatusTimeout},
      {msFromNow(-1), QZCShowTimeStatusTimeout}, {INT64_MAX, QZCShowTimeStatusNormal},
      {INT64_MAX - 1, QZCShowTimeStatusNormal},
  };
  for (const auto& c : cases) {
    badge_->refreshTime(c.deadline);
    EXPECT_EQ(badge_->showTimeStatus(), c.status) << c.deadline;
    EXPECT_EQ(QZCMyOrderShowTimeView::timeIntervalFromNowTo(c.deadline) > 0, c.status != QZCShowTimeStatusTimeout)
        << c.deadline;
    if (c.status == QZCShowTimeStatusTimeout) {
      EXPECT_EQ(text(), "已超时") << c.deadline;
    }
  }
  // A deadline as far ahead as the type goes counts down in hours, uncapped (worked out by hand from
  // the clock at 1797127200.25 s).
  badge_->refreshTime(INT64_MAX);
  // INT64_MAX ms is 9223372036854775.807 s; less the clock that leaves 9223370239727575.557 s,
  // which is 2562047288813 whole hours and 775 s, or 12:55.
  EXPECT_EQ(text(), "2562047288813:12:55");
}

TEST_F(ShowTimeBadge, TicksDownOnTheClockIntoTheWarningAndThenTimedOut) {
  int64_t deadline = msFromNow(1801);
  badge_->showViewCountdownWithTimeStamp(deadline);
  EXPECT_EQ(text(), "00:30:01");
  clock_->set(os::Date::now().addingTimeInterval(1));
  badge_->refreshTime(deadline);
  EXPECT_EQ(badge_->showTimeStatus(), QZCShowTimeStatusNormal);
  EXPECT_EQ(text(), "00:30:00");
  clock_->set(os::Date::now().addingTimeInterval(1));
  badge_->refreshTime(deadline);
  EXPECT_EQ(badge_->showTimeStatus(), QZCShowTimeStatusTimeoutSoon);
  EXPECT_EQ(badge_->timeLabel()->textColor(), os::ui::Color::rgb(0xFFFFFF));
  testsupport::saveScreen(*badge_, "my_order_badge_timeout_soon");
  // 1801 s at the start, less 1, 1 and now 1799, leaves exactly 0, the first value that counts as
  // timed out.
  clock_->set(os::Date::now().addingTimeInterval(1799));
  badge_->refreshTime(deadline);
  EXPECT_EQ(badge_->showTimeStatus(), QZCShowTimeStatusTimeout);
  EXPECT_EQ(text(), "已超时");
  badge_->layoutIfNeeded();
  EXPECT_EQ(badge_->timeImageView()->frame().origin.x, 15);  // the clock moves right of the timed-out text's start
  EXPECT_EQ(badge_->timeLabel()->textAlignment(), os::ui::TextAlignment::left);
  testsupport::saveScreen(*badge_, "my_order_badge_timeout");
}

TEST_F(ShowTimeBadge, ReservationWindowTextTimeLeftOrTimedOutNeverTheWarning) {
  QZCBookingOrder window;
  window.type = 1;
  // Not begun: today 12:00-14:00 (now 10:00).
  window.carryoutStartTime = msFromNow(2 * 3600);
  window.carryoutEndTime = msFromNow(4 * 3600);
  badge_->refreshReservationTime(window);
  EXPECT_EQ(badge_->showTimeStatus(), QZCShowTimeStatusNormal);
  EXPECT_EQ(text(), "12:00-14:00");
  testsupport::saveScreen(*badge_, "my_order_badge_reservation");
  // Begun, 90 s to go: the time left, still the normal look.
  window.carryoutStartTime = msFromNow(-600);
  // With 90 s left, refreshTime would give the warning state, whose limit is 1800 s; a reservation
  // must keep the normal one.
  window.carryoutEndTime = msFromNow(90);
  badge_->refreshReservationTime(window);
  EXPECT_EQ(badge_->showTimeStatus(), QZCShowTimeStatusNormal);
  EXPECT_EQ(text(), "00:01:30");
  // Ended.
  window.carryoutEndTime = msFromNow(-1);
  // The start still lies 600 s back, so only the passed end decides the state here.
  badge_->refreshReservationTime(window);
  EXPECT_EQ(badge_->showTimeStatus(), QZCShowTimeStatusTimeout);
  EXPECT_EQ(text(), "已超时");
}

TEST_F(ShowTimeBadge, GrabTimeReadInShanghaiWhateverTheDeviceZone) {
  // Reading the text in one zone and printing it in another would shift it: 18:30 in Shanghai is
  // 10:30 UTC and 06:30 in New York in May. The same 05-04 18:30 must come out each time.
  for (const char* zone : {"Asia/Shanghai", "America/New_York", "UTC"}) {
    os::setDeviceTimeZone(zone);
    badge_->showViewWithGraspTime("2017-05-04 18:30:00");
    EXPECT_EQ(badge_->showTimeStatus(), QZCShowTimeStatusGraspTime);
    EXPECT_EQ(text(), "05-04 18:30") << zone;
    EXPECT_TRUE(badge_->timeImageView()->isHidden());
    EXPECT_EQ(badge_->timeLabel()->textColor(), os::ui::Color::rgb(0xA5A5A5));
  }
  badge_->layoutIfNeeded();
  EXPECT_EQ(badge_->timeLabel()->frame().origin.x, 0);
  testsupport::saveScreen(*badge_, "my_order_badge_grab_time");
  // A text in another format, like a missing one, empties the label, so the previous grab time
  // does not stay on show.
  badge_->showViewWithGraspTime("2017/05/04");
  EXPECT_EQ(text(), "");
  badge_->showViewWithGraspTime(std::nullopt);
  EXPECT_EQ(text(), "");
}

TEST_F(ShowTimeBadge, UnknownStateIsOnlyStored) {
  badge_->refreshTime(msFromNow(4000));
  // 7 matches no look of the badge: the number is kept, while the text (4000 s = 01:06:40) and the
  // picture stay as the last refresh left them.
  badge_->refreshContentView(7);
  EXPECT_EQ(badge_->showTimeStatus(), 7);
  EXPECT_EQ(text(), "01:06:40");
  EXPECT_FALSE(badge_->timeImageView()->isHidden());
}
