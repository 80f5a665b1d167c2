/*
 * Turns a booking window's millisecond times into short Chinese texts and builds sample windows.
 * Each text method splits the window's end with the device calendar and lets the end's day,
 * relative to now, choose the wording, so the same window reads differently once midnight passes.
 * The calendar is kept between calls without a lock, so calls must stay on the main thread. The
 * samples share one builder that sets wall-clock hours on a day counted from today.
 */
#include "QZCTakingOrder/GrabOrder/QZCBookingOrder.h"

#include "os/foundation/DateFormatter.h"
#include "os/foundation/Format.h"

namespace {

// Badges ask for these texts ten times a second: the calendar is built once per device time zone.
const os::Calendar& deviceCalendar() {
  // The zone name is compared on each call, so a change of the device's time zone rebuilds the
  // calendar before the next text. emplace reuses the same storage: a reference kept across calls
  // would then show the new zone.
  static std::string zone;
  static std::optional<os::Calendar> calendar;
  std::string now = os::deviceTimeZoneName();
  if (!calendar || zone != now) {
    calendar.emplace(now);
    zone = now;
  }
  return *calendar;
}

enum class Day { today, tomorrow, other };

// Past days fall under other together with those after tomorrow: the texts then give a date, not a
// relative word.
Day dayOf(const os::Calendar& cal, os::Date date) {
  if (cal.isDateInToday(date)) return Day::today;
  if (cal.isDateInTomorrow(date)) return Day::tomorrow;
  return Day::other;
}

// Hours up to 13 are morning, so an end at 13:30 is still "上午".
const char* halfOfDay(int hour) { return hour > 13 ? "下午" : "上午"; }

// Expects a day that is not today, which the callers handle first. An end at 18:00 gives "明天下午"
// for tomorrow and "5日下午" for the 5th.
std::string laterDayText(Day day, const os::DateComponents& end) {
  if (day == Day::tomorrow) return std::string("明天") + halfOfDay(end.hour);
  return os::format("%ld日", static_cast<long>(end.day)) + halfOfDay(end.hour);
}

std::shared_ptr<QZCBookingOrder> sample(int64_t type, std::optional<std::string> tag,
                                        std::optional<std::string> timeText, std::optional<std::string> timeTag,
                                        int dayOffset, int startHour, int startMinute, int endHour, int endMinute,
                                        int64_t warning) {
  const auto& cal = deviceCalendar();
  os::Date day = cal.addingDays(cal.startOfDay(os::Date::now()), dayOffset);
  // Sets the hour on the calendar day instead of adding seconds to midnight, so 9:00 stays 9:00 on
  // a day when the clocks change. If the calendar finds no such time, the day's midnight is used.
  auto at = [&](int hour, int minute) {
    auto c = cal.components(day);
    c.hour = hour;
    c.minute = minute;
    c.second = 0;
    c.nanosecond = 0;
    auto date = cal.date(c).value_or(day);
    return static_cast<int64_t>(date.timeIntervalSince1970()) * 1000;
  };
  auto w = std::make_shared<QZCBookingOrder>();
  w->type = type;
  w->takingImmediatelyDesc = std::move(tag);
  w->timeTypeDesc = std::move(timeText);
  w->timeTypeTagDesc = std::move(timeTag);
  w->carryoutStartTime = at(startHour, startMinute);
  w->carryoutEndTime = at(endHour, endMinute);
  w->timeoutWarningInterval = warning;
  return w;
}

}  // namespace

std::string QZCBookingOrder::reservationTimeDesc() const {
  const auto& cal = deviceCalendar();
  os::Date end = reservationEndDate();
  auto c = cal.components(end);
  Day day = dayOf(cal, end);
  if (day == Day::today) return os::format("%ld点前", static_cast<long>(c.hour));
  return laterDayText(day, c);
}

