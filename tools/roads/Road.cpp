/*
 * Reads, writes, generates and shrinks roads, which are lists of step lines with three settings:
 * request timeout, clock start and world seed. Text goes through parseRoad, which trims each line
 * and passes the steps to lineProblem, and roadText writes a road back in the form parseRoad
 * reads. A seed alone fixes the settings through settingsOf. ddmin works on bare step lines and
 * learns whether a shorter list still fails only from the callback it is given. playedTable stands
 * apart and formats counts of what happened into an aligned text table.
 */
#include "tools/roads/Road.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>

namespace roads {

namespace {

// The tester's own lines and the words each takes (the whole line after the verb).
const std::map<std::string, std::string>& ownLines() {
  // Each pattern must match all the words after the verb, so an empty pattern accepts the bare
  // verb only: "@kill" passes and "@kill x" is refused. The map is built on the first call and
  // shared afterwards.
  static const std::map<std::string, std::string> forms = {
      {"@launch", ""},
      {"@kill", ""},
      {"@relaunch", ""},
      {"@kill-after", "[^@].*"},
      {"@kill-lost", "[^@].*"},
      {"@pay-as", "(registered|partner|new|manual|changed-device)"},
      {"@set", "[a-z][a-z0-9._-]*( [^ ].*)?"},
      {"@release", "([a-z][a-z0-9._]*)?( ?(oldest|newest))?( ?of (registered|partner|new|manual|changed-device))?"},
      {"@time", "\\+[0-9]{1,6}(\\.[0-9]{1,3})?"},
      {"@other-grabs", ""},
      {"@grabs-elsewhere", "(registered|partner)( taken)?"},
      {"@own-account", "(registered|partner) (bound|unbound)"},
      {"@service-cancels", ""},
      {"@new-order", ""},
      {"@operator", "(approve|refuse)"},
      {"@type-code", "[0-9]{11}"},
      {"@message", ""},
      {"@penalty", "[0-9]{1,2}"},
      {"@settle", ""},
  };
  return forms;
}

bool hasControlCharacter(std::string_view line) {
  // The cast keeps UTF-8 text legal: where char is signed, bytes from 0x80 up would be negative
  // and count as below 0x20. Tabs are allowed.
  return std::any_of(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f; });
}

std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

// The same seed gives the same settings, and timeout and clock repeat together every 24 seeds. The
// remainder by 3 picks the timeout and the quotient picks the clock, so every pairing of the two
// occurs.
RoadSettings settingsOf(std::uint64_t seed) {
  RoadSettings s;
  s.requestTimeout = seed % 3 == 0 ? "0.5" : "";
  // 09:30, 07:59:30 (the automatic duty switch acts at eight), 23:58 (the service's day turns).
  static const double starts[] = {kDayStart, kDayStart - 5430, kDayStart + 52080};
  std::uint64_t pick = (seed / 3) % 8;
  // Picks 0 to 5 take the first start, 6 the second and 7 the third, so six in eight roads begin
  // at 09:30. Seed 18 has remainder 0 and pick 6: timeout 0.5, clock 07:59:30.
  s.clockAt = starts[pick < 6 ? 0 : pick - 5];
  s.worldSeed = std::to_string(seed);
  return s;
}

// Returns the reason a step is refused, or nullopt when it is acceptable. The empty check must
// come first because line[0] is read further down.
std::optional<std::string> lineProblem(std::string_view line) {
  if (line.empty()) return "an empty line";
  if (line.size() > kLongestLine) return "a line longer than " + std::to_string(kLongestLine) + " bytes";
  if (hasControlCharacter(line)) return "a control character in the line";
  if (line[0] != '@') return std::nullopt;  // the app checks its own step lines
  std::string text(line);
  auto space = text.find(' ');
  // The verb ends at the first space: "@time +5" splits into "@time" and "+5". Without a space,
  // substr takes the whole line and the words are empty.
  std::string verb = text.substr(0, space);
  std::string words = space == std::string::npos ? "" : text.substr(space + 1);
  auto it = ownLines().find(verb);
  if (it == ownLines().end()) return "no tester's line " + verb;
  if (!std::regex_match(words, std::regex(it->second))) return verb + " does not take \"" + words + "\"";
  return std::nullopt;
}

// Stops at the first bad line and reports its number counted from 1, with blank and '#' lines
// included. The error may be null and is left untouched on success.
std::optional<Road> parseRoad(std::string_view text, std::string* error) {
  Road road;
  size_t number = 0;
  auto fail = [&](const std::string& why) -> std::optional<Road> {
    if (error) *error = "line " + std::to_string(number) + ": " + why;
    return std::nullopt;
  };
  size_t at = 0;
  while (at <= text.size()) {
    size_t eol = text.find('\n', at);
    std::string_view raw = text.substr(at, eol == std::string_view::npos ? std::string_view::npos : eol - at);
    // Going one past the end is what stops the loop, since at == size still reads a last, possibly
    // empty, line after a final newline.
    at = eol == std::string_view::npos ? text.size() + 1 : eol + 1;
    ++number;
    if (raw.size() > kLongestLine) return fail("a line longer than " + std::to_string(kLongestLine) + " bytes");
    std::string line = trimmed(raw);
    if (line.empty()) continue;
    if (line[0] == '#') {
      static const std::regex header("^# (request-timeout|clock-at|world-seed): ?(.*)$");
      std::smatch m;
      // Any other '#' line is a plain comment and is skipped, whereas a known key with a bad value
      // fails the whole road. When a key is repeated, the last one wins.
      if (!std::regex_match(line, m, header)) continue;
      std::string key = m[1], value = m[2];
      if (key == "request-timeout") {
        if (value == "app") {
          road.settings.requestTimeout.clear();
          continue;
        }
        char* end = nullptr;
        double seconds = std::strtod(value.c_str(), &end);
        // The range is written as a negated "inside" test so that NaN, which strtod accepts, is
        // refused too. The text itself is stored, not the parsed number.
        if (value.empty() || *end != '\0' || !(seconds >= 0.5 && seconds <= 30)) return fail("request-timeout is app or 0.5 to 30");
        road.settings.requestTimeout = value;
      } else if (key == "clock-at") {
        char* end = nullptr;
        double seconds = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || !(seconds > 0 && seconds < 32503680000.0)) return fail("clock-at is seconds since 1970");
        road.settings.clockAt = std::floor(seconds);
      } else {
        static const std::regex seed("^[A-Za-z0-9._-]{1,64}$");
        if (!std::regex_match(value, seed)) return fail("world-seed is up to 64 letters, digits, '.', '_' or '-'");
        road.settings.worldSeed = value;
      }
      continue;
    }
    if (auto problem = lineProblem(line)) return fail(*problem);
    road.lines.push_back(line);
  }
  // Nothing to play passes every check: a missing or emptied file must not read as a road that passed.
  if (road.lines.empty()) {
    if (error) *error = "no line to play";
    return std::nullopt;
  }
  return road;
}

