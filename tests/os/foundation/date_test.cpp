#include "os/foundation/DateFormatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "tests/support/TestSupport.h"

namespace {

// Restores the device settings after each test, so that tests run in one process do not meet.
class DateTest : public ::testing::Test {
 protected:
  void TearDown() override {
    os::setDeviceTimeZone("");
    os::setDeviceLocale("");
  }
};

struct Instant {
  double seconds;
  std::string zone;
};

// Instants around daylight-saving changes, half- and quarter-hour zones, before 1970, after 2038 and
// with fractions of a second.
const std::vector<Instant> kInstants = {
    {0, "Asia/Shanghai"},
    {0, "America/New_York"},
    {-1, "UTC"},
    {1488330300, "Asia/Shanghai"},
    {1710053999, "America/New_York"},  // 2024-03-10 01:59:59 EST, one second before the spring change
    {1710054000, "America/New_York"},  // 03:00:00 EDT
    {1730613599, "America/New_York"},  // 2024-11-03 01:59:59 EDT
    {1730613600, "America/New_York"},  // 01:00:00 EST, the hour read twice
    {1711846800, "Europe/London"},
    {1700000000.123, "Australia/Lord_Howe"},
    {1700000000.9999, "Asia/Kathmandu"},
    {1488330300.001, "Asia/Kolkata"},
    {4102444799.5, "Asia/Shanghai"},
    {951782400, "Europe/Berlin"},  // 2000-02-29
};

struct Expected {
  std::string text, textMillis;
  int year, month, day, hour, minute, second, weekday;
  bool ambiguous;  // the wall-clock time occurs twice in that zone
};

// Expected values computed independently with python3's zoneinfo (system tz database).
std::vector<Expected> expectedFromPython() {
  std::string script =
      "import sys\n"
      "from datetime import datetime, timezone\n"
      "from zoneinfo import ZoneInfo\n"
      "for line in sys.stdin:\n"
      "    t, zone = line.split()\n"
      "    d = datetime.fromtimestamp(float(t), timezone.utc).astimezone(ZoneInfo(zone))\n"
      "    ambiguous = d.replace(fold=1 - d.fold).utcoffset() != d.utcoffset()\n"
      "    print(d.strftime('%Y-%m-%d %H:%M:%S'), d.strftime('%f')[:3], d.year, d.month, d.day, d.hour, d.minute,\n"
      "          d.second, d.isoweekday() % 7 + 1, int(ambiguous))\n";
  auto dir = testsupport::freshDir("python");
  testsupport::writeFile(dir / "dates.py", script);
  std::string input;
  for (const auto& i : kInstants) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", i.seconds);
    input += std::string(buf) + " " + i.zone + "\n";
  }
  testsupport::writeFile(dir / "in.txt", input);
  int status = -1;
  std::string out = testsupport::run("python3 " + (dir / "dates.py").string() + " < " + (dir / "in.txt").string(), &status);
  EXPECT_EQ(status, 0);
  std::vector<Expected> rows;
  std::istringstream lines(out);
  std::string date, time, millis;
  Expected e;
  int ambiguous = 0;
  while (lines >> date >> time >> millis >> e.year >> e.month >> e.day >> e.hour >> e.minute >> e.second >> e.weekday >> ambiguous) {
    e.text = date + " " + time;
    e.textMillis = e.text + "." + millis;
    e.ambiguous = ambiguous != 0;
    rows.push_back(e);
  }
  EXPECT_EQ(rows.size(), kInstants.size());
  return rows;
}

