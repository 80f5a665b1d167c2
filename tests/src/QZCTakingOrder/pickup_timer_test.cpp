/*
 * Tests the countdown ring and the order panel around it. The ring is given a total and the
 * elapsed seconds, then ticks on the run loop and turns from counting down to counting overtime.
 * The panel derives those numbers from a booking window plus the grab time, or from a
 * reservation's start and end, and picks the badge to show; after pick-up it shows a fixed
 * duration. Time moves by advancing the run loop, so cases near a boundary come out the same on
 * each run.
 */
#include <gtest/gtest.h>

#include "QZCTakingOrder/CollectOrder/Views/QZOrderTimerView.h"
#include "QZCTakingOrder/Order/QZOrder.h"
#include "os/foundation/DateFormatter.h"
#include "os/foundation/RunLoop.h"
#include "tests/support/ui/Screens.h"

using os::ui::Color;

namespace {

// 2026-12-13 10:00:00 in Asia/Shanghai.
constexpr double kNow = 1797127200.0;

std::string labelText(QZOrderCircleCounter& ring) { return ring.timerLabel()->attributedText().string(); }

class PickUpTimer : public ::testing::Test {
 protected:
  void SetUp() override {
    os::RunLoop::main().reset();
    clock_ = os::useManualClock(os::Date(kNow));
    os::setDeviceTimeZone("Asia/Shanghai");
  }
  void TearDown() override {
    os::RunLoop::main().reset();
    os::setDeviceTimeZone("");
  }
  std::shared_ptr<QZOrderCircleCounter> ring() {
    auto r = QZOrderCircleCounter::create(os::ui::Rect(0, 0, 200, 200));
    r->setTimerLabelHidden(false);
    return r;
  }
  // A panel of 375 x 200 with a window of `start`..`end` seconds from now and a warning lead.
  std::shared_ptr<QZOrderTimerView> panel(int64_t type, double start, double end, double warning) {
    auto p = std::make_shared<QZOrderTimerView>(os::ui::Rect(0, 0, 375, 200));
    p->setBackgroundColor(Color::rgb(0xEFEFEF));
    auto w = std::make_shared<QZCBookingOrder>();
    w->type = type;
    // The window stores milliseconds: start -600 and end 1200 make a window 1,800,000 ms long that
    // has 1200 seconds left.
    w->carryoutStartTime = static_cast<int64_t>((kNow + start) * 1000);
    w->carryoutEndTime = static_cast<int64_t>((kNow + end) * 1000);
    w->timeoutWarningInterval = static_cast<int64_t>(warning * 1000);
    p->setState(std::string("待取件"));
    p->setPayState(0);
    // The window is set before the caller passes the grab or reservation time, from which the
    // countdown is then worked out.
    p->setBookingOrder(w);
    return p;
  }
  static bool shown(const std::shared_ptr<os::ui::View>& v) { return !v->isHidden(); }
  std::shared_ptr<os::ManualClock> clock_;
};

}  // namespace

TEST_F(PickUpTimer, TheRingsTextShowsTheSignificantDigitsAndCapsAt99Hours) {
  // 3725 seconds are 1 h, 2 min and 5 s. Fractions are cut off, so 59.9 shows 59, and 400000
  // seconds, over 111 hours, stop at 99:59:59 because the text has two digits for hours.
  struct Case {
    double seconds;
    std::string text;
    size_t firstSignificant;  // byte index of the first coloured digit; npos: all in the label colour
  } cases[] = {{0, "00:00:00", std::string::npos}, {3725, "01:02:05", 1}, {65, "00:01:05", 4},
               {7, "00:00:07", 7},                 {400000, "99:59:59", 0}, {59.9, "00:00:59", 6}};
  auto r = ring();
  for (const auto& c : cases) {
    auto text = QZOrderCircleCounter::stringFromTimeInterval(c.seconds);
    EXPECT_EQ(text.string(), c.text) << c.seconds;
    for (size_t i = 0; i < text.string().size(); ++i) {
      // From the first digit that isn't zero onwards the digit colour covers everything, later
      // zeros and colons included: in 00:01:05 it starts at index 4. The text is plain ASCII, so a
      // byte index is a character position.
      bool significant = c.firstSignificant != std::string::npos && i >= c.firstSignificant;
      EXPECT_EQ(text.attributesAt(i).foregroundColor,
                Color::rgb(significant ? QZOrderCircleCounter::kDigitColor : QZOrderCircleCounter::kLabelColor))
          << c.seconds << " at " << i;
    }
  }
}

