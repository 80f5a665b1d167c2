// The random courier days' road files and their delta debugging (tools/roads/Road.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "tools/roads/Outcomes.h"
#include "tools/roads/Road.h"
#include "tools/roads/Tellings.h"

using roads::ddmin;
using roads::parseRoad;
using roads::Road;
using roads::RoadSettings;

namespace {

std::vector<std::string> letters(const std::string& s) {
  std::vector<std::string> out;
  for (char c : s) out.push_back(std::string(1, c));
  return out;
}

}  // namespace

// A failure that needs two lines in their order shrinks to those two, and removing either makes it pass
// (1-minimal); the lines after the one it failed at are dropped at once.
TEST(RoadShrinking, DeltaDebuggingKeepsTheLinesTheFailureNeeds) {
  std::vector<std::string> day = letters("abcdefghijklmnopqrstuvwxyz");
  std::size_t plays = 0;
  auto fails = [&](const std::vector<std::string>& lines) -> std::optional<std::size_t> {
    ++plays;
    auto c = std::find(lines.begin(), lines.end(), "c"), q = std::find(lines.begin(), lines.end(), "q");
    if (c == lines.end() || q == lines.end() || q < c) return std::nullopt;
    return static_cast<std::size_t>(q - lines.begin()) + 1;  // seen after the "q"
  };
  std::size_t tries = 0;
  auto shrunk = ddmin(day, fails, 1000, &tries);
  EXPECT_EQ(shrunk, letters("cq"));
  EXPECT_EQ(tries, plays);
  EXPECT_LT(tries, 60u);
  for (std::size_t i = 0; i < shrunk.size(); ++i) {
    auto fewer = shrunk;
    fewer.erase(fewer.begin() + static_cast<long>(i));
    EXPECT_FALSE(fails(fewer));
  }
}

// A budget of plays, or a deadline, stops it with what it had; a road that never fails again is kept.
TEST(RoadShrinking, ItStopsAtItsBudgetOrDeadlineWithTheRoadItHad) {
  std::vector<std::string> day = letters("abcdefghijklmnop");
  auto needsAll = [&](const std::vector<std::string>& lines) -> std::optional<std::size_t> {
    if (lines.size() >= 12) return std::size_t{0};
    return std::nullopt;
  };
  std::size_t tries = 0;
  auto shrunk = ddmin(day, needsAll, 3, &tries);
  EXPECT_LE(tries, 3u);
  EXPECT_GE(shrunk.size(), 12u);
  tries = 0;
  EXPECT_EQ(ddmin(day, needsAll, 1000, &tries, [] { return false; }), day);
  EXPECT_EQ(tries, 0u);
  auto never = [](const std::vector<std::string>&) -> std::optional<std::size_t> { return std::nullopt; };
  EXPECT_EQ(ddmin(day, never, 1000, &tries), day);
  EXPECT_EQ(ddmin({"a"}, never, 1000, &tries), std::vector<std::string>{"a"});
}

// A road file: its settings in the header lines, its lines; written and read back the same.
TEST(RoadFiles, TheSettingsAndLinesReadBackAsWritten) {
  Road road{RoadSettings{"0.5", 1765756770, "42"}, {"@launch", "@pay-as partner", "tap-text 授权登录", "@kill-after tap 188 425",
                                                    "@set fault.slow-reply vendrel.pobble.accout.cashwithtype:3600",
                                                    "@set fault.drop-reply", "@release oldest", "@time +45", "@type-code 13800000007",
                                                    "@penalty 5", "@operator refuse", "camera /x/waybill-label.png", "@settle"}};
  std::string text = roads::roadText(road, "# the day of seed 42\n# check 1: something");
  EXPECT_EQ(text.rfind("# the day of seed 42\n# check 1: something\n# request-timeout: 0.5\n# clock-at: 1765756770\n# world-seed: 42\n@launch\n", 0),
            0u)
      << text;
  std::string error;
  auto back = parseRoad(text, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->settings, road.settings);
  EXPECT_EQ(back->lines, road.lines);
  // Headers left out take their defaults; comments, blank lines and trailing blanks go.
  back = parseRoad("# a note\n\n@launch  \r\n# request-timeout: app\ntap 1 2\n", &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->settings, RoadSettings{});
  EXPECT_EQ(back->lines, (std::vector<std::string>{"@launch", "tap 1 2"}));
}

