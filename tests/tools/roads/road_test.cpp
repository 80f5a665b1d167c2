// The random courier days' road files and their delta debugging (tools/roads/Road.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "tools/roads/Asked.h"
#include "tools/roads/Lists.h"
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
                                                    "@penalty 5", "@operator refuse", "@grabs-elsewhere partner taken", "@own-account registered unbound",
                                                    "camera /x/waybill-label.png", "@settle"}};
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
      {"@grabs-elsewhere new\n", "line 1: @grabs-elsewhere does not take \"new\""},
      {"@grabs-elsewhere partner done\n", "line 1: @grabs-elsewhere does not take \"partner done\""},
      {"@own-account partner\n", "line 1: @own-account does not take \"partner\""},
      {"@own-account new bound\n", "line 1: @own-account does not take \"new bound\""},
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
                                             {"@kill", 2},
                                             {"both out: graborder.takepackage", 5}};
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
            "    @kill                       2\n"
            "  two couriers' actions of one kind held by the service at once\n"
            "    graborder.takepackage       5\n");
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

// One toast may tell several outcomes, one a line (my orders says the outcomes settled together so):
// each line that is an outcome's words is a telling of its own, named by its line; a text that is one
// outcome's words whole is that one; other lines are none.
TEST(OutcomeWords, EachLineOfAToastTellingSeveralOutcomesIsATellingOfItsOwn) {
  std::string cancelled, notTaken, grabbed;
  for (const auto& o : roads::outcomeWords()) {
    if (o.kind == "cancel" && o.outcome == "done") cancelled = o.words;
    if (o.kind == "takePackage" && o.outcome == "notMade") notTaken = o.words;
    if (o.kind == "grab" && o.outcome == "done" && grabbed.empty()) grabbed = o.words;
  }
  ASSERT_FALSE(cancelled.empty() || notTaken.empty() || grabbed.empty());
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, int>> told;  // kind and line
  };
  const std::vector<Case> cases = {
      {cancelled, {{"cancel", 0}}},
      {cancelled + "\n" + cancelled, {{"cancel", 1}, {"cancel", 2}}},
      {cancelled + "\n" + notTaken, {{"cancel", 1}, {"takePackage", 2}}},
      {"网络异常\n" + grabbed, {{"grab", 2}}},
      {cancelled + "\n", {{"cancel", 1}}},
      {"网络异常\n请稍后再试", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, int>> told;
    for (const auto& [o, line] : roads::outcomesOfView(c.text)) told.emplace_back(o->kind, line);
    EXPECT_EQ(told, c.told) << c.text;
  }
}