TEST_F(PickUpTimer, TheRingsAnglesAndStatesAtTheBoundaries) {
  // Past the end the label counts up and the share restarts: 900 of 600 seconds is 300 over, so
  // 00:05:00 and 300 / 600 = 0.5. At 1200 the overtime equals the window, the share is back at 0
  // and neither arc is drawn.
  struct Case {
    long total, elapsed;
    double advance;
    std::string label;
    double percentage;
    bool timeOut, remainingArc, overtimeArc;
    uint32_t base;
  } cases[] = {
      {600, 0, 0, "00:10:00", 0, false, true, false, 0xFFFFFF},
      {600, 0, 1, "00:09:59", 1.0 / 600, false, true, false, 0xFFFFFF},
      {600, 300, 0, "00:05:00", 0.5, false, true, false, 0xFFFFFF},
      {600, 600, 0, "00:00:00", 1, false, true, false, 0xFFFFFF},  // exactly at the end: still the normal branch
      {600, 600, 0.015, "00:00:00", 0, true, false, true, 0xFFFFFF},  // the next tick is over time
      {600, 900, 0, "00:05:00", 0.5, true, false, true, 0xFFFFFF},
      {600, 1200, 0, "00:10:00", 0, true, false, false, 0xFE942C},  // twice the window: plain orange
      {1800, 0, 0, "00:30:00", 0, false, true, false, 0xFFFFFF},
  };
  for (const auto& c : cases) {
    // Advancing moves time on, so each case gets a new clock at kNow.
    clock_ = os::useManualClock(os::Date(kNow));
    auto r = ring();
    ASSERT_TRUE(r->startWithSeconds(c.total, c.elapsed));
    os::RunLoop::main().advance(c.advance);
    std::string what = std::to_string(c.total) + "/" + std::to_string(c.elapsed) + "+" + std::to_string(c.advance);
    EXPECT_EQ(labelText(*r), c.label) << what;
    // The tolerance leaves room for part of a tick: 0.015 s of 600 s is 0.000025, below 0.00005.
    EXPECT_NEAR(r->percentageTime(), c.percentage, 5e-5) << what;
    EXPECT_EQ(r->isTimeOut.get(), c.timeOut) << what;
    // An arc counts as drawn when its layer is attached to a parent, so the layers can be asked
    // for in either state.
    EXPECT_EQ(r->progressLayer()->superlayer() != nullptr, c.remainingArc) << what;
    EXPECT_EQ(r->timeoutLayer()->superlayer() != nullptr, c.overtimeArc) << what;
    EXPECT_EQ(r->circleBackgroundColor, Color::rgb(c.base)) << what;
    if (c.remainingArc) {
      // The remaining arc loses length at its start as time passes, while the overtime arc grows
      // at its end.
      EXPECT_NEAR(r->progressLayer()->arcStart(), c.percentage, 5e-5) << what;
    }
    if (c.overtimeArc) {
      EXPECT_NEAR(r->timeoutLayer()->arcEnd(), c.percentage, 1e-6) << what;
    }
    os::RunLoop::main().reset();
  }
  auto r = ring();
  EXPECT_FALSE(r->startWithSeconds(0, 0));  // refused, nothing changes
  EXPECT_FALSE(r->isRunning.get());
  EXPECT_EQ(QZOrderCircleCounter::validateInputTime(0), "inputted timer length, 0, must be a positive integer");
}

TEST_F(PickUpTimer, ARingThatIsGoneStopsTicking) {
  auto r = ring();
  r->startWithSeconds(600, 0);
  std::weak_ptr<QZOrderCircleCounter> weak = r;
  // Dropping the last strong reference must free the ring even while it runs, so its timer may
  // hold it just weakly. Advancing afterwards checks that a pending callback copes with the ring
  // being gone.
  r.reset();
  EXPECT_TRUE(weak.expired());  // the timer does not keep it
  os::RunLoop::main().advance(1);
}

