#include "QZCTakingOrder/GrabOrder/QZCBookingOrder.h"

#include "os/foundation/DateFormatter.h"
#include "os/foundation/Format.h"

namespace {

// Badges ask for these texts ten times a second: the calendar is built once per device time zone.
const os::Calendar& deviceCalendar() {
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

Day dayOf(const os::Calendar& cal, os::Date date) {
  if (cal.isDateInToday(date)) return Day::today;
  if (cal.isDateInTomorrow(date)) return Day::tomorrow;
  return Day::other;
}

// Hours up to 13 are morning, so an end at 13:30 is still "上午".
const char* halfOfDay(int hour) { return hour > 13 ? "下午" : "上午"; }

std::string laterDayText(Day day, const os::DateComponents& end) {
  if (day == Day::tomorrow) return std::string("明天") + halfOfDay(end.hour);
  return os::format("%ld日", static_cast<long>(end.day)) + halfOfDay(end.hour);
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