// Check 4 counts the tellings a courier could read. Words covered by another page within a second of
// coming, told again on the next page showing their thing (the app puts them back), are one telling
// with its retelling: the check passes. Two tellings both up a second or more are two: told twice, the
// check fails. Words gone within a second and never told again count once (he moved on himself); a
// view covered and uncovered is one telling; words a killed app had up less than a second are told
// again after the relaunch, the same telling.
TEST(Tellings, WordsCoveredWithinASecondAndToldAgainAreOneTellingAndTwoReadTellingsAreTwo) {
  using roads::Tellings;
  const std::string words = "订单取消成功";
  auto counts = [&](const Tellings& t) { return std::make_pair(t.read("u1", words), t.glimpsed("u1", words)); };
  {
    // Said on my orders, a row's detail opened over it half a second later, said again there.
    Tellings t;
    EXPECT_TRUE(t.said(words, "u1", 1, 11, 100.0));
    EXPECT_TRUE(t.judged(100.5).empty());  // its second not passed: not judged yet
    t.gone(words, 1, 11, 100.5);
    EXPECT_TRUE(t.said(words, "u1", 1, 12, 100.5));
    auto first = t.judged(101.0);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].read);
    auto second = t.judged(101.5);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_FALSE(second[0].read);
    EXPECT_EQ(counts(t), std::make_pair(1, 1));
    // A third telling, the second having stayed up: told twice.
    t.said(words, "u1", 1, 13, 110.0);
    t.judged(112.0);
    EXPECT_EQ(counts(t), std::make_pair(2, 1));
  }
  {
    // Said, read (up two seconds), said again later and read again: two.
    Tellings t;
    t.said(words, "u1", 1, 11, 100.0);
    t.gone(words, 1, 11, 102.0);
    t.said(words, "u1", 1, 12, 105.0);
    EXPECT_EQ(t.judged(110.0).size(), 2u);
    EXPECT_EQ(counts(t), std::make_pair(2, 0));
  }
  {
    // Up exactly a second is read; a view seen again is not counted again; a view of another process
    // with the same number is another telling; another courier's covered words are no retelling of his.
    Tellings t;
    t.said(words, "u1", 1, 11, 100.0);
    t.gone(words, 1, 11, 101.0);
    EXPECT_FALSE(t.said(words, "u1", 1, 11, 103.0));
    EXPECT_TRUE(t.said(words, "u1", 2, 11, 104.0));
    t.said(words, "u2", 2, 40, 106.0);
    t.gone(words, 2, 40, 106.2);
    t.said(words, "u1", 2, 41, 106.2);
    t.judged(108.0);
    EXPECT_EQ(counts(t), std::make_pair(3, 0));
    EXPECT_EQ(t.read("u2", words), 1);
  }
  {
    // Gone within a second and never told again: once. Killed a fifth of a second after the words came:
    // never read, so the words the app tells again after the relaunch are the same telling. A going out
    // of sight of another view of the same words closes the oldest still up.
    Tellings t;
    t.said(words, "u1", 1, 11, 100.0);
    t.gone(words, 1, 11, 100.4);
    t.judged(100.5);
    EXPECT_EQ(counts(t), std::make_pair(1, 0));
    t.said(words, "u2", 1, 12, 98.0);
    t.said(words, "u2", 1, 13, 100.8);
    t.ended(1, 101.0);
    t.said(words, "u2", 2, 30, 103.0);
    t.gone(words, 2, 99, 103.2);
    t.judged(300.0);
    EXPECT_EQ(t.read("u2", words), 2);
    EXPECT_EQ(t.glimpsed("u2", words), 1);
  }
}

// Check 4's "none lost" for a kind told with two sets of words, the grab: a one-order grab made from the
// list says its toast as its order's page slides in over the list (covered within its second) and that
// page's alert once it has read the order (one grab, two tellings); a two-order grab says only the toast,
// over the tabs; a grab answered away from the list may open its page with the alert alone. Tellings of
// the two words said together, one of them covered within its second, are one grab; each alone is one;
// the same words twice are two, and so are two both up their second. (Seed 8422's courier was told one
// grab by the alert alone and another by the toast alone: two grabs, counted as one. Seed 74018's was told
// a two-order grab by its toast up its second over the tabs, and another grab by its page's alert 1.4 s
// later: two grabs, counted as one.)
TEST(Tellings, AGrabsToastAndAlertSaidTogetherAreOneTellingAndEachAloneIsOne) {
  using roads::Tellings;
  const std::string toast = "抢单成功", alert = "抢单成功！";
  const std::vector<std::string> grab = {alert, toast};
  struct Said {
    std::string words;
    int launch;
    double at;
    double goneAt = -1;  // -1: still up when judged
  };
  struct Case {
    const char* what;
    std::vector<Said> said;
    int outcomes;
  } cases[] = {
      {"the toast covered by its page, then the alert", {{toast, 1, 100.0, 100.35}, {alert, 1, 100.5}}, 1},
      {"the alert alone, then another grab's toast alone", {{alert, 1, 100.0}, {toast, 1, 160.0}}, 2},
      {"two grabs each told by toast and alert",
       {{toast, 1, 100.0, 100.35}, {alert, 1, 100.4}, {toast, 1, 130.0, 130.35}, {alert, 1, 130.5}}, 2},
      {"two toasts at once (two groups settled together)", {{toast, 1, 100.0}, {toast, 1, 100.0}}, 2},
      {"a toast and, after a relaunch, an alert", {{toast, 1, 100.0, 100.35}, {alert, 2, 101.0}}, 2},
      {"the alert more than two seconds after the toast", {{toast, 1, 100.0, 100.35}, {alert, 1, 103.0}}, 2},
      {"a toast up its second, then another grab's alert", {{toast, 1, 100.0, 101.0}, {alert, 1, 101.4}}, 2},
      {"nothing said", {}, 0},
  };
  for (const auto& c : cases) {
    Tellings t;
    long long view = 10;
    for (const auto& s : c.said) {
      t.said(s.words, "u1", s.launch, ++view, s.at);
      if (s.goneAt >= 0) t.gone(s.words, s.launch, view, s.goneAt);
    }
    t.said(toast, "u2", 1, ++view, 100.2);  // another courier's is not his
    t.judged(1000.0);
    EXPECT_EQ(t.outcomesTold("u1", grab, Tellings::kSaidTogether), c.outcomes) << c.what;
    EXPECT_EQ(t.outcomesTold("u2", grab, Tellings::kSaidTogether), 1) << c.what;
  }
  // A kind told by one set of words counts each telling, read or glimpsed, as before.
  Tellings t;
  t.said(toast, "u1", 1, 11, 100.0);
  t.gone(toast, 1, 11, 100.3);
  t.said(toast, "u1", 1, 12, 100.3);
  t.judged(1000.0);
  EXPECT_EQ(t.read("u1", toast) + t.glimpsed("u1", toast), 2);
  EXPECT_EQ(t.outcomesTold("u1", {toast}, Tellings::kSaidTogether), 2);
}