// A line the tester cannot play is refused with its line number: an unknown tester's line, words a
// line does not take, a bad header, a control character, a line too long.
TEST(RoadFiles, ALineThatCannotBePlayedIsRefusedByItsNumber) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {"@launch\n@jump\n", "line 2: no tester's line @jump"},
      {"@time 45\n", "line 1: @time does not take \"45\""},
      {"@time +1e9\n", "line 1: @time does not take \"+1e9\""},
      {"@pay-as somebody\n", "line 1: @pay-as does not take \"somebody\""},
      {"@operator approve now\n", "line 1: @operator does not take \"approve now\""},
      {"@type-code 123\n", "line 1: @type-code does not take \"123\""},
      {"@kill-after @launch\n", "line 1: @kill-after does not take \"@launch\""},
      {"@kill-lost\n", "line 1: @kill-lost does not take \"\""},
      {"@kill-lost @settle\n", "line 1: @kill-lost does not take \"@settle\""},
      {"# request-timeout: 0.1\n", "line 1: request-timeout is app or 0.5 to 30"},
      {"# clock-at: soon\n", "line 1: clock-at is seconds since 1970"},
      {"# world-seed: \n", "line 1: world-seed is up to 64 letters, digits, '.', '_' or '-'"},
      {"# world-seed: a b\n", "line 1: world-seed is up to 64 letters, digits, '.', '_' or '-'"},
      {"tap 1\x01 2\n", "line 1: a control character in the line"},
      {std::string(5000, 'x') + "\n", "line 1: a line longer than 4096 bytes"},
      {"", "no line to play"},
      {"# a note\n# world-seed: 7\n\n", "no line to play"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parseRoad(c.text, &error)) << c.text.substr(0, 40);
    EXPECT_EQ(error, c.error) << c.text.substr(0, 40);
  }
}

// A seed's day is the same every time: every third with the app giving up after half a second, and the
// clocks starting at half past nine, or just before eight or midnight.
TEST(RoadFiles, ASeedsSettingsAreItsOwnEveryTime) {
  std::set<double> starts;
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    auto s = roads::settingsOf(seed);
    EXPECT_EQ(s, roads::settingsOf(seed));
    EXPECT_EQ(s.requestTimeout, seed % 3 == 0 ? "0.5" : "");
    EXPECT_EQ(s.worldSeed, std::to_string(seed));
    starts.insert(s.clockAt);
  }
  EXPECT_EQ(starts, (std::set<double>{roads::kDayStart - 5430, roads::kDayStart, roads::kDayStart + 52080}));
}

// The days' tally reads as a table: a group a line, each name with its count in one column, the APIs
// without their common prefix, the camera's and the picker's steps named, no line of the width of the
// whole tally.
TEST(PlayedTable, EachActIsALineWithItsNameAndCountInOneColumn) {
  std::map<std::string, std::size_t> acts = {{"carried out: graborder.applytask", 1234},
                                             {"page: the call sheet", 7},
                                             {"alert: 知道了", 3},
                                             {"camera: a picture shown", 3},
                                             {"pick ", 1},
                                             {"network off", 12},
                                             {"@kill", 2}};
  std::string table = roads::playedTable(acts);
  EXPECT_EQ(table,
            "  the APIs the service carried out\n"
            "    graborder.applytask      1234\n"
            "  the pages, sheets, alerts and hints that came up\n"
            "    alert: 知道了               3\n"
            "    page: the call sheet        7\n"
            "  the phone's steps (printer, network, camera, picker)\n"
            "    camera: a picture shown     3\n"
            "    network off                12\n"
            "    pick                        1\n"
            "  the world's events\n"
            "    @kill                       2\n");
  EXPECT_EQ(roads::playedTable({{" ", 4}}), "  the phone's steps (printer, network, camera, picker)\n    (no name)  4\n");
}