TEST_F(DateTest, FormattingAndCalendarFieldsAgreeWithPythonZoneinfo) {
  auto expected = expectedFromPython();
  ASSERT_EQ(expected.size(), kInstants.size());
  for (std::size_t k = 0; k < kInstants.size(); ++k) {
    const auto& in = kInstants[k];
    const auto& e = expected[k];
    SCOPED_TRACE(std::to_string(in.seconds) + " " + in.zone);
    os::DateFormatter seconds("yyyy-MM-dd HH:mm:ss", in.zone, "en_US_POSIX");
    os::DateFormatter millis("yyyy-MM-dd HH:mm:ss.SSS", in.zone, "zh_CN");
    EXPECT_EQ(seconds.stringFromDate(os::Date(in.seconds)), e.text);
    EXPECT_EQ(millis.stringFromDate(os::Date(in.seconds)), e.textMillis);

    auto c = os::Calendar(in.zone).components(os::Date(in.seconds));
    EXPECT_EQ(c.year, e.year);
    EXPECT_EQ(c.month, e.month);
    EXPECT_EQ(c.day, e.day);
    EXPECT_EQ(c.hour, e.hour);
    EXPECT_EQ(c.minute, e.minute);
    EXPECT_EQ(c.second, e.second);
    EXPECT_EQ(c.weekday, e.weekday);

    // Reading the text back gives the instant (to the millisecond), except where the wall-clock time
    // is read twice, where it gives one of the two.
    auto back = millis.dateFromString(e.textMillis);
    ASSERT_TRUE(back.has_value());
    if (!e.ambiguous) {
      EXPECT_NEAR(back->timeIntervalSince1970(), std::floor(in.seconds * 1000 + 1e-6) / 1000, 1e-6);
    }
    EXPECT_EQ(millis.stringFromDate(*back), e.textMillis);
  }
}

TEST_F(DateTest, ReadingIsStrictAndAbsentWhenTheTextDoesNotFit) {
  os::DateFormatter f("yyyy-MM-dd HH:mm:ss", "Asia/Shanghai");
  auto ok = f.dateFromString("2017-03-01 09:05:00");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->timeIntervalSince1970(), 1488330300);
  for (std::string bad : {"2017/03/01 09:05:00", "2017-03-01 09:05", "2017-03-01 09:05:00x", "2017-03-01",
                          "", "2017-02-30 10:00:00", "2017-13-01 00:00:00", "2017-03-01 25:00:00",
                          "2017-03-01 09:60:00", "x2017-03-01 09:05:00", "2017-03-01T09:05:00"}) {
    EXPECT_EQ(f.dateFromString(bad), std::nullopt) << bad;
  }
  os::DateFormatter invalidPattern("yyyy-MM-dd 'HH", "UTC");
  EXPECT_EQ(invalidPattern.dateFromString("2017-03-01 09"), std::nullopt);
}

TEST_F(DateTest, FractionalSecondsAreKeptToTheMillisecond) {
  os::DateFormatter f("yyyy-MM-dd HH:mm:ss.SSS", "UTC");
  // A time stamp in milliseconds turned into seconds keeps its last millisecond.
  EXPECT_EQ(f.stringFromDate(os::Date(1700000000123 / 1000.0)), "2023-11-14 22:13:20.123");
  EXPECT_EQ(f.stringFromDate(os::Date(1700000000001 / 1000.0)), "2023-11-14 22:13:20.001");
  EXPECT_EQ(f.stringFromDate(os::Date(-0.0005)), "1969-12-31 23:59:59.999");
  auto d = f.dateFromString("2023-11-14 22:13:20.007");
  ASSERT_TRUE(d);
  EXPECT_NEAR(d->timeIntervalSince1970(), 1700000000.007, 1e-6);
  EXPECT_EQ(os::Calendar("UTC").components(os::Date(1700000000.123456)).nanosecond, 123456000);

  os::DateFormatter archive("yyyy-MM-dd_HH-mm-ss-SSS", "Asia/Shanghai", "zh_CN");
  EXPECT_EQ(archive.stringFromDate(os::Date(1700000000.5)), "2023-11-15_06-13-20-500");
}

