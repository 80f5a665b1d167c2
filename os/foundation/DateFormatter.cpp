/*
 * Formats and parses dates with ICU patterns, does calendar arithmetic, and holds the process-wide
 * time zone and locale settings both rely on. An empty zone or locale is filled in from the device
 * settings when a DateFormatter is constructed, so a later device change does not reach existing
 * formatters. A formatter gets its ICU object on first use, as a clone from a bounded shared set
 * of prototypes, and drops it when a setting changes. A Calendar builds one ICU calendar up front;
 * field reading uses it directly under a lock, while the other operations work on clones. Dates
 * pass through split, because ICU counts in milliseconds.
 */
#include "os/foundation/DateFormatter.h"

#include "os/foundation/NotificationCenter.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdlib>
#include <list>
#include <map>
#include <unordered_map>
#include <mutex>

namespace os {
namespace {

// Guards the two overrides and the resolved system zone below. It is not recursive, so code that
// holds it must not call deviceTimeZoneName or deviceLocale.
std::mutex& settingsMutex() {
  static std::mutex m;
  return m;
}
std::string& deviceZoneOverride() {
  static std::string s;
  return s;
}
std::string& deviceLocaleOverride() {
  static std::string s;
  return s;
}

icu::UnicodeString formatterUnicode(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

// ICU answers an unrecognised name with its "unknown" zone rather than with null, so the result is
// compared with that zone to tell a bad name from a good one.
std::unique_ptr<icu::TimeZone> knownZone(const std::string& name) {
  if (name.empty()) return nullptr;
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(formatterUnicode(name)));
  if (!zone || *zone == icu::TimeZone::getUnknown()) return nullptr;
  return zone;
}

std::string zoneID(const icu::TimeZone& zone) {
  icu::UnicodeString id;
  zone.getID(id);
  std::string out;
  id.toUTF8String(out);
  return out;
}

// The zone named by TZ: "Asia/Shanghai", ":Asia/Shanghai" or a path into a zoneinfo folder.
std::string zoneFromEnvironment() {
  const char* tz = std::getenv("TZ");
  if (!tz) return "";
  std::string name = tz;
  if (!name.empty() && name[0] == ':') name.erase(0, 1);
  // Keeps what follows the folder name, which is 9 characters with its slash:
  // "/usr/share/zoneinfo/Asia/Shanghai" becomes "Asia/Shanghai". A name ICU does not know gives an
  // empty result, and resolveSystemZone then asks the host.
  auto at = name.find("zoneinfo/");
  if (at != std::string::npos) name.erase(0, at + 9);
  return knownZone(name) ? name : "";
}

std::string localeFromEnvironment() {
  for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(var);
    if (!value || !*value) continue;
    std::string id = value;
    // Cuts off the encoding and modifier: "zh_CN.UTF-8" becomes "zh_CN".
    id = id.substr(0, id.find_first_of(".@"));
    // The first variable that is set decides. "C" there ends the search instead of falling through
    // to a later variable, so LC_ALL=C wins over LANG=zh_CN.
    if (id.empty() || id == "C" || id == "POSIX") break;
    return id;
  }
  return "en_US_POSIX";
}

// Seconds since 1970 as whole milliseconds (floor) and the rest below a millisecond. The date is first
// rounded to the microsecond so that binary noise (0.123 stored as 0.12299999) does not lose a millisecond.
struct SplitTime {
  double wholeMillis;
  double restSeconds;
};
SplitTime split(Date d) {
  double t = d.timeIntervalSince1970();
  // Past 1e12 seconds, t * 1e6 gets close to the limit of a 64-bit integer (about 9.2e18), so such
  // dates skip the microsecond rounding and report no rest.
  if (std::fabs(t) > 1e12) return {std::floor(t * 1000.0), 0.0};
  long long micros = std::llround(t * 1e6);
  // Integer division truncates toward zero, so a negative remainder needs one more step down. For
  // -0.0005 s, micros is -500 and millis is 0 - 1 = -1, which leaves a rest of 500 microseconds;
  // the rest is thus never negative.
  long long millis = micros / 1000 - ((micros % 1000) < 0 ? 1 : 0);
  return {static_cast<double>(millis), static_cast<double>(micros - millis * 1000) / 1e6};
}

// Falls back from the given zone to the device's and then to GMT. It may call deviceTimeZoneName,
// so the caller must not hold settingsMutex.
std::unique_ptr<icu::Calendar> makeCalendar(const std::string& zoneName) {
  auto zone = knownZone(zoneName);
  if (!zone) zone = knownZone(deviceTimeZoneName());
  // getGMT returns a zone owned by ICU, while the calendar takes ownership of the one it is given,
  // hence the clone.
  if (!zone) zone.reset(icu::TimeZone::getGMT()->clone());
  UErrorCode status = U_ZERO_ERROR;
  auto cal = std::make_unique<icu::GregorianCalendar>(zone.release(), icu::Locale::getRoot(), status);
  if (U_FAILURE(status)) return nullptr;
  return cal;
}

}  // namespace

