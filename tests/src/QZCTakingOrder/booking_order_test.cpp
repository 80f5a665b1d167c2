/*
 * Checks the length of a booking window and the Chinese day and time texts made from it. Expected
 * instants come from plain arithmetic on a fixed midnight, so they don't lean on the date code
 * under test. The fixture pins the clock and the device zone, because words such as today and
 * tomorrow depend on both. Window times are in milliseconds, while the midnight constant is in
 * seconds.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "QZCTakingOrder/GrabOrder/QZCBookingOrder.h"
#include "os/foundation/Clock.h"
#include "os/foundation/DateFormatter.h"
#include "tests/src/QZCTakingOrder/TakingOrderFixture.h"

namespace {

// Midnight of 2026-12-13 in Shanghai; the clock stands at 10:00 that day.
constexpr long long kMidnight = 1797091200;

// Negative days lie before 13 December. A day can be a flat 86400 seconds because Shanghai has no
// daylight saving on these dates. For example, at(0, 13, 45) is 1797091200 + 49500 seconds, or
// 1797140700000 ms.
long long at(int day, int hour, int minute = 0) {  // ms of a wall-clock time `day` days from 13 December
  return (kMidnight + day * 86400LL + hour * 3600LL + minute * 60LL) * 1000;
}

class BookingOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock(os::Date(takingordertest::kNow));
    os::setDeviceTimeZone("Asia/Shanghai");
  }
  // The zone is shared by the whole process, and one test here switches it to New York.
  void TearDown() override { os::setDeviceTimeZone(""); }
  static QZCBookingOrder window(long long start, long long end) {
    QZCBookingOrder w;
    w.type = QZCBookingTypeReservation;
    w.carryoutStartTime = start;
    w.carryoutEndTime = end;
    return w;
  }
};

TEST_F(BookingOrderTest, LengthAroundThirtyMinutesAndTextsOfOtherDays) {
  // 1800000 ms is exactly 30 minutes. The length is not rounded, so a single millisecond over the
  // limit stays visible to a comparison.
  EXPECT_EQ(window(1000, 1000 + 1800000).carryOutTimeInterval(), 1800000);
  EXPECT_EQ(window(1000, 1000 + 1800001).carryOutTimeInterval(), 1800001);
  EXPECT_EQ(window(5000, 1000).carryOutTimeInterval(), -4000);  // nothing checks the order
  struct Case {
    long long start, end;
    const char *timeDesc, *timeDesc2, *dateDesc;
  } cases[] = {
      {at(0, 13, 45), at(0, 18), "18点前", "13:00-18:00", "今天"},  // minutes are never shown
      {at(0, 9), at(0, 13, 59), "13点前", "9:00-13:00", "今天"},
      {at(1, 9), at(1, 13, 59), "明天上午", "明天上午", "明天"},
      {at(21, 8), at(21, 9), "3日上午", "3日上午", "1月3日"},  // 3 January, a later month
      {at(-1, 9), at(-1, 13), "12日上午", "12日上午", "12月12日"},
  };
  // Today reads as the hour of the window's end, with 13:59 giving 13, and tomorrow has its own
  // word. Yesterday has none and falls back to its day number, as does 3 January, which is 13
  // December plus 21 days.
  for (const auto& c : cases) {
    auto w = window(c.start, c.end);
    EXPECT_EQ(w.reservationTimeDesc(), c.timeDesc) << c.end;
    EXPECT_EQ(w.reservationTimeDesc2(), c.timeDesc2) << c.end;
    EXPECT_EQ(w.reservationDateDesc(), c.dateDesc) << c.end;
  }
}

TEST_F(BookingOrderTest, LengthOfExtremeServerTimesStaysAtTheLimitsAndDecidesTheGrabTheRightWay) {
  constexpr long long kMin = INT64_MIN, kMax = INT64_MAX;
  // A difference that doesn't fit 64 bits stops at the nearest limit. From -1 to kMax would be
  // kMax + 1, so it stays at kMax; from 1 to kMin would be kMin - 1, so it stays at kMin. From
  // kMax to -1 is exactly kMin and needs no limiting.
  struct Case {
    long long start, end, length;
  } cases[] = {
      {-1, kMax, kMax},               // the longest window: more than 30 minutes
      {kMin, kMax, kMax},
      {kMin, 0, kMax},
      {0, kMin, -kMax - 1},           // ends long before it starts: not more than 30 minutes
      {1, kMin, kMin},
      {kMax, kMin, kMin},
      {kMax, -1, kMin},               // exactly the lowest value, no overflow
      {kMax - 1, kMax, 1},
      {kMin, kMin + 1800001, 1800001},
      {0, 0, 0},
  };
  for (const auto& c : cases) {
    auto w = window(c.start, c.end);
    EXPECT_EQ(w.carryOutTimeInterval(), c.length) << c.start << " to " << c.end;
    // A wrapped difference would turn the longest window negative and make it pass for one of at
    // most 30 minutes.
    EXPECT_EQ(w.carryOutTimeInterval() > 1800000, c.length > 1800000) << c.start << " to " << c.end;
    // The texts of such a window are still made.
    (void)w.reservationTimeDesc();
    (void)w.reservationTimeDesc2();
    (void)w.reservationDateDesc();
  }
}

TEST_F(BookingOrderTest, EpochWindowReadsAsItsDayInTheDeviceZone) {
  QZCBookingOrder w;  // 1970-01-01 08:00 in Shanghai
  EXPECT_EQ(w.carryOutTimeInterval(), 0);
  EXPECT_EQ(w.reservationStartDate().timeIntervalSince1970(), 0);
  EXPECT_EQ(w.reservationTimeDesc(), "1日上午");
  EXPECT_EQ(w.reservationDateDesc(), "1月1日");
  // The window is the same object as before, so the zone must be read when a text is made and not
  // when the window is. Midnight UTC is five hours earlier there, which moves the text to the
  // previous day's afternoon.
  os::setDeviceTimeZone("America/New_York");  // 1969-12-31 19:00 there
  EXPECT_EQ(w.reservationTimeDesc(), "31日下午");
  EXPECT_EQ(w.reservationDateDesc(), "12月31日");
}

TEST_F(BookingOrderTest, SampleWindows) {
  // The samples are laid out around the clock's current day, so they are made here, after SetUp
  // has set it. The warning intervals are half the window: 900000 ms of 30 minutes and 7200000 ms
  // of 4 hours. The reservation for today carries no tag, while those for other days do.
  struct Case {
    std::shared_ptr<QZCBookingOrder> w;
    long long type;
    std::optional<std::string> tag, text, tagText;
    long long start, end, warning;
  } cases[] = {
      {QZCBookingOrder::mock_bookingOrderOf30Minutes(), 0, std::nullopt, "30分钟", "30分钟闪电上门", at(0, 9),
       at(0, 9, 30), 900000},
      {QZCBookingOrder::mock_bookingOrderOf4Hours(), 0, std::nullopt, "4小时", "4小时快速上门", at(0, 13), at(0, 17),
       7200000},
      {QZCBookingOrder::mock_bookingOrderOfTodayMorning(), 1, std::nullopt, std::nullopt, std::nullopt, at(0, 9),
       at(0, 13), 0},
      {QZCBookingOrder::mock_bookingOrderOfYestodayMorning(), 1, "预约", std::nullopt, std::nullopt, at(-1, 9),
       at(-1, 13), 0},
      {QZCBookingOrder::mock_bookingOrderOfTomorrowAfternoon(), 1, "预约", std::nullopt, std::nullopt, at(1, 13),
       at(1, 18), 0},
      {QZCBookingOrder::mock_bookingOrderOfTheDayAfterTomorrwoMorning(), 1, "预约", std::nullopt, std::nullopt,
       at(2, 9), at(2, 13), 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.w);
    EXPECT_EQ(c.w->type, c.type);
    // Comparing optionals also tells a missing text from an empty one.
    EXPECT_EQ(c.w->takingImmediatelyDesc, c.tag);
    EXPECT_EQ(c.w->timeTypeDesc, c.text);
    EXPECT_EQ(c.w->timeTypeTagDesc, c.tagText);
    EXPECT_EQ(c.w->carryoutStartTime, c.start);
    EXPECT_EQ(c.w->carryoutEndTime, c.end);
    EXPECT_EQ(c.w->timeoutWarningInterval, c.warning);
  }
  EXPECT_EQ(QZCBookingOrder::mock_bookingOrderOfTomorrowAfternoon()->reservationTimeDesc(), "明天下午");
}

}  // namespace