TEST_F(PickUpTimer, TheWaitingPanelsBadgesForTimedAndReservationWindows) {
  // Timed windows subtract the seconds since the grab from the window's length: 1800 - 1770 leaves
  // 30, within the warning of 60, so the soon badge shows. A missing grab time or a window shorter
  // than one second counts as timed out. Reservations show the day while neither badge applies,
  // taken from the window's end: 01:00 falls on tomorrow.
  struct Case {
    const char* name;
    int64_t type;
    double start, end, warning;  // seconds from now
    std::optional<double> applyAgo;  // timed windows: seconds since the grab
    double advance;
    std::string label;
    const char* badge;  // "timeout", "soon", "date" or ""
    std::string dateText;
    bool running;
  } cases[] = {
      {"timed_passed", 0, -3600, -1800, 600, 3600, 0, "00:00:00", "timeout", "", false},
      {"timed_30s_left", 0, -1770, 30, 60, 1770, 0, "00:00:30", "soon", "", true},
      {"timed_30s_left_ends", 0, -1770, 30, 60, 1770, 30.01, "00:00:00", "timeout", "", false},
      {"timed_exactly_30min", 0, 0, 1800, 600, 0, 0, "00:30:00", "", "", true},
      {"timed_no_grab_time", 0, 0, 1800, 600, std::nullopt, 0, "00:00:00", "timeout", "", false},
      {"timed_under_1s", 0, 0, 0.5, 0, 0, 0, "00:00:00", "timeout", "", false},
      // 22:30 today to 01:00 tomorrow, seen at 10:00: not begun.
      {"reservation_across_midnight", 1, 12.5 * 3600, 15 * 3600, 600, std::nullopt, 0, "22:00-1:00", "date", "明天", false},
      {"reservation_running", 1, -3600, 7200, 600, std::nullopt, 0, "02:00:00", "date", "今天", true},
      {"reservation_ending", 1, -3600, 300, 600, std::nullopt, 0, "00:05:00", "soon", "", true},
      {"reservation_passed", 1, -7200, -60, 600, std::nullopt, 0, "00:00:00", "timeout", "", false},
      {"reservation_under_1s", 1, 10, 10.5, 0, std::nullopt, 0, "00:00:00", "timeout", "", false},
  };
  for (const auto& c : cases) {
    clock_ = os::useManualClock(os::Date(kNow));
    auto p = panel(c.type, c.start, c.end, c.warning);
    // The type chooses the setter: 0 starts from the grab time, 1 from the reservation's start and
    // end.
    if (c.type == 0) {
      p->setApplyTime(c.applyAgo ? std::optional<os::Date>(os::Date(kNow - *c.applyAgo)) : std::nullopt);
    } else {
      p->setResverationTimeFromStart(os::Date(kNow + c.start), os::Date(kNow + c.end));
    }
    os::RunLoop::main().advance(c.advance);
    auto ring = p->circleCounter();
    EXPECT_EQ(ring->timerLabel()->attributedText().string(), c.label) << c.name;
    EXPECT_EQ(ring->isRunning.get(), c.running) << c.name;
    EXPECT_EQ(shown(p->timeOutView()), std::string(c.badge) == "timeout") << c.name;
    EXPECT_EQ(shown(p->timeOutSoonView()), std::string(c.badge) == "soon") << c.name;
    EXPECT_EQ(shown(p->dateLabel()), std::string(c.badge) == "date") << c.name;
    if (std::string(c.badge) == "date") {
      EXPECT_EQ(p->dateLabel()->text(), c.dateText) << c.name;
    }
    // Before pick-up the prompt stays up in each case, whatever the badge, and the payment text
    // stays hidden.
    EXPECT_TRUE(shown(p->promptLabel())) << c.name;
    EXPECT_EQ(p->promptLabel()->text(), QZOrderTimerView::kPromptText) << c.name;
    EXPECT_TRUE(p->progressText()->isHidden()) << c.name;
    if (std::string(c.badge) == "timeout" && !c.running) {
      EXPECT_EQ(ring->circleBackgroundColor, Color::rgb(QZOrderCircleCounter::kTimeOutColor)) << c.name;
    }
    testsupport::saveScreen(*p, std::string("pickup_timer_") + c.name);
    os::RunLoop::main().reset();
  }
}