namespace {

roads::View label(const std::string& text, double x, double y, double w = 100, double h = 19) {
  roads::View v;
  v.text = text;
  v.kind = "Label";
  v.x = x, v.y = y, v.w = w, v.h = h;
  return v;
}

// A statement cell as the wallet lays it out from `top`: the description and amount, the order's reward
// under them, the minute and the sender last.
void statementCell(roads::Screen& s, double top, const std::string& minute, const std::string& description, const std::string& amount,
                   const std::string& reward = "") {
  s.views.push_back(label(description, 39, top + 12, 200));
  s.views.push_back(label(amount, 260, top + 12));
  double below = top + 31;
  if (!reward.empty()) {
    s.views.push_back(label("准时上门奖励", 39, top + 37, 200));
    s.views.push_back(label(reward, 260, top + 37));
    below = top + 56;
  }
  s.views.push_back(label(minute, 39, below + 4, 180, 16));
  s.views.push_back(label("陈先生", 210, below + 2, 150));
}

}  // namespace

// Check 2's wallet statement: the cells shown, top first, are the service's newest rows, none left out,
// none changed; the header's unsigned amounts are no rows. Planted faults (the newest row missing, an
// amount changed, a withdrawal signed as income, two rows swapped) fail it.
TEST(ListsCompared, TheStatementShownIsTheServicesNewestRows) {
  using roads::statementRow;
  const std::string service = statementRow("2025-12-15 09:31", "提现", true, 500, "") +
                              statementRow("2025-12-12 21:30", "寄件费", false, 1250, "200") +
                              statementRow("2025-12-11 18:30", "Pobmi补贴", false, 300, "");
  EXPECT_EQ(statementRow("2025-12-12 21:30", "寄件费", false, 1250, "200"), "2025-12-12 21:30|寄件费|+12.50|+2.00\n");
  auto wallet = [](const std::vector<std::vector<std::string>>& cells) {
    roads::Screen s;
    s.views.push_back(label("账户余额", 20, 60));
    s.views.push_back(label("197.50", 20, 90));
    double top = 200;
    for (const auto& c : cells) {
      statementCell(s, top, c[0], c[1], c[2], c.size() > 3 ? c[3] : "");
      top += c.size() > 3 ? 80 : 60;
    }
    return s;
  };
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> cells;
    bool agrees;
  } cases[] = {
      {"the newest rows", {{"2025-12-15 09:31", "提现", "-5.00"}, {"2025-12-12 21:30", "寄件费", "+12.50", "+2.00"}}, true},
      {"all three", {{"2025-12-15 09:31", "提现", "-5.00"}, {"2025-12-12 21:30", "寄件费", "+12.50", "+2.00"}, {"2025-12-11 18:30", "Pobmi补贴", "+3.00"}}, true},
      {"the newest missing", {{"2025-12-12 21:30", "寄件费", "+12.50", "+2.00"}, {"2025-12-11 18:30", "Pobmi补贴", "+3.00"}}, false},
      {"an amount changed", {{"2025-12-15 09:31", "提现", "-5.00"}, {"2025-12-12 21:30", "寄件费", "+12.00", "+2.00"}}, false},
      {"a withdrawal as income", {{"2025-12-15 09:31", "提现", "+5.00"}}, false},
      {"the reward lost", {{"2025-12-15 09:31", "提现", "-5.00"}, {"2025-12-12 21:30", "寄件费", "+12.50"}}, false},
      {"two swapped", {{"2025-12-12 21:30", "寄件费", "+12.50", "+2.00"}, {"2025-12-15 09:31", "提现", "-5.00"}}, false},
  };
  for (const auto& c : cases) {
    std::string shown = roads::statementShown(wallet(c.cells));
    EXPECT_FALSE(shown.empty()) << c.what;
    EXPECT_EQ(roads::statementAgrees(shown, service), c.agrees) << c.what << "\n" << shown;
  }
  EXPECT_EQ(roads::statementShown(wallet({})), "");
}