// The note is copied as it stands, so its lines need their own '#', or parseRoad would take them
// for steps.
std::string roadText(const Road& road, const std::string& note) {
  char clock[32];
  // "%.0f" writes whole seconds without an exponent.
  std::snprintf(clock, sizeof clock, "%.0f", road.settings.clockAt);
  std::string out = note;
  if (!out.empty() && out.back() != '\n') out += '\n';
  out += "# request-timeout: " + (road.settings.requestTimeout.empty() ? std::string("app") : road.settings.requestTimeout) + "\n";
  out += std::string("# clock-at: ") + clock + "\n";
  out += "# world-seed: " + road.settings.worldSeed + "\n";
  for (const auto& line : road.lines) out += line + "\n";
  return out;
}

// Expects a list already known to fail, as the full list is never tried first. The count in tries
// is not reset, so a caller passing the same counter again shares one budget across calls. When
// the budget or more() ends the search, the shortest failing list found so far is returned.
std::vector<std::string> ddmin(std::vector<std::string> lines, const FailsAt& fails, std::size_t budget, std::size_t* tries,
                               const std::function<bool()>& more) {
  std::size_t counted = 0;
  if (!tries) tries = &counted;
  auto allowed = [&] { return *tries < budget && (!more || more()); };
  // A candidate that fails the same way: kept, cut after the line it failed at.
  auto attempt = [&](std::vector<std::string> candidate) -> std::optional<std::vector<std::string>> {
    ++*tries;
    auto at = fails(candidate);
    if (!at) return std::nullopt;
    // The callback's position counts from 1: a failure at 3 keeps the first three lines. Zero or a
    // position past the end cuts nothing.
    if (*at > 0 && *at < candidate.size()) candidate.resize(*at);
    return candidate;
  };
  std::size_t n = 2;
  while (lines.size() >= 2 && allowed()) {
    // Rounded up, so 5 lines with n = 4 make chunks of 2, 2 and 1.
    std::size_t chunk = (lines.size() + n - 1) / n;
    bool reduced = false;
    // Each chunk alone, then each complement (the lines without the chunk).
    for (int pass = 0; pass < 2 && !reduced; ++pass) {
      if (pass == 0 && n == 2) continue;  // with two chunks a chunk is the other's complement
      for (std::size_t start = 0; start < lines.size() && allowed(); start += chunk) {
        std::size_t end = std::min(lines.size(), start + chunk);
        std::vector<std::string> candidate;
        if (pass == 0) {
          candidate.assign(lines.begin() + static_cast<long>(start), lines.begin() + static_cast<long>(end));
        } else {
          candidate.assign(lines.begin(), lines.begin() + static_cast<long>(start));
          candidate.insert(candidate.end(), lines.begin() + static_cast<long>(end), lines.end());
        }
        if (candidate.empty() || candidate.size() == lines.size()) continue;
        if (auto kept = attempt(std::move(candidate))) {
          lines = std::move(*kept);
          // After a complement, n - 1 keeps the chunk size about the same: 8 lines in 4 chunks
          // become 6 in 3, still 2 each. A chunk that fails alone starts over with halves.
          n = pass == 0 ? 2 : std::max<std::size_t>(n - 1, 2);
          reduced = true;
          // The chunk bounds belong to the old list, so both loops must end before the new one is
          // split.
          break;
        }
      }
    }
    if (!reduced) {
      // Here chunks were already single lines and removing any one of them made the failure go
      // away, so finer splitting has nothing left to try.
      if (n >= lines.size()) break;
      n = std::min(lines.size(), n * 2);
    }
  }
  return lines;
}

