#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/QZDateUtil.h"
#include "os/foundation/Clock.h"
#include "os/foundation/DateFormatter.h"
#include "tests/support/TestSupport.h"

namespace {
// The instant of a wall-clock text in a zone, as the system's date tool reads it.
double instant(const std::string& text, const std::string& zone = "Asia/Shanghai") {
  return std::stod(testsupport::run("TZ=" + zone + " date -d '" + text + "' +%s"));
}
}  // namespace

class DateUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::setDeviceTimeZone("Asia/Shanghai");
    clock_ = os::useManualClock(os::Date(instant("2025-12-13 08:00:00")));
  }
  void TearDown() override {
    os::setClock(nullptr);
    os::setDeviceTimeZone("");
  }
  std::shared_ptr<os::ManualClock> clock_;
};

TEST_F(DateUtilTest, TextsAndDatesConvertInTheDeviceZone) {
  EXPECT_EQ(QZDateUtil::getCurrentDateString(), "2025-12-13 08:00:00");
  EXPECT_EQ(QZDateUtil::getCurrentDateWithFormat("yyyy/MM/dd"), "2025/12/13");
  EXPECT_EQ(QZDateUtil::date2TrellisString(os::Date(instant("2024-02-29 23:59:59"))), "2024-02-29 23:59:59");
  EXPECT_EQ(QZDateUtil::string2Date("2024-02-29 23:59:59")->timeIntervalSince1970(), instant("2024-02-29 23:59:59"));
  EXPECT_EQ(QZDateUtil::string2Date("2024-02-30 10:00:00"), std::nullopt);
  EXPECT_EQ(QZDateUtil::string2Date("2024-02-29"), std::nullopt);
  EXPECT_EQ(QZDateUtil::string2Date("2024-02-29", "yyyy-MM-dd")->timeIntervalSince1970(), instant("2024-02-29 00:00:00"));
  os::setDeviceTimeZone("UTC");
  EXPECT_EQ(QZDateUtil::getCurrentDateString(), "2025-12-13 00:00:00");
}

// The gateway's stamp form is the service's wall time: a phone in another zone writes the same text.
TEST_F(DateUtilTest, TheGatewaysStampFormIsInTheServiceZoneWhateverTheDeviceZone) {
  const double at = instant("2024-02-29 23:59:59");
  for (const char* zone : {"Asia/Shanghai", "Asia/Urumqi", "UTC", "America/New_York", "Pacific/Kiritimati"}) {
    ASSERT_TRUE(os::setDeviceTimeZone(zone)) << zone;
    EXPECT_EQ(QZDateUtil::date2TrellisString(os::Date(at)), "2024-02-29 23:59:59") << zone;
  }
  EXPECT_EQ(QZDateUtil::date2String(os::Date(at)), "2024-03-01 05:59:59");  // Kiritimati, UTC+14: the device's
}

TEST_F(DateUtilTest, WholeDaysSinceNowTruncateTowardZero) {
  const std::vector<std::pair<std::string, long long>> cases = {
      {"2025-12-11 09:00:00", 1},   // 47 hours ago
      {"2025-12-11 08:00:00", 2},   // exactly 48 hours
      {"2025-12-13 09:00:00", 0},   // 1 hour ahead
      {"2025-12-15 07:00:00", -1},  // 47 hours ahead
      {"2025-12-13 07:59:59", 0},
      {"not a date", 0},
  };
  for (const auto& [text, days] : cases) EXPECT_EQ(QZDateUtil::dayIntervalSinceNow(text), days) << text;
}

TEST_F(DateUtilTest, LaterThanIsTrueOnlyWhenTheSecondIsStrictlyLater) {
  EXPECT_TRUE(QZDateUtil::dateLaterThan("2025-12-13 08:00:00", "2025-12-13 08:00:01"));
  EXPECT_FALSE(QZDateUtil::dateLaterThan("2025-12-13 08:00:01", "2025-12-13 08:00:00"));
  EXPECT_FALSE(QZDateUtil::dateLaterThan("2025-12-13 08:00:00", "2025-12-13 08:00:00"));
  EXPECT_FALSE(QZDateUtil::dateLaterThan("2025-12-13 08:00:00", "tomorrow"));
  EXPECT_FALSE(QZDateUtil::dateLaterThan("yesterday", "2025-12-13 08:00:00"));
}

