#pragma once
// A road: the lines of one courier day and the settings of the world it is played in, as a file a
// person replays (docs/roads.md), and delta debugging over its lines.
//
// A road file:
//   # request-timeout: SECONDS|app      the app's request time-out (--request-timeout), or its own
//   # clock-at: SECONDS                 where the phone's and the service's clocks start (seconds since 1970)
//   # world-seed: TEXT                  what the service's made-up orders are drawn from (letters, digits,
//                                       '.', '_', '-')
//   LINE...                             one line of the road a line (Day.h); other lines starting with
//                                       "#" and empty lines are comments
// A header left out takes its default (RoadSettings).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace roads {

// 2025-12-15 09:30 in the service's zone (UTC+8): where a day's clocks start unless its seed says else.
inline constexpr double kDayStart = 1765762200;
// The longest line a road holds (a step script line, or the tester's own).
inline constexpr std::size_t kLongestLine = 4096;

struct RoadSettings {
  std::string requestTimeout;  // "0.5" ... "30", or empty: the app's own
  double clockAt = kDayStart;
  std::string worldSeed = "1";
  bool operator==(const RoadSettings&) const = default;
};

struct Road {
  RoadSettings settings;
  std::vector<std::string> lines;
};

// The settings of the day made up from `seed`: every third day with the app giving up after half a
// second; the clocks starting at one of a few times of the day (half past nine mostly; just before
// eight, when the automatic duty switch acts; just before midnight, when the service's day turns).
RoadSettings settingsOf(std::uint64_t seed);

// Why a road line cannot be played (empty: it can): a line of the tester's own (starting with "@")
// must be one it knows with its words; any other line goes to the app, which checks it as a step
// script line; no line holds a control character or exceeds kLongestLine.
std::optional<std::string> lineProblem(std::string_view line);

// Reads a road file; absent with why (the line number and the problem, or that it has no line to
// play) when it is not one.
std::optional<Road> parseRoad(std::string_view text, std::string* error);
// The file of a road, `note` (comment lines, each starting with "#") first.
std::string roadText(const Road& road, const std::string& note = "");

// Delta debugging (ddmin): the smallest list of lines, removing chunks and keeping only complements,
// for which `fails` still says the same failure. `fails` plays a candidate and gives the line after
// which it failed the same way (1-based; 0: somewhere), or nothing when it did not: lines after that
// one are dropped at once. At most `budget` plays (`*tries` counts them) and while `more()` allows.
using FailsAt = std::function<std::optional<std::size_t>(const std::vector<std::string>&)>;
std::vector<std::string> ddmin(std::vector<std::string> lines, const FailsAt& fails, std::size_t budget, std::size_t* tries,
                               const std::function<bool()>& more = {});

// What the days played, as a table a person reads: one group a line of its own (the APIs the service
// carried out, the pages, sheets, alerts and hints that came up, the phone's own steps, the world's
// events), then each name with how often it came up, the counts aligned in one column. A name is never
// empty ("(no name)" stands for one that is). Each line ends with a newline.
std::string playedTable(const std::map<std::string, std::size_t>& acts);

}  // namespace roads