TEST_F(DateTest, DeviceTimeZoneComesFromTheEnvironmentAndCanBeReplaced) {
  EXPECT_EQ(os::deviceTimeZoneName(), "Asia/Shanghai");  // TZ of the test process
  EXPECT_EQ(os::DateFormatter("yyyy-MM-dd HH:mm:ss").stringFromDate(os::Date(0)), "1970-01-01 08:00:00");

  EXPECT_TRUE(os::setDeviceTimeZone("America/New_York"));
  EXPECT_FALSE(os::setDeviceTimeZone("Mars/Olympus_Mons"));
  EXPECT_EQ(os::deviceTimeZoneName(), "America/New_York");
  EXPECT_EQ(os::DateFormatter("yyyy-MM-dd HH:mm:ss").stringFromDate(os::Date(0)), "1969-12-31 19:00:00");
  EXPECT_EQ(os::Calendar::current().components(os::Date(0)).hour, 19);
  // A time stamp rendered in the service's zone does not depend on the device.
  EXPECT_EQ(os::DateFormatter("yyyy-MM-dd", "Asia/Shanghai").stringFromDate(os::Date(0)), "1970-01-01");

  // Read in the service's zone, written again in it: the same wall-clock text whatever the device zone.
  os::DateFormatter in("yyyy-MM-dd HH:mm:ss", "Asia/Shanghai");
  os::DateFormatter out("MM-dd HH:mm", "Asia/Shanghai");
  EXPECT_EQ(out.stringFromDate(*in.dateFromString("2017-05-04 18:30:00")), "05-04 18:30");

  os::DateFormatter f("HH:mm");
  EXPECT_FALSE(f.setTimeZone("Nowhere/Else"));
  EXPECT_EQ(f.timeZone(), "America/New_York");
  EXPECT_TRUE(f.setTimeZone("GMT+05:30"));
  EXPECT_EQ(f.stringFromDate(os::Date(0)), "05:30");

  os::setDeviceTimeZone("");
  EXPECT_EQ(os::deviceTimeZoneName(), "Asia/Shanghai");
}

TEST_F(DateTest, DeviceLocaleComesFromTheEnvironmentAndNamesDays) {
  const char* saved = std::getenv("LC_ALL");
  std::string savedValue = saved ? saved : "";
  testsupport::setEnv("LC_ALL", "zh_CN.UTF-8");
  EXPECT_EQ(os::deviceLocale(), "zh_CN");
  testsupport::setEnv("LC_ALL", "C.UTF-8");
  EXPECT_EQ(os::deviceLocale(), "en_US_POSIX");
  if (saved) {
    testsupport::setEnv("LC_ALL", savedValue);
  } else {
    testsupport::unsetEnv("LC_ALL");
  }

  os::setDeviceLocale("zh_CN");
  EXPECT_EQ(os::DateFormatter("EEEE", "UTC").stringFromDate(os::Date(0)), "星期四");
  os::setDeviceLocale("en_US_POSIX");
  EXPECT_EQ(os::DateFormatter("EEEE MMM", "UTC").stringFromDate(os::Date(0)), "Thursday Jan");
  // The locale is taken when the formatter is made.
  os::DateFormatter english("EEEE", "UTC");
  os::setDeviceLocale("zh_CN");
  EXPECT_EQ(english.stringFromDate(os::Date(0)), "Thursday");
}