// Check 2's wallet statement shown empty: once the page's statement has been read, an empty page is a
// statement of no rows, so it agrees only with a service that holds none. Planted fault: the page read
// and shown with its rows gone while the service holds three; while the read is out (or failed) an
// empty page says nothing.
TEST(ListsCompared, AnEmptyStatementOnceReadAgreesOnlyWithNoRows) {
  using roads::statementRow;
  const std::string service = statementRow("2025-12-15 09:31", "提现", true, 500, "") +
                              statementRow("2025-12-12 21:30", "寄件费", false, 1250, "200");
  roads::Screen emptied;
  emptied.views.push_back(label("账户余额", 20, 60));
  emptied.views.push_back(label("197.50", 20, 90));
  std::string shown = roads::statementShown(emptied);
  ASSERT_EQ(shown, "");
  EXPECT_FALSE(roads::statementAgrees(shown, service, true));  // read, and rows lost
  EXPECT_TRUE(roads::statementAgrees(shown, "", true));        // read: he has none
  EXPECT_TRUE(roads::statementAgrees(shown, service, false));  // still being read
  // Rows shown where the service holds none are no statement of his, read or not.
  EXPECT_FALSE(roads::statementAgrees(statementRow("2025-12-15 09:31", "提现", true, 500, ""), "", true));
}

// Check 2's penalties: the current total, the current rows all (the history's header below them) and the
// history's in the service's order. Planted faults (a stale total, a current row missing, a row in the
// wrong section, the history out of order) fail it.
TEST(ListsCompared, ThePenaltiesShownAreTheServicesByTotalAndSection) {
  const std::string service = "3|ORD1:3,|SBXORDER0101:2,SBXORDER0102:1,";
  auto page = [](const std::string& total, const std::vector<std::pair<std::string, std::string>>& current,
                 const std::vector<std::pair<std::string, std::string>>& history) {
    roads::Screen s;
    s.views.push_back(label("我的处罚", 140, 20));
    s.views.push_back(label("当前：合计" + total + "分", 0, 64, 375, 40));
    double y = 104;
    // (A cell: its reason and time on the first line with the points at its right, the order's number under.)
    auto cell = [&](const std::string& order, const std::string& points) {
      s.views.push_back(label("超时未上门取件", 10, y + 10, 100, 30));
      s.views.push_back(label("-" + points + "分", 305, y + 10, 60, 30));
      s.views.push_back(label("运单号：" + order, 10, y + 40, 335, 30));
      y += 80;
    };
    for (const auto& [order, points] : current) cell(order, points);
    s.views.push_back(label("历史", 0, y, 375, 40));
    y += 40;
    for (const auto& [order, points] : history) cell(order, points);
    return s;
  };
  const std::vector<std::pair<std::string, std::string>> history = {{"SBXORDER0101", "2"}, {"SBXORDER0102", "1"}};
  struct Case {
    const char* what;
    roads::Screen screen;
    bool agrees;
  } cases[] = {
      {"as the service holds them", page("3", {{"ORD1", "3"}}, history), true},
      {"the history's first row only", page("3", {{"ORD1", "3"}}, {{"SBXORDER0101", "2"}}), true},
      {"a stale total", page("0", {{"ORD1", "3"}}, history), false},
      {"the current row missing", page("3", {}, history), false},
      {"a current row in the history", page("3", {}, {{"ORD1", "3"}, {"SBXORDER0101", "2"}}), false},
      {"the history out of order", page("3", {{"ORD1", "3"}}, {{"SBXORDER0102", "1"}, {"SBXORDER0101", "2"}}), false},
      {"a row's points changed", page("3", {{"ORD1", "2"}}, history), false},
  };
  for (const auto& c : cases) {
    auto shown = roads::penaltiesShown(c.screen);
    EXPECT_TRUE(shown.shown) << c.what;
    EXPECT_EQ(roads::penaltiesAgree(shown, service), c.agrees) << c.what << ": " << shown.total << "|" << shown.current << "|" << shown.history;
  }
}