bool isKnownTimeZone(const std::string& name) { return knownZone(name) != nullptr; }

namespace {
// The zone of the system as found in the environment or on disk; looked up once and again only on an
// explicit change, never per formatter, line or request.
std::string& resolvedSystemZone() {
  static std::string s;
  return s;
}
// Runs with settingsMutex held by deviceTimeZoneName. TZ comes first, then the zone ICU detects on
// the host, then "UTC".
std::string resolveSystemZone() {
  std::string fromEnv = zoneFromEnvironment();
  if (!fromEnv.empty()) return fromEnv;
  std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
  if (host && *host != icu::TimeZone::getUnknown()) return zoneID(*host);
  return "UTC";
}
}  // namespace

// An empty name removes the override. An unknown name returns false, changes nothing and posts
// nothing.
bool setDeviceTimeZone(const std::string& name) {
  if (!name.empty() && !isKnownTimeZone(name)) return false;
  {
    std::lock_guard<std::mutex> lock(settingsMutex());
    deviceZoneOverride() = name;
    // Back to the system's zone: it is looked up again, as it may have changed meanwhile.
    if (name.empty()) resolvedSystemZone().clear();
  }
  // Posted after the lock is released: an observer run from here may ask for deviceTimeZoneName,
  // which takes the same mutex.
  NotificationCenter::defaultCenter().postNotificationName(kSystemTimeZoneDidChangeNotification);
  return true;
}

std::string deviceTimeZoneName() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  if (!deviceZoneOverride().empty()) return deviceZoneOverride();
  if (resolvedSystemZone().empty()) resolvedSystemZone() = resolveSystemZone();
  return resolvedSystemZone();
}

void setDeviceLocale(const std::string& identifier) {
  std::lock_guard<std::mutex> lock(settingsMutex());
  deviceLocaleOverride() = identifier;
}

std::string deviceLocale() {
  {
    std::lock_guard<std::mutex> lock(settingsMutex());
    if (!deviceLocaleOverride().empty()) return deviceLocaleOverride();
  }
  // Unlike the zone, the environment's locale is not kept but read again on each call without an
  // override.
  return localeFromEnvironment();
}

// ---- DateFormatter ----

struct DateFormatter::Cache {
  std::mutex mutex;
  std::unique_ptr<icu::SimpleDateFormat> format;
  // Remembers that the pattern could not be built, so later calls return at once instead of trying
  // again.
  bool failed = false;
};

DateFormatter::DateFormatter() : DateFormatter("") {}

DateFormatter::DateFormatter(std::string dateFormat) : DateFormatter(std::move(dateFormat), "", "") {}

DateFormatter::DateFormatter(std::string dateFormat, const std::string& timeZone, const std::string& locale)
    : dateFormat_(std::move(dateFormat)),
      timeZone_(timeZone.empty() ? deviceTimeZoneName() : timeZone),
      locale_(locale.empty() ? deviceLocale() : locale),
      cache_(std::make_unique<Cache>()) {}

