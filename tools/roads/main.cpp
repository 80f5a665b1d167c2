// courier-roads: a courier's random day, with faults, checked against the service (docs/roads.md).
//
//   courier-roads day --seed S [--out DIR]            one made-up day; a failure is shrunk and written
//   courier-roads seeds --first S --count N [--out DIR]   days S .. S+N-1, one after the other (make test)
//   courier-roads soak --days N [--seed S] [--jobs J] [--out DIR]   N days from seed S, J at a time
//   courier-roads replay ROAD                         plays a road file (or the road.txt of a failure's folder)
//
// Exit status: 0 when every day passed its checks, 1 when one failed, 2 for a bad command line.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "os/foundation/AppHome.h"
#include "tools/roads/Day.h"

namespace {

using namespace roads;

DayOptions dayOptions;  // what every day of this run is played with (--known)

constexpr const char* kUsage = R"(usage:
  courier-roads day --seed S [--out DIR]
  courier-roads seeds --first S --count N [--out DIR]
  courier-roads soak --days N [--seed S] [--jobs J] [--out DIR]
  courier-roads replay ROAD
A day is 30 to 60 lines a courier or the world plays, made up from the seed; after each line the
screen is checked against the sandbox's database (1 nothing carried out twice, 2 the screen agrees with
the service, 3 nothing stuck, 4 every outcome told once to its courier, 5 no crash, hang or sanitizer
report). A failure is shrunk to a small road (delta debugging), written with the screens of its last
lines into <out>/failure-<seed>/, and replayed with `courier-roads replay <out>/failure-<seed>`.
)";

std::map<std::string, std::string> options(int argc, char** argv, int from) {
  std::map<std::string, std::string> out;
  for (int i = from; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) == 0 && i + 1 < argc) out[a.substr(2)] = argv[++i];
    else out["#" + std::to_string(i)] = a;
  }
  return out;
}

std::string readText(const fs::path& file) { return os::AppHome::readFile(file).value_or(""); }

void writeText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// A road file: "# request-timeout: T" and the lines.
std::string roadFile(const std::vector<std::string>& road, const std::string& timeout, const std::string& note) {
  return note + "# request-timeout: " + (timeout.empty() ? "app" : timeout) + "\n" + join(road);
}

