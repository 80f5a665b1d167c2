#include "os/foundation/Format.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdio>

#include "os/foundation/Error.h"
#include "os/foundation/Object.h"
#include "tests/support/TestSupport.h"

namespace {

template <class... A>
std::string cFormat(const char* fmt, A... args) {
  char buf[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  std::snprintf(buf, sizeof buf, fmt, args...);
#pragma GCC diagnostic pop
  return buf;
}

struct Row {
  std::string fmt, ours, c;
};
// Each row formats the same literal and arguments with os::format and with C's snprintf; the compiler
// checks the literal against the argument types, so every row is a well-typed C call.
#define ROW(fmt, ...) Row{fmt, os::format(fmt, __VA_ARGS__), cFormat(fmt, __VA_ARGS__)}

TEST(Format, NumericConversionsEqualSnprintf) {
  const std::vector<Row> rows = {
      ROW("%d", 0), ROW("%d", -42), ROW("%i", INT_MAX), ROW("%d", INT_MIN), ROW("%5d|", 42), ROW("%-5d|", 42),
      ROW("%05d", -42), ROW("%+d", 7), ROW("% d", 7), ROW("%03d", 7), ROW("%.3d", 7), ROW("%8.3d|", -7),
      ROW("%u", 4000000000u), ROW("%ld", -9000000000L), ROW("%02ld", 5L), ROW("%lld", LLONG_MIN),
      ROW("%lu", ULONG_MAX), ROW("%llu", 18446744073709551615ull), ROW("%zu", sizeof(Row)),
      ROW("%hd", static_cast<short>(-1234)), ROW("%hhu", static_cast<unsigned char>(200)),
      ROW("%x", 255), ROW("%X", 0xBEEFu), ROW("%#x", 255), ROW("%08X", 0xABCu), ROW("%lx", -1L),
      ROW("%o", 8), ROW("%#o", 8), ROW("%c", 'A'), ROW("%3c|", 'z'), ROW("%-3c|", 'z'),
      ROW("%f", 3.14159), ROW("%.2f", 2.675), ROW("%.f", 2.5), ROW("%.f", 3.5), ROW("%5.1f|", 3.14159),
      ROW("%-8.2f|", -1.005), ROW("%+.3f", 0.0), ROW("%e", 12345.678), ROW("%.2E", 0.000123),
      ROW("%g", 0.0001), ROW("%g", 123456789.0), ROW("%G", 1e-10), ROW("%#g", 1.0), ROW("%.10g", 1.0 / 3),
      ROW("%a", 1.0), ROW("%f", 1e300), ROW("%f", -0.0), ROW("%.0e", 5.5), ROW("%010.4f", -3.5),
      ROW("%.2f%%", 99.5), ROW("%*d|", 6, 42), ROW("%-*d|", 6, 42), ROW("%*d|", -6, 42),
      ROW("%.*f", 3, 2.0 / 3), ROW("%*.*f|", 9, 2, 3.14159), ROW("%.*f", -1, 1.5),
      ROW("%d %s %.1f", 3, "mixed", 0.25), ROW("%-5s|%5s|", "ab", "cd"), ROW("%.3s", "abcdef"),
      ROW("%s", "中文"), ROW("%p", static_cast<void*>(nullptr)), ROW("%p", reinterpret_cast<void*>(0x1234)),
  };
  for (const auto& r : rows) EXPECT_EQ(r.ours, r.c) << r.fmt;
}

// Integers without flags, width or precision take a shorter route than snprintf; the text must not
// change at the edges of each type and base.
TEST(Format, PlainIntegerConversionsEqualSnprintf) {
  const std::vector<Row> rows = {
      ROW("%d", 0), ROW("%i", -1), ROW("%d", INT_MAX), ROW("%ld", LONG_MIN), ROW("%lli", LLONG_MIN),
      ROW("%lld", LLONG_MAX), ROW("%hd", static_cast<short>(SHRT_MIN)), ROW("%hhd", static_cast<signed char>(-128)),
      ROW("%u", 0u), ROW("%u", UINT_MAX), ROW("%lu", 0ul), ROW("%llu", ULLONG_MAX), ROW("%hu", static_cast<unsigned short>(65535)),
      ROW("%hhu", static_cast<unsigned char>(255)), ROW("%o", 0u), ROW("%o", UINT_MAX), ROW("%llo", ULLONG_MAX),
      ROW("%x", 0u), ROW("%x", 0xabcdefu), ROW("%lx", ULONG_MAX), ROW("%X", 0xabcdefu), ROW("%zx", sizeof(Row)),
      ROW("a%db%uc%xd%oe", -5, 6u, 255u, 8u), ROW("%ld left", 999L), ROW("#%ld | %s", 42L, "text"),
  };
  for (const auto& r : rows) EXPECT_EQ(r.ours, r.c) << r.fmt;
  // A narrow conversion given a wider argument prints the full value (see Format.h), plain or not.
  EXPECT_EQ(os::format("%d", 9000000000LL), "9000000000");
  EXPECT_EQ(os::format("%d|%5d", 9000000000LL, 9000000000LL), "9000000000|9000000000");
  EXPECT_EQ(os::format("%hhd %hu", 300, 70000), "44 4464");
  EXPECT_EQ(os::format("%u", -1), "4294967295");
  EXPECT_EQ(os::format("%s|%@|%-s|%-@", std::string("a\0b", 3), std::string("c"), "d", "e"), std::string("a\0b|c|d|e", 9));
}

TEST(Format, AgreesWithThePrintfCommand) {
  struct Case {
    const char* fmt;
    std::string shellArg;
    std::string ours;
  };
  const std::vector<Case> cases = {
      {"%d|", "-17", os::format("%d|", -17)},
      {"%06.2f|", "3.14159", os::format("%06.2f|", 3.14159)},
      {"%x|", "48879", os::format("%x|", 48879)},
      {"%#X|", "48879", os::format("%#X|", 48879)},
      {"%-6s|", "ab", os::format("%-6s|", std::string("ab"))},
      {"%e|", "0.000123", os::format("%e|", 0.000123)},
      {"%g|", "1e20", os::format("%g|", 1e20)},
      {"%+5d|", "3", os::format("%+5d|", 3)},
      {"%o|", "64", os::format("%o|", 64)},
      {"%.3s|", "parcel", os::format("%.3s|", "parcel")},
      {"%5.1f%%|", "12.345", os::format("%5.1f%%|", 12.345)},
  };
  for (const auto& c : cases) {
    int status = -1;
    std::string expected = testsupport::run(std::string("printf '") + c.fmt + "' '" + c.shellArg + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(c.ours, expected) << c.fmt;
  }
}

class Parcel : public os::Object {
 public:
  std::string description() const override { return "<Parcel 7>"; }
};
class Plain : public os::Object {};

TEST(Format, ObjectPlaceholderPrintsDescriptionsAndNull) {
  os::Value dict = {{"b", "中文"}, {"a", 1}};
  auto parcel = std::make_shared<Parcel>();
  std::shared_ptr<os::Object> noObject;
  os::ErrorRef error = os::makeError("QZCErrorDomain", 203, std::string("设备变更"));
  os::ErrorRef noError;
  std::optional<std::string> noText;
  const char* nullText = nullptr;

  EXPECT_EQ(os::format("%@", dict), os::description(dict));
  EXPECT_EQ(os::format("[%@]", os::Value("text")), "[text]");
  EXPECT_EQ(os::format("[%@]", os::Value(12)), "[12]");
  EXPECT_EQ(os::format("[%@]", os::Value()), "[(null)]");
  EXPECT_EQ(os::format("%@|%@", std::string("s"), "c"), "s|c");
  EXPECT_EQ(os::format("%@", *parcel), "<Parcel 7>");
  EXPECT_EQ(os::format("%@", parcel), "<Parcel 7>");
  EXPECT_EQ(os::format("%@", parcel.get()), "<Parcel 7>");
  auto plain = std::make_shared<Plain>();
  EXPECT_EQ(os::format("%@", plain), plain->description());
  EXPECT_EQ(os::format("%@", error), error->description());
  EXPECT_EQ(os::format("%@", *error), error->description());
  EXPECT_EQ(os::format("%@ %@ %@ %@ %@", noObject, noError, noText, nullptr, std::nullopt),
            "(null) (null) (null) (null) (null)");
  EXPECT_EQ(os::format("%s|%@", nullText, nullText), "(null)|(null)");
  EXPECT_EQ(os::format("%@|%@", std::optional<std::string>("x"), std::optional<os::ErrorRef>(error)),
            "x|" + error->description());
  EXPECT_EQ(os::format("%s", std::string("std")), "std");
  EXPECT_EQ(os::format("%@|%@|%@", 42, 1.5, true), "42|1.5|1");
  EXPECT_EQ(os::format("%@|%@", std::string_view("sv"), 'c'), "sv|c");
  // The log-in id of a courier is the company code and company user id joined by "|".
  EXPECT_EQ(os::format("%@|%@", std::optional<std::string>("YTO"), std::optional<std::string>("88")), "YTO|88");
}

TEST(Format, ObjectWidthAndPrecisionCountUtf16Units) {
  EXPECT_EQ(os::format("[%-4@]", "中文"), "[中文  ]");
  EXPECT_EQ(os::format("[%4@]", "😀"), "[  😀]");
  EXPECT_EQ(os::format("[%.2@]", "😀x"), "[😀]");
  EXPECT_EQ(os::format("[%.1@]", "😀x"), "[]");  // never half an emoji
  EXPECT_EQ(os::format("[%.4s]", "中文"), "[中]");  // bytes, backed off to a whole character
}

TEST(Format, MismatchedOrMissingArgumentsPrintSomethingSensible) {
  EXPECT_EQ(os::format("%d", "12abc"), "12");
  EXPECT_EQ(os::format("%d", std::string("x")), "0");
  EXPECT_EQ(os::format("%.1f", "2.25"), "2.2");
  EXPECT_EQ(os::format("%d", os::Value("-7")), "-7");
  EXPECT_EQ(os::format("%s", 42), "42");
  EXPECT_EQ(os::format("%d", 2.9), "2");
  EXPECT_EQ(os::format("%f", 2), "2.000000");
  EXPECT_EQ(os::format("%d %d|%@", 1), "1 0|(null)");
  EXPECT_EQ(os::format("%d", nullptr), "0");
  // Wider than int without a length modifier: the whole value. With a modifier: cut as C cuts.
  EXPECT_EQ(os::format("%d", 5000000000LL), "5000000000");
  EXPECT_EQ(os::format("%x", -1LL), "ffffffffffffffff");
  EXPECT_EQ(os::format("%hhd", 300), cFormat("%hhd", 300));
  EXPECT_EQ(os::format("%u", -1), "4294967295");
  EXPECT_EQ(os::format("%lu", -1), "18446744073709551615");
  EXPECT_EQ(os::format("%hu", 70000), "4464");
  // Unknown and unfinished conversions are kept as written.
  EXPECT_EQ(os::format("100%k", 1), "100%k");
  EXPECT_EQ(os::format("50%"), "50%");
  EXPECT_EQ(os::format("%5"), "%5");
  EXPECT_EQ(os::format("no conversions"), "no conversions");
}

TEST(Format, PositionsCharactersAndArgumentLists) {
  EXPECT_EQ(os::format("%2$@ %1$@ %2$@", "a", "b"), "b a b");
  EXPECT_EQ(os::format("%2$d-%1$05.1f", 3.14159, 7), "7-003.1");
  EXPECT_EQ(os::format("%C%C", char16_t(0x4E2D), u'x'), "中x");
  EXPECT_EQ(os::format("%lc", 0x1F600), "😀");
  EXPECT_EQ(os::formatv("%@=%ld (%@)", {"count", 3L, os::Value()}), "count=3 ((null))");
  enum class Status { Waiting = 20 };
  EXPECT_EQ(os::format("status %d", Status::Waiting), "status 20");
  EXPECT_EQ(os::format("%ld日%@", 5L, "上午"), "5日上午");
}

}  // namespace

// Texts for the wire and stored files are made with os::format: whatever locale the process is in (a
// library may set it from LANG), numbers read as the service reads them, "." the decimal sign and no
// grouping. The process's locale is set to each of the locales the tests run the app under; one that
// is not installed fails the test, loudly (scripts/bootstrap generates them).
TEST(Format, NumbersArePOSIXWhateverTheProcessLocale) {
  struct RestoreLocale {
    ~RestoreLocale() { std::setlocale(LC_ALL, "C"); }
  } restore;
  for (const char* locale : {"de_DE.UTF-8", "ar_EG.UTF-8"}) {
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr)
        << "the locale " << locale << " is not installed on this machine: scripts/bootstrap generates it";
    // The locale is in force: C's own printf writes its decimal sign.
    char own[32];
    std::snprintf(own, sizeof own, "%.2f", 10.05);
    if (std::string(locale) == "de_DE.UTF-8") {
      EXPECT_STREQ(own, "10,05");
    }
    EXPECT_EQ(os::format("%.2f", 10.05), "10.05") << locale;
    EXPECT_EQ(os::format("%@", 10.05), "10.05") << locale;
    EXPECT_EQ(os::format("%'d|%g|%e", 1234567, 0.5, 1.25), "1234567|0.5|1.250000e+00") << locale;
    EXPECT_EQ(os::format("%.6f,%.6f", 30.2741, 120.1551), "30.274100,120.155100") << locale;
    EXPECT_DOUBLE_EQ(os::doubleValue(os::Value("10.05")), 10.05) << locale;
    // Outside os::format the process's locale is left as it was.
    std::snprintf(own, sizeof own, "%.2f", 10.05);
    if (std::string(locale) == "de_DE.UTF-8") {
      EXPECT_STREQ(own, "10,05");
    }
  }
}