TEST_F(DateUtilTest, QuietHoursIncludeBothBoundaries) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"2025-12-13 22:00:00", true},  {"2025-12-13 08:00:00", true},  {"2025-12-13 08:00:01", false},
      {"2025-12-13 21:59:59", false}, {"2025-12-13 12:00:00", false}, {"2025-12-13 00:00:00", true},
      {"2025-12-13 23:59:59", true},
  };
  for (const auto& [text, quiet] : cases) {
    clock_->set(os::Date(instant(text)));
    EXPECT_EQ(QZDateUtil::nonDisturbTime(), quiet) << text;
  }
  // The quiet hours follow the device's zone: 08:00:01 in Shanghai is 00:00:01 in UTC.
  clock_->set(os::Date(instant("2025-12-13 08:00:01")));
  os::setDeviceTimeZone("UTC");
  EXPECT_TRUE(QZDateUtil::nonDisturbTime());
}

TEST_F(DateUtilTest, TimeStampsAreShownInShanghaiWhateverTheDeviceZone) {
  os::setDeviceTimeZone("America/New_York");
  EXPECT_EQ(QZDateUtil::dateStringWithTimeStamp(0), "1970-01-01");
  EXPECT_EQ(QZDateUtil::dateStringWithTimeStamp(0, "yyyy-MM-dd HH:mm"), "1970-01-01 08:00");
  EXPECT_EQ(QZDateUtil::dateStringWithTimeStamp(1765584001234LL, "HH:mm:ss.SSS"), "08:00:01.234");
  EXPECT_EQ(QZDateUtil::dateStringWithTimeStamp(-1, "yyyy-MM-dd HH:mm:ss.SSS"), "1970-01-01 07:59:59.999");
}

// A phone in a locale with other digits (Arabic-Indic under ar_EG; fa, bn and mr alike) or another
// decimal sign: the texts for the wire and the ones read from the server stay POSIX, as the service
// writes them; what the courier reads keeps his locale.
TEST_F(DateUtilTest, WireTextsArePOSIXWhateverTheDeviceLocaleAndShownOnesKeepIt) {
  struct Restore {
    ~Restore() { os::setDeviceLocale(""); }
  } restore;
  for (const char* locale : {"ar_EG", "fa_IR", "bn_BD", "mr_IN", "de_DE"}) {
    SCOPED_TRACE(locale);
    os::setDeviceLocale(locale);
    const os::Date date(instant("2024-02-29 23:59:59"));
    EXPECT_EQ(QZDateUtil::date2TrellisString(date), "2024-02-29 23:59:59");
    EXPECT_EQ(QZDateUtil::date2String(date), "2024-02-29 23:59:59");
    EXPECT_EQ(QZDateUtil::getCurrentDateString(), "2025-12-13 08:00:00");
    ASSERT_TRUE(QZDateUtil::string2Date("2024-02-29 23:59:59"));
    EXPECT_EQ(QZDateUtil::string2Date("2024-02-29 23:59:59")->timeIntervalSince1970(), instant("2024-02-29 23:59:59"));
    EXPECT_EQ(QZDateUtil::dateLaterThan("2024-02-29 23:59:58", "2024-02-29 23:59:59"), true);
    EXPECT_TRUE(QZDateUtil::nonDisturbTime());  // 08:00:00 still counts as quiet
  }
  // What the courier reads: his own digits.
  os::setDeviceLocale("ar_EG");
  EXPECT_EQ(QZDateUtil::date2StringWithFormat(os::Date(instant("2024-02-29 23:59:59")), "yyyy-MM-dd"),
            "\u0662\u0660\u0662\u0664-\u0660\u0662-\u0662\u0669");
}
