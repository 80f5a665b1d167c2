/*
 * Turns dates into texts and back through formatters that differ in pattern, zone and locale; an
 * empty zone means the device's. The short forms forward to the longer ones with a default
 * pattern. The comparisons parse their texts with string2Date first, so an unreadable text ends in
 * their fallback value.
 */
#include "base/QZDateUtil.h"

#include <cmath>

#include "os/foundation/DateFormatter.h"

namespace {
constexpr const char* kStandardFormat = "yyyy-MM-dd HH:mm:ss";
constexpr const char* kDayFormat = "yyyy-MM-dd";
}  // namespace

std::string QZDateUtil::getCurrentDateString() { return date2String(os::Date::now()); }

std::string QZDateUtil::getCurrentDateWithFormat(const std::string& format) {
  return date2StringWithFormat(os::Date::now(), format);
}

std::string QZDateUtil::date2String(os::Date date) {
  return os::DateFormatter(kStandardFormat, "", os::kPOSIXLocale).stringFromDate(date);
}

std::string QZDateUtil::date2TrellisString(os::Date date) {
  return os::DateFormatter(kStandardFormat, kServiceTimeZone, os::kPOSIXLocale).stringFromDate(date);
}

std::string QZDateUtil::date2StringWithFormat(os::Date date, const std::string& format) {
  return os::DateFormatter(format).stringFromDate(date);
}

std::optional<os::Date> QZDateUtil::string2Date(const std::string& text) { return string2Date(text, kStandardFormat); }

std::optional<os::Date> QZDateUtil::string2Date(const std::string& text, const std::string& format) {
  return os::DateFormatter(format, "", os::kPOSIXLocale).dateFromString(text);
}

int64_t QZDateUtil::dayIntervalSinceNow(const std::string& text) {
  auto date = string2Date(text);
  if (!date) return 0;
  // A date 36 hours ago is 129600 s away and gives 1; 36 hours ahead gives -1, and less than a day
  // either way gives 0.
  const auto seconds = static_cast<int64_t>(std::trunc(os::Date::now().timeIntervalSince(*date)));
  return seconds / 86400;
}

bool QZDateUtil::dateLaterThan(const std::string& date, const std::string& otherDate) {
  auto first = string2Date(date);
  auto second = string2Date(otherDate);
  if (!first || !second) return false;
  return *second > *first;
}

bool QZDateUtil::nonDisturbTime() {
  const os::Date now = os::Date::now();
  const std::string today = os::DateFormatter(kDayFormat, "", os::kPOSIXLocale).stringFromDate(now);
  // The day text is joined to a fixed hour and read back in the same device zone, which gives that
  // hour of the current day as a date. The two bounds are tested apart, so 07:30 and 22:00 are
  // quiet and 12:00 is not.
  auto start = string2Date(today + " 08:00:00");
  auto end = string2Date(today + " 22:00:00");
  if (start && now <= *start) return true;
  if (end && now >= *end) return true;
  return false;
}

std::string QZDateUtil::dateStringWithTimeStamp(int64_t milliseconds) {
  return dateStringWithTimeStamp(milliseconds, kDayFormat);
}

std::string QZDateUtil::dateStringWithTimeStamp(int64_t milliseconds, const std::string& format) {
  // The floating-point divisor keeps parts of a second: 1500 ms becomes 1.5 s.
  const os::Date date(static_cast<double>(milliseconds) / 1000.0);
  return os::DateFormatter(format, kServiceTimeZone).stringFromDate(date);
}