// Check 2's unread badge and message box: the badge is his unread count (none at 0, "99+" past 99); the
// box's number of groups and each group's unread count under its title are the service's. Planted faults
// (a badge left after the messages were read, a group's count stale, a group missing) fail them.
TEST(ListsCompared, TheBadgeAndTheMessageBoxAreTheServicesUnreadCounts) {
  EXPECT_EQ(roads::badgeText(0), "");
  EXPECT_EQ(roads::badgeText(7), "7");
  EXPECT_EQ(roads::badgeText(120), "99+");
  roads::Screen home;
  home.views.push_back(label("Tesmo", 150, 30));
  home.views.push_back(label("待抢单", 40, 80));
  home.views.push_back(label("3", 350, 30, 13, 13));
  home.views.push_back(label("2", 300, 400, 13, 13));  // a number in the list is no badge
  EXPECT_EQ(roads::badgeShown(home), "3");
  home.views.erase(home.views.begin() + 2);
  EXPECT_EQ(roads::badgeShown(home), "");

  roads::Screen box;
  box.views.push_back(label("我的消息 · 共 2 条", 12, 70, 300));
  box.views.push_back(label("系统消息", 62, 100));
  box.views.push_back(label("请及时处理您的订单", 62, 123, 200));
  box.views.push_back(label("3", 270, 123, 18, 18));
  box.views.push_back(label("钱包消息", 62, 164));
  box.views.push_back(label("上周准时上门奖励已到账", 62, 187, 200));
  EXPECT_EQ(roads::boxGroupsShown(box), "2");
  EXPECT_TRUE(roads::boxAgrees(box, "2|系统消息=3;钱包消息=0;"));
  EXPECT_FALSE(roads::boxAgrees(box, "2|系统消息=3;钱包消息=1;"));
  EXPECT_FALSE(roads::boxAgrees(box, "2|系统消息=0;钱包消息=0;"));
  EXPECT_FALSE(roads::boxAgrees(box, "3|系统消息=3;钱包消息=0;其他=1;"));
}

// Check 3's withdrawal page once settled, against the service's binding: the account line names his account
// while bound and says "未绑定" while not; "提现" is live (an amount typed) only while bound. Planted faults:
// the page under which an unbinding settled, its line naming nothing and its 提现 live (as an earlier build
// showed it), or still naming the account; and a bound account's line emptied.
TEST(ListsCompared, TheSettledWithdrawalPageNamesTheServicesBindingAndIsLiveOnlyWhileBound) {
  auto page = [](const std::string& line, bool live) {
    roads::Screen s;
    s.views.push_back(label("提现", 160, 30));
    s.views.push_back(label(line, 15, 80, 300));
    s.views.push_back(label("提现金额", 15, 120));
    s.views.push_back(label("1", 40, 160));
    roads::View button = label("提现", 20, 400, 335, 44);
    button.kind = "Button";
    button.enabled = live;
    s.views.push_back(button);
    return s;
  };
  struct Case {
    const char* what;
    std::string line;
    bool live, bound;
    const char* fails;  // the words of the failure (empty: agrees)
  } cases[] = {
      {"bound, named, live", "Mirello账号 cou***@pay.example", true, true, ""},
      {"bound, named, no amount yet", "Mirello账号 cou***@pay.example", false, true, ""},
      {"unbound, said, not live", "Mirello账号 未绑定", false, false, ""},
      {"unbound, named nothing, live (the fault)", "Mirello账号 ", true, false, "the withdrawal page offers 提现 with his payment account unbound"},
      {"unbound, named nothing, no amount", "Mirello账号 ", false, false, "the withdrawal page does not say his payment account is unbound"},
      {"unbound, still named, live", "Mirello账号 cou***@pay.example", true, false, "the withdrawal page offers 提现 with his payment account unbound"},
      {"unbound, still named", "Mirello账号 cou***@pay.example", false, false, "the withdrawal page does not say his payment account is unbound"},
      {"unbound, said, yet live", "Mirello账号 未绑定", true, false, "the withdrawal page offers 提现 with his payment account unbound"},
      {"bound, named nothing", "Mirello账号 ", true, true, "the withdrawal page names no account with his payment account bound"},
      {"bound, said unbound", "Mirello账号 未绑定", false, true, "the withdrawal page names no account with his payment account bound"},
  };
  for (const auto& c : cases) {
    std::string said = roads::withdrawalPageDisagrees(page(c.line, c.live), c.bound);
    EXPECT_EQ(said.substr(0, said.find('\n')), c.fails) << c.what;
    if (*c.fails) {
      EXPECT_NE(said.find(c.line), std::string::npos) << c.what << ": the line shown is in its particulars";
    }
  }
  roads::Screen none = page("Mirello账号 未绑定", false);
  none.views.erase(none.views.begin() + 1);
  EXPECT_EQ(roads::withdrawalPageDisagrees(none, false), "the withdrawal page shows no account line");
}

