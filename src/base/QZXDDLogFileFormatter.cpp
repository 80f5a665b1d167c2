#include "base/QZXDDLogFileFormatter.h"

#include <cmath>

#include "os/foundation/DateFormatter.h"
#include "os/foundation/Format.h"

QZXDDLogFileFormatter::QZXDDLogFileFormatter()
    : calendarUnitFlags(CalendarUnitYear | CalendarUnitMonth | CalendarUnitDay | CalendarUnitHour |
                        CalendarUnitMinute | CalendarUnitSecond) {}

std::string QZXDDLogFileFormatter::formatLogMessage(const os::log::LogMessage& logMessage) const {
  const double t = logMessage.timestamp.timeIntervalSince1970();
  // The calendar of the moment: a change of the device's time zone shows in the next line.
  os::DateComponents c = os::Calendar::current().components(logMessage.timestamp);
  const int milliseconds = static_cast<int>((t - std::floor(t)) * 1000);
  std::string time = os::format("%04ld-%02ld-%02ld %02ld:%02ld:%02ld.%03d", static_cast<long>(c.year),
                                static_cast<long>(c.month), static_cast<long>(c.day), static_cast<long>(c.hour),
                                static_cast<long>(c.minute), static_cast<long>(c.second), milliseconds);
  return os::format("%s [%@] %@ #%ld | %@", time, logFlagSting(logMessage.flag), logMessage.function,
                    logMessage.line, logMessage.message);
}

std::string QZXDDLogFileFormatter::logFlagSting(unsigned flag) {
  switch (flag) {
    case 1:
      return "Error";
    case 2:
      return "Warn";
    case 4:
      return "Info";
    case 8:
      return "Debug";
    case 16:
      return "Verbose";
    default:
      return "";
  }
}