std::string QZCBookingOrder::reservationTimeDesc2() const {
  const auto& cal = deviceCalendar();
  os::Date end = reservationEndDate();
  auto c = cal.components(end);
  Day day = dayOf(cal, end);
  if (day == Day::today) {
    // The end alone decided that this is today: a window that began yesterday still shows bare
    // hours. From 13:00 to 18:00 it gives "13:00-18:00".
    auto s = cal.components(reservationStartDate());
    return os::format("%ld:00-%ld:00", static_cast<long>(s.hour), static_cast<long>(c.hour));
  }
  return laterDayText(day, c);
}

std::string QZCBookingOrder::reservationDateDesc() const {
  const auto& cal = deviceCalendar();
  os::Date end = reservationEndDate();
  switch (dayOf(cal, end)) {
    case Day::today:
      return "今天";
    case Day::tomorrow:
      return "明天";
    case Day::other:
      break;
  }
  auto c = cal.components(end);
  return os::format("%ld月%ld日", static_cast<long>(c.month), static_cast<long>(c.day));
}

std::shared_ptr<QZCBookingOrder> QZCBookingOrder::mock_bookingOrderOf30Minutes() {
  // The last value is 15 minutes in milliseconds, so this window counts as ending soon from 9:15.
  return sample(0, std::nullopt, "30分钟", "30分钟闪电上门", 0, 9, 0, 9, 30, 900000);
}
std::shared_ptr<QZCBookingOrder> QZCBookingOrder::mock_bookingOrderOf2Hours() {
  return sample(0, std::nullopt, "2小时", "2小时快速上门", 0, 9, 0, 11, 0, 3600000);
}
std::shared_ptr<QZCBookingOrder> QZCBookingOrder::mock_bookingOrderOf4Hours() {
  return sample(0, std::nullopt, "4小时", "4小时快速上门", 0, 13, 0, 17, 0, 7200000);
}
std::shared_ptr<QZCBookingOrder> QZCBookingOrder::mock_bookingOrderOfTodayMorning() {
  // No tag here: type 1 alone marks the reservation. It ends at 13, the last hour that counts as
  // morning.
  return sample(1, std::nullopt, std::nullopt, std::nullopt, 0, 9, 0, 13, 0, 0);
}
std::shared_ptr<QZCBookingOrder> QZCBookingOrder::mock_bookingOrderOfTodayAfternoon() {
  return sample(1, std::nullopt, std::nullopt, std::nullopt, 0, 13, 0, 18, 0, 0);
}
std::shared_ptr<QZCBookingOrder> QZCBookingOrder::mock_bookingOrderOfYestodayMorning() {
  // The end lies on a past day, so the texts name its date, such as "4日上午".
  return sample(1, "预约", std::nullopt, std::nullopt, -1, 9, 0, 13, 0, 0);
}
std::shared_ptr<QZCBookingOrder> QZCBookingOrder::mock_bookingOrderOfYestodayAfternoon() {
  return sample(1, "预约", std::nullopt, std::nullopt, -1, 13, 0, 18, 0, 0);
}
std::shared_ptr<QZCBookingOrder> QZCBookingOrder::mock_bookingOrderOfTomorrwoMorning() {
  return sample(1, "预约", std::nullopt, std::nullopt, 1, 9, 0, 13, 0, 0);
}
std::shared_ptr<QZCBookingOrder> QZCBookingOrder::mock_bookingOrderOfTomorrowAfternoon() {
  return sample(1, "预约", std::nullopt, std::nullopt, 1, 13, 0, 18, 0, 0);
}
std::shared_ptr<QZCBookingOrder> QZCBookingOrder::mock_bookingOrderOfTheDayAfterTomorrwoMorning() {
  return sample(1, "预约", std::nullopt, std::nullopt, 2, 9, 0, 13, 0, 0);
}
std::shared_ptr<QZCBookingOrder> QZCBookingOrder::mock_bookingOrderOfTheDayAfterTomorrowAfternoon() {
  return sample(1, "预约", std::nullopt, std::nullopt, 2, 13, 0, 18, 0, 0);
}