// Check 4 follows the app's own words of every kind it keeps: each kind's successes and its "not made",
// the refusals that name what the service holds (a number following the waybill's words), and how the
// service's record counts a kind done. Words of two outcomes never coincide (a telling names one).
TEST(OutcomeWords, EveryKindsWordsAreTheAppsAndNameOneOutcome) {
  std::set<std::string> kinds, withSuccess;
  std::map<std::string, std::string> seen;
  for (const auto& o : roads::outcomeWords()) {
    kinds.insert(o.kind);
    if (o.success()) withSuccess.insert(o.kind);
    EXPECT_FALSE(o.words.empty()) << o.kind << " " << o.outcome;
    EXPECT_TRUE(seen.emplace(o.words, o.kind + " " + o.outcome).second) << o.words << " names two outcomes";
    const auto* found = roads::outcomeOfText(o.words + (o.prefix ? "YT0000000001" : ""));
    ASSERT_NE(found, nullptr) << o.words;
    EXPECT_EQ(found->kind, o.kind);
    EXPECT_EQ(found->outcome, o.outcome);
  }
  for (const char* kind : {"withdrawal", "grab", "takePackage", "waybill", "cancel", "duty", "autoOnline", "mobileChange",
                           "mirelleBind", "mirelleUnbind", "manualVerification"}) {
    EXPECT_TRUE(kinds.count(kind)) << kind << " has no words followed";
  }
  EXPECT_EQ(withSuccess, (std::set<std::string>{"withdrawal", "grab", "cancel", "mobileChange", "mirelleBind", "mirelleUnbind"}));
  // Words a page says that are no outcome: a message's title, a hold's line, another text.
  for (const char* other : {"系统通知", "取件结果确认中", "抢单", "提现", ""}) EXPECT_EQ(roads::outcomeOfText(other), nullptr) << other;
  // Each kind with a success owed is counted by the service's record.
  for (const auto& kind : withSuccess) {
    bool counted = false;
    for (const auto& k : roads::kindsCarriedOut()) counted = counted || k.kind == kind;
    EXPECT_TRUE(counted) << kind;
  }
}

// Check 4 counts the tellings a courier could read. Words covered by another page within a second of
// coming are only glimpsed (the app tells them again on the next page showing their thing): one read
// telling, the check passes. Two tellings both up a second or more are two read: told twice, the check
// fails. A view covered and uncovered is one telling; what a killed app had up is judged by the kill.
TEST(Tellings, WordsCoveredWithinASecondAreGlimpsedAndTwoReadTellingsAreTwo) {
  using roads::Tellings;
  const std::string words = "订单取消成功";
  auto reads = [&](const Tellings& t) { return std::make_pair(t.read("u1", words), t.glimpsed("u1", words)); };
  {
    // Said on my orders, a row's detail opened over it half a second later, said again there.
    Tellings t;
    EXPECT_TRUE(t.said(words, "u1", 1, 11, 100.0));
    EXPECT_TRUE(t.judged(100.5).empty());  // its second not passed: not judged yet
    t.gone(words, 1, 11, 100.5);
    EXPECT_TRUE(t.said(words, "u1", 1, 12, 100.5));
    auto first = t.judged(101.0);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_FALSE(first[0].read);
    auto second = t.judged(101.5);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(second[0].read);
    EXPECT_EQ(reads(t), std::make_pair(1, 1));
  }
  {
    // Said, read (up two seconds), said again later and read again: two read tellings.
    Tellings t;
    t.said(words, "u1", 1, 11, 100.0);
    t.gone(words, 1, 11, 102.0);
    t.said(words, "u1", 1, 12, 105.0);
    EXPECT_EQ(t.judged(110.0).size(), 2u);
    EXPECT_EQ(reads(t), std::make_pair(2, 0));
  }
  {
    // Up exactly a second is read; a view seen again is not counted again; a view of another process
    // with the same number is another telling.
    Tellings t;
    t.said(words, "u1", 1, 11, 100.0);
    t.gone(words, 1, 11, 101.0);
    EXPECT_FALSE(t.said(words, "u1", 1, 11, 103.0));
    EXPECT_TRUE(t.said(words, "u1", 2, 11, 104.0));
    t.judged(106.0);
    EXPECT_EQ(reads(t), std::make_pair(2, 0));
  }
  {
    // Killed half a second after the words came: glimpsed; another still up at the kill for a second and
    // more: read. A going out of sight of another view of the same words closes the oldest still up.
    Tellings t;
    t.said(words, "u1", 1, 11, 100.0);
    t.said(words, "u2", 1, 12, 98.0);
    t.ended(1, 100.5);
    t.judged(100.5);
    EXPECT_EQ(reads(t), std::make_pair(0, 1));
    EXPECT_EQ(t.read("u2", words), 1);
    t.said(words, "u1", 2, 30, 200.0);
    t.gone(words, 2, 99, 200.2);
    t.judged(300.0);
    EXPECT_EQ(reads(t), std::make_pair(0, 2));
  }
}