namespace {

// Columns a name takes in a terminal: a CJK character two, any other character one.
std::size_t columnsOf(const std::string& text) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the UTF-8 length, and three or four bytes count as two columns.
    std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    columns += length >= 3 ? 2 : 1;
    i += length;
  }
  return columns;
}

}  // namespace

std::string playedTable(const std::map<std::string, std::size_t>& acts) {
  struct Group {
    const char* title;
    std::vector<std::pair<std::string, std::size_t>> rows;
  };
  Group groups[] = {{"the APIs the service carried out", {}},
                    {"the pages, sheets, alerts and hints that came up", {}},
                    {"the phone's steps (printer, network, camera, picker)", {}},
                    {"the world's events", {}},
                    {"two couriers' actions of one kind held by the service at once", {}}};
  const std::string carried = "carried out: ", both = "both out: ";
  for (const auto& [key, times] : acts) {
    std::string name = key;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // A key with none of the prefixes below lands among the phone's steps.
    std::size_t group = 2;
    if (name.rfind(carried, 0) == 0) {
      group = 0;
      name = name.substr(carried.size());
    } else if (name.rfind("page: ", 0) == 0 || name.rfind("alert: ", 0) == 0 || name.rfind("hint: ", 0) == 0) {
      group = 1;
    } else if (name.rfind("@", 0) == 0) {
      group = 3;
    } else if (name.rfind(both, 0) == 0) {
      group = 4;
      name = name.substr(both.size());
    }
    if (name.empty()) name = "(no name)";
    groups[group].rows.emplace_back(name, times);
  }
  // Measured over all groups, so the counts line up through the whole table.
  std::size_t width = 0, digits = 1;
  for (const auto& g : groups) {
    for (const auto& [name, times] : g.rows) {
      width = std::max(width, columnsOf(name));
      digits = std::max(digits, std::to_string(times).size());
    }
  }
  std::string out;
  for (const auto& g : groups) {
    if (g.rows.empty()) continue;
    out += std::string("  ") + g.title + "\n";
    for (const auto& [name, times] : g.rows) {
      std::string count = std::to_string(times);
      // Pads by columns, not bytes, and right-aligns the count. With width 10 and digits 3, a
      // 7-column name counted 42 times gets 10 - 7 + 2 + 3 - 2 = 6 spaces.
      out += "    " + name + std::string(width - columnsOf(name) + 2 + digits - count.size(), ' ') + count + "\n";
    }
  }
  if (out.empty()) out = "  nothing\n";
  return out;
}

}  // namespace roads