// The server's grab time is its own wall time ("yyyy-MM-dd HH:mm:ss" in Asia/Shanghai): ten minutes
// before now, it leaves twenty of the thirty-minute window on a phone set to any zone (read in the
// phone's zone it was hours ahead or behind: a clock far over the window, or one already run out).
TEST_F(PickUpTimer, TheServersGrabTimeCountsTheSameOnAPhoneInAnyZone) {
  for (const char* zone : {"Asia/Shanghai", "Asia/Urumqi", "UTC", "America/New_York", "Asia/Tokyo", "Pacific/Kiritimati"}) {
    clock_ = os::useManualClock(os::Date(kNow));
    ASSERT_TRUE(os::setDeviceTimeZone(zone)) << zone;
    QZOrder order;
    // 10:00 less 09:50 is 600 seconds gone; 1800 - 600 = 1200, hence 00:20:00. Advancing a minute
    // afterwards shows that the countdown also runs on correctly.
    order.applyOrderTime = "2026-12-13 09:50:00";
    auto p = panel(0, -600, 1200, 60);
    p->setApplyTime(order.applyOrderTimeDate());
    auto ring = p->circleCounter();
    EXPECT_EQ(ring->timerLabel()->attributedText().string(), "00:20:00") << zone;
    EXPECT_TRUE(ring->isRunning.get()) << zone;
    EXPECT_FALSE(shown(p->timeOutView())) << zone;
    os::RunLoop::main().advance(60);
    EXPECT_EQ(ring->timerLabel()->attributedText().string(), "00:19:00") << zone;
    os::RunLoop::main().reset();
  }
}

TEST_F(PickUpTimer, PickedUpThePanelShowsTheDurationAndThePayment) {
  // The duration is take time less grab time, held against the 30-minute window: exactly 30 is on
  // time, 40 is late. The amount shows for pay state 1 and not for 2, although both rows carry
  // 12.5.
  struct Case {
    double minutes;
    int64_t payState;
    double money;
    std::string label, need, progress;
    bool late, amount;
  } cases[] = {
      {20, 0, 0, "00:20:00", "取件耗时[按时]", "用户未支付", false, false},
      {40, 1, 12.5, "00:40:00", "取件耗时[超时]", "用户已支付", true, true},
      {30, 2, 12.5, "00:30:00", "取件耗时[按时]", "用户已现金支付", false, false},
  };
  for (const auto& c : cases) {
    // This window ended half an hour ago, yet no time-out badge appears, since the pick-up time
    // replaces the countdown.
    auto p = panel(0, -3600, -1800, 600);
    p->setApplyOrderTime(os::Date(kNow - 3600), os::Date(kNow - 3600 + c.minutes * 60));
    p->setPayState(c.payState);
    p->setPayMoney(c.money);
    auto ring = p->circleCounter();
    EXPECT_EQ(ring->timerLabel()->attributedText().string(), c.label);
    EXPECT_EQ(ring->circleBackgroundColor,
              Color::rgb(c.late ? QZOrderCircleCounter::kTimeOutColor : QZOrderCircleCounter::kNormalColor));
    EXPECT_EQ(p->needTimeText()->text(), c.need);
    EXPECT_EQ(p->progressText()->text(), c.progress);
    EXPECT_EQ(p->showsPayMoney(), c.amount);
    if (c.amount) {
      EXPECT_EQ(p->payMoneyText()->text(), "￥12.50");
    }
    EXPECT_TRUE(p->promptLabel()->isHidden());
    EXPECT_TRUE(p->timeOutView()->isHidden());
    os::RunLoop::main().advance(5);  // fixed: nothing moves
    EXPECT_EQ(ring->timerLabel()->attributedText().string(), c.label);
    // Characters 3 and 4 of the label are its minutes, so 00:20:00 gives 20 and each picture gets
    // its own name.
    testsupport::saveScreen(*p, "pickup_timer_picked_up_" + c.label.substr(3, 2) + "min");
  }
}
