#pragma once
// The layout of every line in the module's log files:
//   "2025-12-13 08:00:00.999 [Info] QZCFoo::bar #42 | the message"
#include <memory>
#include <string>

#include "os/log/LogMessage.h"

class QZXDDLogFileFormatter {
 public:
  // Calendar units a time stamp is split into.
  enum CalendarUnit : unsigned {
    CalendarUnitYear = 1u << 0,
    CalendarUnitMonth = 1u << 1,
    CalendarUnitDay = 1u << 2,
    CalendarUnitHour = 1u << 3,
    CalendarUnitMinute = 1u << 4,
    CalendarUnitSecond = 1u << 5,
  };

  QZXDDLogFileFormatter();

  // The units extracted from a time stamp: year, month, day, hour, minute and second.
  unsigned calendarUnitFlags;

  // One file line: "yyyy-MM-dd HH:mm:ss.SSS" in the device's time zone (milliseconds cut, not
  // rounded), then " [<flag word>] <function> #<line> | <message>".
  std::string formatLogMessage(const os::log::LogMessage& logMessage) const;

  // "Error", "Warn", "Info", "Debug" or "Verbose" for the flags 1, 2, 4, 8, 16; "" for anything else.
  static std::string logFlagSting(unsigned flag);

  // The calendar of the device's zone is built once and built again when the zone changes
  // (os::kSystemTimeZoneDidChangeNotification); the date and time text is kept for the second it
  // was made for and that calendar. Lines may be formatted on any thread.
  struct CalendarCache;

 private:
  std::shared_ptr<CalendarCache> calendar_;
};