std::vector<std::string> readRoad(const fs::path& file, std::string* timeout) {
  std::vector<std::string> lines;
  std::istringstream in(readText(file));
  std::string line;
  while (std::getline(in, line)) {
    const std::string head = "# request-timeout: ";
    if (line.rfind(head, 0) == 0) {
      *timeout = line.substr(head.size());
      if (*timeout == "app") timeout->clear();
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    lines.push_back(line);
  }
  return lines;
}

bool sameFailure(const std::optional<Failure>& a, const Failure& b) { return a && a->check == b.check && a->what == b.what; }

// Delta debugging (ddmin, complements): lines are removed while the same check still fails.
std::vector<std::string> shrink(const Programs& programs, const fs::path& dir, std::vector<std::string> road,
                                const std::string& timeout, const Failure& failure, int budget, int* tries) {
  // Only what was played up to the failure matters.
  if (failure.line > 0 && failure.line < road.size()) road.resize(failure.line);
  size_t n = 2;
  while (road.size() >= 2 && *tries < budget) {
    size_t chunk = (road.size() + n - 1) / n;
    bool reduced = false;
    for (size_t start = 0; start < road.size() && *tries < budget; start += chunk) {
      std::vector<std::string> candidate(road.begin(), road.begin() + static_cast<long>(start));
      candidate.insert(candidate.end(), road.begin() + static_cast<long>(std::min(road.size(), start + chunk)), road.end());
      if (candidate.empty()) continue;
      ++*tries;
      Played p = playRoad(programs, dir, candidate, timeout, dayOptions);
      if (sameFailure(p.failure, failure)) {
        road = candidate;
        if (p.failure->line > 0 && p.failure->line < road.size()) road.resize(p.failure->line);
        n = std::max<size_t>(n - 1, 2);
        reduced = true;
        break;
      }
    }
    if (!reduced) {
      if (n >= road.size()) break;
      n = std::min(road.size(), n * 2);
    }
  }
  return road;
}

// A failure's folder: the seed, the whole day, the shrunk road (a road file and the step script of its
// app lines), the screens of its last lines and the report.
void report(const Programs& programs, const fs::path& out, const fs::path& work, std::uint64_t seed, const Played& day, int budget) {
  const Failure& f = *day.failure;
  fs::path folder = out / ("failure-" + std::to_string(seed));
  std::string timeout = requestTimeoutOf(seed);
  writeText(folder / "day.txt", roadFile(day.road, timeout, "# the day of seed " + std::to_string(seed) + "\n"));
  writeText(folder / "day-transcript.txt", join(day.transcript));
  int tries = 0;
  auto shrunk = shrink(programs, work / "shrinking", day.road, timeout, f, budget, &tries);
  DayOptions shots;
  shots = dayOptions;
  shots.shots = true;
  shots.shotsFrom = shrunk.size() > 5 ? shrunk.size() - 4 : 1;
  Played last = playRoad(programs, work / "last", shrunk, timeout, shots);
  std::string header = "# check " + std::to_string(f.check) + ": " + f.what + "\n# seed " + std::to_string(seed) + ", shrunk from " +
                       std::to_string(day.road.size()) + " lines in " + std::to_string(tries) + " replays\n# replay: courier-roads replay " +
                       folder.string() + "\n";
  writeText(folder / "road.txt", roadFile(shrunk, timeout, header));
  std::string steps = header + "# the app's step script of the shrunk road; lines starting with @ are the tester's (sandbox, kill, relaunch)\n";
  for (const auto& line : shrunk) steps += (line[0] == '@' ? "# " : "") + line + "\n";
  writeText(folder / "road.steps", steps);
  writeText(folder / "transcript.txt", join(last.transcript));
  std::error_code ec;
  fs::create_directories(folder / "screens");
  for (const auto& entry : fs::directory_iterator(work / "last" / "screens", ec)) {
    fs::copy_file(entry.path(), folder / "screens" / entry.path().filename(), fs::copy_options::overwrite_existing, ec);
  }
  std::string text = "seed " + std::to_string(seed) + "\ncheck " + std::to_string(f.check) + ": " + f.what + "\n" + f.detail +
                     "\nafter line " + std::to_string(f.line) + " of " + std::to_string(day.road.size()) + "\n\nshrunk road (" +
                     std::to_string(shrunk.size()) + " lines, " + std::to_string(tries) + " replays; the shrunk road " +
                     (sameFailure(last.failure, f) ? "fails the same way again" : "did not fail again on its last replay") +
                     "):\n" + join(shrunk);
  writeText(folder / "report.txt", text);
  std::fprintf(stderr, "courier-roads: seed %llu: check %d: %s (%s)\n  shrunk road: %s\n", static_cast<unsigned long long>(seed),
               f.check, f.what.c_str(), f.detail.c_str(), (folder / "road.txt").c_str());
}

struct Tally {
  std::mutex mutex;
  size_t days = 0, steps = 0, checks = 0, failures = 0;
  std::map<int, size_t> byCheck;
  std::vector<std::string> failed;
};

int runDays(const Programs& programs, const fs::path& out, std::uint64_t first, std::uint64_t count, int jobs, int shrinkBudget,
            bool progress) {
  Tally tally;
  std::atomic<std::uint64_t> next{0};
  auto worker = [&](int id) {
    for (;;) {
      std::uint64_t i = next.fetch_add(1);
      if (i >= count) return;
      std::uint64_t seed = first + i;
      fs::path dir = out / ("worker-" + std::to_string(id));
      Played day = playDay(programs, dir / "day", seed, dayOptions);
      writeText(dir / ("transcript-" + std::to_string(seed) + ".txt"), join(day.transcript));
      if (day.failure) report(programs, out, dir, seed, day, shrinkBudget);
      std::lock_guard lock(tally.mutex);
      ++tally.days;
      tally.steps += day.steps;
      tally.checks += day.checks;
      if (day.failure) {
        ++tally.failures;
        ++tally.byCheck[day.failure->check];
        tally.failed.push_back("seed " + std::to_string(seed) + ": check " + std::to_string(day.failure->check) + ": " +
                               day.failure->what + " -> " + (dir / ("failure-" + std::to_string(seed))).string());
        tally.failed.back() = "seed " + std::to_string(seed) + ": check " + std::to_string(day.failure->check) + ": " +
                              day.failure->what + " -> " + (out / ("failure-" + std::to_string(seed))).string();
      }
      if (progress) {
        std::fprintf(stderr, "\rdays %zu/%llu  steps %zu  checks %zu  failures %zu   ", tally.days,
                     static_cast<unsigned long long>(count), tally.steps, tally.checks, tally.failures);
      }
    }
  };
  std::vector<std::thread> threads;
  for (int j = 0; j < std::max(1, jobs); ++j) threads.emplace_back(worker, j);
  for (auto& t : threads) t.join();
  if (progress) std::fprintf(stderr, "\n");
  std::printf("days %zu, steps %zu, checks %zu, failures %zu", tally.days, tally.steps, tally.checks, tally.failures);
  for (int c = 1; c <= 5; ++c) std::printf("%s check %d: %zu", c == 1 ? " (by check:" : ",", c, tally.byCheck[c]);
  std::printf(")\n");
  for (const auto& f : tally.failed) std::printf("  %s\n", f.c_str());
  return tally.failures == 0 ? 0 : 1;
}

std::uint64_t number(const std::map<std::string, std::string>& o, const std::string& key, std::uint64_t fallback) {
  auto it = o.find(key);
  return it == o.end() ? fallback : std::strtoull(it->second.c_str(), nullptr, 10);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  std::string command = argv[1];
  auto o = options(argc, argv, 2);
  Programs programs = findPrograms(argv[0]);
  fs::path out = o.count("out") ? fs::absolute(o["out"]) : fs::current_path() / "roads-out";
  // --known TEXT: a failure whose words hold TEXT (a fault already known) is noted and the day goes on,
  // so that the faults behind it are found too.
  if (o.count("known")) dayOptions.known.push_back(o["known"]);
  if (o.count("known2")) dayOptions.known.push_back(o["known2"]);
  if (command == "day") {
    if (!o.count("seed")) return std::fputs(kUsage, stderr), 2;
    return runDays(programs, out, number(o, "seed", 1), 1, 1, 80, false);
  }
  if (command == "seeds") {
    return runDays(programs, out, number(o, "first", 1), number(o, "count", 1), 1, 40, false);
  }
  if (command == "soak") {
    std::uint64_t seed = number(o, "seed", 1);
    int jobs = static_cast<int>(number(o, "jobs", std::max(1u, std::thread::hardware_concurrency() / 2)));
    return runDays(programs, out, seed, number(o, "days", 100), jobs, 80, true);
  }
  if (command == "replay") {
    fs::path road;
    for (const auto& [k, v] : o) {
      if (k[0] == '#') road = v;
    }
    if (road.empty()) return std::fputs(kUsage, stderr), 2;
    if (fs::is_directory(road)) road /= "road.txt";
    std::string timeout;
    auto lines = readRoad(road, &timeout);
    DayOptions shots;
    shots.shots = true;
    shots.shotsFrom = lines.size() > 5 ? lines.size() - 4 : 1;
    fs::path dir = out / "replay";
    shots.known = dayOptions.known;
    Played p = playRoad(programs, dir, lines, timeout, shots);
    std::fputs(join(p.transcript).c_str(), stdout);
    std::printf("screens of the last lines: %s\n", (dir / "screens").c_str());
    if (p.failure) {
      std::printf("check %d: %s\n%s\nafter line %zu\n", p.failure->check, p.failure->what.c_str(), p.failure->detail.c_str(),
                  p.failure->line);
      return 1;
    }
    std::printf("passed: %zu lines, %zu checks\n", p.steps, p.checks);
    return 0;
  }
  std::fputs(kUsage, stderr);
  return 2;
}
