#pragma once
// Conversions between dates and texts, whole-day distances, a date comparison and the quiet-hours test.
//
// The standard date text is "yyyy-MM-dd HH:mm:ss", the day text "yyyy-MM-dd". Time stamps count
// milliseconds since 1970-01-01 00:00 UTC. Every operation makes a new formatter in the device's time
// zone, except the time-stamp operations and date2TrellisString, which format in the service's zone
// (kServiceTimeZone). Texts for the courier to read (date2StringWithFormat, dateStringWithTimeStamp)
// are in the device's locale; texts that go on the wire or come from the server (date2TrellisString,
// date2String, string2Date) are in the POSIX locale whatever the phone's, as the service writes and
// reads them.
#include <cstdint>
#include <optional>
#include <string>

#include "os/foundation/Clock.h"

class QZDateUtil {
 public:
  // The zone the service writes and reads its zone-less wall times in ("yyyy-MM-dd HH:mm:ss" of a
  // request's stamp, an order's grab and pick-up times), whatever zone the courier's phone is set to.
  static constexpr const char* kServiceTimeZone = "Asia/Shanghai";

  static std::string getCurrentDateString();
  static std::string getCurrentDateWithFormat(const std::string& format);
  static std::string date2String(os::Date date);
  // The gateway's time-stamp form, "yyyy-MM-dd HH:mm:ss" in the service's zone: the gateway reads a
  // stamp there and refuses one more than 10 minutes from its clock.
  static std::string date2TrellisString(os::Date date);
  static std::string date2StringWithFormat(os::Date date, const std::string& format);
  // Absent when the text does not fit the format.
  static std::optional<os::Date> string2Date(const std::string& text);
  static std::optional<os::Date> string2Date(const std::string& text, const std::string& format);

  // Whole days from the text's date to now: the elapsed seconds cut to an integer, divided by 86400
  // toward zero. A future date gives 0 or less; a text that does not parse gives 0.
  static int64_t dayIntervalSinceNow(const std::string& text);
  // Whether the second text's date is strictly later than the first's; no when either does not parse.
  static bool dateLaterThan(const std::string& date, const std::string& otherDate);
  // Whether now is at or before 08:00:00 or at or after 22:00:00 today (device time zone).
  static bool nonDisturbTime();

  // The time stamp formatted as "yyyy-MM-dd" / with `format`, in the service's zone.
  static std::string dateStringWithTimeStamp(int64_t milliseconds);
  static std::string dateStringWithTimeStamp(int64_t milliseconds, const std::string& format);
};