DateFormatter::~DateFormatter() = default;

// A copy takes the settings but gets an empty Cache of its own, since the mutex and the ICU object
// cannot be shared by value. Its first use clones from the prototypes.
DateFormatter::DateFormatter(const DateFormatter& other)
    : dateFormat_(other.dateFormat_), timeZone_(other.timeZone_), locale_(other.locale_), cache_(std::make_unique<Cache>()) {}

DateFormatter& DateFormatter::operator=(const DateFormatter& other) {
  if (this != &other) {
    dateFormat_ = other.dateFormat_;
    timeZone_ = other.timeZone_;
    locale_ = other.locale_;
    cache_ = std::make_unique<Cache>();
  }
  return *this;
}

void DateFormatter::setDateFormat(std::string pattern) {
  dateFormat_ = std::move(pattern);
  cache_ = std::make_unique<Cache>();
}

// An unknown or empty name is refused and the current zone stays.
bool DateFormatter::setTimeZone(const std::string& name) {
  if (!isKnownTimeZone(name)) return false;
  timeZone_ = name;
  cache_ = std::make_unique<Cache>();
  return true;
}

void DateFormatter::setLocale(std::string identifier) {
  locale_ = identifier.empty() ? deviceLocale() : std::move(identifier);
  cache_ = std::make_unique<Cache>();
}

namespace {

// Builds the ICU formatter for the settings; null when the pattern is not valid.
std::unique_ptr<icu::SimpleDateFormat> buildFormat(const std::string& pattern, const std::string& zoneName,
                                                   const std::string& localeID) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale(localeID.c_str());
  locale.setKeywordValue("calendar", "gregorian", status);  // the app's dates are Gregorian everywhere
  // ICU calls do nothing when handed a failed status, so a keyword that could not be set must not
  // carry over and make the formatter fail.
  status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::SimpleDateFormat>(formatterUnicode(pattern), locale, status);
  if (U_FAILURE(status)) return nullptr;
  auto zone = knownZone(zoneName);
  if (zone) format->adoptTimeZone(zone.release());
  // Strict parsing refuses impossible dates such as February 30 instead of rolling them into
  // March.
  format->setLenient(false);
  return format;
}

// Building a formatter loads locale data; callers make a formatter per use (a log line, a request),
// so the most recently used settings are built once and copied from then on. The set is bounded:
// patterns can come from outside (a server's format text), and each formatter costs real memory.
struct Prototypes {
  using Entry = std::pair<std::string, std::unique_ptr<icu::SimpleDateFormat>>;
  std::mutex mutex;
  std::list<Entry> order;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index;
};
Prototypes& prototypes() {
  static auto* p = new Prototypes();  // never destroyed: formatters may be made while the process ends
  return *p;
}

std::unique_ptr<icu::SimpleDateFormat> makeFormat(const std::string& pattern, const std::string& zoneName,
                                                  const std::string& localeID) {
  Prototypes& p = prototypes();
  // The separator keeps the three parts apart, so that different settings do not run together into
  // the same key.
  std::string key = pattern + '\x1f' + zoneName + '\x1f' + localeID;
  std::lock_guard<std::mutex> lock(p.mutex);
  auto it = p.index.find(key);
  if (it != p.index.end()) {
    // splice moves the node without copying it, so the iterator stored in the index stays valid.
    p.order.splice(p.order.begin(), p.order, it->second);
  } else {
    // A null result for a bad pattern is stored as well, so repeated use of that pattern does not
    // build it again.
    p.order.emplace_front(key, buildFormat(pattern, zoneName, localeID));
    p.index[key] = p.order.begin();
    if (p.order.size() > kCachedDateFormatterLimit) {
      // The index entry goes first because its key is read from the list node that pop_back
      // destroys. The limit must be at least 1, or the entry just added would be dropped before it
      // is read below.
      p.index.erase(p.order.back().first);
      p.order.pop_back();
    }
  }
  const auto& format = p.order.front().second;
  if (!format) return nullptr;
  // The caller gets a clone of its own, so it can format and parse without holding the shared
  // lock.
  return std::unique_ptr<icu::SimpleDateFormat>(format->clone());
}

}  // namespace

