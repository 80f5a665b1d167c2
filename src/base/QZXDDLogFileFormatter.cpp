#include "base/QZXDDLogFileFormatter.h"

#include <cmath>
#include <mutex>

#include "os/foundation/DateFormatter.h"
#include "os/foundation/Format.h"
#include "os/foundation/NotificationCenter.h"

struct QZXDDLogFileFormatter::CalendarCache {
  std::mutex mutex;
  std::shared_ptr<const os::Calendar> calendar = std::make_shared<const os::Calendar>(os::Calendar::current());
  std::shared_ptr<os::ObserverToken> observation;

  ~CalendarCache() {
    if (observation) os::NotificationCenter::defaultCenter().removeObserver(observation.get());
  }
  std::shared_ptr<const os::Calendar> current() {
    std::lock_guard<std::mutex> lock(mutex);
    return calendar;
  }
  void refresh() {
    auto fresh = std::make_shared<const os::Calendar>(os::Calendar::current());
    std::lock_guard<std::mutex> lock(mutex);
    calendar = std::move(fresh);
  }
};

QZXDDLogFileFormatter::QZXDDLogFileFormatter()
    : calendarUnitFlags(CalendarUnitYear | CalendarUnitMonth | CalendarUnitDay | CalendarUnitHour |
                        CalendarUnitMinute | CalendarUnitSecond),
      calendar_(std::make_shared<CalendarCache>()) {
  // A change of the device's time zone shows from the next line on.
  std::weak_ptr<CalendarCache> weak = calendar_;
  calendar_->observation = os::NotificationCenter::defaultCenter().addObserverForName(
      os::kSystemTimeZoneDidChangeNotification, nullptr, [weak](const os::Notification&) {
        if (auto cache = weak.lock()) cache->refresh();
      });
}

std::string QZXDDLogFileFormatter::formatLogMessage(const os::log::LogMessage& logMessage) const {
  const double t = logMessage.timestamp.timeIntervalSince1970();
  os::DateComponents c = calendar_->current()->components(logMessage.timestamp);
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
