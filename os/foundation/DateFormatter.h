#pragma once
// Dates as text and as calendar fields, over ICU.
//
// The device's time zone and locale are injectable process-wide settings:
// - time zone: the one set with setDeviceTimeZone, else the TZ environment variable (a leading ":"
//   is ignored), else the system's zone as ICU detects it, else "UTC". The system's zone is looked up
//   at first use and again after setDeviceTimeZone("");
// - locale: the one set with setDeviceLocale, else the first of LC_ALL, LC_TIME, LANG that names a
//   locale ("zh_CN.UTF-8" -> "zh_CN"), else "en_US_POSIX" (also for "C" and "POSIX").
// Formatters and calendars take the device's settings when they are made, as the platform does.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/foundation/Clock.h"

namespace os {

// Posted (on the thread that changed it, no object) after every setDeviceTimeZone call that succeeds.
inline constexpr const char* kSystemTimeZoneDidChangeNotification = "NSSystemTimeZoneDidChangeNotification";

// Sets the device time zone by its identifier ("Asia/Shanghai", "UTC", "GMT+08:00"). Returns false and
// changes nothing when the zone is unknown. An empty name restores the default from the environment.
bool setDeviceTimeZone(const std::string& name);
std::string deviceTimeZoneName();
// True when ICU knows the time-zone identifier.
bool isKnownTimeZone(const std::string& name);

// The locale of every text that goes on the wire or into a stored file (time stamps of requests,
// records and log lines, file names): ASCII digits and the Gregorian calendar whatever the device's
// locale is. What the courier reads is formatted in the device's locale instead.
inline constexpr const char* kPOSIXLocale = "en_US_POSIX";

// Sets the device locale ("zh_CN", "en_US_POSIX"); an empty identifier restores the default.
void setDeviceLocale(const std::string& identifier);
std::string deviceLocale();

// Turns dates into text and back with a Unicode date pattern ("yyyy-MM-dd HH:mm:ss",
// "yyyy-MM-dd HH:mm:ss.SSS"). Reading is strict: the whole text must fit the pattern and name a real
// date ("2017-02-30" does not). Fractions of a second are kept to the millisecond, cut (not rounded).
// Safe to use from several threads.
class DateFormatter {
 public:
  // Device time zone and locale, as they are now.
  DateFormatter();
  explicit DateFormatter(std::string dateFormat);
  // An empty `timeZone` or `locale` means the device's.
  DateFormatter(std::string dateFormat, const std::string& timeZone, const std::string& locale = "");
  ~DateFormatter();
  DateFormatter(const DateFormatter& other);
  DateFormatter& operator=(const DateFormatter& other);

  const std::string& dateFormat() const { return dateFormat_; }
  void setDateFormat(std::string pattern);
  const std::string& timeZone() const { return timeZone_; }
  // Returns false and keeps the current zone when `name` is unknown.
  bool setTimeZone(const std::string& name);
  const std::string& locale() const { return locale_; }
  void setLocale(std::string identifier);

  std::string stringFromDate(Date date) const;
  // Absent when the text does not fit the pattern.
  std::optional<Date> dateFromString(std::string_view text) const;

 private:
  struct Cache;
  std::string dateFormat_;
  std::string timeZone_;
  std::string locale_;
  std::unique_ptr<Cache> cache_;  // the ICU formatter for the current settings, made on first use
};

// How many built formatters are kept for reuse (the most recently used pattern, zone and locale
// settings); a formatter with other settings is built again when next needed.
inline constexpr std::size_t kCachedDateFormatterLimit = 64;
std::size_t cachedDateFormatterCount();

// Fields of a date in a calendar. Month 1-12, day 1-31, hour 0-23, weekday 1 (Sunday) to 7 (Saturday).
struct DateComponents {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  long nanosecond = 0;
  int weekday = 0;  // filled in by Calendar::components, ignored by Calendar::date
  bool operator==(const DateComponents&) const = default;
};

// The Gregorian calendar in one time zone. The ICU calendar is built once per Calendar (copies share
// it); a Calendar is safe to use from several threads.
class Calendar {
 public:
  // Gregorian calendar in the device time zone as it is now.
  static Calendar current();
  // An empty or unknown zone name means the device's zone.
  explicit Calendar(const std::string& timeZone = "");

  const std::string& timeZone() const { return timeZone_; }

  DateComponents components(Date date) const;
  // The date of the given fields. Fields out of range roll over (month 13 is January of the next year);
  // a wall-clock time skipped by a daylight-saving change is read with the offset before the change
  // (02:30 on a spring-forward night gives 03:30). Absent only when ICU cannot compute the date.
  std::optional<Date> date(const DateComponents& c) const;
  // The first moment of the date's day (midnight, or the first existing time when midnight is skipped).
  Date startOfDay(Date date) const;
  // Calendar days: the same wall-clock time n days later (23 or 25 hours across a daylight-saving change).
  Date addingDays(Date date, int days) const;
  // Hours and minutes: elapsed time.
  Date addingHours(Date date, int hours) const;
  Date addingMinutes(Date date, int minutes) const;

  bool isSameDay(Date a, Date b) const;
  // Against Date::now().
  bool isDateInToday(Date date) const;
  bool isDateInTomorrow(Date date) const;
  bool isDateInYesterday(Date date) const;

  struct Impl;  // the built ICU calendar

 private:
  std::string timeZone_;
  std::shared_ptr<Impl> impl_;
};

}  // namespace os