// Expected instants below were computed with python3 zoneinfo, e.g.
// int(datetime(2024, 3, 10, 12, tzinfo=ZoneInfo("America/New_York")).timestamp()).
TEST_F(DateTest, CalendarArithmeticFollowsDaylightSavingChanges) {
  os::Calendar ny("America/New_York");
  // Spring forward: a calendar day is 23 hours; 24 hours later is an hour later on the clock.
  EXPECT_EQ(ny.addingDays(os::Date(1710003600), 1), os::Date(1710086400));    // 03-09 12:00 -> 03-10 12:00
  EXPECT_EQ(ny.addingHours(os::Date(1710003600), 24), os::Date(1710090000));  // -> 03-10 13:00
  // Fall back: a calendar day is 25 hours.
  EXPECT_EQ(ny.addingDays(os::Date(1730563200), 1), os::Date(1730653200));  // 11-02 12:00 -> 11-03 12:00
  EXPECT_EQ(ny.addingDays(os::Date(1730653200), -1), os::Date(1730563200));
  EXPECT_EQ(ny.addingMinutes(os::Date(1710053999), 1).timeIntervalSince1970(), 1710054059);
  EXPECT_EQ(ny.addingDays(os::Date(1710003600.25), 1).timeIntervalSince1970(), 1710086400.25);

  EXPECT_EQ(ny.startOfDay(os::Date(1710097200)), os::Date(1710046800));  // 03-10 15:00 -> 03-10 00:00 EST
  EXPECT_EQ(ny.startOfDay(os::Date(1730664000)), os::Date(1730606400));  // 11-03 15:00 -> 11-03 00:00 EDT
  // In 2018 São Paulo skipped midnight of 4 November: the day began at 01:00.
  EXPECT_EQ(os::Calendar("America/Sao_Paulo").startOfDay(os::Date(1541340000)), os::Date(1541300400));

  // Fields to date: plain, rolled over, and a wall-clock time the spring change skipped (02:30 -> 03:30).
  os::DateComponents c;
  c.year = 2024;
  c.month = 3;
  c.day = 10;
  c.hour = 12;
  EXPECT_EQ(ny.date(c), os::Date(1710086400));
  c.hour = 2;
  c.minute = 30;
  EXPECT_EQ(ny.date(c), os::Date(1710055800));
  os::DateComponents rolled;
  rolled.year = 2024;
  rolled.month = 13;
  rolled.day = 1;
  rolled.nanosecond = 250000000;
  EXPECT_EQ(os::Calendar("Asia/Shanghai").date(rolled), os::Date(1735660800.25));  // 2025-01-01 00:00:00.25
}

TEST_F(DateTest, TodayTomorrowAndYesterdayAreJudgedInTheDeviceZone) {
  os::useManualClock(os::Date(1765584000));  // 2025-12-13 00:00 UTC = 08:00 in Shanghai, 19:00 on the 12th in New York
  os::Date now = os::Date::now();
  os::Calendar shanghai = os::Calendar::current();
  EXPECT_TRUE(shanghai.isDateInToday(now.addingTimeInterval(16 * 3600 - 1)));  // 23:59:59
  EXPECT_TRUE(shanghai.isDateInTomorrow(now.addingTimeInterval(16 * 3600)));   // 00:00 on the 14th
  EXPECT_TRUE(shanghai.isDateInYesterday(now.addingTimeInterval(-8 * 3600 - 1)));
  EXPECT_TRUE(shanghai.isDateInToday(now.addingTimeInterval(-8 * 3600)));
  EXPECT_FALSE(shanghai.isDateInTomorrow(now.addingTimeInterval(40 * 3600)));

  os::setDeviceTimeZone("America/New_York");
  os::Calendar ny = os::Calendar::current();
  os::Date fiveHoursOn = now.addingTimeInterval(5 * 3600);  // 13:00 in Shanghai, 00:00 on the 13th in New York
  EXPECT_TRUE(shanghai.isDateInToday(fiveHoursOn));
  EXPECT_TRUE(ny.isDateInTomorrow(fiveHoursOn));
  EXPECT_TRUE(ny.isDateInToday(now.addingTimeInterval(-19 * 3600)));
  EXPECT_TRUE(ny.isDateInYesterday(now.addingTimeInterval(-19 * 3600 - 1)));
  os::setClock(nullptr);
}

}  // namespace

TEST_F(DateTest, BuiltFormattersKeptForReuseStayFewWhateverThePatterns) {
  // Patterns can come from outside; each distinct one must not stay in memory for good.
  for (int i = 0; i < 3 * static_cast<int>(os::kCachedDateFormatterLimit); ++i) {
    os::DateFormatter f("yyyy-MM-dd '" + std::to_string(i) + "'", "UTC");
    EXPECT_EQ(f.stringFromDate(os::Date(0)), "1970-01-01 " + std::to_string(i));
  }
  EXPECT_LE(os::cachedDateFormatterCount(), os::kCachedDateFormatterLimit);
  // A pattern pushed out is simply built again.
  EXPECT_EQ(os::DateFormatter("yyyy-MM-dd '0'", "UTC").stringFromDate(os::Date(0)), "1970-01-01 0");
}