// Check 1 for the actions of one tap each (the duty switch, the binding, the unbinding, the change of
// mobile): each carried out at most as often as its own courier asked for it, and as he asked. Planted
// faults: a duty switch carried out twice for one tap, the other courier's switch carried out in the
// signed-in one's name (his own never sent), the opposite state to the one tapped, an unbinding with no
// tap at all; and a mobile bound that he never typed (the other courier's new number).
TEST(CarriedOnce, EachOneTapActionIsCarriedOutForItsOwnCourierAsOftenAsAsked) {
  using roads::Asked;
  using roads::CarriedAction;
  const std::vector<Asked> taps = {{"u1", "1"}, {"u2", "1"}, {"u1", "0"}};
  struct Case {
    const char* name;
    std::vector<CarriedAction> carried;
    const char* fault;  // words of the failure, or nullptr: passes
  };
  const Case cases[] = {
      {"each his own, in any order", {{"u2", "1"}, {"u1", "1"}, {"u1", "0"}}, nullptr},
      {"a tap never carried out", {{"u1", "1"}}, nullptr},
      {"nothing carried out", {}, nullptr},
      {"one tap carried out twice", {{"u1", "1"}, {"u1", "1"}, {"u2", "1"}}, "carried out more often than its courier asked for it"},
      {"his switch carried out in the other's name", {{"u1", "0"}, {"u1", "1"}, {"u1", "1"}},
       "carried out for a courier who never asked for it (another courier's)"},
      {"the opposite of the state tapped", {{"u1", "0"}, {"u2", "0"}}, "carried out more often than its courier asked for it"},
  };
  for (const auto& c : cases) {
    auto beyond = roads::carriedBeyondAsked("a duty switch", taps, c.carried);
    if (!c.fault) {
      EXPECT_FALSE(beyond) << c.name << ": " << (beyond ? beyond->what + " / " + beyond->detail : "");
      continue;
    }
    ASSERT_TRUE(beyond) << c.name;
    EXPECT_EQ(beyond->what, std::string("a duty switch ") + c.fault) << c.name;
  }
  // An action with no value to tell apart (the unbinding): counted per courier.
  const std::vector<Asked> unbinds = {{"u2", ""}};
  EXPECT_FALSE(roads::carriedBeyondAsked("an unbinding", unbinds, {{"u2", ""}}));
  auto other = roads::carriedBeyondAsked("an unbinding", unbinds, {{"u1", ""}});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->detail, "carried out for u1, asked by u2");
  auto none = roads::carriedBeyondAsked("an unbinding", {}, {{"u1", ""}});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->what, "an unbinding carried out more often than its courier asked for it");
  EXPECT_EQ(none->detail, "u1: asked 0 times, carried out 1");

  // His mobile: his first, or a number he typed; not one only the other courier typed.
  const std::vector<Asked> numbers = {{"u1", "13900000011"}, {"u2", "13900000022"}};
  EXPECT_FALSE(roads::heldNeverAsked("his mobile", "u1", "13800000001", "13800000001", numbers));
  EXPECT_FALSE(roads::heldNeverAsked("his mobile", "u1", "13900000011", "13800000001", numbers));
  auto swapped = roads::heldNeverAsked("his mobile", "u1", "13900000022", "13800000001", numbers);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(swapped->what, "his mobile that he never asked for");
  EXPECT_NE(swapped->detail.find("asked for by u2"), std::string::npos) << swapped->detail;
  EXPECT_TRUE(roads::heldNeverAsked("his mobile", "u1", "13900000099", "13800000001", numbers));
}
