#include "base/QZXDDLogFileFormatter.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <string_view>

#include "os/foundation/DateFormatter.h"
#include "os/foundation/Format.h"
#include "os/foundation/NotificationCenter.h"

namespace {

// The whole second os::Calendar::components reads a date in: it first rounds the date to the
// microsecond (so X.9999996 already counts as second X + 1), then takes the floor. The stamp of a
// line is cached per such second, so the key must be the very second the calendar would use.
double calendarSecond(double t) {
  double wholeMillis;
  if (std::fabs(t) > 1e12) {
    wholeMillis = std::floor(t * 1000.0);
  } else {
    long long micros = std::llround(t * 1e6);
    wholeMillis = static_cast<double>(micros / 1000 - ((micros % 1000) < 0 ? 1 : 0));
  }
  return std::floor(wholeMillis / 1000.0);
}

std::string_view flagWord(unsigned flag) {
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

}  // namespace

struct QZXDDLogFileFormatter::CalendarCache {
  std::mutex mutex;  // guards everything below
  std::shared_ptr<const os::Calendar> calendar = std::make_shared<const os::Calendar>(os::Calendar::current());
  std::shared_ptr<os::ObserverToken> observation;
  // "yyyy-MM-dd HH:mm:ss" of the second last stamped, in the zone of `stampCalendar`. Holding the
  // calendar keeps its address from being reused by a newer one, so a zone change always misses.
  std::shared_ptr<const os::Calendar> stampCalendar;
  double stampSecond = 0;
  std::string stamp;

  ~CalendarCache() {
    if (observation) os::NotificationCenter::defaultCenter().removeObserver(observation.get());
  }
  void refresh() {
    auto fresh = std::make_shared<const os::Calendar>(os::Calendar::current());
    std::lock_guard<std::mutex> lock(mutex);
    calendar = std::move(fresh);
  }
  // Appends the date and time of `date` to `out`, down to the second. Lines come in bursts within
  // one second, so the calendar is asked once a second, not once a line.
  void appendSecondStamp(os::Date date, std::string& out) {
    const double second = calendarSecond(date.timeIntervalSince1970());
    std::lock_guard<std::mutex> lock(mutex);
    if (stampCalendar != calendar || stampSecond != second || stamp.empty()) {
      os::DateComponents c = calendar->components(date);
      stamp = os::format("%04ld-%02ld-%02ld %02ld:%02ld:%02ld", static_cast<long>(c.year), static_cast<long>(c.month),
                         static_cast<long>(c.day), static_cast<long>(c.hour), static_cast<long>(c.minute),
                         static_cast<long>(c.second));
      stampCalendar = calendar;
      stampSecond = second;
    }
    out += stamp;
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
  // The text of "%04ld-%02ld-%02ld %02ld:%02ld:%02ld.%03d" and then "%s [%@] %@ #%ld | %@" (flag word,
  // function, line, message), put together piece by piece: every piece is a plain text or a number
  // without width, which the pattern copies as it is.
  const double t = logMessage.timestamp.timeIntervalSince1970();
  const int milliseconds = static_cast<int>((t - std::floor(t)) * 1000);
  const std::string_view word = flagWord(logMessage.flag);
  std::string out;
  out.reserve(48 + word.size() + logMessage.function.size() + logMessage.message.size());
  calendar_->appendSecondStamp(logMessage.timestamp, out);
  out += '.';
  if (milliseconds >= 0 && milliseconds <= 999) {
    out += static_cast<char>('0' + milliseconds / 100);
    out += static_cast<char>('0' + milliseconds / 10 % 10);
    out += static_cast<char>('0' + milliseconds % 10);
  } else {
    out += os::format("%03d", milliseconds);
  }
  out += " [";
  out += word;
  out += "] ";
  out += logMessage.function;
  out += " #";
  char number[24];
  auto [end, ec] = std::to_chars(number, number + sizeof number, logMessage.line);
  out.append(number, end);
  out += " | ";
  out += logMessage.message;
  return out;
}

std::string QZXDDLogFileFormatter::logFlagSting(unsigned flag) { return std::string(flagWord(flag)); }