std::size_t cachedDateFormatterCount() {
  Prototypes& p = prototypes();
  std::lock_guard<std::mutex> lock(p.mutex);
  return p.order.size();
}

// Returns an empty text when the pattern is not valid. Parts of a second below a millisecond are
// not printed.
std::string DateFormatter::stringFromDate(Date date) const {
  std::lock_guard<std::mutex> lock(cache_->mutex);
  if (!cache_->format && !cache_->failed) {
    cache_->format = makeFormat(dateFormat_, timeZone_, locale_);
    cache_->failed = !cache_->format;
  }
  if (!cache_->format) return "";
  icu::UnicodeString text;
  cache_->format->format(split(date).wholeMillis, text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const {
  std::lock_guard<std::mutex> lock(cache_->mutex);
  if (!cache_->format && !cache_->failed) {
    cache_->format = makeFormat(dateFormat_, timeZone_, locale_);
    cache_->failed = !cache_->format;
  }
  if (!cache_->format || text.empty()) return std::nullopt;
  icu::UnicodeString input = formatterUnicode(text);
  icu::ParsePosition pos(0);
  UDate millis = cache_->format->parse(input, pos);
  // The whole text must match: with "yyyy-MM-dd", "2024-01-02x" stops at index 10 of 11 and is
  // refused. Both numbers count UTF-16 units.
  if (pos.getErrorIndex() >= 0 || pos.getIndex() != input.length()) return std::nullopt;
  return Date(millis / 1000.0);
}

// ---- Calendar ----

struct Calendar::Impl {
  std::mutex mutex;
  std::unique_ptr<icu::Calendar> prototype;  // absent when ICU could not build it
};

namespace {
// A working copy of the calendar's ICU calendar (cloning is much cheaper than building).
std::unique_ptr<icu::Calendar> calendarOf(const std::shared_ptr<Calendar::Impl>& impl) {
  if (!impl) return nullptr;
  // components() changes the prototype's time under this same lock, so cloning has to take it too.
  std::lock_guard<std::mutex> lock(impl->mutex);
  if (!impl->prototype) return nullptr;
  return std::unique_ptr<icu::Calendar>(impl->prototype->clone());
}
}  // namespace

Calendar Calendar::current() { return Calendar(deviceTimeZoneName()); }

Calendar::Calendar(const std::string& timeZone)
    : timeZone_(isKnownTimeZone(timeZone) ? timeZone : deviceTimeZoneName()), impl_(std::make_shared<Impl>()) {
  // Uses timeZone_, already replaced by the device's zone if the given name was unknown.
  impl_->prototype = makeCalendar(timeZone_);
}

DateComponents Calendar::components(Date date) const {
  DateComponents c;
  // Reading fields is the hot use (a log line): the calendar itself is used, under its lock.
  std::lock_guard<std::mutex> lock(impl_->mutex);
  icu::Calendar* cal = impl_->prototype.get();
  if (!cal) return c;
  SplitTime t = split(date);
  // The calendar is set to the whole second, and the fraction goes into nanosecond. For -0.25 s,
  // wholeMillis is -250 and the second starts at -1000, giving second 59 and 750000000
  // nanoseconds.
  double wholeSecondMillis = std::floor(t.wholeMillis / 1000.0) * 1000.0;
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(wholeSecondMillis, status);
  c.year = cal->get(UCAL_EXTENDED_YEAR, status);
  // ICU counts months from 0; DateComponents counts them from 1.
  c.month = cal->get(UCAL_MONTH, status) + 1;
  c.day = cal->get(UCAL_DATE, status);
  c.hour = cal->get(UCAL_HOUR_OF_DAY, status);
  c.minute = cal->get(UCAL_MINUTE, status);
  c.second = cal->get(UCAL_SECOND, status);
  c.weekday = cal->get(UCAL_DAY_OF_WEEK, status);
  c.nanosecond = std::lround((t.wholeMillis - wholeSecondMillis) * 1e6 + t.restSeconds * 1e9);
  return c;
}

std::optional<Date> Calendar::date(const DateComponents& c) const {
  auto cal = calendarOf(impl_);
  if (!cal) return std::nullopt;
  // The clone carries whatever time the prototype was last set to; clearing it keeps old fields
  // out of the result.
  cal->clear();
  // Out-of-range fields roll over: month 13 becomes January of the next year, and day 0 the last
  // day of the previous month. The weekday is not read.
  cal->setLenient(true);
  cal->set(UCAL_EXTENDED_YEAR, c.year);
  cal->set(UCAL_MONTH, c.month - 1);
  cal->set(UCAL_DATE, c.day);
  cal->set(UCAL_HOUR_OF_DAY, c.hour);
  cal->set(UCAL_MINUTE, c.minute);
  cal->set(UCAL_SECOND, c.second);
  cal->set(UCAL_MILLISECOND, 0);
  UErrorCode status = U_ZERO_ERROR;
  UDate millis = cal->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return Date(millis / 1000.0 + static_cast<double>(c.nanosecond) / 1e9);
}

Date Calendar::startOfDay(Date date) const {
  auto cal = calendarOf(impl_);
  if (!cal) return date;
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(split(date).wholeMillis, status);
  // Where a clock change skips midnight, the day starts at the first time that exists, such as
  // 01:00. Where midnight occurs twice, the next option picks the earlier one.
  cal->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  cal->set(UCAL_HOUR_OF_DAY, 0);
  cal->set(UCAL_MINUTE, 0);
  cal->set(UCAL_SECOND, 0);
  cal->set(UCAL_MILLISECOND, 0);
  UDate millis = cal->getTime(status);
  if (U_FAILURE(status)) return date;
  return Date(millis / 1000.0);
}

namespace {
Date adding(const std::shared_ptr<Calendar::Impl>& impl, Date date, UCalendarDateFields field, int amount) {
  auto cal = calendarOf(impl);
  if (!cal) return date;
  SplitTime t = split(date);
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(t.wholeMillis, status);
  // Adding days keeps the local time of day across a clock change, so a step may last 23 or 25
  // hours; hours and minutes add elapsed time.
  cal->add(field, amount, status);
  UDate millis = cal->getTime(status);
  if (U_FAILURE(status)) return date;
  // The calendar holds milliseconds, so the rest that split set aside is added back.
  return Date(millis / 1000.0 + t.restSeconds);
}
}  // namespace

Date Calendar::addingDays(Date date, int days) const { return adding(impl_, date, UCAL_DATE, days); }
Date Calendar::addingHours(Date date, int hours) const { return adding(impl_, date, UCAL_HOUR_OF_DAY, hours); }
Date Calendar::addingMinutes(Date date, int minutes) const { return adding(impl_, date, UCAL_MINUTE, minutes); }

bool Calendar::isSameDay(Date a, Date b) const {
  DateComponents x = components(a);
  DateComponents y = components(b);
  return x.year == y.year && x.month == y.month && x.day == y.day;
}

bool Calendar::isDateInToday(Date date) const { return isSameDay(date, Date::now()); }
// Steps by a calendar day rather than 86400 seconds: at 00:30 on a 25-hour day, 86400 seconds
// later can still be 23:30 of the same day.
bool Calendar::isDateInTomorrow(Date date) const { return isSameDay(date, addingDays(Date::now(), 1)); }
bool Calendar::isDateInYesterday(Date date) const { return isSameDay(date, addingDays(Date::now(), -1)); }

}  // namespace os
